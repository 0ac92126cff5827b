// Short notices in the corner; errors stay until dismissed.

import { quietly } from './bridge.mjs';
import { $ } from './dom.mjs';

// actions: buttons shown in the toast ({label, run}); such a toast stays a little longer.
// tooltip: more than the text says (a file's full path).
export function toast(text, kind, actions, tooltip) {
  if (!text) return;
  const box = document.createElement('div');
  const isErr = kind === 'err';
  box.className = isErr ? 'toast err' : 'toast';
  box.setAttribute('role', isErr ? 'alert' : 'status');
  if (tooltip) box.title = tooltip;
  const body = document.createElement('span');
  body.className = 'toast-text';
  body.textContent = text;
  box.append(body);
  if (Array.isArray(actions) && actions.length > 0) {
    const row = document.createElement('span');
    row.className = 'toast-actions';
    for (const a of actions) {
      const button = document.createElement('button');
      button.className = 'toast-action';
      button.textContent = a.label;
      button.addEventListener('click', () => {
        closeToast(box);
        quietly(a.run());
      });
      row.append(button);
    }
    box.append(row);
  }
  if (isErr) {
    const dismiss = document.createElement('button');
    dismiss.textContent = '×';
    dismiss.title = 'Dismiss';
    dismiss.setAttribute('aria-label', 'Dismiss');
    dismiss.addEventListener('click', () => closeToast(box));
    box.append(dismiss);
  } else {
    setTimeout(() => closeToast(box), actions && actions.length ? 8000 : 3000);
  }
  const stack = $('toasts');
  stack.append(box);
  while (stack.children.length > 3) stack.firstElementChild.remove();
}

function closeToast(box) {
  if (box.classList.contains('closing')) return;
  box.classList.add('closing');
  setTimeout(() => box.remove(), 300);
}
