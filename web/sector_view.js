// SPDX-License-Identifier: MIT
// sector_view.js - one sector's bytes on the page: its record (C, H, R,
// N, status, deleted mark, where its data lies in the image) and what
// holds it above, its data in hex with ASCII and Shift_JIS beside it,
// the sectors before and after it on the map, and its bytes, or its
// whole track's, saved as they are stored.
//
// Part of the page's script: assemble.mjs writes it into page.js, whose
// helpers and state (call, say, saveBytes, ...) it uses. A sector is named
// as the map draws it: its track and its column in the track's row.

function sectorViewHtml(key) {
  return `<section class="sector-view" id="${key}-sector" aria-labelledby="${key}-sector-title" hidden>
    <h4 id="${key}-sector-title" class="sector-title"></h4>
    <p class="sector-facts"></p>
    <p class="sector-owner"></p>
    <div class="actions">
      <button type="button" class="button sector-step" data-step="-1">Previous sector</button>
      <button type="button" class="button sector-step" data-step="1">Next sector</button>
      <button type="button" class="button save-sector">Save this sector</button>
      <button type="button" class="button save-track">Save this track</button>
      <button type="button" class="button sector-close">Close</button>
    </div>
    <pre class="hex" tabindex="0"></pre>
  </section>`;
}

const statusWords = {
  0x00: 'normal', 0x10: 'deleted data', 0xa0: 'ID CRC error', 0xb0: 'data CRC error',
  0xe0: 'no address mark', 0xf0: 'no data mark',
};

function hex2(value) {
  return value.toString(16).padStart(2, '0');
}

// ---- The dump -------------------------------------------------------------------

const shiftJis = new TextDecoder('shift_jis');

function isLeadByte(b) {
  return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}

function isTrailByte(b) {
  return b >= 0x40 && b <= 0xfc && b !== 0x7f;
}

// Each row's bytes as Shift_JIS text, 16 columns a row: a character of
// two bytes stands where its first byte is and fills two columns (one
// that goes on into the next row is shown in this one, and the next row
// starts a column in); what is no character is a dot.
function shiftJisRows(bytes) {
  const rows = [];
  let row = '';
  let skip = 0;
  for (let i = 0; i < bytes.length; i++) {
    if (i % 16 === 0 && i > 0) {
      rows.push(row);
      row = '';
    }
    if (skip) {
      skip -= 1;
      if (i % 16 === 0) row += ' ';
      continue;
    }
    const b = bytes[i];
    if (isLeadByte(b) && i + 1 < bytes.length && isTrailByte(bytes[i + 1])) {
      const text = shiftJis.decode(bytes.subarray(i, i + 2));
      row += text.length === 1 && text !== '\uFFFD' ? text : '..';
      skip = 1;
    } else if (b >= 0xa1 && b <= 0xdf) {
      row += shiftJis.decode(bytes.subarray(i, i + 1));
    } else {
      row += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.';
    }
  }
  rows.push(row);
  return rows;
}

// The offset in the sector, 16 bytes in hex, the same as ASCII, and as
// Shift_JIS.
function dumpText(bytes) {
  const lines = ['offset  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  ASCII             Shift_JIS'];
  const japanese = shiftJisRows(bytes);
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    const cells = [...row].map(hex2);
    while (cells.length < 16) cells.push('  ');
    const ascii = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('').padEnd(16);
    lines.push(`${at.toString(16).padStart(4, '0')}    ${cells.slice(0, 8).join(' ')}  ${cells.slice(8).join(' ')}  ${ascii}  ${japanese[at / 16]}`);
  }
  if (!bytes.length) lines.push('(no data stored)');
  return lines.join('\n');
}

// ---- Showing a sector ---------------------------------------------------------

function recordFacts(facts, size) {
  if (facts.missing) return `No record: the track has no sector with this ID (R ${hex2(facts.r)}).`;
  const stated = 128 << facts.n;
  return [
    `C ${hex2(facts.c)} · H ${hex2(facts.h)} · R ${hex2(facts.r)} · N ${hex2(facts.n)} (${stated} bytes)`,
    `status ${hex2(facts.status)} (${statusWords[facts.status] || 'unknown'})`,
    `deleted mark ${hex2(facts.deleted)}${facts.deleted ? ' (deleted data)' : ' (none)'}`,
    `${facts.density === 0x40 ? 'single' : 'double'} density`,
    `${facts.sector_count} sectors in the track`,
    `${size} bytes stored${size !== facts.length ? ` of the ${facts.length} the record states` : ''}${facts.length !== stated ? ` (not ${stated})` : ''}`,
    `data at byte ${facts.offset} (0x${facts.offset.toString(16)}) of the image`,
  ].join(' · ');
}

function cellsOf(root) {
  return [...root.querySelectorAll('rect[data-track]')];
}

// The column of `cell` in its track's row, as the library counts it.
function columnOf(root, cell) {
  return [...root.querySelectorAll(`rect[data-track="${cell.dataset.track}"]`)].indexOf(cell);
}

// Marks the cell the sector view shows on the map.
function markViewedCell(section) {
  const root = section.querySelector('.map').shadowRoot;
  const view = section.querySelector('.sector-view');
  if (!root || !view) return;
  for (const cell of root.querySelectorAll('rect.viewing')) cell.classList.remove('viewing');
  if (view.hidden || view.dataset.track === undefined) return;
  const cell = root.querySelectorAll(`rect[data-track="${view.dataset.track}"]`)[Number(view.dataset.column)];
  if (cell) cell.classList.add('viewing');
}

async function showSector(image, section, cell) {
  const root = cell.getRootNode();
  const track = Number(cell.dataset.track);
  const column = columnOf(root, cell);
  const disk = Number(section.dataset.disk);
  const answer = await call('sector', { id: image.id, disk, track, column });
  // Made the first time a sector of the disk is shown.
  if (!section.querySelector('.sector-view')) section.querySelector('.map-part').insertAdjacentHTML('beforeend', sectorViewHtml(section.id));
  const view = section.querySelector('.sector-view');
  if (!answer) {
    say(`That sector is no longer on disk ${diskNumber(disk)}'s map.`);
    return;
  }
  const { facts, bytes } = answer;
  view.hidden = false;
  section.querySelector('.map-part').classList.add('with-sector');
  Object.assign(view.dataset, { track: String(track), column: String(column), r: String(facts.r) });
  view.querySelector('.sector-title').textContent = `Sector TRK:${hex2(track)} SEC:${hex2(facts.r)} of disk ${diskNumber(disk)}`;
  view.querySelector('.sector-facts').textContent = recordFacts(facts, bytes.length);
  view.querySelector('.sector-owner').textContent = cellWords(cell);
  if (!facts.missing) view.dataset.offset = String(facts.offset);
  else delete view.dataset.offset;
  view.querySelector('.hex').textContent = facts.missing ? '' : dumpText(bytes);
  view.querySelector('.save-sector').disabled = facts.missing;
  const cells = cellsOf(root);
  const at = cells.indexOf(cell);
  view.querySelector('.sector-step[data-step="-1"]').disabled = at <= 0;
  view.querySelector('.sector-step[data-step="1"]').disabled = at >= cells.length - 1;
  markViewedCell(section);
}

async function stepSector(image, section, step) {
  const root = await loadMap(image, Number(section.dataset.disk));
  const view = section.querySelector('.sector-view');
  if (!root) return;
  const current = root.querySelectorAll(`rect[data-track="${view.dataset.track}"]`)[Number(view.dataset.column)];
  const cells = cellsOf(root);
  const next = cells[cells.indexOf(current) + step];
  if (!next) return;
  section.querySelector('.cell-info').textContent = cellWords(next);
  await showSector(image, section, next);
}

async function saveSector(image, section) {
  const view = section.querySelector('.sector-view');
  const disk = Number(section.dataset.disk);
  const track = Number(view.dataset.track);
  const answer = await call('sector', { id: image.id, disk, track, column: Number(view.dataset.column) });
  if (!answer || answer.facts.missing) return;
  const name = `${baseName(image.name)}-${diskNumber(disk)}-trk${hex2(track)}-sec${hex2(answer.facts.r)}.bin`;
  saveBytes(answer.bytes, name);
  say(`${name}: ${answer.bytes.length} bytes.`);
}

async function saveTrack(image, section) {
  const view = section.querySelector('.sector-view');
  const disk = Number(section.dataset.disk);
  const track = Number(view.dataset.track);
  const answer = await call('track', { id: image.id, disk, track });
  if (!answer) {
    say(`Disk ${diskNumber(disk)} has no track ${hex2(track)}.`);
    return;
  }
  const name = `${baseName(image.name)}-${diskNumber(disk)}-trk${hex2(track)}.bin`;
  saveBytes(answer.bytes, name);
  say(`${name}: ${answer.bytes.length} bytes, the data of its ${answer.facts.records} records.`);
}

function closeSector(section) {
  const view = section.querySelector('.sector-view');
  view.hidden = true;
  section.querySelector('.map-part').classList.remove('with-sector');
  markViewedCell(section);
}

imagesElement.addEventListener('click', async (event) => {
  const section = event.target.closest('section.disk');
  const image = section && imageOf(section);
  if (!image || !event.target.closest('.sector-view')) return;
  const step = event.target.closest('.sector-step');
  if (step) await stepSector(image, section, Number(step.dataset.step));
  else if (event.target.closest('.save-sector')) await saveSector(image, section);
  else if (event.target.closest('.save-track')) await saveTrack(image, section);
  else if (event.target.closest('.sector-close')) closeSector(section);
});
