// Raw JSON handling for the MCP server's requests.
//
// A request's "id" must come back exactly as the client wrote it (a number keeps its digits, a
// big integer is not rounded), so requests are not parsed into a value tree: one pass checks the
// line and reports its members as raw spans of the original text, and only the texts that the
// server reads are decoded afterwards. Everything here is iterative, so nesting depth costs
// memory proportional to the line and never stack.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::engine::mcpjson {

// True when text is exactly one JSON value, optionally surrounded by JSON white space.
// Bytes that are not valid UTF-8 are accepted inside strings (they decode as U+FFFD).
bool valid(std::string_view text);

// Told about the structure of a text while scan() checks it, in the order written.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  // A member name as written, quotes and escapes included; its value comes next.
  virtual void key(std::string_view rawKey) = 0;
  // A container value ("{" or "[") starts.
  virtual void open(char bracket) = 0;
  // A value is complete: a scalar, or a container after everything inside it was reported.
  // raw is its text as written, without the white space around it.
  virtual void value(std::string_view raw) = 0;
};

// valid() in the same one pass, reporting the structure to sink as it goes. What was reported
// before a failure is meaningless.
bool scan(std::string_view text, ScanSink& sink);

enum class Kind { Object, Array, String, Number, Literal, Null };

// The kind of a valid JSON value (white space around it allowed).
Kind kindOf(std::string_view value);

// Decodes a valid JSON string token (quotes included) to UTF-8; bytes that are not valid
// UTF-8 and lone surrogate escapes become U+FFFD.
std::string decodeString(std::string_view token);

// A valid JSON value again, compact (no white space outside strings) and with the program's
// escapes for < > & U+2028 U+2029 inside strings; bytes that are not valid UTF-8 become U+FFFD;
// everything else stays as written.
std::string compact(std::string_view value);

}  // namespace tavrin::engine::mcpjson
