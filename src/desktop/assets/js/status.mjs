// The host's settings and state as the page last read them, and the controls that show them.

import { call } from './bridge.mjs';
import { $ } from './dom.mjs';
import { renderExportButton } from './export.mjs';
import { basename } from './paths.mjs';
import { setPreviewLook } from './preview.mjs';
import { openSettings, renderSettings } from './settings.mjs';

export let st = {};

export async function loadStatus() {
  st = (await call('Status')) || {};
  const mac = st.platform === 'darwin';
  $('more').hidden = mac;
  if (st.platform && !mac) {
    for (const hint of document.querySelectorAll('.kbd')) {
      hint.textContent = hint.textContent.replace('⇧⌘', 'Ctrl+Shift+').replace('⌘', 'Ctrl+');
    }
    $('export-main').title = 'Export (Ctrl+E)';
  }
  renderExportButton();
  renderSettings();
  renderWatchState();
  setPreviewLook();
  return st;
}

// A visible sign while a folder watch runs; it opens the watch settings.
function renderWatchState() {
  const on = !!st.watching;
  $('watch-state').hidden = !on;
  $('watch-text').textContent = on ? 'Watching ' + basename(st.watching) : '';
  $('watch-state').title = on ? 'Watching ' + st.watching + ' — folder watch settings' : '';
}
$('watch-state').addEventListener('click', () => openSettings());
