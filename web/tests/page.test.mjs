// SPDX-License-Identifier: MIT
// The page in headless Chromium, served from the loopback address and
// opened from disk: it must do what the native program does, byte for byte
// and message for message, and make no request beyond its own files.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { build, dropFiles, launchChromium, openPage, results, serve } from './browser.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'hexsys-page-'));
const source = (...parts) => join(build.sourceDir, ...parts);

// What the native program makes of `file`, named as the page names it (its
// base name): the bytes it writes on success, or the message it prints on
// failure and its diagnostic on standard error.
function native(file, ...options) {
  const run = join(scratch, 'native');
  rmSync(run, { recursive: true, force: true });
  mkdirSync(run);
  copyFileSync(file, join(run, basename(file)));
  const done = spawnSync(build.program, ['--quiet', basename(file), 'out.sys', ...options], { cwd: run, encoding: 'latin1' });
  if (done.status === 0) return { bytes: readFileSync(join(run, 'out.sys')) };
  return { message: done.stdout.trim(), diagnostic: done.stderr.trim() };
}

// A 32 KiB program image and the S-record file objcopy writes of it, with
// the system file it must give: the header and then the image.
function objcopyImage() {
  const image = Buffer.alloc(32 * 1024);
  let state = 1;
  for (let n = 0; n < image.length; ++n) {
    state = (state * 1103515245 + 12345) >>> 0;
    image[n] = state >>> 24;
  }
  const binary = join(scratch, 'image.bin');
  const records = join(scratch, 'image.s19');
  writeFileSync(binary, image);
  execFileSync('objcopy', ['-I', 'binary', '-O', 'srec', '--srec-len=32', binary, records]);
  const header = Buffer.alloc(8);
  header.writeUInt32BE(8, 0);
  header.writeUInt32BE(8 + image.length, 4);
  return { path: records, expected: Buffer.concat([header, image]) };
}

const examples = ['blink.s19', 'broken.s19', 'demo.s19', 'sine.s19'].map((name) => source('examples', name));
const fixture = source('tests', 'fixtures', 'program.s19');
const image = objcopyImage();
const sources = [...examples, fixture, image.path];

let browser;
let server;
before(async () => {
  browser = await launchChromium();
  server = await serve(build.folder);
});
after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// Each result against the native program's, in the order of `files`.
function assertNative(shown, files, ...options) {
  assert.deepEqual(shown.map((result) => result.name), files.map((file) => basename(file)));
  for (const [n, file] of files.entries()) {
    const expected = native(file, ...options);
    const result = shown[n];
    if (expected.bytes) {
      assert.equal(result.savedAs, basename(file).replace(/\.s19$/, '.sys'), file);
      assert.deepEqual(result.bytes, expected.bytes, file);
    } else {
      assert.equal(result.message, expected.message, file);
      assert.equal(result.diagnostic, expected.diagnostic || null, file);
      assert.equal(result.bytes, null, `${file} has no download`);
      assert.equal(result.role, 'alert', `${file}: the error is announced`);
    }
  }
}

describe('the served page', () => {
  test('converts every example, the fixture and a 32 KiB objcopy image as the program does, dropped or chosen', async () => {
    const asked = server.requests.length;
    const { page, outside } = await openPage(browser, server.url);
    // Its own files, each once: the preloads are the fetches that use them.
    assert.deepEqual(server.requests.slice(asked).sort(), ['/', '/core.js', '/hexsys.wasm', '/module_layout.js', '/page.js', '/style.css']);
    await dropFiles(page, sources.map((file) => ({ name: basename(file), bytes: readFileSync(file) })));
    const dropped = await results(page, sources.length);
    assertNative(dropped, sources);
    assert.deepEqual(dropped.at(-1).bytes, image.expected, 'the image, behind its header');

    await page.getByLabel('S-record files').setInputFiles(sources);
    assertNative(await results(page, sources.length), sources);
    assert.deepEqual(outside, []);
    await page.close();
  });

  test('takes the start address as -s does', async () => {
    const { page } = await openPage(browser, server.url);
    const demo = source('examples', 'demo.s19');
    await page.getByLabel('S-record files').setInputFiles([demo]);
    const forms = [['', 8], ['10', 0x10], ['0x1F', 0x1F], [' 1f', 0x1F], ['-1', 0xFFFF],
      ['12345', 0x2345], ['123456789', 0xFFFF], ['xyz', 8], ['0x', 0]];
    for (const [text, start] of forms) {
      await page.evaluate(() => document.getElementById('results').replaceChildren());
      await page.getByLabel('Start address (hex)').fill(text);
      // Enter in the field converts, as the button does.
      await page.getByLabel('Start address (hex)').press('Enter');
      const [shown] = await results(page, 1);
      assert.equal(shown.bytes.readUInt32BE(0), start, `-s${text}`);
      assertNative([shown], [demo], ...(text ? [`-s${text}`] : []));
    }
    await page.close();
  });

  test('is used from the keyboard: the controls in order, each with its label', async () => {
    const { page } = await openPage(browser, server.url);
    const reached = [];
    for (let n = 0; n < 4; ++n) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const focused = document.activeElement;
        return focused.labels?.[0]?.textContent ?? focused.textContent;
      }));
    }
    assert.deepEqual(reached, ['S-record files', 'Start address (hex)', 'Strict check', 'Convert']);
    // Convert with nothing chosen says so, where a screen reader hears it.
    await page.keyboard.press('Enter');
    assert.match(await page.getByRole('status').textContent(), /Choose or drop/);
    await page.close();
  });

  test('shows the message of a malformed file, and where it is, with no download', async () => {
    const { page } = await openPage(browser, server.url);
    const bad = join(scratch, 'bad.s19');
    writeFileSync(bad, 'S9030000FC\r\nS1050000zz00\r\n');
    await dropFiles(page, [{ name: 'bad.s19', bytes: readFileSync(bad) }]);
    const [shown] = await results(page, 1);
    assertNative([shown], [bad]);
    assert.equal(shown.message, 'Incorrect format of source file!');
    assert.equal(shown.where, "Line 2, column 9: 'z' is not a hex digit");
    assert.equal(shown.line, 'S1050000zz00\n        ^');
    assert.equal(shown.marked, 'z');
    assert.match(await page.getByRole('status').textContent(), /could not be converted/);
    await page.close();
  });

  test('the strict check refuses a bad checksum that the record rules let pass', async () => {
    const { page } = await openPage(browser, server.url);
    const checksum = join(scratch, 'checksum.s19');
    writeFileSync(checksum, 'S1040000AA00\nS9030000FC\n');
    await page.getByLabel('S-record files').setInputFiles([checksum]);
    assertNative(await results(page, 1), [checksum]);
    await page.getByLabel('Strict check').check();
    await page.getByRole('button', { name: 'Convert' }).click();
    const [strict] = await results(page, 1);
    assertNative([strict], [checksum], '--strict');
    assert.match(strict.where, /^Line 1, column \d+: checksum 00, expected 51$/);
    await page.close();
  });

  test('converts a 10 MB file in its worker', async () => {
    // 32-byte records whose data the test knows without hexsys.
    const data = Buffer.alloc(4_400_000);
    for (let n = 0; n < data.length; ++n) data[n] = (n * 7 + (n >> 9)) & 0xff;
    const lines = [];
    for (let offset = 0; offset < data.length; offset += 32) {
      const record = data.subarray(offset, offset + 32);
      lines.push(`S123${(offset & 0xffff).toString(16).padStart(4, '0')}${record.toString('hex').toUpperCase()}00\r\n`);
    }
    const large = join(scratch, 'large.s19');
    writeFileSync(large, lines.join(''));
    const header = Buffer.alloc(8);
    header.writeUInt32BE(8, 0);
    header.writeUInt32BE(8 + data.length, 4);

    const { page } = await openPage(browser, server.url);
    const workers = [];
    page.on('worker', (worker) => workers.push(worker.url()));
    await page.getByLabel('S-record files').setInputFiles([large]);
    const [shown] = await results(page, 1);
    assert.ok(readFileSync(large).length > 10_000_000);
    assert.deepEqual(shown.bytes, Buffer.concat([header, data]));
    assert.deepEqual(workers.map((url) => basename(url)), ['worker.js']);
    await page.close();
  });
});

test('the single file converts the demo, and a file large enough for its worker, when opened from disk', async () => {
  const { page, outside } = await openPage(browser, `file://${build.singleFile}`);
  const demo = source('examples', 'demo.s19');
  await dropFiles(page, [{ name: 'demo.s19', bytes: readFileSync(demo) }]);
  assertNative(await results(page, 1), [demo]);

  const workers = [];
  page.on('worker', (worker) => workers.push(worker.url()));
  const record = `${'S1230000'}${'A5'.repeat(32)}00\n`;
  const large = join(scratch, 'worker.s19');
  writeFileSync(large, record.repeat(Math.ceil((1 << 20) / record.length) + 1));
  await page.getByLabel('S-record files').setInputFiles([large]);
  assertNative(await results(page, 1), [large]);
  assert.equal(workers.length, 1, 'the worker, from the page itself');
  assert.match(workers[0], /^blob:/);
  assert.deepEqual(outside, []);
  await page.close();
});
