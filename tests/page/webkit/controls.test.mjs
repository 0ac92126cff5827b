// Every control of every menu and of the settings dialog can be seen and clicked in the window's
// own engine, at the window's first size and at its smallest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { appSuite, sleep, waitFor } from './harness.mjs';

const withApp = appSuite();

// Names of the controls under root that cannot be clicked where they show: no size, outside the
// window, invisible, or covered by something else at their centre. Each one is scrolled into view
// first, as a user would scroll a long dialog. Controls the page hides on purpose are skipped.
function unreachableControls(root) {
  const bad = [];
  const controls = document.querySelectorAll(
    `${root} button, ${root} select, ${root} input, ${root} a[href], ${root} [role="menuitem"]`);
  for (const el of controls) {
    if (el.closest('[hidden]')) continue;
    const name = el.id || el.dataset.command || el.dataset.action || el.textContent.trim() || el.tagName;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    if (r.width < 4 || r.height < 4) { bad.push(`${name}: no size`); continue; }
    if (style.visibility === 'hidden' || Number(style.opacity) < 0.5) { bad.push(`${name}: invisible`); continue; }
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight) { bad.push(`${name}: outside the window`); continue; }
    const hit = document.elementFromPoint(x, y);
    const label = el.closest('label');
    if (!hit || !(el === hit || el.contains(hit) || (label && label.contains(hit)))) {
      bad.push(`${name}: covered by ${hit ? hit.id || hit.className || hit.tagName : 'nothing'}`);
    }
  }
  return { count: controls.length, bad };
}

async function check(app, root, minimum) {
  const { count, bad } = await app.run(unreachableControls, root);
  assert.deepEqual(bad, [], `${root}: controls that cannot be clicked`);
  assert.ok(count >= minimum, `${root}: only ${count} controls found`);
}

const sizes = [
  { name: 'first size', rect: null },
  { name: 'smallest size', rect: { width: 720, height: 480 } },
];

for (const size of sizes) {
  test(`every menu and dialog control is visible and clickable (${size.name})`, (t) =>
    withApp(t, { dirs: ['out', 'watched'], state: (docs) => ({ settings: {
      output_folder: path.join(docs, 'out'), watch_folder: path.join(docs, 'watched') } }) }, async (app) => {
      if (size.rect) {
        await app.session.send('POST', '/window/rect', size.rect);
        await waitFor(() => app.run((w) => window.innerWidth <= w, size.rect.width), 'the window shrank');
      }
      await check(app, 'header', 3);

      await app.click('#export-caret');
      await sleep(200);
      await check(app, '#export-menu', 4);
      await app.session.keys(['\uE00C']);

      await app.click('#more');
      await sleep(200);
      await check(app, '#more-menu', 9);
      await app.session.keys(['\uE00C']);

      await app.emit('menu', 'settings');
      await waitFor(() => app.run(() => document.getElementById('settings-dialog').open), 'the dialog opened');
      await sleep(400); // past the opening animation
      // Reset shows because an output folder is set: all eight controls.
      await check(app, '#settings-dialog', 8);
      await app.screenshot(path.join(app.dir, 'settings.png'));
      if (process.env.TAVRIN_SCREENSHOTS) {
        await app.screenshot(path.join(process.env.TAVRIN_SCREENSHOTS, `settings-${size.rect ? 'small' : 'first'}.png`));
      }

      // The update check ends in an error toast (no network here), which stays until dismissed
      // and must not cover the dialog's controls.
      await app.emit('menu', 'updates');
      await waitFor(() => app.run(() => document.querySelector('#toasts .toast.err') !== null), 'the update toast');
      await sleep(300);
      await check(app, '#settings-dialog', 8);
    }));
}
