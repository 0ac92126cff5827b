// Cutting an HTML fragment into its top-level blocks as text, without building it: the service's
// page wrappers (lone divs around everything) become a fixed shell, and each block is the markup of
// one element with the white space before it. The preview then parses only the blocks that changed.

const VOID_TAGS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta',
  'param', 'source', 'track', 'wbr', 'basefont', 'bgsound', 'frame', 'image']);  // the parser reads <image> as <img>
// Their content is text up to their own end tag ("noscript" is not among them: the preview runs no scripts).
const RAW_TAGS = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes']);
// Levels of nesting whose elements are recorded: the blocks and up to three wrappers around them.
const LEVELS = 4;

const isSpace = (c) => c === 32 || c === 10 || c === 9 || c === 12 || c === 13;
const isLetter = (c) => (c | 32) >= 97 && (c | 32) <= 122;

let selfClosing = false;

// The index after the '>' that ends a tag whose attributes start at i, read as the HTML tokenizer
// reads them (a '>' inside a quoted value does not end it); -1 when the tag never ends. Sets
// selfClosing when the tag ends with "/>".
function tagEnd(s, i) {
  selfClosing = false;
  const n = s.length;
  while (i < n) {
    let c = s.charCodeAt(i);
    if (isSpace(c)) { i += 1; continue; }
    if (c === 62) return i + 1;
    if (c === 47) {
      if (s.charCodeAt(i + 1) === 62) { selfClosing = true; return i + 2; }
      i += 1;
      continue;
    }
    // An attribute: its name (which may start with '='), then an optional value.
    i += 1;
    while (i < n && !isSpace(c = s.charCodeAt(i)) && c !== 47 && c !== 62 && c !== 61) i += 1;
    while (i < n && isSpace(s.charCodeAt(i))) i += 1;
    if (s.charCodeAt(i) !== 61) continue;
    i += 1;
    while (i < n && isSpace(s.charCodeAt(i))) i += 1;
    c = s.charCodeAt(i);
    if (c === 34 || c === 39) {
      const close = s.indexOf(c === 34 ? '"' : "'", i + 1);
      if (close < 0) return -1;
      i = close + 1;
    } else {
      while (i < n && !isSpace(c = s.charCodeAt(i)) && c !== 62) i += 1;
    }
  }
  return -1;
}

// The end of the name of a tag whose name starts at i.
function nameEnd(s, i) {
  const n = s.length;
  let c;
  while (i < n && !isSpace(c = s.charCodeAt(i)) && c !== 47 && c !== 62) i += 1;
  return i;
}

const rawEndPatterns = new Map();
function rawEnd(s, name, from) {
  let re = rawEndPatterns.get(name);
  if (!re) rawEndPatterns.set(name, (re = new RegExp(`</${name}[\\t\\n\\f\\r />]`, 'gi')));
  re.lastIndex = from;
  return re.exec(s) ? re.lastIndex - 1 - name.length - 2 : -1;
}

// Records the elements of the first LEVELS levels of nesting: levels[d] lists, in order, the
// elements whose parent is d levels deep as [start, end of start tag, end, name]. Scanning stops
// where the nesting is not plain (an end tag that closes something else, a tag that never ends):
// the elements still open there are not recorded, so they and all after them form one last block,
// which the browser then parses as a whole, exactly as it would the whole fragment.
export function scanLevels(s) {
  const levels = Array.from({ length: LEVELS }, () => []);
  // The open elements: names, starts and the ends of their start tags.
  const names = [];
  const starts = [];
  const opens = [];
  let depth = 0;
  let foreign = 0;  // open svg and math elements, inside which "/>" closes any element
  const record = (start, open, end, name) => { if (depth < LEVELS) levels[depth].push([start, open, end, name]); };
  const n = s.length;
  let i = 0;
  // Whether the scan read to the end with every element closed.
  levels.plain = false;
  for (;;) {
    i = s.indexOf('<', i);
    if (i < 0 || i + 1 >= n) {
      levels.plain = depth === 0;
      break;
    }
    const c = s.charCodeAt(i + 1);
    if (c === 33) {  // <!-- comment -->, <!doctype>, <![CDATA[]]>: nothing to nest
      let close;
      if (s.startsWith('<!-->', i)) close = i + 4;
      else if (s.startsWith('<!--->', i)) close = i + 5;
      else if (s.startsWith('<!--', i)) {
        close = s.indexOf('-->', i + 4);
        if (close >= 0) close += 2;
      } else {
        close = s.indexOf('>', i + 2);
      }
      if (close < 0) break;  // never closed: the rest is comment
      i = close + 1;
      continue;
    }
    if (c === 63 || (c === 47 && !isLetter(s.charCodeAt(i + 2)))) {  // <?...> and </...> without a name: comments
      const close = s.indexOf('>', i + 2);
      if (close < 0) break;
      i = close + 1;
      continue;
    }
    if (c === 47) {  // an end tag: it must close the innermost open element
      const e = nameEnd(s, i + 2);
      const name = s.slice(i + 2, e).toLowerCase();
      const end = tagEnd(s, e);
      if (end < 0 || depth === 0 || names[depth - 1] !== name) break;
      depth -= 1;
      if (name === 'svg' || name === 'math') foreign -= 1;
      record(starts[depth], opens[depth], end, name);
      i = end;
      continue;
    }
    if (!isLetter(c)) { i += 1; continue; }  // a '<' in text
    const e = nameEnd(s, i + 1);
    const name = s.slice(i + 1, e).toLowerCase();
    const end = tagEnd(s, e);
    if (end < 0 || name === 'plaintext') break;
    if (VOID_TAGS.has(name) || (selfClosing && foreign > 0)) {
      record(i, end, end, name);
      i = end;
      continue;
    }
    if (RAW_TAGS.has(name) && foreign === 0) {
      const close = rawEnd(s, name, end);
      const after = close < 0 ? -1 : tagEnd(s, close + 2 + name.length);
      if (after < 0) break;
      record(i, end, after, name);
      i = after;
      continue;
    }
    if (name === 'svg' || name === 'math') foreign += 1;
    names[depth] = name;
    starts[depth] = i;
    opens[depth] = end;
    depth += 1;
    i = end;
  }
  return levels;
}

// Cuts a fragment into its shell (the lone div wrappers around everything, as text before and
// after) and its blocks: each the markup of one element with the text and comments before it, and
// a last one for what follows the last element.
export function splitFragment(s) {
  const levels = scanLevels(s);
  let from = 0;
  let to = s.length;
  let depth = 0;
  while (depth < LEVELS - 1) {
    const list = levels[depth];
    if (list.length !== 1) break;
    const [start, open, end, name] = list[0];
    const close = s.lastIndexOf('</', end - 1);
    if (name !== 'div' || open === end || close < open || s.slice(from, start).trim() !== '' ||
        s.slice(end, to).trim() !== '') break;
    from = open;
    to = close;
    depth += 1;
  }
  const ends = [];
  for (const [, , end] of levels[depth]) {
    if (end > to) break;
    ends.push(end);
  }
  return cutBlocks(s, from, to, ends, depth, levels.plain);
}

// The shell around [from, to) of s, and the blocks between that end at `ends` (ascending, within
// it), with a last one for what follows the last end.
function cutBlocks(s, from, to, ends, depth, plain) {
  const blocks = [];
  const cut = [];
  let at = from;
  for (const end of ends) {
    blocks.push(s.slice(at, end));
    cut.push(end);
    at = end;
  }
  if (at < to) {
    blocks.push(s.slice(at, to));
    cut.push(to);
  }
  return { head: s.slice(0, from), tail: s.slice(to), depth, blocks, ends: cut, plain };
}

// The same cut of a fragment whose block ends the service gave (`ends`, ascending, each the end
// of whole elements: markup it rendered without raw HTML), made there without reading the markup
// between them; only the markup around the blocks is read, for the shell. Null when that does
// not read as a shell around them.
export function splitAtEnds(s, ends) {
  if (ends.length === 0 || ends[ends.length - 1] > s.length) return null;
  for (let i = 1; i < ends.length; i += 1) if (!(ends[i] >= ends[i - 1])) return null;
  const first = ends[0];
  const last = ends[ends.length - 1];
  const frame = splitFragment(s.slice(0, first) + s.slice(last));
  const from = frame.head.length;
  const to = s.length - frame.tail.length;
  if (!frame.plain || from > first || to < last) return null;
  // The white space after a block's last element goes with the next block, as splitFragment
  // cuts, so that a later cut around a change meets these ends again.
  const trimmed = [];
  let at = from;
  for (let end of ends) {
    while (end > at && isSpace(s.charCodeAt(end - 1))) end -= 1;
    trimmed.push(end);
    at = end;
  }
  return cutBlocks(s, from, to, trimmed, frame.depth, true);
}

// The blocks of `html`, which is the shown fragment with one span replaced (change: the shown
// fragment as base, and from, removed and inserted in its units), without reading all of it: the
// blocks before the change stay, the markup from the first changed block on is read until one of
// its blocks ends where a shown block ended (shifted by the change), and the shown blocks after
// that stay too. Yields the shown blocks [from, to) to replace, the blocks and ends (in `html`)
// that replace them, and delta, the shift of the ends after them. Only a shown fragment that was
// read to its end with every element closed is cut this way (the new one then reads the same
// around the change); null when that does not hold or the new markup never meets the old again,
// and the whole fragment is cut instead. `shown` is what the preview shows: its fragment (html),
// its shell (head, tail), the ends of its blocks and whether it was read plain.
export function splitAfterChange(shown, html, change) {
  if (!shown.plain || shown.html !== change.base || shown.ends.length === 0) return null;
  const { from, removed } = change;
  const inserted = change.inserted.length;
  const delta = inserted - removed;
  const ends = shown.ends;
  const bodyFrom = shown.head.length;
  const oldTo = change.base.length - shown.tail.length;
  if (from < bodyFrom || from + removed > oldTo) return null;
  const newTo = oldTo + delta;
  const first = Math.min(firstAbove(ends, from), ends.length - 1);
  const start = first > 0 ? ends[first - 1] : bodyFrom;
  const changedEnd = from + inserted;
  for (let reach = 65536; ; reach *= 4) {
    const stop = Math.min(newTo, Math.max(changedEnd, start) + reach);
    const levels = scanLevels(html.slice(start, stop));
    const blocks = [];
    const newEnds = [];
    let at = start;
    for (const [, , endInPiece] of levels[0]) {
      const end = start + endInPiece;
      blocks.push(html.slice(at, end));
      newEnds.push(end);
      at = end;
      const same = end >= changedEnd ? exactIndex(ends, end - delta) : -1;
      if (same >= 0) return { from: first, to: same + 1, blocks, ends: newEnds, delta };
    }
    if (stop < newTo) continue;
    if (!levels.plain) return null;
    if (at < newTo) {
      blocks.push(html.slice(at, newTo));
      newEnds.push(newTo);
    }
    return { from: first, to: ends.length, blocks, ends: newEnds, delta };
  }
}

// The first index whose value is above x in an ascending list (its length when none is).
export function firstAbove(list, x) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] > x) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

function exactIndex(list, x) {
  const i = firstAbove(list, x - 1);
  return i < list.length && list[i] === x ? i : -1;
}
