// Takes screenshots of the real window's main states, for looking at: the editor with a document,
// the settings dialog, the update result, a large document, and the editor in a dark GTK theme.
//   TAVRIN_BINARY=build/release/tavrin node tests/page/screenshots.mjs [output folder]
// (default output: a "tavrin-window-shots" folder in the temp folder)
import { test } from 'node:test';
import { mkdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { appSuite, sleep, waitFor } from './webkit/harness.mjs';

const out = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tavrin-window-shots'));
mkdirSync(out, { recursive: true });
const withApp = appSuite();

const markdown = `# Quarterly report

Sales grew **12 %** over the quarter, led by the *northern* region.

| Region | Q1 | Q2 |
|:-------|---:|---:|
| North  | 10 | 14 |
| South  |  9 | 10 |

> Numbers are preliminary.

\`\`\`js
console.log('hello');
\`\`\`
`;

// The driver's snapshot waits for the window to paint, which an idle window (hardware acceleration
// off, nothing moving) may not do: the editor takes the focus first, and its blinking cursor paints.
async function paintedShot(app, file) {
  await app.focusEditor();
  await sleep(300);
  await app.screenshot(file);
}

test('screenshots', (t) =>
  withApp(t, { files: { 'report.md': markdown } }, async (app) => {
    await app.emit('files-dropped', [path.join(app.docs, 'report.md')]);
    await app.waitPreview('h1', 'Quarterly report');
    await sleep(1500); // the snapshot shows the last painted frame
    await paintedShot(app, path.join(out, 'editor.png'));

    await app.emit('menu', 'settings');
    await waitFor(() => app.visible('#set-style'), 'the settings');
    await sleep(400);
    await app.screenshot(path.join(out, 'settings.png'));

    await app.emit('menu', 'updates');
    await waitFor(async () => (await app.textOf('#set-update-result')) !== 'Checking…', 'the update result');
    await sleep(300);
    await app.screenshot(path.join(out, 'updates.png'));
    await app.click('#settings-close');

    const big = Array.from({ length: 3000 }, (_, i) => `## Part ${i}\n\nSome text for part ${i}, long enough to wrap once.`).join('\n\n');
    await app.setText(big);
    await app.waitPreview('h2', 'Part 0');  // a long preview builds what is in view first
    await sleep(300);
    await paintedShot(app, path.join(out, 'large.png'));
    console.log(`screenshots in ${out}`);
  }));

test('screenshot in a dark theme', (t) =>
  withApp(t, { files: { 'report.md': markdown }, env: { GTK_THEME: 'Adwaita:dark' } }, async (app) => {
    await app.emit('files-dropped', [path.join(app.docs, 'report.md')]);
    await app.waitPreview('h1', 'Quarterly report');
    await sleep(3000); // a freshly started window paints its first document late
    await paintedShot(app, path.join(out, 'dark.png'));
  }));
