#include "markdown/inlines.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

#include "markdown/chars.h"
#include "markdown/scan_memo.h"

namespace tavrin::markdown {
namespace {

using NodePtr = std::unique_ptr<MarkdownNode>;
using Finder = MemoFinder<std::function<bool(std::string_view, size_t)>>;

// Appends `node` to `children`, joining it to a plain text node just before it.
void appendMerged(std::vector<NodePtr>& children, NodePtr node) {
  if (node->kind == NodeKind::Text && !node->characterReference) {
    if (node->literal.empty()) return;
    if (!children.empty()) {
      MarkdownNode* last = children.back().get();
      if (last->kind == NodeKind::Text && !last->characterReference) {
        last->literal += node->literal;
        return;
      }
    }
  }
  children.push_back(std::move(node));
}

NodePtr makeText(std::string_view text) {
  auto node = std::make_unique<MarkdownNode>(NodeKind::Text);
  node->literal = text;
  return node;
}

// The prefixes that make a bare link, in any letter case.
constexpr std::array<std::string_view, 5> kBareLinkPrefixes = {"http://", "https://", "ftp://",
                                                                "file://", "mailto:"};

class InlineParser {
 public:
  InlineParser(std::string_view text, const ReferenceMap& refs)
      : s_(text),
        refs_(refs),
        closeAngle_(text, [](std::string_view s, size_t p) { return s[p] == '>'; }),
        lineEnd_(text, [](std::string_view s, size_t p) { return s[p] == '\n'; }),
        closeBracket_(text, [](std::string_view s, size_t p) { return s[p] == ']'; }),
        commentEnd_(text, [](std::string_view s, size_t p) { return s.substr(p, 3) == "-->"; }),
        processingEnd_(text, [](std::string_view s, size_t p) { return s.substr(p, 2) == "?>"; }),
        cdataEnd_(text, [](std::string_view s, size_t p) { return s.substr(p, 3) == "]]>"; }),
        doubleQuote_(text, [](std::string_view s, size_t p) { return s[p] == '"'; }),
        singleQuote_(text, [](std::string_view s, size_t p) { return s[p] == '\''; }),
        titleEnd_{Finder(text, [](std::string_view s, size_t p) { return closesTitle(s, p, '"'); }),
                  Finder(text, [](std::string_view s, size_t p) { return closesTitle(s, p, '\''); }),
                  Finder(text, [](std::string_view s, size_t p) { return closesTitle(s, p, ')'); })} {}

  void run(MarkdownNode& parent) {
    size_t i = 0, n = s_.size();
    while (i < n) {
      char c = s_[i];
      switch (c) {
        case '\\': i = backslash(i); break;
        case '\n': i = lineBreak(i + 1); break;
        case '`': i = codeSpan(i); break;
        case '*':
        case '_':
        case '~': i = delimiterRun(i); break;
        case '[': i = openBracket(i, false); break;
        case '!':
          if (i + 1 < n && s_[i + 1] == '[') {
            i = openBracket(i, true);
          } else {
            text_.push_back('!');
            ++i;
          }
          break;
        case ']': i = closeBracket(i); break;
        case '<': i = angle(i); break;
        case '&': i = reference(i); break;
        default: i = plain(i); break;
      }
    }
    flush();
    for (auto& item : items_) appendMerged(parent.children, std::move(item.node));
  }

 private:
  struct Item {
    NodePtr node;
    int depth = 0;  // inline containers in the node's subtree
  };
  struct Delimiter {
    size_t item;
    char ch;
    int count;
  };
  struct Bracket {
    size_t item;
    size_t source;  // position of "[" in the text
    bool image;
    size_t delimiterBottom;
  };

  std::string_view s_;
  const ReferenceMap& refs_;
  std::vector<Item> items_;
  std::string text_;
  std::vector<Delimiter> delimiters_;
  std::vector<Bracket> brackets_;
  // Link brackets below this index can no longer make links (no link inside a link); kept as a
  // mark rather than a flag per bracket, so closing a link costs the same however many wait.
  size_t inactiveBelow_ = 0;
  size_t activeLinkBrackets_ = 0;
  std::array<size_t, 3> openersBottom_{0, 0, 0};
  Finder closeAngle_, lineEnd_, closeBracket_, commentEnd_, processingEnd_, cdataEnd_;
  Finder doubleQuote_, singleQuote_;
  std::array<Finder, 3> titleEnd_;
  // Backtick runs by length, each with a cursor that only moves forward.
  bool backticksIndexed_ = false;
  std::unordered_map<size_t, std::pair<std::vector<size_t>, size_t>> backtickRuns_;

  // A title ends at its closing character followed by optional white space and ")".
  static bool closesTitle(std::string_view s, size_t p, char close) {
    if (s[p] != close) return false;
    size_t j = p + 1;
    while (j < s.size() && isSpaceChar(s[j])) ++j;
    return j < s.size() && s[j] == ')';
  }

  void flush() {
    if (text_.empty()) return;
    items_.push_back(Item{makeText(text_), 0});
    text_.clear();
  }

  void pushNode(NodePtr node, int depth = 0) {
    flush();
    items_.push_back(Item{std::move(node), depth});
  }

  size_t plain(size_t i) {
    if (size_t end = bareLink(i)) return end;
    size_t j = i + 1;
    while (j < s_.size() && !isSpecial(s_[j])) ++j;
    text_.append(s_.substr(i, j - i));
    return j;
  }

  static bool isSpecial(char c) {
    switch (c) {
      case '\\': case '\n': case '`': case '*': case '_': case '~': case '[': case '!':
      case ']': case '<': case '&': case 'h': case 'H': case 'f': case 'F': case 'm': case 'M':
        return true;
      default:
        return false;
    }
  }

  size_t backslash(size_t i) {
    if (i + 1 < s_.size()) {
      char next = s_[i + 1];
      if (next == '\n') return lineBreak(i + 2);
      if (isEscapable(next)) {
        text_.push_back(next);
        return i + 2;
      }
    }
    text_.push_back('\\');
    return i + 1;
  }

  // Every line end inside a block is a hard break; trailing spaces or a backslash before it
  // make no second one.
  size_t lineBreak(size_t next) {
    while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\t')) text_.pop_back();
    pushNode(std::make_unique<MarkdownNode>(NodeKind::HardBreak));
    while (next < s_.size() && s_[next] == ' ') ++next;
    return next;
  }

  void indexBackticks() {
    backticksIndexed_ = true;
    for (size_t i = 0; i < s_.size();) {
      if (s_[i] != '`') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < s_.size() && s_[j] == '`') ++j;
      backtickRuns_[j - i].first.push_back(i);
      i = j;
    }
  }

  // The first run of exactly `length` backticks starting at or after `from`.
  size_t findBacktickRun(size_t length, size_t from) {
    if (!backticksIndexed_) indexBackticks();
    auto it = backtickRuns_.find(length);
    if (it == backtickRuns_.end()) return std::string_view::npos;
    auto& [positions, cursor] = it->second;
    while (cursor < positions.size() && positions[cursor] < from) ++cursor;
    return cursor < positions.size() ? positions[cursor] : std::string_view::npos;
  }

  // Code span content keeps its characters as they are; line ends become spaces and the white
  // space at both ends is dropped, as in classic Markdown.
  size_t codeSpan(size_t i) {
    size_t j = i;
    while (j < s_.size() && s_[j] == '`') ++j;
    size_t length = j - i;
    size_t close = findBacktickRun(length, j);
    if (close == std::string_view::npos) {
      text_.append(s_.substr(i, length));
      return j;
    }
    auto node = std::make_unique<MarkdownNode>(NodeKind::CodeSpan);
    std::string content(s_.substr(j, close - j));
    std::replace(content.begin(), content.end(), '\n', ' ');
    node->literal = trimSpaces(content);
    pushNode(std::move(node));
    return close + length;
  }

  static size_t bottomIndex(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

  // Emphasis never opens or closes inside a word: an opener follows white space or punctuation,
  // a closer is followed by white space or punctuation.
  size_t delimiterRun(size_t i) {
    char c = s_[i];
    size_t j = i;
    while (j < s_.size() && s_[j] == c) ++j;
    int count = int(j - i);
    if (c == '~' && count < 2) {
      text_.push_back('~');
      return j;
    }
    char before = i > 0 ? s_[i - 1] : '\n';
    char after = j < s_.size() ? s_[j] : '\n';
    bool canOpen = !isSpaceChar(after) && (isSpaceChar(before) || isAsciiPunct(before));
    bool canClose = !isSpaceChar(before) && (isSpaceChar(after) || isAsciiPunct(after));
    pushNode(makeText(s_.substr(i, count)));
    Delimiter run{items_.size() - 1, c, count};
    if (canClose) closeEmphasis(run);
    if (run.count > 0 && canOpen) delimiters_.push_back(run);
    return j;
  }

  size_t bracketBottom() const { return brackets_.empty() ? 0 : brackets_.back().delimiterBottom; }

  void closeEmphasis(Delimiter& closer) {
    size_t& bottom = openersBottom_[bottomIndex(closer.ch)];
    bottom = std::min(bottom, delimiters_.size());
    size_t floor = std::max(bottom, bracketBottom());
    int need = closer.ch == '~' ? 2 : 1;
    while (closer.count >= need) {
      size_t found = delimiters_.size();
      for (size_t k = delimiters_.size(); k > floor; --k) {
        const Delimiter& d = delimiters_[k - 1];
        if (d.ch == closer.ch && d.count >= need) {
          found = k - 1;
          break;
        }
      }
      if (found == delimiters_.size() || !wrapEmphasis(found, closer)) {
        bottom = delimiters_.size();
        return;
      }
    }
  }

  // Wraps the items between an opener and the closer (the last item) in emphasis; three
  // markers on both sides give strong around emphasis.
  bool wrapEmphasis(size_t openerIndex, Delimiter& closer) {
    Delimiter& opener = delimiters_[openerIndex];
    int use = closer.ch == '~'                           ? 2
              : opener.count >= 3 && closer.count >= 3 ? 3
              : opener.count >= 2 && closer.count >= 2 ? 2
                                                       : 1;
    int depth = 0;
    for (size_t k = opener.item + 1; k < closer.item; ++k) depth = std::max(depth, items_[k].depth);
    depth += use == 3 ? 2 : 1;
    if (depth > kMaxNesting) return false;

    NodeKind outerKind = closer.ch == '~' ? NodeKind::Strikethrough
                         : use == 1       ? NodeKind::Emphasis
                                          : NodeKind::Strong;
    auto outer = std::make_unique<MarkdownNode>(outerKind);
    MarkdownNode* inner = outer.get();
    if (use == 3) inner = outer->append(NodeKind::Emphasis);
    for (size_t k = opener.item + 1; k < closer.item; ++k)
      appendMerged(inner->children, std::move(items_[k].node));
    items_.erase(items_.begin() + opener.item + 1, items_.begin() + closer.item);
    items_.insert(items_.begin() + opener.item + 1, Item{std::move(outer), depth});
    closer.item = opener.item + 2;

    items_[opener.item].node->literal.resize(opener.count - use);
    items_[closer.item].node->literal.erase(0, use);
    opener.count -= use;
    closer.count -= use;
    delimiters_.resize(openerIndex + 1);
    if (opener.count == 0) {
      items_.erase(items_.begin() + opener.item);
      --closer.item;
      delimiters_.pop_back();
    }
    if (closer.count == 0) items_.pop_back();
    return true;
  }

  size_t openBracket(size_t i, bool image) {
    pushNode(makeText(image ? "![" : "["));
    brackets_.push_back(Bracket{items_.size() - 1, i, image, delimiters_.size()});
    if (!image) ++activeLinkBrackets_;
    return i + (image ? 2 : 1);
  }

  bool insideLinkText() const { return activeLinkBrackets_ > 0; }

  // Pops the top bracket; says whether it may still make a link or image.
  bool popBracket() {
    bool active = brackets_.back().image || brackets_.size() - 1 >= inactiveBelow_;
    if (!brackets_.back().image && active) --activeLinkBrackets_;
    brackets_.pop_back();
    inactiveBelow_ = std::min(inactiveBelow_, brackets_.size());
    return active;
  }

  struct Target {
    std::string_view destination;
    std::string_view title;
    size_t end;
  };

  size_t closeBracket(size_t i) {
    if (brackets_.empty()) {
      text_.push_back(']');
      return i + 1;
    }
    Bracket b = brackets_.back();
    if (!popBracket()) {
      text_.push_back(']');
      return i + 1;
    }
    std::optional<Target> target = inlineTarget(i + 1);
    if (!target) target = referenceTarget(b, i);
    if (!target || !makeLink(b, *target)) {
      text_.push_back(']');
      return i + 1;
    }
    return target->end;
  }

  // "(destination "title")": the destination in angle brackets or up to white space, with
  // balanced parentheses; the title in double or single quotes or parentheses.
  std::optional<Target> inlineTarget(size_t j) {
    if (j >= s_.size() || s_[j] != '(') return std::nullopt;
    ++j;
    while (j < s_.size() && isSpaceChar(s_[j])) ++j;
    Target t{};
    if (j < s_.size() && s_[j] == '<') {
      size_t close = closeAngle_.find(j + 1);
      if (close == std::string_view::npos || lineEnd_.find(j + 1) < close) return std::nullopt;
      t.destination = s_.substr(j + 1, close - j - 1);
      j = close + 1;
    } else {
      size_t start = j;
      int depth = 0;
      while (j < s_.size() && !isSpaceChar(s_[j])) {
        char c = s_[j];
        if (c == '\\' && j + 1 < s_.size()) {
          j += 2;
          continue;
        }
        if (c == '(') {
          if (++depth > 8) return std::nullopt;
        } else if (c == ')') {
          if (depth == 0) break;
          --depth;
        }
        ++j;
      }
      if (depth != 0) return std::nullopt;
      t.destination = s_.substr(start, j - start);
    }
    size_t afterDestination = j;
    while (j < s_.size() && isSpaceChar(s_[j])) ++j;
    if (j < s_.size() && j > afterDestination && (s_[j] == '"' || s_[j] == '\'' || s_[j] == '(')) {
      Finder& f = titleEnd_[s_[j] == '"' ? 0 : s_[j] == '\'' ? 1 : 2];
      size_t close = f.find(j + 1);
      if (close == std::string_view::npos) return std::nullopt;
      t.title = s_.substr(j + 1, close - j - 1);
      j = close + 1;
      while (j < s_.size() && isSpaceChar(s_[j])) ++j;
    }
    if (j >= s_.size() || s_[j] != ')') return std::nullopt;
    t.end = j + 1;
    return t;
  }

  // "[text][label]", "[text][]" and "[text]" take their target from a definition.
  std::optional<Target> referenceTarget(const Bracket& b, size_t close) {
    size_t textStart = b.source + (b.image ? 2 : 1);
    std::string_view label = s_.substr(textStart, close - textStart);
    size_t end = close + 1;
    if (end < s_.size() && s_[end] == '[') {
      size_t labelClose = closeBracket_.find(end + 1);
      if (labelClose == std::string_view::npos) return std::nullopt;
      std::string_view given = s_.substr(end + 1, labelClose - end - 1);
      if (given.find('[') != std::string_view::npos) return std::nullopt;
      if (!isBlank(given)) label = given;
      end = labelClose + 1;
    }
    if (label.size() > 999) return std::nullopt;
    const LinkReference* ref = refs_.find(label);
    if (!ref) return std::nullopt;
    return Target{ref->destination, ref->title, end};
  }

  bool makeLink(const Bracket& b, const Target& target) {
    int depth = 0;
    for (size_t k = b.item + 1; k < items_.size(); ++k) depth = std::max(depth, items_[k].depth);
    if (!b.image && depth + 1 > kMaxNesting) return false;
    flush();
    auto node = std::make_unique<MarkdownNode>(b.image ? NodeKind::Image : NodeKind::Link);
    node->destination = unescapeBackslashes(target.destination);
    node->title = unescapeBackslashes(target.title);
    if (b.image) {
      std::string alt;
      for (size_t k = b.item + 1; k < items_.size(); ++k) collectText(*items_[k].node, alt);
      if (!alt.empty()) node->children.push_back(makeText(alt));
      depth = 0;
    } else {
      for (size_t k = b.item + 1; k < items_.size(); ++k)
        appendMerged(node->children, std::move(items_[k].node));
    }
    items_.resize(b.item);
    items_.push_back(Item{std::move(node), depth + 1});
    delimiters_.resize(std::min(delimiters_.size(), b.delimiterBottom));
    if (!b.image) {
      inactiveBelow_ = brackets_.size();
      activeLinkBrackets_ = 0;
    }
    return true;
  }

  // The plain text of a subtree, for an image's alternative text.
  static void collectText(const MarkdownNode& root, std::string& out) {
    std::vector<const MarkdownNode*> stack{&root};
    while (!stack.empty()) {
      const MarkdownNode* node = stack.back();
      stack.pop_back();
      if (node->kind == NodeKind::Text || node->kind == NodeKind::CodeSpan) out += node->literal;
      if (node->kind == NodeKind::HardBreak) out += ' ';
      for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        stack.push_back(it->get());
    }
  }

  size_t angle(size_t i) {
    if (size_t end = autolink(i)) return end;
    if (size_t end = htmlTag(i)) {
      auto node = std::make_unique<MarkdownNode>(NodeKind::HtmlInline);
      node->literal = s_.substr(i, end - i);
      pushNode(std::move(node));
      return end;
    }
    text_.push_back('<');
    return i + 1;
  }

  // "<http://...>" with one of the bare-link schemes, or "<name@example.com>".
  size_t autolink(size_t i) {
    if (insideLinkText()) return 0;
    size_t j = i + 1;
    while (j < s_.size() && s_[j] != '>' && s_[j] != '<' && !isSpaceChar(s_[j])) ++j;
    if (j >= s_.size() || s_[j] != '>' || j == i + 1) return 0;
    std::string_view inside = s_.substr(i + 1, j - i - 1);
    std::string destination;
    bool scheme = std::any_of(kBareLinkPrefixes.begin(), kBareLinkPrefixes.end(),
                              [&](std::string_view p) { return startsWithNoCase(inside, p); });
    if (scheme) {
      destination = inside;
    } else {
      size_t at = inside.find('@');
      if (at == 0 || at == std::string_view::npos || at + 1 >= inside.size() ||
          inside.find(':') != std::string_view::npos)
        return 0;
      destination = "mailto:" + std::string(inside);
    }
    auto link = std::make_unique<MarkdownNode>(NodeKind::Link);
    link->destination = std::move(destination);
    link->children.push_back(makeText(inside));
    pushNode(std::move(link), 1);
    return j + 1;
  }

  // The end of an HTML tag, comment, processing instruction or declaration at `i`, or 0.
  size_t htmlTag(size_t i) {
    size_t j = i + 1;
    if (j >= s_.size()) return 0;
    std::string_view after = s_.substr(j);
    if (after.starts_with("!--")) return endAfter(commentEnd_.find(j + 3), 3);
    if (after.starts_with("![CDATA[")) return endAfter(cdataEnd_.find(j + 8), 3);
    if (after[0] == '?') return endAfter(processingEnd_.find(j + 1), 2);
    if (after[0] == '!' && after.size() > 1 && isAsciiLetter(after[1]))
      return endAfter(closeAngle_.find(j + 1), 1);
    bool closing = after[0] == '/';
    if (closing) ++j;
    if (j >= s_.size() || !isAsciiLetter(s_[j])) return 0;
    while (j < s_.size() && (isAlnum(s_[j]) || s_[j] == '-')) ++j;
    if (closing) {
      while (j < s_.size() && isSpaceChar(s_[j])) ++j;
      return j < s_.size() && s_[j] == '>' ? j + 1 : 0;
    }
    for (;;) {
      size_t k = j;
      while (k < s_.size() && isSpaceChar(s_[k])) ++k;
      if (k >= s_.size()) return 0;
      if (s_[k] == '>') return k + 1;
      if (s_[k] == '/') return k + 1 < s_.size() && s_[k + 1] == '>' ? k + 2 : 0;
      if (k == j) return 0;
      j = attribute(k);
      if (!j) return 0;
    }
  }

  static size_t endAfter(size_t found, size_t length) {
    return found == std::string_view::npos ? 0 : found + length;
  }

  // One attribute: a name, optionally "=" and a quoted or unquoted value. Returns its end or 0.
  size_t attribute(size_t j) {
    auto nameStart = [](char c) { return isAsciiLetter(c) || c == '_' || c == ':'; };
    if (!nameStart(s_[j])) return 0;
    while (j < s_.size() && (nameStart(s_[j]) || isDigit(s_[j]) || s_[j] == '.' || s_[j] == '-'))
      ++j;
    size_t k = j;
    while (k < s_.size() && isSpaceChar(s_[k])) ++k;
    if (k >= s_.size() || s_[k] != '=') return j;
    ++k;
    while (k < s_.size() && isSpaceChar(s_[k])) ++k;
    if (k >= s_.size()) return 0;
    if (s_[k] == '"' || s_[k] == '\'') {
      size_t close = (s_[k] == '"' ? doubleQuote_ : singleQuote_).find(k + 1);
      return close == std::string_view::npos ? 0 : close + 1;
    }
    size_t start = k;
    while (k < s_.size() && !isSpaceChar(s_[k]) &&
           std::string_view("\"'=<>`").find(s_[k]) == std::string_view::npos)
      ++k;
    return k > start ? k : 0;
  }

  // "&amp;" stands for "&"; any other reference ("&copy;", "&#169;") is kept as written and
  // left for the reader of the HTML to resolve.
  size_t reference(size_t i) {
    size_t j = i + 1;
    if (j < s_.size() && s_[j] == '#') {
      ++j;
      bool hex = j < s_.size() && (s_[j] == 'x' || s_[j] == 'X');
      if (hex) ++j;
      size_t start = j;
      while (j < s_.size() && j - start < 8 && (hex ? isHexDigit(s_[j]) : isDigit(s_[j]))) ++j;
      if (j == start || j - start > (hex ? 6u : 7u)) j = 0;
    } else {
      size_t start = j;
      while (j < s_.size() && j - start < 33 && isAlnum(s_[j])) ++j;
      if (j == start || !isAsciiLetter(s_[start]) || j - start > 32) j = 0;
    }
    if (j == 0 || j >= s_.size() || s_[j] != ';') {
      text_.push_back('&');
      return i + 1;
    }
    std::string_view source = s_.substr(i, j + 1 - i);
    auto node = makeText(source == "&amp;" ? std::string_view("&") : source);
    node->characterReference = true;
    pushNode(std::move(node));
    return j + 1;
  }

  // A bare link runs to white space or "<"; trailing punctuation is left out, and so is a
  // closing parenthesis without its opening one inside the link.
  size_t bareLink(size_t i) {
    if (i > 0 && isAlnum(s_[i - 1])) return 0;
    std::string_view rest = s_.substr(i);
    auto prefix = std::find_if(kBareLinkPrefixes.begin(), kBareLinkPrefixes.end(),
                               [&](std::string_view p) { return startsWithNoCase(rest, p); });
    if (prefix == kBareLinkPrefixes.end() || insideLinkText()) return 0;
    size_t end = i + prefix->size();
    while (end < s_.size() && !isSpaceChar(s_[end]) && s_[end] != '<') ++end;
    while (end > i && std::string_view(".,:;!?\"'*_~").find(s_[end - 1]) != std::string_view::npos)
      --end;
    std::string_view url = s_.substr(i, end - i);
    long balance = std::count(url.begin(), url.end(), '(') - std::count(url.begin(), url.end(), ')');
    while (balance < 0 && !url.empty() && url.back() == ')') {
      url.remove_suffix(1);
      ++balance;
    }
    if (url.size() <= prefix->size()) return 0;
    auto link = std::make_unique<MarkdownNode>(NodeKind::Link);
    link->destination = url;
    link->children.push_back(makeText(url));
    pushNode(std::move(link), 1);
    return i + url.size();
  }
};

}  // namespace

void parseInlineText(std::string_view text, const ReferenceMap& refs, MarkdownNode& parent) {
  InlineParser parser(text, refs);
  parser.run(parent);
}

void parseAllInlines(MarkdownNode& doc, const ReferenceMap& refs) {
  std::vector<MarkdownNode*> stack{&doc};
  while (!stack.empty()) {
    MarkdownNode* node = stack.back();
    stack.pop_back();
    switch (node->kind) {
      case NodeKind::Paragraph:
      case NodeKind::Heading:
      case NodeKind::TableCell: {
        std::string text = std::move(node->literal);
        node->literal.clear();
        parseInlineText(trimSpaces(text), refs, *node);
        break;
      }
      default:
        for (auto& child : node->children) stack.push_back(child.get());
    }
  }
}

}  // namespace tavrin::markdown
