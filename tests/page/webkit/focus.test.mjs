// Keys typed right after a dialog closes reach the editor: after the page's question, after a
// native save dialog, and after an export whose button was disabled while it ran. The keys are
// real X key presses, sent the moment the dialog is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { appSuite, sh, waitFor } from './harness.mjs';

const withApp = appSuite();

const typeNow = (app, text) => sh('xdotool', ['type', '--delay', '30', text], app.env);

async function textEndsWith(app, tail) {
  await waitFor(async () => (await app.text()).endsWith(tail), `"${tail}" in the editor`);
}

test('keys typed after a dialog closes go to the editor', async (t) => {
  await t.test('after the native Save As dialog', (t) => withApp(t, {}, async (app) => {
    await app.type('# Notes');
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+s'], app.env);
    await app.answerDialog('Save Markdown', path.join(app.docs, 'notes.md'));
    await app.waitToast('Saved ');
    await typeNow(app, 'abc');
    await textEndsWith(app, '# Notesabc');
  }));

  await t.test('after an export that was cancelled in its save dialog', (t) => withApp(t, {}, async (app) => {
    await app.type('# Report');
    await app.click('#export-main');
    await app.answerDialog('Save DOCX', null);
    await app.until(() => !document.getElementById('export-main').disabled);
    await typeNow(app, 'xyz');
    await textEndsWith(app, '# Reportxyz');
  }));

  await t.test("after the page's own question", (t) => withApp(t, { files: { 'other.md': 'other\n' } }, async (app) => {
    await app.type('unsaved');
    await app.emit('files-dropped', [path.join(app.docs, 'other.md')]);
    await waitFor(() => app.visible('#ask'), 'the question about the edits');
    await app.click('#ask button[data-choice="cancel"]');
    await typeNow(app, '!');
    await textEndsWith(app, 'unsaved!');
  }));
});
