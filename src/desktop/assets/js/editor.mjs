// The editor: CodeMirror when it is loaded, the plain text field otherwise.

import { firstAbove } from './blocks.mjs';
import { $ } from './dom.mjs';
import { countWords } from './text.mjs';
import { joinChange, textChange } from './text_change.mjs';

// CodeMirror, compiled into the program; a page loaded without it (a browser test of the bare page)
// falls back to the plain text field. Both answer the same small interface.
export const editor = window.CodeMirror ? codeEditor($('src')) : plainEditor($('src'));

function codeEditor(area) {
  const cm = window.CodeMirror.fromTextArea(area, {
    mode: { name: 'gfm', highlightFormatting: true },
    lineWrapping: true,
    indentUnit: 4,
    tabSize: 4,
    indentWithTabs: false,
    inputStyle: 'textarea',
    spellcheck: false,
    extraKeys: {
      Enter: 'newlineAndIndentContinueMarkdownList',
      Tab: (ed) => (ed.somethingSelected() ? ed.indentSelection('add') : ed.execCommand('insertSoftTab')),
      'Shift-Tab': (ed) => ed.indentSelection('subtract'),
      'Ctrl-F': 'findPersistent',
      'Ctrl-H': 'replace',
      'Shift-Ctrl-H': 'replaceAll',
      'Ctrl-G': 'findPersistentNext',
      'Shift-Ctrl-G': 'findPersistentPrev',
    },
  });
  const wrapper = cm.getWrapperElement();
  wrapper.setAttribute('aria-label', 'Markdown');
  // The placeholder of the text field, drawn while the editor is empty.
  const hint = document.createElement('pre');
  hint.className = 'CodeMirror-placeholder CodeMirror-line-like';
  hint.textContent = area.placeholder;
  hint.style.cssText = 'position:absolute;top:28px;left:0;right:0;margin:0;pointer-events:none;';
  const showHint = () => { hint.hidden = !(cm.lineCount() === 1 && cm.getLine(0) === ''); };
  wrapper.querySelector('.CodeMirror-scroll').append(hint);
  cm.on('changes', showHint);
  showHint();
  let blockStarts = () => null;
  skipFarColouring(cm, () => blockStarts());
  let clean = cm.changeGeneration(true);
  // The text's length and the spans it changed in, kept from the editor's own change events, so
  // that a refresh of a long document need not read and compare all of it: `changed` since the
  // text the preview's service last took, `since` since the last edit was handed out (mark).
  // The place of a change costs a walk over the lines before it: past MANY changes (a replace-all)
  // the span is taken as the whole text instead.
  const MANY = 64;
  let length = cm.getValue().length;
  let changed = null;
  let since = null;
  let changedCount = 0;
  let sinceCount = 0;
  let mark = 0;
  const wholeSpan = (span, grown) => ({ from: 0, to: length, delta: (span ? span.delta : 0) + grown });
  cm.on('change', (_, c) => {
    const removed = c.removed.reduce((n, line) => n + line.length, c.removed.length - 1);
    const inserted = c.text.reduce((n, line) => n + line.length, c.text.length - 1);
    length += inserted - removed;
    changedCount += 1;
    sinceCount += 1;
    const from = sinceCount <= MANY ? cm.indexFromPos(c.from) : 0;
    changed = changedCount <= MANY ? joinChange(changed, from, removed, inserted) : wholeSpan(changed, inserted - removed);
    since = sinceCount <= MANY ? joinChange(since, from, removed, inserted) : wholeSpan(since, inserted - removed);
  });
  const unitAt = (i) => (i >= 0 && i < length ? cm.getRange(cm.posFromIndex(i), cm.posFromIndex(i + 1)).charCodeAt(0) : 0);
  const splitsPair = (i) => isHighSurrogate(unitAt(i - 1)) && isLowSurrogate(unitAt(i));
  return {
    getValue: () => cm.getValue(),
    length: () => length,
    isBlank() {
      let blank = true;
      cm.getDoc().iter((line) => {
        blank = !/\S/.test(line.text);
        return !blank;
      });
      return blank;
    },
    // Words counted per line and kept on the line until its text changes: lines are parted by
    // white space, so their sum is the count of the whole text.
    countWords() {
      let n = 0;
      cm.getDoc().iter((line) => {
        if (line.tavrinWordsOf !== line.text) {
          line.tavrinWordsOf = line.text;
          line.tavrinWords = countWords(line.text);
        }
        n += line.tavrinWords;
      });
      return n;
    },
    // The edit that turns the text last confirmed as taken into the current one, and the mark to
    // confirm it with once taken. Never cuts a surrogate pair.
    pendingEdit() {
      mark += 1;
      since = null;
      sinceCount = 0;
      let { from, to, delta } = changed || { from: length, to: length, delta: 0 };
      if (splitsPair(from)) from -= 1;
      if (splitsPair(to)) to += 1;
      const inserted = cm.getRange(cm.posFromIndex(from), cm.posFromIndex(to));
      return { from, removed: to - delta - from, inserted, mark };
    },
    // The whole text, and the mark that confirms it as taken.
    wholeText() {
      mark += 1;
      since = null;
      sinceCount = 0;
      return { text: cm.getValue(), mark };
    },
    // No change since the text the service last took.
    isTaken: () => changed === null,
    // The service holds the current text already (it read the file the editor just loaded).
    markTaken() {
      mark += 1;
      since = null;
      sinceCount = 0;
      changed = null;
      changedCount = 0;
    },
    // What was handed out at `at` is what the service holds now: the changes since then remain.
    confirmEdit(at) {
      if (at !== mark) return;
      changed = since;
      changedCount = sinceCount;
    },
    isEmpty: () => cm.lineCount() === 1 && cm.getLine(0) === '',
    // Another document: its own undo history.
    load(text) {
      cm.setValue(text);
      cm.clearHistory();
      cm.setCursor(0, 0);
      cm.scrollTo(0, 0);
    },
    // The same document changed on disk: the reload can be undone, and the view stays where it was.
    reload(text) {
      const cursor = cm.getCursor();
      const scroll = cm.getScrollInfo();
      cm.setValue(text);
      cm.setCursor(cursor);
      cm.scrollTo(scroll.left, scroll.top);
    },
    mark: () => cm.changeGeneration(true),
    setClean(mark) { clean = mark; },
    isClean: () => cm.isClean(clean),
    onChange: (fn) => cm.on('changes', () => fn()),
    onPaste: (fn) => cm.on('paste', () => fn()),
    onScroll: (fn) => cm.on('scroll', () => fn()),
    scrollFraction() {
      const info = cm.getScrollInfo();
      return info.height > info.clientHeight ? info.top / (info.height - info.clientHeight) : 0;
    },
    scrollTop: () => cm.getScrollInfo().top,
    scrollToFraction(fraction) {
      const info = cm.getScrollInfo();
      cm.scrollTo(null, fraction * Math.max(0, info.height - info.clientHeight));
    },
    lineCount: () => cm.lineCount(),
    // The line at the top of the view, with the part of it scrolled past (2.5: half of line 2),
    // from the editor's own measure of its lines (no layout of the page).
    topLine() {
      const top = cm.getScrollInfo().top;
      const line = cm.lineAtHeight(top, 'local');
      const height = cm.getLineHandle(line).height || 1;
      return line + Math.min(1, Math.max(0, (top - cm.heightAtLine(line, 'local')) / height));
    },
    // Scrolls so that topLine() gives `at`.
    scrollToLine(at) {
      const line = Math.max(0, Math.min(cm.lineCount() - 1, Math.floor(at)));
      const y = cm.heightAtLine(line, 'local') + (at - line) * (cm.getLineHandle(line).height || 0);
      cm.scrollTo(null, Math.max(0, y));
    },
    // Where the text's top-level blocks start, as the preview's service last told (see
    // skipFarColouring).
    setBlockStarts(fn) { blockStarts = fn; },
    hasFocus: () => cm.hasFocus(),
    focus: () => cm.focus(),
    refresh: () => cm.refresh(),
    undo: () => cm.undo(),
    redo: () => cm.redo(),
    selectAll: () => cm.execCommand('selectAll'),
    // Typed text at the cursor, as a key press would put it there.
    insert: (text) => cm.replaceSelection(text),
  };
}

// CodeMirror colours the text in the background from the top down to the lines in view. After a
// jump far into a long document it would read every line in between, a book's worth of work and
// tens of megabytes of garbage that the window keeps long after. It starts instead at the start of
// a top-level block (which no fence or HTML block spans, so a fresh state reads it right) a
// thousand lines or so above the view, and goes on from there. `blockStarts` yields those lines
// (ascending) when known; without them CodeMirror goes its own way.
const FAR_LINES = 2000;
const RESTART_ABOVE = 1000;
function skipFarColouring(cm, blockStarts) {
  cm.on('viewportChange', (_, from) => {
    const doc = cm.getDoc();
    if (typeof doc.highlightFrontier !== 'number' || from - doc.highlightFrontier <= FAR_LINES) return;
    const starts = blockStarts();
    if (!starts || starts.length === 0) return;
    const start = starts[firstAbove(starts, from - RESTART_ABOVE) - 1];
    if (!(start > doc.highlightFrontier) || start >= cm.lineCount()) return;
    // A state kept on the line before is where CodeMirror's colouring of the next line starts.
    cm.getLineHandle(start - 1).stateAfter = window.CodeMirror.startState(cm.getMode());
    doc.highlightFrontier = start;
    doc.modeFrontier = Math.max(doc.modeFrontier, start);
  });
}

function plainEditor(area) {
  let clean = area.value;
  let taken = '';
  return {
    getValue: () => area.value,
    length: () => area.value.length,
    isBlank: () => area.value.trim() === '',
    countWords: () => countWords(area.value),
    pendingEdit() {
      const text = area.value;
      return { ...textChange(taken, text), mark: text };
    },
    wholeText: () => ({ text: area.value, mark: area.value }),
    confirmEdit(at) { taken = at; },
    markTaken() { taken = area.value; },
    isTaken: () => taken === area.value,
    isEmpty: () => area.value === '',
    load(text) { area.value = text; },
    reload(text) { area.value = text; },
    mark: () => area.value,
    setClean(mark) { clean = mark; },
    isClean: () => area.value === clean,
    onChange: (fn) => area.addEventListener('input', fn),
    onPaste: (fn) => area.addEventListener('paste', fn),
    onScroll: (fn) => area.addEventListener('scroll', fn),
    scrollFraction: () => (area.scrollHeight > area.clientHeight ? area.scrollTop / (area.scrollHeight - area.clientHeight) : 0),
    scrollTop: () => area.scrollTop,
    scrollToFraction(fraction) { area.scrollTop = fraction * Math.max(0, area.scrollHeight - area.clientHeight); },
    lineCount: () => area.value.split('\n').length,
    topLine: null,  // the plain field cannot tell its lines' places: sync goes by proportion
    setBlockStarts() {},
    hasFocus: () => document.activeElement === area,
    focus: () => area.focus(),
    refresh: () => {},
    undo: () => document.execCommand('undo'),
    redo: () => document.execCommand('redo'),
    selectAll: () => area.select(),
    insert(text) {
      area.setRangeText(text, area.selectionStart, area.selectionEnd, 'end');
      area.dispatchEvent(new Event('input'));
    },
  };
}

const isHighSurrogate = (c) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c) => c >= 0xdc00 && c <= 0xdfff;
