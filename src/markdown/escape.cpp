/*
 * Escapes text for HTML by copying the runs between special characters whole. A table lookup per
 * byte finds where a run ends.
 */
#include "markdown/escape.h"

#include <array>

#include "markdown/entities.h"

namespace tavrin::markdown {
namespace {

const char* entityFor(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return nullptr;
  }
}

// Each character listed here needs a case in `entityFor`, or a null pointer would be appended.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("&<>\"")) t[c] = true;
  return t;
}();

void escapeInto(std::string& out, std::string_view text, bool keepEntities) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!kSpecial[static_cast<unsigned char>(text[i])]) continue;
    const char* entity = entityFor(text[i]);
    if (keepEntities && text[i] == '&') {
      // `from` stays put, so the reference goes out unchanged with the run around it. Numeric
      // references are not matched, and their "&" is escaped.
      if (size_t n = namedEntityLength(text.substr(i))) {
        i += n - 1;
        continue;
      }
    }
    out.append(text.substr(from, i - from));
    out.append(entity);
    from = i + 1;
  }
  out.append(text.substr(from));
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) { escapeInto(out, text, false); }

void appendEscapedKeepingEntities(std::string& out, std::string_view text) {
  escapeInto(out, text, true);
}

}  // namespace tavrin::markdown
