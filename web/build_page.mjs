// SPDX-License-Identifier: MIT
// Makes the page's two forms from web/, the built module and its layout:
//   node build_page.mjs MODULE LAYOUT VERSION OUTPUT
// OUTPUT/web/, the folder to serve, and OUTPUT/hexsys.html, one file with
// the styles, the scripts, the worker and the module inside, which also
// works when opened from disk. LAYOUT is module_layout.js, which the build
// writes beside the module. Needs nothing but Node.js.
import { createHash } from 'node:crypto';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { basename, join } from 'node:path';

const [modulePath, layoutPath, version, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node build_page.mjs MODULE LAYOUT VERSION OUTPUT');
  process.exit(2);
}
const here = new URL('.', import.meta.url).pathname;
const scriptPath = (name) => (name === basename(layoutPath) ? layoutPath : join(here, name));
const read = (name) => readFile(scriptPath(name), 'utf8');

const page = (await read('index.html')).replaceAll('@VERSION@', version);
const scripts = ['core.js', 'page.js', 'worker.js', basename(layoutPath)];

const folder = join(output, 'web');
await mkdir(folder, { recursive: true });
await writeFile(join(folder, 'index.html'), page);
for (const name of ['style.css', ...scripts]) await copyFile(scriptPath(name), join(folder, name));
await copyFile(modulePath, join(folder, 'hexsys.wasm'));

// The single file: each script stands behind the scripts it imports, in
// place of the imports, each script once; the only imports the scripts
// make are of each other, by name. The worker is a classic script there,
// as a browser starts no module worker from a blob for a page opened from
// disk: its exports go.
const importLine = /^import \{[^}]*\} from '\.\/([a-z_]+\.js)';\n/gm;
async function bundled(name, included = new Set()) {
  included.add(name);
  const source = await read(name);
  let joined = '';
  for (const [, imported] of source.matchAll(importLine)) {
    if (!included.has(imported)) joined += await bundled(imported, included);
  }
  return `${joined}${source.replace(importLine, '')}\n`;
}
async function inlineScript(name, { classic = false } = {}) {
  let joined = await bundled(name);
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
// The policy names the page's own script and style by their hashes: no
// other inline script or style runs, whatever found its way into the page.
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const wasm = (await readFile(modulePath)).toString('base64');
const stylesheet = `\n${await read('style.css')}`;
const worker = `\n${await inlineScript('worker.js', { classic: true })}`;
const script = `\n${await inlineScript('page.js')}`;
const policy = `default-src 'none'; script-src ${hash(script)} 'wasm-unsafe-eval'; worker-src blob:; `
  + `style-src ${hash(stylesheet)}; img-src data:`;
const single = page
  // The scripts and styles inline, the module compiled, the worker from a
  // blob; still nothing from the network.
  .replace(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/,
    `<meta http-equiv="Content-Security-Policy" content="${policy}">`)
  .replace(inline('<link rel="stylesheet" href="style.css">'), () => `<style>${stylesheet}</style>`)
  .replace(/<!-- Fetched at once[^\n]*\n(<link rel="(module)?preload"[^\n]*\n)+/, '')
  .replace(inline('<script type="module" src="page.js"></script>'), () => [
    `<script type="application/wasm" id="hexsys-wasm">${wasm}</script>`,
    `<script type="text/plain" id="hexsys-worker">${worker}</script>`,
    `<script type="module">${script}</script>`,
  ].join('\n'));
if (/<link rel="(module)?preload"/.test(single)) throw new Error('the single file would still fetch files');
if (/unsafe-inline/.test(single)) throw new Error('the single file\'s policy would allow any inline script or style');
await writeFile(join(output, 'hexsys.html'), single);
