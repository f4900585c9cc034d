// SPDX-License-Identifier: MIT
// assemble.mjs - puts the page together as one file: page.html with its
// styles, its script (page.js, the views written into it) and the worker's
// script (fflate, the library module with its WebAssembly, worker.js)
// written into it.
//
//     node assemble.mjs --source web --module d88_module.js --version 1.0.0 --output d88.html
//
// Fails when fflate in node_modules is not the version package-lock.json
// pins, or when an inlined part holds text that would end its element early.
import fs from 'node:fs';
import path from 'node:path';

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`assemble.mjs: --${name} is missing`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

function fail(message) {
  console.error(`assemble.mjs: ${message}`);
  process.exit(1);
}

const source = option('source');
const read = (file) => fs.readFileSync(path.join(source, file), 'utf8');

const lock = JSON.parse(read('package-lock.json'));
const pinned = lock.packages['node_modules/fflate'].version;
const fflateDir = path.join(source, 'node_modules', 'fflate');
const installed = JSON.parse(fs.readFileSync(path.join(fflateDir, 'package.json'), 'utf8')).version;
if (installed !== pinned) fail(`fflate ${installed} is installed, the lock file pins ${pinned}: run npm ci in ${source}`);
const fflateLicence = fs.readFileSync(path.join(fflateDir, 'LICENSE'), 'utf8');

const worker = [
  `/* fflate ${pinned}, which writes the zips:\n${fflateLicence.replaceAll('*/', '* /')}*/`,
  fs.readFileSync(path.join(fflateDir, 'umd', 'index.js'), 'utf8'),
  fs.readFileSync(option('module'), 'utf8'),
  read('worker.js'),
].join('\n');

// The page's script: page.js, with the views (the file lists, the maps, the
// sector view) written in where it marks them, inside its one function.
const views = ['file_list.js', 'map_view.js', 'sector_view.js'].map(read).join('\n');
const script = read('page.js');
if (script.split('/* @VIEWS@ */').length !== 2) fail('page.js must hold /* @VIEWS@ */ once');

const parts = {
  '/* @STYLE@ */': read('page.css'),
  '/* @WORKER@ */': worker,
  '/* @SCRIPT@ */': script.split('/* @VIEWS@ */').join(views),
};
for (const [mark, text] of Object.entries(parts)) {
  // Inside <script> and <style>, "</script" or "</style" ends the element,
  // and "<!--" can make the parser skip the end tag.
  if (/<\/(script|style)|<!--/i.test(text)) fail(`the part for ${mark} holds </script, </style or <!--`);
}

let page = read('page.html');
for (const [mark, text] of Object.entries(parts)) {
  if (page.split(mark).length !== 2) fail(`page.html must hold ${mark} once`);
  page = page.split(mark).join(text);
}
page = page.split('@VERSION@').join(option('version'));
fs.writeFileSync(option('output'), page);
