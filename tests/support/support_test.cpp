/*
 * Pins down the exact text and bytes that the support helpers produce for errors, JSON, quoting,
 * trimming and paths. The tests share no state and compare with literals, so a change in escaping,
 * letter case or separators shows up here first.
 */
#include <gtest/gtest.h>

#include "support/error.h"
#include "support/json.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin {
namespace {

TEST(Errors, WrappingKeepsIdentityAndPrefixesTheMessage) {
  Error err = wrap("outer", wrap("print pdf", ErrNoChromium()));
  EXPECT_TRUE(is(err, ErrNoChromiumKind));
  EXPECT_EQ(err.message(), "outer: print pdf: " + ErrNoChromium().message());
  // Text alone gives an error no identity: is() must go by the kind, not by the message.
  EXPECT_FALSE(is(Error("no Chromium-family browser for PDF; print HTML was returned instead"),
                  ErrNoChromiumKind));
}

TEST(Errors, SystemErrorsUseLowerCaseReasons) {
  // The error number is passed in rather than read from errno. The system's own reason starts with
  // a capital, which is lowered to read well after the colon.
  EXPECT_EQ(systemError("open", "notes.md", ENOENT).message(),
            "open notes.md: no such file or directory");
  EXPECT_EQ(systemError("mkdir", "/out", EACCES).message(), "mkdir /out: permission denied");
}

TEST(Json, EscapesMarkupCharactersAndLineSeparators) {
  OrderedJson v = {{"b", "<a&b>"}, {"a", "x\u2028y\u2029"}};
  // The input holds the real characters U+2028 and U+2029, while the raw string expects
  // six-character escapes. OrderedJson keeps b before a as inserted; the conversion to Json on the
  // next line sorts them.
  EXPECT_EQ(jsonCompact(v), R"({"b":"\u003ca\u0026b\u003e","a":"x\u2028y\u2029"})");
  EXPECT_EQ(jsonCompact(Json(v)), R"({"a":"x\u2028y\u2029","b":"\u003ca\u0026b\u003e"})");
}

TEST(Json, IndentedLayoutHasNoFinalLineEnd) {
  OrderedJson v = {{"settings", {{"style", "default"}}}};
  EXPECT_EQ(jsonIndent(v), "{\n  \"settings\": {\n    \"style\": \"default\"\n  }\n}");
}

TEST(Json, InvalidUtf8IsReplacedAndBadTextIsAnError) {
  // The byte 0xFF cannot occur in UTF-8, so it becomes U+FFFD, whose bytes are EF BF BD.
  EXPECT_EQ(jsonCompact(Json("a\xff")), "\"a\xEF\xBF\xBD\"");
  EXPECT_FALSE(parseJson("{").has_value());
}

TEST(Strings, QuotedWithEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"rtf", "\"rtf\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {"\x01", R"("\x01")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xff", R"("\xff")"},
      {"", "\"\""},
      // Invisible characters never pass raw: format characters, private use, odd spaces.
      {"\u200bconvert", R"("\u200bconvert")"},
      {"\ufeffa\u00adb", R"("\ufeffa\u00adb")"},
      {"\u202eevil", R"("\u202eevil")"},
      {"x\ue000y", R"("x\ue000y")"},
      {"\U000F0001", R"("\U000f0001")"},
      {"a\u00a0b\u3000", R"("a\u00a0b\u3000")"},
      {"\U000E0041", R"("\U000e0041")"},
      {"\u00e9\u4e2d\U0001F600", "\"\u00e9\u4e2d\U0001F600\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedWithEscapes(c.in), c.out) << c.in;
}

TEST(Strings, TrimAndLower) {
  EXPECT_EQ(trimSpace("  \t a b \n"), "a b");
  // C2 A0 is the no-break space and E3 80 80 the ideographic space, so trimming must work on
  // characters rather than ASCII bytes.
  EXPECT_EQ(trimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(unicodeLower("SERIF \xC3\x89T\xC3\x89"), "serif \xC3\xA9t\xC3\xA9");
}

TEST(Paths, ExtensionStemAndJoin) {
  // Only the last component counts, and a backslash separates too: "a\b.c\notes" has no extension
  // despite its dot. A name that is nothing but ".md" is all extension with an empty stem.
  struct Case {
    std::string path, ext, stem;
  } cases[] = {
      {"report.final.md", ".md", "report.final"},
      {"notes", "", "notes"},
      {".md", ".md", ""},
      {"dir.v2/notes", "", "notes"},
      {"a\\b.c\\notes", "", "notes"},
      {"/x/y/page.html", ".html", "page"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathExt(c.path), c.ext) << c.path;
    EXPECT_EQ(pathStem(c.path), c.stem) << c.path;
  }
  EXPECT_EQ(pathJoin("out//a/./", "b.docx"), "out/a/b.docx");
  EXPECT_EQ(pathJoin("/a/b/..", "c"), "/a/c");
  EXPECT_EQ(pathDir("notes.md"), ".");
  EXPECT_EQ(pathDir("/tmp/x/notes.md"), "/tmp/x");
  EXPECT_EQ(pathClean(""), ".");
  // The middle ".." cancels "a"; the last has nothing left to cancel and is kept beside the
  // leading one.
  EXPECT_EQ(pathClean("../a/../.."), "../..");
}

}  // namespace
}  // namespace tavrin
