// The preview's blocks in the frame. Blocks equal to the shown ones at the start and the end stay
// as they are; only those between are parsed and swapped. Blocks are built near the change first and
// the rest a slice at a time between events (a long document only where it is looked at), so typing
// never waits for a whole document.

import { splitAfterChange, splitFragment } from './blocks.mjs';
import { previewDocument } from './preview.mjs';

// Work per slice of building (each slice is followed by a layout of the preview), and how much is
// built before the first paint.
const SLICE_MS = 20;
const FIRST_MS = 40;
// Blocks are parsed in runs of about this much markup, told apart by a comment only this page writes.
const RUN_CHARS = 32768;
const CUT = `tavrin-cut-${Math.random().toString(36).slice(2)}`;
// A longer preview builds only what comes into view: building it all costs a layout of the whole
// document per slice, which takes longer than typing can wait.
const LAZY_CHARS = 1000000;

// What the preview shows: the shell's text, the element that holds the blocks, the ends of the
// blocks in the fragment, and per block its first and last node (a stand-in until it is built).
// A block's markup is read from the shown fragment when needed (blockHtml): markup kept per block
// would keep each earlier fragment it was cut from alive, megabytes per keystroke.
const shown = {
  doc: null, head: null, tail: null, box: null, blocks: [], fillFrom: 0, fillTimer: 0, viewMoved: false,
  lazy: false, watch: 0, view: '', html: '', ends: [], plain: false,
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

export function showBlocks(d, html, change) {
  const part = change && shown.doc === d ? splitAfterChange(shown, html, change) : null;
  const next = part ? null : splitFragment(html);
  if (next && (shown.doc !== d || shown.head !== next.head || shown.tail !== next.tail)) {
    // A new shell: everything is built anew inside it.
    d.body.innerHTML = next.head + next.tail;
    let box = d.body;
    for (let i = 0; i < next.depth && box; i += 1) box = box.firstElementChild;
    if (!box) box = d.body;  // the shell did not parse as it read; the blocks then go in the body
    box.textContent = '';
    Object.assign(shown, { doc: d, head: next.head, tail: next.tail, box, blocks: [], ends: [], fillFrom: 0 });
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
  const box = shown.box;
  if (oldEnd > head) {
    const range = d.createRange();
    range.setStartBefore(old[head].first);
    range.setEndAfter(old[oldEnd - 1].last);
    range.deleteContents();
  }
  const before = oldEnd < old.length ? old[oldEnd].first : null;
  const made = [];
  if (newEnd > start) {
    // Stand-ins first, all in one insertion; the ones near the change are then built at once.
    const stand = d.createDocumentFragment();
    for (let i = start; i < newEnd; i += 1) {
      const block = { first: null, last: null, built: false };
      const el = d.createElement('div');
      el.className = 'tavrin-pending';
      el.style.height = `${Math.round(24 + fresh[i].length / 8)}px`;
      block.first = block.last = el;
      stand.append(el);
      made.push(block);
    }
    box.insertBefore(stand, before);
  }
  replaceSpan(old, head, oldEnd, made);
  if (part) {
    replaceSpan(shown.ends, part.from, part.to, part.ends);
    for (let i = part.from + part.ends.length; i < shown.ends.length; i += 1) shown.ends[i] += part.delta;
  } else {
    shown.ends = next.ends;
  }
  Object.assign(shown, { html, plain: part ? true : next.plain });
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
    let j = i;
    const start = i > 0 ? shown.ends[i - 1] : shown.head.length;
    while (j < to && !blocks[j].built && shown.ends[j] - start < RUN_CHARS) j += 1;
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
  const blocks = shown.blocks;
  const height = shown.doc.documentElement.clientHeight;
  const range = shown.doc.createRange();
  for (let first = true; first || performance.now() < until; first = false) {
    const from = blockInView();
    let to = from;
    let waiting = false;
    for (; to < blocks.length && to - from < 400; to += 1) {
      range.setStartBefore(blocks[to].first);
      range.setEndAfter(blocks[to].last);
      if (range.getBoundingClientRect().top >= height) break;
      waiting ||= !blocks[to].built;
    }
    if (!waiting) return;
    buildBlocks(from, to, Infinity);
  }
  shown.viewMoved = true;
  scheduleFill();
}

// The index of the first block that reaches into the preview's view, found by halving (blocks are
// laid out top to bottom; those that take no room are stepped over).
function blockInView() {
  const blocks = shown.blocks;
  const range = shown.doc.createRange();
  const bottomOf = (i) => {
    for (let k = i; k < blocks.length; k += 1) {
      range.setStartBefore(blocks[k].first);
      range.setEndAfter(blocks[k].last);
      const rect = range.getBoundingClientRect();
      if (rect.height > 0 || rect.width > 0) return rect.bottom;
    }
    return Infinity;
  };
  let lo = 0;
  let hi = blocks.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bottomOf(mid) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
