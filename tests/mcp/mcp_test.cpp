// The MCP server on the wire: exact response lines for request lines, the line reader's
// limits, and the command as a process.
#include "mcp/mcp.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mcp/mcp_lines.h"
#include "mcp/mcp_request.h"
#include "testing/run_program.h"

namespace tavrin::engine {
namespace {

// Exercises the MCP server at three depths: single lines through respond, the line reader and
// serve loop through in-memory input and output, and the built program through its standard
// streams. Small builders put the expected response lines together, so most comparisons cover
// whole lines, including the order of members and the closing line feed. Long tool results are
// decoded first and searched for telling fragments. The process tests share a fixture with a
// temporary home folder, which holds the settings that the server reads.
const std::string kParseError =
    R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"
    "\n";

// The id is pasted in as JSON text, so a string id must come with its quotes and escapes, as in
// "\"end\"", while a number is passed as "7".
std::string methodNotFound(const std::string& id) {
  return R"({"error":{"code":-32601,"message":"method not found"},"id":)" + id +
         R"(,"jsonrpc":"2.0"})"
         "\n";
}
// The id follows the same rule as in methodNotFound. Because a ping has no other effect, later
// tests place one after a difficult request to show that the server still reads and answers.
std::string pong(const std::string& id) {
  return R"({"id":)" + id +
         R"(,"jsonrpc":"2.0","result":{}})"
         "\n";
}

// The text goes between the quotes unescaped, so it must already be valid inside a JSON string.
// The id is fixed at 1, which the matching request has to use. A failed tool call is still a
// "result" with isError set, not an "error" member.
std::string toolLine(const std::string& text, bool isError) {
  return R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + text +
         R"(","type":"text"}],"isError":)" + (isError ? "true" : "false") + "}}\n";
}

struct WireCase {
  // Becomes part of the test's name, so it must be unique within the table and made of letters,
  // digits or underscores.
  const char* name;
  std::string request;
  std::string response;  // empty: nothing is written
};
// Test listings show the case name rather than the bytes of the record.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class Wire : public testing::TestWithParam<WireCase> {};

// One body serves the whole table; a notification passes when respond returns an empty string.
TEST_P(Wire, AnswersExactly) { EXPECT_EQ(respond(GetParam().request), GetParam().response); }

// The protocol and server versions are spelled out, so a change of either in the server has to be
// repeated here.
const std::string kInitialize =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
    R"("serverInfo":{"name":"tavrin","version":"0.2.1"}}})"
    "\n";

// Builds the expected listing with id 2, which the ToolsList request uses. The order of the four
// tools is part of the comparison.
std::string toolsListLine() {
  // Shared by all tools, including the preview, which accepts a style but ignores it. The schema
  // calls markdown required, yet a call without arguments is still carried out, as the DOCX test
  // below shows.
  const std::string schema =
      R"("inputSchema":{"properties":{"markdown":{"type":"string"},"style":{"type":"string"}},)"
      R"("required":["markdown"],"type":"object"})";
  auto tool = [&](const std::string& name, const std::string& description) {
    return R"({"description":")" + description + "\"," + schema + R"(,"name":")" + name + "\"}";
  };
  return R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)" +
         tool("convert_to_docx", "Convert markdown to a DOCX file. The text is base64.") + "," +
         tool("convert_to_pdf",
              "Convert markdown to PDF with a local browser, or print HTML if none is installed.") +
         "," + tool("convert_to_html", "Convert markdown to a self-contained HTML page.") + "," +
         tool("preview_markdown", "Render a live preview fragment.") + "]}}\n";
}

// Ids come back largely in the client's spelling: 1.50 stays 1.50 and 1e3 stays 1e3, but blanks
// between the values of a list are dropped, and <, >, & and U+2028 turn into escapes. Missing
// params are "invalid params", whereas null params count as a record without a name and so give
// "unknown tool". A wrong member type wins over an unknown name. The function at the end labels
// the tests with the case names instead of index numbers.
INSTANTIATE_TEST_SUITE_P(
    Lines, Wire,
    testing::Values(
        WireCase{"Empty", "", ""}, WireCase{"Blank", " \t \r", ""},
        WireCase{"NotJson", "hello", kParseError},
        WireCase{"TrailingGarbage", R"({"id":1,"method":"ping"} x)", kParseError},
        WireCase{"TwoValues", R"({"id":1,"method":"ping"}{})", kParseError},
        // JSON that does not decode into a request object is a parse error with id null, even
        // when it carries an id; null alone and an object without id are notifications.
        WireCase{"Batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kParseError},
        WireCase{"List", "[1,2]", kParseError}, WireCase{"EmptyList", "[]", kParseError},
        WireCase{"BareString", R"("str")", kParseError}, WireCase{"BareNumber", "5", kParseError},
        WireCase{"BareTrue", "true", kParseError}, WireCase{"BareNull", "null", ""},
        WireCase{"EmptyObject", "{}", ""},
        WireCase{"MethodNotText", R"({"id":1,"method":5})", kParseError},
        WireCase{"MethodNotTextWithoutId", R"({"jsonrpc":"2.0","method":5})", kParseError},
        WireCase{"JsonrpcNotText", R"({"jsonrpc":2,"id":1,"method":"ping"})", kParseError},
        // "method" null or absent is an empty method; "jsonrpc" is read but never tested.
        WireCase{"NullMethod", R"({"id":1,"method":null})", methodNotFound("1")},
        WireCase{"NoMethod", R"({"jsonrpc":"2.0","id":22})", methodNotFound("22")},
        WireCase{"JsonrpcOtherVersion", R"({"jsonrpc":"1.0","id":21,"method":"ping"})", pong("21")},
        WireCase{"JsonrpcNull", R"({"jsonrpc":null,"id":1,"method":"ping"})", pong("1")},
        WireCase{"ListIdOtherVersion", R"({"jsonrpc":"3","id":[1],"method":"ping"})", pong("[1]")},
        WireCase{"TrailingComma", R"({"id":1,"method":"ping",})", kParseError},
        WireCase{"LeadingZero", R"({"id":01,"method":"ping"})", kParseError},
        WireCase{"RawControlInString", "{\"id\":\"a\tb\",\"method\":\"ping\"}", kParseError},
        WireCase{"BadEscape", R"({"id":"\x","method":"ping"})", kParseError},
        WireCase{"Unterminated", R"({"id":1,"method":"ping")", kParseError},
        WireCase{"NoIdIsNotification",
                 R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})", ""},
        WireCase{"NullIdIsNotification",
                 R"({"id":null,"method":"tools/call","params":{"name":"x"}})", ""},
        WireCase{"UnknownMethodNotification", R"({"method":"nope"})", ""},
        WireCase{"UnknownMethod", R"({"jsonrpc":"2.0","id":7,"method":"nope"})",
                 R"({"error":{"code":-32601,"message":"method not found"},"id":7,"jsonrpc":"2.0"})"
                 "\n"},
        WireCase{"MethodCaseMatters", R"({"id":1,"method":"PING"})",
                 R"({"error":{"code":-32601,"message":"method not found"},"id":1,"jsonrpc":"2.0"})"
                 "\n"},
        WireCase{"Ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", pong("1")},
        WireCase{"SurroundingSpace", "  {\"id\":1,\"method\":\"ping\"}\t\r", pong("1")},
        WireCase{"JsonrpcMayBeLeftOut", R"({"id":1,"method":"ping"})", pong("1")},
        WireCase{"OtherMembersIgnored", R"({"id":1,"method":"ping","x":[1,{"y":null}],"params":5})",
                 pong("1")},
        WireCase{"StringId", R"({"id":"abc","method":"ping"})", pong(R"("abc")")},
        WireCase{"StringIdEscapes", "{\"id\":\"<a&b>\xE2\x80\xA8\",\"method\":\"ping\"}",
                 pong(R"("\u003ca\u0026b\u003e\u2028")")},
        WireCase{"StringIdKeepsItsEscapes", R"({"id":"\u0041 \" ","method":"ping"})",
                 pong(R"("\u0041 \" ")")},
        WireCase{"HugeIntegerId", R"({"id":12345678901234567890,"method":"ping"})",
                 pong("12345678901234567890")},
        WireCase{"DecimalId", R"({"id":1.50,"method":"ping"})", pong("1.50")},
        WireCase{"ExponentId", R"({"id":1e3,"method":"ping"})", pong("1e3")},
        WireCase{"ListIdWithBlanks", R"({"id":[ 1 , "a b" , { "k" : true } ],"method":"ping"})",
                 pong(R"([1,"a b",{"k":true}])")},
        WireCase{"ObjectIdKeepsItsOrder", R"({"id":{"b":1,"a":2},"method":"ping"})",
                 pong(R"({"b":1,"a":2})")},
        WireCase{"LaterDuplicateWins", R"({"id":1,"id":2,"method":"ping"})", pong("2")},
        WireCase{"EscapedMemberName", R"({"\u0069d":3,"method":"ping"})", pong("3")},
        WireCase{"InitializeIgnoresAskedVersion",
                 R"({"id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
                 kInitialize},
        WireCase{"ToolsList", R"({"id":2,"method":"tools/list"})", toolsListLine()},
        WireCase{"CallWithoutParams", R"({"id":1,"method":"tools/call"})",
                 toolLine("invalid params", true)},
        WireCase{"CallWithNullParams", R"({"id":1,"method":"tools/call","params":null})",
                 toolLine("unknown tool", true)},
        WireCase{"CallParamsList", R"({"id":1,"method":"tools/call","params":[]})",
                 toolLine("invalid params", true)},
        WireCase{"CallNameNotText", R"({"id":1,"method":"tools/call","params":{"name":5}})",
                 toolLine("invalid params", true)},
        WireCase{
            "CallArgumentsNotRecord",
            R"({"id":1,"method":"tools/call","params":{"name":"preview_markdown","arguments":"# a"}})",
            toolLine("invalid params", true)},
        WireCase{
            "CallMarkdownNotText",
            R"({"id":1,"method":"tools/call","params":{"name":"preview_markdown","arguments":{"markdown":1}}})",
            toolLine("invalid params", true)},
        WireCase{
            "CallStyleNotText",
            R"({"id":1,"method":"tools/call","params":{"name":"convert_to_docx","arguments":{"style":[]}}})",
            toolLine("invalid params", true)},
        WireCase{
            "CallUnknownToolWithNullMembers",
            R"({"id":1,"method":"tools/call","params":{"name":"Convert_To_Docx","arguments":{"markdown":null,"style":null}}})",
            toolLine("unknown tool", true)},
        // Members are found in the one pass over the line: only the last "params" counts, but
        // within it every occurrence of a member is checked, and names only count where they
        // belong.
        WireCase{
            "CallLaterParamsReplaceEarlierOnes",
            R"({"id":1,"method":"tools/call","params":{"name":5,"arguments":1},"params":{"name":"nope"}})",
            toolLine("unknown tool", true)},
        WireCase{
            "CallEarlierParamsDoNotLeakIntoLaterOnes",
            R"({"id":1,"method":"tools/call","params":{"name":"preview_markdown"},"params":null})",
            toolLine("unknown tool", true)},
        WireCase{"CallWrongTypeFailsEvenWhenRepeatedRight",
                 R"({"id":1,"method":"tools/call","params":{"name":5,"name":"nope"}})",
                 toolLine("invalid params", true)},
        WireCase{
            "CallWrongArgumentTypeFailsEvenWhenRepeatedRight",
            R"({"id":1,"method":"tools/call","params":{"name":"nope","arguments":{"markdown":1},"arguments":{"markdown":"a"}}})",
            toolLine("invalid params", true)},
        WireCase{"CallEscapedMemberNamesCount",
                 R"({"id":1,"method":"tools/call","params":{"n\u0061me":5}})",
                 toolLine("invalid params", true)},
        WireCase{
            "CallNamesElsewhereAreNotRead",
            R"({"id":1,"method":"tools/call","x":{"params":5,"name":5},"params":{"name":"nope","x":{"name":5,"arguments":1},)"
            R"("y":[{"arguments":2,"markdown":3}],"arguments":{"arguments":4,"x":{"markdown":5}}}})",
            toolLine("unknown tool", true)},
        WireCase{
            "CallArgumentsListFails",
            R"({"id":1,"method":"tools/call","params":{"name":"nope","arguments":[{"markdown":"a"}]}})",
            toolLine("invalid params", true)},
        WireCase{
            "CallNullArgumentsAfterARecord",
            R"({"id":1,"method":"tools/call","params":{"name":"nope","arguments":{"style":"x"},"arguments":null}})",
            toolLine("unknown tool", true)}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

TEST(WireEdges, DeepNestingInAnIgnoredMemberIsNoProblem) {
  // A scanner that called itself for each bracket would exhaust the stack at this depth, so
  // nesting has to be tracked without recursion.
  const size_t depth = 1'000'000;
  std::string line =
      R"({"id":1,"method":"ping","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_EQ(respond(line), pong("1"));
  // Only the brace that closes the request is removed, so the brackets still match. The answer
  // must turn into a parse error, which shows that the ignored member does not stop the check of
  // the rest of the line.
  line.pop_back();
  EXPECT_EQ(respond(line), kParseError);
}

// Whatever bytes the client sends, the response is valid UTF-8.
TEST(WireEdges, AnIdThatIsNotUtf8IsEchoedAsValidUtf8) {
  // The literal is split before the b because a hex escape takes as many hex digits as follow, and
  // b is one. The three invalid bytes give three replacement characters, one for each byte.
  EXPECT_EQ(respond("{\"id\":\"a\xFF\xC0\x80"
                    "b\",\"method\":\"ping\"}"),
            pong("\"a\uFFFD\uFFFD\uFFFDb\""));
  // A sequence cut short is also replaced byte by byte: of the three bytes that 0xE2 announces two
  // are present, so two replacements appear. This holds for a string nested in a list id too.
  EXPECT_EQ(respond("{\"id\":[\"\xE2\x80\"],\"method\":\"ping\"}"), pong("[\"\uFFFD\uFFFD\"]"));
  // A complete four-byte character passes through unchanged and is not turned into an escape.
  EXPECT_EQ(respond("{\"id\":\"\xF0\x9F\x98\x80\",\"method\":\"ping\"}"),
            pong("\"\xF0\x9F\x98\x80\""));
  // The error response takes the same care with the id as a successful one.
  EXPECT_EQ(respond("{\"id\":\"\xFF\",\"method\":\"x\"}"), methodNotFound("\"\uFFFD\""));
}

TEST(WireEdges, InvalidUtf8InTextsIsReplacedNotRejected) {
  // The bad byte only makes the name one that no tool has, so the call fails as an unknown tool
  // and not as a parse error.
  std::string line = "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"x\xFF\"}}";
  EXPECT_EQ(respond(line), toolLine("unknown tool", true));
  EXPECT_EQ(respond("{\"id\":1,\"method\":\"p\xC0ng\"}"),
            R"({"error":{"code":-32601,"message":"method not found"},"id":1,"jsonrpc":"2.0"})"
            "\n");
}

// Texts are checked and decoded many bytes at a time; an escape, a control character or a
// byte above 0x7F may sit anywhere in such a group.
TEST(WireEdges, EscapesAndOddBytesAnywhereInALongText) {
  // One way to write a character inside a JSON string, with what the decoder should make of it.
  struct Form {
    // The bytes exactly as they stand in the request, so "\\n" here is a backslash followed by an
    // n.
    const char* raw;
    std::string decoded;  // none: the line is no JSON
    bool valid = true;
  };
  // A lone surrogate becomes U+FFFD and the x after it is kept. Raw 0x1F is rejected as a control
  // character, while 0x7F is allowed.
  const Form forms[] = {
      {"\\n", "\n"},       {"\\u00e9", "\u00e9"},   {"\\ud83d\\ude00", "\U0001F600"},
      {"\\\"", "\""},      {"\\\\", "\\"},          {"\xC3\xA9", "\u00e9"},
      {"\xFF", "\uFFFD"},  {"\\ud800x", "\uFFFDx"}, {"\t", "", false},
      {"\x1f", "", false}, {"\x7f", "\x7f"}};
  // The filler before and after always adds up to 40 bytes, so the form moves from the very start
  // of the text to its very end.
  for (size_t pos = 0; pos <= 40; ++pos) {
    for (const Form& f : forms) {
      std::string before(pos, 'a'), after(40 - pos, 'b');
      // Calls the decoder directly because the decoded name would not show in a response, which
      // says only "unknown tool".
      auto params = decodeToolCallParams(R"({"name":")" + before + f.raw + after + "\"}");
      ASSERT_EQ(params.has_value(), f.valid) << pos << " " << f.raw;
      if (params) {
        EXPECT_EQ(params->Name, before + f.decoded + after) << pos << " " << f.raw;
      }
    }
  }
}

// --- tool results through the real converters

std::string toolCall(const std::string& name, const std::string& arguments) {
  // Both parts are pasted in as they are: the name without its quotes, the arguments as complete
  // JSON. Empty arguments leave the member out altogether, which differs from sending an empty
  // record.
  return R"({"id":1,"method":"tools/call","params":{"name":")" + name + "\"" +
         (arguments.empty() ? "" : R"(,"arguments":)" + arguments) + "}}";
}

// The decoded tool result of a response line.
struct ToolResult {
  std::string text;
  // Starts as true so that a result nobody filled in counts as a failure.
  bool isError = true;
};

// A line that is not JSON comes back as an error result carrying the line itself, so the caller's
// assertion prints what was received.
ToolResult decodeResult(const std::string& line) {
  auto json = parseJson(line);
  if (!json) return {"undecodable response: " + line, true};
  // Expects the answer to a tools/call: the members are read without asking whether they exist, so
  // an answer with an "error" member does not belong here.
  const Json& result = (*json)["result"];
  return {result["content"][0]["text"].get<std::string>(), result["isError"].get<bool>()};
}

std::string fromBase64(const std::string& text) {
  // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
  // always large enough.
  std::string bin(text.size(), '\0');
  size_t len = 0;
  // No characters are set to be skipped, and without an end pointer sodium reports failure unless
  // the whole text was decoded, so a stray line break makes this fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    // Failure looks like empty data, which the caller's comparison with the file signature then
    // rejects.
    return "";
  }
  // Cuts the buffer down to the bytes decoded; otherwise zero bytes would trail the data.
  bin.resize(len);
  return bin;
}

TEST(Tools, DocxWithoutArgumentsIsAnEmptyDocumentInBase64) {
  ToolResult r = decodeResult(respond(toolCall("convert_to_docx", "")));
  ASSERT_FALSE(r.isError) << r.text;
  // The Base64 must be one unbroken run, without the line breaks that some encoders insert.
  EXPECT_EQ(r.text.find_first_of("\r\n"), std::string::npos);
  // A DOCX file is a ZIP archive, and these four bytes open its first entry.
  EXPECT_EQ(fromBase64(r.text).substr(0, 4), std::string("PK\x03\x04", 4));
}

TEST(Tools, HtmlPageTravelsWithEscapedAngleBrackets) {
  std::string line = respond(
      toolCall("convert_to_html", R"({"markdown":"# Title <&>\n\ntext","style":" Academic "})"));
  // These checks look at the raw line before decoding. The page is full of tags, so the characters
  // can be missing here only because they travel as escapes; the decoded text below has them back.
  EXPECT_EQ(line.find('<'), std::string::npos);
  EXPECT_EQ(line.find('&'), std::string::npos);
  EXPECT_NE(line.find("\\u003c"), std::string::npos);
  ToolResult r = decodeResult(line);
  ASSERT_FALSE(r.isError) << r.text;
  EXPECT_NE(r.text.find("<html"), std::string::npos);
  EXPECT_NE(r.text.find("Title"), std::string::npos);
}

TEST(Tools, PreviewIgnoresTheStyle) {
  std::string plain = respond(toolCall("preview_markdown", R"({"markdown":"# Hi\n\n*there*"})"));
  std::string styled =
      respond(toolCall("preview_markdown", R"({"markdown":"# Hi\n\n*there*","style":"github"})"));
  // Comparing whole response lines also covers the isError flag and the id.
  EXPECT_EQ(plain, styled);
  ToolResult r = decodeResult(plain);
  ASSERT_FALSE(r.isError) << r.text;
  EXPECT_NE(r.text.find("Hi"), std::string::npos);
}

// What the request decoder hands the tool: escaped names and texts decoded, a repeated
// "arguments" record merged member by member, the last value of each member counting.
TEST(Tools, ParametersAsTheToolSeesThem) {
  // The reference answer comes from the server itself, given the plainest spelling of the call, so
  // the variants below need no expected HTML of their own.
  const std::string expected =
      respond(toolCall("preview_markdown", R"({"markdown":"# b <&>\n\n*c*"})"));
  // Without this check, a reference that failed would let variants failing in the same way pass.
  ASSERT_EQ(decodeResult(expected).isError, false) << expected;
  // In the second variant the name "x" gives way to the later one and "# a" to "# b". The style of
  // the first record survives the merge, but the preview does not use it.
  for (
      const char* params : {
          R"({"name":"preview\u005fmarkdown","arguments":{"markdown":"# b \u003c&>\n\n*c*"}})",
          R"({"name":"x","arguments":{"markdown":"# a","style":"github"},"name":"preview_markdown",)"
          R"("arguments":{"markdown":"# b <&>\n\n*c*"}})",
          R"({"arguments":{"markdown":"# a","style":"github"},"arguments":{"markdown":"# b <&>\n\n*c*"},"name":"preview_markdown"})",
          R"({"name":"preview_markdown","arguments":{"markdown":"# a","markdown":"# b <&>\n\n*c*"}})",
      }) {
    std::string line = R"({"id":1,"method":"tools/call","params":)" + std::string(params) + "}";
    EXPECT_EQ(respond(line), expected) << params;
  }
}

// callTool decodes raw params on its own; it must agree with the request path.
TEST(Tools, CallToolOnRawParamsAgreesWithTheRequestPath) {
  // The empty string stands for a request that leaves params out, so the line built below omits
  // the member as well.
  for (const char* params : {"", "null", "[]", "5", R"({"name":5})", R"({"name":"nope"})",
                             R"( { "name" : "nope" , "arguments" : { "markdown" : 1 } } )",
                             R"({"name":"preview_markdown","arguments":{"markdown":"*x*"}})"}) {
    std::string line =
        R"({"id":1,"method":"tools/call")" +
        (std::string(params).empty() ? std::string() : R"(,"params":)" + std::string(params)) + "}";
    // Wraps the bare tool result in the envelope that respond writes, with id 1 and the members in
    // the same order.
    std::string viaCall =
        R"({"id":1,"jsonrpc":"2.0","result":)" + jsonCompact(callTool(params)) + "}\n";
    EXPECT_EQ(viaCall, respond(line)) << params;
  }
  // Text that is no JSON at all never reaches a tool through a request line.
  EXPECT_EQ(jsonCompact(callTool(R"({"name":"preview_markdown")")),
            jsonCompact(toolText("invalid params", true)));
}

// The two pages must match byte for byte, so the unknown style name may not leave a trace in the
// output either.
TEST(Tools, UnknownStyleFallsBackToTheDefault) {
  EXPECT_EQ(respond(toolCall("convert_to_html", R"({"markdown":"x","style":"no-such-style"})")),
            respond(toolCall("convert_to_html", R"({"markdown":"x"})")));
}

// --- the serve loop and its reader

// Input from a string, handed out in chunks of at most `chunk` bytes, counting what was read.
struct StringInput {
  std::string data;
  // The default is far larger than the short inputs, so a test that does not set it gets as much
  // per read as it asks for.
  size_t chunk = 1 << 20;
  // Also tells a test how far into the input the reader went before it stopped.
  size_t pos = 0;
  // The most room offered in a single read, which serves as a measure of how far the LineReader's
  // buffer has grown.
  size_t largestAsk = 0;

  // The returned function keeps a pointer to this object, which must therefore stay in place while
  // a reader uses it.
  ReadFn reader() {
    return [this](char* buf, size_t n) -> Result<size_t> {
      largestAsk = std::max(largestAsk, n);
      // At the end of the data this is 0, which is how a ReadFn reports the end of input.
      size_t take = std::min({n, chunk, data.size() - pos});
      std::copy_n(data.data() + pos, take, buf);
      pos += take;
      return take;
    };
  }
};

// Collects lines until the input ends or a read fails. A failure is recorded as a final "<error>"
// entry, so the lines delivered before it can be compared too.
std::vector<std::string> readAll(StringInput& in, size_t maxLine, Error* err = nullptr) {
  LineReader lines(in.reader(), maxLine);
  std::vector<std::string> out;
  for (;;) {
    auto line = lines.next();
    // The outer value is empty on failure, the inner one at the end of input; an empty line is
    // neither and is collected like others.
    if (!line) {
      if (err) *err = line.error();
      out.push_back("<error>");
      return out;
    }
    if (!*line) return out;
    // Makes a string of its own before next() runs again, so the result does not depend on how
    // long the reader keeps the bytes.
    out.emplace_back(**line);
  }
}

TEST(LineReader, SplitsAtLineFeedsWhateverTheChunking) {
  for (size_t chunk : {1, 2, 3, 7, 1 << 20}) {
    // A carriage return is dropped only right before a line feed, so "b\rc" stays whole, and the
    // last line counts without a line feed. With chunks of one byte, "\r" and "\n" arrive in
    // separate reads.
    StringInput in{"a\r\n\nb\rc\n\r\nlast", chunk};
    EXPECT_EQ(readAll(in, 64), (std::vector<std::string>{"a", "", "b\rc", "", "last"})) << chunk;
  }
}

TEST(LineReader, LimitCountsTheLineEnd) {
  // Fifteen characters and the line feed make exactly 16 bytes, the longest line that the limit
  // allows.
  StringInput fits{std::string(15, 'x') + "\n" + "y\n"};
  EXPECT_EQ(readAll(fits, 16), (std::vector<std::string>{std::string(15, 'x'), "y"}));

  // Sixteen characters fill the limit before any line feed is seen, so the reader must give up,
  // and the "y" line after it is not delivered.
  StringInput tooLong{std::string(16, 'x') + "\n" + "y\n"};
  Error err;
  EXPECT_EQ(readAll(tooLong, 16, &err), (std::vector<std::string>{"<error>"}));
  EXPECT_NE(err.message().find("longer than 16 bytes"), std::string::npos);
  EXPECT_EQ(tooLong.pos, 16u);  // nothing after the full buffer was read
}

TEST(LineReader, BufferStaysSmallForShortLines) {
  std::string data;
  for (int i = 0; i < 100000; ++i)
    data += R"({"id":1,"method":"ping"})"
            "\n";
  // Each line is 25 bytes, 2.5 MB in all, so a buffer that kept lines already handed out would
  // have to grow far beyond its initial size.
  StringInput in{data};
  LineReader lines(in.reader(), kMaxRequestLine);
  size_t count = 0;
  // A read failure ends this loop as well; the count below would then fall short.
  while (auto line = lines.next()) {
    if (!*line) break;
    ++count;
  }
  EXPECT_EQ(count, 100000u);
  EXPECT_LE(in.largestAsk, LineReader::kInitialBuffer);
}

TEST(Serve, AnswersInOrderAndStopsAtAnOverlongLine) {
  // Chosen to lie above kMaxRequestLine. If that limit is ever raised past 40 MiB, this length
  // must grow with it.
  const size_t longLine = 40u << 20;
  std::string data =
      "\n"
      R"({"id":1,"method":"ping"})"
      "\n"
      R"({"method":"ping"})"
      "\n"
      R"({"id":2,"method":"ping"})";
  data += "\n" + std::string(longLine, 'x') + "\n" +
          R"({"id":3,"method":"ping"})"
          "\n";
  StringInput in{std::move(data)};
  std::vector<std::string> written;
  // The writer receives one whole response per call, line feed included.
  Status served = ServeMCP(in.reader(), [&](std::string_view line) { written.emplace_back(line); });
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().message().find("line longer than"), std::string::npos);
  // The blank line and the ping without an id leave no entry, and request 3, behind the overlong
  // line, is not reached.
  EXPECT_EQ(written, (std::vector<std::string>{pong("1"), pong("2")}));
  // The lines before the long one take 69 bytes, so 100 covers them. The bound shows that the rest
  // of the long line is not read just to be skipped.
  EXPECT_LE(in.pos, 100 + kMaxRequestLine);
}

TEST(Serve, ReadFailureEndsTheLoopWithIt) {
  int calls = 0;
  ReadFn reader = [&](char* buf, size_t) -> Result<size_t> {
    // The first call delivers a complete request and the next one fails, so the loop must answer
    // what it has before it reports the error.
    if (calls++ > 0) return fail("read standard input: input/output error");
    std::string first = R"({"id":1,"method":"ping"})"
                        "\n";
    std::copy(first.begin(), first.end(), buf);
    return first.size();
  };
  std::vector<std::string> written;
  Status served = ServeMCP(reader, [&](std::string_view line) { written.emplace_back(line); });
  ASSERT_FALSE(served);
  // The reader's message has to come out unchanged, with nothing put before or after it.
  EXPECT_EQ(served.error().message(), "read standard input: input/output error");
  EXPECT_EQ(written, (std::vector<std::string>{pong("1")}));
}

// --- the command as a process

struct McpProcess : testing::Test {
  // Belongs to one test, since the framework builds a new fixture for each, so a state.json
  // written by one test does not affect the next.
  testutil::TempDir home;
  // Hands over the whole input and returns once the program has ended, with its status and both
  // output streams.
  testutil::ProgramResult run(const std::string& input) {
    // The logs are directed into the temporary home too.
    return testutil::runProgram(TAVRIN_BINARY, {"mcp"},
                                {{"TAVRIN_HOME", home.path()}, {"TAVRIN_LOG_DIR", home / "logs"}},
                                "", input);
  }
};

TEST_F(McpProcess, WritesOnlyResponseLines) {
  // Of these lines the blank ones and the notification stay silent. The preview call, the list and
  // the final ping are answered, which makes three lines, though the ping has no line feed at its
  // end.
  std::string input =
      "\n   \n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n" +
      toolCall("preview_markdown", R"({"markdown":"# Hi"})") + "\r\n" + "[1]\n" +
      R"({"id":"end","method":"ping"})";
  auto r = run(input);
  EXPECT_EQ(r.status, 0) << r.err;
  // Stops the test on a wrong count, because the code below cuts the output at its line feeds.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  std::string_view out = r.out;
  std::string first(out.substr(0, out.find('\n') + 1));
  EXPECT_FALSE(decodeResult(first).isError) << first;
  // Checks the last two answers together, which also fixes their order.
  EXPECT_TRUE(out.ends_with(kParseError + pong(R"("end")")));
}

// The tools follow the choices saved in the window: with "highlight" the preview colours code
// inline and the page by classes; without a saved state both stay plain.
TEST_F(McpProcess, ToolsFollowTheSavedHighlightChoice) {
  const std::string input =
      toolCall("preview_markdown", R"({"markdown":"```python\nreturn 1\n```\n"})") + "\n" +
      toolCall("convert_to_html", R"({"markdown":"```python\nreturn 1\n```\n"})") + "\n";
  // The order matters: state.json stays in the home folder once written, so the run without the
  // saved choice has to come first.
  for (bool saved : {false, true}) {
    if (saved) testutil::spit(home / "state.json", R"({"settings":{"highlight":true}})");
    auto r = run(input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string_view out = r.out;
    // The preview was requested first, so its answer ends at the first line feed and the page
    // takes the rest.
    size_t split = out.find('\n') + 1;
    ToolResult preview = decodeResult(std::string(out.substr(0, split)));
    ToolResult page = decodeResult(std::string(out.substr(split)));
    ASSERT_FALSE(preview.isError || page.isError) << r.out;
    // Compares "found" with "saved", so the coloured span must be present in one run and absent in
    // the other.
    EXPECT_EQ(preview.text.find("<span style=\"color:#6d28d9\">return</span>") != std::string::npos,
              saved)
        << preview.text;
    EXPECT_EQ(page.text.find("<span class=\"tk-k\">return</span>") != std::string::npos, saved)
        << page.text.substr(0, 400);
  }
}

TEST_F(McpProcess, OverlongLineEndsWithStatusOne) {
  // The ping after the long line must stay unanswered: the process ends instead of looking for the
  // next line.
  auto r = run(std::string(40u << 20, 'x') + "\n" +
               R"({"id":1,"method":"ping"})"
               "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("line longer than"), std::string::npos) << r.err;
}

TEST_F(McpProcess, PdfWithoutABrowserCarriesThePrintPageAsAnError) {
  testutil::TempDir emptyPath;
  // PATH names an empty folder, so a search through it finds no browser.
  auto r = testutil::runProgram(TAVRIN_BINARY, {"mcp"},
                                {{"TAVRIN_HOME", home.path()},
                                 {"PATH", emptyPath.path()},
                                 {"ProgramFiles", std::nullopt},
                                 {"ProgramFiles(x86)", std::nullopt}},
                                "", toolCall("convert_to_pdf", R"({"markdown":"# Hi"})") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ToolResult pdf = decodeResult(r.out);
  // Marked as an error although it carries a usable page, so a client can tell that it did not
  // receive a PDF.
  EXPECT_TRUE(pdf.isError);
  const std::string notice =
      "no Chromium-family browser for PDF; print HTML was returned instead\n";
  ASSERT_TRUE(pdf.text.starts_with(notice)) << pdf.text.substr(0, 200);
  // The page starts right after the notice's line feed, so a client can separate the two at the
  // first line end.
  EXPECT_TRUE(pdf.text.substr(notice.size()).starts_with("<!DOCTYPE html>\n")) << pdf.text;
  EXPECT_NE(pdf.text.find("Hi"), std::string::npos);
}

// A client that stops reading must not kill the server: it answers into the void and ends
// normally when its input ends.
TEST_F(McpProcess, ClosedOutputIsNotFatal) {
  // With a thousand requests, the server has to carry on long after its first write has failed.
  std::string input;
  for (int i = 0; i < 1000; ++i)
    input += R"({"id":1,"method":"tools/list"})"
             "\n";
  // The input comes from a file, so the test has no pipe to feed while the server runs.
  testutil::spit(home / "in", input);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);  // nobody will ever read the responses
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (home / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string env = "TAVRIN_HOME=" + home.path();
  std::string program = TAVRIN_BINARY, command = "mcp";
  char* argv[] = {program.data(), command.data(), nullptr};
  // The child gets this one variable and nothing of the test's own environment.
  char* envp[] = {env.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default; in that
  // case the message names the signal.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs the server with its requests on a pipe, as an assistant's client connects it, and
// returns its standard output once the input has ended.
std::string serveThroughPipe(const std::string& home, const std::string& input) {
  int in[2];
  EXPECT_EQ(::pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end becomes standard input but also stays open in the child under its old number, so
  // a path such as /proc/self/fd/3 may lead to the request pipe as well.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // While the child held a copy of the write end, its own input would never end and waitpid below
  // would wait forever.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  // The output goes to a file and not to a second pipe, so the server cannot block on a full pipe
  // while this side is still writing requests.
  posix_spawn_file_actions_addopen(&actions, 1, (home + "/out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string env = "TAVRIN_HOME=" + home;
  std::string program = TAVRIN_BINARY, command = "mcp";
  char* argv[] = {program.data(), command.data(), nullptr};
  char* envp[] = {env.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  // Writes all requests in one call; closing the write end afterwards is what the server sees as
  // the end of its input.
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  int status = 0;
  // The output file is read only after the process has ended, when it is complete.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return testutil::slurp(home + "/out");
}

// Pictures named by a client are never devices or the server's own request pipe: each becomes
// linked text, the request is answered and the next one is still read.
TEST_F(McpProcess, PicturesThatAreNoFilesNeitherHangNorCrashTheServer) {
  std::string input;
  // Reading descriptor 0 as a picture would swallow the requests that follow, and /dev/zero never
  // comes to an end. The last entry reaches the same device through a file URL.
  for (const char* picture :
       {"/proc/self/fd/3", "/proc/self/fd/0", "/dev/zero", "file:///dev/zero"}) {
    input +=
        toolCall("convert_to_docx", std::string("{\"markdown\":\"![x](") + picture + ")\"}") + "\n";
  }
  input += R"({"id":"end","method":"ping"})"
           "\n";
  std::string out = serveThroughPipe(home.path(), input);
  // Four conversions and the closing ping.
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out.substr(0, 500);
  std::string_view rest = out;
  for (int i = 0; i < 4; ++i) {
    std::string line(rest.substr(0, rest.find('\n') + 1));
    // Taking off each conversion's answer leaves only the ping's for the final comparison.
    rest.remove_prefix(line.size());
    EXPECT_FALSE(decodeResult(line).isError) << line.substr(0, 300);
  }
  // The ping is sent last, so its answer shows that no picture consumed the requests behind it.
  EXPECT_EQ(rest, pong(R"("end")"));
}

TEST_F(McpProcess, UnusableSettingsFolderServesNothing) {
  // A regular file stands where the settings folder should be, so the folder cannot be created.
  testutil::spit(home / "file", "");
  std::filesystem::create_directories(home / "corrupt");
  // The comma after "x" has no member behind it, so parsing stops at the closing brace, the 28th
  // character, which is the column named in the expected message.
  testutil::spit(home / "corrupt/state.json", R"({"settings": {"style": "x",}})");
  struct Case {
    std::string folder, error;
  } cases[] = {
      {home / "file", "mkdir " + home / "file: not a directory\n"},
      // A folder that cannot be written: the first save of the settings fails.
      {"/proc", "open /proc/state.json: no such file or directory\n"},
      {home / "corrupt",
       home / "corrupt/state.json is not valid JSON (line 1, column 28); fix or remove it\n"},
  };
  // A valid ping is waiting each time, so the empty output shows that the settings are checked
  // before any request is answered.
  for (const Case& c : cases) {
    auto r = testutil::runProgram(TAVRIN_BINARY, {"mcp"}, {{"TAVRIN_HOME", c.folder}}, "",
                                  R"({"id":1,"method":"ping"})"
                                  "\n");
    EXPECT_EQ(r.status, 1) << c.folder;
    EXPECT_EQ(r.out, "") << c.folder;
    EXPECT_EQ(r.err, c.error);
  }
}

}  // namespace
}  // namespace tavrin::engine
