// The export formats, named once: the text that users, the page and assistants write, the
// suggested file names, and the one resolver that turns what a caller was given (format, style,
// output folder, each possibly empty) and the saved settings into a checked export request.
// Everything below the edge works with the typed request, never with the raw texts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/store.h"
#include "styles/document_options.h"
#include "support/error.h"

namespace tavrin::engine {

enum class Format { Docx, Pdf, Html };

// "docx", "pdf", "html".
std::string_view formatName(Format format);
// "document.docx", "document.pdf", "document.html".
std::string_view suggestedName(Format format);
// The format of an exact name; nothing for any other text (callers trim and lower first).
std::optional<Format> formatFromName(std::string_view name);
// True exactly for "docx", "pdf" and "html".
bool ValidFormat(std::string_view format);
// White space trimmed and lower-cased, as every face compares a format text.
std::string normaliseFormat(std::string_view raw);

// The format that a caller asked for but that names no format, in its normalised spelling.
struct UnknownFormat {
  std::string name;
  // The export facade's wording, quoted: `unknown format "rtf"`.
  Error error() const;
  // The desktop's wording: "unknown format rtf".
  std::string message() const;
};

// A checked export: the format parsed, the style and output folder with the saved choices filled
// in.
struct ExportRequest {
  Format format = Format::Docx;
  std::string style;                 // trimmed; never empty once resolved
  std::string outputFolder;          // empty: each output beside its source
  convert::DocumentOptions options;  // additions beyond the default document
};

// How a face reads an empty or unusual format text. The faces differ on purpose: the page treats
// blanks as "use my saved choice", the command line and the watch hand a blank to the facade,
// where it means "docx", and the export action "copy" stands for the saved format in the batch
// and the watch but not for a single export.
enum class CopyAction {
  Unknown,           // "copy" is no format
  SavedFormat,       // "copy" in any case and spacing means the saved format
  SavedFormatExact,  // only the exact text "copy" does; "Copy" is an unknown format
};
struct ExportRules {
  bool blankIsSaved = false;  // white space alone picks the saved format (else "docx")
  CopyAction copy = CopyAction::Unknown;
  bool savedOutputFolder = false;  // an empty output folder takes the saved one
  // The saved document options (page numbers, contents...) apply; the command line takes only
  // its own flags, so a script gives the same output whatever the window saved.
  bool savedOptions = false;
};

inline constexpr ExportRules kCommandLineRules{false, CopyAction::Unknown, false, false};
inline constexpr ExportRules kPageExportRules{true, CopyAction::Unknown, true, true};
inline constexpr ExportRules kPageBatchRules{true, CopyAction::SavedFormat, true, true};
inline constexpr ExportRules kPageWatchRules{false, CopyAction::SavedFormatExact, true, true};

// What a caller was given, each empty when it was not.
struct ExportChoices {
  std::string_view format;
  std::string_view style;
  std::string_view outputFolder;
};

using ResolvedExport = std::expected<ExportRequest, UnknownFormat>;

// An empty format, style or output folder takes the saved one (the output folder only where the
// rules say so); the format is then normalised and parsed.
ResolvedExport resolveExport(const ExportChoices& given, const store::Settings& saved,
                             const ExportRules& rules);

// The document options that the saved settings choose.
convert::DocumentOptions savedDocumentOptions(const store::Settings& saved);

// A format text on its own, as the facade's text door reads it: trimmed, lowered, empty is "docx".
ResolvedExport parseExportFormat(std::string_view raw);

}  // namespace tavrin::engine
