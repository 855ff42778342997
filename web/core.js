// SPDX-License-Identifier: MIT
// The page's way to hexsys's core: compiles the WebAssembly module and runs
// its conversion, which pulls the source block by block from a reader and
// hands the system file out block by block to a writer that keeps it as the
// parts of a Blob; placed by address, the module builds the system file in
// its memory and the Blob is made of it at the end. Used by the page and by its worker alike.
import {
  byAddressFlag, errorKinds, optionsFields, resultFields, resultSize, strictFlag,
} from './module_layout.js';

// The first bytes of a system file that a result keeps, for the hex view.
export const shownBytes = 64;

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

// A reader gives the module the source: called with a Uint8Array, it fills
// it from the start with the next bytes and gives their number, fewer than
// its length only at the end of the source, and throws if it cannot read.

// A reader of `bytes`, a Uint8Array.
export function bytesReader(bytes) {
  let next = 0;
  return (view) => {
    const count = Math.min(view.length, bytes.length - next);
    view.set(bytes.subarray(next, next + count));
    next += count;
    return count;
  };
}

// A reader of `file`, a File or Blob, in a worker: read with FileReaderSync
// `chunkSize` bytes at a time, so that only one chunk is ever in memory, or
// whole up to `wholeSize`: a browser reads a file faster in one read than
// in several.
export function fileReader(file, { chunkSize = 8 << 20, wholeSize = 16 << 20 } = {}) {
  if (file.size <= wholeSize) chunkSize = wholeSize;
  const reader = new FileReaderSync();
  let chunk = new Uint8Array(0);
  let used = 0;
  let offset = 0;
  return (view) => {
    let filled = 0;
    while (filled < view.length) {
      if (used === chunk.length) {
        if (offset >= file.size) break;
        chunk = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + chunkSize)));
        if (chunk.length === 0) break;
        offset += chunk.length;
        used = 0;
      }
      const count = Math.min(view.length - filled, chunk.length - used);
      view.set(chunk.subarray(used, used + count), filled);
      used += count;
      filled += count;
    }
    return filled;
  };
}

// The system file as the module writes it: its blocks copied into one
// array that grows up to `foldSize` bytes and, once full, becomes a Blob and
// is used again; the bytes that a rewind makes it write again (the final
// header) put in place at the end. A Blob takes a copy of its bytes, and
// one Blob of many blocks costs much less than many Blobs.
export class SystemFileParts {
  constructor(foldSize = 4 << 20) {
    this.foldSize = foldSize;
    this.staging = new Uint8Array(Math.min(foldSize, 1 << 17));
    this.staged = 0;
    this.blobs = [];
    this.length = 0;
    this.position = 0;
    this.rewrites = [];
    this.first = new Uint8Array(shownBytes);
  }

  // Takes `bytes` (a view of the module's memory, which the next block
  // overwrites) at the write position.
  write(bytes) {
    const { position } = this;
    if (position < shownBytes) this.first.set(bytes.subarray(0, shownBytes - position), position);
    const rewritten = Math.max(0, Math.min(bytes.length, this.length - position));
    if (rewritten > 0) this.rewrites.push({ at: position, bytes: bytes.slice(0, rewritten) });
    for (let rest = bytes.subarray(rewritten); rest.length > 0;) {
      if (this.staged === this.staging.length) this.makeRoom();
      const count = Math.min(rest.length, this.staging.length - this.staged);
      this.staging.set(rest.subarray(0, count), this.staged);
      this.staged += count;
      rest = rest.subarray(count);
    }
    this.length = Math.max(this.length, position + bytes.length);
    this.position += bytes.length;
  }

  rewind() {
    this.position = 0;
  }

  makeRoom() {
    if (this.staging.length < this.foldSize) {
      const larger = new Uint8Array(Math.min(2 * this.staging.length, this.foldSize));
      larger.set(this.staging);
      this.staging = larger;
    } else {
      this.fold();
    }
  }

  fold() {
    if (this.staged > 0) this.blobs.push(new Blob([this.staging.subarray(0, this.staged)]));
    this.staged = 0;
  }

  // The whole file, as a Blob.
  finish() {
    this.fold();
    let file = new Blob(this.blobs);
    for (const { at, bytes } of this.rewrites) {
      file = new Blob([file.slice(0, at), bytes, file.slice(at + bytes.length)]);
    }
    return new Blob([file], { type: 'application/octet-stream' });
  }

  // Its first bytes, up to shownBytes.
  firstBytes() {
    return this.first.slice(0, Math.min(this.length, shownBytes));
  }
}

// A converter on its own instance of `module`, a WebAssembly.Module.
export async function makeConverter(module) {
  // The conversion under way: its reader and its writer.
  let reading = null;
  let writing = null;
  let exports = null;
  const view = (at, size) => new Uint8Array(exports.memory.buffer, at, size);
  // A JavaScript exception must not unwind the module: each failure is a
  // value the core reports as a read or write error.
  const imports = {
    hexsys: {
      read_source: (at, size) => {
        try {
          return reading(view(at, size));
        } catch {
          return -1;
        }
      },
      write_output: (at, size) => {
        try {
          writing.write(view(at, size));
          return 1;
        } catch {
          return 0;
        }
      },
      rewind_output: () => {
        writing.rewind();
        return 1;
      },
    },
  };
  const instance = await WebAssembly.instantiate(module, imports);
  ({ exports } = instance);
  exports._initialize();
  const text = new TextEncoder();
  const utf8 = new TextDecoder();
  // Each byte one character, as the program reads the source.
  const bytewise = { decode: (bytes) => Array.from(bytes, (byte) => String.fromCharCode(byte)).join('') };

  // Copies `bytes` into the module's memory.
  const place = (bytes) => {
    const address = exports.malloc(Math.max(bytes.length, 1));
    if (address === 0) throw new Error('the browser gave too little memory for the converter');
    view(address, bytes.length).set(bytes);
    return address;
  };
  const fieldsAt = (address, fields) => {
    const data = new DataView(exports.memory.buffer, address);
    return {
      get: (name) => {
        const { offset, size } = fields[name];
        return size === 8 ? Number(data.getBigUint64(offset, true)) : data.getUint32(offset, true);
      },
      set: (name, value) => data.setUint32(fields[name].offset, value, true),
    };
  };

  // Converts what `read` gives (a reader, above), the file `name`, with the
  // start address text as -s takes it, --strict or not, and --by-address
  // or not with its fill byte (a number, 0 to 255), into `output` (a
  // SystemFileParts, or what has its write, rewind, finish and firstBytes;
  // unused when placing by address). The result is the module's, in JavaScript's names, with
  // the system file as a Blob once it converted.
  function convert(read, {
    name = '', startAddress = '', strict = false, byAddress = false, fill = 0,
  } = {}, output = new SystemFileParts()) {
    const nameBytes = text.encode(name);
    const startBytes = text.encode(startAddress);
    const nameAt = place(nameBytes);
    const startAt = place(startBytes);
    reading = read;
    writing = output;
    try {
      const options = fieldsAt(exports.hexsys_options(), optionsFields);
      options.set('name', nameAt);
      options.set('nameSize', nameBytes.length);
      options.set('startText', startAt);
      options.set('startTextSize', startBytes.length);
      options.set('flags', (strict ? strictFlag : 0) | (byAddress ? byAddressFlag : 0));
      options.set('fill', fill);
      const resultAt = exports.hexsys_convert();
      if (resultAt + resultSize > exports.memory.buffer.byteLength) throw new Error('the converter gave no result');
      const field = fieldsAt(resultAt, resultFields);
      const textOf = (decoder, address, size) => decoder.decode(view(field.get(address), field.get(size)));
      const result = {
        ok: field.get('failed') === 0,
        startAddress: field.get('startAddress'),
        length: field.get('length'),
        headerSize: field.get('headerSize'),
        s1Records: field.get('s1Records'),
        warnings: textOf(utf8, 'warnings', 'warningsSize').split('\n').slice(0, field.get('warningCount')),
        firstBytes: output.firstBytes(),
      };
      if (result.ok && byAddress) {
        // A copy: the module's memory is used again by the next conversion.
        const placed = view(field.get('placed'), field.get('placedSize')).slice();
        result.systemFile = new Blob([placed], { type: 'application/octet-stream' });
        result.firstBytes = placed.slice(0, Math.min(placed.length, shownBytes));
      } else if (result.ok) {
        result.systemFile = output.finish();
      } else {
        result.kind = errorKinds[field.get('kind')] ?? `kind ${field.get('kind')}`;
        result.message = textOf(utf8, 'message', 'messageSize');
        result.cause = textOf(utf8, 'cause', 'causeSize');
        result.diagnostic = textOf(utf8, 'diagnostic', 'diagnosticSize');
        result.line = field.get('line');
        result.column = field.get('column');
        result.reason = field.get('reason');
        result.sourceLine = textOf(bytewise, 'sourceLine', 'sourceLineSize');
        result.marked = field.get('marked');
      }
      return result;
    } finally {
      reading = null;
      writing = null;
      exports.free(startAt);
      exports.free(nameAt);
    }
  }
  // The module's memory in bytes, which the tests and the benchmark hold
  // to its bound.
  convert.memorySize = () => exports.memory.buffer.byteLength;
  return convert;
}

// The name a result is saved under: the source's, with .sys in place of
// its last extension.
export function systemFileName(sourceName) {
  const dot = sourceName.lastIndexOf('.');
  return `${dot > 0 ? sourceName.slice(0, dot) : sourceName}.sys`;
}
