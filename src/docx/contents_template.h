// A template ready for a contents field: paragraph styles for its entries and a setting that
// makes Word refresh the field (and so its page numbers) when the document is opened.
#pragma once

#include <memory>

#include "docx/template.h"
#include "support/error.h"

namespace tavrin::docx {

// The paragraph style of a contents entry for a heading of the level (1 to 3): "TOC1".."TOC3".
std::string contentsEntryStyle(int level);

// The model with the entry styles TOC1 to TOC3, indented by level, added where its styles lack
// them (a reference file's own stay), and with w:updateFields on in its settings. Fails when the
// model has no settings part.
Result<std::shared_ptr<const TemplateModel>> templateWithContents(const TemplateModel& model);

}  // namespace tavrin::docx
