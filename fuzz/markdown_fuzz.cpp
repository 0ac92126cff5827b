// Parse and render arbitrary bytes: nothing may crash, leak or run into undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "markdown/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = tavrin::markdown::parse(tavrin::markdown::normaliseLineEndings(input));
  std::string html = tavrin::markdown::renderHtml(*doc);
  // The parser normalises line ends itself as it copies its input: the same document either way.
  auto raw = tavrin::markdown::parse(input);
  if (tavrin::markdown::renderHtml(*raw, size) != html) __builtin_trap();
  // The HTML export parses and writes one block at a time and gives back memory as it goes:
  // the same bytes as the whole tree.
  if (tavrin::markdown::markdownToHtml(input) != html) __builtin_trap();
  return 0;
}
