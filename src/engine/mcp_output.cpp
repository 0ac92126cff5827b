#include "engine/mcp_output.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace tavrin::engine {
namespace {

// True for UTF-8 as strict as nlohmann's decoder: no overlong forms, no surrogates, nothing
// above U+10FFFF. Text that fails goes to the general writer, which replaces what is invalid.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// How each byte is written: escapes of nlohmann's (quote, backslash, control characters) and
// of the program's (< > &). size 0: the byte stands for itself. 0xE2, which starts U+2028 and
// U+2029, is looked at apart.
struct EscapeTable {
  unsigned char size[256] = {};
  char text[256][6] = {};
  constexpr EscapeTable() {
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) set(c, {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]});
    const std::pair<char, char> shortForms[] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                                {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (auto [c, name] : shortForms) set(static_cast<unsigned char>(c), {'\\', name});
    set('<', {'\\', 'u', '0', '0', '3', 'c'});
    set('>', {'\\', 'u', '0', '0', '3', 'e'});
    set('&', {'\\', 'u', '0', '0', '2', '6'});
  }
  constexpr void set(unsigned char c, std::initializer_list<char> form) {
    size[c] = static_cast<unsigned char>(form.size());
    int k = 0;
    for (char f : form) text[c][k++] = f;
  }
};
constexpr EscapeTable kEscape;

// Writes s[i, end) escaped at w and returns the end of what was written; w has room for six
// bytes per byte. A separator that starts before end is taken whole, so i may pass end.
char* escapeBlock(std::string_view s, size_t& i, size_t end, char* w) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < end) {
    unsigned char c = p[i];
    if (unsigned n = kEscape.size[c]; n != 0) {
      std::memcpy(w, kEscape.text[c], 6);
      w += n;
      ++i;
    } else if (c == 0xE2 && i + 2 < s.size() && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      std::memcpy(w, p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
      w += 6;
      i += 3;
    } else {
      *w++ = static_cast<char>(c);
      ++i;
    }
  }
  return w;
}

void appendString(std::string& out, std::string_view s) {
  if (!validUtf8(s)) {
    out += jsonCompact(Json(std::string(s)));
    return;
  }
  // Written straight into the line, a block at a time: room for the worst case of a block
  // (six bytes for each) is asked for, and only what was written is kept.
  constexpr size_t kBlock = 4096;
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t end = std::min(s.size(), i + kBlock);
    size_t base = out.size();
    out.resize_and_overwrite(base + (end - i) * 6, [&](char* buf, size_t) {
      return static_cast<size_t>(escapeBlock(s, i, end, buf + base) - buf);
    });
  }
  out += '"';
}

}  // namespace

// Recursive over the value, which is always one the server built itself (tool results, the
// tool list), never a shape that input controls.
void appendCompactJson(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendCompactJson(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        appendCompactJson(out, item);
      }
      out += ']';
      return;
    }
    default:
      out += jsonCompact(value);
  }
}

}  // namespace tavrin::engine
