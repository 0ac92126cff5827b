/*
 * Maps export formats to and from their names through one table, and turns a caller's choices plus
 * the saved settings into a checked request. resolveExport first settles which format text counts,
 * then normalises and parses it; style, output folder and options are filled in only once that has
 * succeeded. Names are compared exactly, so raw text has to pass through normaliseFormat before
 * the lookup.
 */
#include "engine/format.h"

#include "support/strings.h"

namespace tavrin::engine {
namespace {

struct FormatRow {
  Format format;
  std::string_view name;
  std::string_view suggested;
};

constexpr FormatRow kFormats[] = {
    {Format::Docx, "docx", "document.docx"},
    {Format::Pdf, "pdf", "document.pdf"},
    {Format::Html, "html", "document.html"},
};

const FormatRow& row(Format format) {
  for (const FormatRow& r : kFormats) {
    if (r.format == format) return r;
  }
  // A value without a row falls back to docx, so a new Format needs its own row in the table.
  return kFormats[0];
}

ResolvedExport parsed(std::string name) {
  if (auto format = formatFromName(name)) return ExportRequest{*format, "", "", {}};
  return std::unexpected(UnknownFormat{std::move(name)});
}

}  // namespace

std::string_view formatName(Format format) { return row(format).name; }

std::string_view suggestedName(Format format) { return row(format).suggested; }

std::optional<Format> formatFromName(std::string_view name) {
  for (const FormatRow& r : kFormats) {
    if (r.name == name) return r.format;
  }
  return std::nullopt;
}

bool ValidFormat(std::string_view format) { return formatFromName(format).has_value(); }

std::string normaliseFormat(std::string_view raw) { return unicodeLower(trimSpace(raw)); }

Error UnknownFormat::error() const { return Error("unknown format " + quotedWithEscapes(name)); }

std::string UnknownFormat::message() const { return "unknown format " + name; }

ResolvedExport parseExportFormat(std::string_view raw) {
  std::string name = normaliseFormat(raw);
  return parsed(name.empty() ? std::string(formatName(Format::Docx)) : std::move(name));
}

ResolvedExport resolveExport(const ExportChoices& given, const store::Settings& saved,
                             const ExportRules& rules) {
  // Tested before trimming: "  " is not empty here and is judged after normalising.
  bool useSaved = given.format.empty() ||
                  (rules.copy == CopyAction::SavedFormatExact && given.format == "copy");
  std::string name =
      normaliseFormat(useSaved ? std::string_view(saved.DefaultFormat) : given.format);
  // With SavedFormat, " Copy " normalises to "copy" and takes the saved format; with
  // SavedFormatExact it stays "copy" and parses as unknown.
  if (!useSaved && ((rules.blankIsSaved && name.empty()) ||
                    (rules.copy == CopyAction::SavedFormat && name == "copy"))) {
    name = normaliseFormat(saved.DefaultFormat);
  }
  // Still empty when a blank was not sent to the saved format, or when the saved format is itself
  // blank; both become docx.
  ResolvedExport request = name.empty() ? parseExportFormat(name) : parsed(std::move(name));
  if (!request) return request;
  request->style =
      std::string(trimSpace(given.style.empty() ? std::string_view(saved.Style) : given.style));
  std::string_view folder = given.outputFolder;
  if (folder.empty() && rules.savedOutputFolder) folder = saved.OutputFolder;
  request->outputFolder = std::string(folder);
  if (rules.savedOptions) request->options = savedDocumentOptions(saved);
  return request;
}

convert::DocumentOptions savedDocumentOptions(const store::Settings& saved) {
  convert::DocumentOptions options;
  options.pageNumbers = saved.PageNumbers;
  options.tableOfContents = saved.Toc;
  options.highlightCode = saved.Highlight;
  options.embedPictures = saved.EmbedPictures;
  options.referenceDoc = saved.ReferenceDoc;
  return options;
}

}  // namespace tavrin::engine
