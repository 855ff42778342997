// SPDX-License-Identifier: MIT
// Converts large files away from the page, so that it stays responsive.
// The first message brings the compiled module; each later one a source,
// answered with its result under the same id.
import { makeConverter } from './core.js';

let converter = null;

self.onmessage = async ({ data }) => {
  if (data.module) {
    converter = makeConverter(data.module);
    return;
  }
  const { id, bytes, options } = data;
  try {
    const result = (await converter)(bytes, options);
    self.postMessage({ id, result }, [result.output.buffer]);
  } catch (failure) {
    self.postMessage({ id, failure: String(failure) });
  }
};
