/*
 * Turns headings into plain text and identifiers. The text comes from a walk over the inline
 * nodes, and the identifier is either the explicit one or a slug of that text, made unique against
 * those handed out before. The result therefore depends on the order of calls, which has to be
 * document order.
 */
#include "markdown/headings.h"

#include <algorithm>

#include "markdown/entities.h"
#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Lower-case ASCII letters and digits stay, as do "-", "_" and every byte of a non-ASCII
// character (so "Überblick" keeps its letters); white space becomes "-"; other punctuation goes.
std::string slug(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (isAsciiAlnum(c) || c == '-' || c == '_' || c >= 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (c == ' ' || c == '\t' || c == '\n') {
      // Each white space character gives its own "-", so "R & D" becomes "r--d".
      out += '-';
    }
  }
  return out.empty() ? std::string("section") : out;
}

}  // namespace

std::string plainText(const MarkdownNode& node) {
  std::string out;
  std::vector<const MarkdownNode*> stack;
  stack.push_back(&node);
  while (!stack.empty()) {
    const MarkdownNode* at = stack.back();
    stack.pop_back();
    switch (at->kind) {
      case NodeKind::Text:
        out += at->characterReference ? decodeEntities(at->literal) : std::string(at->literal);
        break;
      case NodeKind::CodeSpan:
        out += at->literal;
        break;
      // A line break becomes a space, so the words on either side stay apart.
      case NodeKind::HardBreak:
      case NodeKind::SoftBreak:
        out += ' ';
        break;
      case NodeKind::HtmlInline:
      case NodeKind::HtmlBlock:
        break;
      default: {
        // Children go on the stack last first, so they come off in order.
        size_t mark = stack.size();
        for (const MarkdownNode* child : at->children) stack.push_back(child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        break;
      }
    }
  }
  return out;
}

std::string HeadingIds::next(const MarkdownNode& heading) {
  if (!heading.headingId().empty()) {
    std::string id(heading.headingId());
    // An explicit identifier goes out as written; recording it makes later generated ones avoid
    // it.
    taken_.insert(id);
    return id;
  }
  return unique(slug(plainText(heading)));
}

std::string HeadingIds::unique(std::string base) {
  if (taken_.insert(base).second) return base;
  // `n` refers to the stored count, so the next equal heading goes on from there. If "intro" and
  // "intro-1" are taken, the first repeat of "intro" tries 1, then returns "intro-2".
  for (size_t& n = tried_[base];;) {
    std::string candidate = base + "-" + std::to_string(++n);
    if (taken_.insert(candidate).second) return candidate;
  }
}

std::vector<HeadingEntry> collectHeadings(std::string_view text) {
  std::vector<HeadingEntry> headings;
  HeadingIds ids;
  forEachBlock(text, [&](const MarkdownNode& block) {
    if (block.kind != NodeKind::Heading) return;
    // The entry owns its strings, so it does not depend on the block's storage afterwards.
    headings.push_back({block.level, plainText(block), ids.next(block)});
  });
  return headings;
}

}  // namespace tavrin::markdown
