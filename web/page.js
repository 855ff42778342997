// SPDX-License-Identifier: MIT
// The page: takes the files chosen or dropped, converts each with hexsys's
// core and shows what came out, with a download for each system file.
import {
  bytesReader, compileModule, makeConverter, shownBytes, systemFileName,
} from './core.js';
import { defaultStartAddress } from './module_layout.js';

// Larger sources convert in the worker, so that the page stays responsive
// and reads them a chunk at a time; smaller ones take less time than a
// message to the worker and back, and are read whole.
const workerThreshold = 1 << 20;

const form = document.getElementById('form');
const fileInput = document.getElementById('files');
const drop = document.getElementById('drop');
const startInput = document.getElementById('start');
const strictInput = document.getElementById('strict');
const byAddressInput = document.getElementById('by-address');
const fillInput = document.getElementById('fill');
const status = document.getElementById('status');
const results = document.getElementById('results');

// The start address of a run that sets none, as the core defines it.
startInput.placeholder = defaultStartAddress.toString(16).toUpperCase();
document.getElementById('default-start').textContent = startInput.placeholder;

// The single-file page carries the module and the worker (as a classic
// script) in itself; the served folder has them beside the page.
function inlined(id) {
  const element = document.getElementById(id);
  return element ? element.textContent.trim() : null;
}

function moduleSource() {
  const base64 = inlined('hexsys-wasm');
  if (base64) return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return fetch(new URL('hexsys.wasm', import.meta.url));
}

function startWorker(module) {
  const source = inlined('hexsys-worker');
  const url = source
    ? URL.createObjectURL(new Blob([source], { type: 'text/javascript' }))
    : new URL('worker.js', import.meta.url);
  const worker = new Worker(url, source ? {} : { type: 'module' });
  worker.postMessage({ module });
  const waiting = new Map();
  let nextId = 0;
  // A worker that fails fails what it was given, never leaving it waiting.
  worker.onerror = (event) => {
    for (const { reject } of waiting.values()) reject(new Error(`the converter stopped: ${event.message ?? 'no reason given'}`));
    waiting.clear();
  };
  worker.onmessage = ({ data }) => {
    const { resolve, reject } = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.failure) reject(new Error(data.failure));
    else resolve(data.result);
  };
  return (file, options) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, file, options });
  });
}

const ready = (async () => {
  const module = await compileModule(await moduleSource());
  const converter = await makeConverter(module);
  // A file that cannot be read (changed or gone since it was chosen) is a
  // read error of the conversion, as in the worker.
  const cannotRead = () => { throw new Error('the file cannot be read'); };
  const convertHere = async (file, options) => {
    const bytes = await file.arrayBuffer().then((buffer) => new Uint8Array(buffer), () => null);
    return converter(bytes ? bytesReader(bytes) : cannotRead, options);
  };
  let convertInWorker = null;
  return (file, options) => {
    if (file.size < workerThreshold) return convertHere(file, options);
    try {
      convertInWorker ??= startWorker(module);
    } catch {
      // A browser that refuses workers to this page (some do from disk)
      // converts here, with the page busy meanwhile and the file read whole.
      convertInWorker = convertHere;
    }
    return convertInWorker(file, options);
  };
})();

ready.then(
  () => {
    document.documentElement.dataset.ready = 'true';
    // For the benchmark: the time from the navigation to a page that converts.
    performance.mark('hexsys-ready');
  },
  (failure) => { status.textContent = cannotRun(failure); },
);

function cannotRun(failure) {
  return 'This browser cannot run the converter: it needs WebAssembly with SIMD, as Chrome and Edge 91, '
    + `Firefox 89 and Safari 16.4 and their later versions have (${failure.message}).`;
}

// The fill byte is used only when placing by address.
const matchFill = () => { fillInput.disabled = !byAddressInput.checked; };
byAddressInput.addEventListener('change', matchFill);
matchFill();

// The value of the fill byte as --fill=HH takes it: one or two hex digits,
// an optional 0x in front; null for anything else, which the program
// refuses too.
function fillValue(text) {
  const digits = /^(?:0[xX])?([0-9A-Fa-f]{1,2})$/.exec(text);
  return digits ? Number.parseInt(digits[1], 16) : null;
}

const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

// The first bytes as xxd shows them: offset, 16 bytes in hex, the text.
function hexView(bytes) {
  const lines = [];
  for (let offset = 0; offset < Math.min(bytes.length, shownBytes); offset += 16) {
    const row = bytes.subarray(offset, Math.min(offset + 16, bytes.length, shownBytes));
    const pairs = Array.from(row, (byte) => hex(byte, 2)).join(' ');
    const text = Array.from(row, (byte) => (byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '.')).join('');
    lines.push(`${hex(offset, 8)}  ${pairs.padEnd(47)}  ${text}`);
  }
  return lines.join('\n');
}

function hexBlock(bytes) {
  const block = element('pre', { className: 'hex', textContent: hexView(bytes), tabIndex: 0 });
  block.setAttribute('aria-label', 'First bytes in hex');
  return block;
}

function facts(entries) {
  const list = element('dl');
  for (const [term, value] of entries) list.append(element('dt', { textContent: term }), element('dd', { textContent: value }));
  return list;
}

const plural = (count, word) => `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;

// The warnings of a result, as the program gives them on standard error;
// nothing when there are none.
function warningList(warnings) {
  if (warnings.length === 0) return [];
  const list = element('ul', { className: 'warnings' },
    ...warnings.map((warning) => element('li', { textContent: warning })));
  list.setAttribute('aria-label', 'Warnings');
  return [list];
}

function showConverted(name, result) {
  const file = systemFileName(name);
  const { startAddress: start, length } = result;
  const url = URL.createObjectURL(result.systemFile);
  const download = element('a', { href: url, download: file, className: 'download', textContent: `Download ${file}` });
  // A conversion with warnings is probably not what was meant: not shown
  // as a plain success.
  return element('article', { className: `result converted${result.warnings.length > 0 ? ' warned' : ''}` },
    element('h2', { textContent: name }),
    facts([
      ['Start address', `${hex(start, 8)} (${start})`],
      ['Length', `${hex(length, 8)} (${plural(length, 'byte')}, header included)`],
      ['Data', result.placedBy === undefined
        ? `${plural(length - result.headerSize, 'byte')} from ${plural(result.s1Records, 'S1 record')}`
        : `${plural(length - result.headerSize, 'byte')} placed by address, gaps filled with ${hex(result.placedBy, 2)}`],
    ]),
    ...warningList(result.warnings),
    element('h3', { textContent: `First ${result.firstBytes.length} bytes` }),
    hexBlock(result.firstBytes),
    download);
}

// Characters of a long line shown on either side of the one at fault.
const shownAround = 40;

// The offending line, with the character at `marked` (from 0) marked and a
// caret under it; of a long line, the part around it. A position at the
// end marks the place where something was missing. `column` is the one the
// cause names, which counts the carriage returns the line does not show.
function markedLine(line, marked, column) {
  const at = Math.min(marked, line.length);
  const from = Math.max(0, at - shownAround);
  const to = Math.min(line.length, at + 1 + shownAround);
  const before = `${from > 0 ? '…' : ''}${line.slice(from, at)}`;
  const code = element('code', {},
    before,
    element('mark', { textContent: line.slice(at, at + 1) || ' ' }),
    `${line.slice(at + 1, to)}${to < line.length ? '…' : ''}`);
  const block = element('pre', { className: 'source-line' }, code, `\n${' '.repeat(before.length)}^`);
  block.setAttribute('aria-label', `line with column ${column} marked`);
  return block;
}

function showFailed(name, result) {
  const article = element('article', { className: 'result failed', role: 'alert' },
    element('h2', { textContent: name }),
    element('p', { className: 'message' }, element('strong', { textContent: result.message.trim() })));
  article.dataset.kind = result.kind;
  if (result.line > 0) {
    const where = `Line ${result.line}, column ${result.column}${result.cause ? `: ${result.cause}` : ''}`;
    article.append(element('p', { className: 'where', textContent: where }));
    if (result.column > 0 && result.sourceLine !== undefined) {
      article.append(markedLine(result.sourceLine, result.marked, result.column));
    }
  }
  if (result.diagnostic) {
    article.append(element('p', { className: 'help', textContent: 'The program reports it as:' }),
      element('pre', { className: 'diagnostic', textContent: result.diagnostic.trim() }));
  }
  article.append(element('p', { className: 'help', textContent: 'No system file is made from a source with an error.' }));
  return article;
}

let shownUrls = [];

async function convertFiles(files) {
  if (files.length === 0) {
    status.textContent = 'Choose or drop one or more S-record files first.';
    return;
  }
  let convert;
  try {
    convert = await ready;
  } catch (failure) {
    status.textContent = cannotRun(failure);
    return;
  }
  const options = { startAddress: startInput.value, strict: strictInput.checked };
  if (byAddressInput.checked) {
    const fill = fillValue(fillInput.value);
    fillInput.setAttribute('aria-invalid', String(fill === null));
    if (fill === null) {
      status.textContent = `The fill byte takes one or two hex digits, as in FF: "${fillInput.value}" is not a fill byte.`;
      fillInput.focus();
      return;
    }
    Object.assign(options, { byAddress: true, fill });
  } else {
    fillInput.removeAttribute('aria-invalid');
  }
  status.textContent = `Converting ${plural(files.length, 'file')}…`;
  const shown = await Promise.all(files.map(async (file) => {
    try {
      const result = await convert(file, { ...options, name: file.name });
      if (options.byAddress) result.placedBy = options.fill;
      return result.ok ? showConverted(file.name, result) : showFailed(file.name, result);
    } catch (failure) {
      return showFailed(file.name, { message: failure.message, line: 0 });
    }
  }));
  for (const url of shownUrls) URL.revokeObjectURL(url);
  shownUrls = shown.flatMap((article) => Array.from(article.querySelectorAll('a.download'), (a) => a.href));
  results.replaceChildren(...shown);
  const failed = shown.filter((article) => article.classList.contains('failed')).length;
  status.textContent = failed === 0
    ? `Converted ${plural(files.length, 'file')}.`
    : `${plural(failed, 'file')} of ${files.length} could not be converted.`;
}

let chosen = [];

fileInput.addEventListener('change', () => {
  chosen = Array.from(fileInput.files);
  convertFiles(chosen);
});

form.addEventListener('submit', (event) => {
  event.preventDefault();
  convertFiles(chosen);
});

// Files dropped anywhere on the page count, so that a drop beside the box
// does not make the browser open the file in place of the page.
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length === 0) return;
  chosen = Array.from(event.dataTransfer.files);
  convertFiles(chosen);
});
