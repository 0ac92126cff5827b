#include "engine/mcp_output.h"

#include <cstdint>
#include <cstring>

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

// Bytes that are written otherwise than as themselves: nlohmann's escapes (quote, backslash,
// control characters) and the program's (< > &, and 0xE2, which starts U+2028 and U+2029).
struct SpecialBytes {
  bool table[256] = {};
  constexpr SpecialBytes() {
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (unsigned char c : {'"', '\\', '<', '>', '&'}) table[c] = true;
    table[0xE2] = true;
  }
};
constexpr SpecialBytes kSpecial;

void appendEscape(std::string& out, std::string_view s, size_t& i) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char c = static_cast<unsigned char>(s[i]);
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '<': out += "\\u003c"; break;
    case '>': out += "\\u003e"; break;
    case '&': out += "\\u0026"; break;
    case 0xE2:
      if (i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
        out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 2;
      } else {
        out += static_cast<char>(c);
      }
      break;
    default:  // the other control characters
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
  }
}

void appendString(std::string& out, std::string_view s) {
  if (!validUtf8(s)) {
    out += jsonCompact(Json(std::string(s)));
    return;
  }
  out.reserve(out.size() + s.size() + s.size() / 16 + 2);
  out += '"';
  size_t plain = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    if (!kSpecial.table[static_cast<unsigned char>(s[i])]) continue;
    out.append(s.data() + plain, i - plain);
    appendEscape(out, s, i);
    plain = i + 1;
  }
  out.append(s.data() + plain, s.size() - plain);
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
