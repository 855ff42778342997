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
import { build, converted, dropFiles, launchChromium, openPage, results, serve } from './browser.mjs';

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

// Bytes as the page's hex view shows them, as xxd does: offset, 16 bytes
// in hex, the printable ones as text.
function hexView(bytes) {
  const rows = [];
  for (let offset = 0; offset < bytes.length; offset += 16) {
    const row = bytes.subarray(offset, offset + 16);
    const pairs = Array.from(row, (byte) => byte.toString(16).toUpperCase().padStart(2, '0')).join(' ');
    const text = Array.from(row, (byte) => (byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '.')).join('');
    rows.push(`${offset.toString(16).padStart(8, '0')}  ${pairs.padEnd(47)}  ${text}`);
  }
  return rows.join('\n');
}

const examples = ['blink.s19', 'broken.s19', 'demo.s19', 'sine.s19'].map((name) => source('examples', name));
const fixture = source('tests', 'fixtures', 'program.s19');
const image = objcopyImage();
const sources = [...examples, fixture, image.path];

// A record line of 44 bytes (42 characters and CR LF), and the same with a
// character that is no hex digit at `at`.
const record = `S1130000${'00'.repeat(16)}EC`;
const withFault = (at) => `${record.slice(0, at)}g${record.slice(at + 1)}`;
// Malformed sources: the place the cause names and the line as the page
// shows it, the character at fault marked, worked out by hand.
const longRecord = `S12B0000${'AB'.repeat(40)}00`;
const longWithCr = `${longRecord.slice(0, 60)}\rX${longRecord.slice(61)}`;
const longShown = `${longRecord.slice(0, 60)}X${longRecord.slice(61)}`;
const malformed = [
  { name: 'bad', text: 'S9030000FC\r\nS1050000zz00\r\n',
    where: "Line 2, column 9: 'z' is not a hex digit", line: 'S1050000zz00\n        ^', marked: 'z' },
  // A carriage return in front of the fault counts in the column, and is
  // not shown.
  { name: 'carriage-return', text: `S9030000FC\n${longWithCr}\n`,
    where: "Line 2, column 62: 'X' is not a hex digit",
    line: `…${longShown.slice(20, 60)}X${longShown.slice(61)}\n${' '.repeat(41)}^`, marked: 'X' },
  // The program's reading ends at a Ctrl-Z: so does the line shown.
  // A UTF-8 byte-order mark at the start is skipped: columns do not count it.
  { name: 'byte-order-mark', text: '\xEF\xBB\xBFS1040000GA51\n',
    where: "Line 1, column 9: 'G' is not a hex digit", line: 'S1040000GA51\n        ^', marked: 'G' },
  { name: 'ctrl-z', text: 'S9030000FC\r\nS1050000zz00\x1aS1 not read\r\n',
    where: "Line 2, column 9: 'z' is not a hex digit", line: 'S1050000zz00\n        ^', marked: 'z' },
  // Line 1490 runs across the end of the reader's first 64 KiB block, with
  // the fault behind it; line 190651 across the worker's first chunk of a
  // file of more than 16 MiB (8 MiB) as well.
  { name: 'across-a-block', text: `${`${record}\r\n`.repeat(1489)}${withFault(30)}\r\n${record}\r\n`,
    where: "Line 1490, column 31: 'g' is not a hex digit",
    line: `${withFault(30)}\n${' '.repeat(30)}^`, marked: 'g' },
  { name: 'across-a-chunk', text: `${`${record}\r\n`.repeat(190650)}${withFault(10)}\r\n${`${record}\r\n`.repeat(200000)}`,
    where: "Line 190651, column 11: 'g' is not a hex digit",
    line: `${withFault(10)}\n${' '.repeat(10)}^`, marked: 'g' },
];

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
    assert.match(dropped.at(-1).text, /32,768 bytes from 1,024 S1 records/, 'objcopy wrote 32 bytes a record');
    assert.equal(dropped.at(-1).hexView, hexView(image.expected.subarray(0, 64)), 'the first bytes, final header in front');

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
    for (let n = 0; n < 5; ++n) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const focused = document.activeElement;
        return focused.labels?.[0]?.textContent ?? focused.textContent;
      }));
    }
    // The fill byte is out of the way until Place by address is ticked.
    assert.deepEqual(reached, ['S-record files', 'Start address (hex)', 'Strict check', 'Place by address', 'Convert']);
    // Each option's help is its description, as a screen reader gives it.
    const described = await page.evaluate(() => ['start', 'strict', 'by-address', 'fill'].map((id) => {
      const input = document.getElementById(id);
      return document.getElementById(input.getAttribute('aria-describedby'))?.textContent.replace(/\s+/g, ' ').trim();
    }));
    assert.deepEqual(described, [
      'As -s takes it: 10, 0x1F, -1; the low 16 bits count. Empty or unreadable: 8, the first data byte.',
      "As --strict: every record's checksum, length and order are checked too.",
      'As --by-address: the data of S1, S2 and S3 records goes to its address, counted from the lowest one, '
        + 'in any order; gaps hold the fill byte.',
      'As --fill=HH, with Place by address: one or two hex digits, 0x in front or not, as in FF.',
    ]);
    assert.equal(await page.getByLabel('Start address (hex)').getAttribute('placeholder'), '8');
    // Convert with nothing chosen says so, where a screen reader hears it.
    await page.keyboard.press('Enter');
    assert.match(await page.getByRole('status').textContent(), /Choose or drop/);
    await page.close();
  });

  test('shows the message of a malformed file, and the line at fault with the column marked, with no download', async () => {
    const { page } = await openPage(browser, server.url);
    for (const row of malformed) {
      const bad = join(scratch, `${row.name}.s19`);
      writeFileSync(bad, row.text, 'latin1');
      await page.evaluate(() => document.getElementById('results').replaceChildren());
      await page.getByLabel('S-record files').setInputFiles([bad]);
      const [shown] = await results(page, 1);
      assertNative([shown], [bad]);
      assert.equal(shown.message, 'Incorrect format of source file!', row.name);
      assert.equal(shown.where, row.where, row.name);
      assert.equal(shown.line, row.line, row.name);
      assert.equal(shown.marked, row.marked, row.name);
      assert.match(await page.getByRole('status').textContent(), /could not be converted/);
    }
    await page.close();
  });

  test('shows the warnings on the card of a conversion that is probably not what was meant, not as a plain success', async () => {
    const { page } = await openPage(browser, server.url);
    const toolchain = (name) => source('tests', 'fixtures', 'toolchain', name);
    const files = [toolchain('naive-s3.s19'), toolchain('gap.s19'), examples[0]];
    await page.getByLabel('S-record files').setInputFiles(files);
    assertNative(await results(page, files.length), files);
    const cards = await page.evaluate(() => Array.from(document.querySelectorAll('#results .result'), (card) => ({
      warned: card.classList.contains('warned'),
      warnings: Array.from(card.querySelectorAll('.warnings li'), (item) => item.textContent),
    })));
    assert.deepEqual(cards, [
      { warned: true, warnings: ['naive-s3.s19:2:2: warning: 38 S3 data records are not converted; only S1 data is (--by-address places them)'] },
      { warned: true,
        warnings: ['gap.s19:7:5: warning: gap: the record begins at 1100, the previous one ended at 104C; '
          + 'the data is packed in file order'] },
      { warned: false, warnings: [] },
    ]);
    await page.close();
  });

  test('has no sideways scroll from 320 px up, in light and dark mode, with results shown', async () => {
    const { page } = await openPage(browser, server.url);
    const crBeforeFault = join(scratch, 'phone.s19');
    writeFileSync(crBeforeFault, malformed[1].text);
    const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    await page.setViewportSize({ width: 320, height: 800 });
    assert.equal(await overflow(), 0, '320 px, before a conversion');
    await page.getByLabel('S-record files').setInputFiles([...examples, crBeforeFault]);
    await converted(page, examples.length + 1);
    for (const width of [320, 390]) {
      for (const colorScheme of ['light', 'dark']) {
        await page.setViewportSize({ width, height: 800 });
        await page.emulateMedia({ colorScheme });
        await page.evaluate(() => document.getElementById('results').replaceChildren());
        await page.getByRole('button', { name: 'Convert' }).click();
        await converted(page, examples.length + 1);
        assert.equal(await overflow(), 0, `${width} px, ${colorScheme}, with results`);
      }
    }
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

  test('places by address as --by-address does: the toolchain fixtures as objcopy placed them, the fill byte, an overlap refused', async () => {
    const { page } = await openPage(browser, server.url);
    const toolchain = (name) => source('tests', 'fixtures', 'toolchain', name);
    const fill = page.getByLabel('Fill byte (hex)');
    assert.ok(await fill.isDisabled(), 'no fill byte without placement');
    await page.getByLabel('Place by address').check();
    assert.equal(await fill.inputValue(), '00');
    // Each row: the sources, the fill byte as typed, the program's options
    // and the committed system files they must give.
    const overlap = join(scratch, 'overlap.s19');
    writeFileSync(overlap, 'S1070000AABBCCDD08\nS1050002EEFF09\nS9030000FC\n');
    const placed = ['gap', 'naive-s3', 's2-10000', 'srec_cat-shuffled'];
    const rows = [
      { files: placed.map((name) => toolchain(`${name}.s19`)), fill: '00', options: ['--by-address'],
        expected: placed.map((name) => toolchain(`${name}.by-address.sys`)) },
      { files: [toolchain('gap.s19')], fill: 'FF', options: ['--by-address', '--fill=FF'],
        expected: [toolchain('gap.by-address-fill-ff.sys')] },
      { files: [overlap], fill: '0x00', options: ['--by-address', '--fill=0x00'],
        where: 'Line 2, column 5: overlap: the record writes 0002 to 0003, as line 1 did' },
    ];
    for (const row of rows) {
      await page.evaluate(() => document.getElementById('results').replaceChildren());
      await fill.fill(row.fill);
      await page.getByLabel('S-record files').setInputFiles(row.files);
      const shown = await results(page, row.files.length);
      assertNative(shown, row.files, ...row.options);
      for (const [n, expected] of (row.expected ?? []).entries()) {
        assert.deepEqual(shown[n].bytes, readFileSync(expected), expected);
        // The warnings of S2 and S3 data and of gaps are cured, not given.
        assert.doesNotMatch(shown[n].text, /warning:/, expected);
      }
      if (row.where) assert.equal(shown[0].where, row.where);
    }
    // A fill byte the program refuses (--fill=G) converts nothing, and says why.
    for (const value of ['G', '100', '0x', '']) {
      await page.evaluate(() => document.getElementById('results').replaceChildren());
      await fill.fill(value);
      await page.getByRole('button', { name: 'Convert' }).click();
      assert.equal(await page.getByRole('status').textContent(),
        `The fill byte takes one or two hex digits, as in FF: "${value}" is not a fill byte.`, value);
      assert.equal(await fill.getAttribute('aria-invalid'), 'true', value);
      assert.equal(await page.locator('#results .result').count(), 0, value);
    }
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

    // The module's memory stays as small whatever the size: it holds blocks,
    // never the source or the system file.
    const converted10MB = await page.evaluate(async (text) => {
      const { bytesReader, compileModule, makeConverter } = await import('./core.js');
      const convert = await makeConverter(await compileModule(await fetch('hexsys.wasm')));
      const result = convert(bytesReader(new TextEncoder().encode(text)), {});
      return { size: result.systemFile.size, memory: convert.memorySize() };
    }, lines.join(''));
    assert.equal(converted10MB.size, 8 + data.length);
    assert.ok(converted10MB.memory < 2 * 2 ** 20, `${converted10MB.memory} bytes of module memory`);
    await page.close();
  });
});

test('says the source cannot be read when the file changed since it was chosen, small or large', async () => {
  const { page } = await openPage(browser, server.url);
  const record = `S1230000${'A5'.repeat(32)}00\n`;
  for (const [name, lines] of [['small.s19', 3], ['large.s19', Math.ceil((1 << 21) / record.length)]]) {
    const changing = join(scratch, name);
    writeFileSync(changing, record.repeat(lines));
    await page.evaluate(() => document.getElementById('results').replaceChildren());
    await page.getByLabel('S-record files').setInputFiles([changing]);
    await converted(page, 1);
    writeFileSync(changing, 'S9030000FC\n');
    await page.evaluate(() => document.getElementById('results').replaceChildren());
    await page.getByRole('button', { name: 'Convert' }).click();
    const [shown] = await results(page, 1);
    assert.equal(shown.message, 'Error reading source file!', name);
    assert.equal(shown.bytes, null, name);
  }
  await page.close();
});

test('runs no injected inline script, served or opened from disk', async () => {
  for (const url of [server.url, `file://${build.singleFile}`]) {
    const { page } = await openPage(browser, url);
    const outcome = await page.evaluate(() => new Promise((done) => {
      const answer = (directive) => done({ directive, ran: window.injected === true });
      document.addEventListener('securitypolicyviolation', (event) => answer(event.effectiveDirective), { once: true });
      const script = Object.assign(document.createElement('script'), { textContent: 'window.injected = true;' });
      document.head.append(script);
      setTimeout(() => answer(null), 2000);
    }));
    assert.deepEqual(outcome, { directive: 'script-src-elem', ran: false }, url);
    await page.close();
  }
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
