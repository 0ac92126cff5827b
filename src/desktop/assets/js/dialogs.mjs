// The page's own question box.

import { $ } from './dom.mjs';
import { closePopups } from './menus.mjs';

export let asking = null;

// Shows a question with buttons ({id, label, primary, first}); yields the chosen id, or "cancel"
// for Escape. A second question while one is open is declined at once.
export function ask(title, text, buttons) {
  if (asking) return Promise.resolve('cancel');
  const box = $('ask');
  $('ask-title').textContent = title;
  $('ask-text').textContent = text;
  const row = $('ask-buttons');
  row.replaceChildren();
  asking = new Promise((resolve) => {
    const finish = (id) => {
      box.hidden = true;
      document.removeEventListener('keydown', onKey, true);
      asking = null;
      resolve(id);
      // Whatever the answer leads to, the keys that follow belong to the editor again.
      setTimeout(() => window.dispatchEvent(new Event('tavrin-question-closed')), 0);
    };
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        finish('cancel');
      }
    };
    for (const b of buttons) {
      const button = document.createElement('button');
      button.className = 'btn' + (b.primary ? ' primary' : '') + (b.first ? ' first' : '');
      button.textContent = b.label;
      button.dataset.choice = b.id;
      button.addEventListener('click', () => finish(b.id));
      row.append(button);
    }
    document.addEventListener('keydown', onKey, true);
    closePopups();
    box.hidden = false;
    const primary = row.querySelector('.primary') || row.querySelector('button');
    if (primary) primary.focus();
  });
  return asking;
}
