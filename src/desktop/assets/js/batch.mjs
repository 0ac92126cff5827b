// The list of several files, exported together.

import { call } from './bridge.mjs';
import { docName, openFile, setDocName } from './document.mjs';
import { $ } from './dom.mjs';
import { editor } from './editor.mjs';
import { renderExportButton } from './export.mjs';
import { basename, dirname } from './paths.mjs';
import { st } from './status.mjs';
import { toast } from './toasts.mjs';

export let batch = null;

export async function handlePaths(paths, title) {
  const list = Array.isArray(paths) ? paths : [];
  const res = await call('ExpandPaths', list);
  if (!res || !res.ok) {
    toast(res && res.error, 'err');
    return;
  }
  const files = Array.isArray(res.paths) ? res.paths : [];
  if (files.length === 0) {
    toast('No Markdown files there', 'err');
    return;
  }
  if (files.length === 1 && res.value !== 'folder') {
    await openFile(files[0]);
    return;
  }
  let t = title || '';
  if (!t && res.value === 'folder' && list.length === 1) t = basename(list[0]);
  showBatch(files, t);
}

const FILE_ICON = '<svg class="file-icon" width="14" height="16" viewBox="0 0 14 16" aria-hidden="true">' +
  '<path d="M2.5 1h6L12.5 5v9.5a.5.5 0 0 1-.5.5H2.5a.5.5 0 0 1-.5-.5v-13a.5.5 0 0 1 .5-.5z" fill="none" ' +
  'stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/><path d="M8.5 1v4h4" fill="none" ' +
  'stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/></svg>';

export function showBatch(paths, title) {
  batch = { paths: [...paths], title: title || '' };
  const view = $('editor-view');
  view.hidden = true;
  view.style.display = 'none';
  $('batch-view').hidden = false;
  const count = batch.paths.length;
  const label = (batch.title ? batch.title + ' · ' : '') + count + (count === 1 ? ' file' : ' files');
  $('batch-title').textContent = label;
  $('batch-dest').textContent = st.outputFolder ? 'Saved to ' + st.outputFolder : 'Saved next to each file';
  const list = $('batch-list');
  list.replaceChildren();
  for (const path of batch.paths) {
    const row = document.createElement('li');
    row.dataset.path = path;
    row.innerHTML = FILE_ICON;
    const name = document.createElement('span');
    name.className = 'row-name';
    name.textContent = basename(path);
    const dir = document.createElement('span');
    dir.className = 'row-dir';
    dir.textContent = dirname(path);
    dir.title = dirname(path);
    const state = document.createElement('span');
    state.className = 'row-state';
    state.textContent = 'Ready';
    row.append(name, dir, state);
    list.append(row);
  }
  setDocName(label);
  renderExportButton();
}

export function showEditor() {
  batch = null;
  $('batch-view').hidden = true;
  const view = $('editor-view');
  view.hidden = false;
  view.style.display = '';
  editor.refresh();
  setDocName(docName.dataset.editorName || '');
  renderExportButton();
}
