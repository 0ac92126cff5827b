// The preview swaps only the blocks that changed, cutting the fragment into blocks as text. Whatever
// the markup, what it shows must be what the browser makes of the whole fragment at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './harness.mjs';

const withPage = pageSuite();

// Waits until the preview shows `html` exactly as the frame's parser reads it in one piece, with
// every block built; yields the difference when it does not within the time.
async function previewMatches(page, html, timeout = 3000) {
  return page.evaluate(async ([want, ms]) => {
    const frame = document.getElementById('preview');
    const end = performance.now() + ms;
    let shown = '';
    let whole = '';
    for (;;) {
      const d = frame.contentDocument;
      if (d && d.body) {
        const range = d.createRange();
        range.selectNodeContents(d.body);
        const box = d.createElement('body');
        box.append(range.createContextualFragment(want));
        whole = box.innerHTML;
        // The page groups blocks in chunk containers of its own; what they hold is compared.
        const copy = d.body.cloneNode(true);
        for (const chunk of copy.querySelectorAll('.tavrin-chunk')) chunk.replaceWith(...chunk.childNodes);
        shown = copy.innerHTML;
        if (shown === whole && !d.querySelector('.tavrin-pending')) return null;
      }
      if (performance.now() > end) return { shown, whole };
      await new Promise((r) => setTimeout(r, 20));
    }
  }, [html, timeout]);
}

// Markup a Markdown document may carry as raw HTML, beside the renderer's own.
const fragments = [
  ['plain blocks', '<h1>T</h1>\n<p>a <em>b</em></p>\n<ul>\n<li>x</li>\n</ul>\n<pre><code>c\n</code></pre>\n'],
  ['a ">" inside a quoted attribute', '<p title="a>b" data-x=\'c>d\'>x</p><p>y</p>'],
  ['a slash ending an unquoted value', '<p class=a/>x</p><p>y</p>'],
  ['"/>" on an element that is not void', '<div/>a<p>b</p>'],
  ['self-closing elements inside svg', '<svg><path d="M0 0"/><g/></svg><p>after</p>'],
  ['raw text holding tags', '<script>if (a < b) x("</p><div>")</script><p>z</p><style>p > b {}</style><p>w</p>'],
  ['comments', '<!-- <p> --><p>a</p><!----><!--><p>b</p><!---->'],
  ['a stray end tag', '<p>a</p></div><p>b</p><p>c</p>'],
  ['end tags the parser implies', '<ul><li>a<li>b</ul><p>c</p><p>d'],
  ['an unclosed element', '<p>a<p>b<div>c'],
  ['text at the top level', 'text <b>bold</b> tail'],
  ['upper-case names', '<P>a</P><DIV>b</DIV><p>c</p>'],
  ['table parts outside a table', '<td>x</td><tr><p>y</p>'],
  ['a text area', '<textarea></p><b></textarea><p>t</p>'],
  ['plaintext', '<p>a</p><plaintext><p>x</p>'],
  ['an unterminated comment', '<p>a</p><!-- never <p>b</p>'],
  ['an unterminated tag', '<p>a</p><p title="x>b</p>'],
  ['an end tag with attributes', '<p>a</p class="x"><p>b</p>'],
  ['formatting across blocks', '<b><p>a</b>b</p><p>c</p>'],
  ['<image>, which the parser reads as <img>', '<image src="data:,"><p>a</p><p>b</p>'],
];

test('the preview shows each fragment as the browser parses it whole, also after edits', async (t) => {
  for (const pageWrap of [false, true]) {
    await t.test(pageWrap ? 'inside the page wrappers' : 'bare', (t) => withPage(t, { pageWrap }, async (app) => {
      const { page } = app;
      const wrap = (md) => (pageWrap ? `\n\t<div class="docx-preview">\n\t\t<div class="docx-page">\n\t\t\t${md}\n\t\t</div>\n\t</div>\n\t` : md);
      for (const [name, html] of fragments) {
        // Shown alone, then with blocks added before and after, then a change in the middle.
        const steps = [html, `<h2>first</h2>\n${html}\n<p>last</p>`, `<h2>first</h2>\n${html.replace(/a/g, 'A')}\n<p>last</p>`, html];
        for (const [i, step] of steps.entries()) {
          await page.locator('#src').fill(step);
          const diff = await previewMatches(page, wrap(step));
          assert.equal(diff, null, `${name}, step ${i + 1}: ${JSON.stringify(diff)}`);
        }
      }
    }));
  }
});

// A document of 5000 paragraphs is long enough to travel as edits when the host takes them.
for (const edits of [false, true]) {
  test(`an edit rebuilds only the blocks it changed${edits ? ', also when the document travels as edits' : ''}`, (t) =>
    withPage(t, { pageWrap: true, edits }, async (app) => {
      const { page } = app;
      // Typing this much through the test driver takes minutes; the text field gets it at once.
      const setText = (text) => page.evaluate((v) => {
        const src = document.getElementById('src');
        src.value = v;
        src.dispatchEvent(new InputEvent('input', { bubbles: true }));
      }, text);
      const count = edits ? 5000 : 3000;
      const paragraphs = Array.from({ length: count }, (_, i) => `<p>para ${i}</p>`);
      await setText(paragraphs.join('\n'));
      await page.waitForFunction((n) => {
        const d = document.getElementById('preview').contentDocument;
        return d.querySelectorAll('p').length === n && !d.querySelector('.tavrin-pending');
      }, count);
      // Marks on the shown elements survive the edit everywhere but in the changed block.
      await page.evaluate(() => {
        for (const p of document.getElementById('preview').contentDocument.querySelectorAll('p')) p.kept = true;
      });
      paragraphs[1500] = '<p>para 1500, edited</p>';
      await setText(paragraphs.join('\n'));
      await page.waitForFunction(() => document.getElementById('preview').contentDocument.body.textContent.includes('edited'));
      const fresh = await page.evaluate(() => [...document.getElementById('preview').contentDocument.querySelectorAll('p')]
        .filter((p) => !p.kept).map((p) => p.textContent));
      assert.deepEqual(fresh, ['para 1500, edited']);
      if (edits) assert.ok((await app.count('PreviewEdit')) >= 2, 'the edit went to the host as an edit');
    }));
}

// The blocks of a long document are cut anew only around an edit; markup whose nesting the cut
// cannot follow must still show as the browser parses the whole fragment.
test('edits of a long document show each fragment as the browser parses it whole', (t) =>
  withPage(t, { pageWrap: true, edits: true }, async (app) => {
    const { page } = app;
    const wrap = (md) => `\n\t<div class="docx-preview">\n\t\t<div class="docx-page">\n\t\t\t${md}\n\t\t</div>\n\t</div>\n\t`;
    const filler = (from) => Array.from({ length: 2500 }, (_, i) => `<p>filler ${from + i}</p>`).join('\n');
    const setText = (text) => page.evaluate((v) => {
      const src = document.getElementById('src');
      src.value = v;
      src.dispatchEvent(new InputEvent('input', { bubbles: true }));
    }, text);
    for (const [name, html] of fragments) {
      // Inserted into the middle, changed there, removed again, and appended at the end.
      const steps = [
        `${filler(0)}\n${filler(5000)}`,
        `${filler(0)}\n<h2>first</h2>\n${html}\n<p>last</p>\n${filler(5000)}`,
        `${filler(0)}\n<h2>first</h2>\n${html.replace(/a/g, 'A')}\n<p>last</p>\n${filler(5000)}`,
        `${filler(0)}\n${filler(5000)}`,
        `${filler(0)}\n${filler(5000)}\n${html}`,
      ];
      for (const [i, step] of steps.entries()) {
        await setText(step);
        const diff = await previewMatches(page, wrap(step), 20000);
        assert.equal(diff && { shown: diff.shown.length, whole: diff.whole.length }, null, `${name}, step ${i + 1}`);
      }
    }
    assert.ok((await app.count('PreviewEdit')) > fragments.length, 'the document went to the host as edits');
  }));

test('a long preview builds the blocks in view, also after scrolling, and leaves the rest waiting', (t) =>
  withPage(t, { pageWrap: true }, async (app) => {
    const { page } = app;
    const paragraphs = Array.from({ length: 60000 }, (_, i) => `<p>para ${i}</p>`);
    await page.evaluate((v) => {
      const src = document.getElementById('src');
      src.value = v;
      src.dispatchEvent(new InputEvent('input', { bubbles: true }));
    }, paragraphs.join('\n'));
    // The paragraphs in view, once nothing in view is waiting to be built (probed every 10 px).
    const inView = () => page.waitForFunction(() => {
      const d = document.getElementById('preview').contentDocument;
      const hits = [];
      for (let y = 0; y < d.documentElement.clientHeight; y += 10) hits.push(d.elementFromPoint(100, y));
      const shown = hits.filter((el) => el && el.tagName === 'P' && el.textContent.startsWith('para')).map((el) => el.textContent);
      return shown.length > 0 && !hits.some((el) => el && el.classList.contains('tavrin-pending')) && shown;
    }, null, { timeout: 60000 }).then((handle) => handle.jsonValue());
    assert.match((await inView())[0], /^para [0-9]$/);
    // Waiting blocks are grouped under few stand-ins: most paragraphs are not built, and the
    // frame holds far fewer elements than blocks.
    const counts = await page.evaluate(() => {
      const d = document.getElementById('preview').contentDocument;
      return { built: d.querySelectorAll('p').length, elements: d.querySelectorAll('*').length };
    });
    assert.ok(counts.built < 10000, `${counts.built} paragraphs built`);
    assert.ok(counts.elements < 20000, `${counts.elements} elements in the preview`);
    await page.evaluate(() => {
      const el = document.getElementById('preview').contentDocument.scrollingElement;
      el.scrollTop = el.scrollHeight / 2;
    });
    const middle = Number((await inView())[0].split(' ')[1]);
    assert.ok(middle > 10000 && middle < 50000, `para ${middle} in view`);
  }));
