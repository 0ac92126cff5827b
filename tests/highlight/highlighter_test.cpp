/*
 * Checks that source code is split into coloured tokens without losing or breaking a byte. Known
 * languages are tested for full coverage and for the text of one kind of token per case. Unknown
 * names and code above the size limits must give no result at all, which leaves the caller with
 * plain text. The last test feeds in characters of several bytes and looks at where the tokens
 * begin.
 */
#include "highlight/highlighter.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::highlight {
namespace {

// The text of every token of one kind, joined by "|".
std::string textsOf(std::string_view code, const std::vector<Token>& tokens, TokenKind kind) {
  std::string out;
  for (const Token& token : tokens) {
    if (token.kind != kind) continue;
    if (!out.empty()) out += '|';
    out += code.substr(token.offset, token.length);
  }
  return out;
}

TEST(Tokenize, KnownLanguagesGiveKindsThatCoverTheCodeInOrder) {
  // The names "cpp", "CPP", "c++" and "sh" show that case and short forms are accepted. The C
  // comment gives two tokens because the line break between its lines is not part of either, hence
  // the "|".
  struct Case {
    std::string_view language, code;
    TokenKind kind;
    std::string_view expected;
  };
  const Case cases[] = {
      {"cpp", "int main() { return 0; } // done\n", TokenKind::Comment, "// done"},
      {"CPP", "return 1;", TokenKind::Keyword, "return"},
      {"c++", "while (x) {}", TokenKind::Keyword, "while"},
      {"python", "def f():\n    return \"hi\"\n", TokenKind::String, "\"hi\""},
      {"sh", "echo $HOME # note", TokenKind::Comment, "# note"},
      // A comment that spans lines stays a comment on its second line.
      {"c", "/* one\ntwo */ x", TokenKind::Comment, "/* one|two */"},
  };
  for (const Case& c : cases) {
    auto tokens = tokenize(c.language, c.code);
    ASSERT_TRUE(tokens) << c.language;
    // The end of the previous token. Each token must start there and have a length, which rules
    // out gaps, overlaps and empty tokens; for "return 1;" the last end has to be 9, its size.
    size_t next = 0;
    for (const Token& token : *tokens) {
      EXPECT_EQ(token.offset, next) << c.language;
      EXPECT_GT(token.length, 0u);
      next = token.offset + token.length;
    }
    EXPECT_EQ(next, c.code.size()) << c.language;
    EXPECT_EQ(textsOf(c.code, *tokens, c.kind), c.expected) << c.language;
  }
}

TEST(Tokenize, UnknownLanguagesPathsAndOversizedCodeStayPlain) {
  // Names with dots or slashes count as unknown even where they contain a known one, as in
  // "../cpp".
  for (std::string_view language : {"", "no-such-language", "../cpp", "cpp.lang", "lang.map"})
    EXPECT_FALSE(tokenize(language, "int x;")) << language;
  EXPECT_FALSE(knowsLanguage("no-such-language"));
  EXPECT_TRUE(knowsLanguage("Python"));
  // One line, a single byte over the line limit. The text below has short lines and passes the
  // total limit instead, so each limit is tested apart from the other.
  EXPECT_FALSE(tokenize("cpp", std::string(kMaxLineBytes + 1, 'x')));
  std::string manyLines;
  while (manyLines.size() <= kMaxCodeBytes) manyLines += "int x;\n";
  EXPECT_FALSE(tokenize("cpp", manyLines));
}

TEST(Tokenize, NeverSplitsAUtf8Sequence) {
  const std::string code = "s = \"h\xC3\xA9llo\" # \xE2\x82\xAC\nx\xC3\xA9 = 1\n";
  auto tokens = tokenize("python", code);
  ASSERT_TRUE(tokens);
  // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, which the mask 0xC0
  // turns into 0x80. The letter C3 A9 would fail here if a token began at A9.
  for (const Token& token : *tokens)
    EXPECT_NE(static_cast<unsigned char>(code[token.offset]) & 0xC0, 0x80) << token.offset;
}

}  // namespace
}  // namespace tavrin::highlight
