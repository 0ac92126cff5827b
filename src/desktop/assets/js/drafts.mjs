// Unsaved text survives a crash: a moment after typing stops, the host keeps the editor's text in
// the application folder; Save, Discard or a clean document removes it. At start the page offers
// what a window that ended without saving left behind, and restores nothing without asking.

import { call, quietly } from './bridge.mjs';
import { ask } from './dialogs.mjs';
import { currentPath, hasUnsavedEdits, restoreText } from './document.mjs';
import { editor } from './editor.mjs';
import { EDIT_CHARS, takenRevision } from './preview_edits.mjs';
import { basename } from './paths.mjs';
import { toast } from './toasts.mjs';

const KEEP_DELAY_MS = 2000;
let timer = 0;
let kept = false;  // this window has a draft on disk

async function keepNow() {
  clearTimeout(timer);
  timer = 0;
  if (hasUnsavedEdits()) {
    const res = await keepText(currentPath());
    kept = !!(res && res.ok);
    if (res && !res.ok) console.warn('tavrin: unsaved text not kept: ' + res.error);
  } else if (kept) {
    kept = false;
    await call('DiscardDraft');
  }
}

// A long text the preview's service holds already is kept from there, not sent again.
async function keepText(path) {
  const revision = editor.length() >= EDIT_CHARS ? takenRevision(editor) : 0;
  if (revision) {
    const res = await call('SaveDraftOfPreview', path, revision);
    if (res && res.ok) return res;
  }
  return call('SaveDraft', path, editor.getValue());
}

function keepSoon() {
  clearTimeout(timer);
  timer = setTimeout(() => quietly(keepNow()), KEEP_DELAY_MS);
}

editor.onChange(keepSoon);
// Saved, discarded, opened or reloaded: the draft follows at once.
window.addEventListener('tavrin-document-settled', () => quietly(keepNow()));

function whenText(savedAt) {
  return savedAt ? new Date(savedAt).toLocaleString() : 'an earlier session';
}

// Asks about each draft a window left behind, newest first. "Not Now" keeps the rest for the next
// start.
export async function offerDrafts() {
  const drafts = await call('LeftDrafts');
  if (!Array.isArray(drafts)) return;
  for (const d of drafts) {
    const name = d.path ? basename(d.path) : 'Untitled';
    const choice = await ask(`Restore unsaved text of ${name}?`, `tavrin ended before it was saved. The text from ${whenText(d.savedAt)} was kept${d.path ? ' (' + d.path + ')' : ''}.`, [
      { id: 'discard', label: 'Discard', first: true },
      { id: 'cancel', label: 'Not Now' },
      { id: 'restore', label: 'Restore', primary: true },
    ]);
    if (choice === 'cancel') return;
    if (choice === 'discard') {
      await call('DropDraft', d.id);
      continue;
    }
    const taken = await call('TakeDraft', d.id);
    if (!taken || !taken.ok) {
      toast(`Can't restore ${name}: ${(taken && taken.error) || 'unknown error'}`, 'err');
      continue;
    }
    if (!(await restoreText(taken.path || '', taken.text || ''))) return;
    await keepNow();  // this window holds the text now; the old draft can go
    await call('DropDraft', d.id);
    toast(`Restored unsaved text of ${name}`);
    return;
  }
}
