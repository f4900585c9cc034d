// SPDX-License-Identifier: MIT
// map_view.js - a disk's map on the page: d88ls --svg's drawing of the
// disk, zoomed so that its cells and its key stay readable, the chosen
// file's sectors lit, and every cell a way into the sector view.
//
// Part of the page's script: assemble.mjs writes it into page.js, whose
// helpers and state (call, images, escapeHtml, ...) it uses.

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

// The drawing's own text is 11 pixels high (its small words 9, its cells
// 12 wide): shown at 110 % or more, the key's words are 12 pixels or more,
// so a map is never shrunk below that to fit; it scrolls instead.
const readableZoom = 1.1;
const zoomSteps = [0.5, 0.75, 1, readableZoom, 1.25, 1.5, 2, 3];

const mapStyle = `
  svg { display: block; }
  rect.chosen { stroke: #000; stroke-width: 2.5px; }
  svg.lit rect[data-track]:not(.chosen) { opacity: 0.3; }
  rect.cursor { stroke: #d00; stroke-width: 3px; }
  rect.viewing { stroke: #d00; stroke-width: 2px; stroke-dasharray: 3 2; }
  rect[data-track] { cursor: pointer; }`;

function mapToolsHtml(disk) {
  return `<div class="map-tools" role="group" aria-label="zoom of the map of disk ${diskNumber(disk)}">
    <button type="button" class="button map-zoom" data-step="-1" aria-label="zoom out">−</button>
    <output class="map-zoom-level" aria-live="polite">${Math.round(defaultZoom() * 100)} %</output>
    <button type="button" class="button map-zoom" data-step="1" aria-label="zoom in">+</button>
    <button type="button" class="button map-fit">Whole map</button>
  </div>`;
}

// On a phone a step larger, so that a finger finds a cell.
function defaultZoom() {
  return window.matchMedia('(max-width: 40rem)').matches ? 1.25 : readableZoom;
}

// Shows the map of `section` at `zoom` times the size d88ls draws it.
function zoomMap(section, zoom) {
  const host = section.querySelector('.map');
  const svg = host.shadowRoot && host.shadowRoot.querySelector('svg');
  section.dataset.zoom = String(zoom);
  section.querySelector('.map-zoom-level').textContent = `${Math.round(zoom * 100)} %`;
  if (!svg) return;
  svg.style.width = `${Number(svg.getAttribute('width')) * zoom}px`;
  svg.style.height = `${Number(svg.getAttribute('height')) * zoom}px`;
}

function stepZoom(section, step) {
  const zoom = Number(section.dataset.zoom || defaultZoom());
  const at = zoomSteps.findIndex((z) => z >= zoom - 1e-9);
  const next = step > 0
    ? zoomSteps.find((z) => z > zoom + 1e-9) || zoomSteps[zoomSteps.length - 1]
    : [...zoomSteps].reverse().find((z) => z < zoom - 1e-9) || zoomSteps[Math.max(0, at)];
  zoomMap(section, next);
}

// The whole map in the width of its box, however small that makes it.
function fitMap(section) {
  const host = section.querySelector('.map');
  const svg = host.shadowRoot && host.shadowRoot.querySelector('svg');
  if (!svg) return;
  zoomMap(section, Math.max(0.1, (host.clientWidth - 2) / Number(svg.getAttribute('width'))));
}

function loadMap(image, disk) {
  if (image.maps.has(disk)) return image.maps.get(disk);
  const loading = call('svg', { id: image.id, disk }).then((svg) => {
    const section = image.section.querySelector(`.disk[data-disk="${disk}"]`);
    if (!section) return null;
    const host = section.querySelector('.map');
    // The controls come with the drawing: an image of 64 disks is shown
    // without them, each map gets them as it is drawn.
    if (!section.querySelector('.map-tools')) host.insertAdjacentHTML('beforebegin', mapToolsHtml(disk));
    const root = host.shadowRoot || host.attachShadow({ mode: 'open' });
    root.innerHTML = svg.replace(/^<\?xml[^>]*\?>\s*/, '');
    const style = document.createElement('style');
    style.textContent = mapStyle;
    root.prepend(style);
    zoomMap(section, Number(section.dataset.zoom || defaultZoom()));
    showKeyList(section, root);
    wireMap(image, section, host, root);
    host.dataset.drawn = 'true';
    const chosen = section.querySelector('button.line[aria-pressed="true"]');
    if (chosen) markFile(section, Number(chosen.closest('tr').dataset.entry));
    markViewedCell(section);
    return root;
  });
  image.maps.set(disk, loading);
  return loading;
}

// The map's key again, as a list under it: each file's colour, letter and
// name without scrolling the drawing sideways, each a button that chooses
// the file.
function showKeyList(section, root) {
  const items = [...root.querySelectorAll('g.key')].map((key) => {
    const swatch = key.querySelector('rect');
    const letter = key.querySelector('text.letter');
    const words = key.querySelector('text:not(.letter)');
    return `<li><button type="button" class="key-file" data-file="${Number(key.dataset.file)}">`
      + `<span class="swatch" style="background: ${getComputedStyle(swatch).fill}">${escapeHtml(letter ? letter.textContent : '')}</span>`
      + `${escapeHtml(words ? words.textContent : '')}</button></li>`;
  });
  section.querySelector('.map-key').innerHTML = items.join('');
}

function cellWords(rect) {
  const title = rect.querySelector('title');
  return title ? title.textContent : '';
}

// The cells of a map in the order of its rows, each row a track.
function mapRows(root) {
  const rows = [];
  for (const cell of root.querySelectorAll('rect[data-track]')) {
    const y = cell.getAttribute('y');
    if (!rows.length || rows[rows.length - 1].y !== y) rows.push({ y, cells: [] });
    rows[rows.length - 1].cells.push(cell);
  }
  return rows;
}

function wireMap(image, section, host, root) {
  const info = section.querySelector('.cell-info');
  const rows = mapRows(root);
  const cells = rows.flatMap((row) => row.cells);
  let cursor = null;
  function point(cell) {
    info.textContent = cellWords(cell);
  }
  function choose(cell) {
    point(cell);
    if (cell.dataset.file !== undefined) selectFile(section, Number(cell.dataset.file), true, false);
    showSector(image, section, cell);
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
    if (target) {
      move(target);
      target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
  });
}

// Lights the sectors of file `entry` (null: none) and dims the others.
function markFile(section, entry) {
  const root = section.querySelector('.map').shadowRoot;
  if (!root) return;
  for (const cell of root.querySelectorAll('rect.chosen')) cell.classList.remove('chosen');
  const svg = root.querySelector('svg');
  if (svg) svg.classList.toggle('lit', entry !== null);
  if (entry === null) return;
  for (const cell of root.querySelectorAll(`rect[data-file="${entry}"]`)) cell.classList.add('chosen');
}

// Selects the file of entry `entry` (a foreign format's file by its
// number): its line is pressed, its sectors lit on the map, and unless
// the map chose it, its first sector shown.
async function selectFile(section, entry, fromMap, showFirst = true) {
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
  if (!image) return;
  const root = await loadMap(image, Number(section.dataset.disk));
  if (!chosen || !showFirst || !root) return;
  const first = root.querySelector(`rect[data-file="${entry}"][data-sector="0"]`);
  if (first) showSector(image, section, first);
}

imagesElement.addEventListener('click', (event) => {
  const section = event.target.closest('section.disk');
  if (!section) return;
  const zoom = event.target.closest('.map-zoom');
  const key = event.target.closest('.key-file');
  if (zoom) stepZoom(section, Number(zoom.dataset.step));
  else if (event.target.closest('.map-fit')) fitMap(section);
  else if (key) selectFile(section, Number(key.dataset.file), true);
});
