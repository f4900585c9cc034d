// SPDX-License-Identifier: MIT
// page_test.mjs - the page end to end, in headless Chromium: opened from
// file://, images set on its file input, its findings, files, zips and
// changed images compared with what d88ls, d88unpack and d88put make of the
// same images.
//
//     node web/tests/page_test.mjs --page build/web/d88.html --bin DIR \
//          --images DIR --work DIR [--screenshot docs/page.png] [--shots docs]
//
// --bin holds the native d88ls, d88unpack, d88put and d88conv; --images the images
// (sample.d88 and those of make_page_images and make_bench_image); --work
// is emptied and used for downloads, the browser's profile and scratch
// folders. Prints one line per case and the timings of the 64-disk image;
// exits 1 when a case fails.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

import { launch } from './cdp.mjs';

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at >= 0 && at + 1 < process.argv.length) return path.resolve(process.argv[at + 1]);
  if (fallback !== undefined) return fallback;
  console.error(`page_test.mjs: --${name} is missing`);
  process.exit(2);
}

const pagePath = option('page');
const bin = option('bin');
const imagesDir = option('images');
const work = option('work');
const screenshotPath = option('screenshot', path.join(work, 'page.png'));
// Where the pictures of the list, the sector view and the map go (docs/ for README).
const shotsDir = option('shots', work);
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const downloads = path.join(work, 'downloads');

// ---- The programs ------------------------------------------------------------

// The programs run in the C locale, where names are bytes (in a UTF-8
// locale they would show them decoded, and spell names typed as text).
const cLocale = { ...process.env, LC_ALL: 'C' };

function run(program, args, cwd) {
  const result = spawnSync(path.join(bin, program), args, { cwd, env: cLocale, maxBuffer: 1 << 28 });
  if (result.error) throw result.error;
  return result;
}

// Runs a program whose arguments hold raw bytes (a Shift_JIS name), which
// node would pass as UTF-8: the shell's printf makes them.
function runWithBytes(program, args, cwd) {
  const quoted = args.map((arg) => (Buffer.isBuffer(arg)
    ? `"$(printf '${[...arg].map((b) => `\\${b.toString(8).padStart(3, '0')}`).join('')}')"`
    : `'${arg}'`));
  return spawnSync('sh', ['-c', `exec '${path.join(bin, program)}' ${quoted.join(' ')}`], { cwd, env: cLocale });
}

// A folder of its own under the work folder holding a copy of `image`.
let scratchCount = 0;
function scratch(...files) {
  scratchCount += 1;
  const folder = path.join(work, `scratch-${scratchCount}`);
  fs.mkdirSync(folder);
  for (const file of files) fs.copyFileSync(file, path.join(folder, path.basename(file)));
  return folder;
}

// What d88unpack writes for `image`: every folder (ending in '/') and file.
function unpackTree(image) {
  const folder = scratch();
  run('d88unpack', [image], folder);
  const tree = new Map();
  // Names are raw bytes, kept as latin1 strings: byte for byte.
  (function walk(dir, prefix) {
    for (const raw of fs.readdirSync(dir, { encoding: 'buffer' })) {
      const full = Buffer.concat([dir, Buffer.from('/'), raw]);
      const name = raw.toString('latin1');
      if (fs.statSync(full).isDirectory()) {
        tree.set(`${prefix}${name}/`, null);
        walk(full, `${prefix}${name}/`);
      } else {
        tree.set(`${prefix}${name}`, fs.readFileSync(full));
      }
    }
  })(Buffer.from(folder), '');
  return tree;
}

// The entries of a zip: its central directory, each file inflated.
function readZip(bytes) {
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end -= 1;
  assert.ok(end >= 0, 'the zip has an end of central directory');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = new Map();
  entries.utf8 = new Set();
  for (let i = 0; i < count; i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50, 'a central directory entry');
    const flags = bytes.readUInt16LE(at + 8);
    const method = bytes.readUInt16LE(at + 10);
    const compressed = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const dataAt = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(dataAt, dataAt + compressed);
    entries.set(name, name.endsWith('/') ? null : method === 8 ? zlib.inflateRawSync(data) : Buffer.from(data));
    if (flags & 0x800) entries.utf8.add(name);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

function sameTree(actual, expected, what) {
  assert.deepEqual([...actual.keys()].sort(), [...expected.keys()].sort(), `${what}: the same folders and files`);
  for (const [name, bytes] of expected) {
    if (bytes !== null) assert.ok(bytes.equals(actual.get(name)), `${what}: ${name} holds the same bytes`);
  }
}

// ---- The browser ----------------------------------------------------------------

const browser = await launch({ userDataDir: path.join(work, 'profile'), downloads });
const page = await browser.newPage();
const requests = [];
const complaints = [];
const finished = new Map();
browser.connection.listeners.add((message) => {
  const { method, params } = message;
  if (method === 'Network.requestWillBeSent') requests.push(params.request.url);
  if (method === 'Runtime.exceptionThrown') complaints.push(params.exceptionDetails.exception?.description || params.exceptionDetails.text);
  if (method === 'Runtime.consoleAPICalled' && (params.type === 'error' || params.type === 'warning')) {
    complaints.push(params.args.map((a) => a.value ?? a.description).join(' '));
  }
  if (method === 'Log.entryAdded' && params.entry.level === 'error') complaints.push(params.entry.text);
  if (method === 'Browser.downloadProgress' && params.state !== 'inProgress') finished.set(params.guid, params.state);
  // The worker is a target of its own: its requests and errors count too.
  if (method === 'Target.attachedToTarget') {
    for (const domain of ['Network', 'Runtime', 'Log']) browser.connection.send(`${domain}.enable`, {}, params.sessionId).catch(() => {});
    browser.connection.send('Runtime.runIfWaitingForDebugger', {}, params.sessionId).catch(() => {});
  }
});
await page.send('Log.enable');
await page.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });

let openedCount = 0;
// Opens `file` through the page's file input; its number on the page.
async function openImage(file) {
  const number = openedCount;
  openedCount += 1;
  await page.setFiles('#open-input', [file]);
  await page.waitUntil(`document.querySelector('#image-${number}')?.dataset.findings === 'ready'`, 60000);
  await page.waitUntil(`document.querySelector('#image-${number}').dataset.rows === 'all'`);
  return number;
}

// Opens `file` by dropping it on the page, as from a file manager.
async function dropImage(file) {
  const number = openedCount;
  openedCount += 1;
  const data = { items: [], files: [file], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await page.send('Input.dispatchDragEvent', { type, x: 300, y: 100, data });
  }
  await page.waitUntil(`document.querySelector('#image-${number}')?.dataset.findings === 'ready'`, 60000);
  await page.waitUntil(`document.querySelector('#image-${number}').dataset.rows === 'all'`);
  return number;
}

// Gathers the page's main-thread tasks of over 50 ms from now on.
function watchLongTasks() {
  return page.evaluate(`(() => {
    window.longTaskMs = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTaskMs.push(entry.duration);
    }).observe({ type: 'longtask' });
  })()`);
}

// Their lengths in ms.
function longTasks() {
  return page.evaluate('window.longTaskMs || []');
}

function findingsOf(number) {
  return page.evaluate(`document.getElementById('findings-${number}').textContent`);
}

async function download(expression) {
  const begun = browser.connection.waitFor('Browser.downloadWillBegin');
  await page.evaluate(expression, { userGesture: true });
  const { guid, suggestedFilename } = await begun;
  const start = Date.now();
  while (!finished.has(guid)) {
    if (Date.now() - start > 30000) throw new Error(`download ${suggestedFilename} did not finish`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.equal(finished.get(guid), 'completed', `download ${suggestedFilename}`);
  return { name: suggestedFilename, bytes: fs.readFileSync(path.join(downloads, guid)) };
}

// The text of an element as the programs would print it: without the
// page's own words (class "said"), which stand before d88put's line.
function programText(selector) {
  return page.evaluate(`(() => {
    const copy = document.querySelector(${JSON.stringify(selector)}).cloneNode(true);
    for (const said of copy.querySelectorAll('.said')) said.remove();
    return copy.textContent;
  })()`);
}

// The page's own words in an element, one string for each message.
function pageWords(selector) {
  return page.evaluate(`[...document.querySelectorAll(${JSON.stringify(`${selector} .said`)})].map((e) => e.textContent.trim())`);
}

// The text of the disk's plan once the page shows one, as d88put prints it.
async function planText(disk) {
  await page.waitUntil(`document.querySelector('${disk} .plan').textContent !== ''`);
  return programText(`${disk} .plan`);
}

async function submitPut(disk, { files, as = '', load = '', force = false }) {
  await page.evaluate(`(() => {
    const form = document.querySelector('${disk} form.put');
    form.closest('details').open = true;
    form.querySelector('.plan').textContent = '';
    form.elements.as.value = ${JSON.stringify(as)};
    form.elements.load.value = ${JSON.stringify(load)};
    form.elements.force.checked = ${force};
  })()`);
  await page.setFiles(`${disk} form.put input[name=files]`, files);
  await page.evaluate(`document.querySelector('${disk} form.put').requestSubmit()`);
  return planText(disk);
}

// Ticks the files of `entries` in the disk's list and plans deleting them.
async function planDeleting(disk, entries) {
  await page.evaluate(`(() => {
    for (const entry of ${JSON.stringify(entries)}) document.querySelector('${disk} tr[data-entry="' + entry + '"] input.delete').checked = true;
    document.querySelector('${disk} details.change').open = true;
    document.querySelector('${disk} .plan').textContent = '';
    document.querySelector('${disk} .plan-delete').click();
  })()`);
  return planText(disk);
}

async function apply(number, disk) {
  await page.evaluate(`(() => {
    document.querySelector('#image-${number}').dataset.findings = '';
    document.querySelector('${disk} .apply').click();
  })()`);
  await page.waitUntil(`document.querySelector('#image-${number}').dataset.findings === 'ready'`);
  await page.waitUntil(`document.querySelector('#image-${number}').dataset.rows === 'all'`);
}

// The texts of the page's map of a disk (every <text> and <title>, and the
// classes and data of every cell) are those of d88ls --svg --disk N: the
// names in them decoded by glibc's iconv there and by the browser here.
async function sameMap(number, disk, image) {
  const selector = `#image-${number}-disk-${disk}`;
  await page.evaluate(`document.querySelector('${selector} .map').scrollIntoView()`);
  await page.waitUntil(`document.querySelector('${selector} .map').dataset.drawn`);
  const native = run('d88ls', ['--svg', '--disk', String(disk), image], imagesDir).stdout.toString('utf8');
  const texts = (root) => `[...${root}.querySelectorAll('text, title, rect')].map((e) => e.tagName === 'rect'
    ? e.getAttribute('class') + ' ' + [...e.attributes].filter((a) => a.name.startsWith('data-')).map((a) => a.name + '=' + a.value).join(' ')
    : e.textContent)`;
  const shown = await page.evaluate(`(() => { const root = document.querySelector('${selector} .map').shadowRoot; return ${texts('root')}; })()`);
  const expected = await page.evaluate(`(() => { const root = new DOMParser().parseFromString(${JSON.stringify(native)}, 'image/svg+xml'); return ${texts('root')}; })()`);
  assert.ok(expected.length > 100, `d88ls draws disk ${disk} of ${image}`);
  assert.deepEqual(shown.map((t) => t.replace(/ chosen| cursor| viewing/g, '')), expected, `the map of disk ${disk} of ${image}`);
  return expected;
}

// ---- The cases ------------------------------------------------------------------

const cases = [];
function test(name, body) {
  cases.push({ name, body });
}

const sample = path.join(imagesDir, 'sample.d88');
const decodeShiftJis = (bytes) => new TextDecoder('shift_jis').decode(bytes);

// A name's bytes as the page shows them: decoded from Shift_JIS a character
// at a time, each byte that is none (and each control byte) as \xNN, or
// with `mark` '_x' as _xNN, as the page names the file it hands out.
function textOfShiftJis(bytes, mark = '\\x') {
  const strict = new TextDecoder('shift_jis', { fatal: true });
  const isLead = (b) => (b >= 0x81 && b <= 0x9f) || b >= 0xe0;
  let out = '';
  for (let i = 0; i < bytes.length;) {
    const length = isLead(bytes[i]) && i + 1 < bytes.length && bytes[i + 1] >= 0x20 && bytes[i + 1] !== 0x7f ? 2 : 1;
    let text = null;
    if (bytes[i] >= 0x20 && bytes[i] !== 0x7f) {
      try { text = strict.decode(bytes.subarray(i, i + length)); } catch (error) { text = null; }
    }
    if (text === null || /[\u0080-\u009f]/.test(text)) {
      out += `${mark}${bytes[i].toString(16).padStart(2, '0')}`;
      i += 1;
    } else {
      out += text;
      i += length;
    }
  }
  return out;
}

test('the page opens from file:// and starts the library', async () => {
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitUntil('document.body.dataset.ready === "true"', 20000);
});

test("the sample's findings are d88ls --json --map's, byte for byte, and its lines are d88ls's", async () => {
  const number = await openImage(sample);
  assert.equal(number, 0);
  const expected = run('d88ls', ['--json', '--map', 'sample.d88'], imagesDir).stdout.toString('latin1');
  assert.equal(await findingsOf(0), expected);
  // Every disk laid out, as one near the screen is: a disk far below it
  // (content-visibility: auto) has no rendered lines to read yet.
  const shown = (await page.evaluate(`(() => {
    const image = document.querySelector('#image-0');
    for (const disk of image.querySelectorAll('section.disk')) disk.style.contentVisibility = 'visible';
    const text = image.innerText;
    for (const disk of image.querySelectorAll('section.disk')) disk.style.contentVisibility = '';
    return text;
  })()`)).split('\n').map((l) => l.trimEnd());
  const listed = run('d88ls', ['sample.d88'], imagesDir).stdout.toString('latin1').split('\n').slice(1, -1);
  assert.ok(listed.filter((l) => l.includes(' TRK:')).length === 7, 'd88ls lists the 7 files');
  // The page names the file system d88unpack reads where d88ls says "this file system".
  for (const line of listed) {
    const named = line.replace(/^this file system: /, 'the simple file system d88unpack reads: ');
    assert.ok(shown.includes(named), `the page shows the line: ${named}`);
  }
});

test('choosing a file marks its sectors, a sector chooses its file, and the keyboard reaches both', async () => {
  const disk = '#image-0-disk-0';
  await page.evaluate(`document.querySelector('${disk} .map').scrollIntoView()`);
  await page.waitUntil(`document.querySelector('${disk} .map').dataset.drawn`);
  // LOADER.BIN, by the keyboard: its 1280 bytes take 5 sectors.
  await page.evaluate(`document.querySelector('${disk} tr[data-entry="1"] button.line').focus()`);
  for (const type of ['keyDown', 'keyUp']) {
    await page.send('Input.dispatchKeyEvent', { type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: type === 'keyDown' ? '\r' : undefined });
  }
  await page.waitUntil(`document.querySelector('${disk} tr[data-entry="1"] button.line').getAttribute('aria-pressed') === 'true'`);
  assert.equal(await page.evaluate(`document.querySelector('${disk} .map').shadowRoot.querySelectorAll('rect.chosen').length`), 5);
  // DATA.DAT's first sector, by the mouse.
  const [x, y] = await page.evaluate(`(() => {
    const cell = document.querySelector('${disk} .map').shadowRoot.querySelector('rect[data-file="2"][data-sector="0"]');
    cell.scrollIntoView({ block: 'center' });
    const r = cell.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  })()`);
  for (const type of ['mousePressed', 'mouseReleased']) await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  await page.waitUntil(`document.querySelector('${disk} tr[data-entry="2"] button.line').getAttribute('aria-pressed') === 'true'`);
  assert.match(await page.evaluate(`document.querySelector('${disk} .cell-info').textContent`), /^TRK:03 SEC:0e ID 01\.01\.0e\.01: file DATA\.DAT \(entry 2\), its sector 0/);
  // The map itself: focus, arrow keys, Enter on track 2's sector 2 (LOADER.BIN's first).
  await page.evaluate(`document.querySelector('${disk} .map').focus()`);
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowRight', 'Enter']) {
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code: key, windowsVirtualKeyCode: { ArrowDown: 40, ArrowRight: 39, Enter: 13 }[key] });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code: key });
  }
  await page.waitUntil(`document.querySelector('${disk} tr[data-entry="1"] button.line').getAttribute('aria-pressed') === 'true'`);
  // The page as README shows it: the sample, LOADER.BIN chosen.
  await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false });
  await page.evaluate('document.activeElement.blur(); window.scrollTo(0, 0)');
  await page.screenshot(screenshotPath, { width: 1280, height: 900 });
});

test("a file's link gives d88unpack's bytes under d88unpack's name", async () => {
  const expected = unpackTree(sample);
  const file = await download("document.querySelector('#image-0-disk-0 tr[data-entry=\"1\"] a.save').click()");
  assert.equal(file.name, 'LOADER.BIN');
  assert.ok(file.bytes.equals(expected.get('000/LOADER.BIN')), 'the bytes d88unpack writes');
});

test("the zips hold d88unpack's folders and files: the image's, and a disk's", async () => {
  const expected = unpackTree(sample);
  const all = await download("document.querySelector('#image-0 .zip-image').click()");
  assert.equal(all.name, 'sample.zip');
  sameTree(readZip(all.bytes), expected, 'the image');
  const one = await download("document.querySelector('#image-0-disk-1 .zip-disk').click()");
  assert.equal(one.name, 'sample-001.zip');
  sameTree(readZip(one.bytes), new Map([...expected].filter(([name]) => name.startsWith('001/'))), 'disk 001');
});

test("a disk downloads as d88conv writes it: as a raw image, and as a D88 of its own", async () => {
  const cli = scratch(sample);
  assert.equal(run('d88conv', ['--split', 'sample.d88'], cli).status, 0);
  for (const disk of [0, 1]) {
    const number = String(disk).padStart(3, '0');
    const converted = run('d88conv', ['--disk', String(disk), '--to', 'raw', 'sample.d88', `raw-${disk}`], cli);
    assert.equal(converted.status, 0, converted.stderr.toString());
    const raw = await download(`document.querySelector('#image-0-disk-${disk} .raw-disk').click()`);
    assert.match(raw.name, new RegExp(`^sample-${number}\\.2(d|dd|hd)$`));
    assert.ok(raw.bytes.equals(fs.readFileSync(path.join(cli, `raw-${disk}`))), `disk ${disk} as d88conv's raw image`);
    const own = await download(`document.querySelector('#image-0-disk-${disk} .own-d88').click()`);
    assert.equal(own.name, `sample-${number}.d88`);
    assert.ok(own.bytes.equals(fs.readFileSync(path.join(cli, `sample-${number}.d88`))), `disk ${disk} as d88conv --split's`);
  }

  // A disk a raw image cannot hold: the page says why in plain words, at
  // the place d88conv names. Track 0's first sector is numbered 32.
  const odd = Buffer.from(fs.readFileSync(sample));
  odd[odd.readUInt32LE(0x20) + 2] = 32;
  fs.writeFileSync(path.join(cli, 'odd.d88'), odd);
  const refused = run('d88conv', ['--disk', '0', '--to', 'raw', 'odd.d88', 'odd-raw'], cli);
  assert.equal(refused.status, 1);
  assert.match(refused.stderr.toString(), /cylinder 0 head 0 sector 32: beyond the 16 sectors/);
  const number = await openImage(path.join(cli, 'odd.d88'));
  const answer = `#image-${number}-disk-0 .convert-answer`;
  await page.evaluate(`document.querySelector('#image-${number}-disk-0 .raw-disk').click()`);
  await page.waitUntil(`document.querySelector('${answer}').textContent !== ''`);
  const words = await page.evaluate(`document.querySelector('${answer}').textContent`);
  assert.match(words, /^This disk cannot be saved as a raw image: cylinder 0, side 0 has a sector 32 besides the 16 sectors its tracks hold/);
  assert.ok(!/--|\bd88conv\b/.test(words), `no command-line words: ${words}`);
  assert.ok(await page.evaluate(`document.querySelector('${answer}').classList.contains('refused')`));
  await page.evaluate(`document.querySelector('#image-${number} .close-image').click()`);
  await page.waitUntil(`!document.querySelector('#image-${number}')`);
});

test("putting a file (with --as and --load) and deleting one are d88put's plans and changes", async () => {
  const disk = '#image-0-disk-0';
  const cli = scratch(sample);
  const data = path.join(cli, 'data.bin');
  fs.writeFileSync(data, Buffer.from('put in by the page\r\n'.repeat(40)));
  const put = ['sample.d88', '--disk', '0', '--load', '8000', '--as', 'NEW.TXT'];
  const planned = run('d88put', [...put, '--dry-run', 'data.bin'], cli);
  assert.equal(await submitPut(disk, { files: [data], as: 'NEW.TXT', load: '8000' }), planned.stdout.toString().trimEnd());
  await apply(0, disk);
  assert.equal(run('d88put', [...put, 'data.bin'], cli).status, 0);

  const remove = ['sample.d88', '--disk', '0', '--delete', 'NOTES.TXT'];
  const deleting = run('d88put', [...remove, '--dry-run'], cli);
  assert.equal(await planDeleting(disk, [3]), deleting.stdout.toString().trimEnd());
  await apply(0, disk);
  assert.equal(run('d88put', remove, cli).status, 0);

  const changed = await download("document.querySelector('#image-0 .download-image').click()");
  assert.equal(changed.name, 'sample-changed.d88', 'a name that shows it changed');
  const expected = fs.readFileSync(path.join(cli, 'sample.d88'));
  assert.ok(changed.bytes.equals(expected), "the changed image is d88put's, byte for byte");
  assert.ok(!changed.bytes.equals(fs.readFileSync(sample)), 'and is changed');
  assert.equal(await findingsOf(0), run('d88ls', ['--json', '--map', 'sample.d88'], cli).stdout.toString('latin1'));
  const checked = scratch();
  fs.writeFileSync(path.join(checked, 'changed.d88'), changed.bytes);
  assert.match(run('d88ls', ['changed.d88'], checked).stdout.toString(), /changed\.d88: ok: 7 whole files\n$/);
  const tree = unpackTree(path.join(checked, 'changed.d88'));
  assert.ok(tree.get('000/NEW.TXT').equals(fs.readFileSync(data)), 'd88unpack gets the file put');
  assert.ok(!tree.has('000/NOTES.TXT'), 'and not the file deleted');
});

test("a value d88put refuses is refused on the page in d88put's own words", async () => {
  const disk = '#image-0-disk-1';
  const cli = scratch(sample);
  const data = path.join(cli, 'data.bin');
  fs.writeFileSync(data, 'refused\r\n');
  // d88put's first line on standard error: a command-line error goes on with a line about --help.
  const refusal = (...args) => {
    const refused = run('d88put', ['sample.d88', '--disk', '1', '--dry-run', ...args], cli);
    assert.equal(refused.status, 1);
    return refused.stderr.toString().split('\n')[0];
  };
  for (const load of ['zz', '10000', '-1', '１０']) {
    assert.equal(await submitPut(disk, { files: [data], load }), refusal('--load', load, 'data.bin'), `--load '${load}'`);
  }
  for (const as of ['TOOLONG.BIN', 'A.BASI', '漢字漢字.TXT', '..']) {
    assert.equal(await submitPut(disk, { files: [data], as }), refusal('--as', as, 'data.bin'), `--as '${as}'`);
  }
  // A character Shift_JIS has no code for: d88put says so in these words where its command line is
  // Unicode (on Windows); here it would take the UTF-8 bytes as they are.
  assert.equal(await submitPut(disk, { files: [data], as: '😀.TXT' }),
    "d88put: '😀.TXT' cannot be an entry name: it has a character no entry name can hold");
  assert.equal(await page.evaluate(`document.querySelector('${disk} .apply').hidden`), true, 'nothing to apply');

  const tooLong = '漢字漢字漢字漢字漢字';  // 20 bytes in Shift_JIS, within the field's 16 characters
  const expected = run('d88put', ['--new', 'long.d88', '--name', tooLong], cli).stderr.toString().split('\n')[0];
  await page.evaluate(`(() => {
    const form = document.getElementById('new-form');
    form.querySelector('.message').textContent = '';
    form.elements.file.value = 'long.d88';
    form.elements.disk.value = ${JSON.stringify(tooLong)};
    form.requestSubmit();
  })()`);
  await page.waitUntil("document.querySelector('#new-form .message').textContent !== ''");
  assert.equal((await programText('#new-form .message')).trimEnd(), expected);
  assert.ok(!fs.existsSync(path.join(cli, 'long.d88')), 'd88put made no image either');
});

let twoPlansNumber;
test("each disk's plan is its own: Apply makes what its box shows, and 'Made' is read back from the image", async () => {
  const number = await openImage(sample);
  twoPlansNumber = number;
  const disk0 = `#image-${number}-disk-0`;
  const disk1 = `#image-${number}-disk-1`;
  const cli = scratch(sample);
  fs.writeFileSync(path.join(cli, 'PUT0.TXT'), 'put on disk 0\r\n');
  const putting = ['sample.d88', '--disk', '0', 'PUT0.TXT'];
  const deleting = ['sample.d88', '--disk', '1', '--delete', 'GAME.BIN'];
  const putPlan = run('d88put', [...putting, '--dry-run'], cli).stdout.toString().trimEnd();
  const deletePlan = run('d88put', [...deleting, '--dry-run'], cli).stdout.toString().trimEnd();
  assert.equal(await submitPut(disk0, { files: [path.join(cli, 'PUT0.TXT')] }), putPlan);
  assert.equal(await planDeleting(disk1, [0]), deletePlan);

  // Disk 000's Apply makes disk 000's plan, and only it.
  await apply(number, disk0);
  const put = run('d88put', putting, cli);
  assert.equal(put.status, 0);
  const sameFindings = async () => await findingsOf(number) === run('d88ls', ['--json', '--map', 'sample.d88'], cli).stdout.toString('latin1');
  assert.ok(await sameFindings(), 'disk 000 got PUT0.TXT, and disk 001 kept GAME.BIN');
  assert.equal(await page.evaluate(`document.querySelector('${disk0} .plan').textContent`), `Made:\n${put.stdout.toString().trimEnd()}`);
  assert.equal(await page.evaluate(`document.querySelector('${disk0} .apply').hidden`), true);

  // Disk 001's plan is still in its box, and its Apply makes it.
  assert.equal(await page.evaluate(`document.querySelector('${disk1} .plan').textContent`), deletePlan);
  assert.equal(await page.evaluate(`document.querySelector('${disk1} .apply').hidden`), false);
  await apply(number, disk1);
  const deleted = run('d88put', deleting, cli);
  assert.equal(deleted.status, 0);
  assert.ok(await sameFindings(), 'disk 001 lost GAME.BIN');
  assert.equal(await page.evaluate(`document.querySelector('${disk1} .plan').textContent`), `Made:\n${deleted.stdout.toString().trimEnd()}`);
  // The first disk's "Made" stays as it was.
  assert.equal(await page.evaluate(`document.querySelector('${disk0} .plan').textContent`), `Made:\n${put.stdout.toString().trimEnd()}`);

  // A second click on Apply makes nothing again.
  fs.writeFileSync(path.join(cli, 'ONCE.TXT'), 'put once\r\n');
  await submitPut(disk0, { files: [path.join(cli, 'ONCE.TXT')] });
  await page.evaluate(`(() => {
    document.querySelector('#image-${number}').dataset.findings = '';
    const apply = document.querySelector('${disk0} .apply');
    apply.click();
    apply.click();
  })()`);
  await page.waitUntil(`document.querySelector('#image-${number}').dataset.findings === 'ready'`);
  const once = run('d88put', ['sample.d88', '--disk', '0', 'ONCE.TXT'], cli);
  assert.equal(await page.evaluate(`document.querySelector('${disk0} .plan').textContent`), `Made:\n${once.stdout.toString().trimEnd()}`);
  assert.ok(await sameFindings(), 'ONCE.TXT put once');
});

test('the library makes a plan once, only while it is its disk\'s latest, and only on its own image', async () => {
  const alone = await browser.newPage();
  await alone.send('Page.addScriptToEvaluateOnNewDocument', { source: 'delete window.Worker;' });
  await alone.goto(pathToFileURL(pagePath).href);
  await alone.waitUntil('document.body.dataset.ready === "true"', 20000);
  await alone.setFiles('#open-input', [sample, sample]);
  await alone.waitUntil("document.querySelector('#image-1')?.dataset.findings === 'ready'");
  const library = (call, args) => alone.evaluate(`d88Answer(${JSON.stringify(call)}, ${args})`);
  const plan = (id, disk, name) => library('plan', `{ id: ${id}, disk: ${disk}, puts: [{ file: '${name}', name: '${name}', bytes: new TextEncoder().encode('${name}') }] }`);
  const apply = (id, disk, number) => library('apply', `{ id: ${id}, disk: ${disk}, plan: ${number} }`);
  const added = (name) => new RegExp(`^\\+ ${name.replace('.', '\\.')} +TRK:`);

  // A plan of each image: each makes its own change, on its own image.
  const one = await plan(0, 0, 'ONE.TXT');
  const two = await plan(1, 0, 'TWO.TXT');
  assert.ok(one.ok && two.ok && one.plan !== undefined && two.plan !== undefined, 'both are planned');
  let made = await apply(0, 0, one.plan);
  assert.equal(made.made, true);
  assert.match(made.changes.join('\n'), added('ONE.TXT'));
  made = await apply(1, 0, two.plan);
  assert.equal(made.made, true);
  assert.match(made.changes.join('\n'), added('TWO.TXT'));
  // Made once: the second time it is refused.
  made = await apply(0, 0, one.plan);
  assert.equal(made.made, false);
  assert.match(made.messages.join('\n'), /made already/);
  // A plan replaced by a later one for its disk, or by a refused one, is refused.
  const first = await plan(0, 1, 'FIRST.TXT');
  const second = await plan(0, 1, 'SECOND.TXT');
  assert.equal((await apply(0, 1, first.plan)).made, false);
  assert.equal((await apply(0, 0, second.plan)).made, false, 'a plan is applied only by its own disk');
  made = await apply(0, 1, second.plan);
  assert.equal(made.made, true);
  assert.deepEqual(made.changes.length, 1);
  assert.match(made.changes[0], added('SECOND.TXT'));
  const third = await plan(0, 1, 'THIRD.TXT');
  assert.equal((await plan(0, 1, 'BAD NAME')).ok, false);
  assert.equal((await apply(0, 1, third.plan)).made, false);
  // What changed since the image was opened, read from it; saved once handed out.
  let since = await library('changes', '{ id: 0 }');
  assert.equal(since.unsaved, true);
  assert.deepEqual(since.disks.map((d) => [d.disk, d.lines.length]), [[0, 1], [1, 1]]);
  assert.match(since.disks[0].lines[0], added('ONE.TXT'));
  assert.match(since.disks[1].lines[0], added('SECOND.TXT'));
  assert.ok(await alone.evaluate("d88Answer('image', { id: 0 }).then((bytes) => bytes.length > 0)"), 'its bytes are handed out');
  since = await library('changes', '{ id: 0 }');
  assert.equal(since.changed, true);
  assert.equal(since.unsaved, false);
  // A closed image's plan is refused.
  const last = await plan(1, 1, 'LAST.TXT');
  await library('close', '{ id: 1 }');
  assert.equal((await apply(1, 1, last.plan)).made, false);
  await alone.send('Page.close');
});

test('changes are never dropped silently: Close and leaving the page ask, and the download is named as changed', async () => {
  const number = twoPlansNumber;
  const image = `#image-${number}`;
  const cli = scratch(sample);
  fs.writeFileSync(path.join(cli, 'PUT0.TXT'), 'put on disk 0\r\n');
  fs.writeFileSync(path.join(cli, 'ONCE.TXT'), 'put once\r\n');
  const put = run('d88put', ['sample.d88', '--disk', '0', 'PUT0.TXT', 'ONCE.TXT'], cli).stdout.toString().trimEnd().split('\n');
  const deleted = run('d88put', ['sample.d88', '--disk', '1', '--delete', 'GAME.BIN'], cli).stdout.toString().trimEnd();
  const changes = [...put.map((line) => `disk 000: ${line}`), `disk 001: ${deleted}`];
  // The image's head says what changed since it was opened.
  assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('${image} .since li')].map((li) => li.textContent)`), changes);
  const leaving = `(() => {
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  })()`;
  assert.equal(await page.evaluate(leaving), true, 'leaving the page asks');
  // The browser's own question, when the tab is closed: answered "stay".
  const asked = browser.connection.waitFor('Page.javascriptDialogOpening', (p) => p.type === 'beforeunload', 10000);
  page.send('Page.close').catch(() => {});
  await asked;
  await page.send('Page.handleJavaScriptDialog', { accept: false });
  assert.ok(await page.evaluate(`document.querySelector('${image}') !== null`), 'the page stays, with the image');

  // Close asks, with the changes; "Keep it open" keeps it.
  await page.evaluate(`document.querySelector('${image} .close-image').click()`);
  await page.waitUntil("document.querySelector('dialog.closing')?.open");
  assert.deepEqual(await page.evaluate("[...document.querySelectorAll('dialog.closing li')].map((li) => li.textContent)"), changes);
  await page.evaluate("document.querySelector('dialog.closing .keep').click()");
  await page.waitUntil("!document.querySelector('dialog.closing').open");
  assert.ok(await page.evaluate(`document.querySelector('${image}') !== null`), 'the image is still open');

  // Close again: download it under a name that says it changed, then close.
  await page.evaluate(`document.querySelector('${image} .close-image').click()`);
  await page.waitUntil("document.querySelector('dialog.closing')?.open");
  const saved = await download("document.querySelector('dialog.closing .download-close').click()");
  assert.equal(saved.name, 'sample-changed.d88');
  assert.ok(saved.bytes.equals(fs.readFileSync(path.join(cli, 'sample.d88'))), "d88put's bytes");
  await page.waitUntil(`document.querySelector('${image}') === null`);
  assert.equal(await page.evaluate(leaving), false, 'nothing left unsaved');

  // Changes, then "Close without them": closed, nothing downloaded.
  const other = await openImage(sample);
  await submitPut(`#image-${other}-disk-0`, { files: [path.join(cli, 'PUT0.TXT')] });
  await apply(other, `#image-${other}-disk-0`);
  assert.equal(await page.evaluate(leaving), true);
  await page.evaluate(`document.querySelector('#image-${other} .close-image').click()`);
  await page.waitUntil("document.querySelector('dialog.closing')?.open");
  await page.evaluate("document.querySelector('dialog.closing .discard').click()");
  await page.waitUntil(`document.querySelector('#image-${other}') === null`);
  assert.equal(await page.evaluate(leaving), false);

  // Downloaded after its last change, an image closes without a question.
  const third = await openImage(sample);
  await submitPut(`#image-${third}-disk-0`, { files: [path.join(cli, 'PUT0.TXT')] });
  await apply(third, `#image-${third}-disk-0`);
  assert.equal((await download(`document.querySelector('#image-${third} .download-image').click()`)).name, 'sample-changed.d88');
  await page.evaluate(`document.querySelector('#image-${third} .close-image').click()`);
  await page.waitUntil(`document.querySelector('#image-${third}') === null`);
  assert.equal(await page.evaluate("document.querySelector('dialog.closing')?.open ?? false"), false);
});

test("a disk of another format: its map calls nothing free, and it is refused in d88put's words until forced", async () => {
  const number = await openImage(path.join(imagesDir, 'other.d88'));
  const disk = `#image-${number}-disk-0`;
  // Its format is not read: what nothing claims is unknown, never free.
  await sameMap(number, 0, 'other.d88');
  const titles = await page.evaluate(`[...document.querySelector('${disk} .map').shadowRoot.querySelectorAll('rect > title')].map((t) => t.textContent)`);
  assert.ok(titles.length >= 16 * 40, 'every sector has its title');
  assert.deepEqual(titles.filter((t) => /: free/.test(t)), [], 'no sector of another format is called free');
  assert.ok(titles.some((t) => /^TRK:06 SEC:01 ID [^:]*: unknown; no fault$/.test(t)), 'the data past the directory is unknown');
  const cli = scratch(path.join(imagesDir, 'other.d88'));
  const file = path.join(cli, 'NEW.TXT');
  fs.writeFileSync(file, 'forced in\r\n');
  const refused = run('d88put', ['other.d88', '--disk', '0', 'NEW.TXT'], cli);
  assert.equal(refused.status, 1);
  assert.equal(await submitPut(disk, { files: [file] }), refused.stderr.toString().trimEnd());
  assert.equal(await page.evaluate(`document.querySelector('${disk} .apply').hidden`), true);
  const forced = run('d88put', ['other.d88', '--disk', '0', '--force', 'NEW.TXT'], cli);
  assert.equal(await submitPut(disk, { files: [file], force: true }), forced.stdout.toString().trimEnd());
  await apply(number, disk);
  const changed = await download(`document.querySelector('#image-${number} .download-image').click()`);
  assert.ok(changed.bytes.equals(fs.readFileSync(path.join(cli, 'other.d88'))), "the forced change is d88put's");
});

test("'Made' is what the changed image reads: a file put by force also changes a stray entry's run", async () => {
  const number = await openImage(path.join(imagesDir, 'stray.d88'));
  const disk = `#image-${number}-disk-0`;
  const cli = scratch(path.join(imagesDir, 'stray.d88'));
  fs.writeFileSync(path.join(cli, 'NEW.TXT'), 'put by force\r\n');
  const forced = run('d88put', ['stray.d88', '--disk', '0', '--force', 'NEW.TXT'], cli);
  assert.equal(forced.status, 0);
  const put = forced.stdout.toString().trimEnd();
  assert.equal(await submitPut(disk, { files: [path.join(cli, 'NEW.TXT')], force: true }), put);
  await apply(number, disk);
  // INDIR.DAT's run is the directory's first sectors, which the new entry
  // changed; NOWHER.DAT's run has no sector to read, before or after.
  const listed = run('d88ls', ['stray.d88'], cli).stdout.toString();
  const inDirectory = listed.match(/^INDIR\.DAT +TRK:\S+ SEC:\S+ \S+ \(\S+\)/m)[0];
  assert.equal(await page.evaluate(`document.querySelector('${disk} .plan').textContent`), `Made:\n~ ${inDirectory}\n${put}`);
  assert.equal(await findingsOf(number), run('d88ls', ['--json', '--map', 'stray.d88'], cli).stdout.toString('latin1'));
});

let namesNumber;
test('a dropped image\'s names are decoded as d88ls decodes them: kanji, half-width katakana, a byte that is none as \\xNN (_xNN in a file\'s name)', async () => {
  const number = await dropImage(path.join(imagesDir, 'names.d88'));
  namesNumber = number;
  assert.equal(await findingsOf(number), run('d88ls', ['--json', '--map', 'names.d88'], imagesDir).stdout.toString('latin1'));
  const disk = `#image-${number}-disk-0`;
  const names = await page.evaluate(`[...document.querySelectorAll('${disk} a.save')].map((a) => a.download)`);
  assert.deepEqual(names, ['漢字.BAS', 'ｹﾞｰﾑ.BIN', 'A_x80.TXT', 'DAMAGE.DAT']);
  // The listing line is d88ls's, the byte shown as d88ls shows it in a
  // UTF-8 locale (the line padded as its bytes are).
  const utf8 = spawnSync(path.join(bin, 'd88ls'), ['names.d88'], { cwd: imagesDir, env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  assert.match(utf8.stdout.toString('utf8'), /^A\\x80\.TXT +TRK:02 SEC:05 /m, 'd88ls shows the byte as \\x80');
  const raw = run('d88ls', ['names.d88'], imagesDir).stdout.toString('latin1').match(/^A\x80\.TXT .*$/m);
  assert.equal(await page.evaluate(`document.querySelector('${disk} tr[data-entry="2"] button.line').textContent`),
    textOfShiftJis(Buffer.from(raw[0], 'latin1')).trimEnd());
  assert.match(await page.evaluate(`document.querySelector('${disk} h3').textContent`), /\[ﾃｽﾄ ﾃﾞｨｽｸ\]/);
  assert.match(await page.evaluate(`document.querySelector('${disk} tr[data-entry="0"] button.line').title`), /name bytes 8a bf 8e 9a 2e 42 41 53$/);
  const texts = await sameMap(number, 0, 'names.d88');
  assert.ok(texts.some((t) => t.startsWith('漢字.BAS (entry 0')), "d88ls's map names 漢字.BAS");
  // The zip holds d88unpack's files under their names decoded, marked as UTF-8.
  const zip = await download(`document.querySelector('#image-${number} .zip-image').click()`);
  const entries = readZip(zip.bytes);
  const decoded = new Map([...unpackTree(path.join(imagesDir, 'names.d88'))].map(([name, bytes]) =>
    [name.split('/').map((part) => textOfShiftJis(Buffer.from(part, 'latin1'), '_x')).join('/'), bytes]));
  assert.ok(entries.has('000/A_x80.TXT'), 'a byte that is none is _xNN in the zip');
  sameTree(entries, decoded, 'names.d88');
  assert.ok(entries.utf8.has('000/漢字.BAS'), 'a name beyond ASCII is marked as UTF-8');
});

test('every code of Shift_JIS, and every byte that is none, decodes on the page as d88ls decodes it', async () => {
  const number = await openImage(path.join(imagesDir, 'codes.d88'));
  const disks = await page.evaluate(`document.querySelectorAll('#image-${number} section.disk').length`);
  assert.ok(disks >= 10, `${disks} disks of names`);
  for (let disk = 0; disk < disks; disk++) await sameMap(number, disk, 'codes.d88');
});

test('a name given on the page is spelt in Shift_JIS, as the disk spells it', async () => {
  const number = namesNumber;
  const disk = `#image-${number}-disk-0`;
  const cli = scratch(path.join(imagesDir, 'names.d88'));
  const file = path.join(cli, '漢字2.TXT');
  fs.writeFileSync(file, 'a name in kanji\r\n');
  const name = Buffer.from([0x8a, 0xbf, 0x8e, 0x9a, 0x32, 0x2e, 0x54, 0x58, 0x54]);
  const forced = runWithBytes('d88put', ['names.d88', '--disk', '0', '--force', '--as', name, '漢字2.TXT'], cli);
  assert.equal(forced.status, 0, forced.stderr.toString());
  assert.equal(await submitPut(disk, { files: [file], force: true }), decodeShiftJis(forced.stdout).trimEnd());
  await apply(number, disk);
  const changed = await download(`document.querySelector('#image-${number} .download-image').click()`);
  assert.ok(changed.bytes.equals(fs.readFileSync(path.join(cli, 'names.d88'))), "the image is d88put's with the Shift_JIS name");
});

test('a file that is no D88 image is told so, as d88ls tells it', async () => {
  const number = await openImage(path.join(imagesDir, 'not-an-image.txt'));
  assert.equal(await findingsOf(number), run('d88ls', ['--json', '--map', 'not-an-image.txt'], imagesDir).stdout.toString('latin1'));
  assert.match(await page.evaluate(`document.querySelector('#image-${number} .summary').textContent`), /^not-an-image\.txt: not a D88 image: /);
});

test("a new blank image is d88put --new's", async () => {
  const cli = scratch();
  const name = Buffer.from([0xcc, 0xde, 0xd7, 0xdd, 0xb8]);  // ﾌﾞﾗﾝｸ
  assert.equal(runWithBytes('d88put', ['--new', 'blank.d88', '--name', name], cli).status, 0);
  const number = openedCount;
  openedCount += 1;
  await page.evaluate(`(() => {
    const form = document.getElementById('new-form');
    form.elements.file.value = 'blank.d88';
    form.elements.disk.value = 'ﾌﾞﾗﾝｸ';
    form.requestSubmit();
  })()`);
  await page.waitUntil(`document.querySelector('#image-${number}')?.dataset.findings === 'ready'`);
  const made = await download(`document.querySelector('#image-${number} .download-image').click()`);
  assert.equal(made.name, 'blank.d88');
  assert.ok(made.bytes.equals(fs.readFileSync(path.join(cli, 'blank.d88'))), "d88put --new's bytes");
});

test("a Hu-BASIC disk lists its files with their attributes, and hands out one, the ticked ones or all", async () => {
  const number = await openImage(path.join(imagesDir, 'hu.d88'));
  const disk = `#image-${number}-disk-0`;
  const prog = fs.readFileSync(path.join(imagesDir, 'hu-PROG.BIN'));
  const inner = fs.readFileSync(path.join(imagesDir, 'hu-INNER.BIN'));
  const rows = await page.evaluate(`[...document.querySelectorAll('${disk} table.format-files tbody tr')]
    .map((row) => [...row.cells].slice(1, 10).map((cell) => cell.textContent.trim()))`);
  assert.deepEqual(rows, [
    ['PROG.BIN', '700', 'binary', 'C000', 'C003', '', '2022-02-02 21:33:00', 'whole', ''],
    ['SUB/', '', 'folder', '', '', '', '', 'whole', ''],
    ['SUB/INNER.BIN', '300', 'binary', '0000', '0000', 'RH', '', 'whole', ''],
  ], 'path, size, type, addresses, attributes, date, state, evidence');
  assert.equal(await page.evaluate(`document.querySelectorAll('${disk} table.files').length`), 0,
    "no listing of what this file system's reading makes of the disk");
  const one = await download(`document.querySelector('${disk} tr[data-index="2"] a.format-save').click()`);
  assert.equal(one.name, 'INNER.BIN');
  assert.ok(one.bytes.equals(inner), "the file's bytes");
  await page.evaluate(`document.querySelector('${disk} input.take[data-index="0"]').checked = true`);
  const chosen = await download(`document.querySelector('${disk} .zip-format-chosen').click()`);
  assert.equal(chosen.name, 'hu-000-chosen.zip');
  sameTree(readZip(chosen.bytes), new Map([['000/', null], ['000/PROG.BIN', prog]]), 'the ticked file');
  const all = await download(`document.querySelector('${disk} .zip-format-all').click()`);
  assert.equal(all.name, 'hu-000.zip');
  sameTree(readZip(all.bytes), new Map([['000/', null], ['000/PROG.BIN', prog], ['000/SUB/', null], ['000/SUB/INNER.BIN', inner]]), 'every file');
  assert.equal(await findingsOf(number), run('d88ls', ['--json', '--map', 'hu.d88'], imagesDir).stdout.toString('latin1'));
});

// ---- Every change the one shown, nothing lost unnoticed ----------------------------

test('entries another format only seems to hold are not offered: the list, the key and the zip agree', async () => {
  const number = await openImage(path.join(imagesDir, 'garbage.d88'));
  const disk = `#image-${number}-disk-0`;
  const rows = await page.evaluate(`[...document.querySelectorAll('${disk} table.files tbody tr')].map((row) =>
    [Number(row.dataset.entry), row.querySelector('a.save')?.download ?? null])`);
  assert.deepEqual(rows, [[0, 'GOOD.TXT'], [1, null], [2, null]], 'only the plausible entry has a save link');
  assert.match(await page.evaluate(`document.querySelector('${disk} tr[data-entry="1"] .none').title`), /^an implausible entry/);
  const key = await sameMap(number, 0, 'garbage.d88');
  assert.ok(key.some((t) => t.startsWith('GOOD.TXT (entry 0')), "the map's key names GOOD.TXT");
  assert.equal(await page.evaluate(`document.querySelector('#image-${number}-disk-1 .zip-disk')`), null,
    "a disk read as its format has its own zips, not one of this file system's reading");
  const zip = readZip((await download(`document.querySelector('#image-${number} .zip-image').click()`)).bytes);
  sameTree(zip, new Map([
    ['000/', null], ['000/GOOD.TXT', fs.readFileSync(path.join(imagesDir, 'garbage-GOOD.TXT'))],
    ['001/', null], ['001/PROG.BIN', fs.readFileSync(path.join(imagesDir, 'hu-PROG.BIN'))],
    ['001/SUB/', null], ['001/SUB/INNER.BIN', fs.readFileSync(path.join(imagesDir, 'hu-INNER.BIN'))],
  ]), 'the zip holds the files the lists offer, and nothing else');
});

test('Undo restores the image as it was before the last change; undoing the only one leaves nothing to ask', async () => {
  const number = await openImage(sample);
  const image = `#image-${number}`;
  const disk = `${image}-disk-0`;
  const cli = scratch(sample);
  fs.writeFileSync(path.join(cli, 'ONE.TXT'), 'the first change\r\n');
  fs.writeFileSync(path.join(cli, 'TWO.TXT'), 'the second change\r\n');
  assert.equal(await page.evaluate(`document.querySelector('${image} .undo-image').hidden`), true, 'nothing to undo at first');
  await submitPut(disk, { files: [path.join(cli, 'ONE.TXT')] });
  await apply(number, disk);
  assert.equal(run('d88put', ['sample.d88', '--disk', '0', 'ONE.TXT'], cli).status, 0);
  const afterOne = fs.readFileSync(path.join(cli, 'sample.d88'));
  await submitPut(disk, { files: [path.join(cli, 'TWO.TXT')] });
  await apply(number, disk);
  assert.equal(await page.evaluate(`document.querySelector('${image} .undo-image').hidden`), false);
  assert.match(await page.evaluate(`document.querySelector('${image} .since').textContent`), /TWO\.TXT/);

  // Undo the second change: the image is d88put's after the first alone.
  await page.evaluate(`(() => {
    document.querySelector('${image}').dataset.findings = '';
    document.querySelector('${image} .undo-image').click();
  })()`);
  await page.waitUntil(`document.querySelector('${image}').dataset.findings === 'ready'`);
  assert.match(await page.evaluate(`document.querySelector('${disk} .plan').textContent`), /^Undone:\n- TWO\.TXT /);
  assert.doesNotMatch(await page.evaluate(`document.querySelector('${image} .since').textContent`), /TWO\.TXT/);
  assert.equal(await findingsOf(number), run('d88ls', ['--json', '--map', 'sample.d88'], cli).stdout.toString('latin1'));
  const undone = await download(`document.querySelector('${image} .download-image').click()`);
  assert.ok(undone.bytes.equals(afterOne), 'the image as it was after the first change, byte for byte');
  assert.equal(await page.evaluate(`document.querySelector('${image} .undo-image').hidden`), true, 'one change is undone, not more');

  // On a second image, undoing its only change leaves it as opened: closing asks nothing.
  const other = await openImage(sample);
  await submitPut(`#image-${other}-disk-1`, { files: [path.join(cli, 'ONE.TXT')] });
  await apply(other, `#image-${other}-disk-1`);
  await page.evaluate(`(() => {
    document.querySelector('#image-${other}').dataset.findings = '';
    document.querySelector('#image-${other} .undo-image').click();
  })()`);
  await page.waitUntil(`document.querySelector('#image-${other}').dataset.findings === 'ready'`);
  assert.equal(await page.evaluate(`document.querySelector('#image-${other} .since').textContent.trim()`), '');
  assert.equal(await page.evaluate(`document.querySelector('#image-${other} .download-image').hidden`), true);
  assert.equal(await findingsOf(other), run('d88ls', ['--json', '--map', 'sample.d88'], imagesDir).stdout.toString('latin1'));
  await page.evaluate(`document.querySelector('#image-${other} .close-image').click()`);
  await page.waitUntil(`document.querySelector('#image-${other}') === null`);
  assert.equal(await page.evaluate("document.querySelector('dialog.closing').open"), false, 'closing asked nothing');
});

test('the page speaks its own words, d88put\'s in small print, and offers a name that fits for one too long', async () => {
  const number = await openImage(sample);
  const disk = `#image-${number}-disk-0`;
  const cli = scratch(sample);
  const data = path.join(cli, 'NEWFILE.TXT');
  fs.writeFileSync(data, 'a name too long\r\n');
  assert.match(await page.evaluate(`document.querySelector('${disk} h3 .kind').textContent`), /^the simple file system d88unpack reads$/);
  assert.equal(await submitPut(disk, { files: [data], load: 'zz' }),
    run('d88put', ['sample.d88', '--disk', '0', '--load', 'zz', 'NEWFILE.TXT'], cli).stderr.toString().split('\n')[0]);
  assert.deepEqual(await pageWords(`${disk} .plan`), ['The load address “zz” is not a hexadecimal number from 0 to FFFF.']);
  assert.equal(await submitPut(disk, { files: [data, path.join(imagesDir, 'hu-PROG.BIN')], as: 'ONE.TXT' }), 'd88put: --as names a single FILE');
  assert.match((await pageWords(`${disk} .plan`))[0], /^A name under “As” is for one file/);

  // NEWFILE.TXT is refused for its length, and NEWFIL.TXT offered; NEWFIL.TXT taken, NEWFI1.TXT.
  const refused = await submitPut(disk, { files: [data] });
  assert.equal(refused, run('d88put', ['sample.d88', '--disk', '0', 'NEWFILE.TXT'], cli).stderr.toString().split('\n')[0]);
  assert.match((await pageWords(`${disk} .plan`))[0], /^“NEWFILE\.TXT” is too long for a name on this disk/);
  assert.equal(await page.evaluate(`document.querySelector('${disk} .plan .use-name').textContent`), 'Put it in as NEWFIL.TXT');
  const put = ['sample.d88', '--disk', '0', '--as', 'NEWFIL.TXT', 'NEWFILE.TXT'];
  await page.evaluate(`document.querySelector('${disk} .plan .use-name').click()`);
  await page.waitUntil(`document.querySelector('${disk} .plan').textContent.startsWith('+ ')`);
  assert.equal(await page.evaluate(`document.querySelector('${disk} form.put').elements.as.value`), 'NEWFIL.TXT');
  assert.equal(await planText(disk), run('d88put', [...put, '--dry-run'], cli).stdout.toString().trimEnd());
  await apply(number, disk);
  assert.equal(run('d88put', put, cli).status, 0);
  await submitPut(disk, { files: [data] });
  assert.equal(await page.evaluate(`document.querySelector('${disk} .plan .use-name').textContent`), 'Put it in as NEWFI1.TXT');

  // The Force box's words are one paragraph, at both widths: d88put's name runs on after them,
  // not in a column of its own.
  for (const width of [390, 1280]) {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height: 900, deviceScaleFactor: 1, mobile: width < 600 });
    const [textRight, codeLeft] = await page.evaluate(`(() => {
      const label = document.querySelector('${disk} label.force');
      label.scrollIntoView();
      const words = [...label.querySelectorAll('*')].concat([label]).flatMap((e) => [...e.childNodes])
        .find((n) => n.nodeType === 3 && n.data.includes('Force'));
      const range = document.createRange();
      range.selectNodeContents(words);
      return [Math.max(...[...range.getClientRects()].map((r) => r.right)), label.querySelector('code').getBoundingClientRect().left];
    })()`);
    assert.ok(codeLeft - textRight < 8, `at ${width} pixels the command's name follows the words (${codeLeft - textRight} pixels apart)`);
  }
  await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false });

  // The verdict of a file that is no image, in words.
  const text = await openImage(path.join(imagesDir, 'not-an-image.txt'));
  assert.equal(await page.evaluate(`document.querySelector('#image-${text} .verdict').textContent`), 'not a D88 image');
});

test("a forced plan on another format's disk names every sector it writes over that holds data", async () => {
  const number = await openImage(path.join(imagesDir, 'fbasic.d88'));
  const disk = `#image-${number}-disk-0`;
  const cli = scratch(path.join(imagesDir, 'fbasic.d88'));
  fs.writeFileSync(path.join(cli, 'GOOD.TXT'), fs.readFileSync(path.join(imagesDir, 'garbage-GOOD.TXT')));
  const forced = run('d88put', ['fbasic.d88', '--disk', '0', '--force', '--dry-run', 'GOOD.TXT'], cli);
  assert.equal(await submitPut(disk, { files: [path.join(cli, 'GOOD.TXT')], force: true }), forced.stdout.toString().trimEnd());
  assert.match(forced.stdout.toString(), /TRK:02 SEC:01/, 'd88put puts it where the allocation table is');
  assert.deepEqual(await pageWords(`${disk} .plan`),
    ['This writes over 1 sector that holds data, which is then lost:\nTRK:02 SEC:01 holds data: allocation table']);
});

test('an opened image takes the focus, and the whole window shows where files may be dropped', async () => {
  const number = await openImage(sample);
  assert.equal(await page.evaluate(`document.activeElement === document.querySelector('#image-${number} .image-head h2')`), true,
    "the focus is on the opened image's heading");
  const data = { items: [], files: [sample], dragOperationsMask: 1 };
  await page.send('Input.dispatchDragEvent', { type: 'dragEnter', x: 300, y: 100, data });
  await page.send('Input.dispatchDragEvent', { type: 'dragOver', x: 300, y: 100, data });
  const [position, height, windowHeight] = await page.evaluate(`(() => {
    const after = getComputedStyle(document.body, '::after');
    return [after.position, parseFloat(after.height), window.innerHeight];
  })()`);
  await page.send('Input.dispatchDragEvent', { type: 'dragCancel', x: 300, y: 100, data }).catch(() => {});
  await page.evaluate("document.body.classList.remove('dropping')");
  assert.equal(position, 'fixed');
  assert.ok(height > windowHeight - 32, `the outline covers the window (${height} of ${windowHeight} pixels)`);
  // In each row of names in several scripts the text sits as it does in the others.
  const offsets = await page.evaluate(`(() => {
    document.querySelector('#image-${namesNumber}-disk-0').scrollIntoView();
    return [...document.querySelectorAll('#image-${namesNumber}-disk-0 button.line')].map((button) => {
      // Every line holds "TRK:", after names in any script.
      const at = button.firstChild.data.indexOf('TRK:');
      const range = document.createRange();
      range.setStart(button.firstChild, at);
      range.setEnd(button.firstChild, at + 1);
      const first = range.getBoundingClientRect();
      return [first.top - button.getBoundingClientRect().top, first.height];
    });
  })()`);
  assert.ok(offsets.length >= 4 && offsets[0][1] > 0, 'the rows are laid out');
  for (const [top, height] of offsets) {
    assert.ok(Math.abs(top - offsets[0][0]) < 0.5 && Math.abs(height - offsets[0][1]) < 0.5,
      `every row's text alike: ${JSON.stringify(offsets)}`);
  }
});

test('the page fits a phone and a laptop, in light and dark', async () => {
  await page.evaluate("document.querySelector('#image-0').scrollIntoView()");
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: width < 600 });
    const overflow = await page.evaluate('document.documentElement.scrollWidth - document.documentElement.clientWidth');
    assert.ok(overflow <= 0, `nothing wider than a ${width}-pixel screen (${overflow} pixels more)`);
  }
  await page.screenshot(path.join(work, 'page-phone-dark.png'), { width: 390, height: 844, dark: true });
});

// ---- The file lists, the sector view and the map's look ------------------------

// The data of every record of track `track` of the disk that starts at
// `diskAt` in `bytes`, in stored order, read here from the format itself.
function trackData(bytes, diskAt, track) {
  let at = diskAt + bytes.readUInt32LE(diskAt + 0x20 + 4 * track);
  const count = bytes.readUInt16LE(at + 4);
  const parts = [];
  for (let i = 0; i < count; i++) {
    const length = bytes.readUInt16LE(at + 14);
    parts.push(bytes.subarray(at + 16, at + 16 + length));
    at += 16 + length;
  }
  return Buffer.concat(parts);
}

// Clicks the map cell `cell` (a selector in the map of `disk`), as a mouse does.
async function clickCell(disk, cell) {
  await page.evaluate(`document.querySelector('${disk} .map').scrollIntoView()`);
  await page.waitUntil(`document.querySelector('${disk} .map').dataset.drawn`);
  await page.evaluate(`document.querySelector('${disk} .map').shadowRoot.querySelector('${cell}')
    .dispatchEvent(new MouseEvent('click', { bubbles: true }))`);
}

// The sector view of `disk` once it shows `title`: its facts, the image
// offset of its data, and the bytes its hex dump shows.
async function sectorShown(disk, title) {
  await page.waitUntil(`document.querySelector('${disk} .sector-title')?.textContent.startsWith(${JSON.stringify(title)})`);
  const [facts, offset, dump, owner] = await page.evaluate(`(() => {
    const view = document.querySelector('${disk} .sector-view');
    return [view.querySelector('.sector-facts').textContent, Number(view.dataset.offset),
      view.querySelector('.hex').textContent, view.querySelector('.sector-owner').textContent];
  })()`);
  const rows = dump.split('\n').slice(1);
  const bytes = Buffer.from(rows.flatMap((row) => row.slice(8, 56).match(/[0-9a-f]{2}/g) || []).map((h) => parseInt(h, 16)));
  return { facts, offset, dump, bytes, owner };
}

function rowsOf(disk, table = 'table.files') {
  return page.evaluate(`[...document.querySelectorAll('${disk} ${table} tbody tr')].filter((r) => !r.hidden).map((r) => r.dataset.entry)`);
}

async function clickHead(disk, words, table = 'table.files') {
  return page.evaluate(`(() => {
    const head = [...document.querySelectorAll('${disk} ${table} th')].find((th) => th.textContent.startsWith(${JSON.stringify(words)}));
    head.querySelector('button.sort').click();
    return head.getAttribute('aria-sort');
  })()`);
}

async function filterBy(disk, text) {
  await page.evaluate(`(() => {
    const box = document.querySelector('${disk} .file-filter');
    box.value = ${JSON.stringify(text)};
    box.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  return page.evaluate(`document.querySelector('${disk} .filter-count').textContent`);
}

let listNumber;
let freshNamesNumber;
test('a file list is a table: caption, column heads, sorting by a click, a filter by name, save links that name their file', async () => {
  await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false });
  listNumber = await openImage(sample);
  const disk = `#image-${listNumber}-disk-0`;
  assert.match(await page.evaluate(`document.querySelector('${disk} table.files caption').textContent`), /^disk 000 \[SAMPLE DISK 1\]: 4 files$/);
  assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('${disk} table.files thead th')].map((th) => th.scope)`),
    Array(6).fill('col'));
  const links = await page.evaluate(`[...document.querySelectorAll('${disk} a.save')].map((a) => [a.download, a.getAttribute('aria-label')])`);
  assert.deepEqual(links.map(([, label]) => label), links.map(([name]) => `Save ${name}`));
  assert.ok(links.length === 4, 'every file has its link');

  // By size: the sizes d88unpack writes, smallest first, then largest.
  const sizes = new Map([...unpackTree(sample)].filter(([name]) => name.startsWith('000/') && !name.endsWith('/'))
    .map(([name, bytes]) => [name.slice(4), bytes.length]));
  const entryOf = new Map(links.map(([name], entry) => [name, String(entry)]));
  const bySize = [...sizes].sort((a, b) => a[1] - b[1]).map(([name]) => entryOf.get(name));
  assert.equal(await clickHead(disk, 'bytes'), 'ascending');
  assert.deepEqual(await rowsOf(disk), bySize);
  assert.equal(await clickHead(disk, 'bytes'), 'descending');
  assert.deepEqual(await rowsOf(disk), [...bySize].reverse());
  assert.equal(await clickHead(disk, 'file'), 'ascending');
  assert.deepEqual(await rowsOf(disk), ['2', '0', '1', '3'], 'DATA, HELLO, LOADER, NOTES');
  assert.equal(await page.evaluate(`document.querySelectorAll('${disk} th[aria-sort]').length`), 1, 'one column sorts');
  assert.equal(await clickHead(disk, '#'), 'ascending');
  assert.deepEqual(await rowsOf(disk), ['0', '1', '2', '3'], "the disk's order again");

  assert.equal(await filterBy(disk, 'bas'), '1 of 4 shown');
  assert.deepEqual(await rowsOf(disk), ['0']);
  assert.equal(await filterBy(disk, ''), '4 files');

  // Japanese names: half-width katakana found by its full-width spelling too.
  freshNamesNumber = await openImage(path.join(imagesDir, 'names.d88'));
  const names = `#image-${freshNamesNumber}-disk-0`;
  assert.equal(await filterBy(names, 'ゲーム'), '1 of 4 shown');
  assert.deepEqual(await rowsOf(names), ['1']);
  assert.equal(await filterBy(names, '漢字'), '1 of 4 shown');
  assert.deepEqual(await rowsOf(names), ['0']);
  await filterBy(names, '');

  // A foreign format's list: the same heads, sorting and filter.
  const hu = await page.evaluate(`[...document.querySelectorAll('section.image')].find((s) => s.querySelector('.image-name').textContent === 'hu.d88').id`);
  const huDisk = `#${hu}-disk-0`;
  assert.equal(await page.evaluate(`document.querySelector('${huDisk} a.format-save[data-index="2"]').getAttribute('aria-label')`), 'Save INNER.BIN');
  assert.equal(await clickHead(huDisk, 'size', 'table.format-files'), 'ascending');
  assert.deepEqual(await rowsOf(huDisk, 'table.format-files'), ['1', '2', '0'], 'the folder, 300 bytes, 700 bytes');
  assert.equal(await filterBy(huDisk, 'inner'), '1 of 3 shown');
  assert.deepEqual(await rowsOf(huDisk, 'table.format-files'), ['2']);
  await filterBy(huDisk, '');

  await page.evaluate(`document.querySelector('${disk}').scrollIntoView()`);
  await page.screenshot(path.join(shotsDir, 'page-list.png'), { width: 1280, height: 900 });
});

test("the files chosen in a list come as one zip of d88unpack's files", async () => {
  const disk = `#image-${listNumber}-disk-0`;
  await page.evaluate(`(() => {
    for (const entry of [0, 2]) document.querySelector('${disk} input.take[data-entry="' + entry + '"]').checked = true;
  })()`);
  const zip = await download(`document.querySelector('${disk} .zip-chosen').click()`);
  assert.equal(zip.name, 'sample-000-chosen.zip');
  const expected = new Map([...unpackTree(sample)].filter(([name]) => ['000/', '000/HELLO.BAS', '000/DATA.DAT'].includes(name)));
  sameTree(readZip(zip.bytes), expected, 'the chosen files');
  // "Choose every file shown" takes those the filter leaves.
  await filterBy(disk, '.b');
  await page.evaluate(`(() => {
    const all = document.querySelector('${disk} input.take-all');
    all.checked = true;
    all.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('${disk} input.take:checked')].map((b) => b.dataset.entry)`), ['0', '1', '2']);
  await filterBy(disk, '');
});

test("the sector view: a cell's bytes in hex are the image's at its record's data offset, and a sector and a track save as stored", async () => {
  const disk = `#image-${listNumber}-disk-0`;
  const image = fs.readFileSync(sample);
  // DATA.DAT's first sector, from the map.
  await clickCell(disk, 'rect[data-file="2"][data-sector="0"]');
  const first = await sectorShown(disk, 'Sector TRK:03 SEC:0e');
  assert.match(first.facts, /^C 01 · H 01 · R 0e · N 01 \(256 bytes\) · status 00 \(normal\) · deleted mark 00 \(none\)/);
  assert.match(first.facts, new RegExp(`data at byte ${first.offset} `));
  assert.equal(first.bytes.length, 256);
  assert.ok(first.bytes.equals(image.subarray(first.offset, first.offset + 256)), 'the bytes stored at its offset');
  assert.match(first.owner, /file DATA\.DAT \(entry 2\), its sector 0/);
  assert.ok(await page.evaluate(`(() => { const pre = document.querySelector('${disk} .sector-view pre.hex'); return pre.scrollWidth <= pre.clientWidth; })()`),
    'a row of hex, ASCII and Shift_JIS fits the view at 1280 pixels');

  // The next sector along the map, and back.
  await page.evaluate(`document.querySelector('${disk} .sector-step[data-step="1"]').click()`);
  const next = await sectorShown(disk, 'Sector TRK:03 SEC:0f');
  assert.ok(next.bytes.equals(image.subarray(next.offset, next.offset + 256)));
  await page.evaluate(`document.querySelector('${disk} .sector-step[data-step="-1"]').click()`);
  await sectorShown(disk, 'Sector TRK:03 SEC:0e');

  const sector = await download(`document.querySelector('${disk} .save-sector').click()`);
  assert.equal(sector.name, 'sample-000-trk03-sec0e.bin');
  assert.ok(sector.bytes.equals(first.bytes), "the sector's bytes");
  const track = await download(`document.querySelector('${disk} .save-track').click()`);
  assert.equal(track.name, 'sample-000-trk03.bin');
  assert.ok(track.bytes.equals(trackData(image, 0, 3)), "the data of the track's records, in stored order");

  // Choosing a file in the list shows its first sector.
  await page.evaluate(`document.querySelector('${disk} tr[data-entry="1"] button.line').click()`);
  const loader = await sectorShown(disk, 'Sector TRK:02 SEC:02');
  assert.ok(loader.bytes.equals(unpackTree(sample).get('000/LOADER.BIN').subarray(0, 256)), "LOADER.BIN's first 256 bytes");
  assert.equal(await page.evaluate(`document.querySelector('${disk} .map').shadowRoot.querySelectorAll('rect.viewing').length`), 1);
  await page.evaluate(`document.querySelector('${disk} tr[data-entry="0"] button.line').click()`);
  const hello = await sectorShown(disk, 'Sector TRK:02 SEC:01');
  assert.ok(hello.bytes.subarray(0, 38).equals(unpackTree(sample).get('000/HELLO.BAS')), "HELLO.BAS's 38 bytes");
  assert.ok(hello.dump.split('\n')[1].includes('  10 PRINT "HELLO '), 'its text beside its bytes');
  await page.evaluate(`document.querySelector('${disk} .sector-view').scrollIntoView()`);
  await page.screenshot(path.join(shotsDir, 'page-sector.png'), { width: 1280, height: 900 });

  // A foreign format's file, chosen in its list: its first sector, its sectors lit.
  const hu = await page.evaluate(`[...document.querySelectorAll('section.image')].find((s) => s.querySelector('.image-name').textContent === 'hu.d88').id`);
  const huDisk = `#${hu}-disk-0`;
  await page.evaluate(`document.querySelector('${huDisk} .map').scrollIntoView()`);
  await page.waitUntil(`document.querySelector('${huDisk} .map').dataset.drawn`);
  await page.evaluate(`document.querySelector('${huDisk} tr[data-index="2"] button.line').click()`);
  const inner = await sectorShown(huDisk, 'Sector TRK:');
  assert.ok(inner.bytes.subarray(0, 256).equals(fs.readFileSync(path.join(imagesDir, 'hu-INNER.BIN')).subarray(0, 256)), "INNER.BIN's first bytes");
  assert.match(inner.owner, /SUB\/INNER\.BIN \(file 2\)/);
  assert.ok(await page.evaluate(`document.querySelector('${huDisk} .map').shadowRoot.querySelectorAll('rect.chosen[data-file="2"]').length > 0`));

  // A directory sector: the names beside the bytes, in Shift_JIS.
  const names = `#image-${freshNamesNumber}-disk-0`;
  await clickCell(names, 'rect[data-track="1"][data-r="1"]');
  const directory = await sectorShown(names, 'Sector TRK:01 SEC:01');
  const namesImage = fs.readFileSync(path.join(imagesDir, 'names.d88'));
  assert.ok(directory.bytes.equals(namesImage.subarray(directory.offset, directory.offset + directory.bytes.length)));
  assert.ok(directory.dump.includes('漢字'), 'the kanji of 漢字.BAS');
  assert.ok(directory.dump.includes('ｹﾞｰﾑ'), 'the half-width katakana of ｹﾞｰﾑ.BIN');
});

// The size a map's cell and its key's words are drawn at on the screen.
function mapSizes(disk) {
  return page.evaluate(`(() => {
    const root = document.querySelector('${disk} .map').shadowRoot;
    const svg = root.querySelector('svg');
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    const cell = root.querySelector('rect[data-track]').getBoundingClientRect();
    const key = root.querySelector('g.key text:not(.letter)');
    return { cell: Math.min(cell.width, cell.height), key: parseFloat(getComputedStyle(key).fontSize) * scale,
      width: svg.getBoundingClientRect().width, box: document.querySelector('${disk} .map').clientWidth };
  })()`);
}

test("a map's cells and key stay readable on a laptop and a phone, and zoom", async () => {
  for (const [width, height, name] of [[1280, 900, 'page-map.png'], [390, 844, 'page-map-390.png']]) {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: width < 600 });
    // Opened at this width, as a user on this screen opens it.
    const number = await openImage(sample);
    const disk = `#image-${number}-disk-0`;
    await page.evaluate(`document.querySelector('${disk} .map').scrollIntoView()`);
    await page.waitUntil(`document.querySelector('${disk} .map').dataset.drawn`);
    const sizes = await mapSizes(disk);
    console.log(`  map at ${width} px: cells ${sizes.cell.toFixed(1)} px, key words ${sizes.key.toFixed(1)} px`);
    assert.ok(sizes.cell >= 12, `cells of ${sizes.cell} px at ${width} px`);
    assert.ok(sizes.key >= 12, `key words of ${sizes.key} px at ${width} px`);
    const overflow = await page.evaluate('document.documentElement.scrollWidth - document.documentElement.clientWidth');
    assert.ok(overflow <= 0, `nothing wider than the screen (${overflow} pixels more)`);
    if (width === 390) {
      // The key again under the map, each file a button that chooses it.
      const key = await page.evaluate(`[...document.querySelectorAll('${disk} .map-key button')].map((b) =>
        [b.textContent, parseFloat(getComputedStyle(b).fontSize), b.getBoundingClientRect().right <= document.documentElement.clientWidth])`);
      assert.deepEqual(key.map(([words]) => words.replace(/ \(.*$/, '')), ['AHELLO.BAS', 'BLOADER.BIN', 'CDATA.DAT', 'DNOTES.TXT']);
      assert.ok(key.every(([, size, inside]) => size >= 12 && inside), 'read at 12 pixels or more, on the screen');
      await page.evaluate(`document.querySelector('${disk} .map-key button[data-file="2"]').click()`);
      await page.waitUntil(`document.querySelector('${disk} tr[data-entry="2"] button.line').getAttribute('aria-pressed') === 'true'`);
    }
    await page.evaluate(`document.querySelector('${disk} .map-part').scrollIntoView()`);
    await page.screenshot(path.join(shotsDir, name), { width, height });

    await page.evaluate(`document.querySelector('${disk} .map-zoom[data-step="1"]').click()`);
    assert.ok((await mapSizes(disk)).cell > sizes.cell, 'zoomed in');
    await page.evaluate(`document.querySelector('${disk} .map-fit').click()`);
    const fitted = await mapSizes(disk);
    assert.ok(fitted.width <= fitted.box, 'the whole map in its box');
    if (width === 390) {
      await clickCell(disk, 'rect[data-file="0"][data-sector="0"]');
      await sectorShown(disk, 'Sector TRK:02 SEC:01');
      await page.evaluate(`document.querySelector('${disk} .sector-view').scrollIntoView()`);
      await page.screenshot(path.join(shotsDir, 'page-sector-390.png'), { width, height });
    }
  }
  await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
});

test('the 64-disk image is shown, and its findings are d88ls --json --map\'s', async () => {
  await watchLongTasks();
  const started = Date.now();
  const number = openedCount;
  openedCount += 1;
  await page.setFiles('#open-input', [path.join(imagesDir, 'bench64.d88')]);
  await page.waitUntil(`document.querySelector('#image-${number}')?.dataset.shownMs`, 60000);
  await page.waitUntil(`document.querySelector('#image-${number}').dataset.rows === 'all'`, 60000);
  await page.waitUntil(`document.querySelector('#image-${number}').dataset.findings === 'ready'`, 60000);
  const findingsAt = Date.now() - started;
  const [shownMs, rowsMs] = await page.evaluate(`(() => {
    const section = document.querySelector('#image-${number}');
    return [Number(section.dataset.shownMs), Number(section.dataset.rowsMs)];
  })()`);
  assert.equal(await page.evaluate(`document.querySelectorAll('#image-${number} section.disk').length`), 64);
  assert.equal(await page.evaluate(`document.querySelectorAll('#image-${number} button.line').length`), 15360);
  assert.equal(await findingsOf(number), run('d88ls', ['--json', '--map', 'bench64.d88'], imagesDir).stdout.toString('latin1'));
  const native = [];
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    run('d88ls', ['--map', 'bench64.d88'], imagesDir);
    native.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  console.log('  64 disks, 15360 files:');
  console.log(`    page, from choosing the image to every disk drawn: ${shownMs.toFixed(0)} ms`);
  console.log(`    page, until every file's row is in place: ${rowsMs.toFixed(0)} ms`);
  console.log(`    page, until its d88ls --json --map findings are in place too: ${findingsAt} ms (as this test sees it)`);
  console.log(`    native d88ls --map, best of 3: ${Math.min(...native).toFixed(0)} ms`);
  const tasks = await longTasks();
  console.log(`    main-thread tasks over 50 ms while it opened and filled: ${tasks.length}, the longest ${Math.max(0, ...tasks).toFixed(0)} ms, over 100 ms: ${tasks.filter((t) => t > 100).length}`);
  const zipStarted = Date.now();
  const zip = await download(`document.querySelector('#image-${number} .zip-image').click()`);
  const zipMs = Date.now() - zipStarted;
  const unpacking = scratch(path.join(imagesDir, 'bench64.d88'));
  const unpackStarted = process.hrtime.bigint();
  run('d88unpack', ['bench64.d88'], unpacking);
  const unpackMs = Number(process.hrtime.bigint() - unpackStarted) / 1e6;
  console.log(`    page, "All files (.zip)" (${zip.bytes.length} bytes): ${zipMs} ms; native d88unpack: ${unpackMs.toFixed(0)} ms`);
  assert.equal(readZip(zip.bytes).size, 64 + 15360, 'every folder and file in the zip');
});

test('where no worker can be made, the library runs on the page itself', async () => {
  const alone = await browser.newPage();
  await alone.send('Page.addScriptToEvaluateOnNewDocument', { source: 'delete window.Worker;' });
  await alone.goto(pathToFileURL(pagePath).href);
  await alone.waitUntil('document.body.dataset.ready === "true"', 20000);
  assert.equal(await alone.evaluate('typeof window.d88Answer'), 'function');
  await alone.setFiles('#open-input', [sample]);
  await alone.waitUntil("document.querySelector('#image-0')?.dataset.findings === 'ready'");
  assert.equal(await alone.evaluate("document.getElementById('findings-0').textContent"),
    run('d88ls', ['--json', '--map', 'sample.d88'], imagesDir).stdout.toString('latin1'));
  await alone.send('Page.close');
});

test('no request left the page: only the page itself, its worker and its downloads', async () => {
  const page0 = pathToFileURL(pagePath).href;
  const others = requests.filter((url) => url !== page0 && !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(others, []);
  assert.deepEqual(complaints, [], 'no error or warning in the page or its worker');
});

// ---- Running them -----------------------------------------------------------------

let failed = 0;
for (const { name, body } of cases) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}\n     ${String(error.stack || error).split('\n').join('\n     ')}`);
  }
}
await browser.close();
console.log(`screenshot: ${screenshotPath}`);
console.log(failed ? `${failed} of ${cases.length} cases failed` : `all ${cases.length} cases passed`);
process.exit(failed ? 1 : 0);
