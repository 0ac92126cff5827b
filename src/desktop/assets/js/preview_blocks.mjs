// The preview's blocks in the frame. Blocks equal to the shown ones at the start and the end stay
// as they are; only those between are parsed and swapped. Blocks are built near the change first and
// the rest a slice at a time between events (a long document only where it is looked at), so typing
// never waits for a whole document.
//
// The blocks sit in chunks of a few hundred: plain divs, through which margins collapse as they do
// between the blocks themselves, so the preview looks the same. A layout then steps over a few
// hundred chunks rather than every block of a book, and a chunk none of whose blocks is built yet
// is a single stand-in of their estimated height.

import { splitAfterChange, splitAtEnds, splitFragment } from './blocks.mjs';
import { previewDocument } from './preview.mjs';

// Work per slice of building (each slice is followed by a layout of the preview), and how much is
// built before the first paint.
const SLICE_MS = 20;
const FIRST_MS = 40;
// Blocks are parsed in runs of about this much markup, told apart by a comment only this page writes.
const RUN_CHARS = 32768;
const CUT = `tavrin-cut-${Math.random().toString(36).slice(2)}`;
// A longer preview builds only what comes into view: building it all costs a layout of the whole
// document per slice, which takes longer than typing can wait, and the window's memory grows with
// every block built (a 300 KB document built whole took 90 MB more than one built where looked at).
const LAZY_CHARS = 400000;
// Blocks per chunk; a chunk that grows past twice this is cut anew.
const CHUNK = 256;

// What the preview shows: the shell's text, the element that holds the chunks, the ends of the
// blocks in the fragment, per block its first and last node (a stand-in until it is built; none
// while its chunk is a stand-in as a whole), and the chunks: their element, how many blocks they
// hold and whether those have elements of their own (open).
// A block's markup is read from the shown fragment when needed (blockHtml): markup kept per block
// would keep each earlier fragment it was cut from alive, megabytes per keystroke.
const shown = {
  doc: null, head: null, tail: null, box: null, blocks: [], chunks: [], starts: null, fillFrom: 0, fillTimer: 0,
  viewMoved: false, lazy: false, watch: 0, view: '', html: '', ends: [], plain: false,
};

// The shown blocks while they are those of the preview's document (null before): the fragment,
// the ends of its blocks in it (UTF-16 units), and per block its first and last node.
export function shownBlocks() {
  return shown.doc && shown.doc === previewDocument() ? shown : null;
}

// Told after every change of the shown blocks, when their places may have moved.
let blocksChanged = () => {};
export function onBlocksChanged(fn) {
  blocksChanged = fn;
}

// `ends`, when given, are the ends of the fragment's blocks as the service rendered them, each
// the end of whole elements (see splitAtEnds).
export function showBlocks(d, html, change, ends) {
  if (shown.doc === d && shown.html === html) return;  // already shown
  const part = change && shown.doc === d ? splitAfterChange(shown, html, change) : null;
  const next = part ? null : (ends && splitAtEnds(html, ends)) || splitFragment(html);
  if (next && (shown.doc !== d || shown.head !== next.head || shown.tail !== next.tail)) {
    // A new shell: everything is built anew inside it.
    d.body.innerHTML = next.head + next.tail;
    let box = d.body;
    for (let i = 0; i < next.depth && box; i += 1) box = box.firstElementChild;
    if (!box) box = d.body;  // the shell did not parse as it read; the blocks then go in the body
    box.textContent = '';
    Object.assign(shown, { doc: d, head: next.head, tail: next.tail, box, blocks: [], chunks: [], starts: null, ends: [], fillFrom: 0 });
  }
  const old = shown.blocks;
  const oldHtml = (i) => blockHtml(i);  // read before the fragment and the ends change below
  // The shown blocks [head, oldEnd) give way to fresh[start, newEnd); equal ones at either end stay.
  const fresh = part ? part.blocks : next.blocks;
  let head = part ? part.from : 0;
  let oldEnd = part ? part.to : old.length;
  let start = 0;
  let newEnd = fresh.length;
  while (head < oldEnd && start < newEnd && oldHtml(head) === fresh[start]) {
    head += 1;
    start += 1;
  }
  while (oldEnd > head && newEnd > start && oldHtml(oldEnd - 1) === fresh[newEnd - 1]) {
    oldEnd -= 1;
    newEnd -= 1;
  }
  if (part) {
    replaceSpan(shown.ends, part.from, part.to, part.ends);
    for (let i = part.from + part.ends.length; i < shown.ends.length; i += 1) shown.ends[i] += part.delta;
  } else {
    shown.ends = next.ends;
  }
  Object.assign(shown, { html, plain: part ? true : next.plain });
  const made = [];
  for (let i = start; i < newEnd; i += 1) made.push({ first: null, last: null, built: false });
  if (oldEnd > head || made.length > 0) replaceBlocks(head, oldEnd, made);
  shown.fillFrom = Math.min(shown.fillFrom, head);
  shown.lazy = html.length > LAZY_CHARS;
  if (shown.lazy) watchView();
  buildBlocks(head, head + made.length, performance.now() + FIRST_MS);
  // The change may lie outside the view, and the view may now show blocks still waiting.
  shown.viewMoved = true;
  scheduleFill();
  blocksChanged();
}

// The markup of shown block i, white space before it included.
function blockHtml(i) {
  return shown.html.slice(i > 0 ? shown.ends[i - 1] : shown.head.length, shown.ends[i]);
}

// The height a stand-in for block i takes (the ends must be those of the new fragment).
function estimate(i) {
  return Math.round(24 + (shown.ends[i] - (i > 0 ? shown.ends[i - 1] : shown.head.length)) / 8);
}

// Replaces list[from, to) by items in place; a long list is not copied for a short change.
function replaceSpan(list, from, to, items) {
  if (items.length < 10000) {
    list.splice(from, to - from, ...items);
    return;
  }
  const rest = list.splice(to);
  list.length = from;
  for (const item of items) list.push(item);
  for (const item of rest) list.push(item);
}

// The index of the first block of each chunk, made again after the chunks change.
function chunkStarts() {
  if (!shown.starts) {
    shown.starts = new Array(shown.chunks.length);
    let at = 0;
    shown.chunks.forEach((chunk, k) => {
      shown.starts[k] = at;
      at += chunk.size;
    });
  }
  return shown.starts;
}

// The chunk that holds block i.
function chunkOf(i) {
  const starts = chunkStarts();
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= i) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// A stand-in for one waiting block.
function standIn(i) {
  const el = shown.doc.createElement('div');
  el.className = 'tavrin-pending';
  el.style.height = `${estimate(i)}px`;
  return el;
}

// Shown blocks [head, oldEnd) give way to `made` (not built). Within one open chunk the nodes are
// swapped in place; otherwise the chunks the change touches are cut anew around their blocks.
function replaceBlocks(head, oldEnd, made) {
  const { blocks, chunks } = shown;
  const d = shown.doc;
  if (chunks.length > 0) {
    const a = chunkOf(Math.min(head, blocks.length - 1));
    const c = oldEnd > head ? chunkOf(oldEnd - 1) : a;
    const chunk = chunks[a];
    const size = chunk.size - (oldEnd - head) + made.length;
    if (a === c && chunk.open && size > 0 && size <= 2 * CHUNK) {
      if (oldEnd > head) {
        const range = d.createRange();
        range.setStartBefore(blocks[head].first);
        range.setEndAfter(blocks[oldEnd - 1].last);
        range.deleteContents();
      }
      const before = oldEnd < chunkStarts()[a] + chunk.size ? blocks[oldEnd].first : null;
      const stand = d.createDocumentFragment();
      made.forEach((block, k) => {
        block.first = block.last = standIn(head + k);
        stand.append(block.first);
      });
      chunk.el.insertBefore(stand, before);
      chunk.size = size;
      replaceSpan(blocks, head, oldEnd, made);
      shown.starts = null;
      return;
    }
    const lo = chunkStarts()[a];
    const hi = chunkStarts()[c] + chunks[c].size;
    const list = [...blocks.slice(lo, head), ...made, ...blocks.slice(oldEnd, hi)];
    replaceSpan(blocks, head, oldEnd, made);
    const fresh = makeChunks(list, lo);
    const after = c + 1 < chunks.length ? chunks[c + 1].el : null;
    for (let k = a; k <= c; k += 1) chunks[k].el.remove();
    const els = d.createDocumentFragment();
    for (const f of fresh) els.append(f.el);
    shown.box.insertBefore(els, after);
    replaceSpan(chunks, a, c + 1, fresh);
  } else {
    replaceSpan(blocks, 0, 0, made);
    const fresh = makeChunks(made, 0);
    const els = d.createDocumentFragment();
    for (const f of fresh) els.append(f.el);
    shown.box.append(els);
    shown.chunks = fresh;
  }
  shown.starts = null;
}

// Chunks for `list`, the blocks from index `at` on: a chunk of waiting blocks is one stand-in;
// one with built blocks holds their nodes (moved here) and a stand-in for each waiting block.
function makeChunks(list, at) {
  const d = shown.doc;
  const out = [];
  for (let k = 0; k < list.length; k += CHUNK) {
    const part = list.slice(k, k + CHUNK);
    const chunk = { el: null, size: part.length, open: part.some((b) => b.built), folded: null };
    if (!chunk.open) {
      let height = 0;
      part.forEach((block, n) => {
        height += estimate(at + k + n);
        block.first = block.last = null;
      });
      chunk.el = pendingChunk(height);
    } else {
      chunk.el = d.createElement('div');
      chunk.el.className = 'tavrin-chunk';
      part.forEach((block, n) => {
        if (block.built) {
          for (let node = block.first, stop = block.last.nextSibling; node !== stop;) {
            const following = node.nextSibling;
            chunk.el.append(node);
            node = following;
          }
        } else {
          block.first = block.last = standIn(at + k + n);
          chunk.el.append(block.first);
        }
      });
    }
    out.push(chunk);
  }
  return out;
}

function pendingChunk(height) {
  const el = shown.doc.createElement('div');
  el.className = 'tavrin-pending';
  el.style.height = `${height}px`;
  return el;
}

// Gives the waiting blocks of chunk k a stand-in each, of the same total height (and margins, for
// a chunk folded back), so that some of them can be built.
function openChunk(k) {
  const chunk = shown.chunks[k];
  if (chunk.open) return;
  const el = shown.doc.createElement('div');
  el.className = 'tavrin-chunk';
  const from = chunkStarts()[k];
  const to = from + chunk.size;
  let scale = 1;
  if (chunk.folded) {
    let total = 0;
    for (let i = from; i < to; i += 1) total += estimate(i);
    scale = chunk.folded.height / total;
  }
  for (let i = from; i < to; i += 1) {
    const block = shown.blocks[i];
    block.first = block.last = standIn(i);
    if (chunk.folded) block.first.style.height = `${estimate(i) * scale}px`;
    el.append(block.first);
  }
  if (chunk.folded) {
    el.firstChild.style.marginTop = chunk.folded.top;
    el.lastChild.style.marginBottom = chunk.folded.bottom;
  }
  chunk.el.replaceWith(el);
  Object.assign(chunk, { el, open: true, folded: null });
}

// A long preview keeps this many chunks built; those farthest from the view fold back into one
// stand-in each, so that reading a whole book does not build all of it at once.
const OPEN_CHUNKS = 16;

function foldFarChunks() {
  const chunks = shown.chunks;
  const near = chunkInView();
  const open = [];
  chunks.forEach((chunk, k) => { if (chunk.open && Math.abs(k - near) > 2) open.push(k); });
  if (open.length <= OPEN_CHUNKS) return;
  open.sort((a, b) => Math.abs(b - near) - Math.abs(a - near));
  for (const k of open.slice(0, open.length - OPEN_CHUNKS)) foldChunk(k);
  blocksChanged();
}

// Folds open chunk k into one stand-in that takes its room: its height, and the margins of its first
// and last element, which collapse with those around it as the chunk's did.
function foldChunk(k) {
  const chunk = shown.chunks[k];
  const el = chunk.el;
  const view = shown.doc.defaultView;
  const first = el.firstElementChild;
  const last = el.lastElementChild;
  const folded = {
    height: el.getBoundingClientRect().height,
    top: first ? view.getComputedStyle(first).marginTop : '0px',
    bottom: last ? view.getComputedStyle(last).marginBottom : '0px',
  };
  const stand = pendingChunk(0);
  stand.style.height = `${folded.height}px`;
  stand.style.marginTop = folded.top;
  stand.style.marginBottom = folded.bottom;
  el.replaceWith(stand);
  const from = chunkStarts()[k];
  for (let i = from; i < from + chunk.size; i += 1) Object.assign(shown.blocks[i], { first: null, last: null, built: false });
  Object.assign(chunk, { el: stand, open: false, folded });
}

// Builds the waiting blocks among blocks[from, to) a run at a time until the time `until`;
// yields the index reached.
function buildBlocks(from, to, until) {
  const blocks = shown.blocks;
  let i = from;
  while (i < to && performance.now() < until) {
    if (blocks[i].built) {
      i += 1;
      continue;
    }
    // A run stays within its chunk.
    const k = chunkOf(i);
    openChunk(k);
    const stop = Math.min(to, chunkStarts()[k] + shown.chunks[k].size);
    let j = i;
    const start = i > 0 ? shown.ends[i - 1] : shown.head.length;
    while (j < stop && !blocks[j].built && shown.ends[j] - start < RUN_CHARS) j += 1;
    if (j === i) j += 1;
    buildRun(i, j);
    i = j;
  }
  return i;
}

// Parses a run of waiting blocks in one go, as the browser parses them inside the shell, with a
// comment between blocks to tell their nodes apart. Should the parser put a comment anywhere but
// between the blocks (markup whose nesting the scan misread), each block is parsed alone instead.
function buildRun(from, to) {
  const run = shown.blocks.slice(from, to);
  const range = shown.doc.createRange();
  range.selectNodeContents(shown.box);
  const markup = [];
  for (let i = from; i < to; i += 1) markup.push(blockHtml(i));
  const nodes = range.createContextualFragment(markup.join(`<!--${CUT}-->`));
  const cuts = [];
  for (let node = nodes.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === Node.COMMENT_NODE && node.data === CUT) cuts.push(node);
  }
  if (cuts.length !== run.length - 1 && run.length > 1) {
    for (let i = from; i < to; i += 1) buildRun(i, i + 1);
    return;
  }
  const placed = [];
  let start = nodes.firstChild;
  for (let k = 0; k < run.length; k += 1) {
    const stop = cuts[k] || null;
    let first = start;
    let last = stop ? stop.previousSibling : nodes.lastChild;
    if (first === stop) {  // a block that makes no nodes keeps its place with an empty text
      first = last = shown.doc.createTextNode('');
      nodes.insertBefore(first, stop);
    }
    placed.push([first, last]);
    start = stop ? stop.nextSibling : null;
  }
  for (const cut of cuts) cut.remove();
  const span = shown.doc.createRange();
  span.setStartBefore(run[0].first);
  span.setEndAfter(run[run.length - 1].last);
  span.deleteContents();
  span.insertNode(nodes);
  run.forEach((block, k) => Object.assign(block, { first: placed[k][0], last: placed[k][1], built: true }));
  blocksChanged();
}

// The top and bottom of shown block i in the preview's document (null for a block of white space
// alone). A block whose chunk is one stand-in gets its share of the stand-in by estimated height.
export function blockPlace(i) {
  const k = chunkOf(i);
  const chunk = shown.chunks[k];
  if (!chunk.open) {
    const from = chunkStarts()[k];
    let before = 0;
    let total = 0;
    for (let n = from; n < from + chunk.size; n += 1) {
      if (n === i) before = total;
      total += estimate(n);
    }
    const top = chunk.el.offsetTop;
    const scale = chunk.el.offsetHeight / total;
    return [top + before * scale, top + (before + estimate(i)) * scale];
  }
  const block = shown.blocks[i];
  let top = Infinity;
  let bottom = -Infinity;
  for (let node = block.first; node; node = node.nextSibling) {
    if (node.nodeType === 1) {
      top = Math.min(top, node.offsetTop);
      bottom = Math.max(bottom, node.offsetTop + node.offsetHeight);
    }
    if (node === block.last) break;
  }
  return top <= bottom ? [top, bottom] : null;
}

function scheduleFill() {
  if (!shown.fillTimer && shown.doc) shown.fillTimer = setTimeout(fillSome, 0);
}

// Builds waiting blocks for a slice of time: those in view first, then, unless the document is
// long, onward from the first change; schedules the next slice while any are left.
function fillSome() {
  shown.fillTimer = 0;
  if (shown.doc !== previewDocument()) return;
  const until = performance.now() + SLICE_MS;
  if (shown.viewMoved) {
    shown.viewMoved = false;
    buildView(until);
  }
  if (shown.lazy) return;
  shown.fillFrom = buildBlocks(shown.fillFrom, shown.blocks.length, until);
  if (shown.fillFrom < shown.blocks.length) scheduleFill();
}

// A long preview builds what scrolling brings into view. The frame runs no scripts, so its own
// scroll events reach no listener; the page looks at its position instead.
function watchView() {
  if (shown.watch) return;
  shown.watch = setInterval(() => {
    const d = shown.doc;
    if (!shown.lazy || d !== previewDocument()) {
      clearInterval(shown.watch);
      shown.watch = 0;
      return;
    }
    const view = `${d.scrollingElement.scrollTop} ${d.documentElement.clientHeight}`;
    if (view !== shown.view) {
      shown.view = view;
      shown.viewMoved = true;
      scheduleFill();
    }
  }, 100);
}

// Builds the waiting blocks in view. Built blocks take another height than their stand-ins, so
// the view is measured again until all it shows is built.
function buildView(until) {
  for (let first = true; first || performance.now() < until; first = false) {
    const [from, to, waiting] = blocksInView();
    if (!waiting) {
      if (shown.lazy) foldFarChunks();
      return;
    }
    buildBlocks(from, to, Infinity);
  }
  shown.viewMoved = true;
  scheduleFill();
}

// The blocks [from, to) that reach into the preview's view (at most 400), and whether any of them
// waits to be built. The chunks in view are opened, which moves nothing: their blocks' stand-ins
// take the chunk's height between them.
function blocksInView() {
  const { blocks, chunks } = shown;
  const height = shown.doc.documentElement.clientHeight;
  const range = shown.doc.createRange();
  let from = -1;
  let to = -1;
  let waiting = false;
  for (let k = chunkInView(); k < chunks.length; k += 1) {
    if (chunks[k].el.getBoundingClientRect().top >= height) break;
    openChunk(k);
    const start = chunkStarts()[k];
    for (let i = start; i < start + chunks[k].size; i += 1) {
      range.setStartBefore(blocks[i].first);
      range.setEndAfter(blocks[i].last);
      const rect = range.getBoundingClientRect();
      if (rect.top >= height || (from >= 0 && i - from >= 400)) return [from, to, waiting];
      // Above the view, or built and taking no room: nothing to build there.
      if (from < 0 && (rect.bottom <= 0 || (rect.height === 0 && rect.width === 0))) continue;
      if (from < 0) from = i;
      to = i + 1;
      waiting ||= !blocks[i].built;
    }
  }
  return [from, to, waiting];
}

// The index of the first chunk that reaches into the preview's view, found by halving (chunks are
// laid out top to bottom).
function chunkInView() {
  const chunks = shown.chunks;
  let lo = 0;
  let hi = chunks.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (chunks[mid].el.getBoundingClientRect().bottom <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
