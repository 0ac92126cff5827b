// Response text: the one-pass writer must give exactly the bytes of jsonCompact, whatever the
// strings hold.
#include "mcp/mcp_output.h"

#include <gtest/gtest.h>

#include "mcp/mcp.h"

namespace tavrin::engine {
namespace {

TEST(McpOutput, WritesExactlyWhatJsonCompactWrites) {
  struct Case {
    const char* name;
    Json value;
  };
  const Case cases[] = {
      {"plain text", Json("hello")},
      {"quotes, backslashes and named escapes", Json("a\"b\\c\b\f\n\r\t")},
      {"other control characters", Json(std::string("\x01\x1f\x7f\0z", 5))},
      {"html-sensitive characters", Json("<p>a & b</p>")},
      {"line and paragraph separators", Json("x\u2028y\u2029z\u2026")},
      {"a lone 0xE2 lead byte before other text", Json("\xE2\x80\x94 dash")},
      {"multi-byte text", Json("caf\u00e9 \u4e2d\u6587 \U0001F600")},
      {"invalid UTF-8 is replaced",
       Json(std::string("a\xff\xfe b \xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x80"))},
      {"truncated sequence at the end", Json(std::string("ok\xE4\xB8"))},
      {"numbers, booleans, null", Json::array({1, -2.5, 1e300, true, false, nullptr})},
      {"members sorted, nested",
       Json{{"z", 1}, {"a", {{"<k>", Json::array({"x", Json::object()})}}}, {"m", ""}}},
      {"tool result",
       Json{{"content", Json::array({Json{{"type", "text"}, {"text", "<div>\n\t\"x\"</div>"}}})},
            {"isError", false}}},
  };
  for (const Case& c : cases) {
    std::string out = "prefix:";
    appendCompactJson(out, c.value);
    EXPECT_EQ(out, "prefix:" + jsonCompact(c.value)) << c.name;
  }
}

TEST(McpOutput, LongStringsWithEscapesEverywhere) {
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "line " + std::to_string(i) + " <b>&amp;</b>\t\"q\"\n\u2028";
  std::string out;
  appendCompactJson(out, Json(text));
  EXPECT_EQ(out, jsonCompact(Json(text)));
}

// Long strings are escaped a few thousand bytes at a time; a separator or an escape may fall
// on the edge between two of them.
TEST(McpOutput, EscapesOnTheEdgesOfLongStrings) {
  for (size_t before = 4090; before <= 4098; ++before) {
    for (const char* tail : {"\u2028z", "\u2029", "<", "\xE2\x80", "\xE2\x80\x94"}) {
      std::string text = std::string(before, 'a') + tail + std::string(5000, 'b') + tail;
      std::string out;
      appendCompactJson(out, Json(text));
      EXPECT_EQ(out, jsonCompact(Json(text))) << before << " " << tail;
    }
  }
}

// Plain text is passed over many bytes at a time; a byte that needs care may sit anywhere in
// such a group, and invalid UTF-8 found late sends the whole text to the general writer.
TEST(McpOutput, EveryKindOfByteAtEveryPositionOfAGroup) {
  const std::string specials[] = {"\"",
                                  "\\",
                                  "<",
                                  ">",
                                  "&",
                                  "\x01",
                                  "\x1f",
                                  " ",
                                  "\x7f",
                                  "\xC3\xA9",
                                  "\xE2\x80\xA8",
                                  "\xF0\x9F\x98\x80",
                                  "\xFF",
                                  "\xC3"};
  for (size_t pos = 0; pos <= 40; ++pos) {
    for (const std::string& special : specials) {
      std::string text = std::string(pos, 'a') + special + std::string(40 - pos, 'b');
      std::string out = "x";
      appendJsonString(out, text);
      EXPECT_EQ(out, "x" + jsonCompact(Json(text)))
          << pos << " " << testing::PrintToString(special);
    }
  }
}

TEST(McpOutput, ToolResultLineIsTheResponseOfToolText) {
  for (const char* id : {"1", R"("a\u003cb")", "[1,{\"k\":null}]"}) {
    for (const std::string& text :
         {std::string(), std::string("<p>\u2028\"ok\"</p>\n"), std::string("bad \xFF")}) {
      for (bool isError : {false, true}) {
        EXPECT_EQ(toolResultLine(id, text, isError),
                  std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":)" +
                      jsonCompact(toolText(text, isError)) + "}\n");
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::engine
