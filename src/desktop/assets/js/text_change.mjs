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
