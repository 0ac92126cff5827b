// Keystroke-to-painted-preview latency of the real window with large documents, and the time to
// open a large file. Drives tavrin through WebKitWebDriver with the page tests' harness (a private
// Xvfb display, temporary folders), so no window manager or typed file path can go astray.
//   TAVRIN_BINARY=build/release/tavrin node bench/page_latency.mjs [sizes in KB...]   (default 300 5000)
// The page reports one "tavrin-timing" line per preview refresh (ms from the first keystroke to the
// painted preview, ms in the bridge and service, ms to swap the changed blocks, ms to paint) and
// one "tavrin-open" line per opened file (ms from asking for the file to its text being painted).
import { test } from 'node:test';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { appSuite, sleep, waitFor } from '../tests/page/webkit/harness.mjs';

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (sizes.length === 0) sizes.push(300, 5000);
const withApp = appSuite();

// A realistic document: headings, paragraphs with inline markup, lists, a table and code, repeated.
function makeDocument(kb) {
  const block = (n) => `## Section ${n}

Paragraph ${n} with **bold**, *italic*, \`code\` and a [link](https://example.com/${n}). It runs on for a
while so that lines wrap in the preview the way real prose does, with commas, clauses and words.

- first item of list ${n}
- second item with \`inline code\`
  1. nested ordered item
  2. another one

| Column A | Column B | Total |
|:---------|:--------:|------:|
| a${n}     | b${n}     | ${n}   |
| more     | cells    | 42    |

\`\`\`
code block ${n}
  indented line
\`\`\`

> A quoted line in section ${n}.

`;
  const parts = ['# Benchmark document\n\n'];
  let total = parts[0].length;
  for (let n = 0; total < kb * 1024; n += 1) {
    parts.push(block(n));
    total += parts[parts.length - 1].length;
  }
  return parts.join('');
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

// The page's timing lines, and how long key events waited for the page to take them.
function listen() {
  window.__bench = { lines: [], keyDelays: [] };
  const info = console.info;
  console.info = (...args) => {
    window.__bench.lines.push(args.join(' '));
    info.apply(console, args);
  };
  window.addEventListener('keydown', (e) => window.__bench.keyDelays.push(performance.now() - e.timeStamp), true);
}

test(`page latency: ${sizes.join(', ')} KB`, { timeout: 3600 * 1000 }, (t) =>
  withApp(t, {}, async (app) => {
    await app.run(listen);
    const lines = async (kind) => (await app.run(() => window.__bench.lines))
      .filter((l) => l.startsWith(`tavrin-${kind} `)).map((l) => JSON.parse(l.slice(l.indexOf('{'))));
    for (const kb of sizes) {
      const file = path.join(app.docs, `doc-${kb}k.md`);
      const text = makeDocument(kb);
      writeFileSync(file, text);
      if (await app.run(() => document.title !== 'tavrin')) {
        await app.emit('menu', 'new');
        await app.run(() => document.querySelector('#ask button[data-choice="discard"]')?.click());
      }
      // Open: from the request to the text painted in the editor, then to the preview painted.
      const opensBefore = (await lines('open')).length;
      const asked = Date.now();
      await app.emit('files-dropped', [file]);
      await waitFor(async () => (await lines('open')).length > opensBefore, 'the opened text', 600000);
      const open = (await lines('open')).at(-1);
      await waitFor(async () => (await lines('timing')).some((l) => l.chars === text.length), 'the preview', 600000);
      const firstPreview = Date.now() - asked;
      console.error(`${kb} KB: opened in ${open.ms} ms, preview painted after ${firstPreview} ms`);
      await sleep(2000);
      // Single keystrokes at the top of the text, each after the previous refresh has painted.
      await app.run(() => {
        const cm = document.querySelector('.CodeMirror').CodeMirror;
        cm.focus();
        cm.setCursor(0, 0);
      });
      const keyed = [];
      for (let i = 0; i < 8; i += 1) {
        const before = (await lines('timing')).length;
        await app.session.keys(['x']);
        await waitFor(async () => (await lines('timing')).slice(before).some((l) => l.sinceInput >= 0), 'a refresh', 120000);
        keyed.push((await lines('timing')).slice(before).find((l) => l.sinceInput >= 0));
        await sleep(kb > 1000 ? 3000 : 1000);
      }
      // A burst at typing speed: refreshes must not pile up behind the keys, nor keys wait.
      await app.run(() => { window.__bench.keyDelays = []; });
      const before = (await lines('timing')).length;
      const started = Date.now();
      await app.session.keys([...'burst of typing'], 40);
      const typed = Date.now() - started;
      await sleep(kb > 1000 ? 12000 : 3000);
      const refreshes = (await lines('timing')).length - before;
      const delays = await app.run(() => window.__bench.keyDelays);
      const lat = keyed.map((l) => l.sinceInput);
      console.log(`${kb} KB (${text.length} chars): open ${open.ms} ms to show text, ${firstPreview} ms to the painted preview; ` +
        `keystroke to painted preview median ${median(lat)} ms, max ${Math.max(...lat)} ms ` +
        `(bridge+render median ${median(keyed.map((l) => l.bridge))} ms, of which in the page ${median(keyed.map((l) => l.prepare ?? 0))} ms, swap median ${median(keyed.map((l) => l.apply))} ms, ` +
        `swap+paint median ${median(keyed.map((l) => l.paint))} ms); burst of 15 keys in ${typed} ms gave ${refreshes} refreshes, ` +
        `keys waited at most ${Math.round(Math.max(0, ...delays))} ms`);
    }
  }));
