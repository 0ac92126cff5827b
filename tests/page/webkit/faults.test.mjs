// Faults that people met in the real window, each replayed the way they met it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { appSuite, sleep, waitFor, sh } from './harness.mjs';

const withApp = appSuite();

// A 2 by 2 PNG picture.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

test('undo still works after the preview has refreshed', (t) =>
  withApp(t, {}, async (app) => {
    await app.type('abc');
    await app.waitPreview('p', 'abc');
    await sleep(1000);
    // A real key press, which reaches Edit › Undo of the native menu as the user's would.
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+z'], app.env);
    await waitFor(async () => (await app.text()) === '', 'Ctrl+Z undid the typing', 3000);
  }));

test('opening a file does not silently replace edited text', (t) =>
  withApp(t, { files: { 'other.md': '# Other\n' } }, async (app) => {
    await app.type('typed by hand');
    await app.emit('files-dropped', [path.join(app.docs, 'other.md')]);
    await waitFor(() => app.visible('#ask'), 'the question before the edits are replaced');
    assert.equal(await app.textOf('#ask-title'), 'Save changes to Untitled?');
    await sleep(500);
    assert.equal(await app.text(), 'typed by hand', 'the edits stay until the user chooses');
    await app.click('#ask button[data-choice="cancel"]');
    await waitFor(async () => !(await app.visible('#ask')), 'Cancel closes the question');
    assert.equal(await app.text(), 'typed by hand');
  }));

test('the preview keeps its place while typing', (t) =>
  withApp(t, {}, async (app) => {
    const long = Array.from({ length: 200 }, (_, i) => `Paragraph ${i} with some words to fill the line.`).join('\n\n');
    await app.click('#sync-scroll'); // the preview scrolls on its own, not with the editor
    await app.setText(long);
    await app.waitPreview('body', 'Paragraph 199');
    // WebKit sizes the frame's scrollable area a moment after the new blocks are laid out.
    await waitFor(() => app.inPreview(() => { window.scrollTo(0, 2000); return window.scrollY >= 2000; }), 'the preview scrolled down');
    await app.setText(long + '\n\nmore');
    await app.waitPreview('body', 'more');
    await sleep(300);
    const y = await app.inPreview(() => window.scrollY);
    assert.ok(y > 1000, `the preview scrolled back to ${y}`);
  }));

test('the preview shows local pictures beside the open document', (t) =>
  withApp(t, { files: { 'pic.md': '# Picture\n\n![dot](dot.png)\n' } }, async (app) => {
    writeFileSync(path.join(app.docs, 'dot.png'), PNG);
    await app.emit('files-dropped', [path.join(app.docs, 'pic.md')]);
    await app.waitPreview('h1', 'Picture');
    await waitFor(() => app.inPreview(() => {
      const i = document.querySelector('img');
      return !!i && i.complete && i.naturalWidth === 2;
    }), 'the picture loaded');
  }));

test('the preview shows the chosen style', (t) =>
  withApp(t, {}, async (app) => {
    const font = () => app.inPreview(() => getComputedStyle(document.querySelector('p') || document.body).fontFamily);
    await app.setText('Some text');
    await app.waitPreview('p', 'Some text');
    const before = await font();
    await app.emit('menu', 'settings');
    await app.run(() => {
      const s = document.getElementById('set-style');
      s.value = 'academic';
      s.dispatchEvent(new Event('change'));
    });
    await waitFor(async () => { const now = await font(); return now !== null && now !== before; }, 'the academic style in the preview');
  }));

test('a new file in a watched folder gives one "Converted" toast', (t) =>
  withApp(t, { dirs: ['notes'], state: (docs) => ({ settings: { watch_folder: path.join(docs, 'notes'), watch_enabled: true } }) },
    async (app) => {
      await waitFor(async () => (await app.run(() => document.getElementById('set-watch').checked)), 'the watch resumed');
      // Every toast shown is recorded as it appears: a toast lives 3 s, and under load a count of
      // the visible ones could come after the only one had already closed.
      await app.run(() => {
        window.shownToasts = [];
        new MutationObserver((changes) => {
          for (const c of changes) for (const n of c.addedNodes) {
            const text = n.querySelector?.('.toast-text')?.textContent;
            if (text) window.shownToasts.push(text);
          }
        }).observe(document.getElementById('toasts'), { childList: true });
      });
      writeFileSync(path.join(app.docs, 'notes', 'fresh.md'), '# Fresh\n');
      await waitFor(() => app.run(() => window.shownToasts.includes('Converted fresh.docx')), 'the "Converted fresh.docx" toast');
      await sleep(2500);
      const converted = (await app.run(() => window.shownToasts)).filter((x) => x === 'Converted fresh.docx');
      assert.equal(converted.length, 1);
    }));

test('Quit with edits pending does not end the program at once', (t) =>
  withApp(t, {}, async (app) => {
    await app.type('unsaved');
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+q'], app.env);
    await waitFor(() => app.visible('#ask'), 'the question before quitting');
    await sleep(500);
    assert.equal(await app.text(), 'unsaved', 'the window is still there with the text');
  }));

test('half of a surrogate pair in the text does not stop preview or save', (t) =>
  withApp(t, { files: { 'notes.md': '# Notes\n' } }, async (app) => {
    const answer = await app.run(() => window.tavrin.call('Preview', `lone ${String.fromCharCode(0xd83d)} here`)
      .then((res) => res.value, (e) => `refused: ${e.message}`));
    assert.match(answer, /lone \uFFFD here/);
    // Typed into the editor as a paste could bring it, then saved over an open file.
    await app.emit('files-dropped', [path.join(app.docs, 'notes.md')]);
    await waitFor(async () => (await app.text()) === '# Notes\n', 'the file opened');
    await app.run(() => document.querySelector('.CodeMirror').CodeMirror
      .setValue(`# Notes\nhalf ${String.fromCharCode(0xdc00)} pair`));
    await app.waitPreview('p', 'half \uFFFD pair');
    await app.focusEditor();
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+s'], app.env);
    await waitFor(() => readFileSync(path.join(app.docs, 'notes.md'), 'utf8') === '# Notes\nhalf \uFFFD pair',
      'the text saved with U+FFFD in place of the half pair');
  }));
