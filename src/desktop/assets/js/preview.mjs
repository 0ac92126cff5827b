// The preview frame: its shell document, the refresh loop that feeds it, and scrolling with the editor.

import { errorText } from './bridge.mjs';
import { updateTitle } from './document.mjs';
import { $ } from './dom.mjs';
import { editor } from './editor.mjs';
import { showBlocks } from './preview_blocks.mjs';
import { EDIT_CHARS, heldBlockStarts, renderPreview } from './preview_edits.mjs';
import { followEditor, setBlockMap, setSyncScroll } from './scroll_sync.mjs';
import { st } from './status.mjs';
import { toast } from './toasts.mjs';

const PREVIEW_CSS = `
html { background: #fcfcfd; }
body { font: 15px/1.6 -apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", system-ui, sans-serif;
  color: #1d1d1f; margin: 0; padding: 28px 32px; max-width: 760px; overflow-wrap: break-word; word-wrap: break-word; }
h1, h2, h3 { line-height: 1.25; letter-spacing: -0.01em; }
h1 { font-size: 1.7em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #e8e8ed; padding: 5px 9px; }
pre { background: #f5f5f7; padding: 12px 14px; border-radius: 8px; overflow: auto; }
code { font-size: 0.88em; font-family: ui-monospace, "SF Mono", Menlo, Consolas, monospace; }
img { max-width: 100%; }
blockquote { margin: 0; padding-left: 14px; border-left: 3px solid #e8e8ed; color: #6e6e73; }
a { color: #4f46e5; }
.empty { color: #a1a1a6; font-size: 14px; }
/* The fragment styles every cell as left-aligned; aligned columns keep their alignment, as in the export. */
th[align="left"], td[align="left"] { text-align: left !important; }
th[align="center"], td[align="center"] { text-align: center !important; }
th[align="right"], td[align="right"] { text-align: right !important; }
`;

// The look of each export style, as far as the preview can show it: faces, sizes and headings.
const STYLE_CSS = {
  default: '',
  academic: 'body { font-family: Georgia, "Iowan Old Style", "Palatino Linotype", serif; font-size: 16px; line-height: 1.65; }' +
    ' h1, h2, h3, h4, h5, h6 { font-family: Georgia, serif; font-weight: 700; }',
  compact: 'body { font-size: 13.5px; line-height: 1.4; padding: 20px 24px; } h1 { font-size: 1.45em; } h2 { font-size: 1.2em; }' +
    ' h3 { font-size: 1.05em; } p, ul, ol { margin: 0.35em 0; } li { margin: 0.1em 0; }',
  business: 'body { font-family: Calibri, Carlito, "Segoe UI", sans-serif; } h1 { border-bottom: 2px solid #0f172a; padding-bottom: 4px; }' +
    ' h2 { color: #1e3a8a; }',
  github: 'h1, h2 { border-bottom: 1px solid #d1d9e0; padding-bottom: 0.3em; font-weight: 600; }' +
    ' pre { background: #f6f8fa; border: 1px solid #d1d9e0; } blockquote { border-left-color: #d1d9e0; color: #59636e; }',
};
const PLACEHOLDER = '<p class="empty">The preview appears here.</p>';

editor.setBlockStarts(heldBlockStarts);

let previewTimer = 0;
let syncScroll = true;

const previewFrame = $('preview');
let framePending = false;
let pendingFragment = null;

function previewShell() {
  // Relative picture paths resolve below /doc/ on the app origin, which serves the open
  // document's pictures; links open nowhere (no popups in the sandbox).
  const base = new URL('doc/', location.href).href.replace(/"/g, '%22');
  return '<!doctype html><html><head><meta charset="utf-8">' +
    `<base href="${base}" target="_blank"><style>${PREVIEW_CSS}</style><style id="look">${lookCSS()}</style>` +
    '</head><body></body></html>';
}

function lookCSS() {
  return STYLE_CSS[st.style] || '';
}

// The preview's document once it is ready to be updated in place; null before.
export function previewDocument() {
  try {
    const d = previewFrame.contentDocument;
    return d && d.getElementById('look') ? d : null;
  } catch {
    return null;
  }
}

previewFrame.addEventListener('load', () => {
  const d = previewDocument();
  if (!d) return;
  framePending = false;
  d.getElementById('look').textContent = lookCSS();
  if (pendingFragment !== null) {
    showBlocks(d, pendingFragment);
    pendingFragment = null;
  }
  followEditor();
});

// The frame's document is built once; later fragments replace only the blocks that changed, so
// the scroll position stays and a long document is not parsed, styled and laid out anew per keystroke.
// `change`, when given, says how the fragment differs from the one shown before (see
// splitAfterChange), so that a long one need not be read whole; `ends`, when given, where its
// blocks end (see splitAtEnds).
export function setPreview(fragment, change, ends) {
  const body = String(fragment || '').trim() === '' ? PLACEHOLDER : fragment;
  const d = previewDocument();
  if (d && !framePending) {
    const same = body === fragment;
    showBlocks(d, body, same ? change : undefined, same ? ends : undefined);
    return;
  }
  pendingFragment = body;
  if (!framePending) {
    framePending = true;
    previewFrame.srcdoc = previewShell();
  }
}

// A quiet count under the editor, refreshed with the preview rather than on every keystroke.
function updateCounts() {
  const n = editor.countWords();
  const chars = editor.length();
  $('counts').textContent = chars === 0 ? '' :
    `${n.toLocaleString('en-US')} ${n === 1 ? 'word' : 'words'} · ${chars.toLocaleString('en-US')} ${chars === 1 ? 'character' : 'characters'}`;
}

export function setPreviewLook() {
  const d = previewDocument();
  if (d) d.getElementById('look').textContent = lookCSS();
}

// One refresh at a time: keystrokes during a refresh are gathered into one more refresh of the
// newest text, so a long document never queues a refresh per keystroke.
let previewWanted = 0;
let previewShown = 0;
let previewLoop = null;
let lastInputAt = 0;

export function refreshPreview() {
  previewWanted += 1;
  if (!previewLoop) previewLoop = runPreviews().finally(() => { previewLoop = null; });
  return previewLoop;
}

// A refresh in place of one still waiting for a pause of the keys: a document just opened, whose
// text the editor took as a change, is shown once, not twice.
export function refreshPreviewNow() {
  clearTimeout(previewTimer);
  return refreshPreview();
}

async function runPreviews() {
  while (previewShown < previewWanted) {
    const wanted = previewWanted;
    // A refresh that another call took the place of in the host's queue is made again.
    if (await previewOnce()) previewShown = wanted;
  }
}

async function previewOnce() {
  const started = performance.now();
  const chars = editor.length();
  const blank = editor.isBlank();
  previewedLength = chars;
  try {
    const res = await renderPreview(editor);
    const answered = performance.now();
    if (res && res.ok) {
      // The service wraps even an empty text in its page markup; an empty text shows the placeholder.
      setPreview(blank ? '' : res.value, res.change, res.balanced && res.map ? res.map.ends : undefined);
      setBlockMap(res.map || null, res.value);
      const applied = performance.now();
      followEditor();
      const since = lastInputAt;
      lastInputAt = 0;
      nextPaint().then(() => {
        const painted = performance.now();
        const sent = Math.max(started, res.sentAt || started);  // a document's first preview leaves before
        pageWork = sent - started + painted - answered;
        reportTiming(chars, since, started, sent, answered, applied, painted);
      });
    } else {
      toast(res && res.error, 'err');
    }
  } catch (e) {
    if (/superseded/.test(errorText(e))) return false;
    toast(errorText(e), 'err');
  }
  updateCounts();
  return true;
}

// The pause that gathers a burst of keys into one refresh. A long document sent as edits waits
// about as long as the page's own part of its last refresh took (at least 60 ms, at most the
// 200 ms of short documents): a cheap refresh shows soon, a costly one does not hold up the keys
// typed meanwhile.
let pageWork = 0;
let previewedLength = 0;
function previewDelay() {
  if (previewedLength < EDIT_CHARS) return 200;
  return Math.min(200, Math.max(60, Math.round(pageWork)));
}

export function nextPaint() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// One line per refresh for measuring from outside (bench/page_latency.sh reads the console).
// "bridge" runs from reading the editor to the answer; "prepare" is its part in the page (reading
// the text and finding the edit), before the call leaves.
function reportTiming(chars, inputAt, started, sent, answered, applied, painted) {
  const sinceInput = inputAt ? Math.round(painted - inputAt) : -1;
  console.info('tavrin-timing ' + JSON.stringify({
    chars, sinceInput, bridge: Math.round(answered - started), prepare: Math.round(sent - started),
    apply: Math.round(applied - answered), paint: Math.round(painted - answered),
  }));
}

// A long document sent as edits shows the first key after a pause at once: only the changed
// blocks travel and are rendered, so waiting first would be most of what the key costs. The keys
// that follow within the pause are gathered into one refresh as before.
const QUIET_MS = 300;
let lastChangeAt = -Infinity;
editor.onChange(() => {
  const now = performance.now();
  if (!lastInputAt) lastInputAt = now;
  updateTitle();
  clearTimeout(previewTimer);
  const afterPause = now - lastChangeAt > QUIET_MS;
  lastChangeAt = now;
  const leading = afterPause && previewedLength >= EDIT_CHARS && !previewLoop;
  previewTimer = setTimeout(refreshPreview, leading ? 0 : previewDelay());
});
editor.onPaste(() => {
  setTimeout(refreshPreview, 0);
});
$('sync-scroll').addEventListener('click', () => {
  syncScroll = !syncScroll;
  $('sync-scroll').setAttribute('aria-pressed', String(syncScroll));
  setSyncScroll(syncScroll);
});
