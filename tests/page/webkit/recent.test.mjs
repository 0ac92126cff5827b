// The recent files outlive the window: the next one lists them in the More menu, a deleted one
// as missing, which is said and not opened; the others open as File › Open opens them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { appSuite, startApp, waitFor } from './harness.mjs';

const withApp = appSuite();

const listed = (app) => app.run(() => [...document.querySelectorAll('#recent-list button')]
  .map((b) => ({ path: b.dataset.recent, missing: b.classList.contains('missing'), note: b.querySelector('.note').textContent })));

test('files opened in one window are listed in the next, a deleted one as missing', async (t) => {
  const home = mkdtempSync(path.join(tmpdir(), 'tavrin-recent-'));
  const docs = mkdtempSync(path.join(tmpdir(), 'tavrin-recent-docs-'));
  t.after(() => {
    rmSync(home, { recursive: true, force: true });
    rmSync(docs, { recursive: true, force: true });
  });
  const a = path.join(docs, 'a.md');
  const b = path.join(docs, 'b.md');
  writeFileSync(a, '# Alpha\n');
  writeFileSync(b, '# Beta\n');

  const first = await startApp({ env: { TAVRIN_HOME: home } });
  try {
    for (const [file, name] of [[a, 'a.md'], [b, 'b.md']]) {
      await first.emit('files-dropped', [file]);
      await waitFor(async () => (await first.textOf('#doc-name')) === name, `${name} open`);
    }
  } finally {
    await first.close();
  }
  unlinkSync(a);

  await withApp(t, { env: { TAVRIN_HOME: home } }, async (app) => {
    await app.click('#more');
    await waitFor(async () => (await listed(app)).length === 2, 'two recent files');
    assert.deepEqual(await listed(app), [
      { path: b, missing: false, note: '' },
      { path: a, missing: true, note: 'missing' },
    ]);

    // The missing one is said so and not opened, from the page's list and from the native menu.
    await app.click(`#recent-list button[data-recent="${a}"]`);
    await app.waitToast('a.md is missing', { err: true });
    await app.emit('open-recent', a);
    assert.equal(await app.text(), '');
    assert.equal(await app.visible('#doc-name'), false);

    await app.click('#more');
    await waitFor(async () => (await listed(app)).length === 2, 'the list again');
    await app.click(`#recent-list button[data-recent="${b}"]`);
    await waitFor(async () => (await app.text()) === '# Beta\n', 'b.md opened');
    assert.equal(await app.textOf('#doc-name'), 'b.md');

    // Clear Recent empties the list and hides it.
    await app.emit('menu', 'clear-recent');
    await waitFor(() => app.run(() => document.getElementById('recent-files').hidden), 'the list hidden');
    const state = () => JSON.parse(readFileSync(path.join(home, 'state.json'), 'utf8'));
    await waitFor(() => !('recent_files' in state()), 'state.json without the list');
  });
});
