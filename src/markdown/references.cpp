#include "markdown/references.h"

#include "markdown/chars.h"

namespace tavrin::markdown {

namespace {

// Lower case for ASCII and the two-byte letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic, which covers the labels people write; other characters stay as they are.
char32_t lowerLetter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130 && c != 0x138) return c + 1;
  return c;
}

}  // namespace

std::string normaliseLabel(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (size_t i = 0; i < label.size(); ++i) {
    unsigned char b0 = label[i];
    if (b0 >= 0xC0 && b0 < 0xE0 && i + 1 < label.size() && (label[i + 1] & 0xC0) == 0x80) {
      char32_t c = lowerLetter(char32_t((b0 & 0x1F) << 6 | (label[i + 1] & 0x3F)));
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
      ++i;
      continue;
    }
    out.push_back(b0 < 0x80 ? char(lowerLetter(b0)) : label[i]);
  }
  return out;
}

void ReferenceMap::define(std::string_view label, LinkReference ref) {
  refs_[normaliseLabel(label)] = std::move(ref);
}

const LinkReference* ReferenceMap::find(std::string_view label) const {
  if (refs_.empty()) return nullptr;
  auto it = refs_.find(normaliseLabel(label));
  return it == refs_.end() ? nullptr : &it->second;
}

void ReferenceMap::setTitle(std::string_view label, std::string title) {
  auto it = refs_.find(normaliseLabel(label));
  if (it != refs_.end()) it->second.title = std::move(title);
}

std::string unescapeBackslashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && isEscapable(s[i + 1])) ++i;
    out.push_back(s[i]);
  }
  return out;
}

namespace {

// A title in double quotes, single quotes or parentheses that makes up all of `s`.
std::optional<std::string> wholeTitle(std::string_view s) {
  if (s.size() < 2) return std::nullopt;
  char open = s.front(), close = s.back();
  bool paired = (open == '"' && close == '"') || (open == '\'' && close == '\'') ||
                (open == '(' && close == ')');
  if (!paired) return std::nullopt;
  return unescapeBackslashes(s.substr(1, s.size() - 2));
}

}  // namespace

std::optional<std::string> parseTitleLine(std::string_view line) {
  return wholeTitle(trimSpaces(line));
}

std::optional<ParsedDefinition> parseReferenceDefinition(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '[') return std::nullopt;
  size_t close = line.find(']', i + 1);
  if (close == std::string_view::npos || close == i + 1) return std::nullopt;
  std::string_view label = line.substr(i + 1, close - i - 1);
  if (label.find('[') != std::string_view::npos || isBlank(label)) return std::nullopt;
  if (close + 1 >= line.size() || line[close + 1] != ':') return std::nullopt;
  std::string_view rest = trimSpaces(line.substr(close + 2));
  if (rest.empty()) return std::nullopt;

  std::string_view dest;
  size_t end;
  if (rest.front() == '<') {
    end = rest.find('>');
    if (end == std::string_view::npos) return std::nullopt;
    dest = rest.substr(1, end - 1);
    ++end;
  } else {
    end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
    dest = rest.substr(0, end);
  }
  ParsedDefinition def;
  def.label = std::string(label);
  def.ref.destination = unescapeBackslashes(dest);
  std::string_view after = trimSpaces(rest.substr(end));
  if (after.empty()) return def;
  if (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') return std::nullopt;
  auto title = wholeTitle(after);
  if (!title) return std::nullopt;
  def.ref.title = std::move(*title);
  def.hasTitle = true;
  return def;
}

}  // namespace tavrin::markdown
