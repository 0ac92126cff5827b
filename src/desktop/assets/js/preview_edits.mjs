// Previews as edits of what the host keeps, with the map of the preview's blocks to source lines.

import { call, errorText } from './bridge.mjs';

// Sending a long text whole on every keystroke, and its HTML back, costs more than rendering it.
// The service keeps the text and the HTML of the last preview; the page sends the changed span of
// the text and gets back the changed span of the HTML, both counted in the units of JavaScript
// strings. The service refuses an edit of another text than the one it keeps as stale (it was
// restarted, or an answer was lost); the page then sends its whole text again.
// Short documents go the same way: only the edits carry the block map (see blockMap below).

// From this length on a document counts as long (the pause before a refresh follows its cost).
export const EDIT_CHARS = 65536;
// What the service keeps: its revision (0: nothing yet), the HTML of that revision, and the block
// map of that HTML: per top-level block of the text, the end of its markup in the HTML (UTF-16
// units) and the line it starts on; null when the host sent none. Its text is not kept here: the
// editor tells the span changed since the service took it (see pendingEdit in editor.mjs).
const held = { revision: 0, html: '', map: null };
let hostTakesEdits = true;

// The first preview of a document just read, asked for while the editor takes its text: {answer,
// sentAt}, or null.
let opening = null;

// The service kept the text of a document just read as `revision` (see ReadFile), which the editor
// is about to show: its preview is asked for now, and the text is not sent back. The caller tells
// the editor that the service holds its text once it is loaded (markTaken).
export function previewReadText(revision) {
  const sentAt = performance.now();
  const answer = call('PreviewEdit', revision, 0, 0, '');
  answer.catch(() => {});  // taken, or given up, by the next refresh
  opening = { answer, sentAt };
  Object.assign(held, { revision, html: '', map: null });
}

// The lines on which the held text's top-level blocks start, or null.
export function heldBlockStarts() {
  return held.map ? held.map.lines : null;
}

// The revision of the service's text when that is the editor's text now, else 0.
export function takenRevision(editor) {
  return !opening && editor.isTaken() ? held.revision : 0;
}

// The preview of the editor's text.
export async function renderPreview(editor) {
  if (opening) {
    const { answer, sentAt } = opening;
    opening = null;
    const res = await answer;
    // Another document read since, or the service restarted: the text goes whole below.
    if (res && res.ok) return takeAnswer(res, 0, sentAt);
    held.revision = 0;
  }
  if (hostTakesEdits) {
    try {
      const res = await sendEdit(editor, held.revision);
      return res && res.stale && held.revision ? await sendEdit(editor, 0) : res;
    } catch (e) {
      if (!/unknown operation/.test(errorText(e))) throw e;
      hostTakesEdits = false;  // a host without edits gets whole texts, as for short documents
    }
  }
  Object.assign(held, { revision: 0, html: '', map: null });
  return call('Preview', editor.getValue());
}

async function sendEdit(editor, base) {
  let edit;
  if (base) {
    edit = editor.pendingEdit();
  } else {
    const whole = editor.wholeText();
    edit = { from: 0, removed: 0, inserted: whole.text, mark: whole.mark };
  }
  const sentAt = performance.now();
  const res = await call('PreviewEdit', base, edit.from, edit.removed, edit.inserted);
  if (!res || !res.ok) return res;
  editor.confirmEdit(edit.mark);
  return takeAnswer(res, base, sentAt);
}

// The preview after the service's answer to an edit of revision `base` (0: of nothing). A document
// read meanwhile holds another revision now: the answer is of no use.
function takeAnswer(res, base, sentAt) {
  if (base && base !== held.revision) throw new Error('preview superseded by a document read since');
  const before = base ? held.html : '';
  // An unchanged preview keeps its string, so that it is not copied and cut into blocks anew.
  const same = res.removed === 0 && res.value === '';
  const html = same ? before : before.slice(0, res.from) + res.value + before.slice(res.from + res.removed);
  const map = res.map ? changedMap(base ? held.map : null, res.map, res.value.length - res.removed) : null;
  Object.assign(held, { revision: res.revision, html, map });
  const change = { base: before, from: res.from, removed: res.removed, inserted: res.value };
  return { ok: true, error: '', value: html, sentAt, change, map, balanced: res.balanced === true };
}

// The block map after the host's change of it: entries [from, from + removed) replaced, those
// after moved with the HTML (by `units`) and the text (by lineShift). Without a map to change (the
// host sent none before) there is none now either, unless the change is the whole map.
export function changedMap(map, change, units) {
  if (!map && change.from + change.removed > 0) return null;
  const ends = map ? map.ends : [];
  const lines = map ? map.lines : [];
  if (change.from + change.removed > ends.length) return null;
  const at = change.from + change.removed;
  const keep = ends.length - at;
  const out = { ends: new Array(change.from + change.ends.length + keep), lines: null };
  out.lines = new Array(out.ends.length);
  for (let i = 0; i < change.from; i += 1) {
    out.ends[i] = ends[i];
    out.lines[i] = lines[i];
  }
  for (let i = 0; i < change.ends.length; i += 1) {
    out.ends[change.from + i] = change.ends[i];
    out.lines[change.from + i] = change.lines[i];
  }
  const to = change.from + change.ends.length;
  for (let i = 0; i < keep; i += 1) {
    out.ends[to + i] = ends[at + i] + units;
    out.lines[to + i] = lines[at + i] + change.lineShift;
  }
  return out;
}
