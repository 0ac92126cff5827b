// The settings dialog and the update check.

import { call, errorText } from './bridge.mjs';
import { $ } from './dom.mjs';
import { currentAction } from './export.mjs';
import { closePopups } from './menus.mjs';
import { basename } from './paths.mjs';
import { refreshPreview } from './preview.mjs';
import { loadStatus, st } from './status.mjs';
import { toast } from './toasts.mjs';

// Where the update message sends people; the manifest itself comes from the host.
const DOWNLOAD_PAGE = 'tavrin.app/download';

const dialog = $('settings-dialog');

function setPathText(el, text, tooltip) {
  el.textContent = text;
  el.title = tooltip || '';
}

export function renderSettings() {
  $('set-action').value = currentAction();
  $('set-style').value = st.style || 'default';
  setPathText($('set-outdir'), st.outputFolder || 'Next to each file (ask when exporting)', st.outputFolder);
  $('set-outdir-clear').hidden = !st.outputFolder;
  $('set-watch').checked = !!st.watching;
  const watchFolder = st.watching || st.watchFolder || '';
  setPathText($('set-watch-folder'), watchFolder || 'No folder chosen', watchFolder);
  $('set-page-numbers').checked = !!st.pageNumbers;
  $('set-toc').checked = !!st.toc;
  $('set-highlight').checked = !!st.highlight;
  $('set-embed-pictures').checked = !!st.embedPictures;
  $('set-reference-doc').value = st.referenceDoc || '';
  $('set-version').textContent = 'tavrin ' + (st.version || '');
}

export function openSettings(section) {
  closePopups();
  renderSettings();
  if (!dialog.open) {
    dialog.showModal();
    // The modal sheet covers everything else: toasts move into it so they stay on top.
    dialog.append($('toasts'));
  }
  if (section === 'updates') $('updates-section').scrollIntoView({ block: 'nearest' });
}

// Each save sends the whole record, read from the status that the save before it brings back:
// saves run one after another, so a choice made while another is still saving is not written
// over with the older value.
let saving = Promise.resolve();
function saveSettings(patch) {
  const run = saving.then(() => saveNow(patch));
  saving = run.catch(() => {});
  return run;
}

async function saveNow(patch) {
  const record = {
    default_format: st.format || 'docx',
    style: st.style || 'default',
    output_folder: st.outputFolder || '',
    export_action: currentAction(),
    watch_folder: st.watchFolder || '',
    page_numbers: !!st.pageNumbers,
    toc: !!st.toc,
    highlight: !!st.highlight,
    embed_pictures: !!st.embedPictures,
    reference_doc: st.referenceDoc || '',
    ...patch,
  };
  let res;
  try {
    res = await call('SaveSettings', record);
    if (!res || !res.ok) toast(res && res.error, 'err');
  } finally {
    await loadStatus();
  }
  return res;
}

// Settings controls report thrown bridge errors like any other failure.
function guarded(fn) {
  return (...args) => Promise.resolve().then(() => fn(...args)).catch((e) => toast(errorText(e), 'err'));
}

async function chooseFolder(title) {
  const res = await call('ChooseFolder', title);
  if (!res || !res.ok) {
    toast(res && res.error, 'err');
    return '';
  }
  return res.value || '';
}

$('set-action').addEventListener('change', guarded((e) => saveSettings({ export_action: e.target.value })));
$('set-style').addEventListener('change', guarded((e) => saveSettings({ style: e.target.value })));
$('set-outdir-choose').addEventListener('click', guarded(async () => {
  const folder = await chooseFolder('Output folder');
  if (folder) await saveSettings({ output_folder: folder });
}));
$('set-outdir-clear').addEventListener('click', guarded(() => saveSettings({ output_folder: '' })));

// What exports add to the document: each box saves its own choice at once.
for (const [id, key] of [['set-page-numbers', 'page_numbers'], ['set-toc', 'toc'],
  ['set-highlight', 'highlight'], ['set-embed-pictures', 'embed_pictures']]) {
  $(id).addEventListener('change', guarded(async (e) => {
    await saveSettings({ [key]: e.target.checked });
    // The preview colours code by the saved choice: it shows the new one at once.
    if (key === 'highlight') await refreshPreview();
  }));
}
$('set-reference-doc').addEventListener('change', guarded((e) => saveSettings({ reference_doc: e.target.value.trim() })));

$('set-watch').addEventListener('change', guarded(async (e) => {
  const box = e.target;
  const ticked = box.checked;
  let folder = st.watchFolder || '';
  if (ticked && !folder) {
    const res = await call('ChooseFolder', 'Folder to watch');
    if (!res || !res.ok || !res.value) {
      box.checked = false;
      toast(res && res.error, 'err');
      return;
    }
    folder = res.value;
  }
  const res = await call('SetWatch', ticked, folder);
  if (!res || !res.ok) {
    box.checked = false;
    toast(res && res.error, 'err');
  } else {
    toast(ticked ? 'Watching ' + basename(res.value) : 'Stopped watching');
  }
  await loadStatus();
}));

$('set-watch-choose').addEventListener('click', guarded(async () => {
  const folder = await chooseFolder('Folder to watch');
  if (!folder) return;
  const res = await call('SetWatch', !!st.watching, folder);
  if (!res || !res.ok) toast(res && res.error, 'err');
  await loadStatus();
}));

$('set-check-updates').addEventListener('click', () => checkUpdates(false));
$('settings-close').addEventListener('click', () => dialog.close());
dialog.addEventListener('close', () => $('app').append($('toasts')));

// The host reports a failed check by a short code ("offline", "manifest http 404", "update
// signature rejected"); people get a sentence that says what happened.
function updateFailure(error) {
  const http = /^manifest http (\d+)$/.exec(error);
  if (error === 'offline') return "Can't check for updates: no network connection to the update server.";
  if (/signature/.test(error)) {
    return 'The update information failed its signature check, so it was ignored. You keep version ' +
      (st.version || '') + '.';
  }
  if (http) return "Can't check for updates: the update server answered with error " + http[1] + '.';
  return "Can't check for updates: the update server could not be reached or sent no valid answer.";
}

export async function checkUpdates(showToast) {
  const line = $('set-update-result');
  line.textContent = 'Checking…';
  try {
    const info = (await call('CheckUpdate')) || {};
    let message;
    if (info.error) message = updateFailure(info.error);
    else if (info.upToDate) message = 'You have the latest version (' + (info.current || st.version || '') + ').';
    else message = 'tavrin ' + info.latest + ' is available. Download it from ' + DOWNLOAD_PAGE + '.';
    line.textContent = message;
    if (showToast) toast(message, info.error ? 'err' : '');
  } catch (e) {
    line.textContent = errorText(e);
  }
}
