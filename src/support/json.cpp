/*
 * Writes both JSON value types through one template, which dumps the value and then escapes the
 * finished text, and reads them through another, which turns the parser's exceptions into failed
 * results.
 */
#include "support/json.h"

namespace tavrin {
namespace {

template <typename J>
std::string dumpWith(const J& value, int indent) {
  // Non-ASCII text is dumped as raw UTF-8, so the escaping pass has to match U+2028 and U+2029 as
  // bytes. Invalid input is replaced, since the default handler would throw.
  return htmlSafeJsonEscapes(
      value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace));
}

template <typename J>
Result<J> parseWith(std::string_view text) {
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace

std::string htmlSafeJsonEscapes(std::string_view json) {
  // The characters only ever occur inside strings, so a plain textual pass is exact.
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '\xE2':
        // These are E2 80 A8 and E2 80 A9. Other characters starting with E2, or a sequence cut
        // short by the end, are copied byte by byte.
        if (i + 2 < json.size() && json[i + 1] == '\x80' &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
          out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
          break;
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string jsonCompact(const Json& value) { return dumpWith(value, -1); }
std::string jsonCompact(const OrderedJson& value) { return dumpWith(value, -1); }
std::string jsonIndent(const Json& value) { return dumpWith(value, 2); }
std::string jsonIndent(const OrderedJson& value) { return dumpWith(value, 2); }

Result<Json> parseJson(std::string_view text) { return parseWith<Json>(text); }
Result<OrderedJson> parseOrderedJson(std::string_view text) { return parseWith<OrderedJson>(text); }

}  // namespace tavrin
