// The documents opened or saved last, most recent first: listed in the More menu (the native File
// menu lists them too, filled by the host). Choosing one opens it as File › Open does; one that is
// gone from disk is shown as missing and only said so.

import { call, quietly } from './bridge.mjs';
import { openFile } from './document.mjs';
import { $ } from './dom.mjs';
import { closePopups } from './menus.mjs';
import { basename, dirname } from './paths.mjs';
import { toast } from './toasts.mjs';

// [{path, name, missing}], each file looked at on disk by the host when asked.
async function recentFiles() {
  const list = await call('RecentFiles');
  return Array.isArray(list) ? list : [];
}

function entryFor(file) {
  const button = document.createElement('button');
  button.setAttribute('role', 'menuitem');
  button.dataset.recent = file.path;
  button.title = file.missing ? `${file.path} (missing)` : file.path;
  if (file.missing) button.classList.add('missing');
  const check = document.createElement('span');
  check.className = 'check';
  const name = document.createElement('span');
  name.className = 'recent-name';
  name.textContent = file.name || basename(file.path);
  const note = document.createElement('span');
  note.className = 'note';
  note.textContent = file.missing ? 'missing' : '';
  button.append(check, name, note);
  return button;
}

export async function renderRecent() {
  const files = await recentFiles();
  $('recent-list').replaceChildren(...files.map(entryFor));
  $('recent-files').hidden = files.length === 0;
}

export async function openRecent(path) {
  const file = (await recentFiles()).find((f) => f.path === path);
  if (!file || file.missing) {
    toast(`${basename(path)} is missing: it was moved or deleted from ${dirname(path) || 'its folder'}`, 'err');
    await renderRecent();
    return;
  }
  await openFile(path);
}

export async function clearRecent() {
  const res = await call('ClearRecentFiles');
  if (!res || !res.ok) toast((res && res.error) || 'Could not clear the recent files', 'err');
  await renderRecent();
}

// The list is read again whenever the menu opens: files come and go on disk meanwhile.
$('more').addEventListener('click', () => quietly(renderRecent()));
$('recent-list').addEventListener('click', (e) => {
  const entry = e.target.closest('button[data-recent]');
  if (!entry) return;
  closePopups();
  quietly(openRecent(entry.dataset.recent));
});
quietly(renderRecent());
