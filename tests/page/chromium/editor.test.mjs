// What the real window cannot show (webkit/ runs the page there): the preview timer under a
// controlled clock, failures and thrown errors of the bridge, and the other platforms' key hints.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, ok, fail } from './harness.mjs';

const withPage = pageSuite();

const docs = {
  '/docs/a.md': '# Alpha\n\nFirst file.',
  '/docs/b.md': '# Beta',
  '/docs/notes.txt': 'plain notes',
  '/docs/image.png': 'png',
  '/one': ['/one/only.md'],
  '/one/only.md': '# Only',
};

test('preview refreshes once, 200 ms after the last keystroke of a burst', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.clock.runFor(10);
    const atStart = await app.count('Preview');
    await page.locator('#src').click();
    for (const ch of 'hello') {
      await page.keyboard.type(ch);
      await page.clock.runFor(50);
    }
    // 50 ms have passed since the last key: the timer still has 150 ms to go.
    await page.clock.runFor(149);
    assert.equal(await app.count('Preview'), atStart);
    await page.clock.runFor(1);
    await app.waitForCalls('Preview', atStart + 1);
    await page.clock.runFor(1000);
    const previews = await app.calls('Preview');
    assert.equal(previews.length, atStart + 1);
    assert.deepEqual(previews.at(-1).args, ['hello']);
  }, { clock: true }));

test('a paste refreshes at once, besides the refresh that its input schedules', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.clock.runFor(10);
    const atStart = await app.count('Preview');
    await page.locator('#src').focus();
    await page.evaluate(() => {
      const src = document.getElementById('src');
      src.dispatchEvent(new ClipboardEvent('paste', { bubbles: true }));
      src.value = 'pasted';
      src.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    await page.clock.runFor(1);
    await app.waitForCalls('Preview', atStart + 1);
    await page.clock.runFor(200);
    await app.waitForCalls('Preview', atStart + 2);
  }, { clock: true }));

test('a Preview failure keeps the previous preview and shows the error', (t) =>
  withPage(t, {}, async (app) => {
    await app.page.locator('#src').fill('<h2>kept</h2>');
    await app.previewFrame().locator('h2', { hasText: 'kept' }).waitFor();
    await app.queue('Preview', fail('render failed'));
    await app.page.locator('#src').fill('<h2>new</h2>');
    await app.page.locator('.toast.err', { hasText: 'render failed' }).waitFor();
    await app.previewFrame().locator('h2', { hasText: 'kept' }).waitFor();
  }));

test('a thrown bridge error while opening shows nothing', (t) =>
  withPage(t, {}, async (app) => {
    await app.queue('OpenFiles', { reject: 'bridge down' });
    await app.emit('menu', 'open');
    await app.waitForCalls('OpenFiles', 1);
    await app.emit('menu', 'about');
    await app.waitForCalls('About', 1);
    assert.deepEqual(await app.toasts(), []);
  }));

test('key hints and the More button follow the platform', async (t) => {
  const cases = [
    { platform: 'linux', more: true, copyHint: 'Ctrl+Shift+C', title: 'Export (Ctrl+E)' },
    { platform: 'windows', more: true, copyHint: 'Ctrl+Shift+C', title: 'Export (Ctrl+E)' },
    { platform: 'darwin', more: false, copyHint: '⇧⌘C', title: 'Export (⌘E)' },
  ];
  for (const c of cases) {
    await t.test(c.platform, (t) => withPage(t, { status: { platform: c.platform } }, async (app) => {
      const { page } = app;
      await page.waitForFunction(() => window.__fake.calls.some((x) => x.name === 'Status'));
      await page.waitForFunction((want) => document.getElementById('more').hidden === !want, c.more);
      assert.equal(await page.locator('#export-menu [data-action="copy"] .kbd').textContent(), c.copyHint);
      assert.equal(await page.locator('#export-main').getAttribute('title'), c.title);
      assert.equal(await page.locator('#more-menu [data-command="settings"] .kbd').textContent(), 'Ctrl+,');
    }));
  }
});

test('start-up shows a Status failure as an error toast', (t) =>
  withPage(t, { answers: { Status: [{ reject: 'bridge down' }] } }, async (app) => {
    await app.page.locator('.toast.err', { hasText: 'bridge down' }).waitFor();
    assert.ok(await app.page.locator('#more').isHidden());
  }));
