// Raw JSON handling for the MCP server's requests.
//
// A request's "id" must come back exactly as the client wrote it (a number keeps its digits, a
// big integer is not rounded), so requests are not parsed into a value tree: the line is checked
// once, then members are looked up as raw spans of the original text and only the texts that
// the server reads are decoded. Everything here is iterative, so nesting depth costs memory
// proportional to the line and never stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::engine::mcpjson {

// True when text is exactly one JSON value, optionally surrounded by JSON white space.
// Bytes that are not valid UTF-8 are accepted inside strings (they decode as U+FFFD).
bool valid(std::string_view text);

enum class Kind { Object, Array, String, Number, Literal, Null };

// The kind of a valid JSON value (white space around it allowed).
Kind kindOf(std::string_view value);

struct Member {
  std::string key;         // decoded name
  std::string_view value;  // raw text of the value, no surrounding white space
};

// The members of a valid JSON object, in the order written; values stay raw.
std::vector<Member> members(std::string_view object);

// Decodes a valid JSON string token (quotes included) to UTF-8; bytes that are not valid
// UTF-8 and lone surrogate escapes become U+FFFD.
std::string decodeString(std::string_view token);

// A valid JSON value again, compact (no white space outside strings) and with the program's
// escapes for < > & U+2028 U+2029 inside strings; bytes that are not valid UTF-8 become U+FFFD;
// everything else stays as written.
std::string compact(std::string_view value);

}  // namespace tavrin::engine::mcpjson
