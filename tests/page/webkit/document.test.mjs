// The document in the real window: unsaved edits in the window's title, the question before edits
// are lost, and Save writing the file on disk through the native menu's shortcut.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { appSuite, Keys, waitFor, sh } from './harness.mjs';

const withApp = appSuite();
const files = { 'notes.md': '# Notes\n', 'other.md': '# Other\n' };

// The page's title, and the native window's, which follows it.
async function waitTitle(app, want) {
  await waitFor(async () => (await app.run(() => document.title)) === want, `the page's title "${want}"`);
  await waitFor(async () => {
    const ids = (await sh('xdotool', ['search', '--onlyvisible', '--name', 'tavrin'], app.env).catch(() => '')).trim().split('\n');
    for (const id of ids.filter(Boolean)) {
      const name = (await sh('xdotool', ['getwindowname', id], app.env).catch(() => '')).trim();
      if (name === want) return true;
    }
    return false;
  }, `the window's title "${want}"`, 5000);
}

async function open(app, name) {
  await app.emit('files-dropped', [path.join(app.docs, name)]);
  await waitTitle(app, `${name} — tavrin`);
}

// Real keys at the end of the text.
async function typeAtEnd(app, text) {
  await app.focusEditor();
  await app.chord(['ctrl'], Keys.end);
  await app.session.keys([...text]);
}

test('the title names the document and marks unsaved edits', (t) =>
  withApp(t, { files }, async (app) => {
    await waitTitle(app, 'tavrin');
    await typeAtEnd(app, 'x');
    await waitTitle(app, 'Untitled • — tavrin');
    await app.session.keys([Keys.backspace]);
    await waitTitle(app, 'tavrin'); // an empty new document has nothing to lose
    await open(app, 'notes.md');
    await typeAtEnd(app, '!');
    await waitTitle(app, 'notes.md • — tavrin');
  }));

test('opening another file with edits asks first: Cancel, Discard, Save', async (t) => {
  const cases = [
    { choice: 'cancel', opened: false, saved: false },
    { choice: 'discard', opened: true, saved: false },
    { choice: 'save', opened: true, saved: true },
  ];
  for (const c of cases) {
    await t.test(c.choice, (t) => withApp(t, { files }, async (app) => {
      await open(app, 'notes.md');
      await typeAtEnd(app, 'edit');
      await app.emit('files-dropped', [path.join(app.docs, 'other.md')]);
      await waitFor(() => app.visible('#ask'), 'the question');
      assert.equal(await app.textOf('#ask-title'), 'Save changes to notes.md?');
      await app.click(`#ask button[data-choice="${c.choice}"]`);
      await waitFor(async () => !(await app.visible('#ask')), 'the question closed');
      if (c.opened) await waitTitle(app, 'other.md — tavrin');
      else await waitTitle(app, 'notes.md • — tavrin');
      assert.equal(await app.text(), c.opened ? '# Other\n' : '# Notes\nedit');
      assert.equal(readFileSync(path.join(app.docs, 'notes.md'), 'utf8'), c.saved ? '# Notes\nedit' : '# Notes\n');
    }));
  }
});

test('Ctrl+S writes the open file back and clears the mark', (t) =>
  withApp(t, { files }, async (app) => {
    await open(app, 'notes.md');
    await typeAtEnd(app, 'more');
    await waitTitle(app, 'notes.md • — tavrin');
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+s'], app.env);
    await waitTitle(app, 'notes.md — tavrin');
    assert.equal(readFileSync(path.join(app.docs, 'notes.md'), 'utf8'), '# Notes\nmore');
    await app.waitToast(`Saved ${path.join(app.docs, 'notes.md')}`);
    assert.equal(await app.text(), '# Notes\nmore');
  }));
