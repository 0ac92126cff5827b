// Conversions to HTML write session-log entries. This binary points TAVRIN_LOG_DIR at a
// temporary folder first, so no test run writes into the user's cache.
#include <gtest/gtest.h>

#include <cstdlib>

#include "html/html_fragment.h"
#include "log/logger.h"
#include "support/files.h"
#include "support/json.h"

namespace tavrin::convert {
namespace {

// Global environments are set up before the first test and torn down after the last, so the
// variable is in place for every test in this binary.
class TempLogDir : public ::testing::Environment {
 public:
  void SetUp() override {
    auto dir = createTempDir("", "tavrin-convert-logs-*");
    ASSERT_TRUE(dir.has_value());
    dir_ = *dir;
    ::setenv("TAVRIN_LOG_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { removeAllQuietly(dir_); }

 private:
  std::string dir_;
};

// Registration happens during static initialisation, before main. The framework takes ownership of
// the object and deletes it, so nothing here may.
const auto* const kTempLogDir = ::testing::AddGlobalTestEnvironment(new TempLogDir);

// Reads the whole current log again and parses each line after the first `skip`. A line that does
// not parse fails the test and is left out of the result.
std::vector<Json> entriesAfter(size_t skip) {
  auto text = readFile(log::Get().currentLogPath());
  EXPECT_TRUE(text.has_value());
  std::vector<Json> out;
  size_t pos = 0, index = 0;
  while (text && pos < text->size()) {
    size_t end = text->find('\n', pos);
    if (index++ >= skip) {
      auto entry = parseJson(std::string_view(*text).substr(pos, end - pos));
      EXPECT_TRUE(entry.has_value());
      if (entry) out.push_back(*entry);
    }
    pos = end + 1;
  }
  return out;
}

TEST(HtmlSessionLog, EveryConversionWritesBothDebugEntriesWithItsSizes) {
  // The log may already hold entries, such as those of an earlier test, so they are counted first
  // and skipped later.
  size_t before = entriesAfter(0).size();
  auto empty = ConvertToHTML("");
  auto some = ConvertToHTML("| a |\n|---|\n| b |\n");
  ASSERT_TRUE(empty.has_value());
  ASSERT_TRUE(some.has_value());
  auto entries = entriesAfter(before);
  ASSERT_EQ(entries.size(), 4u);
  // In call order, with two entries for each conversion. The table is three lines of six bytes,
  // newlines included, hence 18.
  const struct {
    const char* message;
    const char* key;
    size_t value;
  } expected[] = {{"Converting markdown to HTML", "input_length", 0},
                  {"HTML conversion completed", "output_length", empty->size()},
                  {"Converting markdown to HTML", "input_length", 18},
                  {"HTML conversion completed", "output_length", some->size()}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i]["level"], "DEBUG");
    EXPECT_EQ(entries[i]["message"], expected[i].message);
    // Comparing the whole object also fails on an extra member.
    EXPECT_EQ(entries[i]["data"], Json({{expected[i].key, expected[i].value}}));
    EXPECT_TRUE(entries[i]["caller_info"].get<std::string>().starts_with("html_fragment.cpp:"));
  }
  EXPECT_GT(some->size(), 0u);
}

}  // namespace
}  // namespace tavrin::convert
