/*
 * Turns the raw parts of a template package into a TemplateModel. parseTemplate sorts the parts,
 * checks that the required ones are there, then fills the model from each with small string
 * scanners instead of a full XML parser: elements reads tags into attribute maps, and
 * relationships and the content-type loops turn those into records. A missing part, main
 * relationship or section properties ends the parse with an error. baseTemplate runs the same
 * parse once over the compiled-in parts and hands out the shared result.
 */
#include "docx/template.h"

#include <algorithm>
#include <map>

#include "docx/template_parts.h"
#include "support/strings.h"

namespace tavrin::docx {
namespace {

constexpr std::string_view kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// Works in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<". An
// ampersand that starts none of the five listed entities is copied as it stands.
std::string unescapeXml(std::string_view s) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (s.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// The attributes of every start tag named tag ("<Relationship ...>"), in document order. The
// template's relationship and content-type parts are flat lists of such elements.
std::vector<std::map<std::string, std::string, std::less<>>> elements(std::string_view xml,
                                                                      std::string_view tag) {
  std::vector<std::map<std::string, std::string, std::less<>>> out;
  std::string open = "<" + std::string(tag);
  for (size_t pos = xml.find(open); pos != std::string_view::npos; pos = xml.find(open, pos)) {
    // Stepping past the match first means that the continue below resumes the search further on
    // and cannot find the same tag again.
    pos += open.size();
    if (pos >= xml.size() || (xml[pos] != ' ' && xml[pos] != '/' && xml[pos] != '>' &&
                              xml[pos] != '\n' && xml[pos] != '\t' && xml[pos] != '\r')) {
      continue;  // a longer name ("<Relationships")
    }
    size_t end = xml.find('>', pos);
    // An unterminated tag ends the scan; the elements collected before it are still returned.
    if (end == std::string_view::npos) break;
    std::string_view attrs = xml.substr(pos, end - pos);
    std::map<std::string, std::string, std::less<>> element;
    size_t i = 0;
    while (i < attrs.size()) {
      size_t eq = attrs.find('=', i);
      // This is the usual way out: after the last attribute only white space or the "/" of a
      // self-closing tag remains, with no "=" in it.
      if (eq == std::string_view::npos) break;
      std::string_view name = trimSpace(attrs.substr(i, eq - i));
      size_t quoteAt = eq + 1;
      while (quoteAt < attrs.size() && attrs[quoteAt] == ' ') ++quoteAt;
      if (quoteAt >= attrs.size()) break;
      char quote = attrs[quoteAt];
      // The value ends at the same quote character that opened it, so the other kind may appear
      // inside.
      size_t close = attrs.find(quote, quoteAt + 1);
      if (close == std::string_view::npos) break;
      element[std::string(name)] = unescapeXml(attrs.substr(quoteAt + 1, close - quoteAt - 1));
      i = close + 1;
    }
    out.push_back(std::move(element));
    pos = end;
  }
  return out;
}

// An absent attribute reads as an empty string, so callers cannot tell it from an empty one.
std::string attr(const std::map<std::string, std::string, std::less<>>& element,
                 std::string_view name) {
  auto it = element.find(name);
  return it == element.end() ? std::string() : it->second;
}

std::vector<Relationship> relationships(std::string_view xml) {
  std::vector<Relationship> out;
  for (const auto& e : elements(xml, "Relationship")) {
    out.push_back({attr(e, "Id"), attr(e, "Type"), attr(e, "Target"), attr(e, "TargetMode")});
  }
  return out;
}

// Drops the white space that lays out the template file between tags; the section
// properties hold no text of their own, so nothing of meaning is lost.
std::string compactMarkup(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  for (size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '>') {
      out += '>';
      size_t j = i + 1;
      while (j < xml.size() &&
             (xml[j] == ' ' || xml[j] == '\n' || xml[j] == '\r' || xml[j] == '\t'))
        ++j;
      // Stops one short of the "<" because the loop's ++i then lands on it. White space followed
      // by anything else is kept: "<a>  <b>" becomes "<a><b>", but "<a>  x" is unchanged.
      if (j < xml.size() && xml[j] == '<') i = j - 1;
      continue;
    }
    out += xml[i];
  }
  return out;
}

// The part without its XML declaration line and the white space after it.
std::string_view withoutDeclaration(std::string_view xml) {
  if (!hasPrefix(xml, "<?xml")) return xml;
  size_t end = xml.find("?>");
  // A declaration that never closes leaves the part as it was.
  if (end == std::string_view::npos) return xml;
  xml.remove_prefix(end + 2);
  while (!xml.empty() && (xml.front() == '\n' || xml.front() == '\r')) xml.remove_prefix(1);
  return xml;
}

// Returns a pointer into parts, or null when no part has that name.
const TemplatePartBytes* findPart(const std::vector<TemplatePartBytes>& parts,
                                  std::string_view name) {
  for (const auto& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

}  // namespace

Result<std::shared_ptr<const TemplateModel>> parseTemplate(std::vector<TemplatePartBytes> parts) {
  std::sort(parts.begin(), parts.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  // This check is what lets the findPart results below be dereferenced without a null test.
  for (std::string_view required :
       {kContentTypesPart, kPackageRelsPart, kDocumentPart, kDocumentRelsPart, kStylesPart}) {
    if (!findPart(parts, required))
      return fail("template part " + std::string(required) + " missing");
  }
  auto model = std::make_shared<TemplateModel>();

  model->packageRelationships = relationships(findPart(parts, kPackageRelsPart)->bytes);
  bool hasMain = std::any_of(model->packageRelationships.begin(), model->packageRelationships.end(),
                             [](const Relationship& r) { return r.type == kOfficeDocumentType; });
  if (!hasMain) return fail("root officeDocument type not found");

  model->documentRelationships = relationships(findPart(parts, kDocumentRelsPart)->bytes);

  std::string_view types = findPart(parts, kContentTypesPart)->bytes;
  for (const auto& e : elements(types, "Default")) {
    model->contentDefaults.push_back({attr(e, "Extension"), attr(e, "ContentType")});
  }
  for (const auto& e : elements(types, "Override")) {
    model->contentOverrides.push_back({attr(e, "PartName"), attr(e, "ContentType")});
  }

  std::string_view document = findPart(parts, kDocumentPart)->bytes;
  size_t start = document.find("<w:sectPr");
  size_t end = document.find("</w:sectPr>", start == std::string_view::npos ? 0 : start);
  if (start == std::string_view::npos || end == std::string_view::npos) {
    return fail("template document has no section properties");
  }
  // 11 is the length of "</w:sectPr>", so the closing tag is included: with start 400 and end 500,
  // the 111 characters from 400 to 510 are taken.
  model->sectionProperties = compactMarkup(document.substr(start, end + 11 - start));

  model->styles = std::string(withoutDeclaration(findPart(parts, kStylesPart)->bytes));
  model->mediaCount = static_cast<int>(std::count_if(
      parts.begin(), parts.end(), [](const auto& p) { return hasPrefix(p.name, "word/media/"); }));
  // Moved last, since the findPart calls and the media count above still read the vector.
  model->parts = std::move(parts);
  return std::shared_ptr<const TemplateModel>(std::move(model));
}

Result<std::shared_ptr<const TemplateModel>> baseTemplate() {
  // The static holds the whole Result, so a failed parse is remembered too and each later call
  // returns the same error. On success callers share one model through the pointer.
  static const Result<std::shared_ptr<const TemplateModel>> parsed = [] {
    std::vector<TemplatePartBytes> parts;
    for (const TemplatePart& part : templateParts())
      parts.push_back({std::string(part.name), part.bytes});
    return parseTemplate(std::move(parts));
  }();
  return parsed;
}

}  // namespace tavrin::docx
