// The HTML renderer: a fragment with XHTML empty elements, `<pre><code>` adjacent, align
// attributes on aligned table cells, smart punctuation in text, and a heading id only when the
// Markdown gave one. Walks the tree with its own stack, so no tree is too deep to render.
#include <algorithm>
#include <string>
#include <vector>

#include "base/huge_pages.h"
#include "base/utf8.h"
#include "markdown/blocks.h"
#include "markdown/entities.h"
#include "markdown/escape.h"
#include "markdown/headings.h"
#include "markdown/inline_styles.h"
#include "markdown/inlines.h"
#include "markdown/markdown.h"
#include "markdown/smart_punctuation.h"

namespace tavrin::markdown {
namespace {

const char* alignName(Alignment a) {
  switch (a) {
    case Alignment::Left:
      return "left";
    case Alignment::Center:
      return "center";
    case Alignment::Right:
      return "right";
    default:
      return nullptr;
  }
}

// Link text that only repeats the address (a bare link or an autolink) stays as written.
bool isAddressText(const MarkdownNode& parent, const MarkdownNode& text) {
  if (parent.kind != NodeKind::Link || parent.children.size() != 1) return false;
  std::string_view destination = parent.destination;
  if (destination == text.literal) return true;
  return destination.starts_with("mailto:") && destination.substr(7) == text.literal;
}

class HtmlRenderer {
 public:
  // `sizeHint` is the size of the source, or 0 when unknown.
  HtmlRenderer(const MarkdownNode& doc, size_t sizeHint, const HtmlOptions& options = {},
               const StyledTags& tags = kBareTags)
      : tags_(tags), options_(options) {
    reserveFor(sizeHint);
    stack_.push_back(Frame{&doc, nullptr});
  }

  // Writes the next child of the document, with everything below it.
  void writeBlock(const MarkdownNode& block) {
    Frame& top = stack_.front();
    separate(*top.node, top.index++);
    if (!enter(block, *top.node)) return;
    stack_.push_back(Frame{&block, block.children.front()});
    while (stack_.size() > 1) {
      Frame& frame = stack_.back();
      const MarkdownNode& parent = *frame.node;
      if (frame.next) {
        const MarkdownNode& child = *frame.next;
        frame.next = child.next;
        separate(parent, frame.index++);
        if (enter(child, parent)) stack_.push_back(Frame{&child, child.children.front()});
      } else {
        stack_.pop_back();
        leave(parent);
      }
    }
  }

  // What has been written so far; a caller may take it away piece by piece.
  std::string& output() { return out_; }
  // Whether raw HTML from the text was passed through (the rest of the output nests by itself).
  bool wroteRawHtml() const { return wroteRawHtml_; }
  SmartState& quotes() { return smart_; }

  std::string finish() {
    const MarkdownNode& root = *stack_.front().node;
    stack_.clear();
    leave(root);
    return std::move(out_);
  }

 private:
  // Markup adds about a third to prose and more to short lines, so the output gets room for
  // twice the source at once: pages that are never written are never touched, while growing
  // the string would copy all of it at every doubling.
  void reserveFor(size_t sizeHint) {
    if (sizeHint == 0) return;
    out_.reserve(2 * sizeHint + 4096);
    if (sizeHint > 4 * base::kHugePageSize) base::adviseHugePages(out_.data(), out_.capacity());
  }

  static inline const StyledTags kBareTags;

  struct Frame {
    const MarkdownNode* node;
    const MarkdownNode* next;  // the child to write next
    size_t index = 0;          // its place among the children
  };
  const StyledTags& tags_;
  const HtmlOptions options_;
  std::string out_;
  bool wroteRawHtml_ = false;
  std::string escaped_;  // one text at a time, before smart punctuation
  std::vector<Frame> stack_;
  SmartState smart_;
  HeadingIds headingIds_;

  // The node below the top frame: the list of an item whose children are being written.
  const MarkdownNode* grandparent() const {
    return stack_.size() >= 2 ? stack_[stack_.size() - 2].node : nullptr;
  }

  // Text of a tight item, or of a definition term, is written without a paragraph element.
  bool inTightItem(const MarkdownNode& parent) const {
    if (parent.kind != NodeKind::ListItem) return false;
    if (parent.role == ItemRole::Term) return true;
    const MarkdownNode* list = grandparent();
    return list && list->tight;
  }

  // A blank line between sibling blocks, as long as they are not the text of a tight item.
  void separate(const MarkdownNode& parent, size_t index) {
    if (index == 0) return;
    switch (parent.kind) {
      case NodeKind::Document:
      case NodeKind::BlockQuote:
      case NodeKind::Table:
      case NodeKind::TableBody:
        out_ += '\n';
        break;
      case NodeKind::ListItem:
        if (!inTightItem(parent)) out_ += '\n';
        break;
      case NodeKind::List:
        if (!parent.tight) out_ += '\n';
        break;
      default:
        break;
    }
  }

  // Writes the opening of `node`; returns whether its children are to be written.
  bool enter(const MarkdownNode& node, const MarkdownNode& parent) {
    switch (node.kind) {
      case NodeKind::Document:
        return true;
      case NodeKind::BlockQuote:
        out_ += "<blockquote>\n";
        return true;
      case NodeKind::List:
        out_ += node.definitionList ? "<dl>\n" : node.ordered ? "<ol>\n" : "<ul>\n";
        return true;
      case NodeKind::ListItem:
        out_ += node.role == ItemRole::Term         ? "<dt>"
                : node.role == ItemRole::Definition ? "<dd>"
                                                    : "<li>";
        return true;
      case NodeKind::Paragraph:
        if (!inTightItem(parent)) out_ += "<p>";
        return true;
      case NodeKind::Heading:
        out_ += "<h";
        out_ += char('0' + node.level);
        if (options_.headingIds && parent.kind == NodeKind::Document) {
          out_ += " id=\"";
          appendEscaped(out_, headingIds_.next(node));
          out_ += '"';
        } else if (!node.headingId().empty()) {
          out_ += " id=\"";
          appendEscaped(out_, node.headingId());
          out_ += '"';
        }
        out_ += '>';
        return true;
      case NodeKind::ThematicBreak:
        out_ += "<hr />\n";
        return false;
      case NodeKind::HtmlBlock:
        wroteRawHtml_ = true;
        tags_.appendRawHtml(out_, node.literal);
        if (out_.empty() || out_.back() != '\n') out_ += '\n';
        return false;
      case NodeKind::CodeBlock:
        writeCodeBlock(node);
        return false;
      case NodeKind::Table:
        out_ += tags_.table();
        out_ += '\n';
        return true;
      case NodeKind::TableHead:
        out_ += "<thead>\n";
        return true;
      case NodeKind::TableBody:
        out_ += "<tbody>\n";
        return true;
      case NodeKind::TableRow:
        out_ += "<tr>\n";
        return true;
      case NodeKind::TableCell:
        if (const char* align = alignName(node.align)) {
          out_ += node.header ? "<th align=\"" : "<td align=\"";
          out_ += align;
          out_ += "\">";
        } else {
          out_ += node.header ? tags_.headerCell() : tags_.dataCell();
        }
        return true;
      case NodeKind::Text:
        writeText(node, parent);
        return false;
      case NodeKind::Emphasis:
        out_ += "<em>";
        return true;
      case NodeKind::Strong:
        out_ += "<strong>";
        return true;
      case NodeKind::Strikethrough:
        out_ += "<del>";
        return true;
      case NodeKind::Link:
        out_ += "<a href=\"";
        appendEscaped(out_, node.destination);
        out_ += '"';
        writeTitle(node);
        out_ += '>';
        return true;
      case NodeKind::Image:
        writeImage(node);
        return false;
      case NodeKind::CodeSpan:
        tags_.appendCodeSpanTag(out_);
        appendEscaped(out_, node.literal);
        out_ += "</code>";
        return false;
      case NodeKind::HardBreak:
        out_ += "<br />\n";
        return false;
      case NodeKind::SoftBreak:
        out_ += '\n';
        return false;
      case NodeKind::HtmlInline:
        wroteRawHtml_ = true;
        tags_.appendRawHtml(out_, node.literal);
        return false;
    }
    return false;
  }

  void leave(const MarkdownNode& node) {
    switch (node.kind) {
      case NodeKind::BlockQuote:
        out_ += "</blockquote>\n";
        break;
      case NodeKind::List:
        out_ += node.definitionList ? "</dl>\n" : node.ordered ? "</ol>\n" : "</ul>\n";
        break;
      case NodeKind::ListItem:
        if (!out_.empty() && out_.back() == '\n') out_.pop_back();
        out_ += node.role == ItemRole::Term         ? "</dt>\n"
                : node.role == ItemRole::Definition ? "</dd>\n"
                                                    : "</li>\n";
        break;
      case NodeKind::Paragraph:
        if (stack_.empty() || !inTightItem(*stack_.back().node)) out_ += "</p>\n";
        break;
      case NodeKind::Heading:
        out_ += "</h";
        out_ += char('0' + node.level);
        out_ += ">\n";
        break;
      case NodeKind::Table:
        out_ += "</table>\n";
        break;
      case NodeKind::TableHead:
        out_ += "</thead>\n";
        break;
      case NodeKind::TableBody:
        out_ += "</tbody>\n";
        break;
      case NodeKind::TableRow:
        out_ += "</tr>\n";
        break;
      case NodeKind::TableCell:
        out_ += node.header ? "</th>\n" : "</td>\n";
        break;
      case NodeKind::Emphasis:
        out_ += "</em>";
        break;
      case NodeKind::Strong:
        out_ += "</strong>";
        break;
      case NodeKind::Strikethrough:
        out_ += "</del>";
        break;
      case NodeKind::Link:
        out_ += "</a>";
        break;
      default:
        break;
    }
  }

  void writeText(const MarkdownNode& node, const MarkdownNode& parent) {
    if (isAddressText(parent, node)) {
      appendEscaped(out_, node.literal);
      return;
    }
    escaped_.clear();
    appendEscapedKeepingEntities(escaped_, node.literal);
    appendSmart(out_, escaped_, smart_);
  }

  void writeTitle(const MarkdownNode& node) {
    if (node.title().empty() && !(node.kind == NodeKind::Image && node.titleGiven)) return;
    out_ += " title=\"";
    appendEscapedKeepingEntities(out_, node.title());
    out_ += '"';
  }

  void writeImage(const MarkdownNode& node) {
    out_ += "<img src=\"";
    std::optional<std::string> source;
    if (options_.pictureSource) source = options_.pictureSource(node.destination);
    if (source) {
      out_ += *source;
    } else {
      appendEscaped(out_, node.destination);
    }
    out_ += "\" alt=\"";
    for (const MarkdownNode* child : node.children) writeText(*child, node);
    out_ += '"';
    writeTitle(node);
    out_ += " />";
  }

  // The class names the language: the info string up to its first space or tab.
  void writeCodeBlock(const MarkdownNode& node) {
    out_ += tags_.codeBlock();
    out_ += "<code";
    std::string language;
    if (!node.info().empty()) {
      std::string_view info = node.info();
      language = decodeEntities(info.substr(0, info.find_first_of(" \t")));
      out_ += " class=\"language-";
      appendEscaped(out_, language);
      out_ += '"';
    }
    out_ += '>';
    size_t start = out_.size();
    if (language.empty() || !options_.code || !options_.code(out_, language, node.literal)) {
      out_.resize(start);  // a writer that declined may have begun
      appendEscaped(out_, node.literal);
    }
    out_ += "</code></pre>\n";
  }
};

}  // namespace

std::string renderHtml(const MarkdownNode& doc, size_t sizeHint) {
  HtmlRenderer renderer(doc, sizeHint);
  for (const MarkdownNode* block : doc.children) renderer.writeBlock(*block);
  return base::validUtf8(renderer.finish());
}

std::string markdownToHtml(std::string_view text) { return markdownToHtml(text, HtmlOptions{}); }

namespace {

thread_local BlockSpanRecorder* activeRecorder = nullptr;

// Renders every block of `text`, listing the blocks' spans when a recorder is active.
std::string renderBlocks(std::string_view text, HtmlRenderer& renderer) {
  BlockSpanRecorder* recorder = activeRecorder;
  if (recorder == nullptr) {
    forEachBlock(text, [&](const MarkdownNode& block) { renderer.writeBlock(block); });
    return base::validUtf8(renderer.finish());
  }
  recorder->spans.clear();
  recorder->openQuotes.clear();
  recorder->unclosedLines.clear();
  SmartState& quotes = renderer.quotes();
  quotes.inDoubleQuote = (recorder->openQuotesAtStart & BlockSpanRecorder::kDoubleQuoteOpen) != 0;
  quotes.inSingleQuote = (recorder->openQuotesAtStart & BlockSpanRecorder::kSingleQuoteOpen) != 0;
  forEachBlock(text, [&](const MarkdownNode& block, size_t line) {
    renderer.writeBlock(block);
    recorder->spans.push_back({line, renderer.output().size()});
    recorder->openQuotes.push_back(static_cast<unsigned char>(
        (quotes.inDoubleQuote ? BlockSpanRecorder::kDoubleQuoteOpen : 0) |
        (quotes.inSingleQuote ? BlockSpanRecorder::kSingleQuoteOpen : 0)));
  });
  // A first pass that collects link definitions meets the same lines.
  std::vector<size_t>& unclosed = recorder->unclosedLines;
  std::sort(unclosed.begin(), unclosed.end());
  unclosed.erase(std::unique(unclosed.begin(), unclosed.end()), unclosed.end());
  std::string raw = renderer.finish();
  // The spans hold for the output as written; a repair may shift the bytes after it.
  if (!base::isValidUtf8(raw)) {
    recorder->spans.clear();
    recorder->openQuotes.clear();
    raw = base::validUtf8(std::move(raw));
  }
  recorder->outputSize = raw.size();
  recorder->rawHtml = renderer.wroteRawHtml();
  return raw;
}

}  // namespace

BlockSpanRecorder::BlockSpanRecorder() : outer_(activeRecorder) { activeRecorder = this; }
BlockSpanRecorder::~BlockSpanRecorder() { activeRecorder = outer_; }
BlockSpanRecorder* BlockSpanRecorder::active() { return activeRecorder; }

std::string markdownToHtml(std::string_view text, const HtmlOptions& options) {
  const MarkdownNode root(NodeKind::Document);
  HtmlRenderer renderer(root, text.size(), options);
  return renderBlocks(text, renderer);
}

std::string markdownToStyledHtml(std::string_view text, const InlineStyles& styles) {
  return markdownToStyledHtml(text, styles, HtmlOptions{});
}

std::string markdownToStyledHtml(std::string_view text, const InlineStyles& styles,
                                 const HtmlOptions& options) {
  const MarkdownNode root(NodeKind::Document);
  const StyledTags tags(styles);
  HtmlRenderer renderer(root, text.size(), options, tags);
  return renderBlocks(text, renderer);
}

bool markdownToHtml(std::string_view text, const TextSink& sink) {
  return markdownToHtml(text, sink, HtmlOptions{});
}

bool markdownToHtml(std::string_view text, const TextSink& sink, const HtmlOptions& options) {
  // Pieces end between top-level blocks, where the markup is plain ASCII, so each piece is
  // repaired on its own exactly as the whole text would be.
  constexpr size_t kPieceSize = 256 * 1024;
  const MarkdownNode root(NodeKind::Document);
  HtmlRenderer renderer(root, 0, options);
  bool accepted = true;
  auto hand = [&](std::string& piece) {
    if (piece.empty() || !accepted) return;
    accepted = base::isValidUtf8(piece) ? sink(piece) : sink(base::validUtf8(piece));
    piece.clear();  // keeps its room for the next piece
  };
  forEachBlock(text, [&](const MarkdownNode& block) {
    if (!accepted) return;
    renderer.writeBlock(block);
    if (renderer.output().size() >= kPieceSize) hand(renderer.output());
  });
  std::string rest = renderer.finish();
  hand(rest);
  return accepted;
}

}  // namespace tavrin::markdown
