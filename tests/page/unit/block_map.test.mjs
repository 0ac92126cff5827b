// The page's copy of the host's block map, kept by applying the host's changes of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changedMap } from '../../../src/desktop/assets/js/preview_edits.mjs';

test('a change of the block map replaces its entries and moves those after it', () => {
  const map = { ends: [10, 20, 30, 40], lines: [0, 2, 4, 6] };
  const cases = [
    ['the whole map from nothing', null, { from: 0, removed: 0, ends: [5, 9], lines: [0, 3], lineShift: 0 }, 0,
      { ends: [5, 9], lines: [0, 3] }],
    ['a block grown in the middle', map, { from: 1, removed: 1, ends: [25], lines: [2], lineShift: 1 }, 5,
      { ends: [10, 25, 35, 45], lines: [0, 2, 5, 7] }],
    ['a block split in two', map, { from: 2, removed: 1, ends: [26, 33], lines: [4, 5], lineShift: 2 }, 3,
      { ends: [10, 20, 26, 33, 43], lines: [0, 2, 4, 5, 8] }],
    ['the last blocks removed', map, { from: 2, removed: 2, ends: [], lines: [], lineShift: -4 }, -20,
      { ends: [10, 20], lines: [0, 2] }],
    ['only the blocks after moved', map, { from: 1, removed: 0, ends: [], lines: [], lineShift: 1 }, 2,
      { ends: [10, 22, 32, 42], lines: [0, 3, 5, 7] }],
  ];
  for (const [name, before, change, units, want] of cases) assert.deepEqual(changedMap(before, change, units), want, name);
  assert.deepEqual(map, { ends: [10, 20, 30, 40], lines: [0, 2, 4, 6] }, 'the kept map is not changed in place');
});

test('a change that does not fit the kept map leaves the page without one', () => {
  const change = { from: 1, removed: 0, ends: [], lines: [], lineShift: 0 };
  assert.equal(changedMap(null, change, 0), null, 'a change of a map the page never had');
  assert.equal(changedMap({ ends: [10], lines: [0] }, { ...change, from: 1, removed: 1 }, 0), null, 'entries past its end');
});
