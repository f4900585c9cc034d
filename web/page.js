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

  // The page's words for the library's keys. The file system d88unpack
  // reads is named so wherever the page speaks of it.
  const fileSystemName = 'the simple file system d88unpack reads';
  const verdictWords = {
    ok: 'ok', damaged: 'damaged', other_format: 'another format', incomplete: 'not all reached',
    not_d88: 'not a D88 image', read_error: 'could not be read',
  };
  const kindWords = {
    this_file_system: fileSystemName, another_format: 'another format', blank: 'blank, nothing written',
    no_tracks: 'no tracks',
  };
  function wordsFor(table, key) {
    return table[key] || spaced(key);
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
      // The library reads the file itself: megabytes are never copied on
      // this thread.
      let id;
      try {
        id = await call('open', { name: file.name, file });
      } catch (error) {
        say(`${file.name}: cannot be read (${error.message})`);
        continue;
      }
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
    // Keyboard and screen-reader users go on from the image just opened.
    const heading = image.section.querySelector('.image-head h2');
    if (heading) heading.focus({ preventScroll: true });
  }

  // Shows the image as the library finds it now: first the view (every disk
  // and file), then the findings JSON. After a change to disk `changedDisk`,
  // the other disks the change left as they were keep their sections, with
  // their ticks, choices and plans.
  async function showImage(image, started, changedDisk) {
    say(`Looking at ${image.name}…`);
    const viewBytes = await call('view', { id: image.id, windows: windowsNames });
    // The view of an image of many disks is megabytes: decoding, parsing and
    // laying it out each take a task of their own, so that none is long.
    const viewText = viewBytes && new TextDecoder().decode(viewBytes);
    await nextTask();
    const view = viewText && JSON.parse(viewText);
    await nextTask();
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
    const { bytes, messages } = await call('findings', { id: image.id });
    const shownFindings = image.section.querySelector('script[type="application/json"]');
    // A script element's text is copied whenever it changes in the page: it
    // is given its text apart from the page, a piece at a time, then put in
    // place once.
    const findings = shownFindings.cloneNode(false);
    await appendDecoded(findings, bytes);
    // Shown again meanwhile (after a change): the later findings go there.
    if (!shownFindings.isConnected) return;
    shownFindings.replaceWith(findings);
    if (messages) image.section.querySelector('.image-messages').textContent = messages;
    image.section.dataset.findings = 'ready';
    const pre = image.section.querySelector('.json pre');
    if (pre.textContent) pre.textContent = findings.textContent;
  }

  function nextTask() {
    return new Promise((resolve) => setTimeout(resolve, 0));
  }

  // UTF-8 `bytes` as the text of `element`. The findings of an image of
  // many disks are megabytes: they are decoded a piece at a time, each piece
  // a task of its own and a text node of its own, so that no task holds the
  // page up, not even one joining the pieces into one string.
  async function appendDecoded(element, bytes) {
    const decoder = new TextDecoder();
    const piece = 1 << 20;
    for (let at = 0; at < bytes.length; at += piece) {
      if (at > 0) await nextTask();
      const end = Math.min(bytes.length, at + piece);
      element.append(decoder.decode(bytes.subarray(at, end), { stream: end < bytes.length }));
    }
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

  // Whether the disk has a file to take out: of its format, or one of this
  // file system's reading that the page offers.
  function offersFiles(disk) {
    return disk.format_files ? disk.format_files.some((f) => !f.folder && f.save_as !== null)
      : disk.files.some((f) => f.in_zip);
  }

  function undoable(image) {
    return Boolean(image.since && image.since.undo_disk >= 0);
  }

  async function learnChanges(image) {
    image.since = await call('changes', { id: image.id, windows: windowsNames });
    const since = image.section.querySelector('.since');
    if (since) since.innerHTML = sinceHtml(image);
    const undo = image.section.querySelector('.undo-image');
    if (undo) undo.hidden = !undoable(image);
  }

  function render(image, kept = new Map()) {
    const { view, id } = image;
    for (const disk of [...image.maps.keys()]) if (!kept.has(disk)) image.maps.delete(disk);
    const verdict = view.status;
    const changed = image.isNew || (image.since && image.since.changed);
    const parts = [];
    parts.push(`<header class="image-head">
      <h2 tabindex="-1"><span class="image-name">${escapeHtml(image.name)}</span>
        <span class="verdict verdict-${escapeHtml(verdict)}">${escapeHtml(wordsFor(verdictWords, verdict))}</span>
        ${image.isNew ? '<span class="changed">made here</span>' : changed ? '<span class="changed">changed here</span>' : ''}</h2>
      <p class="summary">${escapeHtml(view.summary)}</p>
      ${view.notes.length ? `<ul class="notes">${view.notes.map((n) => `<li>${escapeHtml(n)}</li>`).join('')}</ul>` : ''}
      <p class="image-messages" role="alert"></p>
      <div class="since">${sinceHtml(image)}</div>
      <div class="actions">
        ${view.disks.some(offersFiles) ? '<button type="button" class="button zip-image">All files (.zip)</button>' : ''}
        <button type="button" class="button download-image"${changed ? '' : ' hidden'}>Download ${escapeHtml(downloadName(image))}</button>
        <button type="button" class="button undo-image"${undoable(image) ? '' : ' hidden'}>Undo the last change</button>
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

  // d88ls's facts of a disk that speak of the command line, in the page's
  // words, d88ls's line following in small print; the others as they are.
  const factWords = [
    [/^directory unreadable: (\d+) of (\d+) bytes read; d88unpack stops at this disk$/,
      (read, all) => `Its directory cannot be read (${read} of ${all} bytes): the files of ${fileSystemName} on it, and on the disks after it, cannot be taken out.`],
  ];

  function factHtml(line) {
    for (const [pattern, words] of factWords) {
      const found = line.match(pattern);
      if (found) return `<span class="said">${escapeHtml(words(...found.slice(1)))}\n</span><small class="cli">${escapeHtml(line)}</small>`;
    }
    // d88ls's verdict on a disk starts with its kind: "this file system:"
    // is said by its name.
    return escapeHtml(line.replace(/^this file system: /, `${fileSystemName}: `));
  }

  // The rows of the disks near the screen go in first, then one disk after
  // another while the page is idle, so that no long task holds it up and
  // every file is soon in the page (and found by the browser's search). A
  // disk coming near the screen gets its rows at once; should several come
  // at once, the others go first in the queue, each in a task of its own.
  function fillAllRows(image, started) {
    const sections = [...image.section.querySelectorAll('section.disk')];
    const soon = [];
    const idle = window.requestIdleCallback
      ? (f) => window.requestIdleCallback(f, { timeout: 50 })
      : (f) => setTimeout(f, 0);
    const observer = 'IntersectionObserver' in window
      ? new IntersectionObserver((entries) => {
        let filled = false;
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          observer.unobserve(entry.target);
          if (filled) soon.push(entry.target);
          else if (!fillRows(image, entry.target, performance.now() + 30)) soon.unshift(entry.target);
          filled = true;
        }
      }, { rootMargin: '1500px' })
      : null;
    if (observer) sections.forEach((section) => observer.observe(section));
    let next = 0;
    (function fillSome() {
      const until = performance.now() + 12;
      while (soon.length && performance.now() < until) if (fillRows(image, soon[0], until)) soon.shift();
      while (next < sections.length && performance.now() < until) if (fillRows(image, sections[next], until)) next++;
      if ((next < sections.length || soon.length) && image.section.isConnected) {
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
        <label class="force"><input type="checkbox" name="force"><span>Force: change it even if it is damaged, of another format or write-protected <small>(<code>d88put --force</code>)</small></span></label>
        <output class="plan" id="${key}-plan" aria-live="polite"></output>
        <button type="button" class="button primary apply" hidden>Apply these changes</button>
      </form>
    </details>`;
  }

  // ---- The file lists, the maps and the sector view ------------------------------

  // web/file_list.js, web/map_view.js and web/sector_view.js, put in here by
  // assemble.mjs: functions of this script like the ones above.
  /* @VIEWS@ */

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
      say('There is no file to take out there.');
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

  // d88put's messages in the page's words, for people who never used the
  // command line; d88put's own line follows in small print.
  const messageWords = [
    [/bad --load '(.*)': hexadecimal, 0 to ffff$/,
      (value) => `The load address “${value}” is not a hexadecimal number from 0 to FFFF.`],
    [/'(.*)' cannot be an entry name: (?:the name before the last dot is longer than 6 bytes|the extension is longer than 3 bytes)$/,
      (name) => `“${name}” is too long for a name on this disk: at most 6 bytes before the dot and 3 after it (a kanji takes two).`],
    [/'(.*)' cannot be an entry name: (.*)$/, (name, why) => `“${name}” cannot be a file's name on this disk: ${why}.`],
    [/--name '(.*)' is longer than 16 bytes$/,
      (name) => `The disk name “${name}” is too long: at most 16 bytes (a kanji takes two).`],
    [/--name '(.*)' has a character no disk name can hold$/,
      (name) => `The disk name “${name}” has a character that Shift_JIS, the disks' own spelling, has no code for.`],
    [/--as names a single FILE$/, () => 'A name under “As” is for one file: choose one file, or leave “As” empty.'],
    [/disk (\d+) is write-protected; --force writes it all the same$/,
      (disk) => `Disk ${diskNumber(disk)} is write-protected: tick “Force” to change it all the same.`],
    [/disk (\d+): (.*); --force to change it anyway$/,
      (disk, why) => `Disk ${diskNumber(disk)} is left as it is (${why}): tick “Force” to change it anyway.`],
    [/the directory of disk (\d+) is full: no room for (.*)$/,
      (disk, what) => `The directory of disk ${diskNumber(disk)} is full: there is no room for ${what}.`],
    [/no room for (.*) on disk (\d+): it needs (\d+) free sectors in a row, the longest run is (\d+)$/,
      (what, disk, needs, longest) => `There is no room for ${what} on disk ${diskNumber(disk)}: it needs ${needs} free sectors in a row, and the longest free run is ${longest}.`],
    [/^d88put: (.*): empty: a file holds 1 to 65535 bytes$/, (what) => `${what} is empty: a file on this disk holds 1 to 65,535 bytes.`],
    [/^d88put: (.*): more than 65535 bytes, the most a file holds$/,
      (what) => `${what} is larger than 65,535 bytes, the most a file on this disk holds.`],
    [/the directory of disk (\d+) is now empty, but (\d+) sectors? still holds? data/,
      (disk, count) => `Disk ${diskNumber(disk)}'s directory will be empty, but ${count} sector${count === '1' ? '' : 's'} will still hold data (deleting leaves a file's bytes where they were): the page will then call the disk another format, and change it only with “Force”.`],
  ];

  function pageWords(line) {
    if (!line.startsWith('d88put: ')) return null;
    for (const [pattern, words] of messageWords) {
      const found = line.match(pattern);
      if (found) return words(...found.slice(1));
    }
    return null;
  }

  // A message in the page's words, then d88put's line in small print; a
  // line the page has no words for is shown as it is.
  function messageHtml(line) {
    const words = pageWords(line);
    if (words === null) return escapeHtml(line);
    return `<span class="said">${escapeHtml(words)}\n</span><small class="cli">${escapeHtml(line)}</small>`;
  }

  // Shows a plan, or its refusal, in the disk's box; its Apply makes that
  // plan and no other (the library knows it by its number). A name refused
  // for its length comes with one that fits, offered as a button.
  function planShown(form, plan) {
    const output = form.querySelector('.plan');
    const apply = form.querySelector('.apply');
    output.innerHTML = [...plan.changes.map(escapeHtml), ...plan.messages.map(messageHtml)].join('\n');
    // What a forced change writes over, said before it is applied.
    if (plan.overwrites && plan.overwrites.length) {
      const count = plan.overwrites.length;
      output.insertAdjacentHTML('beforeend', `<span class="said overwrites">\nThis writes over ${count} sector${count === 1 ? '' : 's'} that hold${count === 1 ? 's' : ''} data, which ${count === 1 ? 'is' : 'are'} then lost:\n${plan.overwrites.map(escapeHtml).join('\n')}</span>`);
    }
    if (plan.suggestion) {
      output.insertAdjacentHTML('beforeend', `<span class="said">\n<button type="button" class="button use-name" data-name="${escapeHtml(plan.suggestion)}">Put it in as ${escapeHtml(plan.suggestion)}</button></span>`);
    }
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

  // Undoes the image's last change: the image is again as it was before it,
  // and the disk's box says what the undoing changed.
  async function undoChange(image) {
    const answer = await call('undo', { id: image.id, windows: windowsNames });
    if (!answer.made) {
      say(`${image.name}: ${answer.messages.join(' ')}`);
      return;
    }
    await learnChanges(image);
    await showImage(image, undefined, answer.disk);
    const again = image.section.querySelector(`.disk[data-disk="${answer.disk}"]`);
    if (again) {
      again.querySelector('details.change').open = true;
      again.querySelector('.plan').textContent = ['Undone:', ...answer.changes].join('\n');
    }
    say(`${image.name}: the last change, on disk ${diskNumber(answer.disk)}, is undone.`);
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
      message.innerHTML = why ? messageHtml(why.trimEnd()) : 'There is not enough memory for it.';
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
    } else if (target.closest('.undo-image')) {
      await undoChange(image);
    } else if (target.closest('.use-name')) {
      const form = target.closest('form');
      form.elements.as.value = target.closest('.use-name').dataset.name;
      form.requestSubmit();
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
