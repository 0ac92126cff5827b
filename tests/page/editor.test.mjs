// The editor, its preview, opening files by drop and menu, toasts and menus.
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

test('the preview shows the fragment and an empty text shows the placeholder', (t) =>
  withPage(t, {}, async (app) => {
    const frame = app.previewFrame();
    await frame.locator('p.empty', { hasText: 'The preview appears here.' }).waitFor();
    await app.page.locator('#src').fill('<h1>Title</h1>');
    await frame.locator('h1', { hasText: 'Title' }).waitFor();
  }));

test('a script inside the Markdown neither runs nor reaches the host', (t) =>
  withPage(t, {}, async (app) => {
    const hostile = '<p id="marker">x</p>' +
      '<script>document.body.dataset.ran = "1"; parent.tavrin.call("About");</script>' +
      '<img src="data:," onerror="document.body.dataset.ran = \'1\'; parent.tavrin.call(\'About\')">';
    await app.page.locator('#src').fill(hostile);
    const frame = app.previewFrame();
    await frame.locator('#marker').waitFor();
    await frame.locator('img').waitFor({ state: 'attached' });
    const sandbox = await app.page.locator('#preview').getAttribute('sandbox');
    // Same origin lets the page update the preview in place; without allow-scripts nothing in it runs.
    assert.ok(!/allow-scripts|allow-top-navigation|allow-popups|allow-forms/.test(sandbox), `sandbox "${sandbox}"`);
    assert.equal(await frame.locator('body').getAttribute('data-ran'), null);
    assert.equal(await app.count('About'), 0);
  }));

test('a Preview failure keeps the previous preview and shows the error', (t) =>
  withPage(t, {}, async (app) => {
    await app.page.locator('#src').fill('<h2>kept</h2>');
    await app.previewFrame().locator('h2', { hasText: 'kept' }).waitFor();
    await app.queue('Preview', fail('render failed'));
    await app.page.locator('#src').fill('<h2>new</h2>');
    await app.page.locator('.toast.err', { hasText: 'render failed' }).waitFor();
    await app.previewFrame().locator('h2', { hasText: 'kept' }).waitFor();
  }));

test('dropping files opens the editor for one and the batch view otherwise', async (t) => {
  const cases = [
    { name: 'one file', drop: ['/docs/a.md'], editor: '# Alpha\n\nFirst file.', docName: 'a.md' },
    { name: 'two files', drop: ['/docs/a.md', '/docs/notes.txt'], title: '2 files' },
    { name: 'a folder with one file', drop: ['/one'], title: 'one · 1 file' },
    { name: 'an object with a files list', drop: { files: ['/docs/b.md'] }, editor: '# Beta', docName: 'b.md' },
    { name: 'only non-Markdown files', drop: ['/docs/image.png'], error: 'No Markdown files there' },
    { name: 'no usable data', drop: null, error: 'No Markdown files there' },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withPage(t, { fs: docs }, async (app) => {
      const { page } = app;
      await page.evaluate(() => document.body.classList.add('dragging'));
      await app.emit('files-dropped', c.drop);
      assert.equal(await page.evaluate(() => document.body.classList.contains('dragging')), false);
      if (c.editor) {
        await page.waitForFunction((v) => document.getElementById('src').value === v, c.editor);
        assert.equal(await page.locator('#doc-name').textContent(), c.docName);
        assert.ok(await page.locator('#editor-view').isVisible());
      } else if (c.title) {
        await page.locator('#batch-view').waitFor();
        assert.equal(await page.locator('#batch-title').textContent(), c.title);
        assert.equal(await page.locator('#doc-name').textContent(), c.title);
        assert.ok(await page.locator('#editor-view').isHidden());
        assert.ok(await page.locator('.row-state').allTextContents().then((s) => s.every((x) => x === 'Ready')));
      } else {
        await page.locator('.toast.err', { hasText: c.error }).waitFor();
        assert.ok(await page.locator('#editor-view').isVisible());
      }
    }));
  }
});

test('the batch view lists each file and Back restores the document', (t) =>
  withPage(t, { fs: docs, status: { outputFolder: '/out' } }, async (app) => {
    const { page } = app;
    await app.emit('files-dropped', ['/docs/a.md']);
    await page.locator('#doc-name', { hasText: 'a.md' }).waitFor();
    await page.locator('#src').fill('edited text');
    await app.emit('files-dropped', ['/docs/a.md', '/docs/b.md']);
    await page.locator('#batch-view').waitFor();
    assert.equal(await page.locator('#batch-dest').textContent(), 'Saved to /out');
    assert.deepEqual(await page.locator('.row-name').allTextContents(), ['a.md', 'b.md']);
    assert.deepEqual(await page.locator('.row-dir').allTextContents(), ['/docs', '/docs']);
    await page.locator('#batch-back').click();
    assert.ok(await page.locator('#batch-view').isHidden());
    assert.equal(await page.locator('#src').inputValue(), 'edited text');
    assert.equal(await page.locator('#doc-name').textContent(), 'a.md');
  }));

test('the drop overlay follows the drag depth', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    const dragging = () => page.evaluate(() => document.body.classList.contains('dragging'));
    const fire = (type) => page.evaluate((tp) => window.dispatchEvent(new DragEvent(tp, { cancelable: true })), type);
    await fire('dragenter');
    await fire('dragenter'); // entering a child element
    await fire('dragleave');
    assert.equal(await dragging(), true);
    await fire('dragleave');
    assert.equal(await dragging(), false);
    await fire('dragleave'); // never below zero
    await fire('dragenter');
    assert.equal(await dragging(), true);
    await fire('drop');
    assert.equal(await dragging(), false);
    await page.evaluate(() => document.getElementById('app').classList.add('file-drop-target-active'));
    await page.waitForFunction(() => getComputedStyle(document.getElementById('drop-overlay')).opacity === '1');
    assert.equal(await page.locator('#drop-overlay').evaluate((e) => getComputedStyle(e).pointerEvents), 'none');
  }));

test('open commands: cancel does nothing, a folder opens as a batch, an empty folder is reported', (t) =>
  withPage(t, { fs: docs }, async (app) => {
    const { page } = app;
    await app.queue('OpenFiles', ok());
    await app.emit('menu', 'open');
    await app.waitForCalls('OpenFiles', 1);
    assert.equal(await app.count('ExpandPaths'), 0);

    await app.queue('OpenFolder', ok('/work/empty', []));
    await app.emit('menu', 'open-folder');
    await page.locator('.toast.err', { hasText: 'No Markdown files in empty' }).waitFor();

    await app.queue('OpenFolder', ok('/work/notes', ['/work/notes/x.md', '/work/notes/y.md']));
    await page.locator('#more').click();
    await page.locator('#more-menu button', { hasText: 'Open Folder…' }).click();
    await page.locator('#batch-title', { hasText: 'notes · 2 files' }).waitFor();

    await app.emit('menu', 'copy');
    await page.locator('.toast', { hasText: 'Copy works on the open document' }).waitFor();

    await app.queue('OpenFiles', ok('', ['/docs/b.md']));
    await app.emit('menu', 'open');
    await page.locator('#editor-view').waitFor();
    assert.equal(await page.locator('#src').inputValue(), '# Beta');
    assert.equal(await app.toasts().then((t) => t.some((x) => x.startsWith('No Markdown'))), true);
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

test('toasts: at most three, plain ones close after 3 s, errors stay until dismissed', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await app.emit('watch-error', 'disk gone');
    assert.deepEqual(await app.toasts(), ['Watch stopped: disk gone']);
    assert.equal(await page.locator('.toast.err').getAttribute('role'), 'alert');
    await app.emit('watch', '/out/one.docx');
    await app.emit('watch', 'C:\\out\\notes.docx');
    assert.equal(await page.locator('.toast').nth(1).getAttribute('role'), 'status');
    await app.emit('watch', '/out/three.docx');
    assert.deepEqual(await app.toasts(), ['Converted one.docx', 'Converted notes.docx', 'Converted three.docx']);

    await app.emit('watch-error', 'again');
    await page.clock.runFor(3000);
    await page.clock.runFor(300);
    assert.deepEqual(await page.locator('.toast').allTextContents(), ['Watch stopped: again×']);
    await page.clock.runFor(60_000);
    assert.equal(await page.locator('.toast').count(), 1);
    await page.locator('.toast button[title="Dismiss"]').click();
    await page.clock.runFor(300);
    assert.equal(await page.locator('.toast').count(), 0);
  }, { clock: true }));

test('menus: focus on the first entry, Escape closes, a click outside closes', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    const focused = () => page.evaluate(() => document.activeElement.textContent.replace(/\s+/g, ' ').trim());
    await page.locator('#export-caret').click();
    assert.ok(await page.locator('#export-menu').isVisible());
    assert.match(await focused(), /^✓ ?Word \(\.docx\)$/);
    await page.keyboard.press('Escape');
    assert.ok(await page.locator('#export-menu').isHidden());
    assert.equal(await page.evaluate(() => document.activeElement.id), 'export-caret');

    await page.locator('#more').click();
    assert.equal(await focused(), 'NewCtrl+N');
    await page.locator('#export-caret').click(); // opening one menu closes the other
    assert.ok(await page.locator('#more-menu').isHidden());
    assert.ok(await page.locator('#export-menu').isVisible());
    await page.locator('#src').click();
    assert.ok(await page.locator('#export-menu').isHidden());
  }));

test('the settings dialog is reachable and closable with the keyboard', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.locator('#more').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement.dataset.command === 'new');
    for (let i = 0; i < 9; i++) await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.command), 'settings');
    await page.keyboard.press('Enter');
    await page.locator('#settings-dialog').waitFor();
    assert.ok(await page.locator('#more-menu').isHidden());
    await page.keyboard.press('Escape');
    await page.locator('#settings-dialog').waitFor({ state: 'hidden' });
    await app.emit('menu', 'settings');
    await page.locator('#settings-dialog').waitFor();
    await page.locator('#settings-close').focus();
    await page.keyboard.press('Enter');
    await page.locator('#settings-dialog').waitFor({ state: 'hidden' });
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
