// The Markdown dialect of tavrin: parse normalised text into a MarkdownNode tree, and render
// that tree as an HTML fragment. Pure functions, safe to call from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "markdown/node.h"

namespace tavrin::markdown {

// Replaces every CR LF pair by LF, then every remaining lone CR by LF.
std::string normaliseLineEndings(std::string_view text);

// Parses text whose line ends are already LF. Never fails: any text gives a document. A
// leading byte-order mark is dropped.
std::unique_ptr<MarkdownNode> parse(std::string_view normalisedText);

// Renders the tree as an HTML fragment (XHTML empty elements, smart punctuation, explicit
// heading identifiers only). Bytes that are not UTF-8 come out as U+FFFD.
std::string renderHtml(const MarkdownNode& doc);

}  // namespace tavrin::markdown
