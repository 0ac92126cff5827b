/*
 * Folds link labels into a lookup key, stores link targets under that key, and parses one
 * definition from the front of a text. Both define and find run labels through normaliseLabel, so
 * the two must keep sharing it or lookups stop matching. The map also keeps the hash of each key,
 * which lets mayDefine rule out a label without building a string. The parser touches no map: it
 * returns the label unfolded together with the length consumed.
 */
#include "markdown/references.h"

#include "markdown/chars.h"

namespace tavrin::markdown {

// Lower case for ASCII and the two-byte letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic, which covers the labels people write; other characters stay as they are.
char32_t lowerLabelLetter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign and 0x3A2 is unassigned, so neither has a lower case 32 places
  // on.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130 && c != 0x138) return c + 1;
  return c;
}

std::string normaliseLabel(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (size_t i = 0; i < label.size(); ++i) {
    unsigned char b0 = label[i];
    if (b0 >= 0xC0 && b0 < 0xE0 && i + 1 < label.size() && (label[i + 1] & 0xC0) == 0x80) {
      // É arrives as C3 89, decodes to 0xC9, folds to 0xE9 and leaves as C3 A9. Folding keeps
      // two-byte letters below 0x800, so two bytes are enough for the result.
      char32_t c = lowerLabelLetter(char32_t((b0 & 0x1F) << 6 | (label[i + 1] & 0x3F)));
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
      ++i;
      continue;
    }
    out.push_back(b0 < 0x80 ? char(lowerLabelLetter(b0)) : label[i]);
  }
  return out;
}

void ReferenceMap::define(std::string_view label, LinkReference ref) {
  std::string key = normaliseLabel(label);
  // Must come before the next line, which moves the key away.
  hashes_.insert(LabelHash::of(key).value);
  refs_[std::move(key)] = std::move(ref);
}

// The pointer refers into the map, so defining the same label again changes what it points at.
const LinkReference* ReferenceMap::find(std::string_view label) const {
  if (refs_.empty()) return nullptr;
  auto it = refs_.find(normaliseLabel(label));
  return it == refs_.end() ? nullptr : &it->second;
}

std::optional<ParsedDefinition> parseReferenceDefinition(std::string_view d) {
  auto spaceOrTab = [&](size_t i) { return i < d.size() && (d[i] == ' ' || d[i] == '\t'); };
  size_t i = 0;
  while (i < 3 && i < d.size() && d[i] == ' ') ++i;
  if (d.size() < 4 || i >= d.size() || d[i] != '[') return std::nullopt;
  size_t idBegin = ++i;
  while (i < d.size() && d[i] != '\n' && d[i] != ']') ++i;
  if (i >= d.size() || d[i] != ']' || i == idBegin) return std::nullopt;
  size_t idEnd = i++;
  if (i >= d.size() || d[i] != ':') return std::nullopt;
  ++i;
  while (spaceOrTab(i)) ++i;
  if (i < d.size() && d[i] == '\n') ++i;
  while (spaceOrTab(i)) ++i;
  if (i >= d.size()) return std::nullopt;

  bool angled = d[i] == '<';
  if (angled) ++i;
  size_t linkBegin = i;
  while (i < d.size() && d[i] != ' ' && d[i] != '\t' && d[i] != '\n') ++i;
  size_t linkEnd = i;
  if (angled && linkEnd > linkBegin && d[linkEnd - 1] == '>') --linkEnd;
  while (spaceOrTab(i)) ++i;
  if (i < d.size() && d[i] != '\n' && d[i] != '\'' && d[i] != '"' && d[i] != '(')
    return std::nullopt;
  size_t lineEnd = 0;
  // A destination alone on its line already completes the definition, so a bad title on the next
  // line is just left out. With more text on the destination's own line, the title has to parse or
  // the whole definition is refused.
  bool ended = i >= d.size() || d[i] == '\n';
  if (ended) lineEnd = i;
  if (ended) {
    i = lineEnd + 1;
    while (spaceOrTab(i)) ++i;
  }
  size_t titleBegin = 0, titleEnd = 0;
  if (i + 1 < d.size() && (d[i] == '\'' || d[i] == '"' || d[i] == '(')) {
    // For `[a]: /u "t"` begin is 9, eol is 11 and i walks back to the quote at 10, giving the
    // title `t`.
    size_t begin = ++i;
    while (i < d.size() && d[i] != '\n') ++i;
    size_t eol = i;
    --i;
    while (i > begin && (d[i] == ' ' || d[i] == '\t')) --i;
    if (i > begin && (d[i] == '\'' || d[i] == '"' || d[i] == ')')) {
      lineEnd = eol;
      ended = true;
      titleBegin = begin;
      titleEnd = i;
    }
  }
  if (!ended) return std::nullopt;
  ParsedDefinition def;
  def.label = d.substr(idBegin, idEnd - idBegin);
  def.ref.destination = d.substr(linkBegin, linkEnd - linkBegin);
  def.ref.title = d.substr(titleBegin, titleEnd - titleBegin);
  def.length = lineEnd;
  return def;
}

}  // namespace tavrin::markdown
