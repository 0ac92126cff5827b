// Facts about a document's text, read without building anything as long as the text.

// Words are runs of characters other than white space; counted without building a list of them,
// which costs as much as a long document itself.
export function countWords(text) {
  let n = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    const space = c === 32 || (c >= 9 && c <= 13) || c === 160 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
      c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
    if (!space && !inWord) n += 1;
    inWord = !space;
  }
  return n;
}

// Text has no NUL characters and not a quarter of undecodable bytes (which arrive as U+FFFD). A
// few are a file in another encoding, which gets its own notice.
export function looksLikeText(text) {
  const head = text.slice(0, 65536);
  if (head.includes('\u0000')) return false;
  const bad = head.split('\uFFFD').length - 1;
  return bad <= Math.max(8, head.length / 4);
}
