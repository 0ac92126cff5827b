// Long documents in the real window: the preview travels as edits, and must still show exactly
// what a whole render of the same text shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appSuite, waitFor } from './harness.mjs';

const withApp = appSuite();

// Sections with multi-byte characters (two- and three-byte ones, and one outside the BMP, which
// is two units in the page's strings), a table and a list, repeated past the length at which the
// page sends edits.
function longText() {
  const section = (n) => `## Section ${n} é

Text ${n} with **bold**, café, € and 😀 in it, and a [link](https://example.com/${n}).

| a | b |
|---|--:|
| ${n} | ü |

- one 😀
- two

`;
  let text = '';
  for (let n = 0; text.length < 90000; n += 1) text += section(n);
  return text;
}

// The preview's body as it stands once every block is built, and the body that the whole
// fragment of the editor's text gives, both serialised.
function previewAndWhole() {
  const frame = document.getElementById('preview').contentDocument;
  const cm = document.querySelector('.CodeMirror').CodeMirror;
  const text = cm.getValue();
  if (!frame || frame.querySelector('.tavrin-pending')) return Promise.resolve(null);
  // The page groups blocks in chunk containers of its own; what they hold is compared.
  const copy = frame.body.cloneNode(true);
  for (const chunk of copy.querySelectorAll('.tavrin-chunk')) chunk.replaceWith(...chunk.childNodes);
  const shown = copy.innerHTML;
  // The page's own refresh may take this call's place in the host's queue: then ask again.
  return window.tavrin.call('Preview', text).then((res) => {
    const d = document.implementation.createHTMLDocument('');
    d.body.innerHTML = res.value;
    return { shown, whole: d.body.innerHTML, same: shown === d.body.innerHTML };
  }, () => null);
}

// Random edits through the editor, as typing and pasting make them: insertions of multi-byte
// text, deletions and replacements, at random places that never split a character in two.
function randomEdits(seed, count) {
  let state = seed;
  const random = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const cm = document.querySelector('.CodeMirror').CodeMirror;
  const inserts = ['x', 'é', '😀', '€ and ü', '\n\n# New heading 😀\n\n', '**', '| c |', '\n- item\n', ''];
  const boundary = (text, i) => (i > 0 && i < text.length && text.charCodeAt(i) >= 0xdc00 && text.charCodeAt(i) <= 0xdfff ? i - 1 : i);
  for (let k = 0; k < count; k += 1) {
    const text = cm.getValue();
    const from = boundary(text, random(text.length + 1));
    const to = boundary(text, Math.min(text.length, from + random(4)));
    cm.replaceRange(inserts[random(inserts.length)], cm.posFromIndex(from), cm.posFromIndex(Math.max(from, to)));
  }
}

test('a long document previews through edits exactly as a whole render', (t) =>
  withApp(t, {}, async (app) => {
    const text = longText();
    await app.setText(text);
    await app.run(() => document.querySelector('.CodeMirror').CodeMirror.clearHistory());
    const settled = async (what) => {
      const last = await waitFor(async () => {
        const r = await app.run(previewAndWhole);
        return r && r.same ? r : null;
      }, what, 30000).catch(async (e) => {
        const r = await app.run(previewAndWhole);
        if (r) {
          let i = 0;
          while (i < r.shown.length && r.shown[i] === r.whole[i]) i += 1;
          e.message += `\nfirst difference at ${i}: shown …${r.shown.slice(i - 80, i + 80)}… whole …${r.whole.slice(i - 80, i + 80)}…`;
        }
        throw e;
      });
      return last;
    };
    await settled('the first preview of the long text');
    const editsBefore = app.calls('PreviewEdit');
    for (let round = 0; round < 12; round += 1) {
      // Some rounds leave time for a refresh between edits, some edit in a burst.
      await app.run(randomEdits, 1000 + round, round % 3 === 0 ? 6 : 1);
      await settled(`the preview after edit round ${round}`);
    }
    assert.ok(app.calls('PreviewEdit') > editsBefore, 'the long document went to the service as edits');
    // Undo back to the start: the preview again equals the whole render of the first text.
    await app.run(() => { const cm = document.querySelector('.CodeMirror').CodeMirror; while (cm.historySize().undo) cm.undo(); });
    assert.equal(await app.text(), text);
    await settled('the preview after undoing every edit');
  }));

test('a long document that the service no longer holds is sent whole again', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText(longText());
    await waitFor(() => app.run(() => document.getElementById('preview').contentDocument.body.textContent.includes('Section 1 é')),
      'the first preview');
    // Another caller starting afresh replaces what the service holds for the page.
    await app.run(() => window.tavrin.call('PreviewEdit', 0, 0, 0, '# Someone else'));
    await app.run(() => {
      const cm = document.querySelector('.CodeMirror').CodeMirror;
      cm.replaceRange('# Changed first 😀\n\n', { line: 0, ch: 0 });
    });
    await waitFor(() => app.run(() => document.getElementById('preview').contentDocument.querySelector('h1')?.textContent === 'Changed first 😀'),
      'the preview of the whole text after the stale answer');
    assert.deepEqual(await app.toasts(), [], 'a stale edit is no error for the user');
    await waitFor(async () => (await app.run(previewAndWhole))?.same, 'the preview equal to the whole render', 30000);
  }));

// A replace-all makes hundreds of changes in one go; the page then sends the whole text as the
// edit rather than finding the place of each.
test('a replace-all in a long document previews exactly as a whole render', (t) =>
  withApp(t, {}, async (app) => {
    await app.setText(longText());
    await waitFor(() => app.run(() => document.getElementById('preview').contentDocument.body.textContent.includes('Section 1 é')),
      'the first preview');
    const replaced = await app.run(() => {
      const cm = document.querySelector('.CodeMirror').CodeMirror;
      let n = 0;
      cm.operation(() => {
        for (let line = cm.lineCount() - 1; line >= 0; line -= 1) {
          const at = cm.getLine(line).indexOf('café');
          if (at < 0) continue;
          cm.replaceRange('thé 😀', { line, ch: at }, { line, ch: at + 4 });
          n += 1;
        }
      });
      return n;
    });
    assert.ok(replaced > 200, `${replaced} replaced`);
    await waitFor(async () => (await app.run(previewAndWhole))?.same, 'the preview equal to the whole render', 30000);
    assert.ok(await app.run(() => document.getElementById('preview').contentDocument.body.textContent.includes('thé 😀')));
  }));
