// Colouring of code: the text of a fenced block split into tokens of a few kinds (keyword,
// string, comment...) by the rules of its language. Renderers turn the kinds into colours.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::highlight {

enum class TokenKind { Plain, Keyword, Type, String, Number, Comment, Preprocessor, Function };

// A stretch of the code: bytes [offset, offset + length). Tokens cover the code in order, with
// no gaps, and never split a UTF-8 sequence.
struct Token {
  TokenKind kind = TokenKind::Plain;
  size_t offset = 0;
  size_t length = 0;
};

// Code past these sizes stays plain: matching runs per line, and an unbounded line or block
// would let one document keep the converter busy for as long as its author likes.
inline constexpr size_t kMaxCodeBytes = 1024 * 1024;
inline constexpr size_t kMaxLineBytes = 4096;

// The tokens of `code` in `language` (a fence's first word, any letter case: "cpp", "Python",
// "sh"). Nothing for an unknown language, for code past the limits above, or when the
// language's rules cannot be read; the caller then writes the code plain. Safe to call from
// several threads at once.
std::optional<std::vector<Token>> tokenize(std::string_view language, std::string_view code);

// Whether `language` names a language that tokenize knows.
bool knowsLanguage(std::string_view language);

}  // namespace tavrin::highlight
