// Markdown in, HTML out: one case per rule of the dialect and per decision taken where classic
// Markdown and later dialects differ. White space between tags is free.
#include <gtest/gtest.h>

#include "html_compare.h"
#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

// Fields are filled by position in the tables below, so their order must stay name, markdown,
// html. All three are C strings and end at the first NUL character, so a case that needs a NUL in
// its text cannot be written this way.
struct Case {
  const char* name;
  // Goes through normaliseLineEndings before parsing, so CR LF and a lone CR may be used here:
  // "a\r\nb\rc\r\n" counts as the three lines a, b and c.
  const char* markdown;
  // Line ends next to a tag may be left out or added freely, but spaces count, as in "a<br />
  // b". Inside <pre> line ends count too, so the one before </code></pre> must be written.
  const char* html;
};

// Line endings are normalised first because the cases hold raw CR characters. The normalised text
// and the tree are temporaries of one expression and live until it ends, so renderHtml still has
// both while it works. Splitting the expression up means keeping both in variables.
std::string render(std::string_view markdown) {
  return renderHtml(*parse(normaliseLineEndings(markdown)));
}

// Runs a whole table. The check is an EXPECT, so one failing case does not hide those after it.
void checkAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Every case fails at the same source line, so the name in the trace is what tells them apart.
    // It lasts for one turn of the loop.
    SCOPED_TRACE(c.name);
    std::string html = render(c.markdown);
    // Both sides get the same treatment, because the expected texts also hold line ends between
    // tags, as in "<blockquote>\n<p>". The untouched output is printed on failure, since the
    // compared form has lost its line ends.
    EXPECT_EQ(test::withoutTagSpacing(html), test::withoutTagSpacing(c.html)) << html;
  }
}

// What a line becomes depends on what is open above it. A heading, a thematic break or a closed
// fence ends a paragraph, while an indented line or a quote marker under one only continues it. A
// row of hyphens under a paragraph is a heading underline and takes just the line above:
// "one\ntwo\n---" gives a paragraph "one" and an h2 "two".
TEST(RenderBlocks, FollowTheDialect) {
  // A fence is closed only by a run of its own length: a fence of four backticks keeps lines of
  // three and of five as code. Without a closer it is no fence at all, and its backticks are
  // treated as ordinary text, smart quotes included.
  checkAll({
      {"empty text", "", ""},
      {"only blank lines", "\n\n  \n", ""},
      {"crlf and lone cr end lines", "a\r\nb\rc\r\n", "<p>a<br />b<br />c</p>"},
      {"leading spaces of a continuation line stay", "a\n   b\n", "<p>a<br />   b</p>"},
      {"trailing spaces or a backslash at the end of a paragraph make no break", "a  \n\nb\\\n",
       "<p>a</p><p>b</p>"},
      {"heading ends a paragraph", "text\n# Head\nmore\n", "<p>text</p><h1>Head</h1><p>more</p>"},
      {"heading levels and closing hashes", "###### six ######\n####### seven\n",
       "<h6>six</h6><p>####### seven</p>"},
      {"hash inside heading text stays", "# C# and F#\n", "<h1>C# and F#</h1>"},
      {"identifier with closing hashes", "## Two ## {#two}\n", "<h2 id=\"two\">Two</h2>"},
      {"braces that are no identifier stay", "# Set {a}\n", "<h1>Set {a}</h1>"},
      {"setext takes only the last line", "one\ntwo\n---\n", "<p>one</p><h2>two</h2>"},
      {"thematic break ends a paragraph", "a\n***\nb\n", "<p>a</p><hr /><p>b</p>"},
      {"underscores break", "___\n", "<hr />"},
      {"fence ends a paragraph", "a\n```\ncode\n```\n", "<p>a</p><pre><code>code\n</code></pre>"},
      {"a fence that never closes is text", "```\na\n\nb\n", "<p>&rdquo;`<br />a</p><p>b</p>"},
      {"only the same fence closes", "````\n```\n`````\n````\n",
       "<pre><code>```\n`````\n</code></pre>"},
      {"info string up to the first space", "``` c++ extra\nx\n```\n",
       "<pre><code class=\"language-c++\">x\n</code></pre>"},
      {"tabs indent code by four columns", "\tcode\n", "<pre><code>code\n</code></pre>"},
      {"indented code keeps inner blank lines only", "    a\n\n    b\n\n\nc\n",
       "<pre><code>a\n\nb\n</code></pre><p>c</p>"},
      {"indented line under a paragraph continues it", "a\n    b\n", "<p>a<br />    b</p>"},
      {"quote under a paragraph continues it", "a\n> b\n", "<p>a<br />&gt; b</p>"},
      {"lazy quote continuation", "> a\nb\n", "<blockquote>\n<p>a<br />b</p>\n</blockquote>"},
      {"quote chunks joined across a blank line", "> a\n\n> b\n",
       "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>"},
      {"quote ends at an unquoted line after a blank", "> a\n\nb\n",
       "<blockquote>\n<p>a</p>\n</blockquote><p>b</p>"},
      {"heading and code inside a quote", "> # T\n>\n>     code\n",
       "<blockquote>\n<h1>T</h1>\n<pre><code>code\n</code></pre>\n</blockquote>"},
  });
}

// Looseness belongs to the whole list and is known only once a later item arrives. In "- a\n-
// b\n\n- c" the blank line before c puts the text of a and b in paragraphs too, whereas a blank
// line after the last item changes nothing.
TEST(RenderLists, FollowClassicMarkdown) {
  // The text on a marker's own line is never read as a block, so "- > q" gives an escaped "&gt;
  // q". The same quote indented by four spaces after a blank line becomes a blockquote. Likewise,
  // backtick lines directly under an item's text form an inline code span, and only after a blank
  // line a <pre> block.
  checkAll({
      {"bullet characters share a list", "- a\n* b\n+ c\n",
       "<ul><li>a</li><li>b</li><li>c</li></ul>"},
      {"ordered list after a bullet list is a new list", "- a\n1. b\n",
       "<ul><li>a</li></ul><ol><li>b</li></ol>"},
      {"marker without text is text", "-\n", "<p>-</p>"},
      {"marker needs a space", "-a\n1.b\n", "<p>-a<br />1.b</p>"},
      {"lazy item continuation", "- a\nb\n", "<ul><li>a<br />b</li></ul>"},
      {"two-space nested list, its item text ending in a break", "- a\n  - b\n- c\n",
       "<ul><li>a<br /><ul><li>b</li></ul></li><li>c</li></ul>"},
      {"no break above a nested list in a loose item", "- a\n  - b\n\n- c\n",
       "<ul><li><p>a</p><ul><li>b</li></ul></li><li><p>c</p></li></ul>"},
      {"same indentation makes siblings", "  - a\n  - b\n", "<ul><li>a</li><li>b</li></ul>"},
      {"blank line between items makes all loose; items before it end in a break",
       "- a\n- b\n\n- c\n", "<ul><li><p>a<br /></p></li><li><p>b</p></li><li><p>c</p></li></ul>"},
      {"blank line after the last item keeps it tight", "- a\n- b\n\npara\n",
       "<ul><li>a</li><li>b</li></ul><p>para</p>"},
      {"unindented text after a blank ends the list", "1. a\n\ntext\n",
       "<ol><li>a</li></ol><p>text</p>"},
      {"the first line of an item is text", "- > q\n- # h\n- - x\n",
       "<ul><li>&gt; q</li><li># h</li><li>- x</li></ul>"},
      {"quote after a blank line inside an item", "- a\n\n    > q\n",
       "<ul><li><p>a</p><blockquote>\n<p>q</p>\n</blockquote></li></ul>"},
      {"fence lines in a tight item are text", "- a\n  ```\n  x\n  ```\n",
       "<ul><li>a<br /><code>\nx\n</code></li></ul>"},
      {"fenced code after a blank line inside an item", "- a\n\n    ```\n    x\n    ```\n",
       "<ul><li><p>a</p><pre><code>x\n</code></pre></li></ul>"},
      {"ordered start is not written", "7. a\n", "<ol><li>a</li></ol>"},
      {"thematic break wins over a bullet", "* * *\n", "<hr />"},
  });
}

// A paragraph can turn into terms after it has been read: in "A\nB\n: both" the third line makes A
// and B two <dt> entries. A blank line before a definition makes the list loose, including the
// definition above it, but a blank line before a new term does not.
TEST(RenderDefinitionLists, TermsAndDefinitions) {
  checkAll({
      {"each paragraph line is a term", "A\nB\n: both\n",
       "<dl><dt>A</dt><dt>B</dt><dd>both</dd></dl>"},
      {"a later term joins the list", "A\n: a\n\nB\n: b\n",
       "<dl><dt>A</dt><dd>a</dd><dt>B</dt><dd>b</dd></dl>"},
      {"blank line before a definition makes it loose", "A\n: a\n\n: b\n",
       "<dl><dt>A</dt><dd><p>a</p></dd><dd><p>b</p></dd></dl>"},
      {"definition line without a term is text", ": alone\n", "<p>: alone</p>"},
      {"colon without a space is text", "A\n:b\n", "<p>A<br />:b</p>"},
      {"lazy definition continuation", "A\n: a\nmore\n", "<dl><dt>A</dt><dd>a<br />more</dd></dl>"},
  });
}

// A table is recognised from two lines: a header that starts a paragraph and a separator with the
// same number of cells. "|a|b|" over "|-|" is two cells against one, so both lines stay text. Body
// rows are optional, and a header alone still writes an empty <tbody>.
TEST(RenderTables, PipeTables) {
  checkAll({
      {"outer pipes are optional", "a | b\n--|:-\n1 | 2\n",
       "<table><thead><tr><th>a</th><th align=\"left\">b</th></tr></thead>"
       "<tbody><tr><td>1</td><td align=\"left\">2</td></tr></tbody></table>"},
      {"escaped pipe stays in its cell", "| a |\n|---|\n| x \\| y |\n",
       "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>x | y</td></tr></tbody></table>"},
      {"line without a pipe ends the table", "|a|\n|-|\n|1|\ntext\n",
       "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>"
       "<p>text</p>"},
      {"separator with another cell count is no table", "|a|b|\n|-|\n", "<p>|a|b|<br />|-|</p>"},
      {"table needs its header at a paragraph start", "text\n|a|\n|-|\n",
       "<p>text<br />|a|<br />|-|</p>"},
      {"inline markup in cells", "|`c`|*e*|\n|-|-|\n",
       "<table><thead><tr><th><code>c</code></th><th><em>e</em></th></tr></thead>"
       "<tbody></tbody></table>"},
  });
}

// An HTML block needs its matching close followed by a blank line or the end of the text. With
// nested divs the first </div> closes only the inner one, so the block runs on to the second. When
// text follows the close directly, the tags pass through as inline HTML and the Markdown between
// them is rendered.
TEST(RenderHtml, RawHtmlPassesThrough) {
  // An inline tag ends at the first >, even inside a quoted attribute. In title="t>">y the tag
  // stops after t>, and the remaining quote and > become &rdquo;&gt; in the text.
  checkAll({
      {"an html block ends at its closing tag before a blank line",
       "<div>\n<div>\n*a*\n</div>\n</div>\n\n*b*\n",
       "<div>\n<div>\n*a*\n</div>\n</div>\n<p><em>b</em></p>"},
      {"without a blank line after the close it is no block", "<div>\n*a*\n</div>\n*b*\n",
       "<p><div><br /><em>a</em><br /></div><br /><em>b</em></p>"},
      {"blank lines inside an html block", "<table>\n\n<tr><td>x</td></tr>\n\n</table>\n",
       "<table>\n\n<tr><td>x</td></tr>\n\n</table>\n"},
      {"one-line block", "<p>raw</p>\n", "<p>raw</p>\n"},
      {"comment block", "<!--\n*x*\n-->\n", "<!--\n*x*\n-->\n"},
      {"hr tag is a block", "<hr>\ntext\n", "<hr>\n<p>text</p>"},
      {"span starts no block", "<span>*a*</span>\n", "<p><span><em>a</em></span></p>"},
      {"html block cannot interrupt a paragraph", "a\n<div>b</div>\n",
       "<p>a<br /><div>b</div></p>"},
      {"inline comment, and a tag ends at its first >",
       "x <!-- c --> <a href='u' title=\"t>\">y</a>\n",
       "<p>x <!-- c --> <a href='u' title=\"t>&rdquo;&gt;y</a></p>"},
      {"not a tag is escaped", "a < b and <3 and <a\n", "<p>a &lt; b and &lt;3 and &lt;a</p>"},
  });
}

// Delimiters are settled from left to right, so in "*a [b* c](u)" the emphasis closes inside the
// brackets and no link is formed. A backtick run without a closer of equal length gives up one
// backtick at a time: in "a ``b` c" the first stays text and the second opens a span that the
// single one closes.
TEST(RenderInlines, EmphasisLinksAndCode) {
  // The inputs are C++ literals, so each backslash of the Markdown is written twice. A backslash
  // before a character outside the escape list is kept, and that character is still processed: \"
  // gives a backslash and a curly quote.
  checkAll({
      {"unclosed emphasis stays literal", "*a **b\n", "<p>*a **b</p>"},
      {"emphasis across a line break", "*a\nb*\n", "<p><em>a<br />b</em></p>"},
      {"punctuation closes emphasis", "(*a*), **b**.\n",
       "<p>(<em>a</em>), <strong>b</strong>.</p>"},
      {"spaced star is literal", "a * b * c\n", "<p>a * b * c</p>"},
      {"single tilde is literal", "~a~\n", "<p>~a~</p>"},
      {"emphasis may close inside link text", "*a [b* c](u)\n", "<p><em>a [b</em> c](u)</p>"},
      {"link text runs to the matching bracket", "[a [b](u) c](v)\n",
       "<p><a href=\"v\">a <a href=\"u\">b</a> c</a></p>"},
      {"destination with parentheses", "[a](http://x/y_(z))\n",
       "<p><a href=\"http://x/y_(z)\">a</a></p>"},
      {"destination in angle brackets", "[a](<x y> 'T')\n",
       "<p><a href=\"x y\" title=\"T\">a</a></p>"},
      {"destination escaped only", "[a](x?a=1&b=<2>)\n",
       "<p><a href=\"x?a=1&amp;b=&lt;2\">a</a></p>"},
      {"a quote starts the title", "[a](x?a=1&b=\"2\")\n",
       "<p><a href=\"x?a=1&amp;b=\" title=\"2\">a</a></p>"},
      {"destination with spaces", "[a](my file.md)\n", "<p><a href=\"my file.md\">a</a></p>"},
      {"javascript destination kept as given", "[a](javascript:alert)\n",
       "<p><a href=\"javascript:alert\">a</a></p>"},
      {"undefined reference stays text", "[a][nope] [b]\n", "<p>[a][nope] [b]</p>"},
      {"reference labels ignore case", "[The Site], [ТОЛПОЙ]\n\n[the site]: /u\n[толпой]: /v\n",
       "<p><a href=\"/u\">The Site</a>, <a href=\"/v\">ТОЛПОЙ</a></p>"},
      {"collapsed reference", "[x][]\n\n[x]: /u 'T'\n", "<p><a href=\"/u\" title=\"T\">x</a></p>"},
      {"later definition wins", "[x]\n\n[x]: /1\n[x]: /2\n", "<p><a href=\"/2\">x</a></p>"},
      {"definition with angle destination", "[x]\n\n[x]: <a> (T)\n",
       "<p><a href=\"a\" title=\"T\">x</a></p>"},
      {"definition over three lines", "[x]\n\n[x]:\n  /u\n  \"T\"\n",
       "<p><a href=\"/u\" title=\"T\">x</a></p>"},
      {"image alt is the source text", "![a *b* `c`](i.png)\n",
       "<p><img src=\"i.png\" alt=\"a *b* `c`\" /></p>"},
      {"image inside link", "[![i](i.png)](u)\n",
       "<p><a href=\"u\"><img src=\"i.png\" alt=\"i\" /></a></p>"},
      {"unmatched backticks are literal", "a ``b c\n", "<p>a &ldquo;b c</p>"},
      {"a shorter run after an unmatched one", "a ``b` c\n", "<p>a `<code>b</code> c</p>"},
      {"code span over a line end", "`a\nb`\n", "<p><code>a\nb</code></p>"},
      {"backslash before other characters stays", "\\a \\\" \\$\n", "<p>\\a \\&rdquo; \\$</p>"},
      {"every listed escape", "\\\\\\`\\*\\_\\{\\}\\[\\]\\(\\)\\#\\+\\-\\.\\!\\:\\|\\&\\<\\>\\~\n",
       "<p>\\`*_{}[]()#+-.!:|&amp;&lt;&gt;~</p>"},
      {"escaped ampersand is no reference", "\\&copy;\n", "<p>&amp;copy;</p>"},
      {"numeric and unknown references are text", "&#169; &#xA9; &bogus; &copy;\n",
       "<p>&amp;#169; &amp;#xA9; &amp;bogus; &copy;</p>"},
  });
}

TEST(RenderInlines, BareAndAngleLinks) {
  checkAll({
      {"every scheme in any case", "FTP://a file://b MailTo:c@d Https://e\n",
       "<p><a href=\"FTP://a\">FTP://a</a> <a href=\"file://b\">file://b</a> "
       "<a href=\"MailTo:c@d\">MailTo:c@d</a> <a href=\"Https://e\">Https://e</a></p>"},
      {"trailing punctuation is not part of the link", "see http://a.b/c.\n",
       "<p>see <a href=\"http://a.b/c\">http://a.b/c</a>.</p>"},
      {"closing parenthesis outside", "(http://a.b/c)\n",
       "<p>(<a href=\"http://a.b/c\">http://a.b/c</a>)</p>"},
      {"prefix alone is text", "http:// x\n", "<p>http:// x</p>"},
      {"inside a word is text", "xhttp://a\n", "<p>xhttp://a</p>"},
      {"no smart punctuation in a bare link", "http://a.b/c--d...\n",
       "<p><a href=\"http://a.b/c--d\">http://a.b/c--d</a>&hellip;</p>"},
      {"ampersand in a bare link", "http://a/?x=1&y=2\n",
       "<p><a href=\"http://a/?x=1&amp;y=2\">http://a/?x=1&amp;y=2</a></p>"},
      {"email autolink", "<me@x.org>\n", "<p><a href=\"mailto:me@x.org\">me@x.org</a></p>"},
      {"bare link inside link text is text", "[see http://a](u)\n",
       "<p><a href=\"u\">see http://a</a></p>"},
  });
}

// The direction of a quote depends on what precedes it, across node borders: it opens after a
// space, a line break or another opening quote, and closes after a letter or finished emphasis.
// Hyphens are taken three at a time first, so "a----b" gives an em dash and one plain hyphen.
TEST(RenderSmartPunctuation, OnlyInText) {
  // A fraction must not touch a letter or another slash, which leaves a1/2, 1/2x and 2/3/4 alone.
  // A full stop does not block it, so in "3.1/2" the part after the stop is converted.
  checkAll({
      {"quotes around emphasis", "\"*a*\" and '*b*'\n",
       "<p>&ldquo;<em>a</em>&rdquo; and &lsquo;<em>b</em>&rsquo;</p>"},
      {"quote after a line break opens", "a\n\"b\"\n", "<p>a<br />&ldquo;b&rdquo;</p>"},
      {"nested quotes", "say \"'a'\"\n", "<p>say &ldquo;&lsquo;a&rsquo;&rdquo;</p>"},
      {"contractions close", "it's we're they'll\n", "<p>it&rsquo;s we&rsquo;re they&rsquo;ll</p>"},
      {"symbols in any case", "(C) (r) (TM) (Tm)\n", "<p>&copy; &reg; &trade; &trade;</p>"},
      {"four hyphens", "a----b\n", "<p>a&mdash;-b</p>"},
      {"fraction rules", "1/4, 10/20 a1/2 1/2x 2/3/4 3.1/2\n",
       "<p><sup>1</sup>&frasl;<sub>4</sub>, <sup>10</sup>&frasl;<sub>20</sub> a1/2 1/2x 2/3/4 "
       "3.<sup>1</sup>&frasl;<sub>2</sub></p>"},
      {"no smart punctuation in code, html or attributes",
       "`'a'` <span title=\"--\">--</span> [x](u \"--\")\n\n```\n...\n```\n",
       "<p><code>'a'</code> <span title=\"--\">&ndash;</span> <a href=\"u\" title=\"--\">x</a></p>"
       "<pre><code>...\n</code></pre>"},
      {"escaping before smart punctuation", "a & b <c> -- \"d\"\n",
       "<p>a &amp; b <c> &ndash; &ldquo;d&rdquo;</p>"},
      {"heading and cells are smartened", "# \"H\"\n\n|'a'|\n|-|\n",
       "<h1>&ldquo;H&rdquo;</h1><table><thead><tr><th>&lsquo;a&rsquo;</th></tr></thead>"
       "<tbody></tbody></table>"},
  });
}

}  // namespace
}  // namespace tavrin::markdown
