// SPDX-License-Identifier: MIT
// The page's way to hexsys's core: compiles the WebAssembly module and
// converts source bytes with it. Used by the page and by its worker alike.

// The error kinds, in the order of hexsys::ErrorKind.
export const errorKinds = [
  'unknown_option', 'cannot_open_source', 'same_file', 'cannot_open_destination',
  'incorrect_format', 'error_reading', 'error_writing',
];

// The fields of the module's Result, each 32 bits, in their order.
const resultFields = [
  'failed', 'kind', 'output', 'outputSize', 'message', 'messageSize',
  'line', 'column', 'reason', 'cause', 'causeSize', 'diagnostic', 'diagnosticSize', 'startAddress',
];

export const strictOption = 1;

// `source`: a fetch Response (compiled while it downloads; it needs the
// type application/wasm, which every server does not give, so the bytes
// are compiled whole otherwise) or the module's bytes.
export async function compileModule(source) {
  if (typeof Response !== 'undefined' && source instanceof Response) {
    if (source.headers.get('Content-Type') === 'application/wasm') {
      return WebAssembly.compileStreaming(source);
    }
    return WebAssembly.compile(await source.arrayBuffer());
  }
  return WebAssembly.compile(source);
}

// A converter on its own instance of `module`, a WebAssembly.Module.
export async function makeConverter(module) {
  const instance = await WebAssembly.instantiate(module, {});
  const exports = instance.exports;
  exports._initialize();
  const text = new TextEncoder();
  const utf8 = new TextDecoder();

  // Copies `bytes` into the module's memory; null for an empty array.
  const place = (bytes) => {
    const address = exports.malloc(Math.max(bytes.length, 1));
    if (address === 0) throw new Error('the browser gave too little memory for this file');
    new Uint8Array(exports.memory.buffer, address, bytes.length).set(bytes);
    return address;
  };

  // Converts `bytes` (a Uint8Array), the file `name`, with the start
  // address text as -s takes it and --strict or not; the result owns copies
  // of its bytes.
  return function convert(bytes, { name = '', startAddress = '', strict = false } = {}) {
    const source = place(bytes);
    const file = place(text.encode(`${name}\0`));
    const start = place(text.encode(`${startAddress}\0`));
    try {
      const at = exports.hexsys_convert(source, bytes.length, file, start, strict ? strictOption : 0);
      const words = new Uint32Array(exports.memory.buffer, at, resultFields.length);
      const field = Object.fromEntries(resultFields.map((name, n) => [name, words[n]]));
      const memory = new Uint8Array(exports.memory.buffer);
      // A copy into an array of its own (faster than slice() on the memory).
      const output = new Uint8Array(field.outputSize);
      output.set(memory.subarray(field.output, field.output + field.outputSize));
      const result = {
        ok: field.failed === 0,
        output,
        startAddress: field.startAddress,
      };
      const textAt = (address, size) => utf8.decode(memory.subarray(address, address + size));
      if (!result.ok) {
        result.kind = errorKinds[field.kind] ?? `kind ${field.kind}`;
        result.message = textAt(field.message, field.messageSize);
        result.cause = textAt(field.cause, field.causeSize);
        result.diagnostic = textAt(field.diagnostic, field.diagnosticSize);
        result.line = field.line;
        result.column = field.column;
        result.reason = field.reason;
      }
      return result;
    } finally {
      exports.free(start);
      exports.free(file);
      exports.free(source);
    }
  };
}

// The line `number` (from 1) of `bytes` as the program reads it: carriage
// returns dropped, each byte one character.
export function sourceLine(bytes, number) {
  let start = 0;
  for (let line = 1; line < number; ++line) {
    const end = bytes.indexOf(0x0a, start);
    if (end < 0) return '';
    start = end + 1;
  }
  let end = bytes.indexOf(0x0a, start);
  if (end < 0) end = bytes.length;
  return new TextDecoder('latin1').decode(bytes.subarray(start, end)).replaceAll('\r', '');
}

// The S1 records of a source that converted, whose every line is then a
// record: the lines that begin with "S1" once carriage returns are dropped,
// up to the first Ctrl-Z.
export function s1Records(bytes) {
  const ctrlZ = bytes.indexOf(0x1a);
  const end = ctrlZ < 0 ? bytes.length : ctrlZ;
  const isS1 = (start) => {
    const characters = [];
    for (let at = start; at < end && characters.length < 2; ++at) {
      if (bytes[at] === 0x0a) break;
      if (bytes[at] !== 0x0d) characters.push(bytes[at]);
    }
    return characters[0] === 0x53 && characters[1] === 0x31;
  };
  let records = 0;
  for (let start = 0; start < end;) {
    if (isS1(start)) ++records;
    const lineFeed = bytes.indexOf(0x0a, start);
    if (lineFeed < 0) break;
    start = lineFeed + 1;
  }
  return records;
}

// The name a result is saved under: the source's, with .sys in place of
// its last extension.
export function systemFileName(sourceName) {
  const dot = sourceName.lastIndexOf('.');
  return `${dot > 0 ? sourceName.slice(0, dot) : sourceName}.sys`;
}
