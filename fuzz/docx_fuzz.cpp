// Feeds bytes to the Word export as Markdown, repeated as many times as the first byte says so
// that short inputs also make parts long enough to be compressed in several stretches. Checks
// that the package reads back, and that its main document and relationship parts hold exactly
// what the document model writes for the same Markdown.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docx/zip.h"
#include "word/docx_pipeline.h"

namespace {

// Says which check failed; libFuzzer keeps the input that aborts.
#define check(ok)                                      \
  do {                                                 \
    if (!(ok)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #ok); \
      std::abort();                                    \
    }                                                  \
  } while (false)

constexpr size_t kMaxMarkdown = 2 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrin;
  if (size < 2) return 0;
  const size_t copies = size_t{data[0]} + 1;
  std::string_view piece(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string markdown;
  for (size_t i = 0; i < copies && markdown.size() + piece.size() <= kMaxMarkdown; ++i) {
    markdown += piece;
  }

  // The folder for relative pictures is one that holds none.
  auto doc = convert::BuildDocx(markdown, "default", "/nonexistent");
  if (!doc) return 0;
  const std::string documentXml = doc->documentXml();
  const std::string relationshipsXml = doc->documentRelationshipsXml();
  auto package = doc->packageBytes();
  check(package.has_value());
  auto entries = docx::readZip(*package);
  check(entries.has_value());
  int found = 0;
  for (const docx::ZipEntry& e : *entries) {
    if (e.name == "word/document.xml") {
      check(e.data == documentXml);
      ++found;
    } else if (e.name == "word/_rels/document.xml.rels") {
      check(e.data == relationshipsXml);
      ++found;
    }
  }
  check(found == 2);
  // Packaging leaves the document as it was: a second package holds the same parts. (Its bytes
  // are compared by the golden tests; the compressor was once seen here, under the sanitizers,
  // to pick a different but equally valid encoding for the same part.)
  auto again = doc->packageBytes();
  check(again.has_value());
  auto againEntries = docx::readZip(*again);
  check(againEntries.has_value() && againEntries->size() == entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    check((*againEntries)[i].name == (*entries)[i].name);
    check((*againEntries)[i].data == (*entries)[i].data);
  }
  return 0;
}
