/*
 * Runs the folder watch on its own thread against a temporary folder and checks the lines it
 * reports. The fixture collects those lines and the final status under one mutex and wakes the
 * test thread on each change. Most tests follow one path: write files, start, wait until the watch
 * is known to see changes, act, then save a marker file whose report closes the batch. The
 * remaining tests cover how a watch ends, by cancelling, by losing its folder or by failing to
 * start, and how one result becomes a line.
 */
#include "engine/watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "support/files.h"
#include "support/paths.h"
#include "watch_files.h"

namespace tavrin::engine {
namespace {

using namespace std::chrono_literals;

using watchtest::expectedLine;
using watchtest::saveByRename;
using watchtest::writeText;

// Linux shows each open descriptor of the process as a link, and an inotify one points to
// "anon_inode:inotify". A descriptor may close between listing and reading, so the link is read
// with an error code instead of an exception. The count covers the whole process, not one watch.
int openInotifyDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// The members mu, lines, result and changed are shared between the test thread and runner. The
// markers and marked counters belong to the test thread alone.
class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = createTempDir("", "tavrin-watch-*");
    ASSERT_TRUE(made) << made.error().message();
    dir = *made;
  }
  // The order matters: cancelling lets the watch return, joining waits for it, and the folder goes
  // last so that no running watch sees it vanish. A test that never started a watch, or has joined
  // it already, is not joinable.
  void TearDown() override {
    cancel.cancel();
    if (runner.joinable()) runner.join();
    removeAllQuietly(dir);
  }

  std::string path(const std::string& name) const { return pathJoin(dir, name); }

  void start(std::string format = "docx") { startOn(dir, std::move(format)); }
  // Call it once per test, since assigning to a thread that is still joinable ends the program.
  // The lambda copies folder and format because it outlives this call; it may use this because
  // TearDown joins before the fixture dies.
  void startOn(std::string folder, std::string format) {
    runner = std::thread([this, folder, format] {
      Status status =
          WatchDir(cancel, folder, parseExportFormat(format), [this](const std::string& line) {
            // This callback runs on the watch's thread, so the line is added under the same mutex
            // the waiting test holds while it looks.
            std::lock_guard lock(mu);
            lines.push_back(line);
            changed.notify_all();
          });
      // Filled in after WatchDir has returned, so a result with a value means that no more lines
      // will come.
      std::lock_guard lock(mu);
      result = std::move(status);
      changed.notify_all();
    });
  }

  // The condition runs with mu held: it may read lines and result freely but must not lock mu
  // again. A false return means the limit passed with the condition still unmet.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, limit, done);
  }

  // Takes no lock itself. Call it from a waitFor condition or while holding mu.
  bool reported(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // The notifier starts after the initial pass; a probe file saved after that pass until it
  // is reported shows that changes are seen from now on.
  void waitUntilWatching(size_t initialLines) {
    ASSERT_TRUE(waitFor([&] { return lines.size() >= initialLines; }))
        << "the initial pass did not end";
    // A single probe could fall into the gap between the initial pass and the start of the
    // notifier and go unseen, so it is saved again about every 100 ms for up to 20 seconds.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      saveByRename(path("probe.md"), "# probe");
      if (waitFor([&] { return reported(expectedLine(path("probe.md"))); }, 100ms)) {
        // Several probes may have been saved by now. Their lines come before the marker's, so this
        // call uses them up and the test's first own mark starts clean.
        mark();
        return;
      }
    }
    FAIL() << "the watch never reported the probe file";
  }

  // The lines reported since the previous mark. A marker file saved now is reported after
  // every change made before it, since the watch handles changes in order.
  std::vector<std::string> mark() {
    // The running number gives each marker a new name, zz-marker-0, zz-marker-1 and so on, so the
    // report of an earlier one cannot end the wait too soon.
    std::string marker = path("zz-marker-" + std::to_string(markers++) + ".md");
    saveByRename(marker, "# marker");
    EXPECT_TRUE(waitFor([&] { return reported(expectedLine(marker)); }))
        << "no line for " << marker << " in\n"
        << testing::PrintToString(lines);
    // Locked after the wait, because waitFor takes the same mutex.
    std::lock_guard lock(mu);
    std::vector<std::string> since(lines.begin() + static_cast<long>(marked), lines.end());
    // The next batch starts after all lines seen so far, the marker's included. If the batch is a,
    // b, marker, the erase below returns a, b; if the marker is missing, nothing is cut.
    marked = lines.size();
    since.erase(std::find(since.begin(), since.end(), expectedLine(marker)), since.end());
    return since;
  }

  std::string dir;
  CancelToken cancel;
  std::thread runner;
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::optional<Status> result;
  size_t marked = 0;
  int markers = 0;
};

TEST_F(WatchTest, ConvertsEveryMarkdownFileInNameOrderBeforeAnyChange) {
  writeText(path("b.md"), "# b");
  writeText(path("A.md"), "# A");
  writeText(path("notes.txt"), "text");
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  writeText(path("sub/c.md"), "# c");
  start();
  // Two lines are due: notes.txt has the wrong extension and sub is a folder whose content is not
  // visited.
  waitUntilWatching(2);
  std::lock_guard lock(mu);
  // b.md was written first, so the order shown comes from the names. Just the first two lines are
  // compared, since probe and marker lines follow them.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{expectedLine(path("A.md")), expectedLine(path("b.md"))}));
  EXPECT_TRUE(std::filesystem::exists(path("A.docx")));
  EXPECT_FALSE(reported(expectedLine(path("sub/c.md"))));
}

TEST_F(WatchTest, ConvertsMarkdownFilesThatAreCreatedOrWritten) {
  writeText(path("kept.md"), "# kept");
  writeText(path("gone.md"), "# gone");
  writeText(path("a.txt"), "# a");
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  start();
  waitUntilWatching(2);

  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> expected;
  };
  // The cases share one folder and run in this order. Deleting gone.md and renaming a.txt need the
  // files written before the start, and what one case leaves behind is still there for the next.
  // An ASSERT inside act leaves only that lambda, not the test.
  const std::vector<Case> cases = {
      {"an editor save converts once",
       [&] { saveByRename(path("kept.md"), "# saved"); },
       {expectedLine(path("kept.md"))}},
      {"saving in place converts once",
       [&] { writeText(path("kept.md"), "# in place"); },
       {expectedLine(path("kept.md"))}},
      {"a new file converts once, after it is written",
       [&] { writeText(path("notes.md"), "# notes"); },
       {expectedLine(path("notes.md"))}},
      {"the extension qualifies in any case",
       [&] { saveByRename(path("Notes.MD"), "# Notes"); },
       {expectedLine(path("Notes.MD"))}},
      {"other extensions are ignored", [&] { writeText(path("notes.txt"), "text"); }, {}},
      {"a sub-folder named like a Markdown file reports the read error",
       [&] { ASSERT_EQ(::mkdir(path("x.md").c_str(), 0755), 0); },
       {path("x.md") + ": read " + path("x.md") + ": is a directory"}},
      {"deleting reports nothing", [&] { ASSERT_EQ(::unlink(path("gone.md").c_str()), 0); }, {}},
      {"a rename to a Markdown name converts the new name",
       [&] { ASSERT_EQ(::rename(path("a.txt").c_str(), path("b.md").c_str()), 0); },
       {expectedLine(path("b.md"))}},
      {"changes inside a sub-folder are not seen",
       [&] { writeText(path("sub/inner.md"), "# inner"); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    // The whole batch is compared, so a second conversion of the same save fails the case just as
    // a missing one does. An empty list means that nothing came before the marker.
    EXPECT_EQ(mark(), c.expected);
  }
}

// Entries that cannot be read never stop or hang the watch: broken links already in the folder
// fail on their own in the initial pass, and a FIFO or a link made later reports its error.
TEST_F(WatchTest, BrokenLinksAndFifosFailOnTheirOwnAndTheWatchGoesOn) {
  // The first link points to a name that does not exist, the second to itself. By name ".#a.md"
  // comes before "a.md", so the failures lie between the good files and show that the pass goes on
  // after each.
  writeText(path("a.md"), "# a");
  ASSERT_EQ(::symlink(path("gone.md").c_str(), path(".#a.md").c_str()), 0);
  ASSERT_EQ(::symlink(path("loop.md").c_str(), path("loop.md").c_str()), 0);
  writeText(path("z.md"), "# z");
  start();
  // Failures count as lines too: two links and two files make four.
  waitUntilWatching(4);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 4),
        (std::vector<std::string>{
            path(".#a.md") + ": open " + path(".#a.md") + ": no such file or directory",
            expectedLine(path("a.md")),
            path("loop.md") + ": open " + path("loop.md") + ": too many levels of symbolic links",
            expectedLine(path("z.md")),
        }));
  }
  ASSERT_EQ(::mkfifo(path("pipe.md").c_str(), 0600), 0);
  // /dev/zero never ends, so reading it to the end would hang the watch. The link is followed, and
  // its target is refused for its type.
  ASSERT_TRUE(::symlink("/dev/zero", path("zero.md").c_str()) == 0);
  const std::string pipeLine = path("pipe.md") + ": " + path("pipe.md") + ": not a regular file";
  const std::string zeroLine = path("zero.md") + ": " + path("zero.md") + ": not a regular file";
  EXPECT_TRUE(waitFor([&] { return reported(pipeLine) && reported(zeroLine); }))
      << testing::PrintToString(lines);
  saveByRename(path("a.md"), "# a again");
  std::vector<std::string> since = mark();
  // Counted instead of comparing the whole batch, so further lines about the other entries do not
  // matter.
  EXPECT_EQ(std::count(since.begin(), since.end(), expectedLine(path("a.md"))), 1);
}

TEST_F(WatchTest, ReportsEachFailedConversionAndGoesOn) {
  writeText(path("a.md"), "# a");
  start("rtf");
  ASSERT_TRUE(waitFor([&] { return !lines.empty(); }));
  // waitUntilWatching cannot be used here: it waits for a .docx line, and with this format no file
  // gives one. The same repeated saving is done with the failure line as its sign.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  const std::string failed = path("b.md") + ": unknown format \"rtf\"";
  while (std::chrono::steady_clock::now() < deadline) {
    saveByRename(path("b.md"), "# b");
    if (waitFor([&] { return reported(failed); }, 100ms)) break;
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(lines.front(), path("a.md") + ": unknown format \"rtf\"");
  EXPECT_TRUE(reported(failed));
  EXPECT_FALSE(std::filesystem::exists(path("b.rtf")));
}

TEST_F(WatchTest, RemovingTheWatchedFolderEndsTheWatchWithAnError) {
  writeText(path("first.md"), "# first");
  start();
  waitUntilWatching(1);
  // The wait is for result and not for a line, because losing the folder ends WatchDir itself.
  removeAllQuietly(dir);
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message(), "watch " + dir + ": the folder was removed");
}

TEST_F(WatchTest, CancellingWhileIdleEndsWithoutErrorAndClosesTheNotifier) {
  writeText(path("first.md"), "# first");
  start();
  waitUntilWatching(1);
  // One descriptor while watching proves that the later zero comes from closing it, not from a
  // count that finds nothing.
  EXPECT_EQ(openInotifyDescriptors(), 1);
  cancel.cancel();
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_TRUE(*result) << result->error().message();
  // After the join the thread is finished and no longer joinable, so TearDown skips its own join.
  runner.join();
  EXPECT_EQ(openInotifyDescriptors(), 0);
}

TEST_F(WatchTest, AFolderThatCannotBeListedFailsBeforeWatching) {
  startOn(path("missing"), "docx");
  // There is no probe here, since the watch ends by itself before it converts anything.
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message(), "stat " + path("missing") + ": no such file or directory");
  EXPECT_TRUE(lines.empty());
}

// A plain TEST, because watchReportLine needs no folder and no thread. The flag in Converted adds
// the note about the missing browser, and a failure is put after the source path even when its
// message names that path already.
TEST(WatchReportLine, NamesTheOutputOrTheFailure) {
  struct Case {
    const char* name;
    Result<Converted> result;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"success", Converted{"/out/notes.docx", false}, "/out/notes.docx"},
      {"no browser", Converted{"/out/notes.html", true},
       "/out/notes.html (print HTML, no Chromium)"},
      {"failure", fail("open /in/notes.md: permission denied"),
       "/in/notes.md: open /in/notes.md: permission denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(watchReportLine("/in/notes.md", c.result), c.line) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::engine
