// SPDX-License-Identifier: MIT
// worker.js - the library, compiled to WebAssembly, answering the page's
// calls off its main thread, so that a large image never freezes the page.
//
// Each call gives the library's answer as it stands: strings are UTF-8 from
// C++, bytes are copied out of the module's memory. Nothing here decides
// anything about an image; the zip is fflate's, of the files and folders
// the library names.
'use strict';

// The library: the module, and the one session (web/page_api.cpp) that this
// worker, or the page where there is no worker, keeps for as long as it
// lives. Every call is given that session.
const d88Library = createD88Module().then((M) => {
  const session = M._d88page_session_new();
  if (session === 0) throw new Error('out of memory');
  return { M, session };
});

// The answer of the last call, in the module's memory.
function resultBytes({ M, session }, size) {
  const at = M._d88page_result(session);
  return M.HEAPU8.slice(at, at + size);
}

function resultText(lib, size) {
  return new TextDecoder().decode(resultBytes(lib, size));
}

function textOf({ M, session }) {
  return M.UTF8ToString(M._d88page_text(session));
}

// Copies `bytes` into the module's memory for the length of `use`.
function withBytes({ M }, bytes, use) {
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

// The files the last call named in its text, each given its bytes from its
// result (`size` of them).
function withFileBytes(lib, size) {
  const manifest = JSON.parse(textOf(lib));
  const bytes = resultBytes(lib, size);
  let at = 0;
  for (const file of manifest) {
    if (file.size === undefined) continue;
    file.bytes = bytes.subarray(at, at + file.size);
    at += file.size;
  }
  return manifest;
}

function unpacked(lib, id, disk, entry, windows) {
  return withFileBytes(lib, lib.M._d88page_files(lib.session, id, disk, entry, windows ? 1 : 0));
}

// The files of a disk's foreign format: those numbered in `indexes`, or all
// of them with their folders when `indexes` is null.
function formatFiles(lib, id, disk, indexes, windows) {
  const list = indexes || [];
  const size = withBytes(lib, int32s(list), (at) =>
    lib.M._d88page_format_files(lib.session, id, disk, at, indexes ? list.length : -1, windows ? 1 : 0));
  return withFileBytes(lib, size);
}

// Stored bytes the last call found (`size` of them, -1 for none) with their
// facts.
function storedBytes(lib, size) {
  return size < 0 ? null : { facts: JSON.parse(textOf(lib)), bytes: resultBytes(lib, size) };
}

// A zip of the folders and files listed: folders as fflate's nested
// objects, so that an empty one is kept too. Stored, not compressed: disk
// images' files are small and many, and deflating them all took seconds
// where storing takes a fraction of one.
function zipOf(items) {
  const tree = {};
  for (const item of items) {
    const parts = item.path.split('/');
    let folder = tree;
    for (const part of parts.slice(0, -1)) folder = folder[part] = folder[part] || {};
    if (item.size !== undefined) folder[parts[parts.length - 1]] = item.bytes;
  }
  return Object.keys(tree).length ? fflate.zipSync(tree, { level: 0 }) : null;
}

const calls = {
  ready() {
    return true;
  },
  // Reads the file the user chose (a File, which the page hands over
  // without reading it) and keeps a copy: its number, -1 without memory.
  async open(lib, { name, file }) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return withBytes(lib, utf8z([name]), (n) =>
      withBytes(lib, bytes, (b) => lib.M._d88page_open(lib.session, n, b, bytes.length)));
  },
  newImage(lib, { name, diskName }) {
    const id = withBytes(lib, utf8z([name, diskName]), (n) =>
      lib.M._d88page_new(lib.session, n, n + new TextEncoder().encode(name).length + 1));
    return { id, message: textOf(lib) };
  },
  close(lib, { id }) {
    lib.M._d88page_close(lib.session, id);
  },
  // The findings as UTF-8 bytes, handed over (not copied) to the page,
  // which decodes them a piece at a time.
  findings(lib, { id }) {
    const size = lib.M._d88page_findings(lib.session, id);
    return { bytes: resultBytes(lib, size), messages: textOf(lib) };
  },
  // The view as JSON text in UTF-8 bytes, handed over (not copied): the
  // page parses it faster than a message of as many objects is rebuilt.
  view(lib, { id, windows }) {
    const size = lib.M._d88page_view(lib.session, id, windows ? 1 : 0);
    return size > 0 ? resultBytes(lib, size) : null;
  },
  svg(lib, { id, disk }) {
    return resultText(lib, lib.M._d88page_svg(lib.session, id, disk));
  },
  file(lib, { id, disk, entry, windows }) {
    const [file] = unpacked(lib, id, disk, entry, windows);
    return file ? { name: file.path, bytes: file.bytes.slice() } : null;
  },
  // A zip of the folders and files d88unpack writes.
  zip(lib, { id, disk, windows }) {
    return zipOf(unpacked(lib, id, disk, -1, windows));
  },
  // One file of a disk's foreign format, under its last path component.
  formatFile(lib, { id, disk, index, windows }) {
    const [file] = formatFiles(lib, id, disk, [index], windows);
    return file ? { name: file.path.slice(file.path.lastIndexOf('/') + 1), bytes: file.bytes.slice() } : null;
  },
  // A zip of files of a disk's foreign format (all of them, with every
  // folder, when `indexes` is null), kept in their folders.
  formatZip(lib, { id, disk, indexes, windows }) {
    return zipOf(formatFiles(lib, id, disk, indexes, windows));
  },
  // A disk as d88conv writes it: as a raw image, or as an image of its own.
  // The bytes, or null, and the library's answer in words.
  rawImage(lib, { id, disk }) {
    const size = lib.M._d88page_raw_image(lib.session, id, disk);
    return { bytes: size >= 0 ? resultBytes(lib, size) : null, ...JSON.parse(textOf(lib)) };
  },
  diskImage(lib, { id, disk }) {
    const size = lib.M._d88page_disk_image(lib.session, id, disk);
    return { bytes: size >= 0 ? resultBytes(lib, size) : null, ...JSON.parse(textOf(lib)) };
  },
  image(lib, { id }) {
    const size = lib.M._d88page_image(lib.session, id);
    return size >= 0 ? resultBytes(lib, size) : null;
  },
  plan(lib, { id, disk, force, remove, load, puts, entries, windows }) {
    const names = utf8z((puts || []).flatMap((p) => [p.file, p.name]));
    const sizes = (puts || []).map((p) => p.bytes.length);
    const data = new Uint8Array(sizes.reduce((n, s) => n + s, 0));
    let at = 0;
    for (const p of puts || []) {
      data.set(p.bytes, at);
      at += p.bytes.length;
    }
    const count = remove ? entries.length : sizes.length;
    withBytes(lib, utf8z([load || '']), (l) =>
      withBytes(lib, names, (n) =>
        withBytes(lib, int32s(entries || []), (e) =>
          withBytes(lib, data, (d) =>
            withBytes(lib, int32s(sizes), (s) =>
              lib.M._d88page_plan(lib.session, id, disk, force ? 1 : 0, remove ? 1 : 0, l, count, n, e, d, s,
                windows ? 1 : 0))))));
    return JSON.parse(textOf(lib) || '{"ok":false,"changes":[],"messages":[]}');
  },
  apply(lib, { id, disk, plan, windows }) {
    lib.M._d88page_apply(lib.session, id, disk, plan, windows ? 1 : 0);
    return JSON.parse(textOf(lib));
  },
  undo(lib, { id, windows }) {
    lib.M._d88page_undo(lib.session, id, windows ? 1 : 0);
    return JSON.parse(textOf(lib));
  },
  changes(lib, { id, windows }) {
    return lib.M._d88page_changes(lib.session, id, windows ? 1 : 0) === 1 ? JSON.parse(textOf(lib)) : null;
  },
  // A zip of the files of `entries` of disk `disk`, in its folder, as
  // d88unpack writes them.
  chosenZip(lib, { id, disk, entries, windows }) {
    const folder = `${String(disk).padStart(3, '0')}/`;
    const items = [{ path: folder }];
    for (const entry of entries) {
      const [file] = unpacked(lib, id, disk, entry, windows);
      if (file) items.push({ path: folder + file.path, size: file.size, bytes: file.bytes });
    }
    return items.length > 1 ? zipOf(items) : null;
  },
  // The data stored after the record the map draws at `column` of `track`,
  // and the record's facts; null when the map has no such cell.
  sector(lib, { id, disk, track, column }) {
    return storedBytes(lib, lib.M._d88page_sector(lib.session, id, disk, track, column));
  },
  // The data of every record of `track`, in stored order.
  track(lib, { id, disk, track }) {
    return storedBytes(lib, lib.M._d88page_track(lib.session, id, disk, track));
  },
};

async function answer(call, args) {
  const lib = await d88Library;
  return calls[call](lib, args);
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = async (event) => {
    const { seq, call, args } = event.data;
    try {
      const value = await answer(call, args);
      const bytes = value && value.bytes instanceof Uint8Array ? value.bytes : value;
      const transfer = bytes && bytes.buffer instanceof ArrayBuffer ? [bytes.buffer] : [];
      self.postMessage({ seq, value }, transfer);
    } catch (error) {
      self.postMessage({ seq, error: String(error && error.message ? error.message : error) });
    }
  };
} else {
  // Without a worker the page calls the library on its own thread.
  self.d88Answer = answer;
}
