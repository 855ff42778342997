// SPDX-License-Identifier: MIT
// Runs a WASI program under Node.js, as qemu-user and Wine run the other
// builds' tests: node run_wasi.mjs PROGRAM [ARGUMENT...]. The program gets
// its arguments, the environment and the standard streams, no files; its
// exit status becomes node's.
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const [program, ...programArguments] = process.argv.slice(2);
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...programArguments],
  env: process.env,
  returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
