// A template made of the built-in one and a user's Word file: the file gives the styles, theme,
// fonts and page settings, the built-in template everything else, so the body written by the
// program fits either.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "docx/template.h"
#include "support/error.h"

namespace tavrin::docx {

// A reference file past this size is refused before it is read; an entry taken from it may not
// inflate past kMaxReferencePartBytes.
inline constexpr size_t kMaxReferenceFileBytes = 64 * 1024 * 1024;
inline constexpr size_t kMaxReferencePartBytes = 16 * 1024 * 1024;

// The base template with the package's styles merged in: every style of the package, then each
// built-in style whose id the package lacks (so the program's own styles still exist). Its
// theme and font table replace the built-in ones when it has them, and its page size and
// margins replace the built-in ones. The numbering stays the built-in one, which the list
// writer's numbers refer to. Fails when the bytes are not a Word package.
Result<std::shared_ptr<const TemplateModel>> templateWithReference(const TemplateModel& base,
                                                                   std::string_view package);

// The same for a file: "reference document P: not a Word file (reason)" when it is not one.
Result<std::shared_ptr<const TemplateModel>> templateWithReferenceFile(const TemplateModel& base,
                                                                       const std::string& path);

}  // namespace tavrin::docx
