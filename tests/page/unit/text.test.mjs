// The page's pure helpers for text: the edit sent for a long document, counts, and file names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { joinChange, textChange } from '../../../src/desktop/assets/js/text_change.mjs';
import { countWords, looksLikeText } from '../../../src/desktop/assets/js/text.mjs';
import { basename, dirname, withoutExtension } from '../../../src/desktop/assets/js/paths.mjs';
import { cannot, reasonOf } from '../../../src/desktop/assets/js/messages.mjs';

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

test('the edit between two texts is the span that differs, never half a surrogate pair', () => {
  const cases = [
    ['same text', 'abc', 'abc', { from: 3, removed: 0, inserted: '' }],
    ['typed in the middle', 'abcd', 'abXcd', { from: 2, removed: 0, inserted: 'X' }],
    ['a repeated letter counts from the start', 'aa', 'aaa', { from: 2, removed: 0, inserted: 'a' }],
    ['deleted at the end', 'abc', 'ab', { from: 2, removed: 1, inserted: '' }],
    ['everything replaced', 'abc', 'xyz', { from: 0, removed: 3, inserted: 'xyz' }],
    ['emoji that share the high half', 'a😀b', 'a😁b', { from: 1, removed: 2, inserted: '😁' }],
    ['emoji that share the low half', 'a\uD83D\uDE00b', 'a\uD83C\uDE00b', { from: 1, removed: 2, inserted: '\uD83C\uDE00' }],
    ['an emoji typed after another', '😀', '😀😀', { from: 2, removed: 0, inserted: '😀' }],
  ];
  for (const [name, before, after, want] of cases) {
    const edit = textChange(before, after);
    assert.deepEqual(edit, want, name);
    assert.equal(before.slice(0, edit.from) + edit.inserted + before.slice(edit.from + edit.removed), after, name);
    const end = edit.from + edit.removed;
    assert.ok(!(isHigh(before.charCodeAt(edit.from - 1)) && isLow(before.charCodeAt(edit.from))), `${name}: start splits a pair`);
    assert.ok(!(isHigh(before.charCodeAt(end - 1)) && isLow(before.charCodeAt(end))), `${name}: end splits a pair`);
  }
});

// The editor's changes, joined one by one, must give a span that turns the text they started from
// into the text they made, wherever each change falls: before, inside, across or after the span.
test('changes joined one by one give the span that turns the old text into the new one', () => {
  let state = 7;
  const random = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  for (let round = 0; round < 300; round += 1) {
    const before = 'abcdefghijklmnopqrstuvwxyz'.slice(0, random(27));
    let text = before;
    let span = null;
    for (let k = 1 + random(5); k > 0; k -= 1) {
      const from = random(text.length + 1);
      const removed = random(Math.min(4, text.length - from) + 1);
      const inserted = 'XYZW'.slice(0, random(5));
      text = text.slice(0, from) + inserted + text.slice(from + removed);
      span = joinChange(span, from, removed, inserted.length);
    }
    const { from, to, delta } = span;
    assert.equal(text.length - before.length, delta, `round ${round}: length`);
    assert.ok(from <= to - delta && from <= to, `round ${round}: a span of no negative length`);
    assert.equal(before.slice(0, from) + text.slice(from, to) + before.slice(to - delta), text, `round ${round}`);
  }
});

test('words are runs of characters other than white space, Unicode spaces among them', () => {
  const cases = [['', 0], ['word', 1], ['  two\twords\n', 2], ['a\u00a0b\u3000c\u2009d', 4], ['naïve café', 2], ['😀 😀', 2], ['\ufeffx', 1]];
  for (const [text, n] of cases) assert.equal(countWords(text), n, JSON.stringify(text));
});

test('text is what has no NUL and few undecodable bytes', () => {
  const cases = [
    ['plain', 'hello\n', true],
    ['a NUL', 'a\u0000b', false],
    ['a few replacement characters', 'caf\uFFFD '.repeat(8), true],
    ['mostly replacement characters', '\uFFFD'.repeat(9) + 'abc', false],
  ];
  for (const [name, text, want] of cases) assert.equal(looksLikeText(text), want, name);
});

test('paths and failures in words', () => {
  assert.equal(basename('/home/me/notes.md'), 'notes.md');
  assert.equal(basename('C:\\Users\\me\\notes.md'), 'notes.md');
  assert.equal(basename('notes.md'), 'notes.md');
  assert.equal(dirname('/home/me/notes.md'), '/home/me');
  assert.equal(dirname('/notes.md'), '');
  assert.equal(withoutExtension('notes.v2.md'), 'notes.v2');
  assert.equal(reasonOf('open /a/b: c.md: permission denied'), 'permission denied');
  assert.equal(cannot('read', '/a/notes.md', 'open /a/notes.md: permission denied'), "Can't read notes.md: permission denied");
  assert.equal(cannot('save', '', 'disk full'), "Can't save the file: disk full");
  assert.equal(cannot('save', '/a/notes.md', ''), '');
});
