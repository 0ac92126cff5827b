/*
 * Runs the desktop service against real files and a real settings store, with a scripted shell in
 * place of dialogs, and checks both the answers and what was saved. Most tests call the service
 * directly; one sends JSON arguments through dispatch by operation name. The service remembers the
 * last document read, and later exports take their proposed name from it. Watch tests receive
 * events through a hook that fills a locked list and signals a condition variable, on which the
 * test waits with a time limit. Such hooks refer to the test's locals, so the watch must end
 * before those go.
 */
#include "desktop/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "desktop/dispatch.h"
#include "service_fixture.h"
#include "support/paths.h"
#include "testing/run_program.h"

namespace tavrin::desktop {
namespace {

using tavrin::testutil::slurp;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// Pins how a saved format and export action affect each other. A plain format replaces both unless
// the action is "copy", which stays; an incoming export action overrides the incoming format, so
// docx with action html saves html for both.
TEST_F(Service, SaveSettingsMergesActionAndFormat) {
  struct Case {
    const char* name;
    // The positional values stand for default format, output folder, style, export action, watch
    // folder and watch switch, in that order.
    store::Settings before, incoming;
    std::string wantFormat, wantAction, wantError;
  } cases[] = {
      {"copy action is kept",
       {"docx", "", "default", "copy", "", false},
       {"pdf", "", "", "", "", false},
       "pdf",
       "copy",
       ""},
      {"an export action becomes the format too",
       {},
       {"docx", "", "", "html", "", false},
       "html",
       "html",
       ""},
      {"format is trimmed and lowered", {}, {" PDF ", "", "", "", "", false}, "pdf", "pdf", ""},
      {"unknown format when the action follows it",
       {},
       {"rtf", "", "", "", "", false},
       "docx",
       "docx",
       "unknown export action rtf"},
      {"unknown format under copy",
       {"docx", "", "default", "copy", "", false},
       {"rtf", "", "", "", "", false},
       "docx",
       "copy",
       "unknown format rtf"},
  };
  for (const Case& c : cases) {
    // Written straight to the store, so a case starts from its own settings and not from what the
    // case before it saved.
    ASSERT_TRUE(store->SaveSettings(c.before));
    TextResult r = service->SaveSettings(c.incoming);
    EXPECT_EQ(r.ok, c.wantError.empty()) << c.name;
    EXPECT_EQ(r.error, c.wantError) << c.name;
    // Checked for refused input as well: after rtf the old format and action must still be there,
    // so nothing may be saved before the validation is done.
    EXPECT_EQ(saved().DefaultFormat, c.wantFormat) << c.name;
    EXPECT_EQ(saved().ExportAction, c.wantAction) << c.name;
  }
}

// The incoming settings carry an empty watch folder and a switch turned on, yet the stored "/w"
// and false survive, while output folder and style are taken over. The watch values are changed
// through SetWatch.
TEST_F(Service, SaveSettingsIgnoresTheWatchSwitchAndKeepsTheWatchFolder) {
  ASSERT_TRUE(store->SaveSettings({"docx", "", "", "", "/w", false}));
  EXPECT_TRUE(service->SaveSettings({"docx", "/out", "github", "", "", true}).ok);
  store::Settings s = saved();
  EXPECT_FALSE(s.WatchEnabled);
  EXPECT_EQ(s.WatchFolder, "/w");
  EXPECT_EQ(s.OutputFolder, "/out");
  EXPECT_EQ(s.Style, "github");
}

// "copy" names no file format, so the default format stays docx, while "PDF" becomes both action
// and format. Input is trimmed and lowered before the check, which is why the error for " RTF "
// says rtf.
TEST_F(Service, SetExportAction) {
  TextResult r = service->SetExportAction(" Copy");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "copy");
  EXPECT_EQ(saved().DefaultFormat, "docx");
  EXPECT_EQ(saved().ExportAction, "copy");
  EXPECT_EQ(service->SetExportAction("PDF").value, "pdf");
  EXPECT_EQ(saved().DefaultFormat, "pdf");
  EXPECT_EQ(service->SetExportAction(" RTF ").error, "unknown export action rtf");
}

TEST_F(Service, StatusAddsPlatformAndWatching) {
  OrderedJson st = service->Status();
  // The whole compact text is compared, so the order of the keys matters as much as their values;
  // a new or moved status field needs a change here. The expected platform ties the test to Linux.
  EXPECT_EQ(
      jsonCompact(st),
      R"({"version":"0.2.1","style":"default","format":"docx","outputFolder":"","styles":["default","academic","compact","business","github"],"exportAction":"docx","watchFolder":"","watchEnabled":false,"pageNumbers":false,"toc":false,"highlight":false,"embedPictures":false,"referenceDoc":"","platform":"linux","watching":""})");
}

TEST_F(Service, ReadFileRemembersTheDocumentOnlyOnSuccess) {
  // Two dots in the name show that just the last extension is dropped: notes.tar.md is remembered
  // as notes.tar.
  spit(dir / "notes.tar.md", "# hi\r\n");
  TextResult r = service->ReadFile(dir / "notes.tar.md");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "# hi\n");  // the editor's text; Save writes the CRLF back
  EXPECT_EQ(r.paths, std::vector<std::string>{dir / "notes.tar.md"});
  EXPECT_EQ(service->lastDocument(), std::make_pair(dir.path(), std::string("notes.tar")));
  TextResult missing = service->ReadFile(dir / "gone.md");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "open " + (dir / "gone.md") + ": no such file or directory");
  // The failed read must leave the earlier document in place, or the next export would be named
  // after a file that was never opened.
  EXPECT_EQ(service->lastDocument().second, "notes.tar");
  service->NewDocument();
  EXPECT_EQ(service->lastDocument(), std::make_pair(std::string(), std::string()));
}

TEST_F(Service, MarkdownNames) {
  for (const char* yes : {"README.MD", "a.Markdown", "x.txt", "/p/q.md"})
    EXPECT_TRUE(isMarkdownName(yes)) << yes;
  // The last extension of the last path component decides: .bak hides the .md before it, and a dot
  // in a folder name does not count.
  for (const char* no : {"notes.mdx", "notes", "notes.md.bak", "dir.md/file"})
    EXPECT_FALSE(isMarkdownName(no)) << no;
}

TEST_F(Service, ExpandPathsTakesEachFileOnce) {
  std::filesystem::create_directories(dir / "folder");
  spit(dir / "folder/a.md", "a");
  spit(dir / "folder/b.txt", "b");
  spit(dir / "c.markdown", "c");
  spit(dir / "d.png", "d");
  // The folder brings in a.md, which is then also named directly, and c.markdown is given twice;
  // each appears once, where it came first. The missing file and the picture drop out without an
  // error. b.txt is not taken from the folder although isMarkdownName accepts .txt.
  TextResult r = service->ExpandPaths({dir / "c.markdown", dir / "folder", dir / "folder/a.md",
                                       dir / "c.markdown", dir / "missing.md", dir / "d.png"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "folder");
  EXPECT_EQ(r.paths, (std::vector<std::string>{dir / "c.markdown", dir / "folder/a.md"}));
  TextResult none = service->ExpandPaths({dir / "missing.md"});
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.paths.empty());
  EXPECT_EQ(none.value, "");
}

TEST_F(Service, DialogsAndClipboard) {
  EXPECT_EQ(service->ChooseFolder("").value, "");
  EXPECT_EQ(shell.lastFolderTitle, "Choose a folder");
  service->ChooseOutput();
  EXPECT_EQ(shell.lastFolderTitle, "Output folder");

  // The scripted folder is still empty, which means cancelled. Both this and a chosen folder
  // without documents are ok with no paths, so a caller tells them apart by the value.
  TextResult cancelled = service->OpenFolder();
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, "");
  shell.folder = dir.path();
  TextResult empty = service->OpenFolder();
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, dir.path());
  EXPECT_TRUE(empty.paths.empty());

  EXPECT_TRUE(service->SetClipboardText("x").ok);
  shell.clipboardWorks = false;
  EXPECT_EQ(service->SetClipboardText("x").error, "could not copy to clipboard");
  // A service without a shell must answer with an error of its own instead of calling through the
  // null pointer.
  AppService headless(*store, nullptr);
  EXPECT_EQ(headless.SetClipboardText("x").error, "clipboard unavailable");
}

TEST_F(Service, ExportTextProposesANameFromTheLastDocument) {
  spit(dir / "notes.md", "# Notes");
  service->ReadFile(dir / "notes.md");
  // The empty format falls back to the saved docx, and the empty target path opens the save
  // dialog. The shell answers with no path, so nothing is exported and the test looks at what the
  // dialog was offered.
  TextResult r = service->ExportText("# x", "", "", "");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "");  // cancelled
  ASSERT_TRUE(shell.lastSave);
  EXPECT_EQ(shell.lastSave->defaultName, "notes.docx");
  EXPECT_EQ(shell.lastSave->folder, dir.path());
  EXPECT_EQ(shell.lastSave->message, "Save DOCX");
  ASSERT_EQ(shell.lastSave->filters.size(), 1u);
  EXPECT_EQ(shell.lastSave->filters[0].displayName, "Word Document");

  // A saved output folder takes precedence over the folder of the last document, which was
  // proposed while none was saved.
  ASSERT_TRUE(store->SaveSettings({"docx", "/saved/out", "", "", "", false}));
  service->ExportText("# x", "html", "", "");
  EXPECT_EQ(shell.lastSave->folder, "/saved/out");
  service->NewDocument();
  service->ExportText("# x", "html", "", "");
  EXPECT_EQ(shell.lastSave->defaultName, "document.html");
  EXPECT_EQ(shell.lastSave->filters[0].displayName, "HTML Document");
}

// "copy" is valid as an export action but not as a file format here. The last check shows that a
// refused format leaves nothing at the target path.
TEST_F(Service, ExportTextRejectsCopyAndUnknownFormats) {
  EXPECT_EQ(service->ExportText("x", "copy", "", dir / "a").error, "unknown format copy");
  EXPECT_EQ(service->ExportText("x", " RTF", "", dir / "a").error, "unknown format rtf");
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

TEST_F(Service, ExportPathsChecksItsInput) {
  EXPECT_EQ(service->ExportPaths({}, "docx", "", "").error, "no files to export");
  // a.md does not exist, yet the error is about the format: the format is checked before a file is
  // opened.
  EXPECT_EQ(service->ExportPaths({dir / "a.md"}, "rtf", "", "").error, "unknown format rtf");
}

TEST_F(Service, ExportPathsStopsAtTheFirstFailureWithTheFileName) {
  // Both files are missing, but the error names just the first, with its base name in front,
  // because the batch ends there.
  TextResult r = service->ExportPaths({dir / "missing.md", dir / "other.md"}, "html", "", "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "missing.md: open " + (dir / "missing.md") + ": no such file or directory");
  EXPECT_TRUE(r.paths.empty());
}

TEST_F(Service, StartWatchChecksTheFolderFirst) {
  spit(dir / "file.md", "x");
  EXPECT_EQ(service->StartWatch("", "", "", "").error, "choose a folder to watch");
  EXPECT_EQ(service->StartWatch(dir / "file.md", "", "", "").error,
            "watch folder not found: " + (dir / "file.md"));
  EXPECT_EQ(service->StartWatch(dir / "nope", "", "", "").error,
            "watch folder not found: " + (dir / "nope"));
  // Neither the call nor the store has a folder. The switch must stay off in the settings, or they
  // would ask for a watch that has no folder.
  TextResult r = service->SetWatch(true, "");
  EXPECT_EQ(r.error, "choose a folder to watch");
  EXPECT_FALSE(saved().WatchEnabled);
}

TEST_F(Service, SetWatchOffKeepsTheFolder) {
  ASSERT_TRUE(store->SaveSettings({"docx", "", "", "", "/kept", true}));
  // Turning the watch off with an empty folder argument answers the stored folder and keeps it, so
  // it can be turned on again without choosing anew.
  TextResult r = service->SetWatch(false, "");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "/kept");
  EXPECT_FALSE(saved().WatchEnabled);
  EXPECT_EQ(saved().WatchFolder, "/kept");
}

TEST_F(Service, StopWatchWithoutWatchLeavesNothingWatched) {
  service->StopWatch();
  EXPECT_EQ(service->SetWatch(false, "").value, "");
  EXPECT_FALSE(saved().WatchEnabled);
}

TEST(Dispatch, DecodesArgumentsAndRejectsWrongOnes) {
  TempDir home;
  auto store = store::OpenStore(home.path());
  ASSERT_TRUE(store);
  AppService service(**store, nullptr);
  auto version = dispatch(service, "Version", Json::array());
  ASSERT_TRUE(version);
  EXPECT_EQ(jsonCompact(*version), "\"0.2.1\"");

  // A JSON null in place of a list is decoded as an empty list, giving an ok answer with no paths.
  auto expanded = dispatch(service, "ExpandPaths", Json::parse("[null]"));
  ASSERT_TRUE(expanded);
  EXPECT_EQ(jsonCompact(*expanded), R"({"ok":true,"error":"","value":"","paths":[]})");

  auto saved = dispatch(service, "SaveSettings", Json::parse(R"([{"style":"github"}])"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*store)->Settings().Style, "github");

  auto none = dispatch(service, "NewDocument", Json::array());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());

  EXPECT_EQ(dispatch(service, "Nope", Json::array()).error().message(), "unknown operation Nope");
  // Wrong types come back as errors: a number for a path, a string for a switch, a number inside a
  // list of paths and a number for a settings field.
  EXPECT_FALSE(dispatch(service, "ReadFile", Json::parse("[5]")));
  EXPECT_FALSE(dispatch(service, "SetWatch", Json::parse(R"(["yes"])")));
  EXPECT_FALSE(dispatch(service, "ExportPaths", Json::parse(R"([[1]])")));
  EXPECT_FALSE(dispatch(service, "SaveSettings", Json::parse(R"([{"style":1}])")));
}

}  // namespace
}  // namespace tavrin::desktop

namespace tavrin::desktop {
namespace {

// Hides every browser for the test's duration by emptying the search path.
class NoBrowser {
 public:
  // The value is copied into a string because setenv may invalidate the memory that getenv pointed
  // to.
  NoBrowser() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") { setenv("PATH", "", 1); }
  ~NoBrowser() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST_F(Service, PdfWithoutABrowserWritesThePrintPageAndWarns) {
  // It needs a name: an unnamed temporary would be destroyed at the end of this statement and
  // restore the search path before the export ran.
  NoBrowser none;
  TextResult r = service->ExportText("# Report", " PDF ", "", dir / "out/report.PDF");
  // A result can be ok and still carry text in error: the print page was written, and error holds
  // the warning. The value names the file really written, with .PDF replaced by .html.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, dir / "out/report.html");
  EXPECT_EQ(r.error, ErrNoChromium().message());
  EXPECT_NE(slurp(dir / "out/report.html").find("<h1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/report.PDF"));

  spit(dir / "a.md", "# A");
  // No output folder is given or saved, so the page lands beside its source.
  TextResult batch = service->ExportPaths({dir / "a.md"}, "pdf", "", "");
  EXPECT_TRUE(batch.ok);
  EXPECT_EQ(batch.paths, std::vector<std::string>{dir / "a.html"});
}

TEST_F(Service, BatchStopsAtTheSecondFileAndKeepsTheFirst) {
  spit(dir / "a.md", "# A");
  std::filesystem::create_directories(dir / "b.md");  // cannot be read
  spit(dir / "c.md", "# C");
  TextResult r =
      service->ExportPaths({dir / "a.md", dir / "b.md", dir / "c.md"}, "html", "", dir / "out");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "b.md: read " + (dir / "b.md") + ": is a directory");
  // The paths of a failed batch still list what was finished before the failure, so the caller can
  // show the files that exist.
  EXPECT_EQ(r.paths, std::vector<std::string>{dir / "out/a.html"});
  EXPECT_FALSE(std::filesystem::exists(dir / "out/c.html"));
}

// The batch view shows each file as it goes; a failure ends the run after its "failed" report.
TEST_F(Service, BatchReportsEachFilesProgress) {
  spit(dir / "a.md", "# A");
  std::filesystem::create_directories(dir / "b.md");
  spit(dir / "c.md", "# C");
  service->ExportPaths({dir / "a.md", dir / "b.md", dir / "c.md"}, "html", "", dir / "out");
  std::vector<std::string> seen;
  for (const auto& [name, data] : shell.events) {
    if (name != "export-progress") continue;
    // The total counts the files asked for, so it stays 3 although the run ends at the second; the
    // index counts from 0.
    EXPECT_EQ(data["total"], 3);
    EXPECT_EQ(data["format"], "html");
    seen.push_back(pathBase(data["path"].get<std::string>()) + " " +
                   data["state"].get<std::string>() + " " +
                   std::to_string(data["index"].get<int>()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a.md start 0", "a.md done 0", "b.md start 1",
                                            "b.md failed 1"}));
}

TEST(RepeatFilter, DropsOnlyAnImmediateRepeatOfTheSameLine) {
  using namespace std::chrono_literals;
  // Time is passed in with each call, so the 1.5 second window is tested without sleeping. A line
  // is dropped if it equals the one before it and comes within the window: 200 ms is a repeat,
  // while 2.6 s after the last a.html is fresh.
  RepeatFilter filter(1500ms);
  auto t = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_TRUE(filter.fresh("/w/a.html", t));
  EXPECT_FALSE(filter.fresh("/w/a.html", t + 200ms));  // the same conversion reported twice
  EXPECT_TRUE(filter.fresh("/w/b.html", t + 300ms));
  EXPECT_TRUE(filter.fresh("/w/a.html", t + 400ms));  // another file came between
  EXPECT_TRUE(filter.fresh("/w/a.html", t + 3s));     // saved again later
}

// A file written into a watched folder is converted on creation and again when closed; the page
// must hear of it once. The watch is armed when StartWatch answers, and it works through events
// in order: once a later file's report has come, every event of the first one has been handled.
TEST_F(Service, ANewFileInAWatchedFolderGivesOneWatchEvent) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
  ServiceHooks hooks;
  hooks.emit = [&](const std::string& name, const Json& data) {
    std::lock_guard lock(mu);
    if (name == "watch") lines.push_back(data.get<std::string>());
    cv.notify_all();
  };
  // Replaces the fixture's service, which was built without hooks.
  service = std::make_unique<AppService>(*store, &shell, hooks);
  std::filesystem::create_directories(dir / "watched");
  ASSERT_TRUE(service->StartWatch(dir / "watched", "html", "", "").ok);
  spit(dir / "watched/new.md", "# New\n");
  std::string marker = dir / "watched/zz-last.html";
  {
    std::unique_lock lock(mu);
    // Wait for the first report before writing the second file, so that the marker is certain to
    // come after it.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !lines.empty(); }));
  }
  spit(dir / "watched/zz-last.md", "# Last\n");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::find(lines.begin(), lines.end(), marker) != lines.end();
    }));
  }
  service->StopWatch();
  std::lock_guard lock(mu);
  // The exact list is compared: a second report of new.html would stand before the marker and fail
  // the test.
  EXPECT_EQ(lines, (std::vector<std::string>{dir / "watched/new.html", marker}));
}

TEST_F(Service, DeletingTheWatchedFolderSendsOneWatchError) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> events;
  ServiceHooks hooks;
  hooks.emit = [&](const std::string& name, const Json& data) {
    std::lock_guard lock(mu);
    events.emplace_back(name, data.is_string() ? data.get<std::string>() : data.dump());
    cv.notify_all();
  };
  service = std::make_unique<AppService>(*store, &shell, hooks);
  std::filesystem::create_directories(dir / "watched");
  spit(dir / "watched/n.md", "# N");
  TextResult started = service->StartWatch(dir / "watched", "html", "", "");
  ASSERT_TRUE(started.ok) << started.error;
  // Searches all events received so far, so one that arrived before the wait began is still found.
  auto waitFor = [&](const std::string& name) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& e : events) {
        if (e.first == name) return true;
      }
      return false;
    });
  };
  ASSERT_TRUE(waitFor("watch"));  // the initial pass converted n.md
  std::filesystem::remove_all(dir / "watched");
  ASSERT_TRUE(waitFor("watch-error"));
  // After the error Status still names the folder; the watch counts as running until StopWatch is
  // called.
  EXPECT_EQ(service->Status()["watching"], dir / "watched");
  service->StopWatch();
  EXPECT_EQ(service->Status()["watching"], "");
  std::lock_guard lock(mu);
  // Counted after StopWatch, when the watch can add no more, so a repeated error would show up
  // here.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return e.first == "watch-error"; }),
            1);
}

TEST_F(Service, StartingASecondWatchStopsTheFirst) {
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  ASSERT_TRUE(service->StartWatch(dir / "one", "html", "", "").ok);
  // "copy" is accepted as the format of a watch, though ExportText refuses it.
  ASSERT_TRUE(service->StartWatch(dir / "two", "copy", "", "").ok);
  EXPECT_EQ(service->Status()["watching"], dir / "two");
  // SetWatch both moves the running watch back to the first folder and saves folder and switch, as
  // the checks below confirm.
  TextResult on = service->SetWatch(true, dir / "one");
  EXPECT_TRUE(on.ok);
  EXPECT_EQ(on.value, dir / "one");
  EXPECT_TRUE(saved().WatchEnabled);
  EXPECT_EQ(saved().WatchFolder, dir / "one");
  EXPECT_EQ(service->Status()["watching"], dir / "one");
}

}  // namespace
}  // namespace tavrin::desktop

namespace tavrin::desktop {
namespace {

// The window closes while the watch is in the middle of a long conversion (a PDF may print for
// half a minute): the service cancels the conversion and joins the watch thread before it goes,
// so nothing runs on against a service that is gone (the sanitizer build would see it).
TEST_F(Service, GoingAwayMidConversionCancelsTheConversionAndJoinsTheWatch) {
  std::mutex mu;
  std::condition_variable cv;
  bool converting = false;
  // Atomic because the hook sets them on the watch thread and the test reads them on its own.
  std::atomic<bool> cancelSeen{false}, returned{false};
  ServiceHooks hooks;
  hooks.watchConvert = [&](const std::string&, const engine::ExportRequest& request,
                           const CancelToken& cancel) -> Result<engine::Converted> {
    EXPECT_EQ(request.format, engine::Format::Pdf);
    {
      std::lock_guard lock(mu);
      converting = true;
    }
    cv.notify_all();
    // Stands in for the long conversion. It returns early with true once cancelled; after 120
    // seconds without that it gives false, so a missing cancel fails the test instead of hanging
    // it.
    cancelSeen = cancel.waitFor(std::chrono::seconds(120));
    returned = true;
    return fail("print pdf: cancelled");
  };
  service = std::make_unique<AppService>(*store, &shell, hooks);
  std::filesystem::create_directories(dir / "watched");
  spit(dir / "watched/slow.md", "# Slow\n");
  ASSERT_TRUE(service->StartWatch(dir / "watched", "pdf", "", "").ok);
  {
    std::unique_lock lock(mu);
    // The service may go only once the conversion has begun; otherwise it could stop the watch
    // first and nothing would be cancelled.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return converting; }));
  }
  // The destructor has to wait for the watch thread. That returned is already true on the next
  // lines shows the hook had finished, and it also keeps the hook from using locals that are gone.
  service.reset();
  EXPECT_TRUE(cancelSeen);
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace tavrin::desktop
