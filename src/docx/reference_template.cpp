/*
 * Combines a user's Word file with a base template by cutting and joining XML text, without a full
 * XML parser. The file's bytes are unzipped into the few parts of interest; the styles and the
 * last section are merged with the base's, while the theme and font table are swapped whole. The
 * small tag helpers return views into the text they search, so that text has to stay alive and
 * unchanged while a view is in use. The results go into a copy of the base, which itself is not
 * modified.
 */
#include "docx/reference_template.h"

#include <array>
#include <set>

#include "docx/zip.h"
#include "support/files.h"

namespace tavrin::docx {
namespace {

constexpr std::string_view kThemePart = "word/theme/theme1.xml";
constexpr std::string_view kFontTablePart = "word/fontTable.xml";
constexpr std::string_view kMainNamespace =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The slash is here for self-closing tags without a space, such as "<w:sectPr/>".
bool isNameEnd(char c) {
  return c == ' ' || c == '>' || c == '/' || c == '\n' || c == '\t' || c == '\r';
}

// The position of the next start tag named exactly `tag` ("<w:style", not "<w:styles").
size_t findTag(std::string_view xml, std::string_view tag, size_t from) {
  // A match that ends the text is refused, as no character follows to show that the name is
  // complete. After a longer name the search moves on by one character.
  for (size_t at = xml.find(tag, from); at != std::string_view::npos; at = xml.find(tag, at + 1))
    if (at + tag.size() < xml.size() && isNameEnd(xml[at + tag.size()])) return at;
  return std::string_view::npos;
}

// The whole element starting at `at` (self-closing or up to its end tag); empty if unclosed.
std::string_view elementAt(std::string_view xml, size_t at, std::string_view name) {
  size_t tagEnd = xml.find('>', at);
  if (tagEnd == std::string_view::npos) return {};
  if (xml[tagEnd - 1] == '/') return xml.substr(at, tagEnd + 1 - at);
  std::string close = "</" + std::string(name) + ">";
  // Takes the first end tag of that name without counting depth, so it suits elements that do not
  // contain another of the same name.
  size_t end = xml.find(close, tagEnd);
  if (end == std::string_view::npos) return {};
  return xml.substr(at, end + close.size() - at);
}

// The value of attribute `name` in the start tag that begins `element`.
std::string_view attributeOf(std::string_view element, std::string_view name) {
  std::string_view tag = element.substr(0, element.find('>'));
  // The leading space and the trailing =" make the whole name match, not the tail of a longer one.
  // A missing attribute gives an empty view, the same as an empty value.
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  return tag.substr(at, tag.find('"', at) - at);
}

// Views into the XML given to splitStyles, which must outlive them.
struct Styles {
  std::string_view rootTag;              // "<w:styles ...>"
  std::string_view body;                 // everything between the root's tags
  std::vector<std::string_view> styles;  // every w:style element
};

Result<Styles> splitStyles(std::string_view xml) {
  size_t root = findTag(xml, "<w:styles", 0);
  // A root that was not found is passed on as npos, so the single check below covers a missing
  // root, an unclosed start tag and a missing end tag.
  size_t rootEnd = root == std::string_view::npos ? root : xml.find('>', root);
  size_t close = xml.rfind("</w:styles>");
  if (rootEnd == std::string_view::npos || close == std::string_view::npos || close < rootEnd)
    return fail("word/styles.xml has no w:styles element");
  Styles styles{
      xml.substr(root, rootEnd + 1 - root), xml.substr(rootEnd + 1, close - rootEnd - 1), {}};
  // Each search resumes after the whole element just taken, so nothing inside a style is mistaken
  // for another one.
  for (size_t at = findTag(styles.body, "<w:style", 0); at != std::string_view::npos;) {
    std::string_view style = elementAt(styles.body, at, "w:style");
    if (style.empty()) return fail("word/styles.xml has an unclosed style");
    styles.styles.push_back(style);
    at = findTag(styles.body, "<w:style", at + style.size());
  }
  return styles;
}

// The reference's styles, then the built-in ones it lacks. An added style gives up being the
// default of its type: the reference's default stays the one that applies.
Result<std::string> mergeStyles(std::string_view builtIn, std::string_view reference) {
  TRY_ASSIGN(mine, splitStyles(builtIn));
  TRY_ASSIGN(theirs, splitStyles(reference));
  // The added styles are copied as text with their w: prefix, so the reference's root must bind
  // that prefix to the same namespace, or they would mean something else there.
  if (theirs.rootTag.find(kMainNamespace) == std::string_view::npos)
    return fail("word/styles.xml does not use the w prefix for WordprocessingML");
  std::set<std::string_view> ids;
  for (std::string_view style : theirs.styles) ids.insert(attributeOf(style, "w:styleId"));
  // The reference's root tag is kept because its body may use other prefixes declared there. Of
  // the built-in part just the w:style elements are used: if the reference has styles A and B and
  // the built-in part B and C, the result is the reference's whole body followed by C.
  std::string merged(theirs.rootTag);
  merged += theirs.body;
  for (std::string_view style : mine.styles) {
    if (ids.contains(attributeOf(style, "w:styleId"))) continue;
    std::string added(style);
    constexpr std::string_view kDefault = " w:default=\"1\"";
    size_t tagEnd = added.find('>');
    // When nothing is found, at is npos, which is never below tagEnd; a match beyond the start tag
    // is left alone too.
    if (size_t at = added.find(kDefault); at < tagEnd) added.erase(at, kDefault.size());
    merged += added;
    merged += '\n';
  }
  merged += "</w:styles>";
  return merged;
}

// The page size and margins of the reference's last section (the body's own) in place of the
// built-in ones; the rest of the built-in section stays.
std::string mergeSection(std::string_view builtIn, std::string_view document) {
  size_t section = document.rfind("<w:sectPr");
  // 9 is the length of "<w:sectPr"; the character after it tells whether the name ends there. The
  // test for section > 0 keeps section - 1 from wrapping round to a search from the end.
  while (section != std::string_view::npos && section > 0 &&
         !(section + 9 < document.size() && isNameEnd(document[section + 9])))
    section = document.rfind("<w:sectPr", section - 1);  // past a w:sectPrChange
  if (section == std::string_view::npos) return std::string(builtIn);
  std::string_view theirs = elementAt(document, section, "w:sectPr");
  std::string merged(builtIn);
  // Positions are looked up anew on each pass, since a replacement of another length shifts what
  // follows it in merged. An element is exchanged when both sides have it; one missing on either
  // side leaves the built-in section as it is.
  for (std::string_view name : {"w:pgSz", "w:pgMar"}) {
    size_t at = findTag(theirs, "<" + std::string(name), 0);
    if (at == std::string_view::npos) continue;
    std::string_view element = elementAt(theirs, at, name);
    size_t mineAt = findTag(merged, "<" + std::string(name), 0);
    if (element.empty() || mineAt == std::string_view::npos) continue;
    std::string_view mine = elementAt(merged, mineAt, name);
    merged.replace(mineAt, mine.size(), element);
  }
  return merged;
}

}  // namespace

Result<std::shared_ptr<const TemplateModel>> templateWithReference(const TemplateModel& base,
                                                                   std::string_view package) {
  // Just these parts are asked for; whatever else the package holds, its numbering included, does
  // not reach the template.
  constexpr std::array<std::string_view, 4> kTaken = {kStylesPart, kDocumentPart, kThemePart,
                                                      kFontTablePart};
  TRY_ASSIGN(entries, readZipEntries(package, kTaken, kMaxReferencePartBytes));
  auto find = [&](std::string_view name) -> const ZipEntry* {
    for (const ZipEntry& entry : entries)
      if (entry.name == name) return &entry;
    return nullptr;
  };
  // The document and the styles are required; the theme and font table may be absent, and then the
  // base's stay.
  if (!find(kDocumentPart)) return fail("no word/document.xml");
  if (!find(kStylesPart)) return fail("no word/styles.xml");

  auto model = std::make_shared<TemplateModel>(base);
  TRY_ASSIGN(styles, mergeStyles(base.styles, find(kStylesPart)->data));
  model->styles = std::move(styles);
  model->sectionProperties = mergeSection(base.sectionProperties, find(kDocumentPart)->data);
  for (std::string_view name : {kThemePart, kFontTablePart}) {
    const ZipEntry* entry = find(name);
    if (!entry) continue;
    // Replaces the bytes of a part the base already has. One that the base lacks is not added, so
    // the set of part names stays the same.
    for (TemplatePartBytes& part : model->parts) {
      if (part.name != name) continue;
      // The entries go away on return, so the model takes its own copy of the data and the part
      // refers to that. Each string sits behind a shared pointer, so it stays in place when
      // ownedBytes grows.
      model->ownedBytes.push_back(std::make_shared<const std::string>(entry->data));
      part.bytes = *model->ownedBytes.back();
    }
  }
  return std::shared_ptr<const TemplateModel>(std::move(model));
}

Result<std::shared_ptr<const TemplateModel>> templateWithReferenceFile(const TemplateModel& base,
                                                                       const std::string& path) {
  // A file that cannot be read keeps the reader's own error; "not a Word file" is for bytes that
  // were read but could not be used.
  auto bytes = readFile(path, kMaxReferenceFileBytes);
  if (!bytes) return fail(wrap("reference document " + path, bytes.error()));
  auto model = templateWithReference(base, *bytes);
  if (!model)
    return fail("reference document " + path + ": not a Word file (" + model.error().message() +
                ")");
  return model;
}

}  // namespace tavrin::docx
