// Drives the page in the real window: tavrin itself, started by WebKitWebDriver on a private Xvfb
// display, with its real bridge and service, and temporary application, log and document folders.
//   TAVRIN_BINARY   the program to test (set by CTest)
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Session, Keys, missingDriver, sleep, startXvfb } from './webdriver.mjs';

export { Keys, sleep };
export const binary = process.env.TAVRIN_BINARY || '';
const missing = missingDriver || (!binary || !existsSync(binary) ? 'set TAVRIN_BINARY to the built program' : '');

// Polls check() until it yields a truthy value, which it returns.
export async function waitFor(check, message, timeout = 15000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) assert.fail(`timed out: ${message} (last: ${JSON.stringify(last)})`);
    await sleep(50);
  }
}

// Runs a command, failing after `timeout` ms.
export function sh(cmd, args, env, timeout = 20000) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { env, timeout, encoding: 'utf8' }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${cmd} ${args.join(' ')}: ${error.message} ${stderr}`));
      else resolve(stdout);
    });
  });
}

// Waits for a visible window whose name matches `pattern` and returns its id. xdotool's own --sync
// walks the window tree and dies with BadWindow when a window vanishes during the walk (a dialog or
// tooltip closing), so the search is polled here and such a failed walk is simply tried again.
export async function findWindow(pattern, env, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const found = await sh('xdotool', ['search', '--onlyvisible', '--name', pattern], env).catch(() => '');
    const id = found.trim().split('\n')[0];
    if (id) return id;
    if (Date.now() > end) assert.fail(`timed out: no visible window named ${pattern}`);
    await sleep(100);
  }
}

// Page-side probes. They work on the plain text field and on an editor component that keeps the
// text field's id on its wrapper, so the tests follow the editor rather than its implementation.
function pageText() {
  const cm = document.querySelector('.CodeMirror');
  if (cm && cm.CodeMirror) return cm.CodeMirror.getValue();
  return document.getElementById('src').value;
}
function pageSetText(text) {
  const cm = document.querySelector('.CodeMirror');
  if (cm && cm.CodeMirror) return void cm.CodeMirror.setValue(text);
  const src = document.getElementById('src');
  src.value = text;
  src.dispatchEvent(new InputEvent('input', { bubbles: true }));
}

class App {
  constructor(session, dir, env) {
    this.session = session;
    this.dir = dir;
    this.home = path.join(dir, 'home');
    this.docs = path.join(dir, 'docs');
    this.logs = path.join(dir, 'logs');
    this.env = env;
  }

  run(fn, ...args) { return this.session.run(fn, ...args); }
  click(selector) { return this.session.click(selector); }
  waitFor(fn, message, timeout) { return waitFor(fn, message, timeout); }
  // Waits until fn(...args), run in the page, is truthy.
  until(fn, ...args) {
    return waitFor(() => this.run(fn, ...args), String(fn));
  }

  // The host's events, sent the way the shell sends them.
  emit(event, data) {
    return this.run((e, d) => window.__tavrinEmit(e, d), event, data);
  }

  text() { return this.run(pageText); }
  setText(text) { return this.run(pageSetText, text); }
  async focusEditor() {
    const hasCm = await this.run(() => !!document.querySelector('.CodeMirror'));
    await this.click(hasCm ? '.CodeMirror' : '#src');
  }
  // Real key presses into the editor.
  async type(text, pauseMs = 0) {
    await this.focusEditor();
    await this.session.keys([...text], pauseMs);
  }
  chord(mods, key) { return this.session.chord(mods.map((m) => Keys[m]), key); }

  visible(selector) {
    return this.run((s) => {
      const e = document.querySelector(s);
      if (!e) return false;
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden' && !e.closest('[hidden]');
    }, selector);
  }
  textOf(selector) { return this.run((s) => document.querySelector(s)?.textContent ?? null, selector); }
  toasts() {
    return this.run(() => [...document.querySelectorAll('#toasts .toast:not(.closing) .toast-text')].map((e) => e.textContent));
  }
  async waitToast(text, { err = false } = {}) {
    return waitFor(() => this.run((want, isErr) => [...document.querySelectorAll('#toasts .toast:not(.closing)')]
      .some((t) => t.classList.contains('err') === isErr && t.querySelector('.toast-text').textContent.includes(want)), text, err),
    `${err ? 'error ' : ''}toast "${text}"`);
  }

  // The text of the first element matching selector inside the preview frame, or null.
  // A refresh that replaces the frame's document meanwhile counts as not there yet.
  async previewText(selector) {
    return this.inPreview((s) => document.querySelector(s)?.textContent ?? null, selector);
  }
  async inPreview(fn, ...args) {
    try {
      await this.session.switchToFrame('#preview');
      return await this.run(fn, ...args);
    } catch (e) {
      if (/no such frame|unload|stale/i.test(e.message)) return null;
      throw e;
    } finally {
      await this.session.switchToFrame(null).catch(() => {});
    }
  }
  waitPreview(selector, text) {
    return waitFor(async () => {
      const t = await this.previewText(selector);
      return t !== null && t.includes(text);
    }, `preview ${selector} "${text}"`);
  }

  // How often the page called a service operation, from the session log.
  calls(operation) {
    let n = 0;
    const needle = `"operation":"${operation}"`;
    const walk = (dir) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const p = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(p);
        else n += readFileSync(p, 'utf8').split(needle).length - 1;
      }
    };
    if (existsSync(this.logs)) walk(this.logs);
    return n;
  }

  state() {
    try { return JSON.parse(readFileSync(path.join(this.home, 'state.json'), 'utf8')); } catch { return null; }
  }

  file(name, text) {
    const p = path.join(this.docs, name);
    mkdirSync(path.dirname(p), { recursive: true });
    if (text !== undefined) writeFileSync(p, text);
    return p;
  }

  // Answers the native file dialog titled `title`: types a path into it, or cancels it with null.
  async answerDialog(title, chosen) {
    const env = this.env;
    const id = await findWindow(`^${title}$`, env);
    await sleep(400);
    await sh('xdotool', ['windowfocus', '--sync', id], env).catch(() => {});
    if (chosen === null) {
      await sh('xdotool', ['key', '--clearmodifiers', 'Escape'], env);
    } else {
      // A save dialog has its name field focused; the others take a typed location after Ctrl+L.
      await sh('xdotool', ['key', '--clearmodifiers', title.startsWith('Save ') ? 'ctrl+a' : 'ctrl+l'], env);
      await sleep(200);
      await sh('xdotool', ['type', '--delay', '5', chosen], env);
      await sleep(200);
      await sh('xdotool', ['key', '--clearmodifiers', 'Return'], env);
      // A folder dialog may first move into a typed folder and wait there for a second Return.
      // A dialog that is closing can take a while on a busy machine, and a Return sent after it
      // closed lands in the editor, so a second one goes only to a dialog still open after 3 s.
      for (let i = 0; i < 3; i++) {
        if (await this.dialogCloses(title, 3000)) break;
        await sh('xdotool', ['key', '--clearmodifiers', 'Return'], env);
      }
    }
  }

  async dialogCloses(title, within) {
    const end = Date.now() + within;
    while (Date.now() < end) {
      await sleep(100);
      const open = await sh('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], this.env).catch(() => '');
      if (!open.trim()) return true;
    }
    return false;
  }

  screenshot(file) {
    return this.session.screenshot().then((png) => writeFileSync(file, png));
  }
}

let xvfb;

// Options: state (written as state.json before start, or a function of the documents folder that
// yields it), files ({name: text} under app.docs), dirs (empty folders there), env (more
// environment for the program).
export async function startApp(options = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tavrin-page-'));
  for (const sub of ['home', 'docs', 'logs', 'xdg/data', 'xdg/config', 'xdg/cache']) mkdirSync(path.join(dir, sub), { recursive: true });
  const docs = path.join(dir, 'docs');
  for (const sub of options.dirs || []) mkdirSync(path.join(docs, sub), { recursive: true });
  // The state may name folders of this run: a function receives the documents folder.
  const state = typeof options.state === 'function' ? options.state(docs) : options.state;
  if (state) writeFileSync(path.join(dir, 'home', 'state.json'), JSON.stringify(state));
  for (const [name, text] of Object.entries(options.files || {})) {
    const p = path.join(dir, 'docs', name);
    mkdirSync(path.dirname(p), { recursive: true });
    writeFileSync(p, text);
  }
  // File dialogs start in the documents folder (the program's working folder), not in "Recent",
  // where a typed folder cannot be selected.
  mkdirSync(path.join(dir, 'xdg/config/glib-2.0/settings'), { recursive: true });
  writeFileSync(path.join(dir, 'xdg/config/glib-2.0/settings/keyfile'),
    "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  const env = {
    ...process.env,
    DISPLAY: xvfb.display,
    TAVRIN_AUTOMATION: '1',
    TAVRIN_HOME: path.join(dir, 'home'),
    TAVRIN_LOG_DIR: path.join(dir, 'logs'),
    // Nothing reaches the network unless a test serves a manifest itself.
    TAVRIN_UPDATE_URL: 'http://127.0.0.1:9/desktop/latest.json',
    GSETTINGS_BACKEND: 'keyfile',
    NO_AT_BRIDGE: '1',
    MESA_SHADER_CACHE_DISABLE: 'true',
    XDG_DATA_HOME: path.join(dir, 'xdg/data'),
    XDG_CONFIG_HOME: path.join(dir, 'xdg/config'),
    XDG_CACHE_HOME: path.join(dir, 'xdg/cache'),
    ...options.env,
  };
  let session;
  try {
    session = await Session.start({ binary, env, cwd: path.join(dir, 'docs') });
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const app = new App(session, dir, env);
  app.options = options;
  try {
    // Loaded when the first status answer is drawn into the settings fields.
    await waitFor(() => app.run(() => document.getElementById('set-version')?.textContent === 'tavrin 0.2.1'),
      'the page loaded its status', 30000);
    await app.run(() => {
      window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason && e.reason.stack || e.reason)));
    });
  } catch (e) {
    await app.close();
    throw e;
  }
  return app;
}

App.prototype.close = async function close() {
  await this.session.close();
  // WebKit's helper processes may still write their caches for a moment after the program ends.
  if (process.env.TAVRIN_KEEP_TEST_DIRS) return;
  try {
    rmSync(this.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch (e) {
    console.error(`left behind: ${this.dir}: ${e.message}`);
  }
};

// One display per test file and one fresh program per test, which must end without a page error.
export function appSuite() {
  before(async () => { if (!missing) xvfb = await startXvfb(); });
  after(async () => { await xvfb?.close(); });
  return async function withApp(t, options, fn) {
    if (missing) return t.skip(missing);
    const app = await startApp(options);
    try {
      await fn(app);
      assert.deepEqual(await app.run(() => window.__errors), [], 'the page threw');
    } catch (e) {
      // What the program and the driver printed helps to tell a page fault from a crash.
      e.message += `\n--- program and driver output (end)\n${app.session.output().slice(-3000)}`;
      throw e;
    } finally {
      await app.close();
    }
  };
}
