// The document in the editor: unsaved edits in the title, questions before work is lost, New,
// Save and Save As, changes on disk, files that are not text, and the real editor's behaviour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fail, ok, pageSuite } from './harness.mjs';

const withPage = pageSuite();
const notes = { fs: { '/docs/notes.md': '# Notes\n', '/docs/other.md': '# Other\n' } };

const title = (page) => page.evaluate(() => document.title);
const typeInto = async (page, text) => {
  await page.locator('#src').focus();
  await page.keyboard.type(text);
};
const openNotes = async (app) => {
  await app.emit('files-dropped', ['/docs/notes.md']);
  await app.page.waitForFunction(() => document.title === 'notes.md — tavrin');
};
const choose = (page, label) => page.locator('#ask button', { hasText: label }).click();

test('the title names the document and marks unsaved edits', (t) =>
  withPage(t, notes, async (app) => {
    const { page } = app;
    assert.equal(await title(page), 'tavrin');
    await typeInto(page, 'x');
    assert.equal(await title(page), 'Untitled • — tavrin');
    await page.keyboard.press('Backspace');
    assert.equal(await title(page), 'tavrin');  // an empty new document has nothing to lose
    await openNotes(app);
    await typeInto(page, '!');
    assert.equal(await title(page), 'notes.md • — tavrin');
  }));

test('opening another file with edits asks first: Cancel, Discard, Save', async (t) => {
  const cases = [
    { choice: 'Cancel', opened: false, saved: false },
    { choice: 'Discard', opened: true, saved: false },
    { choice: 'Save', opened: true, saved: true },
  ];
  for (const c of cases) {
    await t.test(c.choice, (t) => withPage(t, notes, async (app) => {
      const { page } = app;
      await openNotes(app);
      await typeInto(page, 'edit ');
      await app.emit('files-dropped', ['/docs/other.md']);
      await page.locator('#ask').waitFor();
      assert.equal(await page.locator('#ask-title').textContent(), 'Save changes to notes.md?');
      await choose(page, c.choice);
      await page.locator('#ask').waitFor({ state: 'hidden' });
      if (c.opened) await page.waitForFunction(() => document.title === 'other.md — tavrin');
      else assert.equal(await title(page), 'notes.md • — tavrin');
      assert.equal(await page.locator('#src').inputValue(), c.opened ? '# Other\n' : '# Notes\nedit ');
      const saves = await app.calls('SaveText');
      assert.deepEqual(saves.map((s) => s.args), c.saved ? [['/docs/notes.md', '# Notes\nedit ']] : []);
    }));
  }
});

test('quit asks only with unsaved edits, and Cancel keeps the window', (t) =>
  withPage(t, notes, async (app) => {
    const { page } = app;
    await app.emit('menu', 'quit');
    await app.waitForCalls('Quit', 1);
    await typeInto(page, 'draft');
    await app.emit('menu', 'quit');
    await page.locator('#ask').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#ask').waitFor({ state: 'hidden' });
    await app.emit('menu', 'quit');
    await choose(page, 'Discard');
    await app.waitForCalls('Quit', 2);
    assert.equal(await page.locator('#src').inputValue(), 'draft');
  }));

test('save writes the file back; a failed save keeps the text and says why', (t) =>
  withPage(t, notes, async (app) => {
    const { page } = app;
    await openNotes(app);
    await typeInto(page, 'more ');
    await app.queue('SaveText', fail('rename /docs/notes.md: permission denied'));
    await app.emit('menu', 'save');
    await page.locator('.toast.err', { hasText: "Can't save notes.md: permission denied" }).waitFor();
    assert.equal(await title(page), 'notes.md • — tavrin');
    assert.equal(await page.locator('#src').inputValue(), '# Notes\nmore ');
    await app.emit('menu', 'save');
    await page.waitForFunction(() => document.title === 'notes.md — tavrin');
    assert.deepEqual((await app.calls('SaveText')).at(-1).args, ['/docs/notes.md', '# Notes\nmore ']);
    await page.locator('.toast', { hasText: 'Saved /docs/notes.md' }).waitFor();
  }));

test('a new document saves through Save As; a cancelled dialog leaves it unsaved', (t) =>
  withPage(t, notes, async (app) => {
    const { page } = app;
    await typeInto(page, 'fresh');
    await app.emit('menu', 'save');
    await app.waitForCalls('SaveTextAs', 1);
    assert.equal(await title(page), 'Untitled • — tavrin');
    await app.queue('SaveTextAs', ok('/docs/fresh.md', ['/docs/fresh.md']));
    await app.emit('menu', 'save-as');
    await page.waitForFunction(() => document.title === 'fresh.md — tavrin');
    await typeInto(page, '!');
    await app.emit('menu', 'save');  // from now on Save writes the chosen file
    await app.waitForCalls('SaveText', 1);
    assert.deepEqual((await app.calls('SaveText'))[0].args, ['/docs/fresh.md', 'fresh!']);
  }));

test('New empties the editor and forgets the file', (t) =>
  withPage(t, notes, async (app) => {
    const { page } = app;
    await openNotes(app);
    await app.emit('menu', 'new');
    await app.waitForCalls('NewDocument', 1);
    assert.equal(await page.locator('#src').inputValue(), '');
    assert.equal(await title(page), 'tavrin');
    assert.ok(await page.locator('#doc-name').isHidden());
  }));

test('a file changed on disk is reloaded without edits, and asked about with edits', (t) =>
  withPage(t, notes, async (app) => {
    const { page } = app;
    await openNotes(app);
    await page.evaluate(() => {
      window.__fake.fs['/docs/notes.md'] = '# Changed\n';
      window.__fake.stamps['/docs/notes.md'] = 'stamp-2';
    });
    await page.waitForFunction(() => document.getElementById('src').value === '# Changed\n', null, { timeout: 10000 });
    assert.equal(await title(page), 'notes.md — tavrin');
    await typeInto(page, 'mine ');
    await page.evaluate(() => {
      window.__fake.fs['/docs/notes.md'] = '# Again\n';
      window.__fake.stamps['/docs/notes.md'] = 'stamp-3';
    });
    await page.locator('#ask-title', { hasText: 'notes.md changed on disk' }).waitFor({ timeout: 10000 });
    await choose(page, 'Keep Mine');
    assert.equal(await page.locator('#src').inputValue(), '# Changed\nmine ');
    assert.equal(await title(page), 'notes.md • — tavrin');
  }));

test('a file that is not text is opened only when the user says so', (t) =>
  withPage(t, { fs: { '/docs/photo.md': 'PNG\u0000\u0000binary' } }, async (app) => {
    const { page } = app;
    await app.emit('files-dropped', ['/docs/photo.md']);
    await page.locator('#ask-title', { hasText: 'photo.md doesn’t look like text' }).waitFor();
    await choose(page, 'Cancel');
    assert.equal(await page.locator('#src').inputValue(), '');
    assert.equal(await title(page), 'tavrin');
  }));

test('a file that cannot be read is reported in words', (t) =>
  withPage(t, notes, async (app) => {
    await app.queue('ReadFile', fail('open /docs/notes.md: permission denied'));
    await app.emit('files-dropped', ['/docs/notes.md']);
    await app.page.locator('.toast.err', { hasText: "Can't read notes.md: permission denied" }).waitFor();
  }));

test('the export toast names the file, keeps the full path as its tooltip, and opens or shows the file', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.locator('#src').fill('# Report');
    await page.locator('#export-main').click();
    await page.locator('.toast', { hasText: 'Saved document.docx' }).waitFor();
    assert.equal(await page.locator('.toast', { hasText: 'Saved document.docx' }).getAttribute('title'), '/home/me/document.docx');
    await page.locator('.toast .toast-action', { hasText: 'Show in folder' }).click();
    await app.waitForCalls('ShowInFolder', 1);
    assert.deepEqual((await app.calls('ShowInFolder'))[0].args, ['/home/me/document.docx']);
  }));

test('a batch shows each file as the host reports it, and a running export shows its progress', (t) =>
  withPage(t, { fs: { '/d': ['/d/a.md', '/d/b.md'] } }, async (app) => {
    const { page } = app;
    await page.evaluate(() => {
      window.__fake.queue('ExportPaths', undefined);
      const real = window.tavrin.call;
      window.tavrin.call = (name, ...args) => (name === 'ExportPaths'
        ? new Promise((resolve) => { window.__finish = () => resolve({ ok: true, error: '', value: 'docx', paths: ['/d/a.docx', '/d/b.docx'] }); })
        : real(name, ...args));
    });
    await app.emit('files-dropped', ['/d']);
    await page.locator('#batch-view').waitFor();
    await page.locator('#export-all').click();
    await page.locator('#progress', { hasText: 'Exporting 2 files…' }).waitFor();
    await app.emit('export-progress', { path: '/d/a.md', index: 0, total: 2, format: 'docx', state: 'done' });
    await app.emit('export-progress', { path: '/d/b.md', index: 1, total: 2, format: 'docx', state: 'start' });
    const states = () => page.locator('#batch-list .row-state').allTextContents();
    assert.deepEqual(await states(), ['✓ Word', 'Exporting…']);
    assert.equal(await page.locator('#progress-text').textContent(), 'Exporting 2 of 2…');
    await page.evaluate(() => window.__finish());
    await page.locator('#progress').waitFor({ state: 'hidden' });
    assert.deepEqual(await states(), ['✓ Word', '✓ Word']);
  }));

test('a running folder watch shows in the status line', (t) =>
  withPage(t, { status: { watching: '/home/me/notes', watchFolder: '/home/me/notes', watchEnabled: true } }, async (app) => {
    await app.page.locator('#watch-state', { hasText: 'Watching notes' }).waitFor();
  }));

test('the preview keeps its scroll position when it refreshes', async (t) => {
  // Bare blocks, and blocks inside the page elements that the service wraps around them.
  for (const pageWrap of [false, true]) {
    await t.test(pageWrap ? 'wrapped' : 'bare', (t) => withPage(t, { pageWrap }, async (app) => {
      const { page } = app;
      await page.locator('#sync-scroll').click();  // the preview scrolls on its own
      const long = Array.from({ length: 200 }, (_, i) => `<p>para ${i}</p>`).join('\n');
      await page.locator('#src').fill(long);
      const frame = app.previewFrame();
      await frame.locator('p', { hasText: 'para 199' }).waitFor();
      await page.evaluate(() => { document.getElementById('preview').contentDocument.scrollingElement.scrollTop = 900; });
      const calls = await app.count('Preview');
      await typeInto(page, 'x');
      await app.waitForCalls('Preview', calls + 1);
      await page.waitForTimeout(100);
      const top = await page.evaluate(() => document.getElementById('preview').contentDocument.scrollingElement.scrollTop);
      assert.equal(top, 900);
    }));
  }
});

test('a cleared text shows the placeholder, though the service wraps even nothing in page elements', (t) =>
  withPage(t, { pageWrap: true }, async (app) => {
    const { page } = app;
    await page.locator('#src').fill('<h1>Title</h1>');  // the stand-in service keeps HTML as it is
    await app.previewFrame().locator('h1', { hasText: 'Title' }).waitFor();
    await page.locator('#src').fill(' \n');
    await app.previewFrame().locator('p.empty', { hasText: 'The preview appears here.' }).waitFor();
  }));

// A slow preview must not queue a refresh per keystroke: typing during it gathers into one more.
test('keystrokes during a running refresh give one more refresh, not one each', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.evaluate(() => {
      const real = window.tavrin.call;
      window.__held = [];
      window.tavrin.call = (name, ...args) => (name === 'Preview'
        ? new Promise((resolve) => window.__held.push(() => resolve(real(name, ...args))))
        : real(name, ...args));
    });
    await typeInto(page, 'a');
    await page.waitForFunction(() => window.__held.length === 1);
    for (const ch of 'bcdefgh') {
      await page.keyboard.type(ch);
      await page.waitForTimeout(250);  // each keystroke's own timer runs out while the first is held
    }
    await page.evaluate(() => window.__held.shift()());
    await page.waitForFunction(() => window.__held.length === 1);
    await page.evaluate(() => window.__held.shift()());
    await page.waitForTimeout(300);
    const previews = (await app.calls('Preview')).filter((c) => c.args[0] !== '');
    assert.deepEqual(previews.map((c) => c.args[0]), ['a', 'abcdefgh']);
  }));

test('aligned columns stay aligned in the preview', (t) =>
  withPage(t, {}, async (app) => {
    await app.page.locator('#src').fill('<table><tr><td style="text-align: left;" align="right">1</td></tr></table>');
    const cell = app.previewFrame().locator('td');
    await cell.waitFor();
    assert.equal(await cell.evaluate((td) => getComputedStyle(td).textAlign), 'right');
  }));

// The real editor, as the program ships it.
const editorOnly = { codemirror: true };

test('the editor highlights Markdown, and undo survives preview refreshes', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.locator('.CodeMirror').waitFor();
    await page.locator('.CodeMirror').click();
    await page.keyboard.type('# Title');
    await page.locator('.CodeMirror .cm-header', { hasText: 'Title' }).waitFor();
    await app.previewFrame().locator('text=# Title').waitFor();
    await page.waitForTimeout(400);  // a refresh has come and gone
    await app.emit('menu', 'undo');
    await page.waitForFunction(() => !document.querySelector('.CodeMirror').CodeMirror.getValue().includes('Title'));
    assert.equal(await page.evaluate(() => document.title), 'tavrin');
  }, editorOnly));

test('the editor: Tab indents, Ctrl+F finds, Ctrl+H replaces, the status line counts', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.locator('.CodeMirror').click();
    await page.keyboard.type('one two three');
    await page.keyboard.press('Home');
    await page.keyboard.press('Tab');
    const value = () => page.evaluate(() => document.querySelector('.CodeMirror').CodeMirror.getValue());
    assert.equal(await value(), '    one two three');
    await page.locator('#counts', { hasText: '3 words · 17 characters' }).waitFor();
    await page.keyboard.press('Control+f');
    await page.locator('.CodeMirror-dialog input').waitFor();
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+h');
    await page.locator('.CodeMirror-dialog input').fill('two');
    await page.keyboard.press('Enter');
    await page.locator('.CodeMirror-dialog input').fill('2');
    await page.keyboard.press('Enter');
    await page.locator('.CodeMirror-dialog button', { hasText: 'All' }).click();
    assert.equal(await value(), '    one 2 three');
  }, editorOnly));

test('the editor opens a file, marks edits and asks before they are lost', (t) =>
  withPage(t, notes, async (app) => {
    const { page } = app;
    await page.locator('.CodeMirror').waitFor();
    await openNotes(app);
    await page.locator('.CodeMirror').click();
    await page.keyboard.type('x');
    assert.equal(await title(page), 'notes.md • — tavrin');
    await app.emit('menu', 'undo');
    await page.waitForFunction(() => document.title === 'notes.md — tavrin');
    await page.keyboard.type('y');
    await app.emit('menu', 'new');
    await page.locator('#ask').waitFor();
    await choose(page, 'Cancel');
    assert.equal(await app.count('NewDocument'), 0);
  }, editorOnly));
