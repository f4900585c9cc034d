// SPDX-License-Identifier: MIT
// worker.js - the library, compiled to WebAssembly, answering the page's
// calls off its main thread, so that a large image never freezes the page.
//
// Each call gives the library's answer as it stands: strings are UTF-8 from
// C++, bytes are copied out of the module's memory. Nothing here decides
// anything about an image; the zip is fflate's, of the files and folders
// the library names.
'use strict';

const d88Module = createD88Module();

// The answer of the last call, in the module's memory.
function resultBytes(M, size) {
  const at = M._d88page_result();
  return M.HEAPU8.slice(at, at + size);
}

function resultText(M, size) {
  return new TextDecoder().decode(resultBytes(M, size));
}

function textOf(M) {
  return M.UTF8ToString(M._d88page_text());
}

// Copies `bytes` into the module's memory for the length of `use`.
function withBytes(M, bytes, use) {
  const at = M._malloc(Math.max(1, bytes.length));
  if (at === 0) throw new Error('out of memory');
  try {
    M.HEAPU8.set(bytes, at);
    return use(at);
  } finally {
    M._free(at);
  }
}

function utf8z(strings) {
  const encoder = new TextEncoder();
  const parts = strings.map((s) => encoder.encode(s));
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length + 1, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length + 1;
  }
  return all;
}

function int32s(values) {
  return new Uint8Array(new Int32Array(values.length ? values : [0]).buffer);
}

function unpacked(M, id, disk, entry, windows) {
  const size = M._d88page_files(id, disk, entry, windows ? 1 : 0);
  const manifest = JSON.parse(textOf(M));
  const bytes = resultBytes(M, size);
  let at = 0;
  for (const file of manifest) {
    if (file.size === undefined) continue;
    file.bytes = bytes.subarray(at, at + file.size);
    at += file.size;
  }
  return manifest;
}

const calls = {
  ready() {
    return true;
  },
  open(M, { name, bytes }) {
    return withBytes(M, utf8z([name]), (n) =>
      withBytes(M, bytes, (b) => M._d88page_open(n, b, bytes.length)));
  },
  newImage(M, { name, diskName }) {
    const id = withBytes(M, utf8z([name, diskName]), (n) =>
      M._d88page_new(n, n + new TextEncoder().encode(name).length + 1));
    return { id, message: textOf(M) };
  },
  close(M, { id }) {
    M._d88page_close(id);
  },
  findings(M, { id }) {
    const size = M._d88page_findings(id);
    return { json: resultText(M, size), messages: textOf(M) };
  },
  view(M, { id, windows }) {
    const size = M._d88page_view(id, windows ? 1 : 0);
    return size > 0 ? JSON.parse(resultText(M, size)) : null;
  },
  svg(M, { id, disk }) {
    return resultText(M, M._d88page_svg(id, disk));
  },
  file(M, { id, disk, entry, windows }) {
    const [file] = unpacked(M, id, disk, entry, windows);
    return file ? { name: file.path, bytes: file.bytes.slice() } : null;
  },
  // A zip of the folders and files d88unpack writes: folders as fflate's
  // nested objects, so that an empty one is kept too.
  zip(M, { id, disk, windows }) {
    const tree = {};
    for (const item of unpacked(M, id, disk, -1, windows)) {
      const parts = item.path.split('/');
      let folder = tree;
      for (const part of parts.slice(0, -1)) folder = folder[part] = folder[part] || {};
      if (item.size !== undefined) folder[parts[parts.length - 1]] = item.bytes;
    }
    return Object.keys(tree).length ? fflate.zipSync(tree) : null;
  },
  image(M, { id }) {
    const size = M._d88page_image(id);
    return size >= 0 ? resultBytes(M, size) : null;
  },
  plan(M, { id, disk, force, remove, load, puts, entries, windows }) {
    const names = utf8z((puts || []).flatMap((p) => [p.file, p.name]));
    const sizes = (puts || []).map((p) => p.bytes.length);
    const data = new Uint8Array(sizes.reduce((n, s) => n + s, 0));
    let at = 0;
    for (const p of puts || []) {
      data.set(p.bytes, at);
      at += p.bytes.length;
    }
    const count = remove ? entries.length : sizes.length;
    withBytes(M, utf8z([load || '']), (l) =>
      withBytes(M, names, (n) =>
        withBytes(M, int32s(entries || []), (e) =>
          withBytes(M, data, (d) =>
            withBytes(M, int32s(sizes), (s) =>
              M._d88page_plan(id, disk, force ? 1 : 0, remove ? 1 : 0, l, count, n, e, d, s,
                windows ? 1 : 0))))));
    return JSON.parse(textOf(M) || '{"ok":false,"changes":[],"messages":[]}');
  },
  apply(M, { id, disk, plan, windows }) {
    M._d88page_apply(id, disk, plan, windows ? 1 : 0);
    return JSON.parse(textOf(M));
  },
  changes(M, { id, windows }) {
    return M._d88page_changes(id, windows ? 1 : 0) === 1 ? JSON.parse(textOf(M)) : null;
  },
};

async function answer(call, args) {
  const M = await d88Module;
  return calls[call](M, args);
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = async (event) => {
    const { seq, call, args } = event.data;
    try {
      const value = await answer(call, args);
      const transfer = value && value.buffer instanceof ArrayBuffer ? [value.buffer] : [];
      self.postMessage({ seq, value }, transfer);
    } catch (error) {
      self.postMessage({ seq, error: String(error && error.message ? error.message : error) });
    }
  };
} else {
  // Without a worker the page calls the library on its own thread.
  self.d88Answer = answer;
}
