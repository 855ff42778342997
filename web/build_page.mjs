// SPDX-License-Identifier: MIT
// Makes the page's two forms from web/ and the built module:
//   node build_page.mjs MODULE VERSION OUTPUT
// OUTPUT/web/, the folder to serve, and OUTPUT/hexsys.html, one file with
// the styles, the scripts, the worker and the module inside, which also
// works when opened from disk. Needs nothing but Node.js.
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

const [modulePath, version, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node build_page.mjs MODULE VERSION OUTPUT');
  process.exit(2);
}
const here = new URL('.', import.meta.url).pathname;
const read = (name) => readFile(join(here, name), 'utf8');

const page = (await read('index.html')).replaceAll('@VERSION@', version);
const scripts = ['core.js', 'page.js', 'worker.js'];

const folder = join(output, 'web');
await mkdir(folder, { recursive: true });
await writeFile(join(folder, 'index.html'), page);
for (const name of ['style.css', ...scripts]) await copyFile(join(here, name), join(folder, name));
await copyFile(modulePath, join(folder, 'hexsys.wasm'));

// The single file: core.js stands in front of the script that imports it,
// in place of the import, which is the only one the scripts make.
// The worker is a classic script there, as a browser starts no module
// worker from a blob for a page opened from disk: its exports go.
async function withCore(name, { classic = false } = {}) {
  const source = await read(name);
  const importLine = /^import \{[^}]*\} from '\.\/core\.js';\n/m;
  if (!importLine.test(source)) throw new Error(`${name} does not import core.js as expected`);
  let joined = `${await read('core.js')}\n${source.replace(importLine, '')}`;
  if (classic) joined = joined.replace(/^export /gm, '');
  if (classic && /\bexport\b|import\.meta/.test(joined)) throw new Error(`${name} cannot be a classic script`);
  if (/^\s*import\b/m.test(joined) || joined.includes('</script')) {
    throw new Error(`${name} cannot be inlined: it has another import or a closing script tag`);
  }
  return joined;
}
const inline = (tag) => {
  if (!page.includes(tag)) throw new Error(`index.html has no ${tag}`);
  return tag;
};
const wasm = (await readFile(modulePath)).toString('base64');
const stylesheet = await read('style.css');
const worker = await withCore('worker.js', { classic: true });
const script = await withCore('page.js');
const single = page
  // Inline scripts and styles, the module compiled, the worker from a blob;
  // still nothing from the network.
  .replace(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/,
    `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval' blob:; worker-src blob:; style-src 'unsafe-inline'; img-src data:">`)
  .replace(inline('<link rel="stylesheet" href="style.css">'), () => `<style>\n${stylesheet}</style>`)
  .replace(/<!-- Fetched at once[^\n]*\n<link rel="modulepreload"[^\n]*\n<link rel="preload"[^\n]*\n/, '')
  .replace(inline('<script type="module" src="page.js"></script>'), () => [
    `<script type="application/wasm" id="hexsys-wasm">${wasm}</script>`,
    `<script type="text/plain" id="hexsys-worker">\n${worker}</script>`,
    `<script type="module">\n${script}</script>`,
  ].join('\n'));
if (/<link rel="(module)?preload"/.test(single)) throw new Error('the single file would still fetch files');
await writeFile(join(output, 'hexsys.html'), single);
