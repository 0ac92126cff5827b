// A book-length document in the real window: its preview holds the blocks in chunks, most of them a
// single stand-in, builds what comes into view, follows the editor there, shows what is typed
// there, and copying still gives the whole document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appSuite, waitFor } from './harness.mjs';

const withApp = appSuite();

// Sections of six blocks each, past the length from which the preview is built only where it is
// looked at (a megabyte of HTML).
const SECTIONS = 1400;
// Code blocks long enough that a line far down most likely lies inside one: colouring that starts
// there afresh would take the code for text and the text after it for code.
const CODE_LINES = Array.from({ length: 30 }, (_, k) => `line ${k} # of code, not a heading\n`).join('');
function book() {
  const parts = [];
  for (let n = 0; n < SECTIONS; n += 1) {
    parts.push(`## Section ${n}

Paragraph ${n} with **bold**, *italic*, \`code\` and a [link](https://example.com/${n}), running on a while.

- first item of list ${n}
- second item

| Column A | Column B |
|:---------|---------:|
| a${n} | b${n} |

\`\`\`
code block ${n}
${CODE_LINES}\`\`\`

> A quoted line in section ${n}.
`);
  }
  return parts.join('\n');
}

// What the preview's frame holds: the children of the element around the blocks, the headings
// built, and the place of heading "Section n" against the view (null until it is built).
function previewShape(n) {
  const d = document.getElementById('preview').contentDocument;
  const box = d.querySelector('.docx-page');
  if (!box) return null;
  const heading = [...d.querySelectorAll('h2')].find((h) => h.textContent === `Section ${n}`);
  return {
    children: box.children.length,
    headings: d.querySelectorAll('h2').length,
    offset: heading ? heading.offsetTop - d.scrollingElement.scrollTop : null,
  };
}

test('a book-length preview in chunks follows the editor, shows typed text there and copies whole', (t) =>
  withApp(t, {}, async (app) => {
    const text = book();
    await app.setText(text);
    await waitFor(() => app.run(previewShape, 0).then((s) => s && s.offset !== null), 'the first section in the preview', 60000);
    const shape = await app.run(previewShape, 0);
    assert.ok(shape.children < 100, `${shape.children} children around ${SECTIONS * 6} blocks`);
    assert.ok(shape.headings < SECTIONS / 2, `${shape.headings} of ${SECTIONS} sections built`);

    // The editor scrolled to a section far down: the preview builds it and brings it to its top.
    const target = Math.floor(SECTIONS * 0.7);
    const line = text.split('\n').findIndex((l) => l === `## Section ${target}`);
    await app.run((at) => {
      const cm = document.querySelector('.CodeMirror').CodeMirror;
      cm.scrollTo(null, cm.heightAtLine(at, 'local'));
    }, line);
    await waitFor(async () => {
      const s = await app.run(previewShape, target);
      return s && s.offset !== null && Math.abs(s.offset) <= 4;
    }, `section ${target} at the preview's top`, 30000).catch(async (e) => {
      e.message += ` (${JSON.stringify(await app.run(previewShape, target))})`;
      throw e;
    });

    // The editor colours that place right, though its colouring in the background has not read
    // the lines above it: the fenced code as code, the paragraph as text with its bold.
    const colours = (n) => {
      const lines = [...document.querySelectorAll('.CodeMirror-line')];
      const code = lines.find((l) => l.textContent === `code block ${n}`);
      const para = lines.find((l) => l.textContent.startsWith(`Paragraph ${n} `));
      return code && para ? { code: !!code.querySelector('.cm-comment'), bold: !!para.querySelector('.cm-strong') } : null;
    };
    await waitFor(async () => {
      const c = await app.run(colours, target);
      return c && c.code && c.bold;
    }, `section ${target} coloured as Markdown`, 30000).catch(async (e) => {
      e.message += ` (${JSON.stringify(await app.run(colours, target))})`;
      throw e;
    });

    // Keys typed there reach the preview.
    await app.run((at, n) => {
      const cm = document.querySelector('.CodeMirror').CodeMirror;
      cm.focus();
      cm.setCursor(at + 2, `Paragraph ${n}`.length);  // after "Paragraph n", two lines below the heading
    }, line, target);
    await app.session.keys([...'QZ']);
    const typed = `Paragraph ${target}QZ with`;
    await waitFor(() => app.run((want) => document.getElementById('preview').contentDocument.body.textContent.includes(want), typed),
      'the typed letters in the preview', 30000);
    assert.ok((await app.text()).includes(typed));

    // Read in many places, the preview keeps only the chunks near the last ones built.
    for (let k = 0; k < 24; k += 1) {
      const n = Math.floor(((k + 0.5) / 24) * SECTIONS);
      const at = text.split('\n').findIndex((l) => l === `## Section ${n}`);
      await app.run((l) => {
        const cm = document.querySelector('.CodeMirror').CodeMirror;
        cm.scrollTo(null, cm.heightAtLine(l, 'local'));
      }, at);
      await waitFor(async () => (await app.run(previewShape, n))?.offset !== null, `section ${n} built`, 30000);
    }
    const open = await app.run(() => document.getElementById('preview').contentDocument.querySelectorAll('.tavrin-chunk').length);
    assert.ok(open <= 21, `${open} chunks built`);

    // Copying takes the whole document, not the part of it built in the preview.
    await app.emit('menu', 'copy');
    await app.waitToast('Copied — paste into Google Docs');
    const html = execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/html'],
      { env: app.env, encoding: 'utf8', timeout: 60000, maxBuffer: 64 << 20 });
    assert.ok(html.includes(`Section ${SECTIONS - 1}<`), 'the last section copied');
    assert.ok(html.includes(typed), 'the typed letters copied');
  }));
