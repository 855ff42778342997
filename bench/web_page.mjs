// SPDX-License-Identifier: MIT
// The browser page in headless Chromium beside the native core, in one run:
//   node bench/web_page.mjs BUILD
//   node bench/web_page.mjs BUILD --memory-of FOLDER
// BUILD is a build with the page and the benchmark tools (bench/web.sh
// makes it). Measures a 10 MB file converted as the page converts it, from
// the File to the finished Blob (in the page's worker), and in a worker the
// module's conversion alone (reads from an array in memory, writes dropped),
// against the native core converting in memory (bench/convert_in_memory)
// with its SSE2 decoder, the AVX2 figure beside it, with where the rest of
// the time goes (reading the File, making the Blob); the module's memory;
// the renderer's peak memory for a 200 MB source chosen on the page;
// a 32 KiB objcopy image from the drop to its download link; the page's time
// to ready (module compiled) from a loopback server; and the page's weight
// gzipped. Medians of repeated runs; prints a table and exits with 1 if a
// goal is missed. With --memory-of, only the memory figure, of the page
// served from FOLDER (another build's BUILD/web, say).
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, serve } from '../web/tests/browser.mjs';

const build = resolve(process.argv[2] ?? 'build-bench-web');
const memoryOf = process.argv[3] === '--memory-of' ? resolve(process.argv[4]) : null;
const scratch = mkdtempSync(join(tmpdir(), 'hexsys-web-bench-'));
const site = join(scratch, 'site');
cpSync(memoryOf ?? join(build, 'web'), site, { recursive: true });
const tool = (name, ...args) => execFileSync(join(build, 'bench', name), args, { encoding: 'utf8' });
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const megabytes = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MiB`;

// The resident size (VmRSS) and the largest one reached (VmHWM) of each
// renderer of this process's browsers, in bytes, by process id: the page
// and its worker live in one.
function rendererMemory() {
  const parentOf = new Map();
  const renderers = [];
  for (const name of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parentOf.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('--type=renderer')) renderers.push(Number(name));
    } catch {
      // A process that ended meanwhile.
    }
  }
  const ours = (pid) => {
    for (let at = pid; at > 1; at = parentOf.get(at) ?? 0) if (at === process.pid) return true;
    return false;
  };
  const sizes = new Map();
  for (const pid of renderers.filter(ours)) {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kilobytes = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) * 1024;
    sizes.set(pid, { resident: kilobytes('VmRSS'), peak: kilobytes('VmHWM') });
  }
  return sizes;
}

// A 200 MB source chosen on the page in a browser of its own, so that the
// renderer's peak is this conversion's: that peak, how far it rose above
// the renderer's resident size before (a renderer with the page loaded
// holds some 150 MB already, the browser's code and the page's), and the
// size of the system file.
async function memoryForHugeSource() {
  const huge = join(scratch, 'huge.s19');
  tool('make_srec', '--data-bytes', '86000000', huge);
  const browser = await launchChromium();
  const server = await serve(site);
  try {
    const page = await browser.newPage();
    await page.goto(server.url);
    await page.waitForSelector('html[data-ready="true"]');
    const before = rendererMemory();
    await page.getByLabel('S-record files').setInputFiles(huge);
    await page.waitForSelector('#results .result', { timeout: 300_000 });
    const converted = await page.$eval('#results .result', (result) => result.classList.contains('converted'));
    if (!converted) throw new Error('the page did not convert the 200 MB source');
    let peak = 0;
    let rise = 0;
    for (const [pid, { peak: reached }] of rendererMemory()) {
      peak = Math.max(peak, reached);
      rise = Math.max(rise, reached - (before.get(pid)?.resident ?? 0));
    }
    return { peak, rise, resultSize: 8 + 86_000_000, sourceSize: statSync(huge).size };
  } finally {
    await browser.close();
    await server.close();
    rmSync(huge, { force: true });
  }
}

if (memoryOf) {
  try {
    const { peak, rise, resultSize, sourceSize } = await memoryForHugeSource();
    console.log(`${memoryOf}: ${(sourceSize / 1e6).toFixed(0)} MB source, renderer peak ${megabytes(peak)}, `
      + `${megabytes(rise)} above its size before; result ${megabytes(resultSize)}`);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  process.exit(0);
}

// The inputs, made as bench/run.sh makes its own.
const large = join(scratch, 'large.s19');
tool('make_srec', '--data-bytes', '4300000', large);
tool('make_srec', '--data-bytes', '32768', '--binary', join(scratch, 'image.bin'));
execFileSync('objcopy', ['-I', 'binary', '-O', 'srec', '--srec-len=32', join(scratch, 'image.bin'), join(site, 'image.s19')]);

// Where the time of the File to Blob conversion goes, in a worker as the
// page's: the module's conversion alone (its reads from an array in memory,
// its writes dropped), reading the File as the worker reads it, and making a
// Blob of the system file's size from one array, each on its own.
writeFileSync(join(site, 'bench_worker.js'), `
import { bytesReader, fileReader, makeConverter } from './core.js';
const dropped = { write() {}, rewind() {}, finish() { return null; }, firstBytes() { return new Uint8Array(0); } };
let convert;
let source;
self.onmessage = async ({ data: { module, file, resultSize } }) => {
  convert ??= await makeConverter(module);
  source ??= new Uint8Array(await file.arrayBuffer());
  let start = performance.now();
  convert(bytesReader(source), {}, dropped);
  const alone = performance.now() - start;
  const read = fileReader(file);
  const block = new Uint8Array(65536);
  start = performance.now();
  while (read(block) > 0);
  const reading = performance.now() - start;
  const bytes = new Uint8Array(resultSize);
  start = performance.now();
  const blob = new Blob([bytes]);
  self.postMessage({ alone, reading, blob: performance.now() - start, memory: convert.memorySize() });
};
`);

const rounds = { conversion: 21, drop: 51, ready: 21 };
// The native core's conversions, a few at a time, take turns with the
// page's (below), so that a change in the machine's load hits both alike.
const turns = 7;
const perTurn = rounds.conversion / turns;
const decoders = ['sse2', 'avx2'];
const native = Object.fromEntries(decoders.map((decoder) => [decoder, []]));
let nativeSize = 0;
const convertNatively = () => {
  for (const decoder of decoders) {
    let line;
    try {
      line = tool('convert_in_memory', large, String(perTurn), decoder);
    } catch {
      continue;  // a decoder this processor does not run
    }
    const [time, size] = line.trim().split(' ').map(Number);
    native[decoder].push(time);
    nativeSize = size;
  }
};

const browser = await launchChromium();
const server = await serve(site);
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForSelector('html[data-ready="true"]');
  // The large file as a user's choice gives it: a File on disk.
  await page.evaluate(() => {
    const input = Object.assign(document.createElement('input'), { type: 'file', id: 'bench-file', hidden: true });
    document.body.append(input);
  });
  await page.setInputFiles('#bench-file', large);
  await page.evaluate(async () => {
    const { compileModule } = await import('./core.js');
    const module = await compileModule(await fetch('hexsys.wasm'));
    const file = document.getElementById('bench-file').files[0];
    // As the page converts a large file: in its worker, File in, Blob out.
    const worker = new Worker('worker.js', { type: 'module' });
    worker.postMessage({ module });
    const waiting = new Map();
    let nextId = 0;
    worker.onmessage = ({ data }) => {
      waiting.get(data.id)(data);
      waiting.delete(data.id);
    };
    window.benchFileToBlob = () => new Promise((done) => {
      const id = nextId++;
      waiting.set(id, done);
      worker.postMessage({ id, file, options: {} });
    });
    const parts = new Worker('bench_worker.js', { type: 'module' });
    window.benchParts = (resultSize) => new Promise((done) => {
      parts.onmessage = ({ data }) => done(data);
      parts.postMessage({ module, file, resultSize });
    });
    await window.benchFileToBlob();
    await window.benchParts(0);
  });
  const conversion = { times: [], alone: [], reading: [], blob: [], size: 0 };
  for (let turn = 0; turn < turns; ++turn) {
    convertNatively();
    const { times, alone, reading, blob, size, memory } = await page.evaluate(async (count) => {
      const measured = { times: [], alone: [], reading: [], blob: [], size: 0 };
      for (let n = 0; n < count; ++n) {
        let start = performance.now();
        const { result, failure } = await window.benchFileToBlob();
        measured.times.push(performance.now() - start);
        if (failure || !result.ok) throw new Error(failure ?? result.message);
        measured.size = result.systemFile.size;
        const parts = await window.benchParts(measured.size);
        measured.alone.push(parts.alone);
        measured.memory = parts.memory;
        measured.reading.push(parts.reading);
        measured.blob.push(parts.blob);
      }
      return measured;
    }, perTurn);
    conversion.times.push(...times);
    conversion.alone.push(...alone);
    conversion.reading.push(...reading);
    conversion.blob.push(...blob);
    conversion.size = size;
    conversion.memory = memory;
  }
  const moduleMemory = conversion.memory;
  if (conversion.size !== nativeSize) throw new Error(`the page made ${conversion.size} bytes, the core ${nativeSize}`);

  // From the drop to the download link, as a user's drop goes.
  const drops = await page.evaluate(async (count) => {
    const bytes = new Uint8Array(await (await fetch('image.s19')).arrayBuffer());
    const results = document.getElementById('results');
    const times = [];
    for (let n = 0; n < count; ++n) {
      results.replaceChildren();
      const linked = new Promise((done) => {
        const watch = new MutationObserver(() => {
          if (results.querySelector('a.download')) { watch.disconnect(); done(performance.now()); }
        });
        watch.observe(results, { childList: true, subtree: true });
      });
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'image.s19'));
      const start = performance.now();
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      times.push((await linked) - start);
    }
    return times;
  }, rounds.drop);
  await page.close();

  // A fresh context each time, so that nothing is cached.
  const ready = [];
  for (let n = 0; n < rounds.ready; ++n) {
    const context = await browser.newContext();
    const fresh = await context.newPage();
    await fresh.goto(server.url);
    await fresh.waitForSelector('html[data-ready="true"]');
    ready.push(await fresh.evaluate(() => performance.getEntriesByName('hexsys-ready')[0].startTime));
    await context.close();
  }
  const version = browser.version();
  await browser.close();
  const memory = await memoryForHugeSource();

  const gzipped = (file) => gzipSync(readFileSync(file), { level: 9 }).length;
  const folderWeight = readdirSync(join(build, 'web')).reduce((sum, name) => sum + gzipped(join(build, 'web', name)), 0);
  const fileWeight = gzipped(join(build, 'hexsys.html'));

  let failed = false;
  const rows = [];
  const row = (met, ...cells) => {
    failed ||= !met;
    rows.push(`| ${cells.join(' | ')} | ${met ? 'yes' : 'NO'} |`);
  };
  const ms = (value) => `${value.toFixed(2)} ms`;
  const kb = (bytes) => `${(bytes / 1000).toFixed(1)} KB`;
  const sse2 = median(native.sse2);
  const avx2 = native.avx2.length > 0 ? median(native.avx2) : null;
  const compared = () => `SSE2 ${ms(sse2)}${avx2 === null ? '' : `, AVX2 ${ms(avx2)}`}`;
  const ratios = (value) => `${(value / sse2).toFixed(2)}${avx2 === null ? '' : ` (AVX2 ${(value / avx2).toFixed(2)})`}`;
  const pageMs = median(conversion.times);
  const aloneMs = median(conversion.alone);
  const sourceMb = (statSync(large).size / 1e6).toFixed(1);
  row(pageMs <= 2 * sse2, `10 MB file (${sourceMb} MB), File to Blob as the page converts it (worker)`,
    ms(pageMs), `native core ${compared()}`, ratios(pageMs), '≤ 2');
  row(aloneMs <= 1.5 * sse2, 'the same, the module\'s conversion alone (reads from memory, writes dropped)',
    ms(aloneMs), `native core ${compared()}`, ratios(aloneMs), '≤ 1.5');
  rows.push(`| where it goes: reading the File alone, as the worker reads it | ${ms(median(conversion.reading))} | | | | |`);
  rows.push(`| where it goes: a Blob of the system file's size made from one array | ${ms(median(conversion.blob))} | | | | |`);
  row(moduleMemory < 2 * 2 ** 20, 'the module\'s memory after the 10 MB conversion', megabytes(moduleMemory), '', '', '< 2 MiB');
  row(memory.rise < memory.resultSize + 64 * 2 ** 20,
    `${(memory.sourceSize / 1e6).toFixed(0)} MB source chosen, renderer's peak resident size above its size before`,
    `${megabytes(memory.rise)} (peak ${megabytes(memory.peak)})`, `result ${megabytes(memory.resultSize)}`, '', '< result + 64 MiB');
  row(median(drops) < 10, '32 KiB image, drop to download link', ms(median(drops)), '', '', '< 10 ms');
  row(median(ready) < 150, 'page ready (module compiled), loopback server', ms(median(ready)), '', '', '< 150 ms');
  row(folderWeight < 100_000, 'page weight gzipped, served folder', kb(folderWeight), '', '', '< 100 KB');
  row(fileWeight < 100_000, 'page weight gzipped, hexsys.html', kb(fileWeight), '', '', '< 100 KB');
  console.log(`Chromium ${version}, ${statSync(large).size} bytes of source; medians of ${rounds.conversion} conversions each (the native core's in turns of ${perTurn}), ${rounds.drop} drops and ${rounds.ready} loads`);
  console.log('| target | page | compared with | ratio | goal | met |');
  console.log('|---|---|---|---|---|---|');
  for (const line of rows) console.log(line);
  process.exitCode = failed ? 1 : 0;
} finally {
  if (browser.isConnected()) await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
