// The base template, read once from the compiled-in parts into the pieces a document copies:
// relationships, content types, the section properties, and every part's bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.h"
#include "support/error.h"

namespace tavrin::docx {

struct TemplatePartBytes {
  std::string name;
  std::string_view bytes;  // static data
};

struct TemplateModel {
  std::vector<TemplatePartBytes> parts;  // every part of the template, sorted by name
  std::vector<Relationship> documentRelationships;
  std::vector<Relationship> packageRelationships;
  std::vector<ContentTypeDefault> contentDefaults;
  std::vector<ContentTypeOverride> contentOverrides;
  std::string sectionProperties;  // the w:sectPr element, without layout white space
  std::string styles;             // styles.xml without its declaration line
  int mediaCount = 0;             // parts under word/media/
  // Bytes of parts that come from a file rather than the program, viewed by `parts`; shared so
  // that a copy of the model views the same bytes.
  std::vector<std::shared_ptr<const std::string>> ownedBytes;
};

// The parsed built-in template, shared read-only; built on first use (thread-safe).
Result<std::shared_ptr<const TemplateModel>> baseTemplate();

// Parses a template from its parts (exposed for tests that feed a damaged template).
Result<std::shared_ptr<const TemplateModel>> parseTemplate(std::vector<TemplatePartBytes> parts);

// The part names written from the model rather than copied.
inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
inline constexpr std::string_view kPackageRelsPart = "_rels/.rels";
inline constexpr std::string_view kDocumentPart = "word/document.xml";
inline constexpr std::string_view kDocumentRelsPart = "word/_rels/document.xml.rels";
inline constexpr std::string_view kStylesPart = "word/styles.xml";

}  // namespace tavrin::docx
