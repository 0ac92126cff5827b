// LibreOffice as the word processor at hand: a test's .docx turned into a PDF and its text, to show
// that a real reader opens the package and sees what the program wrote.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "docx/test_folder.h"
#include "support/error.h"
#include "support/files.h"

namespace tavrin::docx::testing {

// Whether soffice and pdftotext are installed; a test without them skips.
inline bool haveLibreOffice() {
  return std::system(
             "command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") == 0;
}
inline constexpr std::string_view kLibreOfficeMissing =
    "needs soffice (Debian package libreoffice-writer-nogui) and pdftotext (poppler-utils)";

// Converts folder/<stem>.docx into folder/<stem>.pdf and returns the PDF's text; on failure the
// error holds soffice's output. LibreOffice gets a profile and home inside the folder, so tests
// never share or keep one.
inline Result<std::string> libreOfficePdfText(const TestFolder& folder, const std::string& stem) {
  const std::string log = folder.file(stem + ".log");
  const std::string command = "cd '" + folder.path() + "' && HOME='" + folder.path() +
                              "' soffice --headless --norestore -env:UserInstallation=file://" +
                              folder.path() + "/profile --convert-to pdf --outdir '" +
                              folder.path() + "' '" + stem + ".docx' > '" + log + "' 2>&1";
  if (std::system(command.c_str()) != 0)
    return fail("soffice failed: " + readFile(log).value_or(""));
  const std::string text = folder.file(stem + ".txt");
  const std::string toText = "pdftotext '" + folder.file(stem + ".pdf") + "' '" + text + "'";
  if (std::system(toText.c_str()) != 0)
    return fail("pdftotext failed; soffice said: " + readFile(log).value_or(""));
  return readFile(text);
}

}  // namespace tavrin::docx::testing
