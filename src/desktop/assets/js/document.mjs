// The open document: opening, saving, unsaved edits and changes on disk.

import { batch, showEditor } from './batch.mjs';
import { call, errorText, quietly } from './bridge.mjs';
import { ask, asking } from './dialogs.mjs';
import { $ } from './dom.mjs';
import { editor } from './editor.mjs';
import { editorTakesKeys } from './focus.mjs';
import { cannot, reasonOf } from './messages.mjs';
import { basename } from './paths.mjs';
import { nextPaint, refreshPreview, refreshPreviewNow } from './preview.mjs';
import { previewReadText } from './preview_edits.mjs';
import { looksLikeText } from './text.mjs';
import { toast } from './toasts.mjs';

// The open file: its path (empty for a new document) and its stamp on disk when last read or saved.
// format: how its file stores the text ({encoding, bom, lineEnds}, as the host read it; the host
// saves it so); missing: gone from disk.
const doc = { path: '', stamp: '', format: null, missing: false };
let saving = false;

export const docName = $('doc-name');

// Unsaved edits: the text differs from what was opened or last saved. An empty new document has
// nothing to lose.
function isDirty() {
  if (doc.missing) return true;  // the text is only in the editor now
  if (editor.isClean()) return false;
  return doc.path !== '' || !editor.isEmpty();
}

// For the keeper of unsaved text (drafts.mjs).
export const hasUnsavedEdits = () => isDirty();
export const currentPath = () => doc.path;

// The document became what is on disk, or a new one: the kept unsaved text is looked at again.
function settled() {
  window.dispatchEvent(new Event('tavrin-document-settled'));
}

// The window shows the page's title: "notes.md • — tavrin" with unsaved edits.
export function updateTitle() {
  const name = docName.dataset.editorName || '';
  const dirty = isDirty();
  document.title = !name && !dirty ? 'tavrin' : (name || 'Untitled') + (dirty ? ' •' : '') + ' — tavrin';
}

// Before the editor's text is replaced or the window closes: Save, Discard or Cancel. Yields true
// when the work may go on.
async function settleEdits() {
  if (!isDirty()) return true;
  const name = docName.dataset.editorName || 'Untitled';
  const choice = await ask(`Save changes to ${name}?`, 'Your changes will be lost if you don’t save them.', [
    { id: 'discard', label: 'Discard', first: true },
    { id: 'cancel', label: 'Cancel' },
    { id: 'save', label: 'Save', primary: true },
  ]);
  if (choice === 'save') return saveDocument(false);
  return choice === 'discard';
}

export function setDocName(name) {
  const text = (name || '').trim();
  docName.textContent = text;
  docName.hidden = text === '';
}

function setEditorName(name) {
  docName.dataset.editorName = name;
  if (!batch) setDocName(name);
  updateTitle();
}

// The file's stamp on disk; missing is true when nothing is at the path any more.
async function diskState(path) {
  try {
    const res = await call('FileStamp', path);
    if (res && res.ok) return { stamp: res.value || '', missing: false };
    return { stamp: '', missing: /no such file or directory|not a directory/i.test((res && res.error) || '') };
  } catch {
    return { stamp: '', missing: false };
  }
}

async function stampOf(path) {
  return (await diskState(path)).stamp;
}

const ENCODING_NAMES = { 'utf-8': 'UTF-8', 'windows-1252': 'Windows-1252' };

// encoding: the one the user chose ("utf-8", "windows-1252"), or empty to read UTF-8 and say so
// when the file is not. The host remembers how the file stored its text and saves it that way.
export async function openFile(path, encoding) {
  if (!(await settleEdits())) return;
  const asked = performance.now();
  const res = await call('ReadFile', path, encoding || '', true);
  if (!res || !res.ok) {
    toast(cannot('read', path, res && res.error), 'err');
    return;
  }
  const text = res.value || '';
  if (!encoding && !looksLikeText(text)) {
    const choice = await ask(`${basename(path)} doesn’t look like text`, 'It may be a picture, an archive or a program. Opening it shows its bytes as text.', [
      { id: 'cancel', label: 'Cancel' },
      { id: 'open', label: 'Open anyway', primary: true },
    ]);
    if (choice !== 'open') return;
  }
  showEditor();
  // The service kept the text it read for the preview, which renders while the editor takes it.
  // The editor parts lines at a lone CR as well, so such a text is sent as the editor holds it.
  const kept = res.previewRevision > 0 && !text.includes('\r');
  if (kept) previewReadText(res.previewRevision);
  editor.load(text);
  if (kept) editor.markTaken();
  nextPaint().then(() => console.info('tavrin-open ' + JSON.stringify({ chars: text.length, ms: Math.round(performance.now() - asked) })));
  editor.setClean(editor.mark());
  doc.path = path;
  doc.stamp = '';
  doc.format = formatOf(res);
  doc.missing = false;
  setEditorName(basename(path));
  showDocFormat();
  if (!encoding && res.badBytes > 0) notUtf8Notice(path, res.badBytes);
  settled();
  // The preview's render starts at once; the file's stamp is asked for while it runs.
  const preview = refreshPreviewNow();
  doc.stamp = await stampOf(path);
  await preview;
}

// Text kept from a window that ended without saving, put back as unsaved edits of its file (or
// of a new document): Save then writes it where it belongs. Yields false when the user kept the
// current edits instead.
export async function restoreText(path, text) {
  if (!(await settleEdits())) return false;
  showEditor();
  let onDisk = '';
  let format = null;
  let missing = false;
  if (path) {
    const res = await call('ReadFile', path, '');
    if (res && res.ok) {
      onDisk = res.value || '';
      format = formatOf(res);
    } else {
      missing = true;
    }
  } else {
    await call('NewDocument');
  }
  editor.load(onDisk);
  editor.setClean(editor.mark());
  editor.reload(text);
  doc.path = path;
  doc.stamp = '';
  doc.format = format;
  doc.missing = missing;
  setEditorName(path ? basename(path) : '');
  showDocFormat();
  if (path && !missing) doc.stamp = await stampOf(path);
  await refreshPreview();
  editor.focus();
  return true;
}

// The bytes UTF-8 cannot read are shown as � and Save leaves the file alone until the user
// reopens it in the older encoding most such files use, or writes UTF-8 with Save As.
function notUtf8Notice(path, badBytes) {
  const name = basename(path);
  const count = badBytes === 1 ? '1 byte' : `${badBytes} bytes`;
  toast(`${name} is not valid UTF-8: ${count} can't be read and show as �. Save keeps the file as it is until you reopen it as Windows-1252 (or Save As writes UTF-8).`, 'err', [
    { label: 'Reopen as Windows-1252', run: () => (path === doc.path ? openFile(path, 'windows-1252') : Promise.resolve()) },
  ]);
}

function formatOf(res) {
  return { encoding: res.encoding || 'utf-8', bom: !!res.bom, lineEnds: res.lineEnds === 'crlf' ? 'crlf' : 'lf' };
}

// The encoding and line ends the file keeps, beside the counts, when they are not the usual ones.
function showDocFormat() {
  const f = doc.format;
  const parts = [];
  if (f && f.encoding !== 'utf-8') parts.push(ENCODING_NAMES[f.encoding] || f.encoding);
  if (f && f.bom) parts.push('UTF-8 with BOM');
  if (f && f.lineEnds === 'crlf') parts.push('CRLF');
  const el = $('doc-format');
  el.textContent = parts.join(' · ');
  el.hidden = parts.length === 0;
}

export async function newDocument() {
  if (!(await settleEdits())) return;
  showEditor();
  editor.load('');
  editor.setClean(editor.mark());
  doc.path = '';
  doc.stamp = '';
  doc.format = null;
  doc.missing = false;
  setEditorName('');
  showDocFormat();
  settled();
  await call('NewDocument');
  await refreshPreview();
  editor.focus();
}

// Save writes the open file back; Save As (or a new document) asks where. A failed save keeps the
// text in the editor and says why.
export async function saveDocument(saveAs) {
  const mark = editor.mark();
  const text = editor.getValue();
  const target = saveAs ? '' : doc.path;
  saving = true;
  try {
    const res = target ? await call('SaveText', target, text) : await call('SaveTextAs', text);
    if (!res || !res.ok) {
      const error = (res && res.error) || '';
      toast(target ? cannot('save', target, error) : `Can't save: ${reasonOf(error) || 'unknown error'}`, 'err');
      return false;
    }
    if (!res.value) return false;  // the dialog was cancelled
    if (saveAs && doc.format) {
      // Save As writes UTF-8 and keeps the line ends (and the mark of a UTF-8 file).
      const f = doc.format;
      doc.format = { encoding: 'utf-8', bom: f.encoding === 'utf-8' && f.bom, lineEnds: f.lineEnds };
      showDocFormat();
    }
    doc.path = res.value;
    doc.missing = false;
    editor.setClean(mark);
    setEditorName(basename(res.value));
    settled();
    doc.stamp = await stampOf(res.value);
    toast('Saved ' + res.value);
    return true;
  } catch (e) {
    toast(errorText(e), 'err');
    return false;
  } finally {
    saving = false;
    editorTakesKeys();
  }
}

export async function quit() {
  if (await settleEdits()) await call('Quit');
}

// The open file changed on disk: without edits it is read again; with edits the user chooses.
// A file deleted or moved away is said once; the text stays, counts as unsaved, and Save writes
// it again at its path.
let checkingDisk = false;

async function checkDisk() {
  if (!doc.path || !doc.stamp || checkingDisk || saving || asking) return;
  checkingDisk = true;
  try {
    const path = doc.path;
    const state = await diskState(path);
    if (path !== doc.path) return;
    if (state.missing) {
      if (!doc.missing) {
        doc.missing = true;
        updateTitle();
        toast(`${basename(path)} was deleted or moved on disk. Its text is still here; Save writes it again.`, 'err');
      }
      return;
    }
    const stamp = state.stamp;
    if (!stamp) return;
    if (doc.missing) {
      doc.missing = false;
      updateTitle();
    }
    if (stamp === doc.stamp) return;
    doc.stamp = stamp;
    if (!isDirty()) {
      await reloadFromDisk(path);
      return;
    }
    const choice = await ask(`${basename(path)} changed on disk`, 'Reload it and lose your changes, or keep your version?', [
      { id: 'keep', label: 'Keep Mine' },
      { id: 'reload', label: 'Reload', primary: true },
    ]);
    if (choice === 'reload') await reloadFromDisk(path);
  } finally {
    checkingDisk = false;
  }
}

async function reloadFromDisk(path) {
  const chosen = doc.format && doc.format.encoding !== 'utf-8' ? doc.format.encoding : '';
  const res = await call('ReadFile', path, chosen);
  if (!res || !res.ok) {
    toast(cannot('read', path, res && res.error), 'err');
    return;
  }
  if (path !== doc.path) return;
  editor.reload(res.value || '');
  editor.setClean(editor.mark());
  doc.format = formatOf(res);
  showDocFormat();
  updateTitle();
  settled();
  toast('Reloaded ' + basename(path) + ' — it changed on disk');
  await refreshPreview();
}

setInterval(() => quietly(checkDisk()), 2000);
window.addEventListener('focus', () => quietly(checkDisk()));
