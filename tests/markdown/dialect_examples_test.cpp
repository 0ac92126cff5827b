// The worked examples of the dialect: Markdown in, HTML out.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "html_compare.h"
#include "markdown/markdown.h"

namespace tavrin::markdown {
namespace {

struct Example {
  std::string name, markdown, html;
};

std::vector<Example> loadExamples() {
  std::ifstream in(TAVRIN_SOURCE_DIR "/tests/markdown/dialect_examples.json");
  std::vector<Example> out;
  for (const auto& e : nlohmann::json::parse(in))
    out.push_back({e.at("name"), e.at("markdown"), e.at("html")});
  return out;
}

TEST(DialectExamples, EachRendersAsGiven) {
  auto examples = loadExamples();
  ASSERT_EQ(examples.size(), 36u);
  for (const auto& e : examples) {
    SCOPED_TRACE(e.name);
    std::string html = renderHtml(*parse(e.markdown));
    EXPECT_EQ(test::withoutTagSpacing(html), test::withoutTagSpacing(e.html)) << html;
  }
}

}  // namespace
}  // namespace tavrin::markdown
