// Time the service spends on one keystroke of a long document previewed as edits: the median of
// edits spread over a generated document, rendered around the edit (as the service does) and,
// for comparison, as the service did before: the whole text rendered again and the changed span
// of its HTML found by comparing it with the last.
//
//   preview_edit_timing [size in KB, default 5000] [edits, default 50]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/service_preview.h"
#include "engine/export.h"
#include "markdown/markdown.h"

namespace {

using tavrin::desktop::PreviewDelta;
using tavrin::desktop::PreviewSession;
using tavrin::desktop::TextEdit;
using tavrin::desktop::utf16Length;

// The document bench/page_latency.mjs generates: headings, paragraphs with inline markup, lists,
// a table and code, repeated.
std::string makeDocument(size_t kb) {
  std::string text = "# Benchmark document\n\n";
  for (size_t n = 0; text.size() < kb * 1024; ++n) {
    const std::string i = std::to_string(n);
    text += "## Section " + i + "\n\nParagraph " + i +
            " with **bold**, *italic*, `code` and a [link](https://example.com/" + i +
            "). It runs on for a\nwhile so that lines wrap in the preview the way real prose does, "
            "with commas, clauses and words.\n\n- first item of list " +
            i +
            "\n- second item with `inline code`\n  1. nested ordered item\n  2. another one\n\n"
            "| Column A | Column B | Total |\n|:---------|:--------:|------:|\n| a" +
            i + "     | b" + i + "     | " + i +
            "   |\n| more     | cells    | 42    |\n\n```\ncode block " + i +
            "\n  indented line\n```\n\n> A quoted line in section " + i + ".\n\n";
  }
  return text;
}

struct Timing {
  double median = 0;
  double max = 0;
  size_t part = 0;
};

// The places of the edits: after "Paragraph " in `edits` paragraphs spread over the text.
std::vector<size_t> editPlaces(const std::string& text, size_t edits) {
  std::vector<size_t> places;
  for (size_t k = 0; k < edits; ++k) {
    size_t at = text.find("Paragraph ", (text.size() / edits) * k);
    if (at != std::string::npos) places.push_back(at + 10);
  }
  return places;
}

Timing summary(std::vector<double> ms, size_t part) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back(), part};
}

// Types one character at each place, then takes it out again.
Timing measure(const std::string& text, size_t edits) {
  PreviewSession session;
  PreviewDelta d = session.Edit(0, TextEdit{0, 0, text});
  if (!d.ok) {
    std::fprintf(stderr, "first preview failed: %s\n", d.error.c_str());
    std::exit(1);
  }
  uint64_t revision = d.revision;
  std::vector<double> ms;
  for (size_t at : editPlaces(text, edits)) {
    const size_t from = utf16Length(std::string_view(text).substr(0, at));
    for (const TextEdit& edit : {TextEdit{from, 0, "x"}, TextEdit{from, 1, ""}}) {
      auto start = std::chrono::steady_clock::now();
      d = session.Edit(revision, edit);
      auto took = std::chrono::steady_clock::now() - start;
      if (!d.ok) {
        std::fprintf(stderr, "edit failed: %s\n", d.error.c_str());
        std::exit(1);
      }
      revision = d.revision;
      ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
  }
  return summary(std::move(ms), session.renders().part);
}

// The same edits the way the service made them before: the new text, its whole render, and the
// changed span of the HTML against the last (the block map's change left out).
Timing measureWhole(const std::string& text, size_t edits) {
  auto html = tavrin::engine::PreviewHTML(text);
  std::string current = text;
  std::vector<double> ms;
  for (size_t at : editPlaces(text, edits)) {
    for (int typed = 0; typed < 2; ++typed) {
      auto start = std::chrono::steady_clock::now();
      std::string next = typed == 0 ? current.substr(0, at) + "x" + current.substr(at)
                                    : current.substr(0, at) + current.substr(at + 1);
      tavrin::markdown::BlockSpanRecorder spans;
      auto rendered = tavrin::engine::PreviewHTML(next);
      TextEdit change = tavrin::desktop::changedSpan(*html, *rendered);
      auto took = std::chrono::steady_clock::now() - start;
      if (change.inserted.size() > next.size()) std::exit(1);  // keeps the work from going away
      current = std::move(next);
      html = std::move(rendered);
      ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
  }
  return summary(std::move(ms), 0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t kb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  const size_t edits = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  const std::string text = makeDocument(kb);
  Timing part = measure(text, edits);
  Timing defined = measure(text + "\n[unused]: /u\n", edits);
  Timing whole = measureWhole(text, edits);
  std::printf("document %zu KB, %zu edits (typed and taken out)\n", text.size() / 1024, 2 * edits);
  std::printf("around the edit: median %.2f ms, max %.2f ms (%zu rendered in part)\n", part.median,
              part.max, part.part);
  std::printf("same, with a link definition: median %.2f ms, max %.2f ms (%zu rendered in part)\n",
              defined.median, defined.max, defined.part);
  std::printf("whole text:      median %.2f ms, max %.2f ms\n", whole.median, whole.max);
  return 0;
}
