/*
 * Copies a template model and edits its styles and settings as plain text, without parsing the
 * XML. Missing entry styles go in just before the closing styles tag, then the settings part is
 * pointed at an updated string that the new model owns. The base model stays as it was, and a
 * failure at any step returns an error instead of a half-changed model.
 */
#include "docx/contents_template.h"

#include <algorithm>
#include <array>
#include <string>

namespace tavrin::docx {
namespace {

constexpr std::string_view kSettingsPart = "word/settings.xml";
constexpr std::string_view kUpdateFields = "<w:updateFields w:val=\"true\"/>";

// Word's own names and priority for its contents styles, so that Word treats them as its own;
// each level sits a quarter inch further in.
constexpr std::array<std::string_view, 3> kEntryStyles = {
    "<w:style w:type=\"paragraph\" w:styleId=\"TOC1\"><w:name w:val=\"toc 1\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"39\"/>"
    "<w:unhideWhenUsed/><w:pPr><w:spacing w:after=\"100\"/></w:pPr></w:style>\n",
    "<w:style w:type=\"paragraph\" w:styleId=\"TOC2\"><w:name w:val=\"toc 2\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"39\"/>"
    "<w:unhideWhenUsed/><w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"360\"/></w:pPr>"
    "</w:style>\n",
    "<w:style w:type=\"paragraph\" w:styleId=\"TOC3\"><w:name w:val=\"toc 3\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"39\"/>"
    "<w:unhideWhenUsed/><w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"720\"/></w:pPr>"
    "</w:style>\n",
};

// The settings with w:updateFields in its place in the schema's order: before the compatibility
// settings when there are some, else at the end.
Result<std::string> settingsWithUpdate(std::string_view settings) {
  std::string out(settings);
  // Settings that already hold the element come back unchanged, so it is not inserted twice.
  if (out.find("<w:updateFields") != std::string::npos) return out;
  size_t at = out.find("<w:hdrShapeDefaults");
  // npos is the largest size_t, so an absent element cannot win the min: with w:footnotePr at 700
  // and w:compat at 900, the insert lands at 700. The two w:compat spellings keep longer names
  // such as w:compatSetting from matching.
  for (std::string_view later : {"<w:footnotePr", "<w:endnotePr", "<w:compat>", "<w:compat "})
    at = std::min(at, out.find(later));
  if (at == std::string::npos) at = out.rfind("</w:settings>");
  if (at == std::string::npos) return fail("word/settings.xml has no w:settings element");
  out.insert(at, kUpdateFields);
  return out;
}

}  // namespace

std::string contentsEntryStyle(int level) { return "TOC" + std::to_string(level); }

Result<std::shared_ptr<const TemplateModel>> templateWithContents(const TemplateModel& base) {
  auto model = std::make_shared<TemplateModel>(base);
  size_t close = model->styles.rfind("</w:styles>");
  if (close == std::string::npos) return fail("word/styles.xml has no w:styles element");
  std::string added;
  for (int level = 1; level <= 3; ++level) {
    // The closing quote is part of the search, so a style called TOC10 does not pass for TOC1.
    std::string id = "w:styleId=\"" + contentsEntryStyle(level) + "\"";
    if (model->styles.find(id) == std::string::npos) added += kEntryStyles[level - 1];
  }
  model->styles.insert(close, added);

  TemplatePartBytes* settings = nullptr;
  for (TemplatePartBytes& part : model->parts)
    if (part.name == kSettingsPart) settings = &part;
  if (!settings) return fail("the template has no word/settings.xml");
  TRY_ASSIGN(updated, settingsWithUpdate(settings->bytes));
  // The shared_ptr keeps the string at one address even when ownedBytes grows. The part must take
  // its bytes from there, as updated has been moved from.
  model->ownedBytes.push_back(std::make_shared<const std::string>(std::move(updated)));
  settings->bytes = *model->ownedBytes.back();
  return std::shared_ptr<const TemplateModel>(std::move(model));
}

}  // namespace tavrin::docx
