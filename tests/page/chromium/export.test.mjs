// Answers the real service gives only with a missing browser or a broken bridge, and the
// clipboard's fallbacks when the rich copy is refused (webkit/ runs the page in the real window).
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

test('exporting the text: the outcomes of ExportText become toasts', async (t) => {
  const cases = [
    { name: 'saved', answer: ok('/home/me/report.docx'), toast: 'Saved report.docx' },
    { name: 'no browser for the PDF', answer: { ok: true, error: 'no chromium-family browser found', value: 'C:\\docs\\report.html', paths: [] },
      toast: 'Saved report.html — no chromium-family browser found' },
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

test('Check now shows a thrown error in the result line only', (t) =>
  withPage(t, { answers: { CheckUpdate: [{ reject: 'bridge down' }] } }, async (app) => {
    const { page } = app;
    await app.emit('menu', 'settings');
    await page.locator('#set-check-updates').click();
    await page.locator('#set-update-result', { hasText: 'bridge down' }).waitFor();
    assert.deepEqual(await app.toasts(), []);
  }));

test('copy falls back step by step when the clipboard refuses', async (t) => {
  // Which of the page's ways to the clipboard work: rich write, copy command, plain write, host.
  const cases = [
    { name: 'copy command', works: ['command'], toast: 'Copied — paste into Google Docs' },
    { name: 'plain text', works: ['plain'], toast: 'Copied HTML as text' },
    { name: 'host', works: [], host: ok(), toast: 'Copied HTML as text' },
    { name: 'nothing', works: [], host: fail(''), toast: 'Clipboard copy failed', err: true },
  ];
  for (const c of cases) {
    await t.test(c.name, (t) => withPage(t, { answers: c.host ? { SetClipboardText: [c.host] } : {} }, async (app) => {
      const { page } = app;
      await page.evaluate((works) => {
        const refuse = () => Promise.reject(new Error('refused'));
        Object.defineProperty(navigator, 'clipboard', { value: {
          write: refuse,
          writeText: works.includes('plain') ? () => Promise.resolve() : refuse,
        } });
        document.execCommand = () => works.includes('command');
      }, c.works);
      await page.locator('#src').fill('**bold**');
      await app.emit('menu', 'copy');
      await page.locator(c.err ? '.toast.err' : '.toast:not(.err)', { hasText: c.toast }).waitFor();
      assert.equal(await app.count('SetClipboardText'), c.host ? 1 : 0);
      if (c.host) assert.deepEqual((await app.calls('SetClipboardText'))[0].args, ['<p>**bold**</p>']);
    }));
  }
});
