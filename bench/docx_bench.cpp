// Building and packaging Word documents: body serialisation and the Deflate ZIP dominate.
#include <benchmark/benchmark.h>

#include <string>

#include "docx/document.h"
#include "docx/xml_text.h"
#include "word/docx_pipeline.h"

namespace {

using tavrin::docx::DocxDocument;

// A document of n paragraphs of about 100 characters each, every third with a bold run and,
// when asked, every paragraph with a link (each link adds a relationship to the package).
DocxDocument documentOf(int paragraphs, bool links = false) {
  auto doc = DocxDocument::fromTemplate();
  for (int i = 0; i < paragraphs; ++i) {
    auto* p = doc->appendEmptyParagraph();
    doc->appendRun(p, "The quick brown fox jumps over the lazy dog & keeps <running> ");
    auto* r = doc->appendRun(p, " through the \"tall\" grass\tand the reeds.");
    if (i % 3 == 0) r->setBold();
    if (links) doc->appendHyperlinkRun(p, "more", "https://example.com/page/" + std::to_string(i));
  }
  return std::move(*doc);
}

void BM_DocumentXml(benchmark::State& state) {
  DocxDocument doc = documentOf(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string xml = doc.documentXml();
    bytes = xml.size();
    benchmark::DoNotOptimize(xml);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DocumentXml)->Arg(1000)->Arg(10000);

void BM_PackageBytes(benchmark::State& state) {
  DocxDocument doc = documentOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto bytes = doc.packageBytes();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PackageBytes)->Arg(0)->Arg(1000)->Arg(10000);

void BM_PackageBytesWithLinks(benchmark::State& state) {
  DocxDocument doc = documentOf(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    auto bytes = doc.packageBytes();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PackageBytesWithLinks)->Arg(10000);

void BM_EscapeXml(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += "plain words, <tags> & \"quotes\", caf\u00e9 \u4e2d\u6587\n";
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::docx::escapeXml(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeXml);

// The whole export of a Markdown text of about n kilobytes of prose, lists, code, tables and links.
void BM_MarkdownToDocx(benchmark::State& state) {
  std::string markdown;
  for (int i = 0; markdown.size() < static_cast<size_t>(state.range(0)) * 1024; ++i) {
    std::string n = std::to_string(i);
    markdown += "## Section " + n +
                "\n\nSome *prose* with **bold**, `code` and a [link](https://example.com/" + n +
                ") & escapes < >.\n\n- first\n- second [ref](https://example.org/" + n +
                ")\n  - nested\n\n```c\nint f(void) {\n  return " + n +
                ";\n}\n```\n\n| a | b |\n|---|--:|\n| " + n + " | *x* |\n\n";
  }
  for (auto _ : state) {
    auto bytes = tavrin::convert::MarkdownToDocxBytesWithOptions(markdown, "default", "");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markdown.size()));
}
BENCHMARK(BM_MarkdownToDocx)->Arg(20)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
