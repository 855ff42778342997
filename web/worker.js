// SPDX-License-Identifier: MIT
// Converts large files away from the page, so that it stays responsive, and
// in bounded memory: the file is read a chunk at a time (FileReaderSync,
// which only a worker has) and the system file comes back as a Blob. The
// first message brings the compiled module; each later one a File,
// answered with its result under the same id.
import { fileReader, makeConverter } from './core.js';

let converter = null;

self.onmessage = async ({ data }) => {
  if (data.module) {
    converter = makeConverter(data.module);
    return;
  }
  const { id, file, options } = data;
  try {
    const result = (await converter)(fileReader(file), options);
    self.postMessage({ id, result });
  } catch (failure) {
    self.postMessage({ id, failure: String(failure) });
  }
};
