// Scrolling with "Sync scroll" on keeps the editor and the preview at the same block of the
// document, found through the source lines of the preview's blocks, also where a block is much
// taller in one of them than in the other (long tables, a tall picture).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { appSuite, waitFor } from './harness.mjs';

const withApp = appSuite();

// A grey PNG picture of the given size.
function png(width, height) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);  // 8-bit greyscale
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y += 1) rows[y * (width + 1)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const table = (name, rows) => [`| ${name} | value |`, '|---|---|',
  ...Array.from({ length: rows }, (_, i) => `| ${name} ${i} | row ${i} of ${name} |`)].join('\n');
const filler = (from, n) => Array.from({ length: n }, (_, i) => `Paragraph ${from + i} with a few words.`).join('\n\n');

const TEXT = [
  '# Sync', filler(0, 6),
  '## Before tables', table('first', 80),
  '## After table', filler(100, 4),
  '![tall](tall.png)',
  '## After picture', filler(200, 4),
  '## Second table', table('second', 80),
  '## End', filler(300, 150),
].join('\n\n') + '\n';

const lineOf = (start) => TEXT.split('\n').findIndex((l) => l.startsWith(start));

// The place of an element of the preview and the preview's scroll position, once it is built.
function previewPlaces(selector, index) {
  const d = document.getElementById('preview').contentDocument;
  if (!d || d.querySelector('.tavrin-pending')) return null;
  const img = d.querySelector('img');
  if (!img || !img.complete || img.naturalHeight !== 900) return null;
  const el = d.querySelectorAll(selector)[index];
  return el && { top: el.offsetTop, bottom: el.offsetTop + el.offsetHeight, scroll: d.scrollingElement.scrollTop };
}

function scrollEditorTo(line) {
  const cm = document.querySelector('.CodeMirror').CodeMirror;
  cm.scrollTo(null, cm.heightAtLine(line, 'local'));
}

test('sync scroll keeps the editor and the preview at the same block, in both directions', (t) =>
  withApp(t, { files: { 'sync.md': TEXT } }, async (app) => {
    writeFileSync(path.join(app.docs, 'tall.png'), png(20, 900));
    await app.emit('files-dropped', [path.join(app.docs, 'sync.md')]);
    await waitFor(() => app.run(previewPlaces, 'img', 0), 'the preview built, with the picture loaded', 30000);

    // Editor to preview: a line at the editor's top brings the block made from it to the
    // preview's top; a line inside a table or at the picture lands inside it, in proportion.
    const cases = [
      { name: 'heading after a tall table', line: lineOf('## After table'), selector: 'h2', index: 1, at: 0 },
      { name: 'heading after the picture', line: lineOf('## After picture'), selector: 'h2', index: 2, at: 0 },
      { name: 'the middle of the second table', line: lineOf('| second 40 '), selector: 'table', index: 1, at: 42 / 82 },
      { name: 'the picture', line: lineOf('![tall]'), selector: 'p:has(img)', index: 0, at: 0 },
    ];
    for (const c of cases) {
      await app.run(scrollEditorTo, c.line);
      const place = await waitFor(async () => {
        const p = await app.run(previewPlaces, c.selector, c.index);
        const want = p && p.top + c.at * (p.bottom - p.top);
        return p && Math.abs(p.scroll - want) <= Math.max(4, 0.05 * (p.bottom - p.top)) ? p : null;
      }, `the preview at ${c.name}`, 10000).catch(async (e) => {
        e.message += ` (${JSON.stringify(await app.run(previewPlaces, c.selector, c.index))})`;
        throw e;
      });
      assert.ok(place.scroll >= place.top - 4 && place.scroll < place.bottom, c.name);
    }

    // Preview to editor: the block at the preview's top brings its source line to the editor's top.
    const back = [
      { name: 'heading after the picture', selector: 'h2', index: 2, at: 0, line: lineOf('## After picture') },
      { name: 'heading of the end', selector: 'h2', index: 4, at: 0, line: lineOf('## End') },
      { name: 'inside the first table', selector: 'table', index: 0, at: 0.5, from: lineOf('| first |'), to: lineOf('| first 79 ') },
    ];
    for (const c of back) {
      await app.run((selector, index, at) => {
        const d = document.getElementById('preview').contentDocument;
        const el = d.querySelectorAll(selector)[index];
        d.scrollingElement.scrollTop = el.offsetTop + at * el.offsetHeight;
      }, c.selector, c.index, c.at);
      await waitFor(async () => {
        const top = await app.run(() => {
          const cm = document.querySelector('.CodeMirror').CodeMirror;
          return cm.lineAtHeight(cm.getScrollInfo().top + 1, 'local');
        });
        return c.line !== undefined ? Math.abs(top - c.line) <= 1 : top > c.from + 20 && top < c.to - 20;
      }, `the editor at ${c.name}`, 10000);
    }
  }));
