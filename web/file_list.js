// SPDX-License-Identifier: MIT
// file_list.js - a disk's files as a table: this file system's files with
// d88ls's line for each, or a foreign format's with what it stores of
// them; sorted by a click on a column's head, filtered by name, and the
// files chosen taken out at once.
//
// Part of the page's script: assemble.mjs writes it into page.js, whose
// helpers and state (call, say, escapeHtml, ...) it uses.

// A column's head: with `sort`, a button that sorts the rows by the data
// attribute of that name, as numbers or as text.
function columnHead(words, sort, numeric) {
  if (!sort) return `<th scope="col">${words}</th>`;
  return `<th scope="col" data-sort="${sort}"${numeric ? ' data-numeric="true"' : ''}>`
    + `<button type="button" class="sort">${words}</button></th>`;
}

function takeAllHead(what) {
  return `<th scope="col"><input type="checkbox" class="take-all" aria-label="choose every ${what} shown"></th>`;
}

function saveLink(className, name, data) {
  return `<a class="${className}" href="#" download="${escapeHtml(name)}" ${data} `
    + `aria-label="Save ${escapeHtml(name)}" title="save as ${escapeHtml(name)}">save</a>`;
}

// One formatter for every row: making one for each of 15,360 rows costs.
const sizeFormat = new Intl.NumberFormat('en');

function sizeText(bytes) {
  return sizeFormat.format(bytes);
}

// A file's row: a box that chooses it, its number, its listing line (a
// button that selects it: the line holds its start, its addresses in hex
// and its state, as d88ls prints them), its size in bytes, the link that
// saves it, the box that marks it for deleting.
function rowHtml(file) {
  // On a disk of another format an entry d88unpack writes is offered only
  // when it is plausible: the others are that format's bytes read as one.
  const none = file.state === 'another_format'
    ? 'an implausible entry: bytes of the disk\'s own format read as one, not a file'
    : 'd88unpack writes no file for this entry';
  const save = file.save_as === null
    ? `<span class="none" title="${none}">—</span>`
    : saveLink('save', file.save_as, `data-entry="${file.entry}"`);
  const take = file.in_zip
    ? `<input type="checkbox" class="take" data-entry="${file.entry}" aria-label="choose ${escapeHtml(file.name)} (entry ${file.entry})">`
    : '';
  return `<tr class="state-${escapeHtml(file.state)}" data-entry="${file.entry}">`
    + `<td>${take}<td class="number">${file.entry}`
    + `<td><button type="button" class="line" aria-pressed="false" title="entry ${file.entry}: ${escapeHtml(file.name)}, name bytes ${bytesOfHex(file.name_hex)}">${escapeHtml(file.line)}</button>`
    + `<td class="number">${sizeText(file.size)}`
    + `<td>${save}<td><input type="checkbox" class="delete" aria-label="delete ${escapeHtml(file.name)} (entry ${file.entry})"></tr>`;
}

function hexAddress(value) {
  return value === null ? '' : value.toString(16).toUpperCase().padStart(4, '0');
}

// A file of the disk's own format: its path (a folder's ends in '/', a
// button that selects it), what the format stores of it, its state, and
// the link that saves it.
function formatRowHtml(file) {
  const a = file.attributes;
  const flags = [['read_only', 'R'], ['hidden', 'H'], ['system', 'S'], ['archive', 'A']]
    .map(([key, letter]) => (a[key] ? `<abbr title="${spaced(key)}">${letter}</abbr>` : '')).join('');
  const path = `${file.path}${file.folder ? '/' : ''}`;
  const save = file.folder ? ''
    : file.save_as === null
      ? '<span class="none" title="this machine refuses the name: it is not handed out">—</span>'
      : saveLink('format-save', file.save_as, `data-index="${file.index}"`);
  const choose = file.folder || file.save_as === null ? ''
    : `<input type="checkbox" class="take" data-index="${file.index}" aria-label="choose ${escapeHtml(path)}">`;
  const type = file.folder ? 'folder' : a.type || '';
  return `<tr class="state-${escapeHtml(file.state)}${file.folder ? ' folder' : ''}" data-index="${file.index}" data-entry="${file.index}">
    <td>${choose}<td class="path"><button type="button" class="line" aria-pressed="false" title="name bytes ${bytesOfHex(file.path_hex)}">${escapeHtml(path)}</button>
    <td class="number">${file.folder ? '' : sizeText(file.size)}<td>${escapeHtml(type)}
    <td class="number">${hexAddress(a.load_address)}<td class="number">${hexAddress(a.exec_address)}
    <td>${flags}<td>${escapeHtml(a.date || '')}<td>${escapeHtml(spaced(file.state))}
    <td>${escapeHtml(file.evidence)}<td>${save}</tr>`;
}

// The box that filters a disk's list by name, and how many it shows.
function filterHtml(key, count) {
  return `<div class="list-tools"><label>Filter by name <input type="search" class="file-filter"
    spellcheck="false" autocomplete="off" aria-controls="${key}-files"></label>
    <output class="filter-count" aria-live="polite">${count} file${count === 1 ? '' : 's'}</output></div>`;
}

function captionHtml(disk, what) {
  return `<caption>disk ${diskNumber(disk.index)} [${escapeHtml(disk.name)}]: ${what}</caption>`;
}

// The files the disk's own format holds, in place of what this file
// system's reading would make of its bytes.
function formatFilesHtml(disk, key) {
  const read = disk.format_read;
  const files = disk.format_files;
  const taken = files.filter((f) => !f.folder && f.save_as !== null).length;
  return `${read.evidence ? `<p class="format-evidence">${escapeHtml(read.evidence)}</p>` : ''}
    ${files.length ? `${filterHtml(key, files.length)}<div class="list-box format-box"><table class="format-files" id="${key}-files">
      ${captionHtml(disk, `${files.length} files and folders of its ${escapeHtml(disk.format)} file system`)}
      <thead><tr>${takeAllHead('file')}${columnHead(`path (${escapeHtml(disk.format)}, ${files.length})`, 'name')}
        ${columnHead('size', 'size', true)}${columnHead('type', 'type')}${columnHead('load', 'load', true)}
        ${columnHead('exec', 'exec', true)}${columnHead('attributes')}${columnHead('date', 'date')}${columnHead('state', 'state')}
        ${columnHead('evidence')}${columnHead('save')}</tr></thead>
      <tbody>${files.map(formatRowHtml).join('')}</tbody></table></div>`
      : `<p class="no-files">${read.files_known ? 'No files.' : 'Its files cannot be read.'}</p>`}
    ${taken ? `<div class="actions"><button type="button" class="button zip-format-chosen">Ticked files (.zip)</button>
      <button type="button" class="button zip-format-all">Every file of this disk (.zip, with its folders)</button></div>` : ''}`;
}

function filesHtml(disk, key) {
  if (disk.format_files) return formatFilesHtml(disk, key);
  if (!disk.files.length) return '<p class="no-files">No files listed.</p>';
  const count = disk.files.length;
  return `${filterHtml(key, count)}<div class="list-box"><table class="files" id="${key}-files">
    ${captionHtml(disk, `${count} file${count === 1 ? '' : 's'}`)}
    <thead><tr>${takeAllHead('file')}${columnHead('#', 'entry', true)}
      ${columnHead(`file and state, as d88ls lists them (${count})`, 'name')}${columnHead('bytes', 'size', true)}
      ${columnHead('save')}${columnHead('delete')}</tr></thead>
    <tbody></tbody></table></div>`;
}

// A disk's section; the rows of its files come in with fillRows.
function diskHtml(image, disk) {
  const key = `image-${image.id}-disk-${disk.index}`;
  const chosen = !disk.format_files && disk.folder && disk.files.some((f) => f.in_zip);
  return `<section class="disk" id="${key}" data-disk="${disk.index}" aria-labelledby="${key}-title">
    <h3 id="${key}-title">disk ${diskNumber(disk.index)}
      <span class="disk-name" title="name bytes ${bytesOfHex(disk.name_hex)}">[${escapeHtml(disk.name)}]</span>
      <span class="kind kind-${escapeHtml(disk.kind)}">${escapeHtml(disk.format || wordsFor(kindWords, disk.kind))}</span></h3>
    <ul class="facts">${disk.lines.map((l) => `<li>${factHtml(l)}</li>`).join('')}</ul>
    <div class="disk-body">
      <div class="files-part">
        ${filesHtml(disk, key)}
        <ul class="notes">${disk.notes.map((n) => `<li>${escapeHtml(n)}</li>`).join('')}</ul>
        <div class="actions">
          ${chosen ? '<button type="button" class="button zip-chosen">Ticked files (.zip)</button>' : ''}
          ${!disk.format_files && offersFiles(disk) ? `<button type="button" class="button zip-disk">Files of this disk (.zip, folder ${escapeHtml(disk.folder)})</button>` : ''}
        </div>
        <div class="actions convert"><button type="button" class="button raw-disk">Download as a raw image</button>
          ${image.view.disks.length > 1 ? '<button type="button" class="button own-d88">Download this disk as its own D88</button>' : ''}</div>
        <p class="convert-answer" aria-live="polite"></p>
        ${changeHtml(key)}
      </div>
      <div class="map-part">
        <figure class="map-figure">
          <div class="map" tabindex="0" role="group" aria-label="map of disk ${disk.index}: arrow keys move between sectors, Enter shows one and selects the file that holds it"></div>
          <figcaption class="cell-info" aria-live="polite">Point at a sector, or click it, to see what holds it and its bytes.</figcaption>
        </figure>
        <ul class="map-key" aria-label="the files on the map of disk ${disk.index}"></ul>
      </div>
    </div>
  </section>`;
}

// Puts the rows of the disk's files in, once: from where it was left, forty
// at a time until `until` (performance.now()) passes. True once every row
// is in; a disk of hundreds of files thus takes several short tasks.
function fillRows(image, section, until = Infinity) {
  const body = section.querySelector('table.files tbody');
  if (!body || section.dataset.rows) return true;
  const files = image.view.disks[Number(section.dataset.disk)].files;
  let at = Number(section.dataset.rowsAt || 0);
  do {
    const end = Math.min(files.length, at + 40);
    body.insertAdjacentHTML('beforeend', files.slice(at, end).map(rowHtml).join(''));
    at = end;
  } while (at < files.length && performance.now() < until);
  if (at < files.length) {
    section.dataset.rowsAt = String(at);
    return false;
  }
  delete section.dataset.rowsAt;
  section.dataset.rows = 'true';
  return true;
}

// ---- Sorting, filtering, choosing ----------------------------------------------

// What each row of a disk's list sorts and filters by, by its
// data-entry: its file's values in the view (none is null: -1 or '').
function rowValues(image, section) {
  const disk = image.view.disks[Number(section.dataset.disk)];
  const values = new Map();
  for (const f of disk.format_files || []) {
    const a = f.attributes;
    values.set(f.index, {
      entry: f.index, name: `${f.path}${f.folder ? '/' : ''}`, size: f.folder ? -1 : f.size,
      type: f.folder ? 'folder' : a.type || '', load: a.load_address ?? -1, exec: a.exec_address ?? -1,
      date: a.date || '', state: f.state,
    });
  }
  if (!disk.format_files) {
    for (const f of disk.files) values.set(f.entry, { entry: f.entry, name: f.name, size: f.size, state: f.state });
  }
  return values;
}

// Sorts the rows of `table` by the column whose head is `head`: ascending
// first, then descending; rows that tie keep the disk's order.
function sortRows(table, head, values) {
  const key = head.dataset.sort;
  const numeric = head.dataset.numeric === 'true';
  const descending = head.getAttribute('aria-sort') === 'ascending';
  for (const other of table.querySelectorAll('th[aria-sort]')) other.removeAttribute('aria-sort');
  head.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
  const body = table.tBodies[0];
  const of = (row) => values.get(Number(row.dataset.entry));
  const rows = [...body.rows].sort((a, b) => {
    const x = of(a)[key];
    const y = of(b)[key];
    const by = numeric ? x - y : x.localeCompare(y, 'ja', { numeric: true });
    return (descending ? -by : by) || of(a).entry - of(b).entry;
  });
  body.append(...rows);
}

// Text as a filter compares it: half- and full-width forms alike
// (ｹﾞｰﾑ is ゲーム), letters in any case.
function folded(text) {
  return text.normalize('NFKC').toLowerCase();
}

function filterRows(section, query, values) {
  const table = section.querySelector('table.files, table.format-files');
  if (!table) return;
  const wanted = folded(query.trim());
  let shown = 0;
  for (const row of table.tBodies[0].rows) {
    row.hidden = wanted !== '' && !folded(values.get(Number(row.dataset.entry)).name).includes(wanted);
    if (!row.hidden) shown += 1;
  }
  const all = table.tBodies[0].rows.length;
  section.querySelector('.filter-count').textContent = wanted === ''
    ? `${all} file${all === 1 ? '' : 's'}` : `${shown} of ${all} shown`;
}

// A zip of the ticked files of this file system's disk, in its folder, as
// d88unpack writes them.
async function saveChosenZip(image, section) {
  const disk = Number(section.dataset.disk);
  const entries = [...section.querySelectorAll('table.files input.take:checked')].map((box) => Number(box.dataset.entry));
  if (!entries.length) {
    say('Tick the files to take first.');
    return;
  }
  say(`Packing ${entries.length} file${entries.length === 1 ? '' : 's'} of ${image.name}, disk ${diskNumber(disk)}…`);
  const zip = await call('chosenZip', { id: image.id, disk, entries, windows: windowsNames });
  if (!zip) {
    say('There is no file to take out among them.');
    return;
  }
  const name = `${baseName(image.name)}-${diskNumber(disk)}-chosen.zip`;
  saveBytes(zip, name);
  say(`${name}: ${zip.length} bytes.`);
}

imagesElement.addEventListener('click', async (event) => {
  const section = event.target.closest('section.disk');
  const image = section && imageOf(section);
  if (!image) return;
  const sort = event.target.closest('button.sort');
  if (sort) {
    fillRows(image, section);
    sortRows(sort.closest('table'), sort.closest('th'), rowValues(image, section));
  } else if (event.target.closest('.zip-chosen')) {
    await saveChosenZip(image, section);
  }
});

imagesElement.addEventListener('input', (event) => {
  const section = event.target.closest('section.disk');
  const image = section && imageOf(section);
  if (!image) return;
  if (event.target.classList.contains('file-filter')) {
    fillRows(image, section);
    filterRows(section, event.target.value, rowValues(image, section));
  } else if (event.target.classList.contains('take-all')) {
    fillRows(image, section);
    const table = event.target.closest('table');
    for (const row of table.tBodies[0].rows) {
      const box = row.querySelector('input.take');
      if (box && !row.hidden) box.checked = event.target.checked;
    }
  }
});
