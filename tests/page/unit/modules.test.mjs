// The page's modules link: every import names a module of the page and a name it exports. A
// broken link stops the whole page before any of it runs, which no browser test would explain.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const assets = path.resolve(here, '../../../src/desktop/assets');

test('the page loads its entry module, which reaches every module of the page', () => {
  const html = readFileSync(path.join(assets, 'index.html'), 'utf8');
  const entries = [...html.matchAll(/<script type="module" src="([^"]+)"><\/script>/g)].map((m) => m[1]);
  assert.deepEqual(entries, ['js/main.mjs']);
  const reached = new Set();
  const walk = (file) => {
    if (reached.has(file)) return;
    reached.add(file);
    const text = readFileSync(path.join(assets, 'js', file), 'utf8');
    for (const [, dep] of text.matchAll(/^import [^;]* from '\.\/([\w]+\.mjs)';$/gm)) walk(dep);
  };
  walk('main.mjs');
  assert.deepEqual([...reached].sort(), readdirSync(path.join(assets, 'js')).filter((f) => f.endsWith('.mjs')).sort());
});

test('the modules link without a browser: what fails is the first use of the page itself', async () => {
  // Linking checks every imported name before any module runs; running then stops at the first
  // use of the document, which only a browser has.
  await assert.rejects(import(path.join(assets, 'js', 'main.mjs')), (e) => {
    assert.equal(e.name, 'ReferenceError', e.message);
    assert.match(e.message, /\b(document|window|location|requestAnimationFrame)\b is not defined/);
    return true;
  });
});
