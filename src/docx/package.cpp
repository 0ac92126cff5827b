// The package around the main document: relationship parts, content types, and the ZIP file.
#include <algorithm>

#include "docx/document.h"
#include "docx/relationships.h"
#include "docx/template.h"
#include "docx/xml_text.h"
#include "docx/zip.h"
#include "support/files.h"

namespace tavrin::docx {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Starts with the separating space, so calls can follow the tag name or one another directly. The
// value is escaped; the name goes out as given and must already be a valid XML name.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendEscaped(out, value);
  out += '"';
}

}  // namespace

std::string DocxDocument::documentRelationshipsXml() const { return relationships_->xml(); }

// Built afresh on each call from the template's list alone; the document's pictures and links go
// to relationships_ instead.
std::string DocxDocument::packageRelationshipsXml() const {
  return RelationshipList(template_->packageRelationships).xml();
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

Result<std::string> DocxDocument::packageBytes() {
  // The written parts are held here; the entries only view them and the template's bytes. The
  // main document and its relationships, long in a long document, come compressed already.
  const std::string contentTypes = contentTypesXml();
  const std::string packageRels = packageRelationshipsXml();
  // The styles text carries no XML declaration (mergeStyles, for one, starts it at the root tag),
  // so it is put in front here.
  const std::string styles = std::string(kDeclaration) + template_->styles;
  // Declared out here to outlive writeZip: closing a part leaves its last compressed stretch in
  // the caller's string, and the content handed on refers to it.
  std::string documentEnd, documentRelsEnd;
  auto document = closeDocumentXml(documentEnd);
  if (!document) return fail(wrap("zip write", document.error()));
  auto documentRels = relationships_->compressed(documentRelsEnd);
  if (!documentRels) return fail(wrap("zip write", documentRels.error()));

  std::vector<ZipPart> parts;
  parts.reserve(template_->parts.size() + media_.size());
  // Names the parts made in this method. The template's own copies of them are skipped, or the
  // archive would get two entries of one name.
  auto written = [](std::string_view name) {
    return name == kContentTypesPart || name == kPackageRelsPart || name == kDocumentPart ||
           name == kDocumentRelsPart || name == kStylesPart;
  };
  for (const TemplatePartBytes& part : template_->parts) {
    if (!written(part.name)) parts.push_back({part.name, part.bytes});
  }
  parts.push_back({kContentTypesPart, contentTypes});
  // No plain bytes are given: the entry points at content already deflated, with its pieces, size
  // and checksum.
  parts.push_back({kDocumentRelsPart, {}, true, &*documentRels});
  parts.push_back({kPackageRelsPart, packageRels});
  parts.push_back({kDocumentPart, {}, true, &*document});
  parts.push_back({kStylesPart, styles});
  for (const Media& m : media_) parts.push_back({m.name, m.bytes});

  // Sorting by name makes the order of entries independent of the template's order and of the
  // pushes above.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const ZipPart& a, const ZipPart& b) { return a.name < b.name; });
  return writeZip(parts);
}

// The archive is complete in memory before writeFile is called, so a failure while building it
// leaves whatever stands at path untouched.
Status DocxDocument::saveDocx(const std::string& path) {
  if (path.empty()) return fail("Destination file path is empty");
  auto bytes = packageBytes();
  if (!bytes) return std::unexpected(bytes.error());
  return writeFile(path, *bytes, 0644);
}

}  // namespace tavrin::docx
