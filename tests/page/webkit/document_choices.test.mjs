// The Document section of the settings: each choice ticked in the real window is saved in
// state.json, comes back when the dialog opens again, and coloured code shows in the preview at
// once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appSuite, waitFor } from './harness.mjs';

const withApp = appSuite();

const boxes = [
  ['set-toc', 'toc'],
  ['set-page-numbers', 'page_numbers'],
  ['set-highlight', 'highlight'],
  ['set-embed-pictures', 'embed_pictures'],
];

function ticked() {
  return ['set-toc', 'set-page-numbers', 'set-highlight', 'set-embed-pictures']
    .map((id) => document.getElementById(id).checked);
}

function colouredSpans() {
  return document.querySelectorAll('pre code span[style*="color:"]').length;
}

test('document choices: ticked, saved, shown again, and coloured code in the preview', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText('```python\ndef greet():\n    return 1\n```\n');
    await app.waitPreview('pre code', 'return 1');
    assert.equal(await app.inPreview(colouredSpans), 0, 'plain code before the choice');

    await app.emit('menu', 'settings');
    await waitFor(() => app.visible('#set-toc'), 'the dialog');
    assert.deepEqual(await app.run(ticked), [false, false, false, false]);
    for (const [id, key] of boxes) {
      await app.click('#' + id);
      await waitFor(() => app.state()?.settings?.[key] === true, `${key} saved`);
    }
    const reference = app.file('house.docx', 'not checked when saved');
    await app.run((value) => {
      const field = document.getElementById('set-reference-doc');
      field.value = `  ${value} `;
      field.dispatchEvent(new Event('change'));
    }, reference);
    await waitFor(() => app.state()?.settings?.reference_doc === reference, 'the reference file saved');
    await waitFor(async () => (await app.inPreview(colouredSpans)) > 0, 'the preview colours the code');

    await app.click('#settings-close');
    await waitFor(async () => !(await app.visible('#settings-dialog')), 'the dialog closed');
    await app.emit('menu', 'settings');
    await waitFor(() => app.visible('#set-toc'), 'the dialog again');
    assert.deepEqual(await app.run(ticked), [true, true, true, true]);
    assert.equal(await app.run(() => document.getElementById('set-reference-doc').value), reference);

    // Unticking saves too: the key leaves the file and the preview goes back to plain code.
    await app.click('#set-highlight');
    await waitFor(() => app.state()?.settings && !app.state().settings.highlight, 'highlight cleared');
    await waitFor(async () => (await app.inPreview(colouredSpans)) === 0, 'plain code again');
    const saved = app.state().settings;
    assert.equal(saved.toc, true);
    assert.equal(saved.page_numbers, true);
    assert.equal(saved.embed_pictures, true);
  }));
