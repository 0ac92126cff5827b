// Takes screenshots of the page's main states at the window's initial size, for looking at.
//   node screenshots.mjs [output folder]     (default: a "tavrin-page-shots" folder in the temp folder)
import { mkdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, fail } from './harness.mjs';

const out = path.resolve(process.argv[2] || path.join(os.tmpdir(), 'tavrin-page-shots'));
mkdirSync(out, { recursive: true });

const markdown = `# Quarterly report

The **third quarter** closed ahead of plan. Revenue grew *12 %* over the
previous quarter, driven by the [new onboarding flow](https://example.com).

## Highlights

- Churn fell to 2.1 %
- Two enterprise customers signed
- Support response time halved

> Our focus for Q4 is reliability, not features.

| Region | Revenue | Growth |
|---|---:|---:|
| Europe | 1.20 M | +9 % |
| Americas | 2.45 M | +14 % |

\`\`\`js
export function growth(a, b) {
  return (b - a) / a;
}
\`\`\`
`;

const fragment = `<h1>Quarterly report</h1>
<p>The <strong>third quarter</strong> closed ahead of plan. Revenue grew <em>12 %</em> over the
previous quarter, driven by the <a href="https://example.com">new onboarding flow</a>.</p>
<h2>Highlights</h2>
<ul><li>Churn fell to 2.1 %</li><li>Two enterprise customers signed</li><li>Support response time halved</li></ul>
<blockquote><p>Our focus for Q4 is reliability, not features.</p></blockquote>
<table><thead><tr><th>Region</th><th style="text-align:right">Revenue</th><th style="text-align:right">Growth</th></tr></thead>
<tbody><tr><td>Europe</td><td style="text-align:right">1.20 M</td><td style="text-align:right">+9 %</td></tr>
<tr><td>Americas</td><td style="text-align:right">2.45 M</td><td style="text-align:right">+14 %</td></tr></tbody></table>
<pre><code>export function growth(a, b) {
  return (b - a) / a;
}</code></pre>`;

const fs = {
  '/home/me/notes/quarterly-report.md': markdown,
  '/home/me/notes': [
    '/home/me/notes/quarterly-report.md',
    '/home/me/notes/meeting-2026-11-30.md',
    '/home/me/notes/roadmap.md',
    '/home/me/notes/drafts/launch-announcement.md',
  ],
};

const browser = await launch();
try {
  const shot = async (app, name) => {
    await app.page.waitForTimeout(350); // let the fade-in animations settle
    const file = path.join(out, name);
    await app.page.screenshot({ path: file });
    console.log(file);
  };

  const base = { fs, status: { style: 'business', outputFolder: '', watchFolder: '/home/me/notes' } };
  const editor = async () => {
    const app = await openPage(browser, { ...base, answers: { Preview: [] } });
    await app.page.evaluate((html) => {
      const real = window.tavrin.call;
      window.tavrin.call = (name, ...args) => (name === 'Preview' && args[0].trim()
        ? Promise.resolve({ ok: true, error: '', value: html, paths: [] }) : real(name, ...args));
    }, fragment);
    await app.emit('files-dropped', ['/home/me/notes/quarterly-report.md']);
    await app.previewFrame().locator('h1').waitFor();
    return app;
  };

  let app = await editor();
  await shot(app, 'editor.png');
  await app.page.locator('#export-caret').click();
  await app.page.locator('#export-menu [data-action="pdf"]').hover();
  await shot(app, 'export-menu.png');
  await app.page.keyboard.press('Escape');
  await app.page.locator('#more').focus();
  await app.page.keyboard.press('Enter');
  await shot(app, 'more-menu-keyboard.png');
  await app.page.keyboard.press('Escape');
  await app.page.evaluate(() => document.getElementById('app').classList.add('file-drop-target-active'));
  await shot(app, 'drop-overlay.png');
  await app.page.evaluate(() => document.getElementById('app').classList.remove('file-drop-target-active'));
  await app.emit('watch', '/home/me/notes/roadmap.docx');
  await app.emit('watch-error', 'watch /home/me/notes: no such file or directory');
  await shot(app, 'toasts.png');
  await app.close();

  app = await openPage(browser, {
    ...base,
    answers: {
      ExportPaths: [fail('meeting-2026-11-30.md: open /home/me/notes/meeting-2026-11-30.md: permission denied',
        ['/home/me/notes/quarterly-report.docx'])],
    },
  });
  await app.emit('files-dropped', ['/home/me/notes']);
  await app.page.locator('#batch-view').waitFor();
  await shot(app, 'batch.png');
  await app.page.locator('#export-all').click();
  await app.page.locator('.toast.err').waitFor();
  await shot(app, 'batch-failed.png');
  await app.close();

  app = await editor();
  await app.page.locator('#src').fill('');
  await app.previewFrame().locator('p.empty').waitFor();
  await app.page.locator('#doc-name').evaluate((e) => { e.hidden = true; });
  await shot(app, 'empty.png');
  await app.emit('menu', 'updates');
  await app.page.locator('#set-update-result', { hasText: 'latest' }).waitFor();
  await shot(app, 'settings.png');
  await app.close();
} finally {
  await browser.close();
}
