// The changed span between two texts, in UTF-16 units, never cutting a surrogate pair.

// The span of `after` that differs from `before`: the common start, then the common end of the
// rest, neither cutting a character written as two UTF-16 units (a surrogate pair).
export function textChange(before, after) {
  const n = Math.min(before.length, after.length);
  let head = 0;
  while (head < n && before.charCodeAt(head) === after.charCodeAt(head)) head += 1;
  if (head > 0 && isHighSurrogate(after.charCodeAt(head - 1))) head -= 1;
  let tail = 0;
  const limit = n - head;
  while (tail < limit && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) tail += 1;
  if (tail > 0 && isLowSurrogate(after.charCodeAt(after.length - tail))) tail -= 1;
  return { from: head, removed: before.length - tail - head, inserted: after.slice(head, after.length - tail) };
}

const isHighSurrogate = (c) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c) => c >= 0xdc00 && c <= 0xdfff;

// The span of the text changed so far, {from, to, delta}: from and to in the text as it is now, and
// delta, how much longer the text grew (the span held to - delta - from units before), joined with
// one more change: `removed` units at `from` (in the text before that change) gave way to
// `inserted` units. null for no change yet.
export function joinChange(span, from, removed, inserted) {
  const grown = inserted - removed;
  if (!span) return { from, to: from + inserted, delta: grown };
  // The span's end, or the change's when it reaches further, lies after the change and moves with it.
  return { from: Math.min(span.from, from), to: Math.max(span.to, from + removed) + grown, delta: span.delta + grown };
}
