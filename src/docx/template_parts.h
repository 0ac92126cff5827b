// The base template's parts as compiled into the program from src/docx/template, by part name
// ("word/styles.xml"). The bytes are static and shared read-only by every document.
#pragma once

#include <span>
#include <string_view>

namespace tavrin::docx {

struct TemplatePart {
  std::string_view name;
  std::string_view bytes;
};

// Sorted by name.
std::span<const TemplatePart> templateParts();

}  // namespace tavrin::docx
