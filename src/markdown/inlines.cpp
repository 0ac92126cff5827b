#include "markdown/inlines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "markdown/backtick_runs.h"
#include "markdown/chars.h"
#include "markdown/emphasis.h"
#include "markdown/entities.h"
#include "markdown/label_hash.h"
#include "markdown/scan_memo.h"

namespace tavrin::markdown {
namespace {

using NodePtr = MarkdownNode*;
using Finder = MemoFinder<bool (*)(std::string_view, size_t)>;
constexpr size_t npos = std::string_view::npos;

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Removes the backslash of every backslash pair ("\x" gives "x"); a lone backslash at the end
// goes too.
std::string unescapeAll(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      if (++i >= s.size()) break;
    }
    out.push_back(s[i]);
  }
  return out;
}

// The prefixes that make a bare link, in any letter case.
constexpr std::array<std::string_view, 5> kBareLinkPrefixes = {"http://", "https://", "ftp://",
                                                               "file://", "mailto:"};

// How far the searches of one text may look in total, per character of the text: generous for
// any real document, and a bound on hostile ones.
constexpr size_t kBudgetPerChar = 64;
constexpr size_t kBudgetBase = 1 << 16;

// The characters where an inline construct may start; the parser passes over all others in
// one step. The first letters of bare links count only at the start of a word. Spaces matter
// only before a line end, which looks back at them.
constexpr std::uint8_t kStartAlways = 1, kStartOfWord = 2;
constexpr std::array<std::uint8_t, 256> kStarts = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : std::string_view("\n*_~`[!<\\&")) t[c] = kStartAlways;
  for (unsigned char c : std::string_view("hHfFmM")) t[c] = kStartOfWord;
  return t;
}();

// Link texts longer than this are hashed before they are copied out as a label.
constexpr size_t kHashedLabelFrom = 64;

// The characters that indexText looks at.
constexpr std::array<bool, 256> kIndexed = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\\`[]")) t[c] = true;
  return t;
}();

// Inline content is parsed left to right. A construct is recognised where it starts, by looking
// ahead for its end (a closing marker, a closing bracket); its inner text is then parsed as a
// frame of its own on an explicit stack, so nesting costs no recursion.
class InlineParser {
 public:
  InlineParser(std::string_view text, const ReferenceMap& refs, ExpansionBudget& expansion,
               NodeArena& arena, InlineScratch& scratch)
      : s_(text),
        refs_(refs),
        expansion_(expansion),
        arena_(arena),
        frames_(scratch.frames),
        brackets_(scratch.brackets),
        tickRuns_(scratch.ticks),
        ticks_(tickRuns_, scratch.tickTree),
        openBrackets_(scratch.openBrackets),
        budget_(kBudgetBase + kBudgetPerChar * text.size()),
        emphasis_(text, budget_),
        closeAngle_(text, [](std::string_view s, size_t p) { return s[p] == '>'; }),
        commentEnd_(text, [](std::string_view s, size_t p) { return s.substr(p, 3) == "-->"; }),
        closeBracket_(text, [](std::string_view s, size_t p) { return s[p] == ']'; }),
        labelHashes_(scratch.labelMarks) {
    indexText();
  }

  void run(MarkdownNode& parent) {
    frames_.clear();
    frames_.push_back(Frame{&parent, 0, s_.size(), s_.size(), false, {}});
    size_t pos = 0;
    for (;;) {
      Frame& f = frames_.back();
      for (; pos < f.end; ++pos) {
        std::uint8_t start = kStarts[static_cast<unsigned char>(s_[pos])];
        if (start == kStartAlways || (start == kStartOfWord && (pos == 0 || !isAlnum(s_[pos - 1]))))
          break;
      }
      if (pos >= f.end) {
        emitText(f.end);
        if (frames_.size() == 1) break;
        pos = f.resume;
        frames_.pop_back();
        continue;
      }
      pos = handle(pos);
    }
  }

 private:
  using Frame = InlineScratch::Frame;

  std::string_view s_;
  const ReferenceMap& refs_;
  ExpansionBudget& expansion_;
  NodeArena& arena_;
  std::vector<Frame>& frames_;
  std::vector<std::pair<size_t, size_t>>& brackets_;  // each "[" and its "]" (or npos), in order
  std::vector<std::pair<size_t, size_t>>& tickRuns_;  // backtick runs: start, length
  BacktickRuns ticks_;
  std::vector<size_t>& openBrackets_;
  size_t budget_;
  EmphasisScanner emphasis_;
  Finder closeAngle_, commentEnd_, closeBracket_;
  BracketLabelHashes labelHashes_;

  Frame& top() { return frames_.back(); }
  size_t limit() { return top().end; }
  bool canNest() const { return frames_.size() <= size_t(kMaxNesting); }

  // Matching brackets (escaped ones do not count) and the runs of backticks, found once.
  void indexText() {
    brackets_.clear();
    tickRuns_.clear();
    std::vector<size_t>& open = openBrackets_;
    open.clear();
    size_t backslashes = 0;
    for (size_t i = 0; i < s_.size(); ++i) {
      if (!kIndexed[static_cast<unsigned char>(s_[i])]) {
        size_t j = i + 1;
        while (j < s_.size() && !kIndexed[static_cast<unsigned char>(s_[j])]) ++j;
        backslashes = 0;
        i = j - 1;
        continue;
      }
      char c = s_[i];
      bool escaped = backslashes % 2 == 1;
      backslashes = c == '\\' ? backslashes + 1 : 0;
      if (c == '`') {
        size_t j = i;
        while (j < s_.size() && s_[j] == '`') ++j;
        tickRuns_.emplace_back(i, j - i);
        i = j - 1;
        continue;
      }
      if (escaped) continue;
      if (c == '[') {
        open.push_back(brackets_.size());
        brackets_.emplace_back(i, npos);
      } else if (c == ']' && !open.empty()) {
        brackets_[open.back()].second = i;
        open.pop_back();
      }
    }
  }

  // The "]" that matches the "[" at `pos`, or npos.
  size_t closingBracket(size_t pos) const {
    auto it = std::lower_bound(brackets_.begin(), brackets_.end(), std::make_pair(pos, size_t(0)));
    return it != brackets_.end() && it->first == pos ? it->second : npos;
  }

  void emitText(size_t upTo) {
    Frame& f = top();
    if (upTo > f.beg)
      f.node->children.push_back(make(NodeKind::Text, s_.substr(f.beg, upTo - f.beg)));
    f.beg = upTo;
  }

  // Emits the text before `pos`, then `node` (if any); the frame's text goes on at `next`.
  size_t emit(size_t pos, NodePtr node, size_t next) {
    emitText(pos);
    if (node) top().node->children.push_back(node);
    top().beg = next;
    return next;
  }

  // Emits `node` as a container whose children are the text [begin, end), parsed next.
  size_t open(size_t pos, NodePtr node, MarkdownNode* inner, size_t begin, size_t end,
              size_t resume, bool insideLink) {
    emit(pos, node, resume);
    frames_.push_back(Frame{inner, begin, end, resume, insideLink, {}});
    return begin;
  }

  // Literals are views into the text, which lives as long as the tree.
  NodePtr make(NodeKind kind, std::string_view literal = {}) {
    MarkdownNode* node = arena_.make(kind);
    node->literal = literal;
    return node;
  }

  // A destination as it is to be read: backslash escapes and character references resolved.
  // Most are written plainly and stay a view into the text.
  std::string_view resolveDestination(std::string_view raw) {
    if (raw.find_first_of("\\&") == std::string_view::npos && inText(raw)) return raw;
    return arena_.keep(decodeEntities(unescapeAll(raw)));
  }

  bool inText(std::string_view piece) const {
    return piece.data() >= s_.data() && piece.data() + piece.size() <= s_.data() + s_.size();
  }

  // Returns where parsing goes on: past a recognised construct, or one character on.
  size_t handle(size_t pos) {
    size_t r = npos;
    switch (s_[pos]) {
      case '\n':
        return lineEnd(pos);
      case '*':
      case '_':
      case '~':
        r = emphasis(pos);
        break;
      case '`':
        r = codeSpan(pos);
        break;
      case '[':
        r = link(pos, false);
        break;
      case '!':
        r = link(pos, true);
        break;
      case '<':
        r = angle(pos);
        break;
      case '\\':
        r = backslash(pos);
        break;
      case '&':
        r = reference(pos);
        break;
      case 'h':
      case 'H':
      case 'f':
      case 'F':
      case 'm':
      case 'M':
        r = bareLink(pos);
        break;
      default:
        break;
    }
    return r == npos ? pos + 1 : r;
  }

  // Every line end is a break; spaces before it are dropped.
  size_t lineEnd(size_t pos) {
    size_t textEnd = pos;
    while (textEnd > top().beg && s_[textEnd - 1] == ' ') --textEnd;
    return emit(textEnd, make(NodeKind::HardBreak), pos + 1);
  }

  size_t backslash(size_t pos) {
    if (pos + 1 >= limit()) return emit(pos, nullptr, pos + 1);
    char next = s_[pos + 1];
    if (next == '\n') return emit(pos, make(NodeKind::HardBreak), pos + 2);
    if (!isEscapable(next)) return npos;
    return emit(pos, make(NodeKind::Text, s_.substr(pos + 1, 1)), pos + 2);
  }

  // "&name;" or "&#123;" stands as written; "&amp;" stands for "&".
  size_t reference(size_t pos) {
    size_t j = pos + 1;
    if (j < limit() && s_[j] == '#') ++j;
    while (j < limit() && isAlnum(s_[j])) ++j;
    if (j >= limit() || s_[j] != ';') return npos;
    std::string_view source = s_.substr(pos, j + 1 - pos);
    auto node = make(NodeKind::Text, source == "&amp;" ? std::string_view("&") : source);
    node->characterReference = true;
    return emit(pos, node, j + 1);
  }

  size_t emphasis(size_t pos) {
    if (!canNest()) return npos;
    auto span = emphasis_.match(pos, limit(), top().memo);
    if (!span) return npos;
    auto node = make(span->kind);
    MarkdownNode* inner = node;
    if (span->innerEmphasis) {
      inner = make(NodeKind::Emphasis);
      node->children.push_back(inner);
    }
    return open(pos, node, inner, span->contentBegin, span->contentEnd, span->end,
                top().insideLink);
  }

  // The first later run of at least as many backticks closes the span; white space at both ends
  // of the content is dropped, and an empty span leaves nothing. The opening run may be the
  // tail of a longer one, left over where a span closed.
  size_t codeSpan(size_t pos) {
    size_t n = std::min(ticks_.endOfRunAt(pos), limit()) - pos;
    size_t close = ticks_.firstAtLeast(pos + n, n);
    if (close == npos || close + n > limit()) return npos;
    size_t b = pos + n, e = close;
    while (b < e && s_[b] == ' ') ++b;
    while (e > b && s_[e - 1] == ' ') --e;
    NodePtr node = b < e ? make(NodeKind::CodeSpan, s_.substr(b, e - b)) : nullptr;
    return emit(pos, node, close + n);
  }

  struct Target {
    std::string_view destination;
    std::string_view title;
    bool titleGiven = false;
    size_t end;
  };

  // "[text](destination "title")", "[text][label]", "[text][]" and "[text]", and the same after
  // "!" for an image. The text runs to the matching bracket, so it may hold brackets itself.
  size_t link(size_t pos, bool image) {
    size_t b = image ? pos + 1 : pos;
    if (image && (b >= limit() || s_[b] != '[')) return npos;
    if (!image && top().insideLink && pos > 0 && s_[pos - 1] == '[') return npos;
    size_t txtE = closingBracket(b);
    if (txtE == npos || txtE >= limit()) return npos;
    if (!image && !canNest()) return npos;
    size_t i = txtE + 1;
    while (i < limit() && isSpaceByte(s_[i])) ++i;
    std::optional<Target> target;
    if (i < limit() && s_[i] == '(') {
      target = inlineTarget(i);
    } else if (i + 1 < limit() && s_[i] == '[' && s_[i + 1] != '^') {
      target = referenceTarget(b, txtE, i);
    } else {
      target = referenceTarget(b, txtE, npos);
    }
    if (!target || target->destination.empty()) return npos;
    if (!image && txtE <= b + 1) return npos;
    auto node = make(image ? NodeKind::Image : NodeKind::Link);
    node->destination = target->destination;
    node->setTitle(target->title);
    node->titleGiven = target->titleGiven;
    if (image) {
      if (txtE > b + 1)
        node->children.push_back(make(NodeKind::Text, s_.substr(b + 1, txtE - b - 1)));
      return emit(pos, node, target->end);
    }
    return open(pos, node, node, b + 1, txtE, target->end, true);
  }

  // The destination runs to the first unescaped ")" or quote; a quote starts the title, which
  // runs to the next unescaped ")". Angle brackets around the destination are dropped.
  std::optional<Target> inlineTarget(size_t i) {
    size_t lim = limit();
    ++i;
    while (i < lim && isSpaceByte(s_[i])) ++i;
    size_t linkB = i;
    // Parentheses inside the destination pair up, so an address such as ".../Foo_(bar)" stays
    // whole.
    int depth = 0;
    i = nextUnescaped(i, lim, [&](char c) {
      if (c == '(') ++depth;
      if (c == ')' && depth > 0) return --depth, false;
      return c == ')' || c == '\'' || c == '"';
    });
    if (i >= lim) return std::nullopt;
    size_t linkE = i;
    size_t titleB = 0, titleE = 0;
    if (s_[i] == '\'' || s_[i] == '"') {
      titleB = ++i;
      i = nextUnescaped(i, lim, [](char c) { return c == ')'; });
      if (i >= lim) return std::nullopt;
      titleE = i - 1;
      while (titleE > titleB && isSpaceByte(s_[titleE])) --titleE;
      if (s_[titleE] != '\'' && s_[titleE] != '"') {
        titleB = titleE = 0;
        linkE = i;
      }
    }
    while (linkE > linkB && isSpaceByte(s_[linkE - 1])) --linkE;
    if (linkE > linkB && s_[linkB] == '<') ++linkB;
    if (linkE > linkB && s_[linkE - 1] == '>') --linkE;
    Target t;
    if (linkE > linkB) t.destination = resolveDestination(s_.substr(linkB, linkE - linkB));
    if (titleE > titleB) {
      t.title = s_.substr(titleB, titleE - titleB);
      t.titleGiven = true;
    }
    t.end = i + 1;
    return t;
  }

  template <typename Stop>
  size_t nextUnescaped(size_t i, size_t lim, Stop stop) {
    while (i < lim && !stop(s_[i])) {
      if (budget_ == 0) return lim;
      --budget_;
      i += s_[i] == '\\' ? 2 : 1;
    }
    return std::min(i, lim);
  }

  // The label is the one in the second brackets, or the link text itself. A label written over
  // several lines matches with single spaces for its line ends.
  std::optional<Target> referenceTarget(size_t b, size_t txtE, size_t labelOpen) {
    std::string id;
    size_t end = txtE + 1;
    if (labelOpen != npos) {
      size_t close = closeBracket_.find(labelOpen + 1);
      if (close == npos || close >= limit()) return std::nullopt;
      if (close > labelOpen + 1) id = s_.substr(labelOpen + 1, close - labelOpen - 1);
      end = close + 1;
    }
    if (id.empty()) {
      if (refs_.empty()) return std::nullopt;
      // Only a long text is worth hashing; a short one is looked up at once.
      if (txtE - b > kHashedLabelFrom && !refs_.mayDefine(labelHashes_.linkText(s_, b, txtE)))
        return std::nullopt;
      for (size_t j = b + 1; j < txtE; ++j) {
        if (s_[j] != '\n') {
          id.push_back(s_[j]);
        } else if (s_[j - 1] != ' ') {
          id.push_back(' ');
        }
      }
    }
    const LinkReference* ref = refs_.find(id);
    if (!ref) return std::nullopt;
    size_t cost = ref->destination.size() + ref->title.size();
    if (cost > expansion_.left) {
      expansion_.refused = true;
      return std::nullopt;
    }
    expansion_.left -= cost;
    Target t;
    t.destination = resolveDestination(ref->destination);
    t.title = arena_.keep(ref->title);
    t.titleGiven = true;
    t.end = end;
    return t;
  }

  size_t angle(size_t pos) {
    std::string_view rest = s_.substr(pos, limit() - pos);
    if (rest.starts_with("<!--")) {
      size_t close = commentEnd_.find(pos + 4);
      if (close == npos || close + 3 > limit()) return npos;
      return emit(pos, make(NodeKind::HtmlInline, s_.substr(pos, close + 3 - pos)), close + 3);
    }
    return tag(pos);
  }

  // "<" and a letter or digit (after an optional "/") start a tag that runs to the next ">";
  // when what follows "<" is a scheme and an address without white space or quotes, or an
  // e-mail address, the tag is an autolink instead.
  size_t tag(size_t pos) {
    size_t lim = limit();
    if (lim - pos < 3) return npos;
    size_t i = pos + (s_[pos + 1] == '/' ? 2 : 1);
    if (i >= lim || !isAlnum(s_[i])) return npos;
    while (i < lim && (isAlnum(s_[i]) || s_[i] == '.' || s_[i] == '+' || s_[i] == '-')) ++i;
    if (i > pos + 1 && i < lim && s_[i] == '@') {
      if (size_t j = mailAddressEnd(i, lim)) return autolink(pos, j, true);
    }
    if (i > pos + 2 && i < lim && s_[i] == ':') {
      size_t j = ++i;
      while (i < lim) {
        if (budget_ == 0) return npos;
        --budget_;
        if (s_[i] == '\\') {
          i += 2;
        } else if (s_[i] == '>' || s_[i] == '\'' || s_[i] == '"' || isSpaceByte(s_[i])) {
          break;
        } else {
          ++i;
        }
      }
      if (i >= lim) return npos;
      if (i > j && s_[i] == '>') return autolink(pos, i + 1, false);
    }
    size_t close = closeAngle_.find(i);
    if (close == npos || close >= lim) {
      // A tag cut off by the end of its text keeps its name as raw HTML; a one-letter name is
      // left as text rather than dropped.
      if (i - pos <= 2) return npos;
      return emit(pos, make(NodeKind::HtmlInline, s_.substr(pos, i - pos)), i);
    }
    return emit(pos, make(NodeKind::HtmlInline, s_.substr(pos, close + 1 - pos)), close + 1);
  }

  // "name@host>": letters, digits, "-", "." and "_" with exactly one "@".
  size_t mailAddressEnd(size_t i, size_t lim) {
    int ats = 0;
    for (; i < lim; ++i) {
      char c = s_[i];
      if (isAlnum(c) || c == '-' || c == '.' || c == '_') continue;
      if (c == '@') {
        ++ats;
        continue;
      }
      return c == '>' && ats == 1 ? i + 1 : 0;
    }
    return 0;
  }

  size_t autolink(size_t pos, size_t end, bool mail) {
    std::string_view raw = s_.substr(pos + 1, end - pos - 2);
    std::string_view address =
        raw.find('\\') == std::string_view::npos ? raw : arena_.keep(unescapeAll(raw));
    if (address.empty()) return emit(pos, nullptr, end);
    auto node = make(NodeKind::Link);
    node->destination = mail ? arena_.keep("mailto:" + std::string(address)) : address;
    std::string_view shown = address;
    if (shown.starts_with("mailto://")) {
      shown.remove_prefix(9);
    } else if (shown.starts_with("mailto:")) {
      shown.remove_prefix(7);
    }
    node->children.push_back(make(NodeKind::Text, shown));
    return emit(pos, node, end);
  }

  // A bare link runs to white space or "<"; trailing punctuation is left out, and so is a
  // closing parenthesis without its opening one inside the link. The address that a raw
  // anchor tag shows as its text is left to that tag.
  size_t bareLink(size_t pos) {
    if (top().insideLink || (pos > 0 && isAlnum(s_[pos - 1]))) return npos;
    std::string_view rest = s_.substr(pos, limit() - pos);
    auto prefix = std::find_if(kBareLinkPrefixes.begin(), kBareLinkPrefixes.end(),
                               [&](std::string_view p) { return startsWithNoCase(rest, p); });
    if (prefix == kBareLinkPrefixes.end() || followsAnchorTag(pos)) return npos;
    size_t end = pos + prefix->size();
    while (end < limit() && !isSpaceByte(s_[end]) && s_[end] != '<') ++end;
    while (end > pos && std::string_view(".,:;!?\"'*_~").find(s_[end - 1]) != npos) --end;
    std::string_view url = s_.substr(pos, end - pos);
    long balance =
        std::count(url.begin(), url.end(), '(') - std::count(url.begin(), url.end(), ')');
    while (balance < 0 && !url.empty() && url.back() == ')') {
      url.remove_suffix(1);
      ++balance;
    }
    if (url.size() <= prefix->size()) return npos;
    auto link = make(NodeKind::Link);
    link->destination = url;
    link->children.push_back(make(NodeKind::Text, url));
    return emit(pos, link, pos + url.size());
  }

  bool followsAnchorTag(size_t pos) {
    const Frame& f = top();
    if (f.beg != pos || f.node->children.empty()) return false;
    const MarkdownNode& last = *f.node->children.back();
    return last.kind == NodeKind::HtmlInline && startsWithNoCase(last.literal, "<a ");
  }
};

}  // namespace

void parseInlineText(std::string_view text, const ReferenceMap& refs, ExpansionBudget& budget,
                     NodeArena& arena, InlineScratch& scratch, MarkdownNode& parent) {
  InlineParser parser(text, refs, budget, arena, scratch);
  parser.run(parent);
}

// Spaces (not tabs) around a block's text are not part of it.
std::string_view trimOuterSpaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

void parseInlinesUnder(MarkdownNode& root, const ReferenceMap& refs, ExpansionBudget& budget,
                       NodeArena& arena, InlineScratch& scratch) {
  // In document order, so that when the expansion budget runs out it is the later reference
  // links that stay text, whether a document is parsed whole or one block at a time.
  std::vector<MarkdownNode*>& stack = scratch.blocks;
  stack.clear();
  stack.push_back(&root);
  while (!stack.empty()) {
    MarkdownNode* node = stack.back();
    stack.pop_back();
    switch (node->kind) {
      case NodeKind::Paragraph:
      case NodeKind::Heading:
      case NodeKind::TableCell: {
        std::string_view text = node->literal;
        node->literal = {};
        parseInlineText(trimOuterSpaces(text), refs, budget, arena, scratch, *node);
        break;
      }
      default:
        for (MarkdownNode* child = node->children.back(); child; child = child->prev)
          stack.push_back(child);
    }
  }
}

void parseAllInlines(MarkdownTree& tree, const ReferenceMap& refs, ExpansionBudget& budget) {
  InlineScratch scratch;
  parseInlinesUnder(*tree, refs, budget, tree.arena(), scratch);
}

}  // namespace tavrin::markdown
