// The editor, its preview, opening files by drop, menu and dialog, toasts and menus, in the real
// window with the real service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { appSuite, sleep, waitFor, sh } from './harness.mjs';

const withApp = appSuite();

const files = {
  'a.md': '# Alpha\n\nFirst file.\n',
  'b.md': '# Beta\n',
  'notes.txt': 'plain notes\n',
  'image.png': 'png',
  'one/only.md': '# Only\n',
};

test('typing refreshes the preview once per burst', (t) =>
  withApp(t, {}, async (app) => {
    await sleep(500);
    // Previews go as edits of the text the service keeps, or whole where a host takes no edits.
    const refreshes = () => app.calls('Preview') + app.calls('PreviewEdit');
    const before = refreshes();
    await app.type('# hello');
    await app.waitPreview('h1', 'hello');
    await sleep(800);
    assert.equal(refreshes() - before, 1, 'one refresh for one quick burst of keys');
    assert.equal(await app.text(), '# hello');
  }));

test('a paste from the clipboard reaches the editor and the preview', (t) =>
  withApp(t, {}, async (app) => {
    // xclip keeps offering the text from the background until someone else owns the clipboard.
    await sh('sh', ['-c', 'printf "## Pasted\\n\\ntext" | xclip -selection clipboard -i >/dev/null 2>&1'], app.env);
    await sleep(300);
    await app.focusEditor();
    await app.chord(['ctrl'], 'v');
    await app.waitPreview('h2', 'Pasted');
    assert.equal(await app.text(), '## Pasted\n\ntext');
  }));

test('the preview shows the placeholder for an empty text, also after the text is cleared', (t) =>
  withApp(t, {}, async (app) => {
    await app.waitPreview('p.empty', 'The preview appears here.');
    await app.setText('# Title');
    await app.waitPreview('h1', 'Title');
    await app.setText('');
    await app.waitPreview('p.empty', 'The preview appears here.');
  }));

test('a script inside the Markdown neither runs nor reaches the host', (t) =>
  withApp(t, {}, async (app) => {
    const hostile = '<p id="marker">x</p>\n\n' +
      '<script>document.body.dataset.ran = "1"; parent.tavrin.call("About");</script>\n\n' +
      '<img src="data:," onerror="document.body.dataset.ran = \'1\'; parent.tavrin.call(\'About\')">\n\nend';
    await app.setText(hostile);
    await app.waitPreview('body', 'end');
    const sandbox = await app.run(() => document.getElementById('preview').getAttribute('sandbox'));
    // Same origin lets the page update the preview in place; without allow-scripts nothing in it runs.
    assert.ok(sandbox !== null && !/allow-scripts|allow-top-navigation|allow-popups|allow-forms/.test(sandbox), `sandbox "${sandbox}"`);
    await sleep(300);
    const ran = await app.inPreview(() => document.body.dataset.ran ?? null);
    assert.equal(ran, null);
    assert.equal(app.calls('About'), 0);
  }));

test('dropping files opens the editor for one and the batch view otherwise', async (t) => {
  const cases = [
    { name: 'one file', drop: ['a.md'], editor: '# Alpha\n\nFirst file.\n', docName: 'a.md' },
    { name: 'two files', drop: ['a.md', 'notes.txt'], title: '2 files' },
    { name: 'a folder with one file', drop: ['one'], title: 'one · 1 file' },
    { name: 'an object with a files list', drop: { files: ['b.md'] }, editor: '# Beta\n', docName: 'b.md' },
    { name: 'only non-Markdown files', drop: ['image.png'], error: 'No Markdown files there' },
    { name: 'no usable data', drop: null, error: 'No Markdown files there' },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withApp(t, { files }, async (app) => {
      const full = (p) => path.join(app.docs, p);
      const drop = Array.isArray(c.drop) ? c.drop.map(full) : c.drop && { files: c.drop.files.map(full) };
      await app.run(() => document.body.classList.add('dragging'));
      await app.emit('files-dropped', drop);
      assert.equal(await app.run(() => document.body.classList.contains('dragging')), false);
      if (c.editor) {
        await waitFor(async () => (await app.text()) === c.editor, 'the file in the editor');
        assert.equal(await app.textOf('#doc-name'), c.docName);
        assert.ok(await app.visible('#editor-view'));
      } else if (c.title) {
        await waitFor(() => app.visible('#batch-view'), 'the batch view');
        assert.equal(await app.textOf('#batch-title'), c.title);
        assert.equal(await app.textOf('#doc-name'), c.title);
        assert.equal(await app.visible('#editor-view'), false);
        assert.ok((await app.run(() => [...document.querySelectorAll('.row-state')].map((e) => e.textContent)))
          .every((x) => x === 'Ready'));
      } else {
        await app.waitToast(c.error, { err: true });
        assert.ok(await app.visible('#editor-view'));
      }
    }));
  }
});

test('the batch view lists each file and Back restores the document', (t) =>
  withApp(t, { files, state: { settings: { output_folder: '/out' } } }, async (app) => {
    await app.emit('files-dropped', [path.join(app.docs, 'a.md')]);
    await waitFor(async () => (await app.textOf('#doc-name')) === 'a.md', 'the document name');
    await app.setText('edited text');
    await app.emit('files-dropped', [path.join(app.docs, 'a.md'), path.join(app.docs, 'b.md')]);
    await waitFor(() => app.visible('#batch-view'), 'the batch view');
    assert.equal(await app.textOf('#batch-dest'), 'Saved to /out');
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('.row-name')].map((e) => e.textContent)), ['a.md', 'b.md']);
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('.row-dir')].map((e) => e.textContent)), [app.docs, app.docs]);
    await app.click('#batch-back');
    assert.equal(await app.visible('#batch-view'), false);
    assert.equal(await app.text(), 'edited text');
    assert.equal(await app.textOf('#doc-name'), 'a.md');
  }));

test('the drop overlay follows the drag depth', (t) =>
  withApp(t, {}, async (app) => {
    const dragging = () => app.run(() => document.body.classList.contains('dragging'));
    const fire = (type) => app.run((tp) => void window.dispatchEvent(new DragEvent(tp, { cancelable: true })), type);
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
    // The rule, not its fade: a window that is not painting may hold the transition.
    await app.run(() => {
      document.getElementById('drop-overlay').style.transition = 'none';
      document.getElementById('app').classList.add('file-drop-target-active');
    });
    await app.until(() => getComputedStyle(document.getElementById('drop-overlay')).opacity === '1');
    assert.equal(await app.run(() => getComputedStyle(document.getElementById('drop-overlay')).pointerEvents), 'none');
  }));

test('open commands through the native dialogs: cancel, a folder, an empty folder, one file', (t) =>
  withApp(t, { files: { ...files, 'notes/x.md': '# X\n', 'notes/y.md': '# Y\n' } }, async (app) => {
    mkdirSync(path.join(app.docs, 'empty'));
    // Ctrl+O reaches File › Open… of the native menu; the page asks for the files.
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+o'], app.env);
    await app.answerDialog('Open Markdown', null);
    await waitFor(() => app.calls('OpenFiles') === 1, 'the cancelled dialog answered');
    assert.equal(app.calls('ExpandPaths'), 0);

    await app.emit('menu', 'open-folder');
    await app.answerDialog('Open Folder', path.join(app.docs, 'empty'));
    await app.waitToast('No Markdown files in empty', { err: true });

    await app.click('#more');
    await app.click('#more-menu [data-command="open-folder"]');
    await app.answerDialog('Open Folder', path.join(app.docs, 'notes'));
    await waitFor(async () => (await app.textOf('#batch-title')) === 'notes · 2 files', 'the folder as a batch');

    await app.emit('menu', 'copy');
    await app.waitToast('Copy works on the open document');

    await app.emit('menu', 'open');
    await app.answerDialog('Open Markdown', path.join(app.docs, 'b.md'));
    await waitFor(async () => (await app.text()) === '# Beta\n', 'the chosen file in the editor');
    assert.ok(await app.visible('#editor-view'));
  }));

test('toasts: at most three, plain ones close after 3 s, errors stay until dismissed', (t) =>
  withApp(t, {}, async (app) => {
    await app.emit('watch-error', 'disk gone');
    assert.deepEqual(await app.toasts(), ['Watch stopped: disk gone']);
    assert.equal(await app.run(() => document.querySelector('.toast.err').getAttribute('role')), 'alert');
    await app.emit('watch', '/out/one.docx');
    await app.emit('watch', 'C:\\out\\notes.docx');
    assert.equal(await app.run(() => document.querySelectorAll('.toast')[1].getAttribute('role')), 'status');
    await app.emit('watch', '/out/three.docx');
    assert.deepEqual(await app.toasts(), ['Converted one.docx', 'Converted notes.docx', 'Converted three.docx']);

    await app.emit('watch-error', 'again');
    await sleep(3600);
    // The page's timers may fire late on a busy machine, so the plain toasts get a moment more;
    // the error toast must outlast them.
    const shown = () => app.run(() => [...document.querySelectorAll('.toast')].map((e) => e.textContent));
    await waitFor(async () => (await shown()).length === 1, 'the plain toasts to close', 5000);
    assert.deepEqual(await shown(), ['Watch stopped: again×']);
    await app.click('.toast button[title="Dismiss"]');
    await app.until(() => document.querySelectorAll('.toast').length === 0);
  }));

test('menus: focus on the first entry, Escape closes, a click outside closes', (t) =>
  withApp(t, {}, async (app) => {
    const focused = () => app.run(() => document.activeElement.textContent.replace(/\s+/g, ' ').trim());
    await app.click('#export-caret');
    assert.ok(await app.visible('#export-menu'));
    assert.match(await focused(), /^✓ ?Word \(\.docx\)$/);
    await app.session.keys(['\uE00C']);
    assert.equal(await app.visible('#export-menu'), false);
    assert.equal(await app.run(() => document.activeElement.id), 'export-caret');

    await app.click('#more');
    assert.equal(await focused(), 'NewCtrl+N');
    await app.click('#export-caret'); // opening one menu closes the other
    assert.equal(await app.visible('#more-menu'), false);
    assert.ok(await app.visible('#export-menu'));
    await app.focusEditor();
    assert.equal(await app.visible('#export-menu'), false);
  }));

test('the settings dialog opens from the keyboard, the native menu and the More menu', (t) =>
  withApp(t, {}, async (app) => {
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+comma'], app.env);
    await waitFor(() => app.visible('#set-style'), 'Ctrl+, shows the settings with their controls');
    await app.session.keys(['\uE00C']);
    await waitFor(async () => !(await app.visible('#settings-dialog')), 'Escape closes the dialog');

    await app.click('#more');
    await app.until(() => document.activeElement.dataset.command === 'new');
    for (let i = 0; i < 9; i++) await app.session.keys(['\uE004']);
    assert.equal(await app.run(() => document.activeElement.dataset.command), 'settings');
    await app.session.keys(['\uE007']);
    await waitFor(() => app.visible('#set-action'), 'the dialog from the More menu');
    assert.equal(await app.visible('#more-menu'), false);
    await app.click('#settings-close');
    await waitFor(async () => !(await app.visible('#settings-dialog')), 'Done closes the dialog');
  }));

test('key hints and the More button on Linux', (t) =>
  withApp(t, {}, async (app) => {
    assert.ok(await app.visible('#more'));
    assert.equal(await app.textOf('#export-menu [data-action="copy"] .kbd'), 'Ctrl+Shift+C');
    assert.equal(await app.run(() => document.getElementById('export-main').title), 'Export (Ctrl+E)');
    assert.equal(await app.textOf('#more-menu [data-command="settings"] .kbd'), 'Ctrl+,');
  }));

test('a file changed on disk and opened again shows the new text', (t) =>
  withApp(t, { files }, async (app) => {
    const file = path.join(app.docs, 'a.md');
    await app.emit('files-dropped', [file]);
    await app.waitPreview('h1', 'Alpha');
    writeFileSync(file, '# Changed\n');
    await app.emit('files-dropped', [file]);
    await app.waitPreview('h1', 'Changed');
  }));
