// Files dropped on the window; the host reads their paths and sends them back.

import { handlePaths } from './batch.mjs';
import { quietly } from './bridge.mjs';
import { $ } from './dom.mjs';

let dragDepth = 0;

window.addEventListener('dragenter', (e) => {
  e.preventDefault();
  dragDepth += 1;
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
});

export function onFilesDropped(data) {
  dragDepth = 0;
  document.body.classList.remove('dragging');
  $('app').classList.remove('file-drop-target-active');
  let paths = [];
  if (Array.isArray(data)) paths = data;
  else if (data && Array.isArray(data.files)) paths = data.files;
  quietly(handlePaths(paths));
}
