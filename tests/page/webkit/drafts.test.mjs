// Typed text outlives a window that is killed: the next window offers it, restores it only when
// asked, and a saved document leaves nothing behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { appSuite, sh, startApp, waitFor } from './harness.mjs';

const withApp = appSuite();

function drafts(home) {
  const dir = path.join(home, 'drafts');
  return existsSync(dir) ? readdirSync(dir).filter((n) => n.endsWith('.json')) : [];
}

function draftText(home, name) {
  try {
    return JSON.parse(readFileSync(path.join(home, 'drafts', name), 'utf8')).text;
  } catch {
    return null;
  }
}

test('text typed into a new document comes back after the window is killed, once asked', async (t) => {
  const home = mkdtempSync(path.join(tmpdir(), 'tavrin-drafts-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const first = await startApp({ env: { TAVRIN_HOME: home } });
  try {
    await first.type('Kept through a crash');
    await waitFor(() => drafts(home).some((n) => draftText(home, n) === 'Kept through a crash'), 'the kept text');
    // The draft is named after the process that keeps it: that is the one to kill.
    const pid = Number(drafts(home)[0].split('-')[0]);
    process.kill(pid, 'SIGKILL');
  } finally {
    await first.close();
  }

  await withApp(t, { env: { TAVRIN_HOME: home } }, async (app) => {
    await waitFor(() => app.visible('#ask'), 'the offer to restore');
    assert.equal(await app.textOf('#ask-title'), 'Restore unsaved text of Untitled?');
    assert.equal(await app.text(), '', 'nothing restored before the answer');
    await app.click('#ask button[data-choice="restore"]');
    await waitFor(async () => (await app.text()) === 'Kept through a crash', 'the restored text');
    assert.match(await app.run(() => document.title), /•/, 'restored text counts as unsaved');
    // The old window's draft is gone; this window keeps the text under its own name.
    await waitFor(() => drafts(home).length === 1 && draftText(home, drafts(home)[0]) === 'Kept through a crash', 'one draft, this window\'s');
    // Saving the document removes it.
    const file = path.join(app.docs, 'kept.md');
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+s'], app.env);
    await app.answerDialog('Save Markdown', file);
    await waitFor(() => existsSync(file) && readFileSync(file, 'utf8') === 'Kept through a crash', 'the saved file');
    await waitFor(() => drafts(home).length === 0, 'no draft after the save');
  });
});

// A long document's draft is the text the preview's service holds, not a copy sent again: it must
// be the editor's text exactly, also after a kill.
test('the draft of a long document is the edited text, kept without sending it whole', (t) => {
  const home = mkdtempSync(path.join(tmpdir(), 'tavrin-drafts-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const section = (n) => `## Part ${n}\n\nText of part ${n} with *emphasis*, “quotes” and 😀.\n\n`;
  const original = Array.from({ length: 2000 }, (_, n) => section(n)).join('');
  return withApp(t, { env: { TAVRIN_HOME: home }, files: { 'long.md': original } }, async (app) => {
    await app.emit('files-dropped', [path.join(app.docs, 'long.md')]);
    await waitFor(async () => (await app.run(() => document.title)).startsWith('long.md'), 'the long document');
    await app.waitPreview('h2', 'Part 0');
    // Typed into the middle, after characters of several bytes and of two UTF-16 units.
    const at = original.indexOf('Text of part 1000') + 'Text'.length;
    await app.run((i) => {
      const cm = document.querySelector('.CodeMirror').CodeMirror;
      cm.focus();
      cm.setCursor(cm.posFromIndex(i));
    }, at);
    await app.session.keys([...' more']);
    const edited = original.slice(0, at) + ' more' + original.slice(at);
    await waitFor(() => drafts(home).some((n) => draftText(home, n) === edited), 'the kept text');
    assert.ok(app.calls('SaveDraftOfPreview') >= 1, 'kept from the preview\'s text');
    assert.equal(app.calls('SaveDraft'), 0, 'not sent whole');
  });
});
