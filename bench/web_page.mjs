// SPDX-License-Identifier: MIT
// The browser page in headless Chromium beside the native core, in one run:
//   node bench/web_page.mjs BUILD
// BUILD is a build with the page and the benchmark tools (bench/web.sh
// makes it). Measures the conversion itself of a 10 MB file (source bytes
// in memory to system-file bytes) in the page's module against the native
// core (bench/convert_in_memory), a 32 KiB objcopy image from the drop to
// its download link, the page's time to ready (module compiled) from a
// loopback server, and the page's weight gzipped. Medians of repeated runs;
// prints a table and exits with 1 if a goal is missed.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, serve } from '../web/tests/browser.mjs';

const build = resolve(process.argv[2] ?? 'build-bench-web');
const scratch = mkdtempSync(join(tmpdir(), 'hexsys-web-bench-'));
const site = join(scratch, 'site');
cpSync(join(build, 'web'), site, { recursive: true });
const tool = (name, ...args) => execFileSync(join(build, 'bench', name), args, { encoding: 'utf8' });

// The inputs, made as bench/run.sh makes its own.
const large = join(site, 'large.s19');
tool('make_srec', '--data-bytes', '4300000', large);
tool('make_srec', '--data-bytes', '32768', '--binary', join(scratch, 'image.bin'));
execFileSync('objcopy', ['-I', 'binary', '-O', 'srec', '--srec-len=32', join(scratch, 'image.bin'), join(site, 'image.s19')]);

const rounds = { conversion: 21, drop: 51, ready: 21 };
// The native core's conversions, a few at a time, take turns with the
// page's (below), so that a change in the machine's load hits both alike.
const turns = 7;
const nativeTimes = [];
let nativeSize = 0;
const convertNatively = () => {
  const [time, size] = tool('convert_in_memory', large, String(rounds.conversion / turns)).trim().split(' ').map(Number);
  nativeTimes.push(time);
  nativeSize = size;
};

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const browser = await launchChromium();
const server = await serve(site);
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForSelector('html[data-ready="true"]');

  // The module's conversion alone, on bytes already in memory, after one
  // that lets the module's memory grow to its size.
  await page.evaluate(async () => {
    const { compileModule, makeConverter } = await import('./core.js');
    window.benchConvert = await makeConverter(await compileModule(await fetch('hexsys.wasm')));
    window.benchSource = new Uint8Array(await (await fetch('large.s19')).arrayBuffer());
    window.benchConvert(window.benchSource, {});
    // The module's function alone, on a source already in its memory.
    const { exports } = await WebAssembly.instantiate(await compileModule(await fetch('hexsys.wasm')), {});
    exports._initialize();
    const at = exports.malloc(window.benchSource.length);
    new Uint8Array(exports.memory.buffer, at, window.benchSource.length).set(window.benchSource);
    window.benchModuleAlone = () => exports.hexsys_convert(at, window.benchSource.length, 0, 0);
    window.benchModuleAlone();
  });
  const conversion = { times: [], alone: [], size: 0 };
  for (let turn = 0; turn < turns; ++turn) {
    convertNatively();
    const { times, alone, size } = await page.evaluate((count) => {
      const times = [];
      const alone = [];
      let size = 0;
      for (let n = 0; n < count; ++n) {
        let start = performance.now();
        size = window.benchConvert(window.benchSource, {}).output.length;
        times.push(performance.now() - start);
        start = performance.now();
        window.benchModuleAlone();
        alone.push(performance.now() - start);
      }
      return { times, alone, size };
    }, rounds.conversion / turns);
    conversion.times.push(...times);
    conversion.alone.push(...alone);
    conversion.size = size;
  }
  conversion.sourceSize = statSync(large).size;
  const nativeMs = median(nativeTimes);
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

  const gzipped = (file) => gzipSync(readFileSync(file), { level: 9 }).length;
  const folderWeight = readdirSync(join(build, 'web')).reduce((sum, name) => sum + gzipped(join(build, 'web', name)), 0);
  const fileWeight = gzipped(join(build, 'hexsys.html'));

  const pageMs = median(conversion.times);
  let failed = false;
  const rows = [];
  const row = (met, ...cells) => {
    failed ||= !met;
    rows.push(`| ${cells.join(' | ')} | ${met ? 'yes' : 'NO'} |`);
  };
  const ms = (value) => `${value.toFixed(2)} ms`;
  const kb = (bytes) => `${(bytes / 1000).toFixed(1)} KB`;
  row(pageMs <= 2 * nativeMs, `10 MB file (${(conversion.sourceSize / 1e6).toFixed(1)} MB), conversion in memory, copies in and out included`,
    ms(pageMs), `native core ${ms(nativeMs)}`, (pageMs / nativeMs).toFixed(2), '≤ 2');
  const aloneMs = median(conversion.alone);
  rows.push(`| the same, the module's function alone (source already in its memory, output left there) | ${ms(aloneMs)} | native core ${ms(nativeMs)} | ${(aloneMs / nativeMs).toFixed(2)} | | |`);
  row(median(drops) < 10, '32 KiB image, drop to download link', ms(median(drops)), '', '', '< 10 ms');
  row(median(ready) < 150, 'page ready (module compiled), loopback server', ms(median(ready)), '', '', '< 150 ms');
  row(folderWeight < 100_000, 'page weight gzipped, served folder', kb(folderWeight), '', '', '< 100 KB');
  row(fileWeight < 100_000, 'page weight gzipped, hexsys.html', kb(fileWeight), '', '', '< 100 KB');
  console.log(`Chromium ${browser.version()}, ${statSync(large).size} bytes of source; medians of ${rounds.conversion} conversions each (the native core's in turns of ${rounds.conversion / turns}), ${rounds.drop} drops and ${rounds.ready} loads`);
  console.log('| target | page | compared with | ratio | goal | met |');
  console.log('|---|---|---|---|---|---|');
  for (const line of rows) console.log(line);
  process.exitCode = failed ? 1 : 0;
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
