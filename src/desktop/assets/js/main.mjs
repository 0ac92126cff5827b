// The page's entry: connects the host's events and shows the first state.

import { errorText, on, quietly } from './bridge.mjs';
import { updateTitle } from './document.mjs';
import { offerDrafts } from './drafts.mjs';
import './focus.mjs';
import { onFilesDropped } from './drop.mjs';
import { onExportProgress } from './export.mjs';
import { command } from './menus.mjs';
import { refreshPreview, setPreview } from './preview.mjs';
import { openRecent } from './recent.mjs';
import { loadStatus } from './status.mjs';
import { toast } from './toasts.mjs';
import { onWatch } from './watch.mjs';

on('menu', (data) => quietly(command(data == null ? '' : String(data))));
on('files-dropped', onFilesDropped);
on('open-recent', (path) => quietly(openRecent(path == null ? '' : String(path))));
on('watch', onWatch);
on('watch-error', (data) => toast('Watch stopped: ' + (data == null ? '' : String(data)), 'err'));
on('export-progress', onExportProgress);

setPreview('');
updateTitle();
loadStatus().catch((e) => toast(errorText(e), 'err'));
refreshPreview();
offerDrafts().catch((e) => toast(errorText(e), 'err'));
