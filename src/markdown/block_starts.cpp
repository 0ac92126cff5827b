#include "markdown/block_starts.h"

#include <algorithm>
#include <array>

#include "markdown/chars.h"

namespace tavrin::markdown {

std::optional<FenceOpen> matchFenceOpen(std::string_view rest) {
  int ind = countIndent(rest);
  if (ind > 3) return std::nullopt;
  rest.remove_prefix(ind);
  if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return std::nullopt;
  char ch = rest[0];
  size_t n = 0;
  while (n < rest.size() && rest[n] == ch) ++n;
  if (n < 3) return std::nullopt;
  // The info string is the first word after the fence.
  size_t b = n;
  while (b < rest.size() && rest[b] == ' ') ++b;
  size_t e = b;
  while (e < rest.size() && !isSpaceChar(rest[e])) ++e;
  return FenceOpen{ch, int(n), std::string(rest.substr(b, e - b))};
}

bool isFenceClose(std::string_view rest, char ch, int length) {
  int ind = countIndent(rest);
  if (ind > 3) return false;
  rest.remove_prefix(ind);
  size_t n = 0;
  while (n < rest.size() && rest[n] == ch) ++n;
  size_t after = n;
  while (after < rest.size() && rest[after] == ' ') ++after;
  return int(n) == length && after == rest.size();
}

// A heading starts at the line's first column and needs a space after its number signs; "#tag"
// is text. Closing number signs (up to an escaped one) and an explicit identifier "{#id}" at the
// end of the line are not part of the text.
std::optional<AtxHeading> matchAtxHeading(std::string_view rest) {
  int level = 0;
  while (size_t(level) < rest.size() && level < 6 && rest[level] == '#') ++level;
  if (level == 0 || size_t(level) >= rest.size() || rest[level] != ' ') return std::nullopt;
  std::string_view text = trimSpaces(rest.substr(level));
  std::string_view id;
  if (!text.empty() && text.back() == '}') {
    size_t open = text.rfind("{#");
    if (open != std::string_view::npos && (open == 0 || text[open - 1] == ' ')) {
      std::string_view candidate = text.substr(open + 2, text.size() - open - 3);
      bool ok = !candidate.empty() && std::none_of(candidate.begin(), candidate.end(), [](char c) {
        return c == ' ' || c == '{' || c == '}';
      });
      if (ok) {
        id = candidate;
        text = trimSpaces(text.substr(0, open));
      }
    }
  }
  // The closing run stops at an escaped "#", and closes only after a space or an escaped "#"
  // (or when it is all the text), so "C#" keeps its sign.
  auto escaped = [&](size_t i) {
    size_t backslashes = 0;
    while (i > backslashes && text[i - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
  };
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '#' && !escaped(end - 1)) --end;
  bool closes = end == 0 || text[end - 1] == ' ' || (text[end - 1] == '#' && escaped(end - 1));
  if (!closes) end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return AtxHeading{level, text.substr(0, end), id};
}

// An underline starts at the first column: a run of "=" or "-", then only spaces.
int setextLevel(std::string_view rest) {
  if (rest.empty() || (rest[0] != '=' && rest[0] != '-')) return 0;
  size_t i = 1;
  while (i < rest.size() && rest[i] == rest[0]) ++i;
  while (i < rest.size() && rest[i] == ' ') ++i;
  if (i < rest.size()) return 0;
  return rest[0] == '=' ? 1 : 2;
}

bool isThematicBreak(std::string_view rest) {
  if (countIndent(rest) > 3) return false;
  char ch = 0;
  int count = 0;
  for (char c : rest) {
    if (c == ' ' || c == '\t') continue;
    if (c != '-' && c != '*' && c != '_') return false;
    if (ch && c != ch) return false;
    ch = c;
    ++count;
  }
  return count >= 3;
}

// Classic list markers: "-", "*" or "+", or digits and a full stop, followed by a space or a
// tab. A marker alone on its line without that space is text.
std::optional<ListMarker> matchListMarker(std::string_view rest) {
  size_t i = countIndent(rest);
  if (i > 3 || i >= rest.size()) return std::nullopt;
  ListMarker m{false, 0, 1, 0};
  if (rest[i] == '-' || rest[i] == '*' || rest[i] == '+') {
    m.bullet = rest[i];
    ++i;
  } else {
    size_t d = i;
    long value = 0;
    while (d < rest.size() && isDigit(rest[d])) {
      if (value < 100000000) value = value * 10 + (rest[d] - '0');
      ++d;
    }
    if (d == i || d >= rest.size() || rest[d] != '.') return std::nullopt;
    m.ordered = true;
    m.start = int(value);
    i = d + 1;
  }
  if (i >= rest.size() || (rest[i] != ' ' && rest[i] != '\t')) return std::nullopt;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  m.contentOffset = i;
  return m;
}

std::optional<size_t> matchDefinitionMarker(std::string_view rest) {
  size_t i = countIndent(rest);
  if (i > 3 || i + 1 >= rest.size() || rest[i] != ':' || rest[i + 1] != ' ') return std::nullopt;
  i += 1;
  while (i < rest.size() && rest[i] == ' ') ++i;
  if (i >= rest.size()) return std::nullopt;
  return i;
}

std::optional<std::vector<std::string_view>> splitTableRow(std::string_view line) {
  std::string_view s = trimSpaces(line);
  std::vector<size_t> pipes;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '|') {
      pipes.push_back(i);
    }
  }
  if (pipes.empty()) return std::nullopt;
  size_t begin = 0, end = s.size();
  size_t first = 0, last = pipes.size();
  if (pipes.front() == 0) {
    begin = 1;
    first = 1;
  }
  if (last > first && pipes[last - 1] == s.size() - 1) {
    end = s.size() - 1;
    --last;
  }
  std::vector<std::string_view> cells;
  size_t from = begin;
  for (size_t p = first; p < last; ++p) {
    cells.push_back(trimSpaces(s.substr(from, pipes[p] - from)));
    from = pipes[p] + 1;
  }
  if (end >= from) cells.push_back(trimSpaces(s.substr(from, end - from)));
  return cells;
}

std::optional<std::vector<Alignment>> matchTableSeparator(std::string_view rest) {
  if (countIndent(rest) > 3) return std::nullopt;
  auto cells = splitTableRow(rest);
  if (!cells || cells->empty()) return std::nullopt;
  std::vector<Alignment> aligns;
  for (std::string_view c : *cells) {
    bool left = !c.empty() && c.front() == ':';
    bool right = c.size() > size_t(left) && c.back() == ':';
    std::string_view dashes = c.substr(left, c.size() - left - right);
    if (dashes.empty() || dashes.find_first_not_of('-') != std::string_view::npos)
      return std::nullopt;
    aligns.push_back(left && right ? Alignment::Center
                     : left        ? Alignment::Left
                     : right       ? Alignment::Right
                                   : Alignment::None);
  }
  return aligns;
}

namespace {

// The block-level tags of classic Markdown and of HTML5, in the lower case they must be written
// in. "ins" and "del" open no block: they are as often inline as not.
constexpr std::array<std::string_view, 35> kBlockTags = {
    "address",  "article",    "aside",  "blockquote", "canvas", "div",    "dl",
    "fieldset", "figcaption", "figure", "footer",     "form",   "h1",     "h2",
    "h3",       "h4",         "h5",     "h6",         "header", "hgroup", "iframe",
    "main",     "math",       "nav",    "noscript",   "ol",     "output", "p",
    "pre",      "progress",   "script", "section",    "style",  "table",  "ul"};

bool isBlockTag(std::string_view name) {
  return std::find(kBlockTags.begin(), kBlockTags.end(), name) != kBlockTags.end();
}

}  // namespace

std::optional<HtmlBlockStart> matchHtmlBlockStart(std::string_view rest) {
  if (rest.empty() || rest[0] != '<') return std::nullopt;
  std::string_view s = rest.substr(1);
  if (s.starts_with("!--")) return HtmlBlockStart{"", HtmlBlockStart::Comment};
  if (s.size() >= 3 && asciiLower(s[0]) == 'h' && asciiLower(s[1]) == 'r' &&
      (s[2] == ' ' || s[2] == '/' || s[2] == '>'))
    return HtmlBlockStart{"hr", HtmlBlockStart::Rule};
  size_t n = 0;
  while (n < s.size() && isAlnum(s[n])) ++n;
  if (n == 0 || !isBlockTag(s.substr(0, n))) return std::nullopt;
  return HtmlBlockStart{std::string(s.substr(0, n)), HtmlBlockStart::Element};
}

size_t htmlClosingTagEnd(std::string_view line, std::string_view tag) {
  std::string closing = "</" + std::string(tag) + ">";
  for (size_t i = line.find(closing); i != std::string_view::npos; i = line.find(closing, i + 1)) {
    if (isBlank(line.substr(i + closing.size()))) return i + closing.size();
  }
  return std::string_view::npos;
}

}  // namespace tavrin::markdown
