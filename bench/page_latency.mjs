// Latency and memory of the real window with large documents. Drives tavrin through
// WebKitWebDriver with the page tests' harness (a private Xvfb display, temporary folders), so no
// window manager or typed file path can go astray.
//   TAVRIN_BINARY=build/release/tavrin node bench/page_latency.mjs [sizes in KB...]   (default 300 5000)
// Per size, in one window: the time from opening the generated document to its text and to its
// first painted preview; twelve single keys spread over the document, each from the key's event to
// two frames after an observer of the preview saw the typed letter; the time between frames while
// the editor scrolls with "Sync scroll" on; a burst of keys; and the resident (RSS) and
// proportional (PSS) memory of the program and every process under it. The page's own
// "tavrin-timing" lines (one per refresh: bridge and service, its part in the page, the swap of the
// blocks, the paint) tell where a keystroke's time went.
import { test } from 'node:test';
import { readFileSync, writeFileSync } from 'node:fs';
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


// The program and every process under it (WebKit's web and network processes): summed resident
// and proportional set sizes in MB, from the kernel's own accounting.
function treeMemory(pids) {
  const read = (f) => { try { return readFileSync(f, 'utf8'); } catch { return ''; } };
  const all = [];
  const walk = (pid) => {
    all.push(pid);
    for (const task of read(`/proc/${pid}/task/${pid}/children`).trim().split(/\s+/).filter(Boolean)) walk(Number(task));
  };
  for (const pid of pids) walk(pid);
  let rss = 0;
  let pss = 0;
  for (const pid of all) {
    const roll = read(`/proc/${pid}/smaps_rollup`);
    rss += Number(/^Rss:\s+(\d+)/m.exec(roll)?.[1] || 0);
    pss += Number(/^Pss:\s+(\d+)/m.exec(roll)?.[1] || 0);
  }
  return { processes: all.length, rss: Math.round(rss / 1024), pss: Math.round(pss / 1024) };
}

// Puts the cursor after "Paragraph <n>" and arms an observer of the preview for "Paragraph <n>Q":
// the time from the key's event to two frames after the typed letter reached the preview.
function armKey(n) {
  const cm = document.querySelector('.CodeMirror').CodeMirror;
  const needle = `Paragraph ${n}`;
  let at = -1;
  for (let i = 0; i < cm.lineCount(); i += 1) {
    if (cm.getLine(i).startsWith(needle + ' ')) { at = i; break; }
  }
  cm.focus();
  cm.setCursor(at, needle.length);
  const want = `${needle}Q`;
  const frame = document.getElementById('preview').contentDocument;
  window.__key = { done: -1, start: -1 };
  const onKey = (e) => { if (window.__key.start < 0) window.__key.start = e.timeStamp; };
  window.addEventListener('keydown', onKey, true);
  const has = (node) => (node.nodeType === 1 || node.nodeType === 3) && node.textContent.includes(want);
  const seen = new MutationObserver((records) => {
    if (!records.some((r) => has(r.target) || [...r.addedNodes].some(has))) return;
    seen.disconnect();
    window.removeEventListener('keydown', onKey, true);
    requestAnimationFrame(() => requestAnimationFrame(() => { window.__key.done = performance.now() - window.__key.start; }));
  });
  seen.observe(frame, { childList: true, subtree: true, characterData: true });
  return at;
}

// Scrolls the editor by a step in every frame from a place in the document and yields the time
// between frames (the preview following it in the same frames while sync is on).
function scrollFrames(fraction, frames) {
  const cm = document.querySelector('.CodeMirror').CodeMirror;
  const scroller = cm.getScrollerElement();
  scroller.scrollTop = fraction * (scroller.scrollHeight - scroller.clientHeight);
  return new Promise((resolve) => {
    const times = [];
    let last = 0;
    let began = 0;
    const step = (now) => {
      if (last) times.push(now - last);
      last = now;
      began ||= now;
      // A slow page gets fewer frames rather than more time than the driver waits for a script.
      if (times.length >= frames || now - began > 15000) return resolve(times);
      scroller.scrollTop += 90;
      requestAnimationFrame(step);
    };
    setTimeout(() => requestAnimationFrame(step), 300);
  });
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
      const memOpen = treeMemory(app.session.programs);
      // Single keystrokes spread over the document, each after the previous one reached the preview.
      const sections = (text.match(/^## Section /gm) || []).length;
      const latencies = [];
      const timingsBefore = (await lines('timing')).length;
      for (let i = 0; i < 12; i += 1) {
        const n = Math.floor(((i + 0.5) / 12) * sections);
        await app.run(armKey, n);
        await sleep(300);
        await app.session.keys(['Q']);
        await waitFor(async () => (await app.run(() => window.__key.done)) >= 0, 'the typed letter in the preview', 120000);
        latencies.push(Math.round(await app.run(() => window.__key.done)));
        await sleep(kb > 1000 ? 2000 : 700);
      }
      // The page's own account of those refreshes: bridge and service, its part of that, the swap
      // of the blocks and the paint.
      const keyed = (await lines('timing')).slice(timingsBefore).filter((l) => l.sinceInput >= 0);
      const parts = ['sinceInput', 'bridge', 'prepare', 'apply', 'paint'].map((k) => `${k} ${median(keyed.map((l) => l[k] ?? 0))}`).join(', ');
      console.error(`${kb} KB: keys ${latencies.join(' ')} ms (medians: ${parts} ms); memory after opening ${JSON.stringify(memOpen)}`);
      // Editor scrolling with sync on, from three places.
      const frames = [];
      for (const fraction of [0.25, 0.5, 0.75]) frames.push(...await app.run(scrollFrames, fraction, 30));
      await sleep(1000);
      const memTyped = treeMemory(app.session.programs);
      // A burst at typing speed: refreshes must not pile up behind the keys, nor keys wait.
      await app.run(() => { window.__bench.keyDelays = []; });
      const before = (await lines('timing')).length;
      const started = Date.now();
      await app.session.keys([...'burst of typing'], 40);
      const typed = Date.now() - started;
      await sleep(kb > 1000 ? 12000 : 3000);
      const refreshes = (await lines('timing')).length - before;
      const delays = await app.run(() => window.__bench.keyDelays);
      console.log(`${kb} KB (${text.length} chars): open ${open.ms} ms to show text, ${firstPreview} ms to the painted preview; ` +
        `key to letter painted in the preview median ${median(latencies)} ms, max ${Math.max(...latencies)} ms ` +
        `(${latencies.join(' ')}); scroll with sync median ${Math.round(median(frames))} ms a frame, ` +
        `90th percentile ${Math.round([...frames].sort((a, b) => a - b)[Math.floor(frames.length * 0.9)])} ms; ` +
        `burst of 15 keys in ${typed} ms gave ${refreshes} refreshes, keys waited at most ${Math.round(Math.max(0, ...delays))} ms; ` +
        `memory after opening ${memOpen.rss} MB RSS / ${memOpen.pss} MB PSS, after typing ${memTyped.rss} MB RSS / ${memTyped.pss} MB PSS ` +
        `(${memTyped.processes} processes)`);
    }
  }));
