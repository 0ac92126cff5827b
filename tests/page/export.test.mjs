// Exporting, copying, the batch export, the settings dialog and the watch controls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, ok, fail } from './harness.mjs';

const withPage = pageSuite();

const batchFs = {
  '/docs/a.md': '# A',
  '/docs/b.md': '# B',
  '/docs/c.md': '# C',
};

async function openBatch(app, paths = ['/docs/a.md', '/docs/b.md', '/docs/c.md']) {
  await app.emit('files-dropped', paths);
  await app.page.locator('#batch-view').waitFor();
}

const exportArgs = async (app) => (await app.calls('ExportText')).map((c) => c.args);

test('the export button shows the tag of the saved action', async (t) => {
  const cases = [
    { name: 'nothing saved', status: { exportAction: '', format: '' }, editor: 'Word', batch: 'Word', all: 'Export all as Word' },
    { name: 'copy with pdf', status: { exportAction: 'copy', format: 'pdf' }, editor: 'Copy for Docs', batch: 'PDF', all: 'Export all as PDF' },
    { name: 'copy without format', status: { exportAction: 'copy', format: '' }, editor: 'Copy for Docs', batch: 'Word', all: 'Export all as Word' },
    { name: 'unknown action', status: { exportAction: 'rtf', format: 'html' }, editor: 'HTML', batch: 'HTML', all: 'Export all as HTML' },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withPage(t, { status: c.status, fs: batchFs }, async (app) => {
      const { page } = app;
      await page.waitForFunction((tag) => document.getElementById('export-format').textContent === tag, c.editor);
      await openBatch(app);
      assert.equal(await page.locator('#export-format').textContent(), c.batch);
      assert.equal(await page.locator('#export-all').textContent(), c.all);
    }));
  }
});

test('choosing PDF in the export menu saves it as the action and exports a PDF', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.locator('#src').fill('# Report');
    await page.locator('#export-caret').click();
    await page.locator('#export-menu [data-action="pdf"]').click();
    await page.locator('.toast', { hasText: 'Saved /home/me/document.pdf' }).waitFor();
    const [setAction] = await app.calls('SetExportAction');
    assert.deepEqual(setAction.args, ['pdf']);
    assert.deepEqual(await exportArgs(app), [['# Report', 'pdf', '', '']]);
    assert.equal(await page.locator('#export-format').textContent(), 'PDF');
    assert.equal(await page.locator('#export-menu [data-action="pdf"] .check').textContent(), '✓');
    assert.equal(await page.locator('#export-menu [data-action="docx"] .check').textContent(), '');
    // The main half now repeats the choice without saving it again.
    await page.locator('#export-main').click();
    await app.waitForCalls('ExportText', 2);
    assert.equal(await app.count('SetExportAction'), 1);
  }));

test('exporting the text: the outcomes of ExportText become toasts', async (t) => {
  const cases = [
    { name: 'saved', answer: ok('/home/me/report.docx'), toast: 'Saved /home/me/report.docx' },
    { name: 'no browser for the PDF', answer: { ok: true, error: 'no chromium-family browser found', value: 'C:\\docs\\report.html', paths: [] },
      toast: 'Saved C:\\docs\\report.html — no chromium-family browser found' },
    { name: 'failed', answer: fail('write /ro/report.docx: permission denied'), toast: 'write /ro/report.docx: permission denied', err: true },
    { name: 'failed without a message', answer: fail(''), toast: 'Export failed', err: true },
    { name: 'thrown', answer: { reject: 'bridge down' }, toast: 'bridge down', err: true },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withPage(t, { answers: { ExportText: [c.answer] } }, async (app) => {
      const { page } = app;
      await page.locator('#src').fill('# Report');
      await page.locator('#export-main').click();
      await page.locator(c.err ? '.toast.err' : '.toast:not(.err)', { hasText: c.toast }).waitFor();
      assert.deepEqual(await app.toasts(), [c.toast]);
      assert.equal(await page.locator('#export-main').isEnabled(), true);
      assert.equal(await page.locator('#src').inputValue(), '# Report');
    }));
  }
});

test('a blank editor exports nothing', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.locator('#src').fill('  \n\t ');
    await page.locator('#export-main').click();
    await page.locator('.toast', { hasText: 'Nothing to export yet. Paste Markdown or open a file.' }).waitFor();
    await app.emit('menu', 'copy');
    await page.locator('.toast', { hasText: 'Nothing to copy yet. Paste Markdown or open a file.' }).waitFor();
    const names = new Set((await app.calls()).map((c) => c.name));
    assert.deepEqual([...names].sort(), ['Preview', 'Status']);
  }));

test('a cancelled save dialog shows no toast', (t) =>
  withPage(t, { answers: { ExportText: [ok()] } }, async (app) => {
    const { page } = app;
    await page.locator('#src').fill('# Draft');
    const statusCalls = await app.count('Status');
    await app.emit('menu', 'export');
    await app.waitForCalls('Status', statusCalls + 1); // the status reload that ends every export
    await page.waitForFunction(() => !document.getElementById('export-main').disabled);
    assert.deepEqual(await app.toasts(), []);
  }));

test('an export command from the menu is dropped while an export runs, but saves its action', (t) =>
  withPage(t, {}, async (app) => {
    const { page } = app;
    await page.locator('#src').fill('# Busy');
    // Hold the first export open until the test lets it finish.
    await page.evaluate(() => {
      const real = window.tavrin.call;
      window.tavrin.call = (name, ...args) => {
        if (name !== 'ExportText' || window.__release) return real(name, ...args);
        real(name, ...args);
        return new Promise((resolve) => { window.__release = () => resolve({ ok: true, error: '', value: '/x/a.docx', paths: [] }); });
      };
    });
    await page.locator('#export-main').click();
    await page.waitForFunction(() => typeof window.__release === 'function');
    assert.equal(await page.locator('#export-main').isDisabled(), true);
    assert.equal(await page.locator('#export-caret').isDisabled(), true);
    await app.emit('menu', 'export-html');
    await app.waitForCalls('SetExportAction', 1);
    await page.evaluate(() => window.__release());
    await page.locator('.toast', { hasText: 'Saved /x/a.docx' }).waitFor();
    assert.equal(await app.count('ExportText'), 1);
    assert.equal(await page.locator('#export-format').textContent(), 'HTML');
  }));

test('a batch whose second file fails marks the first done and the others not exported', (t) =>
  withPage(t, {
    fs: batchFs,
    answers: { ExportPaths: [fail('b.md: open /docs/b.md: permission denied', ['/docs/a.docx'])] },
  }, async (app) => {
    const { page } = app;
    await openBatch(app);
    await page.locator('#export-all').click();
    await page.locator('.toast.err', { hasText: 'b.md: open /docs/b.md: permission denied' }).waitFor();
    assert.deepEqual(await page.locator('.row-state').allTextContents(), ['✓ Word', 'Not exported', 'Not exported']);
    assert.deepEqual(await page.locator('.row-state').evaluateAll((els) => els.map((e) => e.className)),
      ['row-state ok', 'row-state err', 'row-state err']);
    const [call] = await app.calls('ExportPaths');
    assert.deepEqual(call.args, [['/docs/a.md', '/docs/b.md', '/docs/c.md'], 'docx', '', '']);
    assert.ok(await page.locator('#batch-view').isVisible());
  }));

test('batch results: rows are matched by output folder and name, whatever the extension', async (t) => {
  const cases = [
    { name: 'all written', answer: ok('docx', ['/docs/a.docx', '/docs/b.docx']), states: ['✓ Word', '✓ Word'],
      toast: 'Exported 2 of 2 files' },
    { name: 'pdf without a browser', status: { format: 'pdf', exportAction: 'pdf' },
      answer: ok('pdf', ['/docs/a.html', '/docs/b.html']), states: ['✓ PDF', '✓ PDF'], toast: 'Exported 2 of 2 files' },
    { name: 'into the output folder', status: { outputFolder: '/out' },
      answer: { ok: true, error: 'late warning', value: 'docx', paths: ['/out/a.docx'] }, states: ['✓ Word', 'Ready'],
      toast: 'Exported 1 of 2 files' },
    { name: 'failed without a message', answer: fail(''), states: ['Not exported', 'Not exported'],
      toast: 'Batch export failed' },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withPage(t, { fs: batchFs, status: c.status, answers: { ExportPaths: [c.answer] } },
      async (app) => {
        const { page } = app;
        await openBatch(app, ['/docs/a.md', '/docs/b.md']);
        await app.emit('menu', 'export');
        await page.locator('.toast', { hasText: c.toast }).waitFor();
        assert.deepEqual(await page.locator('.row-state').allTextContents(), c.states);
        assert.equal(await page.locator('#export-all').isEnabled(), true);
      }));
  }
});

test('the copy entry in the batch view becomes the action and exports the saved format', (t) =>
  withPage(t, { fs: batchFs, status: { format: 'html', exportAction: 'html' } }, async (app) => {
    const { page } = app;
    await openBatch(app);
    await page.locator('#export-caret').click();
    await page.locator('#export-menu [data-action="copy"]').click();
    await app.waitForCalls('ExportPaths', 1);
    const [call] = await app.calls('ExportPaths');
    assert.equal(call.args[1], 'html');
    assert.deepEqual((await app.calls('SetExportAction')).map((c) => c.args), [['copy']]);
    await page.locator('.toast', { hasText: 'Exported 3 of 3 files' }).waitFor();
  }));

test('copy for Google Docs puts HTML and the Markdown on the clipboard', (t) =>
  withPage(t, {}, async (app) => {
    const { page, context } = app;
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.locator('#src').fill('**bold**');
    await app.emit('menu', 'copy');
    await page.locator('.toast', { hasText: 'Copied — paste into Google Docs' }).waitFor();
    const [copy] = await app.calls('CopyHTML');
    assert.deepEqual(copy.args, ['**bold**']);
    const plain = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(plain, '**bold**');
  }));

test('settings: the dialog shows the status and saves each change', (t) =>
  withPage(t, {
    status: { style: 'github', outputFolder: '/home/me/Exports', watchFolder: '/home/me/notes', version: '0.2.1' },
    answers: { ChooseFolder: [ok('/home/me/out')] },
  }, async (app) => {
    const { page } = app;
    await app.emit('menu', 'settings');
    await page.locator('#settings-dialog').waitFor();
    assert.equal(await page.locator('#set-action').inputValue(), 'docx');
    assert.equal(await page.locator('#set-style').inputValue(), 'github');
    assert.equal(await page.locator('#set-outdir').textContent(), '/home/me/Exports');
    assert.equal(await page.locator('#set-outdir').getAttribute('title'), '/home/me/Exports');
    assert.equal(await page.locator('#set-watch').isChecked(), false);
    assert.equal(await page.locator('#set-watch-folder').textContent(), '/home/me/notes');
    assert.equal(await page.locator('#set-version').textContent(), 'tavrin 0.2.1');

    await page.locator('#set-style').selectOption('academic');
    await app.waitForCalls('SaveSettings', 1);
    assert.deepEqual((await app.calls('SaveSettings'))[0].args[0], {
      default_format: 'docx', style: 'academic', output_folder: '/home/me/Exports', export_action: 'docx',
      watch_folder: '/home/me/notes',
    });

    await page.locator('#set-outdir-clear').click();
    await page.locator('#set-outdir', { hasText: 'Next to each file (ask when exporting)' }).waitFor();
    assert.ok(await page.locator('#set-outdir-clear').isHidden());

    await page.locator('#set-outdir-choose').click();
    await page.locator('#set-outdir', { hasText: '/home/me/out' }).waitFor();
    assert.deepEqual((await app.calls('ChooseFolder')).map((c) => c.args), [['Output folder']]);

    await page.locator('#set-action').selectOption('copy');
    await page.locator('#export-format', { hasText: 'Copy for Docs' }).waitFor();
    assert.equal((await app.calls('SaveSettings')).at(-1).args[0].export_action, 'copy');
  }));

test('a failed settings save shows the error and redraws from the status', (t) =>
  withPage(t, { answers: { SaveSettings: [fail('write state.json: no space left on device')] } }, async (app) => {
    const { page } = app;
    await app.emit('menu', 'settings');
    await page.locator('#set-style').selectOption('compact');
    await page.locator('.toast.err', { hasText: 'no space left on device' }).waitFor();
    await page.waitForFunction(() => document.getElementById('set-style').value === 'default');
  }));

test('watch: ticking with no folder asks for one, and a cancel leaves the box clear', (t) =>
  withPage(t, { answers: { ChooseFolder: [ok('')] } }, async (app) => {
    const { page } = app;
    await app.emit('menu', 'settings');
    await page.locator('#set-watch').click();
    await app.waitForCalls('ChooseFolder', 1);
    await page.waitForFunction(() => !document.getElementById('set-watch').checked);
    assert.deepEqual((await app.calls('ChooseFolder'))[0].args, ['Folder to watch']);
    assert.equal(await app.count('SetWatch'), 0);
    assert.deepEqual(await app.toasts(), []);
  }));

test('watch: starting, failing and stopping', (t) =>
  withPage(t, { answers: { ChooseFolder: [ok('/home/me/notes')] } }, async (app) => {
    const { page } = app;
    await app.emit('menu', 'settings');
    const box = page.locator('#set-watch');
    await box.click();
    await page.locator('.toast', { hasText: 'Watching notes' }).waitFor();
    assert.deepEqual((await app.calls('SetWatch'))[0].args, [true, '/home/me/notes']);
    assert.equal(await box.isChecked(), true);
    assert.equal(await page.locator('#set-watch-folder').textContent(), '/home/me/notes');

    await box.click();
    await page.locator('.toast', { hasText: 'Stopped watching' }).waitFor();
    assert.deepEqual((await app.calls('SetWatch'))[1].args, [false, '/home/me/notes']);

    await app.queue('SetWatch', fail('watch /home/me/notes: no such file or directory'));
    await box.click();
    await page.locator('.toast.err', { hasText: 'no such file or directory' }).waitFor();
    assert.equal(await box.isChecked(), false);
    assert.equal(await app.count('ChooseFolder'), 1); // the saved folder is used without asking
  }));

test('watch: choosing a folder while a watch runs moves it there', (t) =>
  withPage(t, { status: { watchFolder: '/a', watching: '/a' }, answers: { ChooseFolder: [ok('/b')] } }, async (app) => {
    const { page } = app;
    await app.emit('menu', 'settings');
    await page.waitForFunction(() => document.getElementById('set-watch').checked);
    await page.locator('#set-watch-choose').click();
    await page.locator('#set-watch-folder', { hasText: '/b' }).waitFor();
    assert.deepEqual((await app.calls('SetWatch'))[0].args, [true, '/b']);
  }));

test('watch events become toasts, a failed file as an error', async (t) => {
  const cases = [
    { data: 'C:\\out\\notes.docx', toast: 'Converted notes.docx' },
    { data: '/out/report.html (print HTML, no Chromium)', toast: 'Converted report.html (print HTML, no Chromium)' },
    { data: null, toast: 'Converted ' },
    { data: '/in/notes.md: open /in/notes.md: permission denied', toast: 'notes.md: open /in/notes.md: permission denied', err: true },
  ];
  await withPage(t, {}, async (app) => {
    for (const c of cases) {
      await app.page.evaluate(() => document.getElementById('toasts').replaceChildren());
      await app.emit('watch', c.data);
      const kinds = await app.page.locator('.toast').evaluateAll((els) => els.map((e) => e.classList.contains('err')));
      assert.deepEqual(kinds, [!!c.err], c.toast);
      const text = await app.page.locator('.toast-text').textContent();
      assert.equal(text, c.toast);
    }
  });
});

test('updates: the menu command opens the Updates section and reports the result', async (t) => {
  const info = (over) => ({ current: '0.2.1', latest: '0.3.0', notes: '', downloadUrl: '', platform: 'linux-amd64',
    upToDate: false, verified: true, error: '', ...over });
  const cases = [
    { name: 'newer', info: info({}), line: 'tavrin 0.3.0 is available. Download it from tavrin.app/download.' },
    { name: 'latest', info: info({ latest: '0.2.1', upToDate: true }), line: 'You have the latest version (0.2.1).' },
    { name: 'offline', info: info({ error: 'offline' }), line: 'offline', err: true },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withPage(t, { answers: { CheckUpdate: [c.info] } }, async (app) => {
      const { page } = app;
      await app.emit('menu', 'updates');
      await page.locator('#set-update-result', { hasText: c.line }).waitFor();
      assert.ok(await page.locator('#settings-dialog').isVisible());
      await page.locator(c.err ? '.toast.err' : '.toast:not(.err)', { hasText: c.line }).waitFor();
    }));
  }
});

test('Check now shows a thrown error in the result line only', (t) =>
  withPage(t, { answers: { CheckUpdate: [{ reject: 'bridge down' }] } }, async (app) => {
    const { page } = app;
    await app.emit('menu', 'settings');
    await page.locator('#set-check-updates').click();
    await page.locator('#set-update-result', { hasText: 'bridge down' }).waitFor();
    assert.deepEqual(await app.toasts(), []);
  }));
