// Save in the real window writes the document back as it was on disk: its encoding, byte-order
// mark and line ends, through a symbolic link, with its permissions, and again after the file
// went away. Each case edits, saves with the native menu's Ctrl+S and compares the bytes on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, statSync, symlinkSync, unlinkSync } from 'node:fs';
import path from 'node:path';
import { appSuite, Keys, waitFor, sh } from './harness.mjs';

const withApp = appSuite();
const BOM = '\uFEFF';

async function open(app, file, text) {
  await app.emit('files-dropped', [file]);
  await waitFor(async () => (await app.text()) === text, `${path.basename(file)} in the editor`);
}

// Real keys, at the end of the text or at the start of the first line.
async function typeAt(app, where, text) {
  await app.focusEditor();
  await app.chord(['ctrl'], where === 'start' ? Keys.home : Keys.end);
  await app.session.keys([...text]);
}

async function save(app) {
  await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+s'], app.env);
}

function bytesOf(file) {
  return readFileSync(file).toString('hex');
}

async function waitBytes(file, want) {
  await waitFor(() => existsSync(file) && bytesOf(file) === want.toString('hex'), `the bytes of ${path.basename(file)}`);
}

test('a file that is not UTF-8: a notice, no save over it, then reopened as Windows-1252 and saved in it', (t) =>
  withApp(t, {}, async (app) => {
    const file = app.file('latin.md', Buffer.from('Caf\xe9 cr\xe8me\n', 'latin1'));
    await open(app, file, 'Caf\uFFFD cr\uFFFDme\n');
    await app.waitToast('latin.md is not valid UTF-8: 2 bytes', { err: true });
    // Saving now would write U+FFFD over the accents: refused, the file stays as it was.
    await typeAt(app, 'end', 'x');
    await save(app);
    await app.waitToast("Can't save latin.md: it has 2 bytes that UTF-8 cannot read", { err: true });
    assert.equal(bytesOf(file), Buffer.from('Caf\xe9 cr\xe8me\n', 'latin1').toString('hex'));
    // Reopening drops the edit after asking.
    await app.click('#toasts .toast.err .toast-action');
    await waitFor(() => app.visible('#ask'), 'the question about the edit');
    await app.click('#ask button[data-choice="discard"]');
    await waitFor(async () => (await app.text()) === 'Café crème\n', 'the text read as Windows-1252');
    assert.equal(await app.textOf('#doc-format'), 'Windows-1252');
    await typeAt(app, 'end', '€ à');
    await save(app);
    await waitBytes(file, Buffer.from('Caf\xe9 cr\xe8me\n\x80 \xe0', 'latin1'));
    await waitFor(async () => (await app.run(() => document.title)) === 'latin.md — tavrin', 'the saved title');
  }));

test('CRLF with a byte-order mark: both kept, and text typed at the start goes after the mark', (t) =>
  withApp(t, {}, async (app) => {
    const file = app.file('win.md', `${BOM}# Title\r\nline one\r\nline two\r\n`);
    await open(app, file, '# Title\nline one\nline two\n');
    assert.equal(await app.textOf('#doc-format'), 'UTF-8 with BOM · CRLF');
    await typeAt(app, 'start', 'X');
    await save(app);
    await waitBytes(file, Buffer.from(`${BOM}X# Title\r\nline one\r\nline two\r\n`));
  }));

test('a symbolic link stays a link and its target gets the text', (t) =>
  withApp(t, {}, async (app) => {
    mkdirSync(path.join(app.docs, 'real'));
    const target = app.file('real/target.md', '# Target\n');
    const link = path.join(app.docs, 'link.md');
    symlinkSync('real/target.md', link);
    await open(app, link, '# Target\n');
    await typeAt(app, 'end', 'via link');
    await save(app);
    await waitBytes(target, Buffer.from('# Target\nvia link'));
    assert.ok(lstatSync(link).isSymbolicLink(), 'the link is still a link');
  }));

test('a saved file keeps its permissions, a read-only one included', async (t) => {
  for (const mode of [0o444, 0o600]) {
    await t.test(mode.toString(8), (t) => withApp(t, {}, async (app) => {
      const file = app.file('kept.md', '# Kept\n');
      chmodSync(file, mode);
      await open(app, file, '# Kept\n');
      await typeAt(app, 'end', 'more');
      await save(app);
      await waitBytes(file, Buffer.from('# Kept\nmore'));
      assert.equal(statSync(file).mode & 0o777, mode);
    }));
  }
});

test('a file deleted while open: a notice, the text stays unsaved, and Save writes it again', (t) =>
  withApp(t, {}, async (app) => {
    const file = app.file('gone.md', '# Gone\n');
    await open(app, file, '# Gone\n');
    await waitFor(async () => (await app.run(() => document.title)) === 'gone.md — tavrin', 'the title');
    unlinkSync(file);
    await app.waitToast('gone.md was deleted or moved on disk', { err: true });
    assert.equal(await app.text(), '# Gone\n');
    assert.equal(await app.run(() => document.title), 'gone.md • — tavrin');
    await save(app);
    await waitBytes(file, Buffer.from('# Gone\n'));
    await waitFor(async () => (await app.run(() => document.title)) === 'gone.md — tavrin', 'the title without the mark');
  }));

test('the copy fallback hands the HTML to the clipboard only, never to the page', (t) =>
  withApp(t, {}, async (app) => {
    await app.run(() => {
      window.__added = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1 && /<strong/.test(n.outerHTML)) window.__added.push(n.outerHTML);
      }).observe(document.documentElement, { childList: true, subtree: true });
      Object.defineProperty(navigator, 'clipboard', { value: {
        write: () => Promise.reject(new Error('refused')),
        writeText: () => Promise.reject(new Error('refused')),
      } });
    });
    await app.setText('**bold** and *more*');
    await app.emit('menu', 'copy');
    await app.waitToast('Copied — paste into Google Docs');
    const html = await sh('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/html'], app.env);
    assert.match(html, /<strong[^>]*>bold<\/strong>/);
    const plain = await sh('xclip', ['-o', '-selection', 'clipboard', '-t', 'UTF8_STRING'], app.env);
    assert.equal(plain, '**bold** and *more*');
    assert.deepEqual(await app.run(() => window.__added), []);
    assert.equal(app.calls('SetClipboardText'), 0);
  }));

test('the export toast names the file, with its full path as the tooltip', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText('# Report\n');
    await app.click('#export-main');
    const target = path.join(app.docs, 'report.docx');
    await app.answerDialog('Save DOCX', target);
    await app.waitToast('Saved report.docx');
    const shown = await app.run(() => [...document.querySelectorAll('#toasts .toast:not(.closing)')]
      .map((b) => ({ text: b.querySelector('.toast-text').textContent, title: b.title })));
    assert.deepEqual(shown.filter((x) => x.text.startsWith('Saved')), [{ text: 'Saved report.docx', title: target }]);
    assert.ok(existsSync(target));
  }));
