// Previews of long documents as edits of what the host keeps.

import { call, errorText } from './bridge.mjs';
import { textChange } from './text_change.mjs';

// Sending a long text whole on every keystroke, and its HTML back, costs more than rendering it.
// The service keeps the text and the HTML of the last preview; the page sends the changed span of
// the text and gets back the changed span of the HTML, both counted in the units of JavaScript
// strings. The service refuses an edit of another text than the one it keeps as stale (it was
// restarted, or an answer was lost); the page then sends its whole text again.

export const EDIT_CHARS = 65536;
// What the service keeps: its revision (0: nothing yet), and the text and HTML of that revision.
const held = { revision: 0, text: '', html: '' };
let hostTakesEdits = true;

export async function renderPreview(text) {
  if (text.length >= EDIT_CHARS && hostTakesEdits) {
    try {
      const res = await sendEdit(text, held.revision);
      return res && res.stale && held.revision ? await sendEdit(text, 0) : res;
    } catch (e) {
      if (!/unknown operation/.test(errorText(e))) throw e;
      hostTakesEdits = false;  // a host without edits gets whole texts, as for short documents
    }
  }
  held.revision = 0;
  return call('Preview', text);
}

async function sendEdit(text, base) {
  const edit = base ? textChange(held.text, text) : { from: 0, removed: 0, inserted: text };
  const sentAt = performance.now();
  const res = await call('PreviewEdit', base, edit.from, edit.removed, edit.inserted);
  if (!res || !res.ok) return res;
  const before = base ? held.html : '';
  const html = before.slice(0, res.from) + res.value + before.slice(res.from + res.removed);
  Object.assign(held, { revision: res.revision, text, html });
  const change = { base: before, from: res.from, removed: res.removed, inserted: res.value };
  return { ok: true, error: '', value: html, sentAt, change };
}
