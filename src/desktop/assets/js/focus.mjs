// Keys go to the editor after a dialog: when the page's question box closes, when a native file
// dialog gives the window back, and when the window regains focus, the editor takes the keys
// unless the user had put them somewhere that takes text (a settings field, a list).

import { asking } from './dialogs.mjs';
import { $ } from './dom.mjs';
import { editor } from './editor.mjs';

function takesText(el) {
  if (!el || el === document.body) return false;
  if (el.closest('.CodeMirror')) return true;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
}

export function editorTakesKeys() {
  if (asking || $('editor-view').hidden) return;
  if (takesText(document.activeElement)) return;
  editor.focus();
}

window.addEventListener('focus', () => editorTakesKeys());
window.addEventListener('tavrin-question-closed', () => editorTakesKeys());

// A letter typed in the moment a dialog closes, before anything has focus again, would land on
// the page itself and be lost: it goes to the editor instead.
document.addEventListener('keydown', (e) => {
  if (e.defaultPrevented || e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
  const target = document.activeElement;
  if (target && target !== document.body) return;
  if (asking || $('editor-view').hidden) return;
  const text = e.key === 'Enter' ? '\n' : e.key.length === 1 ? e.key : '';
  if (!text) return;
  e.preventDefault();
  editor.focus();
  editor.insert(text);
}, true);
