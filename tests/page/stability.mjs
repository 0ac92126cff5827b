// Repeats the steps after which the window's web process once crashed: paste 300 KB, edit at the
// top, open a file. Not part of the suite (it runs for minutes); prints one line per round.
//   TAVRIN_BINARY=build/test/tavrin node tests/page/stability.mjs [rounds]     (default 50)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { appSuite, sh, sleep, waitFor } from './webkit/harness.mjs';

const rounds = Number(process.argv[2] || 50);
const withApp = appSuite();

const block = (i) => `## Section ${i}\n\nSome **bold** text, a [link](https://example.com) and \`code\`.\n\n` +
  `| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n\n`;
let big = '';
for (let i = 0; big.length < 300 * 1024; i++) big += block(i);

test(`paste 300 KB, edit at the top, open a file: ${rounds} rounds`, { timeout: 3 * 3600 * 1000 }, (t) =>
  withApp(t, { files: { 'small.md': '# Small file\n\nopened\n' } }, async (app) => {
    const pasteFile = path.join(app.dir, 'paste.md');
    writeFileSync(pasteFile, big);
    const small = path.join(app.docs, 'small.md');
    for (let round = 1; round <= rounds; round++) {
      const started = Date.now();
      // A real paste: the text is offered on the clipboard by xclip, Ctrl+V takes it.
      await sh('sh', ['-c', `xclip -selection clipboard -i "${pasteFile}" >/dev/null 2>&1`], app.env);
      await sleep(300);
      await app.setText('');
      await app.focusEditor();
      await app.chord(['ctrl'], 'v');
      await waitFor(async () => (await app.text()).length >= big.length - 2, 'the pasted text', 60000);
      await app.waitPreview('h2', 'Section 0');
      // Edit at the top through the editor itself: after the pasting chord, WebKitWebDriver's key
      // actions deliver Enter but lose printable characters, and the round would wait for nothing.
      await app.run(() => {
        const cm = document.querySelector('.CodeMirror');
        if (cm && cm.CodeMirror) return void cm.CodeMirror.replaceRange('# Top\n', { line: 0, ch: 0 });
        const src = document.getElementById('src');
        src.setRangeText('# Top\n', 0, 0);
        src.dispatchEvent(new InputEvent('input', { bubbles: true }));
      });
      const top = await waitFor(async () => {
        const text = await app.text();
        return text.startsWith('# Top\n## Section 0') || Date.now() - started > 600000 ? text.slice(0, 40) : '';
      }, 'the edit at the top', 610000);
      assert.equal(top.slice(0, 18), '# Top\n## Section 0');
      await waitFor(async () => (await app.previewText('h1')) === 'Top', 'the edit in the preview', 600000);
      // Open a file (after the edits; a page that asks first is answered with Discard when it can).
      await app.emit('files-dropped', [small]);
      await sleep(500);
      await app.run(() => {
        const discard = [...document.querySelectorAll('button')].find((b) => /^Discard$/.test(b.textContent.trim()) &&
          b.getBoundingClientRect().width > 0);
        if (discard) discard.click();
      });
      await waitFor(async () => (await app.text()).startsWith('# Small file'), 'the opened file', 60000);
      await app.waitPreview('h1', 'Small file');
      const alive = await app.run(() => document.readyState);
      assert.equal(alive, 'complete');
      console.log(`round ${round}: ok in ${Date.now() - started} ms`);
    }
  }));
