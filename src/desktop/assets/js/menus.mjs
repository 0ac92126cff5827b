// The page's menus and the commands they, the native menu and the keys run.

import { batch, handlePaths, showBatch } from './batch.mjs';
import { call, errorText, quietly } from './bridge.mjs';
import { newDocument, quit, saveDocument } from './document.mjs';
import { $ } from './dom.mjs';
import { editor } from './editor.mjs';
import { copyForDocs, currentAction, rememberAction, runAction } from './export.mjs';
import { basename } from './paths.mjs';
import { clearRecent } from './recent.mjs';
import { checkUpdates, openSettings } from './settings.mjs';
import { toast } from './toasts.mjs';

function isTextField(el) {
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
}

const menus = [$('export-menu'), $('more-menu')];
const menuButtons = new Map([[menus[0], $('export-caret')], [menus[1], $('more')]]);

export function closePopups(except) {
  for (const menu of menus) {
    if (menu === except) continue;
    menu.hidden = true;
    menuButtons.get(menu).setAttribute('aria-expanded', 'false');
  }
}

function toggle(menu) {
  if (menu.hidden) {
    closePopups(menu);
    menu.hidden = false;
    menuButtons.get(menu).setAttribute('aria-expanded', 'true');
    const first = menu.querySelector('button');
    if (first) first.focus();
  } else {
    menu.hidden = true;
    menuButtons.get(menu).setAttribute('aria-expanded', 'false');
  }
}

export async function command(id) {
  switch (id) {
    case 'new':
      return newDocument();
    case 'save':
      return saveDocument(false);
    case 'save-as':
      return saveDocument(true);
    case 'quit':
      return quit();
    // The editor keeps its own undo history and selection; the native Edit menu reaches them here.
    case 'undo':
      return editor.hasFocus() || !isTextField(document.activeElement) ? editor.undo() : document.execCommand('undo');
    case 'redo':
      return editor.hasFocus() || !isTextField(document.activeElement) ? editor.redo() : document.execCommand('redo');
    case 'select-all':
      if (editor.hasFocus()) return editor.selectAll();
      return document.execCommand('selectAll');
    case 'open': {
      const res = await call('OpenFiles');
      if (!res || !res.ok) return toast(res && res.error, 'err');
      if (Array.isArray(res.paths) && res.paths.length > 0) await handlePaths(res.paths);
      return;
    }
    case 'open-folder': {
      const res = await call('OpenFolder');
      if (!res || !res.ok) return toast(res && res.error, 'err');
      if (!res.value) return;
      const files = Array.isArray(res.paths) ? res.paths : [];
      if (files.length === 0) return toast('No Markdown files in ' + basename(res.value), 'err');
      showBatch(files, basename(res.value));
      return;
    }
    case 'clear-recent':
      return clearRecent();
    case 'export':
      return runAction(currentAction());
    case 'export-docx':
    case 'export-pdf':
    case 'export-html': {
      const f = id.slice('export-'.length);
      await rememberAction(f);
      return runAction(f);
    }
    case 'copy':
      if (batch) return toast('Copy works on the open document');
      return copyForDocs();
    case 'settings':
      return openSettings();
    case 'updates':
      openSettings('updates');
      return checkUpdates(true);
    case 'about':
      await call('About');
      return;
    default:
      return;
  }
}

$('more').addEventListener('click', (e) => {
  e.stopPropagation();
  toggle($('more-menu'));
});
$('export-caret').addEventListener('click', (e) => {
  e.stopPropagation();
  toggle($('export-menu'));
});
$('more-menu').addEventListener('click', (e) => {
  const entry = e.target.closest('button[data-command]');
  if (!entry) return;
  closePopups();
  quietly(command(entry.dataset.command));
});
$('export-menu').addEventListener('click', async (e) => {
  const entry = e.target.closest('button[data-action]');
  if (!entry) return;
  closePopups();
  const action = entry.dataset.action;
  try {
    await rememberAction(action);
    await runAction(action);
  } catch (err) {
    toast(errorText(err), 'err');
  }
});
// Pointer and keyboard share one highlight, as in a native menu.
for (const menu of menus) {
  menu.addEventListener('pointermove', (e) => {
    const entry = e.target.closest('button');
    if (entry && document.activeElement !== entry) entry.focus({ preventScroll: true });
  });
}
document.addEventListener('click', (e) => {
  if (!e.target.closest('.menu')) closePopups();
});
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape') return;
  const open = menus.find((m) => !m.hidden && m.contains(document.activeElement));
  closePopups();
  if (open) menuButtons.get(open).focus();
});
