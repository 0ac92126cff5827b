// The Markdown dialect of tavrin: parse normalised text into a MarkdownNode tree, and render
// that tree as an HTML fragment. Pure functions, safe to call from several threads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/node.h"

namespace tavrin::markdown {

class ReferenceMap;

// Replaces every CR LF pair by LF, then every remaining lone CR by LF.
std::string normaliseLineEndings(std::string_view text);

// Parses text in any line-ending convention (line ends are normalised as by
// normaliseLineEndings). Never fails: any text gives a document. A leading byte-order mark is
// dropped. The tree keeps its own copy of the text, and its nodes view into that copy.
MarkdownTree parse(std::string_view text);

// Renders the tree as an HTML fragment (XHTML empty elements, smart punctuation, explicit
// heading identifiers only). Bytes that are not UTF-8 come out as U+FFFD. `sizeHint`, when
// given, is the size of the source: the output is made room for once instead of growing.
std::string renderHtml(const MarkdownNode& doc, size_t sizeHint = 0);

// Writes the text of a code block with a language into `out` in place of its plain escaped
// text, and returns true; returning false leaves the block as it would be without it.
// `language` is the info string's first word with entities decoded; `code` is the raw text, so
// the writer escapes it.
using CodeWriter =
    std::function<bool(std::string& out, std::string_view language, std::string_view code)>;

// Choices beyond the dialect's fixed rendering; the default renders exactly as without them.
struct HtmlOptions {
  CodeWriter code;  // empty: code blocks are written plain
  // Every top-level heading carries an id: its explicit {#id}, else one made from its text and
  // unique in the document, as collectHeadings (markdown/headings.h) gives them.
  bool headingIds = false;
  // When set, asked for each picture's destination: an address to use in its place (already
  // safe in an attribute), or nothing to keep the destination.
  std::function<std::optional<std::string>(std::string_view destination)> pictureSource;
};

// renderHtml(*parse(text)), in less time and memory: only the blocks of the document are kept
// whole, while the inline content of each is parsed, written and given up in turn.
std::string markdownToHtml(std::string_view text);
std::string markdownToHtml(std::string_view text, const HtmlOptions& options);

// Inline style attributes for a fragment pasted where stylesheets are dropped: each non-empty
// value becomes the style attribute of its tag, written as given. Cells of aligned columns keep
// their align attribute and no style; a code block's code tag stays bare inside its styled pre.
// Raw HTML in the document gets the same styles on its own bare tags.
struct InlineStyles {
  std::string_view table, headerCell, dataCell, codeBlock, codeSpan;
};

// markdownToHtml with the inline styles written into the tags as the tree is walked.
std::string markdownToStyledHtml(std::string_view text, const InlineStyles& styles);
std::string markdownToStyledHtml(std::string_view text, const InlineStyles& styles,
                                 const HtmlOptions& options);

// Takes streamed output piece by piece, in order; returning false stops the work.
using TextSink = std::function<bool(std::string_view)>;

// markdownToHtml, handed to `sink` in pieces as it is made, so the whole of it never exists at
// once. Returns false when the sink refused a piece (nothing more is written then).
bool markdownToHtml(std::string_view text, const TextSink& sink);
bool markdownToHtml(std::string_view text, const TextSink& sink, const HtmlOptions& options);

// Parses `text` as parse() does and hands `visit` each top-level block in document order, with
// its inline content parsed. A block and everything below it are gone once `visit` returns, so
// a consumer that writes each block out as it comes never holds the whole tree.
void forEachBlock(std::string_view text, const std::function<void(const MarkdownNode&)>& visit);
// The same, with the line each block starts on (counted from 0; a CR LF pair or a lone CR ends a
// line as LF does).
using BlockVisitor = std::function<void(const MarkdownNode&, size_t line)>;
void forEachBlock(std::string_view text, const BlockVisitor& visit);

// Where a rendered top-level block came from and where its markup lies: the line it starts on
// (from 0) and the end of its markup in the output, in bytes.
struct BlockSpan {
  size_t line = 0;
  size_t htmlEnd = 0;
  bool operator==(const BlockSpan&) const = default;
};

// While one lives, the renders of its thread by markdownToHtml and markdownToStyledHtml list
// their blocks' spans in it (a later render's replace an earlier one's). A caller that gets the
// fragment through layers of its own, such as the preview, learns where each block's markup lies
// without parsing or rendering the text again. A render whose output had to be repaired (bytes
// that are not UTF-8) lists nothing.
class BlockSpanRecorder {
 public:
  BlockSpanRecorder();
  ~BlockSpanRecorder();
  BlockSpanRecorder(const BlockSpanRecorder&) = delete;
  BlockSpanRecorder& operator=(const BlockSpanRecorder&) = delete;

  // The active recorder of this thread; null when none is.
  static BlockSpanRecorder* active();

  std::vector<BlockSpan> spans;
  size_t outputSize = 0;  // of the whole output of the last render
  // The last render passed raw HTML from the text through; without it each block's markup is
  // whole elements, nested as written.
  bool rawHtml = false;

  // Smart quotes left open, as bits: kDoubleQuoteOpen, kSingleQuoteOpen. A quote's direction
  // may depend on the quotes before it anywhere in the document, so a render of a part of a
  // document starts with the quotes open at that place (`openQuotesAtStart`, read when the
  // render starts) and lists the quotes open after each of its blocks (`openQuotes`, one per
  // span).
  static constexpr unsigned char kDoubleQuoteOpen = 1;
  static constexpr unsigned char kSingleQuoteOpen = 2;
  unsigned char openQuotesAtStart = 0;
  std::vector<unsigned char> openQuotes;
  // The lines (from 0, in order, each once) that would open a fenced code or HTML block if its end
  // came later in the text, and found none: an edit after such a line may turn it and what follows
  // into that block.
  std::vector<size_t> unclosedLines;
  // Link reference definitions belong to the whole document too. A render lists the ones its
  // text defines (`references`; none when it defines none) and the bytes its reference links
  // took of the budget that bounds their expansion (`expansionUsed`, `expansionRefused` when a
  // link went unexpanded for want of it). A render of a part of a document that defines none of
  // its own uses `documentReferences` when given.
  std::shared_ptr<const ReferenceMap> references;
  std::shared_ptr<const ReferenceMap> documentReferences;
  size_t expansionUsed = 0;
  bool expansionRefused = false;

 private:
  BlockSpanRecorder* outer_;
};

}  // namespace tavrin::markdown
