// Exporting, copying, the batch export, the settings dialog, the watch controls and the update
// check, in the real window with the real service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { appSuite, findWindow, sleep, waitFor, sh } from './harness.mjs';

const withApp = appSuite();

const rowStates = (app) => app.run(() => [...document.querySelectorAll('.row-state')].map((e) => e.textContent));

async function openBatch(app, names) {
  await app.emit('files-dropped', names.map((n) => path.join(app.docs, n)));
  await waitFor(() => app.visible('#batch-view'), 'the batch view');
}

const abc = { 'a.md': '# A\n', 'b.md': '# B\n', 'c.md': '# C\n' };

test('the export button shows the tag of the saved action', async (t) => {
  const cases = [
    { name: 'nothing saved', state: null, editor: 'Word', batch: 'Word', all: 'Export all as Word' },
    { name: 'copy with pdf', state: { export_action: 'copy', default_format: 'pdf' }, editor: 'Copy for Docs', batch: 'PDF',
      all: 'Export all as PDF' },
    { name: 'html', state: { export_action: 'html', default_format: 'html' }, editor: 'HTML', batch: 'HTML',
      all: 'Export all as HTML' },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withApp(t, { files: abc, state: c.state && { settings: c.state } }, async (app) => {
      assert.equal(await app.textOf('#export-format'), c.editor);
      await openBatch(app, ['a.md', 'b.md']);
      await waitFor(async () => (await app.textOf('#export-format')) === c.batch, 'the batch tag');
      assert.equal(await app.textOf('#export-all'), c.all);
    }));
  }
});

test('choosing HTML in the export menu saves it as the action and exports through the save dialog', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText('# Report\n');
    await app.click('#export-caret');
    await app.click('#export-menu [data-action="html"]');
    const target = path.join(app.docs, 'out', 'report.html');
    mkdirSync(path.dirname(target));
    await app.answerDialog('Save HTML', target);
    await app.waitToast(`Saved ${path.basename(target)}`);
    assert.match(readFileSync(target, 'utf8'), /<h1[^>]*>Report<\/h1>/);
    const saved = app.state().settings;
    assert.equal(saved.export_action, 'html');
    assert.equal(saved.default_format, 'html');
    assert.equal(await app.textOf('#export-format'), 'HTML');
    await app.click('#export-caret');
    assert.equal(await app.textOf('#export-menu [data-action="html"] .check'), '✓');
    assert.equal(await app.textOf('#export-menu [data-action="docx"] .check'), '');
  }));

test('a cancelled save dialog shows no toast and keeps the text', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText('# Draft\n');
    await app.emit('menu', 'export');
    await app.answerDialog('Save DOCX', null);
    await waitFor(() => app.calls('ExportText') === 1, 'the cancelled export answered');
    await app.until(() => !document.getElementById('export-main').disabled);
    assert.deepEqual(await app.toasts(), []);
    assert.equal(await app.text(), '# Draft\n');
  }));

test('a blank editor exports and copies nothing', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText('  \n\t ');
    await app.click('#export-main');
    await app.waitToast('Nothing to export yet. Paste Markdown or open a file.');
    await app.emit('menu', 'copy');
    await app.waitToast('Nothing to copy yet. Paste Markdown or open a file.');
    assert.equal(app.calls('ExportText') + app.calls('CopyHTML'), 0);
  }));

test('an export command is dropped while an export waits for its dialog, but saves its action', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText('# Busy\n');
    await app.click('#export-main');
    await findWindow('^Save DOCX$', app.env);
    assert.equal(await app.run(() => document.getElementById('export-main').disabled), true);
    assert.equal(await app.run(() => document.getElementById('export-caret').disabled), true);
    await app.emit('menu', 'export-html');
    await waitFor(() => app.calls('SetExportAction') === 1, 'the action saved');
    await app.answerDialog('Save DOCX', path.join(app.docs, 'busy.docx'));
    await app.waitToast('Saved busy.docx');
    await sleep(500);
    assert.equal(app.calls('ExportText'), 1);
    assert.ok(existsSync(path.join(app.docs, 'busy.docx')));
    assert.equal(await app.textOf('#export-format'), 'HTML');
  }));

test('a batch whose second file fails marks the first done and the others not exported', (t) =>
  // A folder where b's output should go: even root cannot write over it.
  withApp(t, { files: abc, dirs: ['out/b.docx'], state: (docs) => ({ settings: { output_folder: path.join(docs, 'out') } }) },
    async (app) => {
      await openBatch(app, ['a.md', 'b.md', 'c.md']);
      await app.click('#export-all');
      await app.waitToast('b.md', { err: true });
      assert.deepEqual(await rowStates(app), ['✓ Word', 'Not exported', 'Not exported']);
      assert.deepEqual(await app.run(() => [...document.querySelectorAll('.row-state')].map((e) => e.className)),
        ['row-state ok', 'row-state err', 'row-state err']);
      assert.ok(existsSync(path.join(app.docs, 'out', 'a.docx')));
      assert.ok(await app.visible('#batch-view'));
      assert.equal(await app.run(() => document.getElementById('export-all').disabled), false);
    }));

test('batch results: every row done, next to each file or in the output folder', async (t) => {
  const cases = [
    { name: 'next to each file', state: () => ({ default_format: 'html', export_action: 'html' }), where: '',
      states: ['✓ HTML', '✓ HTML'], ext: 'html' },
    { name: 'into the output folder', state: (docs) => ({ output_folder: path.join(docs, 'exports') }),
      where: 'exports', states: ['✓ Word', '✓ Word'], ext: 'docx' },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withApp(t, { files: abc, state: (docs) => ({ settings: c.state(docs) }) }, async (app) => {
      await openBatch(app, ['a.md', 'b.md']);
      await app.emit('menu', 'export');
      await app.waitToast('Exported 2 of 2 files');
      assert.deepEqual(await rowStates(app), c.states);
      for (const n of ['a', 'b']) assert.ok(existsSync(path.join(app.docs, c.where, `${n}.${c.ext}`)), `${n}.${c.ext}`);
    }));
  }
});

test('the copy entry in the batch view becomes the action and exports the saved format', (t) =>
  withApp(t, { files: abc, state: { settings: { default_format: 'html', export_action: 'html' } } }, async (app) => {
    await openBatch(app, ['a.md', 'b.md', 'c.md']);
    await app.click('#export-caret');
    await app.click('#export-menu [data-action="copy"]');
    await app.waitToast('Exported 3 of 3 files');
    assert.ok(existsSync(path.join(app.docs, 'c.html')));
    assert.equal(app.state().settings.export_action, 'copy');
  }));

test('copy for Google Docs puts HTML and the Markdown on the clipboard', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText('**bold** and *more*');
    await app.emit('menu', 'copy');
    await app.waitToast('Copied — paste into Google Docs');
    const targets = (await sh('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], app.env)).split('\n');
    assert.ok(targets.includes('text/html'), `targets: ${targets.join(' ')}`);
    assert.ok(targets.some((x) => x === 'text/plain' || x === 'UTF8_STRING'), `targets: ${targets.join(' ')}`);
    const html = await sh('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/html'], app.env);
    assert.match(html, /<strong[^>]*>bold<\/strong>/);
    const plain = await sh('xclip', ['-o', '-selection', 'clipboard', '-t', 'UTF8_STRING'], app.env);
    assert.equal(plain, '**bold** and *more*');
  }));

test('settings: the dialog shows the status and saves each change', (t) =>
  withApp(t, {
    state: { settings: { style: 'github', output_folder: '/srv/exports', watch_folder: '/srv/notes' } },
  }, async (app) => {
    await app.emit('menu', 'settings');
    await waitFor(() => app.visible('#set-style'), 'the dialog');
    assert.equal(await app.run(() => document.getElementById('set-action').value), 'docx');
    assert.equal(await app.run(() => document.getElementById('set-style').value), 'github');
    assert.equal(await app.textOf('#set-outdir'), '/srv/exports');
    assert.equal(await app.run(() => document.getElementById('set-outdir').title), '/srv/exports');
    assert.equal(await app.run(() => document.getElementById('set-watch').checked), false);
    assert.equal(await app.textOf('#set-watch-folder'), '/srv/notes');
    assert.equal(await app.textOf('#set-version'), 'tavrin 0.2.1');

    const select = (id, value) => app.run((i, v) => {
      const s = document.getElementById(i);
      s.value = v;
      s.dispatchEvent(new Event('change'));
    }, id, value);
    await select('set-style', 'academic');
    await waitFor(() => app.state()?.settings?.style === 'academic', 'the style saved');
    assert.equal(app.state().settings.output_folder, '/srv/exports');

    await app.click('#set-outdir-clear');
    await waitFor(async () => (await app.textOf('#set-outdir')) === 'Next to each file (ask when exporting)', 'the folder reset');
    assert.equal(await app.visible('#set-outdir-clear'), false);
    assert.equal(app.state().settings.output_folder, '');

    const chosen = path.join(app.docs, 'chosen');
    mkdirSync(chosen);
    await app.click('#set-outdir-choose');
    await app.answerDialog('Output folder', chosen);
    await waitFor(async () => (await app.textOf('#set-outdir')) === chosen, 'the chosen folder');
    assert.equal(app.state().settings.output_folder, chosen);

    await select('set-action', 'copy');
    await waitFor(async () => (await app.textOf('#export-format')) === 'Copy for Docs', 'the button follows');
    assert.equal(app.state().settings.export_action, 'copy');
  }));

test('a failed settings save shows the error and redraws from the status', (t) =>
  withApp(t, {}, async (app) => {
    await app.emit('menu', 'settings');
    await waitFor(() => app.visible('#set-style'), 'the dialog');
    // A folder in place of the settings file: the atomic replace fails, whoever runs the test.
    const file = path.join(app.home, 'state.json');
    rmSync(file, { force: true });
    mkdirSync(path.join(file, 'blocker'), { recursive: true });
    await app.run(() => {
      const s = document.getElementById('set-style');
      s.value = 'compact';
      s.dispatchEvent(new Event('change'));
    });
    await app.until(() => document.querySelector('.toast.err') !== null);
    // The running program keeps the choice although the file kept the old one; the dialog shows
    // what the status reports.
    const status = await app.run(() => window.tavrin.call('Status'));
    await app.until((want) => document.getElementById('set-style').value === want, status.style);
    assert.equal(app.state(), null);
  }));

test('watch: ticking with no folder asks for one, and a cancel leaves the box clear', (t) =>
  withApp(t, {}, async (app) => {
    await app.emit('menu', 'settings');
    await waitFor(() => app.visible('#set-watch'), 'the dialog');
    await app.click('#set-watch');
    await app.answerDialog('Folder to watch', null);
    await waitFor(() => app.calls('ChooseFolder') === 1, 'the dialog answered');
    await app.until(() => !document.getElementById('set-watch').checked);
    assert.equal(app.calls('SetWatch'), 0);
    assert.deepEqual(await app.toasts(), []);
  }));

test('watch: starting, converting, stopping and failing', (t) =>
  withApp(t, {}, async (app) => {
    const folder = path.join(app.docs, 'notes');
    mkdirSync(folder);
    await app.emit('menu', 'settings');
    await waitFor(() => app.visible('#set-watch'), 'the dialog');
    await app.click('#set-watch');
    await app.answerDialog('Folder to watch', folder);
    await app.waitToast('Watching notes');
    assert.equal(await app.run(() => document.getElementById('set-watch').checked), true);
    assert.equal(await app.textOf('#set-watch-folder'), folder);
    assert.equal(app.state().settings.watch_enabled, true);

    writeFileSync(path.join(folder, 'fresh.md'), '# Fresh\n');
    await app.waitToast('Converted fresh.docx');
    assert.ok(existsSync(path.join(folder, 'fresh.docx')));

    await app.click('#set-watch');
    await app.waitToast('Stopped watching');
    assert.ok(!app.state().settings.watch_enabled);

    rmSync(folder, { recursive: true });
    await app.click('#set-watch');
    await app.until(() => document.querySelector('.toast.err') !== null);
    assert.equal(await app.run(() => document.getElementById('set-watch').checked), false);
    assert.equal(app.calls('ChooseFolder'), 1); // the saved folder is used without asking
  }));

test('watch: choosing a folder while a watch runs moves it there', (t) =>
  withApp(t, { files: { 'a/x.md': '# X\n', 'b/y.md': '# Y\n' } }, async (app) => {
    const a = path.join(app.docs, 'a');
    const b = path.join(app.docs, 'b');
    await app.emit('menu', 'settings');
    await app.click('#set-watch');
    await app.answerDialog('Folder to watch', a);
    await app.waitToast('Watching a');
    await app.click('#set-watch-choose');
    await app.answerDialog('Folder to watch', b);
    await waitFor(async () => (await app.textOf('#set-watch-folder')) === b, 'the watch moved');
    assert.equal(await app.run(() => document.getElementById('set-watch').checked), true);
    assert.equal(app.state().settings.watch_folder, b);
  }));

test('watch events become toasts, a failed file as an error', async (t) => {
  const cases = [
    { data: 'C:\\out\\notes.docx', toast: 'Converted notes.docx' },
    { data: '/out/report.html (print HTML, no Chromium)', toast: 'Converted report.html (print HTML, no Chromium)' },
    { data: null, toast: 'Converted ' },
    { data: '/in/notes.md: open /in/notes.md: permission denied', toast: 'notes.md: open /in/notes.md: permission denied', err: true },
  ];
  await withApp(t, {}, async (app) => {
    for (const c of cases) {
      await app.run(() => document.getElementById('toasts').replaceChildren());
      await app.emit('watch', c.data);
      const kinds = await app.run(() => [...document.querySelectorAll('.toast')].map((e) => e.classList.contains('err')));
      assert.deepEqual(kinds, [!!c.err], c.toast);
      assert.equal(await app.textOf('.toast-text'), c.toast);
    }
  });
});

// Serves one answer for the manifest address.
async function manifestServer(status, body) {
  const server = createServer((req, res) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/desktop/latest.json`, close: () => server.close() };
}

test('updates: Check for Updates says in words what happened', async (t) => {
  const platforms = { 'linux-amd64': { url: 'https://example.invalid/t.deb', sha256: 'ab', signature: 'AAAA' } };
  const cases = [
    { name: 'no network', line: "Can't check for updates: no network connection to the update server.", err: true },
    { name: 'no newer version', serve: [200, { version: '0.2.1' }], line: 'You have the latest version (0.2.1).' },
    { name: 'a newer version', serve: [200, { version: '0.3.0' }],
      line: 'tavrin 0.3.0 is available. Download it from tavrin.app/download.' },
    { name: 'a failed signature', serve: [200, { version: '0.3.0', platforms }],
      line: 'The update information failed its signature check, so it was ignored. You keep version 0.2.1.', err: true },
    { name: 'a missing manifest', serve: [404, '{}'],
      line: "Can't check for updates: the update server answered with error 404.", err: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const server = c.serve && await manifestServer(c.serve[0], JSON.stringify(c.serve[1]));
      try {
        await withApp(t, { env: server ? { TAVRIN_UPDATE_URL: server.url } : {} }, async (app) => {
          await findWindow('^tavrin$', app.env);
          await app.emit('menu', 'updates');
          await waitFor(async () => (await app.textOf('#set-update-result')) === c.line, `the result line "${c.line}"`);
          assert.ok(await app.visible('#set-check-updates'), 'the Updates section shows');
          assert.ok(await app.visible('#set-update-result'));
          await app.waitToast(c.line, { err: !!c.err });

          await app.click('#set-check-updates');
          await waitFor(async () => (await app.textOf('#set-update-result')) === c.line, 'Check now repeats it');
        });
      } finally {
        server?.close();
      }
    });
  }
});

// A 2 by 2 PNG picture.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

test('copy for Google Docs carries the document\'s pictures inside the HTML', (t) =>
  withApp(t, { files: { 'pic.md': '# Picture\n\n![dot](dot.png)\n' } }, async (app) => {
    writeFileSync(path.join(app.docs, 'dot.png'), PNG);
    await app.emit('files-dropped', [path.join(app.docs, 'pic.md')]);
    await app.waitPreview('h1', 'Picture');
    await app.emit('menu', 'copy');
    await app.waitToast('Copied — paste into Google Docs');
    const html = await sh('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/html'], app.env);
    assert.ok(html.includes(`src="data:image/png;base64,${PNG.toString('base64')}"`), html);
    // The preview still shows the file itself.
    assert.equal(await app.inPreview(() => document.querySelector('img').getAttribute('src')), 'dot.png');
  }));
