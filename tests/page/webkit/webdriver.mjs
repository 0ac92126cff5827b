// A small W3C WebDriver client over HTTP with the global fetch of Node 18, and the processes it
// needs: a private Xvfb display and Debian's WebKitWebDriver (package webkit2gtk-driver).
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const driverPath = '/usr/bin/WebKitWebDriver';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Process ids of the children of pid (the program a driver started).
function childrenOf(pid) {
  const text = readText(`/proc/${pid}/task/${pid}/children`).trim();
  return text ? text.split(/\s+/).map(Number) : [];
}

// Ends a child process and waits for it, also when it ignores the polite signal.
async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(timer);
}

// A display of its own: Xvfb picks a free number and writes it to the descriptor it is given.
// -noreset: by default the server resets when its last client leaves, and the next test's
// program, connecting during that reset, fails with "no display".
export async function startXvfb() {
  const dir = mkdtempSync(path.join(tmpdir(), 'tavrin-xvfb-'));
  const child = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let text = '';
  child.stdio[3].on('data', (chunk) => { text += chunk; });
  for (let i = 0; i < 100 && !text.includes('\n'); i++) await sleep(100);
  if (!text.includes('\n')) {
    await stop(child);
    throw new Error('Xvfb did not start');
  }
  return {
    display: ':' + text.trim(),
    async close() {
      await stop(child);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value.error || status}: ${value.message || ''}`.trim());
    this.code = value.error;
  }
}

// One WebDriver session on the program: the driver starts the program as its "browser" with the
// environment given here, and the program hands the session its window's web view.
export class Session {
  static async start({ binary, env, cwd }) {
    const port = await freePort();
    const driver = spawn(driverPath, [`--port=${port}`, '--host=127.0.0.1'], {
      env, cwd, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    driver.stdout.on('data', (c) => { output += c; });
    driver.stderr.on('data', (c) => { output += c; });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        const res = await fetch(`${base}/status`);
        if (res.ok) break;
      } catch { /* not listening yet */ }
      if (i > 100 || driver.exitCode !== null) {
        await stop(driver);
        throw new Error(`WebKitWebDriver did not start: ${output}`);
      }
      await sleep(100);
    }
    const session = new Session(base, driver, () => output);
    try {
      const value = await session.send('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
      });
      session.id = value.sessionId;
      session.programs = childrenOf(driver.pid);
    } catch (e) {
      await stop(driver);
      throw new Error(`${e.message}\n${output}`);
    }
    return session;
  }

  constructor(base, driver, output) {
    this.base = base;
    this.driver = driver;
    this.output = output;
    this.id = '';
  }

  async send(method, route, body) {
    const url = this.base + (route.startsWith('/session') || !this.id ? route : `/session/${this.id}${route}`);
    const res = await fetch(url, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    const json = text ? JSON.parse(text) : {};
    if (!res.ok) throw new WebDriverError(res.status, json.value || {});
    return json.value;
  }

  // Runs fn(...args) in the page and yields its (JSON) result; a returned promise is awaited.
  async run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${fn}).apply(null, args))
        .then((v) => done({ v: v === undefined ? null : v }), (e) => done({ e: String(e && e.stack || e) }));`;
    const out = await this.send('POST', '/execute/async', { script, args });
    if (out && out.e) throw new Error(`in the page: ${out.e}`);
    return out ? out.v : null;
  }

  async find(selector) {
    const value = await this.send('POST', '/element', { using: 'css selector', value: selector });
    return value[ELEMENT];
  }

  async click(selector) {
    await this.send('POST', `/element/${await this.find(selector)}/click`, {});
  }

  async sendKeys(selector, text) {
    await this.send('POST', `/element/${await this.find(selector)}/value`, { text });
  }

  // Key presses through the actions interface, one character or WebDriver key code each.
  async keys(sequence, pauseMs = 0) {
    const actions = [];
    for (const raw of sequence) {
      const key = raw === '\n' ? '\uE007' : raw;
      actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
      if (pauseMs) actions.push({ type: 'pause', duration: pauseMs });
    }
    await this.send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async chord(modifiers, key) {
    const down = modifiers.map((m) => ({ type: 'keyDown', value: m }));
    const up = modifiers.reverse().map((m) => ({ type: 'keyUp', value: m }));
    await this.send('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up] }],
    });
    await this.send('DELETE', '/actions');
  }

  async switchToFrame(selector) {
    await this.send('POST', '/frame', { id: selector === null ? null : { [ELEMENT]: await this.find(selector) } });
  }

  async screenshot() {
    return Buffer.from(await this.send('GET', '/screenshot'), 'base64');
  }

  async close() {
    try {
      if (this.id) await this.send('DELETE', `/session/${this.id}`);
    } catch { /* the program may be gone already */ }
    await stop(this.driver);
    // The program the driver started must not outlive the test.
    for (const pid of this.programs || []) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already ended */ }
      for (let i = 0; i < 50 && existsSync(`/proc/${pid}`) && !readText(`/proc/${pid}/stat`).includes(') Z'); i++) await sleep(100);
    }
  }
}

export const Keys = { ctrl: '\uE009', shift: '\uE008', enter: '\uE007', escape: '\uE00C', tab: '\uE004',
  backspace: '\uE003', home: '\uE011', end: '\uE010' };

export const missingDriver = existsSync(driverPath) ? '' : 'needs the Debian package webkit2gtk-driver';

export function readText(file) {
  try { return readFileSync(file, 'utf8'); } catch { return ''; }
}
