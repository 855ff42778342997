// SPDX-License-Identifier: MIT
// CTest's way into the page's tests: runs them with node --test where all
// they need is there, and otherwise says what is missing and exits with 77,
// which CTest counts as skipped. The build sets HEXSYS_PAGE_FOLDER,
// HEXSYS_PAGE_FILE, HEXSYS_BINARY and HEXSYS_SOURCE_DIR.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { findChromium } from './browser.mjs';

function missing() {
  if (!process.env.HEXSYS_PAGE_FILE || !existsSync(process.env.HEXSYS_PAGE_FILE)) {
    return 'the page is not built (no WebAssembly toolchain or Node.js: see cmake/WebPage.cmake)';
  }
  try {
    createRequire(import.meta.url).resolve('playwright-core');
  } catch {
    return 'no playwright-core: run npm ci in web/';
  }
  if (!findChromium()) return 'no Chromium on the PATH (Debian: chromium), nor in HEXSYS_CHROMIUM';
  return null;
}

const reason = missing();
if (reason) {
  console.log(`skipped: ${reason}`);
  process.exit(77);
}
const tests = ['page.test.mjs'].map((name) => new URL(name, import.meta.url).pathname);
const run = spawnSync(process.execPath, ['--test', ...tests], { stdio: 'inherit' });
process.exit(run.status ?? 1);
