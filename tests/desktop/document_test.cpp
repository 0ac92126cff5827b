/*
 * Runs the service's document operations on real files in a temporary folder, then checks the
 * answer, what is on disk afterwards and what the fixture's shell was asked to do. Opening or
 * saving a file makes it the current document, and Save As and the picture lookup work from that
 * document's name and folder, so the order of calls matters. `shell.savePath` is the answer the
 * save dialog gives and has to be set before the call that asks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/dispatch.h"
#include "desktop/service.h"
#include "service_fixture.h"
#include "testing/run_program.h"

namespace tavrin::desktop {
namespace {

using tavrin::testutil::slurp;
using tavrin::testutil::spit;
namespace fs = std::filesystem;

// Only the eight signature bytes are real PNG and the rest is plain text, so a test that accepts
// this picture shows that no decodable image is needed.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-picture";

TEST_F(Service, SaveTextWritesTheFileBackAndMakesItTheDocument) {
  spit(dir / "notes.md", "old");
  TextResult r = service->SaveText(dir / "notes.md", "# new\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, dir / "notes.md");
  EXPECT_EQ(slurp(dir / "notes.md"), "# new\n");
  // The pair is the folder and the name without its extension. No ReadFile came before, so the
  // save alone set it.
  EXPECT_EQ(service->lastDocument(), std::make_pair(dir.path(), std::string("notes")));
  // Nothing but the document is left in the folder: the temporary file was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A document opened through a symlink is saved as the shell's > would: the link stays a link and
// the file it points at gets the text.
TEST_F(Service, SaveTextWritesThroughASymlinkAndKeepsIt) {
  spit(dir / "elsewhere.txt", "old");
  fs::create_symlink(dir / "elsewhere.txt", dir / "notes.md");
  // Renaming a temporary file onto notes.md itself would replace the link with a regular file, so
  // the link has to be followed before the write.
  ASSERT_TRUE(service->SaveText(dir / "notes.md", "typed").ok);
  EXPECT_TRUE(fs::is_symlink(dir / "notes.md"));
  EXPECT_EQ(slurp(dir / "elsewhere.txt"), "typed");
}

TEST_F(Service, AFailedSaveSaysWhyAndLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directories(dir / "locked");
  spit(dir / "locked/notes.md", "old");
  ::chmod((dir / "locked").c_str(), 0555);
  // The old file stays writable; it is the folder that refuses new entries, so the save fails
  // before the old text is touched. The mode is restored before the checks because entries of a
  // read-only folder can't be deleted either.
  TextResult r = service->SaveText(dir / "locked/notes.md", "new");
  ::chmod((dir / "locked").c_str(), 0755);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("permission denied"), std::string::npos) << r.error;
  EXPECT_EQ(slurp(dir / "locked/notes.md"), "old");
}

TEST_F(Service, AFailedSaveIntoAMissingFolderKeepsTheDocument) {
  spit(dir / "notes.md", "x");
  ASSERT_TRUE(service->ReadFile(dir / "notes.md").ok);
  TextResult r = service->SaveText(dir / "gone/notes.md", "new");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("no such file or directory"), std::string::npos) << r.error;
  EXPECT_EQ(service->lastDocument().second, "notes");
}

TEST_F(Service, SaveTextAsAsksWithTheDocumentsNameAndFolder) {
  spit(dir / "plan.md", "x");
  ASSERT_TRUE(service->ReadFile(dir / "plan.md").ok);
  shell.savePath = "";  // cancelled: nothing written, no failure
  TextResult cancelled = service->SaveTextAs("text");
  // A cancelled dialog is ok with an empty value, so a caller has to look at the value to tell it
  // from a finished save.
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, "");
  ASSERT_TRUE(shell.lastSave);
  EXPECT_EQ(shell.lastSave->defaultName, "plan.md");
  EXPECT_EQ(shell.lastSave->folder, dir.path());
  EXPECT_EQ(shell.lastSave->message, "Save Markdown");
  shell.savePath = dir / "copy.md";
  TextResult saved = service->SaveTextAs("text");
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.value, dir / "copy.md");
  EXPECT_EQ(slurp(dir / "copy.md"), "text");
  EXPECT_EQ(service->lastDocument().second, "copy");
  // Saving with no file of its own goes through the dialog too; a new document proposes "document".
  service->NewDocument();
  shell.savePath = "";
  EXPECT_TRUE(service->SaveText("", "text").ok);
  EXPECT_EQ(shell.lastSave->defaultName, "document.md");
}

TEST_F(Service, FileStampChangesWhenTheFileIsRewritten) {
  spit(dir / "notes.md", "one");
  TextResult first = service->FileStamp(dir / "notes.md");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(service->FileStamp(dir / "notes.md").value, first.value);
  // "one" and "two" are equally long, so a stamp built from the file size alone would not change
  // here.
  ASSERT_TRUE(service->SaveText(dir / "notes.md", "two").ok);
  EXPECT_NE(service->FileStamp(dir / "notes.md").value, first.value);
  EXPECT_FALSE(service->FileStamp(dir / "gone.md").ok);
}

TEST_F(Service, OnlyExportedFilesAreHandedToOtherPrograms) {
  spit(dir / "report.pdf", "%PDF");
  spit(dir / "run.sh", "#!/bin/sh\n");
  EXPECT_TRUE(service->OpenPath(dir / "report.pdf").ok);
  EXPECT_FALSE(service->OpenPath(dir / "run.sh").ok);
  EXPECT_FALSE(service->OpenPath(dir / "missing.docx").ok);
  EXPECT_EQ(shell.opened, std::vector<std::string>{dir / "report.pdf"});
  // Showing a file in its folder does not run it, so the script refused above is accepted here;
  // the file only has to exist.
  EXPECT_TRUE(service->ShowInFolder(dir / "run.sh").ok);
  EXPECT_FALSE(service->ShowInFolder(dir / "missing.docx").ok);
  EXPECT_EQ(shell.shown, std::vector<std::string>{dir / "run.sh"});
  service->Quit();
  EXPECT_EQ(shell.quitCalls, 1);
}

TEST_F(Service, NewOperationsAreReachableFromThePage) {
  spit(dir / "notes.md", "x");
  auto saved = dispatch(*service, "SaveText", Json::array({dir / "notes.md", "y"}));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["ok"], true);
  auto stamp = dispatch(*service, "FileStamp", Json::array({dir / "notes.md"}));
  ASSERT_TRUE(stamp);
  EXPECT_FALSE((*stamp)["value"].get<std::string>().empty());
  // An argument of the wrong type gives no answer at all, unlike a failed operation, which answers
  // with "ok" set to false.
  EXPECT_FALSE(dispatch(*service, "SaveText", Json::array({1, "y"})));
  EXPECT_TRUE(dispatch(*service, "Quit", Json::array()));
}

// The preview reaches the document's pictures through the app's scheme: only picture files inside
// the document's folder whose bytes are what their name claims.
TEST(DocumentPicture, ServesOnlyRealPicturesInsideTheFolder) {
  TempDir root;
  fs::create_directories(root / "doc/img");
  spit(root / "doc/img/photo one.png", kPng);
  spit(root / "doc/logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  spit(root / "doc/fake.png", "<html>not a picture</html>");
  spit(root / "doc/notes.txt", "text");
  // A genuine picture, so that its refusal below can only come from where it lies.
  spit(root / "secret.png", kPng);
  // A link is judged by its target: link.png leads out of the folder and is refused, inner.png
  // stays inside and is served.
  fs::create_symlink(root / "secret.png", root / "doc/link.png");
  fs::create_symlink(root / "doc/img/photo one.png", root / "doc/inner.png");
  // Opening a FIFO for reading normally waits for a writer, so a reader that skipped the file type
  // check could hang here instead of failing.
  ASSERT_EQ(::mkfifo((root / "doc/pipe.png").c_str(), 0644), 0);
  struct Case {
    // Written as in a page, percent-encoded: "%2E%2E/secret.png" is "../secret.png" once decoded,
    // so the folder check has to hold for the decoded path.
    const char* address;
    const char* type;  // empty: refused
  } cases[] = {
      {"img/photo%20one.png", "image/png"},
      {"logo.svg", "image/svg+xml"},
      {"inner.png", "image/png"},
      {"fake.png", ""},
      {"notes.txt", ""},
      {"../secret.png", ""},
      {"img/../../secret.png", ""},
      {"%2E%2E/secret.png", ""},
      {"link.png", ""},
      {"pipe.png", ""},
      {"missing.png", ""},
  };
  for (const Case& c : cases) {
    auto got = readDocumentPicture(root / "doc", c.address);
    if (*c.type == '\0') {
      EXPECT_FALSE(got) << c.address;
    } else {
      ASSERT_TRUE(got) << c.address << ": " << got.error().message();
      EXPECT_EQ(got->mimeType, c.type) << c.address;
    }
  }
  // An empty folder means there is no document to look beside, so even an address served above is
  // refused.
  EXPECT_FALSE(readDocumentPicture("", "img/photo%20one.png"));
}

TEST_F(Service, PicturesFollowTheOpenDocument) {
  fs::create_directories(dir / "a");
  spit(dir / "a/notes.md", "![x](p.png)");
  spit(dir / "a/p.png", kPng);
  // No document is open yet. After the ReadFile below, the same address is found in folder a,
  // where notes.md lies, not in `dir`.
  EXPECT_FALSE(service->documentPicture("p.png"));
  ASSERT_TRUE(service->ReadFile(dir / "a/notes.md").ok);
  auto got = service->documentPicture("p.png");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, kPng);
}

}  // namespace
}  // namespace tavrin::desktop
