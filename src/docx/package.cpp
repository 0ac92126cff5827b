// The package around the main document: relationship parts, content types, and the ZIP file.
#include <algorithm>

#include "docx/document.h"
#include "docx/template.h"
#include "docx/xml_text.h"
#include "docx/zip.h"
#include "support/files.h"

namespace tavrin::docx {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendEscaped(out, value);
  out += '"';
}

std::string relationshipsXml(const std::vector<Relationship>& relationships) {
  std::string out(kDeclaration);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Relationship& r : relationships) {
    out += "<Relationship";
    attribute(out, "Id", r.id);
    attribute(out, "Type", r.type);
    attribute(out, "Target", r.target);
    if (!r.targetMode.empty()) attribute(out, "TargetMode", r.targetMode);
    out += "></Relationship>";
  }
  out += "</Relationships>";
  return out;
}

}  // namespace

std::string DocxDocument::documentRelationshipsXml() const {
  return relationshipsXml(relationships_);
}

std::string DocxDocument::packageRelationshipsXml() const {
  return relationshipsXml(template_->packageRelationships);
}

std::string DocxDocument::contentTypesXml() const {
  std::string out(kDeclaration);
  out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const ContentTypeDefault& d : contentDefaults_) {
    out += "<Default";
    attribute(out, "Extension", d.extension);
    attribute(out, "ContentType", d.contentType);
    out += "></Default>";
  }
  for (const ContentTypeOverride& o : contentOverrides_) {
    out += "<Override";
    attribute(out, "PartName", o.partName);
    attribute(out, "ContentType", o.contentType);
    out += "></Override>";
  }
  out += "</Types>";
  return out;
}

Result<std::string> DocxDocument::packageBytes() const {
  std::vector<ZipEntry> entries;
  entries.reserve(template_->parts.size() + media_.size());
  auto written = [](std::string_view name) {
    return name == kContentTypesPart || name == kPackageRelsPart || name == kDocumentPart ||
           name == kDocumentRelsPart || name == kStylesPart;
  };
  for (const TemplatePartBytes& part : template_->parts) {
    if (!written(part.name)) entries.push_back({part.name, std::string(part.bytes), true});
  }
  entries.push_back({std::string(kContentTypesPart), contentTypesXml(), true});
  entries.push_back({std::string(kDocumentRelsPart), documentRelationshipsXml(), true});
  entries.push_back({std::string(kPackageRelsPart), packageRelationshipsXml(), true});
  entries.push_back({std::string(kDocumentPart), documentXml(), true});
  entries.push_back(
      {std::string(kStylesPart), std::string(kDeclaration) + template_->styles, true});
  for (const Media& m : media_) entries.push_back({m.name, m.bytes, true});

  std::stable_sort(entries.begin(), entries.end(),
                   [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
  return writeZip(entries);
}

Status DocxDocument::saveDocx(const std::string& path) const {
  if (path.empty()) return fail("Destination file path is empty");
  auto bytes = packageBytes();
  if (!bytes) return std::unexpected(bytes.error());
  return writeFile(path, *bytes, 0644);
}

}  // namespace tavrin::docx
