/*
 * Tests the folder notifier against real file operations in a temporary folder. The fixture
 * watches that folder; a test then acts on it through system calls and collects the reports by
 * polling the notifier's descriptor and calling receive. Reports arrive some time after the
 * action, so settle creates a marker file and waits for its report, which closes off everything
 * that came before. Losing the folder or overflowing the event queue has to arrive as an error,
 * not as silence.
 */
#include "engine/notifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "support/files.h"
#include "support/paths.h"

namespace tavrin::engine {
namespace {

using namespace std::chrono_literals;

// The stream is a temporary that closes at the end of the statement, so the file is complete and
// closed on return. Empty text still creates the file, which the markers rely on.
void writeText(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// GoogleTest builds a new fixture object for each test, so folder, notifier and marker numbers
// start afresh.
class NotifierTest : public ::testing::Test {
 protected:
  // The folder has to exist before it can be added. A failed ASSERT here keeps the test body from
  // running, so the tests can use notifier without checking it.
  void SetUp() override {
    auto made = createTempDir("", "tavrin-notifier-*");
    ASSERT_TRUE(made) << made.error().message();
    dir = *made;
    auto created = newNotifier();
    ASSERT_TRUE(created) << created.error().message();
    notifier = std::move(*created);
    auto added = notifier->add(dir);
    ASSERT_TRUE(added) << added.error().message();
  }
  // The notifier goes first, so that it is no longer watching when its folder is removed.
  void TearDown() override {
    notifier.reset();
    removeAllQuietly(dir);
  }

  std::string path(const std::string& name) const { return pathJoin(dir, name); }

  // Receives until a change satisfies done, the notifier ends, or the (generous) time is up.
  Received receiveUntil(const std::function<bool(const Change&)>& done,
                        std::chrono::milliseconds limit = 20s) {
    Received all;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The remaining time is worked out anew on every pass, so a stream of unrelated changes
      // cannot stretch the limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Running out of time returns what has been gathered, with neither err nor closed set;
      // callers notice it by checking the changes.
      if (left <= 0ms) return all;
      pollfd p{notifier->fd(), POLLIN, 0};
      // Covers both a timeout and a poll interrupted by a signal; either way the deadline check at
      // the top of the loop decides whether to go on.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      Received got = notifier->receive();
      bool stop = false;
      for (Change& change : got.changes) {
        // done has to see the change before the next line moves it away. The rest of the batch is
        // still collected after a match, so the result can hold changes that came after the
        // awaited one.
        stop = stop || done(change);
        all.changes.push_back(std::move(change));
      }
      all.err = std::move(got.err);
      all.closed = got.closed;
      if (stop || all.err || all.closed) return all;
    }
  }

  // Everything reported up to a marker file created after the action; the system reports
  // in order, so the marker's arrival means every earlier change has arrived too.
  std::vector<Change> settle() {
    // A new number for each call keeps a late report about an earlier marker from ending this
    // wait.
    std::string marker = path("zz-marker-" + std::to_string(markers++));
    writeText(marker, "");
    Received got =
        receiveUntil([&](const Change& c) { return c.path == marker && c.has(kCreated); });
    EXPECT_FALSE(got.err) << got.err->message();
    std::vector<Change> before;
    for (Change& change : got.changes) {
      // Drops reports about all markers, not just this one, since an earlier marker may still have
      // reports to come.
      if (change.path.find("zz-marker-") == std::string::npos) before.push_back(std::move(change));
    }
    return before;
  }

  std::string dir;
  std::unique_ptr<Notifier> notifier;
  int markers = 0;
};

// One row of the table below. What prepare causes is received and thrown away; only what act
// causes is compared. Kinds joined with | are one report carrying several bits, while separate
// list items are separate reports, so {kCreated | kWritten, kRenamed} means two.
struct KindCase {
  const char* name;
  std::function<void(const std::string& dir)> prepare;
  std::function<void(const std::string& dir)> act;
  // Per path (relative to the folder), the kinds in the order reported.
  std::vector<std::pair<std::string, std::vector<unsigned>>> expected;
};

// The cases run one after another in the same folder with the same notifier, so each uses file
// names of its own; a new case must not reuse one.
TEST_F(NotifierTest, ReportsEachKindOfChangeOnce) {
  auto in = [](const std::string& dir, const char* name) { return pathJoin(dir, name); };
  const std::vector<KindCase> cases = {
      {"a new file written in pieces is reported once, when its writer closes it",
       [](const std::string&) {},
       [&](const std::string& dir) {
         int fd = ::open(in(dir, "new.md").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         // An ASSERT inside a lambda leaves only the lambda, so the loop below still goes on to
         // compare the reports.
         for (int i = 0; i < 3; ++i) ASSERT_EQ(::write(fd, "line\n", 5), 5);
         ::close(fd);
       },
       {{"new.md", {kCreated | kWritten}}}},
      {"saving an existing file in place is written once",
       [&](const std::string& dir) { writeText(in(dir, "kept.md"), "old"); },
       [&](const std::string& dir) {
         // Emptying the file on opening is a change too, so this makes three modifications and a
         // close, all of which must arrive as one report.
         int fd = ::open(in(dir, "kept.md").c_str(), O_WRONLY | O_TRUNC);
         ASSERT_EQ(::write(fd, "new ", 4), 4);
         ASSERT_EQ(::write(fd, "text", 4), 4);
         ::close(fd);
       },
       {{"kept.md", {kWritten}}}},
      {"an editor save renamed over the original creates it once",
       [&](const std::string& dir) { writeText(in(dir, "edited.md"), "old"); },
       [&](const std::string& dir) {
         writeText(in(dir, ".edited.md.swp"), "new text");
         // The renamed file arrives as created without written although its content is new, so
         // whoever waits for saved files must react to kCreated as well.
         ASSERT_EQ(::rename(in(dir, ".edited.md.swp").c_str(), in(dir, "edited.md").c_str()), 0);
       },
       {{"edited.md", {kCreated}}, {".edited.md.swp", {kCreated | kWritten, kRenamed}}}},
      {"a removed file is removed",
       [&](const std::string& dir) { writeText(in(dir, "gone.md"), "x"); },
       [&](const std::string& dir) { ASSERT_EQ(::unlink(in(dir, "gone.md").c_str()), 0); },
       {{"gone.md", {kRemoved}}}},
      {"a rename reports the old name renamed and the new name created",
       [&](const std::string& dir) { writeText(in(dir, "a.txt"), "x"); },
       [&](const std::string& dir) {
         ASSERT_EQ(::rename(in(dir, "a.txt").c_str(), in(dir, "b.md").c_str()), 0);
       },
       {{"a.txt", {kRenamed}}, {"b.md", {kCreated}}}},
      {"a permission change is an attribute change",
       [&](const std::string& dir) { writeText(in(dir, "mode.md"), "x"); },
       [&](const std::string& dir) { ASSERT_EQ(::chmod(in(dir, "mode.md").c_str(), 0600), 0); },
       {{"mode.md", {kAttributes}}}},
      {"changes inside a sub-folder are not seen, only the sub-folder's creation",
       [](const std::string&) {},
       [&](const std::string& dir) {
         // The folder has a Markdown name on purpose: it is reported like a new file, and telling
         // the two apart is left to the receiver.
         ASSERT_EQ(::mkdir(in(dir, "sub.md").c_str(), 0755), 0);
         writeText(in(dir, "sub.md/inner.md"), "x");
         ASSERT_EQ(::unlink(in(dir, "sub.md/inner.md").c_str()), 0);
       },
       {{"sub.md", {kCreated}}}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(dir);
    // Takes in the reports caused by prepare, so that they are not counted as results of act.
    settle();
    c.act(dir);
    std::vector<Change> got = settle();
    for (const auto& [name, kinds] : c.expected) {
      // The order is compared within one path only; how reports about different paths interleave
      // is left open.
      std::vector<unsigned> seen;
      for (const Change& change : got) {
        if (change.path == path(name)) seen.push_back(change.kinds);
      }
      EXPECT_EQ(seen, kinds) << name;
    }
    // The total catches reports about paths the case does not list. The editor save, for example,
    // expects 1 + 2 = 3.
    size_t expectedCount = 0;
    for (const auto& entry : c.expected) expectedCount += entry.second.size();
    EXPECT_EQ(got.size(), expectedCount);
  }
}

TEST_F(NotifierTest, AWriterThatStaysOpenIsReportedWithoutClosing) {
  int fd = ::open(path("log.md").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "first\n", 6), 6);
  Received got =
      receiveUntil([&](const Change& c) { return c.path == path("log.md") && c.has(kWritten); });
  // Creation and first write must come as a single report, even though the file is still open.
  ASSERT_EQ(got.changes.size(), 1u);
  EXPECT_EQ(got.changes.back().kinds, unsigned{kCreated | kWritten});

  // The close after a further write is its own report.
  ASSERT_EQ(::write(fd, "second\n", 7), 7);
  ::close(fd);
  got = receiveUntil([&](const Change& c) { return c.path == path("log.md") && c.has(kWritten); });
  ASSERT_FALSE(got.changes.empty());
  EXPECT_TRUE(got.changes.back().has(kWritten));
}

// No writer will ever close a FIFO or a link, so their creation is reported after the delay
// that a new file gets for its writer to finish.
TEST_F(NotifierTest, ANewEntryWithoutAWriterIsReportedCreatedOnce) {
  ASSERT_EQ(::mkfifo(path("pipe.md").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/nowhere", path("link.md").c_str()), 0);
  std::vector<Change> seen;
  // The two entries may arrive in one batch or in two, so up to two waits are made.
  for (int i = 0; i < 2; ++i) {
    Received got = receiveUntil([](const Change&) { return true; });
    ASSERT_FALSE(got.err);
    seen.insert(seen.end(), got.changes.begin(), got.changes.end());
    if (seen.size() >= 2) break;
  }
  ASSERT_EQ(seen.size(), 2u);
  for (const Change& change : seen) EXPECT_EQ(change.kinds, unsigned{kCreated}) << change.path;
  // Shows that no second report follows for either entry.
  EXPECT_TRUE(settle().empty());
}

TEST_F(NotifierTest, RemovingTheWatchedFolderIsAnError) {
  writeText(path("a.md"), "x");
  removeAllQuietly(dir);
  // The condition is never met, so reports about the removed a.md are passed over and only the
  // error, a closed notifier or the time limit ends the wait.
  Received got = receiveUntil([](const Change&) { return false; });
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err->message(), "watch " + dir + ": the folder was removed");
  // receive may be called again after the error and then reports nothing more.
  EXPECT_TRUE(notifier->receive().changes.empty());
}

TEST_F(NotifierTest, AnOverflowingQueueIsAnError) {
  // Stays in force if the system's limit cannot be read, since a stream that failed to open leaves
  // the variable unchanged.
  long limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  // Alternating between two files keeps the kernel from merging repeated events.
  writeText(path("a.md"), "x");
  writeText(path("b.md"), "x");
  // Runs limit + 1 times without receiving in between, so the queue has to overflow. The pattern
  // repeats every four steps: b.md to 0600, a.md to 0600, b.md to 0644, a.md to 0644.
  for (long i = 0; i <= limit; ++i) {
    ASSERT_EQ(::chmod(path(i % 2 ? "a.md" : "b.md").c_str(), i % 4 < 2 ? 0600 : 0644), 0);
  }
  Received got = receiveUntil([](const Change&) { return false; });
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err->message(), "watch: event queue overflow, changes were lost");
}

// Does without the fixture, whose SetUp would already have added a folder that can be watched.
TEST(Notifier, AddingAFolderThatCannotBeWatchedFails) {
  auto notifier = newNotifier();
  ASSERT_TRUE(notifier);
  auto made = createTempDir("", "tavrin-notifier-*");
  ASSERT_TRUE(made);
  std::string file = pathJoin(*made, "notes.md");
  writeText(file, "x");
  struct Case {
    std::string path;
    std::string message;
  };
  // A regular file exists but is refused, as only folders can be added. Both cases use the same
  // notifier, so a failed add must leave it able to take another.
  for (const Case& c : {Case{pathJoin(*made, "missing"),
                             "watch " + pathJoin(*made, "missing") + ": no such file or directory"},
                        Case{file, "watch " + file + ": not a directory"}}) {
    auto added = (*notifier)->add(c.path);
    ASSERT_FALSE(added) << c.path;
    EXPECT_EQ(added.error().message(), c.message);
  }
  removeAllQuietly(*made);
}

}  // namespace
}  // namespace tavrin::engine
