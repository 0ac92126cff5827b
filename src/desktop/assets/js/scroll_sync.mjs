// Keeps the editor and the preview at the same place of the document while "Sync scroll" is on.
// The host's block map (see preview_edits.mjs) tells the source line each top-level block starts
// on and where its markup ends, so the line at the editor's top is found in the preview within
// the block made from it, in proportion to the lines of that block (a tall table or a picture
// takes as much of the preview as it needs), and the other way round. Without a map (a host that
// sends none) the two go by proportion.
//
// Scroll events only ask for a frame; places are read there, once per frame, and the places of
// the preview's blocks are kept until the preview changes, so scrolling a long document costs no
// layout of it.

import { firstAbove } from './blocks.mjs';
import { editor } from './editor.mjs';
import { previewDocument } from './preview.mjs';
import { blockPlace, onBlocksChanged, shownBlocks } from './preview_blocks.mjs';

let enabled = true;
// The block map and the fragment it belongs to.
let mapped = { map: null, html: null };
let frame = 0;
// Places this module scrolled the two to, so that the scroll it caused is not followed back.
let previewSetTo = -1;
let previewHeightThen = -1;  // the preview's height when it was scrolled there
let editorSetTo = -1;
// Whose scroll the other follows; after a change of the preview, it follows again.
let leader = 'editor';
// The places of the preview's blocks: index → [top, bottom] in the preview's document.
const places = new Map();
let placesHeight = -1;

export function setSyncScroll(on) {
  enabled = on;
  leader = 'editor';
  followEditor();
}

export function setBlockMap(map, html) {
  mapped = { map, html };
}

// Asks for the preview to follow the editor in the next frame.
export function followEditor() {
  if (!enabled) return;
  leader = 'editor';
  if (!frame) frame = requestAnimationFrame(syncFrame);
}

function syncFrame() {
  frame = 0;
  if (!enabled) return;
  if (leader === 'editor') movePreview();
  else moveEditor();
}

onBlocksChanged(() => {
  places.clear();
  if (!enabled) return;
  // Blocks built because the reader scrolled the preview there: the preview leads, it is not
  // sent back to the editor's place.
  const el = previewDocument()?.scrollingElement;
  if (el && movedByReader(el)) takeLead(el);
  if (!frame) frame = requestAnimationFrame(syncFrame);
});
window.addEventListener('resize', () => places.clear());

editor.onScroll(() => {
  if (Math.abs(editor.scrollTop() - editorSetTo) < 1) return;  // the scroll this module made
  editorSetTo = -1;
  followEditor();
});

// The frame runs no scripts, so its scroll events reach no listener: the page looks at its place.
setInterval(() => {
  if (!enabled || frame) return;
  const el = previewDocument()?.scrollingElement;
  if (!el || previewSetTo < 0) return;
  const top = el.scrollTop;
  if (Math.abs(top - previewSetTo) < 1) return;
  // A preview that changed its height under the view (blocks built, a picture loaded) moved
  // without the user: it follows the editor again rather than leading it.
  if (leader === 'editor' && !movedByReader(el)) {
    frame = requestAnimationFrame(syncFrame);
    return;
  }
  takeLead(el);
  frame = requestAnimationFrame(syncFrame);
}, 100);

// Whether the preview's place moved by more than its change of height explains (a browser keeps
// the view on its content as blocks above it grow or shrink, at most by that much): then the
// reader moved it.
function movedByReader(el) {
  if (previewSetTo < 0) return false;
  const moved = Math.abs(el.scrollTop - previewSetTo);
  if (moved < 1) return false;
  return moved > Math.abs(el.scrollHeight - previewHeightThen) + 1;
}

function takeLead(el) {
  previewSetTo = el.scrollTop;
  previewHeightThen = el.scrollHeight;
  leader = 'preview';
}

// What the block map can be read against now: the map and the shown blocks of the same fragment.
function current() {
  const shown = shownBlocks();
  if (!mapped.map || !shown || shown.html !== mapped.html || shown.blocks.length === 0 || !editor.topLine) return null;
  const el = shown.doc.scrollingElement;
  // Pictures that finished loading move the blocks after them without a change of the blocks.
  if (el.scrollHeight !== placesHeight) {
    places.clear();
    placesHeight = el.scrollHeight;
  }
  return { map: mapped.map, shown };
}

function movePreview() {
  const d = previewDocument();
  const el = d && d.scrollingElement;
  if (!el) return;
  const max = Math.max(0, el.scrollHeight - el.clientHeight);
  const fraction = editor.scrollFraction();
  let y;
  const at = current();
  // The ends meet the ends, whatever the blocks there.
  if (fraction <= 0) y = 0;
  else if (fraction >= 1) y = max;
  else if (!at) y = fraction * max;
  else y = previewYOfLine(at, editor.topLine());
  el.scrollTop = Math.round(Math.min(max, Math.max(0, y)));
  previewSetTo = el.scrollTop;
  previewHeightThen = el.scrollHeight;
}

function moveEditor() {
  const at = current();
  const el = previewDocument()?.scrollingElement;
  if (!el) return;
  const max = Math.max(0, el.scrollHeight - el.clientHeight);
  const top = el.scrollTop;
  previewSetTo = top;
  if (!at || top <= 0 || top >= max) {
    editor.scrollToFraction(max > 0 ? top / max : 0);
  } else {
    editor.scrollToLine(lineOfPreviewY(at, top));
  }
  editorSetTo = editor.scrollTop();
}

// The preview's place of a (fractional) source line.
export function previewYOfLine({ map, shown }, line) {
  const block = firstAbove(map.lines, line) - 1;
  if (block < 0) return 0;
  const first = map.lines[block];
  const next = block + 1 < map.lines.length ? map.lines[block + 1] : editor.lineCount();
  const part = next > first ? Math.min(1, (line - first) / (next - first)) : 0;
  const [top, bottom] = spanOf(shown, map, block);
  return top + part * (bottom - top);
}

// The source line shown at a place of the preview.
export function lineOfPreviewY({ map, shown }, y) {
  // The first block that reaches below y, found by halving (blocks lie top to bottom).
  let lo = 0;
  let hi = shown.blocks.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (placeOf(shown, mid)[1] <= y) lo = mid + 1;
    else hi = mid;
  }
  const block = Math.min(map.ends.length - 1, firstAbove(map.ends, shown.ends[lo] - 1));
  if (block < 0) return 0;
  const [top, bottom] = spanOf(shown, map, block);
  const first = map.lines[block];
  const next = block + 1 < map.lines.length ? map.lines[block + 1] : editor.lineCount();
  const part = bottom > top ? Math.min(1, Math.max(0, (y - top) / (bottom - top))) : 0;
  return first + part * (next - first);
}

// The place of the markup of the map's block in the preview: from the top of the first shown
// block it reaches into to the bottom of the last one.
function spanOf(shown, map, block) {
  const from = block > 0 ? map.ends[block - 1] : 0;
  const last = shown.blocks.length - 1;
  const first = Math.min(last, firstAbove(shown.ends, from));
  const end = Math.max(first, Math.min(last, firstAbove(shown.ends, map.ends[block]) - 1));
  return [placeOf(shown, first)[0], placeOf(shown, end)[1]];
}

// The top and bottom of a shown block in the preview's document; a block of white space alone
// sits where the block before it ends.
function placeOf(shown, i) {
  const known = places.get(i);
  if (known) return known;
  let place = null;
  for (let k = i; k >= 0 && !place; k -= 1) {
    const at = blockPlace(k);
    if (at) place = k === i ? at : [at[1], at[1]];
  }
  place ||= [0, 0];
  places.set(i, place);
  return place;
}
