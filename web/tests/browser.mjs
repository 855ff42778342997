// SPDX-License-Identifier: MIT
// What the page's tests and benchmark share: the system's Chromium found
// and started headless through playwright-core, a static server on the
// loopback address that notes every request, and the page's files.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, extname, join, normalize } from 'node:path';

// Built by the native build (cmake/WebPage.cmake); the test runner sets these.
export const build = {
  folder: process.env.HEXSYS_PAGE_FOLDER,
  singleFile: process.env.HEXSYS_PAGE_FILE,
  program: process.env.HEXSYS_BINARY,
  sourceDir: process.env.HEXSYS_SOURCE_DIR,
};

// HEXSYS_CHROMIUM, or the first Chromium or Chrome on the PATH.
export function findChromium() {
  if (process.env.HEXSYS_CHROMIUM) return process.env.HEXSYS_CHROMIUM;
  const names = ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable'];
  for (const directory of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      const candidate = join(directory, name);
      if (directory && existsSync(candidate)) return candidate;
    }
  }
  return null;
}

// Headless, and quiet on the network: without these flags Chromium
// reaches out to its vendor's services at every start.
export async function launchChromium() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves `folder` on 127.0.0.1; `requests` lists every path asked for.
export async function serve(folder) {
  const requests = [];
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    requests.push(path);
    const file = normalize(join(folder, path === '/' ? 'index.html' : path));
    if (!file.startsWith(folder) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Opens `url` in a new page and waits until the module is compiled.
export async function openPage(browser, url) {
  const page = await browser.newPage({ acceptDownloads: true });
  const outside = [];
  page.on('request', (request) => {
    const address = request.url();
    if (!address.startsWith(url.replace(/[^/]*$/, '')) && !/^(blob|data):/.test(address)) outside.push(address);
  });
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  return { page, outside };
}

// Drops files onto the page's drop box, as a drag from the desktop would:
// [{ name, bytes }], the bytes an array of numbers or a Buffer.
export async function dropFiles(page, files) {
  const list = files.map(({ name, bytes }) => ({ name, bytes: Array.from(bytes) }));
  await page.evaluate((dropped) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of dropped) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, list);
}

// Waits until the page shows `count` results of a finished conversion.
export function converted(page, count) {
  return page.waitForFunction((n) => document.querySelectorAll('#results .result').length === n
    && !document.getElementById('status').textContent.startsWith('Converting'), count);
}

// The results shown, in order: name, the download's file name and bytes
// (or null) as the browser saved them, the error's message and place.
export async function results(page, count) {
  await converted(page, count);
  const shown = await page.evaluate(() => Array.from(document.querySelectorAll('#results .result'), (article) => ({
    name: article.querySelector('h2').textContent,
    download: article.querySelector('a.download')?.download ?? null,
    message: article.querySelector('.message')?.textContent ?? null,
    where: article.querySelector('.where')?.textContent ?? null,
    line: article.querySelector('.source-line')?.textContent ?? null,
    marked: article.querySelector('.source-line mark')?.textContent ?? null,
    diagnostic: article.querySelector('.diagnostic')?.textContent ?? null,
    hexView: article.querySelector('.hex')?.textContent ?? null,
    role: article.getAttribute('role'),
    text: article.textContent,
  })));
  const articles = page.locator('#results .result');
  for (const [n, result] of shown.entries()) {
    result.bytes = null;
    if (result.download === null) continue;
    const [download] = await Promise.all([page.waitForEvent('download'), articles.nth(n).locator('a.download').click()]);
    result.savedAs = download.suggestedFilename();
    result.bytes = readFileSync(await download.path());
  }
  return shown;
}
