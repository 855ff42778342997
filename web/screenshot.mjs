// SPDX-License-Identifier: MIT
// Makes web/screenshot.png, the README's picture of the page after a
// conversion, from a build with the page (node web/screenshot.mjs BUILD);
// with --dark and --phone, the same in dark mode and at phone width (390 px,
// or --phone=320), to look at.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { dropFiles, launchChromium, openPage, serve } from './tests/browser.mjs';

const build = resolve(process.argv[2] ?? 'build');
const dark = process.argv.includes('--dark');
const phoneOption = process.argv.find((argument) => argument.startsWith('--phone'));
const phone = phoneOption !== undefined;
const phoneWidth = Number(phoneOption?.split('=')[1] ?? 390);
const here = new URL('.', import.meta.url).pathname;
const output = join(here, `screenshot${dark ? '-dark' : ''}${phone ? `-phone-${phoneWidth}` : ''}.png`);

const browser = await launchChromium();
const server = await serve(join(build, 'web'));
try {
  const { page } = await openPage(browser, server.url);
  await page.setViewportSize(phone ? { width: phoneWidth, height: 844 } : { width: 900, height: 700 });
  await page.emulateMedia({ colorScheme: dark ? 'dark' : 'light' });
  await page.getByLabel('Start address (hex)').fill('10');
  const example = (name) => ({ name, bytes: readFileSync(join(here, '..', 'examples', name)) });
  await dropFiles(page, [example('blink.s19'), example('broken.s19')]);
  await page.waitForSelector('#results .result.failed');
  await page.evaluate(() => document.activeElement.blur());
  await page.screenshot({ path: output, fullPage: true });
  console.log(output);
} finally {
  await browser.close();
  await server.close();
}
