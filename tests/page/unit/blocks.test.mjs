// How the preview cuts a fragment into blocks, and how it re-cuts only the span an edit touched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { splitAfterChange, splitAtEnds, splitFragment } from '../../../src/desktop/assets/js/blocks.mjs';

const page = (body) => `\n\t<div class="docx-preview">\n\t\t<div class="docx-page">\n\t\t\t${body}\n\t\t</div>\n\t</div>\n\t`;

test('a fragment is cut into its top-level elements, each with the text before it', () => {
  const cases = [
    ['plain blocks', '<p>a</p>\n<h1>b</h1>', ['<p>a</p>', '\n<h1>b</h1>'], true],
    ['text after the last element', '<p>a</p>\n', ['<p>a</p>', '\n'], true],
    ['a > inside a quoted value', '<p title="a>b">x</p><p title=\'></p>\'>y</p>', ['<p title="a>b">x</p>', '<p title=\'></p>\'>y</p>'], true],
    ['"/>" does not close an element outside svg and math', '<p/>a</p><p>b</p>', ['<p/>a</p>', '<p>b</p>'], true],
    ['a < in text', '<p>1 < 2</p><p>3</p>', ['<p>1 < 2</p>', '<p>3</p>'], true],
    ['tag names in any case', '<P>a</p><UL><li>b</LI></ul>', ['<P>a</p>', '<UL><li>b</LI></ul>'], true],
    ['void elements', '<p>a<br>b</p><hr><img src=x>', ['<p>a<br>b</p>', '<hr>', '<img src=x>'], true],
    ['raw text holds what looks like tags', '<style>p{}</p></style><textarea><b></textarea><p>x</p>',
      ['<style>p{}</p></style>', '<textarea><b></textarea>', '<p>x</p>'], true],
    ['"/>" closes an element only inside svg and math', '<svg><path d="M0"/><g/></svg><p>x</p>',
      ['<svg><path d="M0"/><g/></svg>', '<p>x</p>'], true],
    ['comments and doctypes nest nothing', '<!-- <p> --><p>a</p><!doctype html><p>b</p>',
      ['<!-- <p> --><p>a</p>', '<!doctype html><p>b</p>'], true],
    // Where the nesting is not plain, the rest is one block, which the browser parses as a whole.
    ['an end tag that closes something else', '<p>a</p><p><b>x</p></b><p>y</p>', ['<p>a</p>', '<p><b>x</p></b><p>y</p>'], false],
    ['an element never closed', '<p>a</p><div><p>b</p>', ['<p>a</p>', '<div><p>b</p>'], false],
    ['a comment never closed', '<p>a</p><!-- <p>b</p>', ['<p>a</p>', '<!-- <p>b</p>'], false],
    ['a tag never ended', '<p>a</p><p title="x>b</p>', ['<p>a</p>', '<p title="x>b</p>'], false],
    ['plaintext swallows the rest', '<p>a</p><plaintext><p>b</p>', ['<p>a</p>', '<plaintext><p>b</p>'], false],
  ];
  for (const [name, html, blocks, plain] of cases) {
    const cut = splitFragment(html);
    assert.deepEqual(cut.blocks, blocks, name);
    assert.equal(cut.plain, plain, name);
    assert.equal(cut.head + cut.blocks.join('') + cut.tail, html, name);
    assert.deepEqual(cut.ends, blocks.map((b, i) => blocks.slice(0, i + 1).join('').length), name);
  }
});

test('the lone div wrappers around everything become the shell', () => {
  const html = page('<p>a</p><p>b</p>');
  const cut = splitFragment(html);
  assert.equal(cut.depth, 2);
  assert.ok(cut.head.endsWith('<div class="docx-page">'));
  assert.ok(cut.tail.startsWith('</div>'));
  assert.deepEqual(cut.blocks, ['\n\t\t\t<p>a</p>', '<p>b</p>', '\n\t\t']);
  assert.equal(cut.head + cut.blocks.join('') + cut.tail, html);

  // Two divs side by side, or text beside the div, are blocks, not a shell.
  for (const html of ['<div>a</div><div>b</div>', 'x<div><p>a</p></div>', '<section><p>a</p></section>']) {
    assert.equal(splitFragment(html).depth, 0, html);
  }
});

test('block ends the service gave cut a fragment as reading it would, shell and white space included', () => {
  // The service's ends fall after the line break that follows each block's markup.
  const endsAfter = (html, parts) => {
    const out = [];
    let at = html.indexOf(parts[0]);
    for (const part of parts) {
      at = html.indexOf(part, at) + part.length;
      while (html[at] === '\n') at += 1;
      out.push(at);
    }
    return out;
  };
  const cases = [
    ['blocks in the shell', page('<h1>a</h1>\n<p>b</p>\n<ul>\n<li>c</li>\n</ul>\n'), ['<h1>a</h1>', '<p>b</p>', '</ul>']],
    ['one block', page('<p>only</p>\n'), ['<p>only</p>']],
    ['no shell', '<p>a</p>\n<pre><code>x</code></pre>\n', ['<p>a</p>', '</pre>']],
  ];
  for (const [name, html, parts] of cases) {
    const cut = splitAtEnds(html, endsAfter(html, parts));
    assert.deepEqual(cut, splitFragment(html), name);
  }
  // A block that renders to nothing (a link definition) keeps its place as an empty block.
  const html = page('<p>a</p>\n<p>b</p>\n');
  const at = html.indexOf('<p>b</p>');
  const cut = splitAtEnds(html, [at, at, at + '<p>b</p>\n'.length]);
  assert.deepEqual(cut.blocks, ['\n\t\t\t<p>a</p>', '', '\n<p>b</p>', '\n\n\t\t']);
  assert.equal(cut.head + cut.blocks.join('') + cut.tail, html);
  // Ends that do not fit the markup around them are not used.
  for (const ends of [[], [html.length + 1], [at + 4, at]]) assert.equal(splitAtEnds(html, ends), null, JSON.stringify(ends));
  assert.equal(splitAtEnds('<div><p>a</p>', [13]), null, 'a shell never closed');
});

// The shown state as the preview keeps it after cutting `html` whole.
function shownFor(html) {
  const cut = splitFragment(html);
  return { html, head: cut.head, tail: cut.tail, ends: cut.ends, plain: cut.plain, blocks: cut.blocks };
}

// Applies an edit through splitAfterChange; yields the blocks and ends it leads to, or null.
function applyEdit(shown, from, removed, inserted) {
  const html = shown.html.slice(0, from) + inserted + shown.html.slice(from + removed);
  const part = splitAfterChange(shown, html, { base: shown.html, from, removed, inserted });
  if (!part) return { html, part };
  const blocks = [...shown.blocks.slice(0, part.from), ...part.blocks, ...shown.blocks.slice(part.to)];
  const ends = [...shown.ends.slice(0, part.from), ...part.ends, ...shown.ends.slice(part.to).map((e) => e + part.delta)];
  return { html, part, blocks, ends };
}

test('an edit re-cuts only its span and leads to the blocks of cutting the new fragment whole', () => {
  const base = page('<h1>Title</h1>\n<p>one <b>two</b></p>\n<ul><li>a</li><li>b</li></ul>\n<p>end</p>');
  const at = (s) => base.indexOf(s);
  const cases = [
    ['text inside a block', at('one'), 3, 'ONE'],
    ['a new block between two', at('<ul>'), 0, '<p>new</p>\n'],
    ['a block removed', at('<ul>'), '<ul><li>a</li><li>b</li></ul>\n'.length, ''],
    ['a block split in two', at('<b>two'), 0, '</p>\n<p>'],
    ['the last block', at('end'), 3, 'fin'],
    ['the first block', at('<h1>'), 0, '<p>lead</p>'],
    ['the last character of a block', at('</h1>') + 4, 0, ' '],
  ];
  for (const [name, from, removed, inserted] of cases) {
    const shown = shownFor(base);
    const { html, part, blocks, ends } = applyEdit(shown, from, removed, inserted);
    assert.ok(part, name);
    const whole = splitFragment(html);
    assert.deepEqual(blocks, whole.blocks, name);
    assert.deepEqual(ends, whole.ends, name);
    assert.ok(part.to - part.from <= 2, `${name}: only the blocks near the edit`);
  }
});

test('an edit is cut whole when the shown fragment is not the one edited or was not read plain', () => {
  const plain = shownFor(page('<p>a</p><p>b</p>'));
  const from = plain.html.indexOf('a');
  const html = plain.html.slice(0, from) + 'x' + plain.html.slice(from + 1);
  assert.equal(splitAfterChange(plain, html, { base: 'something else', from, removed: 1, inserted: 'x' }), null);
  // An edit inside the shell.
  assert.equal(splitAfterChange(plain, 'x' + plain.html, { base: plain.html, from: 0, removed: 0, inserted: 'x' }), null);
  const misnested = shownFor('<p>a</p><p><b>b</p></b>');
  assert.equal(applyEdit(misnested, 4, 1, 'x').part, null);
  // The edit leaves markup that never closes: the new fragment does not read plain to its end.
  assert.equal(applyEdit(plain, from, 0, '<div>').part, null);
});

test('random edits of a fragment always lead to the blocks of cutting it whole', () => {
  let seed = 7;
  const random = (n) => {
    seed = (seed * 48271) % 2147483647;
    return seed % n;
  };
  const pieces = ['<p>q</p>', 'text ', '<b>b</b>', '\n', '<hr>', '<ul><li>i</li></ul>', '<!-- c -->', '😀', '<br>', '<p>'];
  const start = shownFor(page(Array.from({ length: 40 }, (_, i) => `<p>para ${i} <i>x</i></p>\n`).join('')));
  let shown = start;
  let checked = 0;
  for (let round = 0; round < 400; round += 1) {
    const bodyFrom = shown.head.length;
    const bodyTo = shown.html.length - shown.tail.length;
    const from = bodyFrom + random(bodyTo - bodyFrom + 1);
    const removed = random(Math.min(12, bodyTo - from) + 1);
    const inserted = random(3) === 0 ? '' : pieces[random(pieces.length)];
    const { html, part, blocks, ends } = applyEdit(shown, from, removed, inserted);
    const whole = splitFragment(html);
    if (part) {
      assert.deepEqual(blocks, whole.blocks, `round ${round}`);
      assert.deepEqual(ends, whole.ends, `round ${round}`);
      checked += 1;
    }
    // Broken markup is cut whole from then on; the next edits start again from the sound fragment.
    shown = whole.plain ? { html, ...whole } : start;
  }
  assert.ok(checked > 100, `only ${checked} edits were cut in part`);
});
