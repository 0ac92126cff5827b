// Exporting the open document or the listed files, and copying for online word processors.

import { batch, showEditor } from './batch.mjs';
import { call, errorText } from './bridge.mjs';
import { $ } from './dom.mjs';
import { editor } from './editor.mjs';
import { editorTakesKeys } from './focus.mjs';
import { basename, dirname, withoutExtension } from './paths.mjs';
import { renderSettings } from './settings.mjs';
import { loadStatus, st } from './status.mjs';
import { toast } from './toasts.mjs';

const ACTIONS = {
  docx: { tag: 'Word', name: 'Word' },
  pdf: { tag: 'PDF', name: 'PDF' },
  html: { tag: 'HTML', name: 'HTML' },
  copy: { tag: 'Copy for Docs', name: 'Google Docs' },
};
const FORMATS = ['docx', 'pdf', 'html'];

let busy = false;

export function currentAction() {
  if (ACTIONS[st.exportAction]) return st.exportAction;
  if (FORMATS.includes(st.format)) return st.format;
  return 'docx';
}

function batchFormat(action) {
  if (FORMATS.includes(action)) return action;
  return st.format || 'docx';
}

export function renderExportButton() {
  const a = currentAction();
  const shown = batch ? batchFormat(a) : a;
  $('export-format').textContent = (ACTIONS[shown] || ACTIONS.docx).tag;
  for (const entry of $('export-menu').querySelectorAll('button[data-action]')) {
    const current = entry.dataset.action === a;
    entry.querySelector('.check').textContent = current ? '✓' : '';
    entry.setAttribute('aria-checked', current ? 'true' : 'false');
  }
  $('export-all').textContent = 'Export all as ' + (ACTIONS[batchFormat(a)] || ACTIONS.docx).name;
}

export async function rememberAction(action) {
  if (!ACTIONS[action] || action === currentAction()) return;
  const res = await call('SetExportAction', action);
  if (!res || !res.ok) {
    toast(res && res.error, 'err');
    return;
  }
  st.exportAction = action;
  if (FORMATS.includes(action)) st.format = action;
  renderExportButton();
  renderSettings();
}

export async function runAction(action) {
  if (busy) return;
  if (batch) return exportAll(action);
  if (action === 'copy') return copyForDocs();
  return exportFormat(action);
}

// label: what runs, shown in the status line while on.
function setBusy(on, label) {
  busy = on;
  $('export-main').disabled = on;
  $('export-caret').disabled = on;
  $('export-all').disabled = on;
  $('export-main').setAttribute('aria-busy', on ? 'true' : 'false');
  setProgress(on ? label || 'Exporting…' : '');
}

function setProgress(text) {
  $('progress').hidden = !text;
  $('progress-text').textContent = text;
}

// Open the written file, or show it in its folder.
function savedActions(path) {
  return [
    { label: 'Open', run: () => hostAction('OpenPath', path) },
    { label: 'Show in folder', run: () => hostAction('ShowInFolder', path) },
  ];
}

async function hostAction(name, path) {
  const res = await call(name, path);
  if (!res || !res.ok) toast((res && res.error) || 'That did not work', 'err');
}

async function exportFormat(format) {
  const text = editor.getValue();
  if (text.trim() === '') {
    toast('Nothing to export yet. Paste Markdown or open a file.');
    return;
  }
  setBusy(true, 'Exporting ' + ((ACTIONS[format] || ACTIONS.docx).name) + '…');
  try {
    const res = await call('ExportText', text, format, '', '');
    if (!res || !res.ok) toast((res && res.error) || 'Export failed', 'err');
    else if (!res.value) { /* the save dialog was cancelled */ }
    else toast('Saved ' + basename(res.value) + (res.error ? ' — ' + res.error : ''), '', savedActions(res.value), res.value);
    await loadStatus();
  } catch (e) {
    toast(errorText(e), 'err');
  } finally {
    setBusy(false);
    editorTakesKeys();  // the save dialog and the disabled button took the focus away
  }
}

async function copyToClipboard(html, markdown) {
  try {
    await navigator.clipboard.write([new ClipboardItem({
      'text/html': new Blob([html], { type: 'text/html' }),
      'text/plain': new Blob([markdown], { type: 'text/plain' }),
    })]);
    return 'rich';
  } catch { /* try the next way */ }
  // The copy command with the HTML handed to the clipboard in the copy event. The document's HTML
  // never becomes part of this page, where the service bridge lives: it is only data.
  try {
    const give = (e) => {
      e.clipboardData.setData('text/html', html);
      e.clipboardData.setData('text/plain', markdown);
      e.preventDefault();
    };
    const enable = (e) => e.preventDefault();  // the command works without a selection
    document.addEventListener('copy', give, true);
    document.addEventListener('beforecopy', enable, true);
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } finally {
      document.removeEventListener('copy', give, true);
      document.removeEventListener('beforecopy', enable, true);
    }
    if (copied) return 'rich';
  } catch { /* try the next way */ }
  try {
    await navigator.clipboard.writeText(html);
    return 'text';
  } catch { /* fall back to the host */ }
  return '';
}

export async function copyForDocs() {
  const markdown = editor.getValue();
  if (markdown.trim() === '') {
    toast('Nothing to copy yet. Paste Markdown or open a file.');
    return;
  }
  try {
    const res = await call('CopyHTML', markdown);
    if (!res || !res.ok) {
      toast(res && res.error, 'err');
      return;
    }
    const how = await copyToClipboard(res.value || '', markdown);
    if (how === 'rich') return toast('Copied — paste into Google Docs');
    if (how === 'text') return toast('Copied HTML as text');
    const host = await call('SetClipboardText', res.value || '');
    if (host && host.ok) toast('Copied HTML as text');
    else toast((host && host.error) || 'Clipboard copy failed', 'err');
  } catch (e) {
    toast(errorText(e), 'err');
  }
}

function setRowState(row, text, kind) {
  const state = row.querySelector('.row-state');
  state.textContent = text;
  state.className = kind ? 'row-state ' + kind : 'row-state';
}

async function exportAll(action) {
  if (!batch) return;
  const format = batchFormat(action);
  const rows = [...$('batch-list').children];
  setBusy(true, 'Exporting ' + rows.length + ' files…');
  for (const row of rows) setRowState(row, 'Exporting…');
  try {
    const res = (await call('ExportPaths', batch.paths, format, '', '')) || {};
    const written = Array.isArray(res.paths) ? res.paths : [];
    const writtenKeys = new Set(written.map((p) => dirname(p) + '/' + withoutExtension(basename(p))));
    const allDone = res.ok && !res.error;
    for (const row of rows) {
      const path = row.dataset.path;
      const key = (st.outputFolder || dirname(path)) + '/' + withoutExtension(basename(path));
      if (allDone || writtenKeys.has(key)) setRowState(row, '✓ ' + ACTIONS[format].tag, 'ok');
      else if (res.ok) setRowState(row, 'Ready');
      else setRowState(row, 'Not exported', 'err');
    }
    if (res.ok) toast('Exported ' + written.length + ' of ' + batch.paths.length + ' files');
    else toast(res.error || 'Batch export failed', 'err');
    await loadStatus();
  } catch (e) {
    toast(errorText(e), 'err');
  } finally {
    setBusy(false);
  }
}

// Per-file progress of a batch, sent by the host while it converts.
export function onExportProgress(data) {
  if (!batch || !busy || !data || typeof data !== 'object') return;
  const rows = [...$('batch-list').children];
  const row = rows.find((r) => r.dataset.path === data.path);
  if (!row) return;
  const total = rows.length;
  const index = Number(data.index) || 0;
  if (data.state === 'start') {
    setRowState(row, 'Exporting…', 'busy');
    setProgress(`Exporting ${index + 1} of ${total}…`);
  } else if (data.state === 'done') {
    setRowState(row, '✓ ' + (ACTIONS[data.format] || ACTIONS.docx).tag, 'ok');
  } else if (data.state === 'failed') {
    setRowState(row, 'Not exported', 'err');
  }
}

$('export-main').addEventListener('click', () => runAction(currentAction()));
$('export-all').addEventListener('click', () => exportAll(currentAction()));
$('batch-back').addEventListener('click', () => showEditor());
