// SPDX-License-Identifier: MIT
// page.js - the page's script: it opens images, shows what the library finds
// in them, and hands out the files and images the library makes.
//
// Every word about an image, every file's bytes and every change come from
// the library (web/page_api.cpp), run in a worker; this script only lays
// them out and wires the controls. Each image is shown with the exact JSON
// `d88ls --json --map` prints for it in <script type="application/json"
// id="findings-N">, N the image's number from 0.
'use strict';

(() => {
  // Files are handed out under the names d88unpack would give them on this
  // machine: Windows forbids more characters than other systems.
  const platform = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || '';
  const windowsNames = /^win/i.test(platform);

  const imagesElement = document.getElementById('images');
  const pageStatus = document.getElementById('page-status');
  const images = new Map();

  // ---- The library ----------------------------------------------------------

  // The worker's script is in the page; without workers (or where the
  // browser refuses one made from the page itself), the library runs here.
  function startLibrary() {
    const source = document.getElementById('d88-worker-source').textContent;
    function onThisThread() {
      const script = document.createElement('script');
      script.textContent = source;
      document.head.appendChild(script);
      return { call: (call, args) => self.d88Answer(call, args) };
    }
    let worker;
    try {
      worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    } catch (error) {
      return Promise.resolve(onThisThread());
    }
    const waiting = new Map();
    let next = 0;
    const library = {
      call(call, args, transfer) {
        return new Promise((resolve, reject) => {
          next += 1;
          waiting.set(next, { resolve, reject });
          worker.postMessage({ seq: next, call, args }, transfer || []);
        });
      },
    };
    return new Promise((resolve) => {
      let answered = false;
      worker.onerror = (event) => {
        event.preventDefault();
        if (!answered) {
          answered = true;
          worker.terminate();
          resolve(onThisThread());
          return;
        }
        for (const { reject } of waiting.values()) reject(new Error(event.message || 'the library stopped'));
        waiting.clear();
      };
      worker.onmessage = (event) => {
        const { seq, value, error } = event.data;
        const wait = waiting.get(seq);
        waiting.delete(seq);
        if (error !== undefined) wait.reject(new Error(error));
        else wait.resolve(value);
      };
      library.call('ready', {}).then(() => {
        answered = true;
        resolve(library);
      }, () => {
        // The worker could not start the library: this thread tries.
        answered = true;
        worker.terminate();
        resolve(onThisThread());
      });
    });
  }

  const libraryReady = startLibrary();
  async function call(name, args, transfer) {
    const library = await libraryReady;
    return library.call(name, args, transfer);
  }

  // ---- Small helpers ----------------------------------------------------------

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  }

  function spaced(key) {
    return key.replaceAll('_', ' ');
  }

  function bytesOfHex(hex) {
    return hex.match(/../g) ? hex.match(/../g).join(' ') : '(none)';
  }

  function say(text) {
    pageStatus.textContent = text;
  }

  function saveBytes(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function baseName(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function diskNumber(disk) {
    return String(disk).padStart(3, '0');
  }

  // A changed image is handed out under a name that says so, never under
  // the name of the file it was opened from; a new one under its own.
  function downloadName(image) {
    if (image.isNew) return image.name;
    return `${baseName(image.name)}-changed${image.name.slice(baseName(image.name).length)}`;
  }

  // ---- Opening ------------------------------------------------------------------

  async function openFiles(files) {
    for (const file of files) {
      const started = performance.now();
      say(`Reading ${file.name}…`);
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        say(`${file.name}: cannot be read (${error.message})`);
        continue;
      }
      const id = await call('open', { name: file.name, bytes }, [bytes.buffer]);
      if (id < 0) {
        say(`${file.name}: there is not enough memory to hold it`);
        continue;
      }
      await addImage(id, file.name, started, false);
    }
  }

  // `since` is the library's word on what changed since the image was
  // opened (or made), and whether that was handed out to be saved.
  async function addImage(id, name, started, isNew) {
    const image = { id, name, isNew, since: null, section: document.createElement('section'), maps: new Map(), view: null };
    image.section.className = 'image';
    image.section.id = `image-${id}`;
    images.set(id, image);
    imagesElement.appendChild(image.section);
    await showImage(image, started);
    image.section.scrollIntoView({ block: 'start' });
  }

  // Shows the image as the library finds it now: first the view (every disk
  // and file), then the findings JSON. After a change to disk `changedDisk`,
  // the other disks the change left as they were keep their sections, with
  // their ticks, choices and plans.
  async function showImage(image, started, changedDisk) {
    say(`Looking at ${image.name}…`);
    const view = await call('view', { id: image.id, windows: windowsNames });
    if (!view) {
      say(`${image.name}: cannot be read`);
      return;
    }
    const kept = changedDisk === undefined ? new Map() : unchangedDisks(image, view, changedDisk);
    image.view = view;
    render(image, kept);
    // Shown once the browser has drawn it: after the next frame.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const shown = performance.now();
    if (started !== undefined) image.section.dataset.shownMs = (shown - started).toFixed(1);
    fillAllRows(image, started);
    const count = view.disks.length;
    say(`${image.name}: ${count} disk${count === 1 ? '' : 's'} shown${started !== undefined ? ` in ${Math.round(shown - started)} ms` : ''}.`);
    const { json, messages } = await call('findings', { id: image.id });
    const findings = image.section.querySelector('script[type="application/json"]');
    findings.textContent = json;
    if (messages) image.section.querySelector('.image-messages').textContent = messages;
    image.section.dataset.findings = 'ready';
    const pre = image.section.querySelector('.json pre');
    if (pre.textContent) pre.textContent = json;
  }

  // ---- Showing --------------------------------------------------------------------

  // The sections of the disks that are shown as they are in `view`, but
  // that of `changedDisk`.
  function unchangedDisks(image, view, changedDisk) {
    const kept = new Map();
    if (!image.view) return kept;
    for (const disk of view.disks) {
      const before = image.view.disks[disk.index];
      const section = image.section.querySelector(`.disk[data-disk="${disk.index}"]`);
      if (disk.index !== changedDisk && section && before && JSON.stringify(before) === JSON.stringify(disk)) {
        kept.set(disk.index, section);
      }
    }
    return kept;
  }

  // What changed since the image was opened, as the library reads it.
  function sinceHtml(image) {
    const since = image.since;
    if (!since || !since.changed) return '';
    const saved = since.unsaved ? 'not downloaded since its last change' : `downloaded as ${downloadName(image)}`;
    const lines = since.disks.flatMap((d) => d.lines.map((line) => `<li>disk ${diskNumber(d.disk)}: ${escapeHtml(line)}</li>`));
    return `<p>Changed since it was ${image.isNew ? 'made' : 'opened'} (${escapeHtml(saved)}):</p><ul>${lines.join('')}</ul>`;
  }

  async function learnChanges(image) {
    image.since = await call('changes', { id: image.id, windows: windowsNames });
    const since = image.section.querySelector('.since');
    if (since) since.innerHTML = sinceHtml(image);
  }

  function render(image, kept = new Map()) {
    const { view, id } = image;
    for (const disk of [...image.maps.keys()]) if (!kept.has(disk)) image.maps.delete(disk);
    const verdict = view.status;
    const changed = image.isNew || (image.since && image.since.changed);
    const parts = [];
    parts.push(`<header class="image-head">
      <h2><span class="image-name">${escapeHtml(image.name)}</span>
        <span class="verdict verdict-${escapeHtml(verdict)}">${escapeHtml(spaced(verdict))}</span>
        ${image.isNew ? '<span class="changed">made here</span>' : changed ? '<span class="changed">changed here</span>' : ''}</h2>
      <p class="summary">${escapeHtml(view.summary)}</p>
      ${view.notes.length ? `<ul class="notes">${view.notes.map((n) => `<li>${escapeHtml(n)}</li>`).join('')}</ul>` : ''}
      <p class="image-messages" role="alert"></p>
      <div class="since">${sinceHtml(image)}</div>
      <div class="actions">
        ${view.disks.some((d) => d.folder) ? '<button type="button" class="button zip-image">All files (.zip)</button>' : ''}
        <button type="button" class="button download-image"${changed ? '' : ' hidden'}>Download ${escapeHtml(downloadName(image))}</button>
        <button type="button" class="button close-image">Close</button>
      </div>
      <details class="json"><summary>Findings as JSON, as <code>d88ls --json --map</code> prints them</summary><pre tabindex="0"></pre></details>
    </header>`);
    if (view.disks.length > 1) {
      parts.push(`<nav class="disk-index" aria-label="disks of ${escapeHtml(image.name)}">${view.disks.map((d) =>
        `<a href="#image-${id}-disk-${d.index}">${String(d.index).padStart(3, '0')}</a>`).join('')}</nav>`);
    }
    for (const disk of view.disks) parts.push(diskHtml(image, disk));
    image.section.innerHTML = parts.join('');
    for (const [disk, section] of kept) image.section.querySelector(`#image-${id}-disk-${disk}`).replaceWith(section);
    // The JSON as text of its own element, never parsed as HTML.
    const findings = document.createElement('script');
    findings.type = 'application/json';
    findings.id = `findings-${id}`;
    image.section.querySelector('.image-head').appendChild(findings);
    delete image.section.dataset.findings;
    delete image.section.dataset.rows;
    watchMaps(image);
  }

  // A file's row: its listing line (a button that chooses it), the link
  // that saves it, the box that marks it for deleting.
  function rowHtml(file) {
    const save = file.save_as === null
      ? '<span class="none" title="d88unpack writes no file for this entry">—</span>'
      : `<a class="save" href="#" download="${escapeHtml(file.save_as)}" data-entry="${file.entry}" title="save as ${escapeHtml(file.save_as)}">save</a>`;
    return `<tr class="state-${escapeHtml(file.state)}" data-entry="${file.entry}"><td><button type="button" class="line" aria-pressed="false" title="entry ${file.entry}: ${escapeHtml(file.name)}, name bytes ${bytesOfHex(file.name_hex)}">${escapeHtml(file.line)}</button><td>${save}<td><input type="checkbox" class="delete" aria-label="delete ${escapeHtml(file.name)} (entry ${file.entry})"></tr>`;
  }

  function hexAddress(value) {
    return value === null ? '' : value.toString(16).toUpperCase().padStart(4, '0');
  }

  // A file of the disk's own format: its path (a folder's ends in '/'), what
  // the format stores of it, its state, and the link that saves it.
  function formatRowHtml(file) {
    const a = file.attributes;
    const flags = [['read_only', 'R'], ['hidden', 'H'], ['system', 'S'], ['archive', 'A']]
      .map(([key, letter]) => (a[key] ? `<abbr title="${spaced(key)}">${letter}</abbr>` : '')).join('');
    const path = `${file.path}${file.folder ? '/' : ''}`;
    const save = file.folder ? ''
      : file.save_as === null
        ? '<span class="none" title="this machine refuses the name: it is not handed out">—</span>'
        : `<a class="format-save" href="#" download="${escapeHtml(file.save_as)}" data-index="${file.index}" title="save as ${escapeHtml(file.save_as)}">save</a>`;
    const choose = file.folder || file.save_as === null ? ''
      : `<input type="checkbox" class="take" data-index="${file.index}" aria-label="take ${escapeHtml(path)}">`;
    return `<tr class="state-${escapeHtml(file.state)}${file.folder ? ' folder' : ''}" data-index="${file.index}">
      <td>${choose}<td class="path" title="name bytes ${bytesOfHex(file.path_hex)}">${escapeHtml(path)}
      <td class="number">${file.folder ? '' : file.size}<td>${escapeHtml(file.folder ? 'folder' : a.type || '')}
      <td class="number">${hexAddress(a.load_address)}<td class="number">${hexAddress(a.exec_address)}
      <td>${flags}<td>${escapeHtml(a.date || '')}<td>${escapeHtml(spaced(file.state))}
      <td>${escapeHtml(file.evidence)}<td>${save}</tr>`;
  }

  // The files the disk's own format holds, in place of what this file
  // system's reading would make of its bytes.
  function formatFilesHtml(disk) {
    const read = disk.format_read;
    const taken = disk.format_files.filter((f) => !f.folder && f.save_as !== null).length;
    return `${read.evidence ? `<p class="format-evidence">${escapeHtml(read.evidence)}</p>` : ''}
      ${disk.format_files.length ? `<div class="list-box format-box"><table class="format-files">
        <thead><tr><th scope="col">take</th><th scope="col">path (${escapeHtml(disk.format)}, ${disk.format_files.length})</th>
          <th scope="col">size</th><th scope="col">type</th><th scope="col">load</th><th scope="col">exec</th>
          <th scope="col">attributes</th><th scope="col">date</th><th scope="col">state</th><th scope="col">evidence</th><th scope="col">save</th></tr></thead>
        <tbody>${disk.format_files.map(formatRowHtml).join('')}</tbody></table></div>`
        : `<p class="no-files">${read.files_known ? 'No files.' : 'Its files cannot be read.'}</p>`}
      ${taken ? `<div class="actions"><button type="button" class="button zip-format-chosen">Ticked files (.zip)</button>
        <button type="button" class="button zip-format-all">Every file of this disk (.zip, with its folders)</button></div>` : ''}`;
  }

  // A disk's section; the rows of its files come in with fillRows.
  function diskHtml(image, disk) {
    const key = `image-${image.id}-disk-${disk.index}`;
    return `<section class="disk" id="${key}" data-disk="${disk.index}" aria-labelledby="${key}-title">
      <h3 id="${key}-title">disk ${String(disk.index).padStart(3, '0')}
        <span class="disk-name" title="name bytes ${bytesOfHex(disk.name_hex)}">[${escapeHtml(disk.name)}]</span>
        <span class="kind kind-${escapeHtml(disk.kind)}">${escapeHtml(disk.format || spaced(disk.kind))}</span></h3>
      <ul class="facts">${disk.lines.map((l) => `<li>${escapeHtml(l)}</li>`).join('')}</ul>
      <div class="disk-body">
        <div class="files-part">
          ${disk.format_files ? formatFilesHtml(disk) : disk.files.length ? `<div class="list-box"><table class="files">
            <thead><tr><th scope="col">file, as d88ls lists it (${disk.files.length})</th><th scope="col">save</th><th scope="col">delete</th></tr></thead>
            <tbody></tbody></table></div>` : '<p class="no-files">No files listed.</p>'}
          <ul class="notes">${disk.notes.map((n) => `<li>${escapeHtml(n)}</li>`).join('')}</ul>
          ${disk.folder ? `<button type="button" class="button zip-disk">Files of this disk (.zip, folder ${escapeHtml(disk.folder)})</button>` : ''}
          <div class="actions convert"><button type="button" class="button raw-disk">Download as a raw image</button>
            ${image.view.disks.length > 1 ? '<button type="button" class="button own-d88">Download this disk as its own D88</button>' : ''}</div>
          <p class="convert-answer" aria-live="polite"></p>
          ${changeHtml(key)}
        </div>
        <figure class="map-part">
          <div class="map" tabindex="0" role="group" aria-label="map of disk ${disk.index}: arrow keys move between sectors, Enter selects the file that holds one"></div>
          <figcaption class="cell-info" aria-live="polite">Point at a sector, or click it, to see what holds it.</figcaption>
        </figure>
      </div>
    </section>`;
  }

  // Puts the rows of the disk's files in, once.
  function fillRows(image, section) {
    const body = section.querySelector('table.files tbody');
    if (!body || section.dataset.rows) return;
    section.dataset.rows = 'true';
    body.innerHTML = image.view.disks[Number(section.dataset.disk)].files.map(rowHtml).join('');
  }

  // The rows of the disks near the screen go in first, then one disk after
  // another while the page is idle, so that no long task holds it up and
  // every file is soon in the page (and found by the browser's search).
  function fillAllRows(image, started) {
    const sections = [...image.section.querySelectorAll('section.disk')];
    const idle = window.requestIdleCallback
      ? (f) => window.requestIdleCallback(f, { timeout: 50 })
      : (f) => setTimeout(f, 0);
    const observer = 'IntersectionObserver' in window
      ? new IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          observer.unobserve(entry.target);
          fillRows(image, entry.target);
        }
      }, { rootMargin: '1500px' })
      : null;
    if (observer) sections.forEach((section) => observer.observe(section));
    let next = 0;
    (function fillSome() {
      const until = performance.now() + 12;
      while (next < sections.length && performance.now() < until) fillRows(image, sections[next++]);
      if (next < sections.length && image.section.isConnected) {
        idle(fillSome);
        return;
      }
      if (observer) observer.disconnect();
      if (started !== undefined) image.section.dataset.rowsMs = (performance.now() - started).toFixed(1);
      image.section.dataset.rows = 'all';
    })();
  }

  function changeHtml(key) {
    return `<details class="change"><summary>Change this disk…</summary>
      <form class="put fields">
        <fieldset><legend>Add or replace files</legend>
          <label>Files <input type="file" name="files" multiple></label>
          <label>As <input name="as" placeholder="NAME.EXT, for one file" spellcheck="false" autocomplete="off"></label>
          <label>Load address <input name="load" placeholder="hex; kept, or 0" spellcheck="false" autocomplete="off" inputmode="text"></label>
          <button type="submit" class="button">Plan</button>
        </fieldset>
        <fieldset><legend>Delete</legend>
          <button type="button" class="button plan-delete">Plan deleting the ticked files</button>
        </fieldset>
        <label class="force"><input type="checkbox" name="force"> Force: change it even if it is damaged, of another format or write-protected (<code>d88put --force</code>)</label>
        <output class="plan" id="${key}-plan" aria-live="polite"></output>
        <button type="button" class="button primary apply" hidden>Apply these changes</button>
      </form>
    </details>`;
  }

  // ---- The maps -----------------------------------------------------------------

  // Maps are drawn when they come near the screen: an image of 64 disks
  // shows its lists at once and draws its maps as they are looked at.
  const mapObserver = 'IntersectionObserver' in window
    ? new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        mapObserver.unobserve(entry.target);
        const section = entry.target.closest('.image');
        const image = images.get(Number(section.id.slice('image-'.length)));
        if (image) loadMap(image, Number(entry.target.closest('.disk').dataset.disk));
      }
    }, { rootMargin: '400px' })
    : null;

  function watchMaps(image) {
    for (const map of image.section.querySelectorAll('.map')) {
      if (mapObserver) mapObserver.observe(map);
      else loadMap(image, Number(map.closest('.disk').dataset.disk));
    }
  }

  const mapStyle = `
    svg { display: block; max-width: 100%; height: auto; }
    rect.chosen { stroke: #000; stroke-width: 2.5px; }
    rect.cursor { stroke: #d00; stroke-width: 3px; }
    rect[data-track] { cursor: pointer; }`;

  function loadMap(image, disk) {
    if (image.maps.has(disk)) return image.maps.get(disk);
    const loading = call('svg', { id: image.id, disk }).then((svg) => {
      const section = image.section.querySelector(`.disk[data-disk="${disk}"]`);
      if (!section) return null;
      const host = section.querySelector('.map');
      const root = host.shadowRoot || host.attachShadow({ mode: 'open' });
      root.innerHTML = svg.replace(/^<\?xml[^>]*\?>\s*/, '');
      const style = document.createElement('style');
      style.textContent = mapStyle;
      root.prepend(style);
      wireMap(image, section, host, root);
      host.dataset.drawn = 'true';
      const chosen = section.querySelector('button.line[aria-pressed="true"]');
      if (chosen) markFile(section, Number(chosen.closest('tr').dataset.entry));
      return root;
    });
    image.maps.set(disk, loading);
    return loading;
  }

  function cellWords(rect) {
    const title = rect.querySelector('title');
    return title ? title.textContent : '';
  }

  function wireMap(image, section, host, root) {
    const info = section.querySelector('.cell-info');
    const cells = [...root.querySelectorAll('rect[data-track]')];
    const rows = [];
    for (const cell of cells) {
      const y = cell.getAttribute('y');
      if (!rows.length || rows[rows.length - 1].y !== y) rows.push({ y, cells: [] });
      rows[rows.length - 1].cells.push(cell);
    }
    let cursor = null;
    function point(cell) {
      info.textContent = cellWords(cell);
    }
    function choose(cell) {
      point(cell);
      if (cell.dataset.file !== undefined) selectFile(section, Number(cell.dataset.file), true);
    }
    function move(cell) {
      if (cursor) cursor.classList.remove('cursor');
      cursor = cell;
      cursor.classList.add('cursor');
      point(cell);
    }
    root.addEventListener('mouseover', (event) => {
      const cell = event.target.closest && event.target.closest('rect[data-track]');
      if (cell) point(cell);
    });
    root.addEventListener('click', (event) => {
      const cell = event.target.closest && event.target.closest('rect[data-track]');
      if (cell) choose(cell);
    });
    host.addEventListener('focus', () => {
      if (!cursor && cells.length) move(cells[0]);
    });
    host.addEventListener('keydown', (event) => {
      if (!cursor) return;
      const r = rows.findIndex((row) => row.cells.includes(cursor));
      const c = rows[r].cells.indexOf(cursor);
      let target = null;
      if (event.key === 'ArrowRight') target = rows[r].cells[c + 1];
      else if (event.key === 'ArrowLeft') target = rows[r].cells[c - 1];
      else if (event.key === 'ArrowDown' && rows[r + 1]) target = rows[r + 1].cells[Math.min(c, rows[r + 1].cells.length - 1)];
      else if (event.key === 'ArrowUp' && rows[r - 1]) target = rows[r - 1].cells[Math.min(c, rows[r - 1].cells.length - 1)];
      else if (event.key === 'Enter' || event.key === ' ') {
        choose(cursor);
        event.preventDefault();
        return;
      } else return;
      event.preventDefault();
      if (target) move(target);
    });
  }

  function markFile(section, entry) {
    const root = section.querySelector('.map').shadowRoot;
    if (!root) return;
    for (const cell of root.querySelectorAll('rect.chosen')) cell.classList.remove('chosen');
    if (entry === null) return;
    for (const cell of root.querySelectorAll(`rect[data-file="${entry}"]`)) cell.classList.add('chosen');
  }

  // Selects the file of entry `entry`: its line is pressed, its sectors
  // marked on the map.
  function selectFile(section, entry, fromMap) {
    const image = imageOf(section);
    if (image) fillRows(image, section);
    let chosen = null;
    for (const button of section.querySelectorAll('button.line')) {
      const mine = Number(button.closest('tr').dataset.entry) === entry;
      const pressed = mine && (fromMap || button.getAttribute('aria-pressed') !== 'true');
      button.setAttribute('aria-pressed', pressed ? 'true' : 'false');
      if (pressed) chosen = button;
    }
    markFile(section, chosen ? entry : null);
    if (chosen && fromMap) chosen.scrollIntoView({ block: 'nearest' });
    if (image) loadMap(image, Number(section.dataset.disk));
  }

  // ---- Taking files out -----------------------------------------------------------

  async function prepareLink(image, link) {
    if (link.dataset.ready) return;
    const disk = Number(link.closest('.disk').dataset.disk);
    const file = await call('file', { id: image.id, disk, entry: Number(link.dataset.entry), windows: windowsNames });
    if (!file || link.dataset.ready) return;
    link.href = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
    link.dataset.ready = 'true';
  }

  async function prepareFormatLink(image, link) {
    if (link.dataset.ready) return;
    const disk = Number(link.closest('.disk').dataset.disk);
    const file = await call('formatFile', { id: image.id, disk, index: Number(link.dataset.index), windows: windowsNames });
    if (!file || link.dataset.ready) return;
    link.href = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
    link.dataset.ready = 'true';
  }

  // A zip of the disk's own format's files: the ticked ones, or with
  // `indexes` null every one, each in its folders.
  async function saveFormatZip(image, disk, indexes) {
    if (indexes && !indexes.length) {
      say('Tick the files to take first.');
      return;
    }
    say(`Packing the files of ${image.name}, disk ${diskNumber(disk)}…`);
    const zip = await call('formatZip', { id: image.id, disk, indexes, windows: windowsNames });
    if (!zip) {
      say('There is no file to take there.');
      return;
    }
    const name = `${baseName(image.name)}-${diskNumber(disk)}${indexes ? '-chosen' : ''}.zip`;
    saveBytes(zip, name);
    say(`${name}: ${zip.length} bytes.`);
  }

  async function saveZip(image, disk) {
    say(`Packing the files of ${image.name}${disk >= 0 ? `, disk ${disk}` : ''}…`);
    const zip = await call('zip', { id: image.id, disk, windows: windowsNames });
    if (!zip) {
      say('d88unpack writes no file there.');
      return;
    }
    const name = `${baseName(image.name)}${disk >= 0 ? `-${String(disk).padStart(3, '0')}` : ''}.zip`;
    saveBytes(zip, name);
    say(`${name}: ${zip.length} bytes.`);
  }

  // The disk as d88conv writes it: a raw image (`raw`), or a D88 image of its
  // own; or, in the disk's box, why it cannot be one.
  async function saveDiskAs(image, section, raw) {
    const disk = Number(section.dataset.disk);
    const answer = await call(raw ? 'rawImage' : 'diskImage', { id: image.id, disk });
    const shown = section.querySelector('.convert-answer');
    shown.textContent = answer.message;
    shown.classList.toggle('refused', !answer.ok);
    if (!answer.ok) return;
    const extension = raw ? answer.extension : image.name.slice(baseName(image.name).length) || '.d88';
    const name = `${baseName(image.name)}-${diskNumber(disk)}${extension}`;
    saveBytes(answer.bytes, name);
    say(`${name}: ${answer.bytes.length} bytes.`);
  }

  // ---- Putting files in ---------------------------------------------------------------

  // Shows a plan, or its refusal, in the disk's box; its Apply makes that
  // plan and no other (the library knows it by its number).
  function planShown(form, plan) {
    const output = form.querySelector('.plan');
    const apply = form.querySelector('.apply');
    output.textContent = [...plan.changes, ...plan.messages].join('\n');
    output.classList.toggle('refused', !plan.ok);
    if (plan.ok) form.dataset.plan = plan.plan;
    else delete form.dataset.plan;
    apply.hidden = !plan.ok;
    apply.disabled = false;
  }

  async function planPut(image, section, form) {
    const files = [...form.elements.files.files];
    const as = form.elements.as.value.trim();
    if (!files.length) {
      planShown(form, { ok: false, changes: [], messages: ['Choose the files to put first.'] });
      return;
    }
    if (as && files.length !== 1) {
      planShown(form, { ok: false, changes: [], messages: ['d88put: --as names a single FILE'] });
      return;
    }
    const puts = [];
    for (const file of files) puts.push({ file: file.name, name: as || file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    const plan = await call('plan', {
      id: image.id, disk: Number(section.dataset.disk), force: form.elements.force.checked,
      remove: false, load: form.elements.load.value.trim(), puts, windows: windowsNames,
    });
    planShown(form, plan);
  }

  async function planDelete(image, section, form) {
    const entries = [...section.querySelectorAll('input.delete:checked')].map((box) => Number(box.closest('tr').dataset.entry));
    if (!entries.length) {
      planShown(form, { ok: false, changes: [], messages: ['Tick the files to delete in the list first.'] });
      return;
    }
    const plan = await call('plan', {
      id: image.id, disk: Number(section.dataset.disk), force: form.elements.force.checked,
      remove: true, entries, windows: windowsNames,
    });
    planShown(form, plan);
  }

  // Makes the plan the disk's box shows; "Made" is what the library read
  // back from the changed image.
  async function applyPlan(image, section, form) {
    const apply = form.querySelector('.apply');
    if (apply.disabled || form.dataset.plan === undefined) return;
    apply.disabled = true;
    const disk = Number(section.dataset.disk);
    const answer = await call('apply', { id: image.id, disk, plan: Number(form.dataset.plan), windows: windowsNames });
    if (!answer.made) {
      planShown(form, { ok: false, changes: [], messages: answer.messages });
      return;
    }
    await learnChanges(image);
    await showImage(image, undefined, disk);
    const again = image.section.querySelector(`.disk[data-disk="${disk}"]`);
    if (again) {
      again.querySelector('details.change').open = true;
      again.querySelector('.plan').textContent = (answer.changes.length ? ['Made:', ...answer.changes] : [])
        .concat(answer.messages).join('\n');
      again.scrollIntoView({ block: 'nearest' });
    }
  }

  // ---- Downloading and closing ------------------------------------------------------

  async function downloadImage(image) {
    const bytes = await call('image', { id: image.id });
    if (!bytes) {
      say(`${image.name}: cannot be read`);
      return false;
    }
    const name = downloadName(image);
    saveBytes(bytes, name);
    say(`${name}: ${bytes.length} bytes.`);
    await learnChanges(image);
    return true;
  }

  // Asks what to do with changes not downloaded: "download", "discard" or
  // "keep" (also when the question is dismissed).
  function askBeforeClosing(image) {
    const dialog = document.getElementById('closing');
    if (dialog.open) return Promise.resolve('keep');
    const lines = image.since.disks.flatMap((d) => d.lines.map((line) => `disk ${diskNumber(d.disk)}: ${line}`));
    dialog.querySelector('.closing-title').textContent = `${image.name}: changes not downloaded`;
    dialog.querySelector('.closing-what').textContent =
      `Closing drops what changed since it was ${image.isNew ? 'made' : 'opened'}:`;
    const list = dialog.querySelector('.closing-changes');
    list.replaceChildren(...lines.map((line) => Object.assign(document.createElement('li'), { textContent: line })));
    dialog.querySelector('.download-close').textContent = `Download ${downloadName(image)}, then close`;
    // Answered by the button pressed (or Escape), when it is pressed: the
    // dialog's close event may come only after the next question is asked.
    const form = dialog.querySelector('form');
    return new Promise((resolve) => {
      function answer(value) {
        form.removeEventListener('submit', onSubmit);
        dialog.removeEventListener('cancel', onCancel);
        resolve(value);
      }
      function onSubmit(event) {
        answer(event.submitter ? event.submitter.value : 'keep');
      }
      function onCancel() {
        answer('keep');
      }
      form.addEventListener('submit', onSubmit);
      dialog.addEventListener('cancel', onCancel);
      dialog.showModal();
    });
  }

  async function closeImage(image) {
    await learnChanges(image);
    if (image.since && image.since.unsaved) {
      const choice = await askBeforeClosing(image);
      if (choice === 'keep') return;
      if (choice === 'download' && !(await downloadImage(image))) return;
    }
    images.delete(image.id);
    image.section.remove();
    await call('close', { id: image.id });
    say(`${image.name} closed.`);
  }

  async function makeNewImage(form) {
    const message = form.querySelector('.message');
    const name = form.elements.file.value.trim() || 'new.d88';
    const { id, message: why } = await call('newImage', { name, diskName: form.elements.disk.value });
    if (id < 0) {
      message.textContent = why || 'There is not enough memory for it.';
      return;
    }
    message.textContent = '';
    await addImage(id, name, undefined, true);
  }

  // ---- Wiring ----------------------------------------------------------------------

  function imageOf(element) {
    const section = element.closest('section.image');
    return section ? images.get(Number(section.id.slice('image-'.length))) : undefined;
  }

  imagesElement.addEventListener('click', async (event) => {
    const target = event.target;
    const image = imageOf(target);
    if (!image) return;
    const section = target.closest('section.disk');
    if (target.closest('button.line')) {
      selectFile(section, Number(target.closest('tr').dataset.entry), false);
    } else if (target.closest('a.save')) {
      const link = target.closest('a.save');
      if (link.dataset.ready) return;
      event.preventDefault();
      await prepareLink(image, link);
      if (link.dataset.ready) link.click();
    } else if (target.closest('a.format-save')) {
      const link = target.closest('a.format-save');
      if (link.dataset.ready) return;
      event.preventDefault();
      await prepareFormatLink(image, link);
      if (link.dataset.ready) link.click();
    } else if (target.closest('.zip-format-chosen')) {
      const indexes = [...section.querySelectorAll('input.take:checked')].map((box) => Number(box.dataset.index));
      await saveFormatZip(image, Number(section.dataset.disk), indexes);
    } else if (target.closest('.zip-format-all')) {
      await saveFormatZip(image, Number(section.dataset.disk), null);
    } else if (target.closest('.zip-image')) {
      await saveZip(image, -1);
    } else if (target.closest('.zip-disk')) {
      await saveZip(image, Number(section.dataset.disk));
    } else if (target.closest('.raw-disk')) {
      await saveDiskAs(image, section, true);
    } else if (target.closest('.own-d88')) {
      await saveDiskAs(image, section, false);
    } else if (target.closest('.download-image')) {
      await downloadImage(image);
    } else if (target.closest('.close-image')) {
      await closeImage(image);
    } else if (target.closest('.plan-delete')) {
      await planDelete(image, section, target.closest('form'));
    } else if (target.closest('.apply')) {
      await applyPlan(image, section, target.closest('form'));
    }
  });

  // A link made ready before it is clicked downloads at once.
  for (const kind of ['pointerover', 'focusin']) {
    imagesElement.addEventListener(kind, (event) => {
      const link = event.target.closest && event.target.closest('a.save, a.format-save');
      const image = link && imageOf(link);
      if (image && link.classList.contains('format-save')) prepareFormatLink(image, link);
      else if (image) prepareLink(image, link);
    });
  }

  imagesElement.addEventListener('submit', (event) => {
    const form = event.target;
    if (!form.classList.contains('put')) return;
    event.preventDefault();
    planPut(imageOf(form), form.closest('section.disk'), form);
  });

  // A plan is for the choices it was made from.
  imagesElement.addEventListener('input', (event) => {
    const form = event.target.closest('form.put');
    const section = event.target.closest('section.disk');
    if (form) form.querySelector('.apply').hidden = true;
    else if (section && event.target.classList.contains('delete')) {
      const apply = section.querySelector('form.put .apply');
      if (apply) apply.hidden = true;
    }
  });

  imagesElement.addEventListener('toggle', (event) => {
    const details = event.target;
    if (!details.classList || !details.classList.contains('json') || !details.open) return;
    const findings = details.parentElement.querySelector('script[type="application/json"]');
    details.querySelector('pre').textContent = findings.textContent || 'Still being worked out…';
  }, true);

  document.getElementById('open-input').addEventListener('change', (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    openFiles(files);
  });

  document.getElementById('new-form').addEventListener('submit', (event) => {
    event.preventDefault();
    makeNewImage(event.target);
  });

  // Images dropped anywhere on the page are opened; nothing else is taken.
  document.addEventListener('dragover', (event) => {
    if (![...event.dataTransfer.types].includes('Files')) return;
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    document.body.classList.remove('dropping');
    if (!event.dataTransfer.files.length) return;
    event.preventDefault();
    // A file dropped on a disk's put form goes to that form, not opened.
    const input = event.target.closest && event.target.closest('form.put') && event.target.closest('form.put').elements.files;
    if (input) {
      input.files = event.dataTransfer.files;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return;
    }
    openFiles([...event.dataTransfer.files]);
  });

  // Leaving the page drops the images: the browser asks first when one has
  // changes not downloaded.
  window.addEventListener('beforeunload', (event) => {
    if (![...images.values()].some((image) => image.since && image.since.unsaved)) return;
    event.preventDefault();
    event.returnValue = '';
  });

  // Whatever fails is said, rather than left as a page that waits.
  window.addEventListener('unhandledrejection', (event) => {
    say(`Something went wrong: ${event.reason && event.reason.message ? event.reason.message : event.reason}`);
  });

  libraryReady.then(() => {
    document.body.dataset.ready = 'true';
  });
})();
