// The Markdown dialect of tavrin: parse normalised text into a MarkdownNode tree, and render
// that tree as an HTML fragment. Pure functions, safe to call from several threads at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/node.h"

namespace tavrin::markdown {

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

// renderHtml(*parse(text)), in less time and memory: only the blocks of the document are kept
// whole, while the inline content of each is parsed, written and given up in turn.
std::string markdownToHtml(std::string_view text);

// Takes streamed output piece by piece, in order; returning false stops the work.
using TextSink = std::function<bool(std::string_view)>;

// markdownToHtml, handed to `sink` in pieces as it is made, so the whole of it never exists at
// once. Returns false when the sink refused a piece (nothing more is written then).
bool markdownToHtml(std::string_view text, const TextSink& sink);

// Choices beyond the default fragment.
struct HtmlOptions {
  // Every top-level heading carries an id: its explicit {#id}, else one made from its text and
  // unique in the document, as collectHeadings (markdown/headings.h) gives them.
  bool headingIds = false;
  // When set, asked for each picture's destination: an address to use in its place (already
  // safe in an attribute), or nothing to keep the destination.
  std::function<std::optional<std::string>(std::string_view destination)> pictureSource;
};

// markdownToHtml(text, sink) with the choices of `options`.
bool markdownToHtml(std::string_view text, const TextSink& sink, const HtmlOptions& options);

// Parses `text` as parse() does and hands `visit` each top-level block in document order, with
// its inline content parsed. A block and everything below it are gone once `visit` returns, so
// a consumer that writes each block out as it comes never holds the whole tree.
void forEachBlock(std::string_view text, const std::function<void(const MarkdownNode&)>& visit);

}  // namespace tavrin::markdown
