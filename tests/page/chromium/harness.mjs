// Loads the desktop page in Debian's Chromium with a scripted stand-in for the host bridge.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const pageDir = path.resolve(here, '../../../src/desktop/assets');
// The page's script is ES modules, which browsers do not load from file:// addresses. The browser
// gets the page's files from this origin instead, answered from the source tree by the harness, as
// the program's own origin answers them. With the editor, Debian's CodeMirror is served beside the
// page, as the program serves it; without it the page falls back to its plain text field.
const pageOrigin = 'http://tavrin.test';
export const pageURL = `${pageOrigin}/index.html`;
export const codemirrorDir = '/usr/share/javascript/codemirror';
export const missingEditor = existsSync(codemirrorDir) ? '' : 'needs the Debian package libjs-codemirror';
const types = { '.html': 'text/html', '.css': 'text/css', '.mjs': 'text/javascript', '.js': 'text/javascript' };

function servePage(context, withEditor) {
  return context.route(`${pageOrigin}/**`, (route) => {
    const { pathname } = new URL(route.request().url());
    const vendor = '/vendor/codemirror/';
    let file = '';
    if (pathname.startsWith(vendor)) {
      if (withEditor) file = path.join(codemirrorDir, pathname.slice(vendor.length));
    } else {
      file = path.join(pageDir, pathname);
    }
    const inside = file.startsWith(pathname.startsWith(vendor) ? codemirrorDir + '/' : pageDir + '/');
    if (!file || !inside || !existsSync(file) || !statSync(file).isFile()) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: types[path.extname(file)] || 'application/octet-stream',
      body: readFileSync(file) });
  });
}
export const browserPath = '/usr/bin/chromium';
export const missingBrowser = existsSync(browserPath) ? '' : 'needs the Debian package chromium';

export function launch() {
  return chromium.launch({
    executablePath: browserPath,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Runs inside the page before its script. It behaves like the desktop service: a small settings
// model, a file system given by the test ({path: text} for files, {path: [paths]} for folders) and
// answers that a test can queue per operation. Every call is recorded with its time.
function installFakeBridge(config) {
  const status = {
    version: '0.2.1', style: 'default', format: 'docx', outputFolder: '',
    styles: ['default', 'academic', 'compact', 'business', 'github'],
    exportAction: 'docx', watchFolder: '', watchEnabled: false, platform: 'linux', watching: '',
    ...config.status,
  };
  const fs = config.fs || {};
  const stamps = config.stamps || {};
  const queued = config.answers || {};
  const calls = [];
  const handlers = {};
  const ok = (value = '', paths = []) => ({ ok: true, error: '', value, paths });
  const fail = (error) => ({ ok: false, error, value: '', paths: [] });
  const isMarkdown = (p) => /\.(md|markdown|txt)$/i.test(p);
  const formats = ['docx', 'pdf', 'html'];

  const service = {
    Status: () => ({ ...status }),
    // The fragment keeps raw HTML as it is; config.pageWrap wraps it in page elements as the service does.
    Preview: (md) => ok(config.pageWrap ? `\n\t<div class="docx-preview">\n\t\t<div class="docx-page">\n\t\t\t${md}\n\t\t</div>\n\t</div>\n\t` : md),
    ReadFile: (p) => (typeof fs[p] === 'string' ? ok(fs[p], [p]) : fail(`open ${p}: no such file or directory`)),
    ExpandPaths: (paths) => {
      const out = [];
      let folder = false;
      for (const p of paths || []) {
        if (Array.isArray(fs[p])) {
          folder = true;
          for (const f of fs[p]) if (!out.includes(f)) out.push(f);
        } else if (typeof fs[p] === 'string' && isMarkdown(p) && !out.includes(p)) {
          out.push(p);
        }
      }
      return ok(folder ? 'folder' : '', out);
    },
    SetExportAction: (a) => {
      status.exportAction = a;
      if (formats.includes(a)) status.format = a;
      return ok(a);
    },
    SaveSettings: (s) => {
      status.format = s.default_format;
      status.style = s.style;
      status.outputFolder = s.output_folder;
      status.exportAction = s.export_action;
      if (s.watch_folder) status.watchFolder = s.watch_folder;
      return ok();
    },
    SetWatch: (enabled, folder) => {
      status.watchFolder = folder;
      status.watchEnabled = enabled;
      status.watching = enabled ? folder : '';
      return ok(folder);
    },
    ChooseFolder: () => ok(''),
    OpenFiles: () => ok(),
    OpenFolder: () => ok(),
    ExportText: (md, format) => ok(`/home/me/document.${format}`),
    ExportPaths: (paths, format) => ok(format, paths.map((p) => p.replace(/\.[^./]+$/, '.' + format))),
    CopyHTML: (md) => ok(`<p>${md}</p>`),
    SetClipboardText: () => ok(),
    CheckUpdate: () => ({ current: '0.2.1', latest: '0.2.1', notes: '', downloadUrl: '', platform: 'linux-amd64',
      upToDate: true, verified: true, error: '' }),
    About: () => null,
    NewDocument: () => null,
    Quit: () => null,
    // Unsaved text kept against a crash: nothing left from an earlier window.
    SaveDraft: () => ok(),
    DiscardDraft: () => ok(),
    LeftDrafts: () => [],
    TakeDraft: (id) => ({ ok: false, error: `draft ${id}: no such draft` }),
    DropDraft: () => ok(),
    // A file's stamp on disk: config.stamps[path], changeable by the test through __fake.stamps.
    FileStamp: (p) => (typeof fs[p] === 'string' ? ok(stamps[p] || 'stamp-1', [p]) : fail(`stat ${p}: no such file or directory`)),
    SaveText: (p, md) => { fs[p] = md; return ok(p, [p]); },
    SaveTextAs: () => ok(''),
    OpenPath: (p) => ok(p),
    ShowInFolder: (p) => ok(p),
    // The recent files: config.recent ([{path, name, missing}]), emptied by Clear Recent.
    RecentFiles: () => (config.recent || []).map((f) => ({ ...f })),
    ClearRecentFiles: () => { config.recent = []; return ok(); },
  };

  // With config.edits, long documents' previews as edits, as the service answers them: it keeps
  // the text and the fragment of the last call and answers the one span of the fragment that changed.
  if (config.edits) {
    const held = { revision: 0, text: '', html: '' };
    const stale = { ok: false, error: 'stale', stale: true, revision: 0, from: 0, removed: 0, value: '' };
    service.PreviewEdit = (base, from, removed, inserted) => {
      const text = base === 0 ? '' : held.text;
      if ((base !== 0 && base !== held.revision) || from + removed > text.length) return stale;
      const next = text.slice(0, from) + inserted + text.slice(from + removed);
      const before = base === 0 ? '' : held.html;
      const html = service.Preview(next).value;
      const n = Math.min(before.length, html.length);
      let head = 0;
      while (head < n && before[head] === html[head]) head += 1;
      let tail = 0;
      while (tail < n - head && before[before.length - 1 - tail] === html[html.length - 1 - tail]) tail += 1;
      Object.assign(held, { revision: held.revision + 1, text: next, html });
      return { ok: true, error: '', stale: false, revision: held.revision, from: head, removed: before.length - tail - head,
        value: html.slice(head, html.length - tail) };
    };
  }

  window.__fake = {
    calls,
    fs,
    stamps,
    handlers,
    status,
    // Later calls of an operation take the queued answers in order; a string rejects the call.
    queue(name, ...answers) { (queued[name] ||= []).push(...answers); },
    emit(event, data) { for (const h of handlers[event] || []) h(data); },
  };
  window.tavrin = {
    call(name, ...args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args)), at: performance.now() });
      const pending = queued[name];
      if (pending && pending.length) {
        const answer = pending.shift();
        if (answer && answer.reject) return Promise.reject(new Error(answer.reject));
        return Promise.resolve(answer);
      }
      if (!service[name]) return Promise.reject(new Error(`unknown operation ${name}`));
      return Promise.resolve(service[name](...args));
    },
    on(event, handler) { (handlers[event] ||= []).push(handler); },
  };
}

// Opens the page with the fake bridge; `clock` installs Playwright's controllable timers first.
export async function openPage(browser, config = {}, { clock = false, viewport, codemirror = false } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1100, height: 760 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const start = Date.parse('2026-01-05T09:00:00Z');
  if (clock) await page.clock.install({ time: start });
  await page.addInitScript(installFakeBridge, config);
  await servePage(context, codemirror);
  await page.goto(pageURL);
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'Status'));
  // From here on the page's time moves only when the test moves it.
  // Under load the page's clock may pass the chosen moment before the pause arrives: choose again.
  for (let tries = 0; clock; tries += 1) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 500);
      break;
    } catch (e) {
      if (tries >= 4 || !/to the past/.test(e.message)) throw e;
    }
  }
  const app = {
    page,
    context,
    errors,
    calls: (name) => page.evaluate((n) => window.__fake.calls.filter((c) => !n || c.name === n), name),
    count: (name) => page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n).length, name),
    waitForCalls: (name, n) => page.waitForFunction(
      ([op, k]) => window.__fake.calls.filter((c) => c.name === op).length >= k, [name, n]),
    queue: (name, ...answers) => page.evaluate(([n, a]) => window.__fake.queue(n, ...a), [name, answers]),
    emit: (event, data) => page.evaluate(([e, d]) => window.__fake.emit(e, d), [event, data]),
    toasts: () => page.locator('#toasts .toast:not(.closing) .toast-text').allTextContents(),
    previewFrame: () => page.frameLocator('#preview'),
    close: () => context.close(),
  };
  return app;
}

export const ok = (value = '', paths = []) => ({ ok: true, error: '', value, paths });
export const fail = (error, paths = []) => ({ ok: false, error, value: '', paths });

// One browser for a test file, and a page per test that must finish without a page error.
export function pageSuite() {
  let browser;
  before(async () => { if (!missingBrowser) browser = await launch(); });
  after(async () => { await browser?.close(); });
  return async function withPage(t, config, fn, options) {
    if (missingBrowser) return t.skip(missingBrowser);
    if (options && options.codemirror && missingEditor) return t.skip(missingEditor);
    const app = await openPage(browser, config, options);
    try {
      await fn(app);
      assert.deepEqual(app.errors, [], 'the page threw');
    } finally {
      await app.close();
    }
  };
}
