#include "markdown/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markdown/block_starts.h"
#include "markdown/chars.h"
#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

bool isLeaf(NodeKind k) {
  return k == NodeKind::Paragraph || k == NodeKind::CodeBlock || k == NodeKind::HtmlBlock ||
         k == NodeKind::Table;
}

// One entry of the stack of open blocks: the containers from the document down, and at most one
// leaf on top.
struct Open {
  explicit Open(MarkdownNode* n) : node(n) {}
  MarkdownNode* node;
  // List item: the column of its marker, relative to its container.
  int markerIndent = 0;
  // List item: a blank line came after its last content.
  bool blankPending = false;
  // List: its last closed item ended with a blank line.
  bool lastItemEndedBlank = false;
  // Paragraph: where its last line starts in its text, and how many lines it has.
  size_t lastLineStart = 0;
  int lines = 0;
  // Indented code: blank lines kept back until more code follows them.
  int pendingBlankLines = 0;
  // Paragraph, code, HTML: the text gathered so far. While the lines follow each other in the
  // source it is a stretch of the source (begin, size); once they do not (container markers or
  // indentation cut out of the middle), it is copied out into `copy`.
  const char* textBegin = nullptr;
  size_t textSize = 0;
  bool copied = false;
  std::string copy;
  // HTML block, fenced code: the start of the line that ends it.
  size_t lastLine = 0;
  // Table.
  std::vector<Alignment> aligns;
  // List item: a blank line inside it was followed by more of it.
  bool sawBlank = false;
  // List: how each closed item ended, to settle the line breaks at the end of item texts.
  struct ItemEnd {
    MarkdownNode* item;
    bool sawBlank, endedBlank;
  };
  std::vector<ItemEnd> itemEnds;
};

class BlockParser {
 public:
  explicit BlockParser(MarkdownTree& tree, const FinishedBlock* onFinished = nullptr)
      : tree_(tree), onFinished_(onFinished), keptBlocks_(tree.arena().blockCount()) {
    stack_.push_back(Open{tree.get()});
  }

  void run(std::string_view text) {
    text_ = text;
    size_t begin = 0;
    while (begin < text.size()) {
      size_t end = text.find('\n', begin);
      if (end == std::string_view::npos) end = text.size();
      lineStart_ = begin;
      nextLineStart_ = end + 1;
      processLine(text.substr(begin, end - begin));
      begin = end + 1;
      ++lineNumber_;
    }
    closeFrom(1);
    if (onFinished_) handOverBefore(nullptr);
  }

  ReferenceMap takeReferences() { return std::move(refs_); }

 private:
  MarkdownTree& tree_;
  const FinishedBlock* onFinished_;
  size_t keptBlocks_;  // the tree's storage blocks from before the parse (source, root)
  ReferenceMap refs_;
  std::vector<Open> stack_;
  std::string_view text_;
  size_t lineStart_ = 0, nextLineStart_ = 0;
  size_t lineNumber_ = 0;  // of the line being read, from 0
  // While blocks are handed over: the top-level blocks not handed over yet, in order, with the
  // lines they start on.
  std::deque<std::pair<const MarkdownNode*, size_t>> topStarts_;
  size_t lastHandedLine_ = 0;
  // Look-aheads that ran to the end of the text without finding their end, by what they looked
  // for: a later search for the same from further on fails at once.
  std::unordered_map<std::string, size_t> failedFrom_;
  std::string_view line_;
  size_t pos_ = 0;
  size_t paddingLeft_ = kMaxPaddedTableCells;
  size_t skipUntil_ = 0;
  size_t itemContentStart_ = 0;  // where the last matched item's indentation began  // lines
                                 // already taken by a reference definition

  NodeKind kindAt(size_t i) const { return stack_[i].node->kind; }
  std::string_view rest() const { return line_.substr(pos_); }
  bool tipIs(NodeKind k) const { return kindAt(stack_.size() - 1) == k; }
  size_t containerCount() const {
    return isLeaf(kindAt(stack_.size() - 1)) ? stack_.size() - 1 : stack_.size();
  }

  MarkdownNode* add(MarkdownNode* parent, NodeKind kind) {
    MarkdownNode* node = tree_.append(*parent, kind);
    if (onFinished_ && parent == stack_.front().node) topStarts_.emplace_back(node, lineNumber_);
    return node;
  }

  // A top-level block that began on an earlier line than the one that made it (the terms of a
  // definition list, a heading underlined below its text) starts where its text does.
  void startsOn(const MarkdownNode* node, size_t line) {
    if (!topStarts_.empty() && topStarts_.back().first == node) topStarts_.back().second = line;
  }

  bool inSource(std::string_view piece) const {
    auto at = reinterpret_cast<uintptr_t>(piece.data());
    auto begin = reinterpret_cast<uintptr_t>(text_.data());
    return at >= begin && at + piece.size() <= begin + text_.size();
  }

  // Adds to the text of a leaf; a piece that directly follows the text in the source only
  // lengthens the stretch.
  void appendText(Open& o, std::string_view piece) {
    if (!o.copied) {
      if (o.textSize == 0 && inSource(piece)) {
        o.textBegin = piece.data();
        o.textSize = piece.size();
        return;
      }
      if (inSource(piece) && o.textBegin + o.textSize == piece.data()) {
        o.textSize += piece.size();
        return;
      }
      o.copy.assign(std::string_view(o.textBegin, o.textSize));
      o.copied = true;
    }
    o.copy.append(piece);
  }

  void appendChar(Open& o, char c) {
    if (!o.copied && o.textSize > 0 && inSource({o.textBegin, o.textSize + 1}) &&
        o.textBegin[o.textSize] == c) {
      ++o.textSize;
      return;
    }
    appendText(o, std::string_view(&c, 1));
  }

  static size_t textSize(const Open& o) { return o.copied ? o.copy.size() : o.textSize; }

  // Sets a leaf's text to a view that lives as long as the tree.
  static void setText(Open& o, std::string_view stable) {
    o.textBegin = stable.data();
    o.textSize = stable.size();
    o.copied = false;
    o.copy.clear();
  }

  // The leaf's text as it will stay: the stretch of the source, or the copy moved into the
  // tree's storage.
  std::string_view finishText(Open& o) {
    std::string_view text =
        o.copied ? tree_.arena().keep(o.copy) : std::string_view(o.textBegin, o.textSize);
    setText(o, text);
    return text;
  }

  // A text that lives as long as the tree, with `c` added at its end.
  std::string_view withChar(std::string_view text, char c) {
    if (!text.empty() && inSource({text.data(), text.size() + 1}) && text.data()[text.size()] == c)
      return {text.data(), text.size() + 1};
    char* at = tree_.arena().allocateText(text.size() + 1);
    std::copy(text.begin(), text.end(), at);
    at[text.size()] = c;
    return {at, text.size() + 1};
  }

  void skipSpaces(int n) {
    while (n-- > 0 && pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }

  // A quote line goes on with ">" (and one optional space). A line without it still belongs to
  // the quote, as a whole line, until a blank line has come; after a blank line only ">" goes
  // on, so quoted chunks separated by blank lines join into one quote.
  bool matchQuote(const Open& quote) {
    std::string_view r = rest();
    int ind = countIndent(r);
    if (ind <= 3 && size_t(ind) < r.size() && r[ind] == '>') {
      pos_ += ind + 1;
      if (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
      return true;
    }
    return isBlank(r) || !quote.blankPending;
  }

  // A list item or definition goes on with any line indented past its marker; after a blank
  // line only with four columns (a tab stop), or with a nested list marker. Up to four columns
  // of indentation are removed.
  bool matchItem(const Open& item) {
    std::string_view r = rest();
    itemContentStart_ = pos_;
    if (isBlank(r)) return true;
    int ind = indentWidth(r);
    if (item.blankPending) {
      bool nested = ind > item.markerIndent && isListItemLine(r);
      if (ind < 4 && !nested) return false;
    } else if (ind <= item.markerIndent) {
      return false;
    }
    stripIndent();
    return true;
  }

  static bool isListItemLine(std::string_view r) {
    return matchListMarker(r) && !isThematicBreak(r);
  }

  // Removes one tab or up to four spaces.
  void stripIndent() {
    if (pos_ < line_.size() && line_[pos_] == '\t') {
      ++pos_;
      return;
    }
    skipSpaces(4);
  }

  bool matchContainer(size_t i) {
    NodeKind k = kindAt(i);
    return k == NodeKind::BlockQuote ? matchQuote(stack_[i])
           : k == NodeKind::ListItem ? matchItem(stack_[i])
                                     : true;
  }

  // A line that would open a block if an end came later, and none does: text added after it
  // may yet open the block, reaching back to this line.
  void noteUnclosed() const {
    if (BlockSpanRecorder* recorder = BlockSpanRecorder::active())
      recorder->unclosedLines.push_back(lineNumber_);
  }

  // Looks at the lines after the current one as the containers stack_[1, containers) see them,
  // for the first that `found` accepts; returns its start, or npos when a line leaves the
  // containers or the text ends first. `key` names the search for the memory of failures.
  template <typename Found>
  size_t lookAhead(size_t containers, std::string key, Found found) {
    // Lines look different through different containers, so the memory is kept per chain.
    for (size_t i = 1; i < containers; ++i) {
      key += kindAt(i) == NodeKind::BlockQuote ? 'q' : kindAt(i) == NodeKind::ListItem ? 'i' : 'l';
      key += std::to_string(stack_[i].markerIndent);
      key += stack_[i].blankPending ? 'b' : '-';
    }
    auto failed = failedFrom_.find(key);
    if (failed != failedFrom_.end() && nextLineStart_ >= failed->second)
      return std::string_view::npos;
    std::string_view savedLine = line_;
    size_t savedPos = pos_;
    size_t result = std::string_view::npos;
    size_t at = nextLineStart_;
    bool reachedEnd = false;
    while (result == std::string_view::npos) {
      if (at >= text_.size()) {
        reachedEnd = true;
        break;
      }
      size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      line_ = text_.substr(at, end - at);
      pos_ = 0;
      bool inside = true;
      for (size_t i = 1; i < containers && inside; ++i) inside = matchContainer(i);
      if (!inside) break;
      if (found(rest(), end)) result = at;
      at = end + 1;
    }
    line_ = savedLine;
    pos_ = savedPos;
    if (reachedEnd)
      failedFrom_[key] =
          std::min(failed == failedFrom_.end() ? text_.size() : failed->second, nextLineStart_);
    return result;
  }

  // Whether the line after the one ending at `end` is blank (or there is none), ignoring
  // container markers.
  bool blankAfter(size_t end) const {
    if (end + 1 >= text_.size()) return true;
    size_t next = text_.find('\n', end + 1);
    std::string_view line = text_.substr(
        end + 1, next == std::string_view::npos ? std::string_view::npos : next - end - 1);
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '>')) ++i;
    return isBlank(line.substr(i));
  }

  // In an item whose text has seen no blank line, every line that starts no new item is more
  // of that text, whatever it looks like.
  bool continuesItemText(size_t matched) {
    if (stack_.size() < 3 || !tipIs(NodeKind::Paragraph)) return false;
    size_t item = stack_.size() - 2;
    if (kindAt(item) != NodeKind::ListItem || stack_[item].blankPending || matched < item)
      return false;
    std::string_view r = rest();
    if (isBlank(r)) return false;
    if (matched == item) {  // the item's own indentation did not reach past its marker
      int ind = indentWidth(r);
      if (isListItemLine(r) || matchDefinitionMarker(r)) return false;
      pos_ += r[0] == '\t' ? 1 : size_t(std::min(ind, 4));
    } else if (isListItemLine(rest()) || matchDefinitionMarker(rest())) {
      return false;
    }
    addText(stack_.size(), true);
    return true;
  }

  void processLine(std::string_view raw) {
    if (lineStart_ < skipUntil_) return;
    line_ = raw;
    pos_ = 0;
    size_t matched = 1;
    for (size_t i = 1; i < stack_.size(); ++i) {
      NodeKind k = kindAt(i);
      if (k == NodeKind::List) {
        matched = i + 1;  // decided by its item, or by a new item for it
        continue;
      }
      bool ok = (k == NodeKind::BlockQuote || k == NodeKind::ListItem) && matchContainer(i);
      if (!ok) break;
      matched = i + 1;
    }
    // A list whose item did not go on stays open only for a new item of its own.
    bool allMatched = matched >= containerCount();

    if (allMatched && continueLeaf()) return;
    if (continuesItemText(matched)) {
      goOnAfterBlank(matched);
      return;
    }
    if (isBlank(rest())) {
      handleBlank();
      return;
    }
    startBlocks(matched, allMatched);
    goOnAfterBlank(matched);
  }

  // Lines that belong to the open leaf when every container went on.
  bool continueLeaf() {
    Open& tip = stack_.back();
    std::string_view r = rest();
    switch (tip.node->kind) {
      case NodeKind::CodeBlock:
        if (tip.node->fenced) {
          if (lineStart_ >= tip.lastLine) {
            closeTop();
          } else {
            appendText(tip, r);
            appendChar(tip, '\n');
          }
          return true;
        }
        if (isBlank(r)) {
          ++tip.pendingBlankLines;
          return true;
        }
        if (size_t prefix = codePrefix(r)) {
          for (; tip.pendingBlankLines > 0; --tip.pendingBlankLines) appendChar(tip, '\n');
          appendText(tip, r.substr(prefix));
          appendChar(tip, '\n');
          return true;
        }
        closeTop();
        return false;
      case NodeKind::HtmlBlock:
        appendText(tip, r);
        appendChar(tip, '\n');
        if (lineStart_ >= tip.lastLine) closeTop();
        return true;
      case NodeKind::Table:
        if (!isBlank(r)) {
          if (auto cells = splitTableRow(r)) {
            addTableRow(tip, *cells);
            return true;
          }
        }
        closeTop();
        return false;
      default:
        return false;
    }
  }

  // The containers that took this line go on past any blank line before it.
  void goOnAfterBlank(size_t matched) {
    for (size_t i = 1; i < stack_.size() && i < matched; ++i) {
      if (stack_[i].blankPending && kindAt(i) == NodeKind::ListItem) stack_[i].sawBlank = true;
      stack_[i].blankPending = false;
    }
  }

  void handleBlank() {
    // Containers all take blank lines; the leaf (if any) ends here.
    if (isLeaf(kindAt(stack_.size() - 1))) closeTop();
    for (auto& o : stack_)
      if (o.node->kind == NodeKind::ListItem || o.node->kind == NodeKind::BlockQuote)
        o.blankPending = true;
  }

  int depthOf(size_t upTo) const {
    int depth = 0;
    for (size_t i = 1; i < upTo && i < stack_.size(); ++i) {
      NodeKind k = kindAt(i);
      if (k == NodeKind::BlockQuote || k == NodeKind::ListItem) ++depth;
    }
    return depth;
  }

  // Inside a list item a list marker may follow the item's text directly, as a new item or a
  // nested list; elsewhere a list cannot interrupt a paragraph.
  bool itemMayInterrupt(size_t matched) const {
    NodeKind deepest = kindAt(matched - 1);
    if (deepest == NodeKind::ListItem || deepest == NodeKind::List) return true;
    for (size_t i = matched; i < stack_.size(); ++i)
      if (kindAt(i) == NodeKind::ListItem) return true;
    return false;
  }

  void startBlocks(size_t matched, bool allMatched) {
    bool paraOpen = tipIs(NodeKind::Paragraph);
    for (;;) {
      std::string_view r = rest();
      int ind = countIndent(r);
      bool canNest = depthOf(matched) < kMaxNesting;
      if (size_t prefix = codePrefix(r)) {
        if (paraOpen) break;
        closeFrom(closeIndex(matched));
        Open& code = push(NodeKind::CodeBlock);
        appendText(code, r.substr(prefix));
        appendChar(code, '\n');
        return;
      }
      char c = r[ind];
      if (c == '>' && !paraOpen && canNest) {
        closeFrom(closeIndex(matched));
        push(NodeKind::BlockQuote);
        matched = stack_.size();
        pos_ += ind + 1;
        if (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
        if (isBlank(rest())) return;
        continue;
      }
      std::optional<FenceOpen> fence = matchFenceOpen(r);
      size_t fenceEnd = std::string_view::npos;
      if (fence) {
        std::string key = "f" + std::string(size_t(fence->length), fence->ch);
        fenceEnd = lookAhead(matched, key, [&](std::string_view line, size_t) {
          return isFenceClose(line, fence->ch, fence->length);
        });
        if (fenceEnd == std::string_view::npos) noteUnclosed();
      }
      if (fenceEnd != std::string_view::npos) {
        closeFrom(closeIndex(matched));
        Open& code = push(NodeKind::CodeBlock);
        code.node->fenced = true;
        code.node->setInfo(tree_.arena().keep(fence->info));
        code.lastLine = fenceEnd;
        return;
      }
      if (c == '#' && ind == 0) {
        if (auto h = matchAtxHeading(r)) {
          closeFrom(closeIndex(matched));
          MarkdownNode* heading = addBlock(NodeKind::Heading);
          heading->level = h->level;
          heading->literal = h->text;
          heading->setHeadingId(h->id);
          return;
        }
      }
      if (paraOpen && allMatched) {
        if (int level = setextLevel(r)) {
          makeSetextHeading(level);
          return;
        }
        if (stack_.back().lines == 1 && startTable(r)) return;
      }
      if (isThematicBreak(r)) {
        closeFrom(closeIndex(matched));
        addBlock(NodeKind::ThematicBreak);
        return;
      }
      if (c == ':' && canNest) {
        if (auto offset = matchDefinitionMarker(r)) {
          if (startDefinition(matched, paraOpen && allMatched)) {
            pos_ += *offset;
            matched = stack_.size();
            paraOpen = false;
            continue;
          }
        }
      }
      if (canNest && (!paraOpen || itemMayInterrupt(matched))) {
        if (auto marker = matchListMarker(r)) {
          // In a tight item, text directly above a nested list indented less than a tab stop
          // ends with a line break.
          if (paraOpen && stack_.size() >= 3 && kindAt(stack_.size() - 2) == NodeKind::ListItem &&
              !stack_[stack_.size() - 2].blankPending && matched >= stack_.size() - 1 &&
              indentWidth(line_.substr(itemContentStart_)) < 4) {
            appendChar(stack_.back(), '\n');
          }
          startListItem(matched, *marker, ind);
          pos_ += marker->contentOffset;
          // The first line of an item is its text, whatever it looks like.
          addText(stack_.size(), false);
          return;
        }
      }
      if (!paraOpen && c == '<' && ind == 0) {
        if (auto html = matchHtmlBlockStart(r)) {
          if (startHtmlBlock(matched, *html)) return;
        }
      }
      if (c == '[' && (!paraOpen || allMatched)) {
        // A definition may continue over the next lines; those are taken with it. It ends a
        // paragraph above it.
        size_t at = lineStart_ + pos_;
        if (auto def = parseReferenceDefinition(text_.substr(at))) {
          closeFrom(closeIndex(matched));
          refs_.define(def->label, std::move(def->ref));
          skipUntil_ = at + def->length + 1;
          return;
        }
      }
      break;
    }
    addText(matched, paraOpen);
  }

  // Where closing starts for a new block: the unmatched entries, and a list that was kept open
  // only in case this line was one of its items.
  size_t closeIndex(size_t matched) const {
    if (matched > 1 && matched - 1 < stack_.size() && kindAt(matched - 1) == NodeKind::List)
      return matched - 1;
    return matched;
  }

  // A paragraph's first line loses its leading spaces; later lines keep theirs.
  void addText(size_t matched, bool paraOpen) {
    std::string_view text = rest();
    if (paraOpen) {  // also a lazy continuation below unmatched containers
      Open& p = stack_.back();
      appendChar(p, '\n');
      p.lastLineStart = textSize(p);
      appendText(p, text);
      ++p.lines;
      return;
    }
    size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ') ++lead;
    text.remove_prefix(lead);
    closeFrom(closeIndex(matched));
    Open& p = push(NodeKind::Paragraph);
    appendText(p, text);
    p.lines = 1;
  }

  // The underline turns the paragraph's last line into a heading; earlier lines stay a paragraph.
  void makeSetextHeading(int level) {
    Open& p = stack_.back();
    MarkdownNode* para = p.node;
    std::string_view text = finishText(p);
    if (p.lines == 1) {
      para->kind = NodeKind::Heading;
      para->level = level;
      para->literal = text;
      stack_.pop_back();
      return;
    }
    std::string_view last = text.substr(p.lastLineStart);
    setText(p, text.substr(0, p.lastLineStart - 1));
    closeTop();
    MarkdownNode* heading = addBlock(NodeKind::Heading);
    startsOn(heading, lineNumber_ - 1);
    heading->level = level;
    heading->literal = last;
  }

  // A one-line paragraph followed by a separator row with as many cells is a table header.
  bool startTable(std::string_view r) {
    auto aligns = matchTableSeparator(r);
    if (!aligns) return false;
    Open& p = stack_.back();
    std::string_view headerText = finishText(p);
    auto header = splitTableRow(headerText);
    if (!header || header->size() != aligns->size()) return false;
    MarkdownNode* table = p.node;
    table->kind = NodeKind::Table;
    setText(p, {});
    p.lines = 0;
    p.aligns = std::move(*aligns);
    MarkdownNode* row = add(add(table, NodeKind::TableHead), NodeKind::TableRow);
    for (size_t i = 0; i < p.aligns.size(); ++i) {
      MarkdownNode* cell = add(row, NodeKind::TableCell);
      cell->header = true;
      cell->align = p.aligns[i];
      cell->literal = (*header)[i];
    }
    add(table, NodeKind::TableBody);
    return true;
  }

  // Missing cells are empty and surplus cells are dropped, so every row is as wide as the
  // header. Padding is capped per document: a wide header over many short rows would otherwise
  // multiply the input; past the cap a short row keeps only its own cells.
  void addTableRow(Open& table, const std::vector<std::string_view>& cells) {
    MarkdownNode* row = add(table.node->children.back(), NodeKind::TableRow);
    size_t width = table.aligns.size();
    if (cells.size() < width) {
      size_t missing = width - cells.size();
      if (missing > paddingLeft_) {
        width = cells.size();
      } else {
        paddingLeft_ -= missing;
      }
    }
    for (size_t i = 0; i < width; ++i) {
      MarkdownNode* cell = add(row, NodeKind::TableCell);
      cell->align = table.aligns[i];
      if (i < cells.size()) cell->literal = cells[i];
    }
  }

  // A definition line follows a paragraph (whose lines become the terms, one per line, as in
  // PHP Markdown Extra) or an earlier definition of the same list.
  bool startDefinition(size_t matched, bool paraAbove) {
    if (paraAbove) {
      std::string_view text = finishText(stack_.back());
      MarkdownNode* para = stack_.back().node;
      stack_.pop_back();
      MarkdownNode* container = stack_.back().node;
      container->children.pop_back();
      size_t termsLine = lineNumber_ - 1;
      if (!topStarts_.empty() && topStarts_.back().first == para) {
        termsLine = topStarts_.back().second;
        topStarts_.pop_back();
      }
      Open& list = openDefinitionList();
      startsOn(list.node, termsLine);
      size_t begin = 0;
      while (begin <= text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        MarkdownNode* term = add(list.node, NodeKind::ListItem);
        term->role = ItemRole::Term;
        add(term, NodeKind::Paragraph)->literal = trimSpaces(text.substr(begin, end - begin));
        begin = end + 1;
      }
      list.lastItemEndedBlank = false;
      addItem(ItemRole::Definition, 0);
      return true;
    }
    size_t close = matched;
    if (kindAt(matched - 1) == NodeKind::List) {
      if (!stack_[matched - 1].node->definitionList) return false;
    } else {
      MarkdownNode* container = stack_[matched - 1].node;
      if (container->children.empty()) return false;
      MarkdownNode* last = container->children.back();
      if (last->kind != NodeKind::List || !last->definitionList) return false;
      if (matched < stack_.size() && stack_[matched].node == last) close = matched + 1;
    }
    closeFrom(close);
    if (kindAt(stack_.size() - 1) != NodeKind::List) openDefinitionList();
    addItem(ItemRole::Definition, 0);
    return true;
  }

  // The definition list the new terms join: the one just before, or a new one.
  Open& openDefinitionList() {
    MarkdownNode* container = stack_.back().node;
    if (!container->children.empty()) {
      MarkdownNode* last = container->children.back();
      if (last->kind == NodeKind::List && last->definitionList) {
        stack_.push_back(Open{last});
        return stack_.back();
      }
    }
    Open& list = push(NodeKind::List);
    list.node->definitionList = true;
    return list;
  }

  void startListItem(size_t matched, const ListMarker& marker, int indent) {
    size_t keep = matched;
    bool joins = false;
    if (kindAt(matched - 1) == NodeKind::List) {
      MarkdownNode* list = stack_[matched - 1].node;
      joins = !list->definitionList && list->ordered == marker.ordered;
      if (!joins) keep = matched - 1;
    }
    closeFrom(keep);
    if (!joins) {
      Open& list = push(NodeKind::List);
      list.node->ordered = marker.ordered;
      list.node->bulletChar = marker.bullet;
      list.node->delimiter = marker.ordered ? '.' : 0;
      list.node->start = marker.start;
    }
    addItem(ItemRole::Item, indent);
  }

  void addItem(ItemRole role, int markerIndent) {
    Open& list = stack_.back();
    if (list.lastItemEndedBlank && role != ItemRole::Term) list.node->tight = false;
    list.lastItemEndedBlank = false;
    MarkdownNode* item = add(list.node, NodeKind::ListItem);
    item->role = role;
    stack_.push_back(Open{item});
    stack_.back().markerIndent = markerIndent;
  }

  // Finds where the block ends (see HtmlBlockStart); without an end there is no block.
  bool startHtmlBlock(size_t matched, const HtmlBlockStart& start) {
    std::string_view first = rest();
    size_t last = std::string_view::npos;
    if (start.kind == HtmlBlockStart::Rule) {
      size_t close = first.find('>');
      if (close != std::string_view::npos && isBlank(first.substr(close + 1))) last = lineStart_;
    } else if (start.kind == HtmlBlockStart::Comment) {
      auto ends = [](std::string_view line, size_t from) {
        size_t close = line.find("-->", from);
        return close != std::string_view::npos && isBlank(line.substr(close + 3));
      };
      if (ends(first, 4)) {
        last = lineStart_;
      } else {
        last = lookAhead(matched, "c", [&](std::string_view line, size_t) {
          return line.find("-->") != std::string_view::npos;
        });
        if (last != std::string_view::npos) {
          size_t end = text_.find('\n', last);
          std::string_view line =
              text_.substr(last, end == std::string_view::npos ? end : end - last);
          if (!ends(line, 0)) last = std::string_view::npos;
        }
      }
    } else {
      auto closes = [&](std::string_view line, size_t end) {
        return htmlClosingTagEnd(line, start.tag) != std::string_view::npos && blankAfter(end);
      };
      size_t firstEnd = lineStart_ + line_.size();
      if (closes(first.substr(1), firstEnd)) {
        last = lineStart_;
      } else {
        last = lookAhead(matched, "h" + start.tag, closes);
      }
    }
    if (last == std::string_view::npos) {
      if (start.kind != HtmlBlockStart::Rule) noteUnclosed();
      return false;
    }
    closeFrom(closeIndex(matched));
    Open& html = push(NodeKind::HtmlBlock);
    html.lastLine = last;
    appendText(html, first);
    appendChar(html, '\n');
    if (last == lineStart_) closeTop();
    return true;
  }

  // Adds a block to the innermost open container. A block that follows a blank line inside a
  // list item makes that list loose.
  MarkdownNode* addBlock(NodeKind kind) {
    Open& container = stack_.back();
    if (container.node->kind == NodeKind::ListItem && container.blankPending &&
        !container.node->children.empty()) {
      stack_[stack_.size() - 2].node->tight = false;
      container.sawBlank = true;
    }
    container.blankPending = false;
    return add(container.node, kind);
  }

  Open& push(NodeKind kind) {
    MarkdownNode* node = addBlock(kind);
    stack_.push_back(Open{node});
    return stack_.back();
  }

  void closeTop() {
    Open& o = stack_.back();
    MarkdownNode* node = o.node;
    if (node->kind == NodeKind::CodeBlock || node->kind == NodeKind::HtmlBlock) {
      node->literal = finishText(o);
    } else if (node->kind == NodeKind::Paragraph) {
      std::string_view s = finishText(o);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      node->literal = s;
    } else if (node->kind == NodeKind::List && !node->tight && !node->definitionList) {
      settleItemBreaks(o.itemEnds);
    } else if (node->kind == NodeKind::ListItem && stack_.size() >= 2 &&
               kindAt(stack_.size() - 2) == NodeKind::List) {
      Open& list = stack_[stack_.size() - 2];
      list.lastItemEndedBlank = o.blankPending;
      list.itemEnds.push_back({node, o.sawBlank, o.blankPending});
    }
    stack_.pop_back();
    if (stack_.size() == 1 && onFinished_) handOverBefore(node);
  }

  // A closed top-level block may still be reopened (a definition list that goes on after a
  // paragraph turned out to be its terms), but only while it is the last one closed: every
  // top-level block before `last` is final. Those are handed over, and the storage they took
  // is used again.
  void handOverBefore(const MarkdownNode* last) {
    NodeList& blocks = stack_.front().node->children;
    while (!blocks.empty() && blocks.front() != last) {
      MarkdownNode* block = blocks.front();
      blocks.pop_front();
      // Blocks taken out again (a paragraph that became terms) left their entries behind.
      while (!topStarts_.empty() && topStarts_.front().first != block) topStarts_.pop_front();
      if (!topStarts_.empty()) {
        lastHandedLine_ = std::max(lastHandedLine_, topStarts_.front().second);
        topStarts_.pop_front();
      }
      (*onFinished_)(*block, lastHandedLine_);
    }
    tree_.arena().recycleBlocksBefore(blocks.empty() ? nullptr : blocks.front(), keptBlocks_);
  }

  // In a loose list, items hold blocks from the first item on that has a blank line inside or
  // before the next item; their texts end without a break. The items before it stay plain text
  // that ends with a line break, as classic Markdown writes them.
  void settleItemBreaks(const std::vector<Open::ItemEnd>& items) {
    bool blocks = false;
    for (size_t k = 0; k < items.size(); ++k) {
      const Open::ItemEnd& it = items[k];
      blocks = blocks || it.sawBlank || (it.endedBlank && k + 1 < items.size());
      if (it.item->children.empty()) continue;
      MarkdownNode* first = it.item->children.front();
      if (first->kind != NodeKind::Paragraph) continue;
      std::string_view& text = first->literal;
      bool endsInBreak = !text.empty() && text.back() == '\n';
      if (blocks && endsInBreak) text.remove_suffix(1);
      if (!blocks && !endsInBreak) text = withChar(text, '\n');
    }
  }

  void closeFrom(size_t index) {
    while (stack_.size() > index && stack_.size() > 1) closeTop();
  }
};

}  // namespace

ReferenceMap parseBlocks(std::string_view text, MarkdownTree& tree) {
  BlockParser parser(tree);
  parser.run(text);
  return parser.takeReferences();
}

ReferenceMap parseBlocks(std::string_view text, MarkdownTree& tree,
                         const FinishedBlock& onFinished) {
  BlockParser parser(tree, &onFinished);
  parser.run(text);
  return parser.takeReferences();
}

bool mayDefineReferences(std::string_view text) {
  // A definition starts where the block pass meets "[" after the markers of its containers
  // (quotes, definition markers) and indentation. Skipping every such character at a line start
  // lands on that same "[", and parseReferenceDefinition there is the very test the block pass
  // makes; anything it accepts in a place the block pass never looks only costs a second pass.
  size_t at = 0;
  while (at < text.size()) {
    size_t first = at;
    while (first < text.size() &&
           (text[first] == ' ' || text[first] == '\t' || text[first] == '>' || text[first] == ':'))
      ++first;
    if (first < text.size() && text[first] == '[' && parseReferenceDefinition(text.substr(first)))
      return true;
    const void* end = std::memchr(text.data() + first, '\n', text.size() - first);
    if (!end) break;
    at = static_cast<size_t>(static_cast<const char*>(end) - text.data()) + 1;
  }
  return false;
}

}  // namespace tavrin::markdown
