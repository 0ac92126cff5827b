#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/cleanup.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testutil::FileSizeLimit;
using testutil::slurp;
using testutil::spit;
using testutil::TempDir;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A listening socket bound at path, closed with the object.
struct SocketFile {
  explicit SocketFile(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~SocketFile() { ::close(fd); }
  int fd = -1;
};

TEST(ReadFile, OnlyRegularFilesAreReadAndNothingWaits) {
  TempDir dir;
  std::string fifo = dir / "notes.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  SocketFile socket(dir / "sock.md");
  fs::create_symlink("/dev/zero", dir / "zero.md");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);  // the write end stays open: reading would wait forever
  std::string pipePath = "/proc/self/fd/" + std::to_string(pipeFds[0]);
  struct Case {
    std::string path, error;
  } cases[] = {
      {fifo, fifo + ": not a regular file"},  // no writer: a blocking open would wait forever
      {"/dev/zero", "/dev/zero: not a regular file"},
      {dir / "zero.md", dir / "zero.md: not a regular file"},
      {dir / "sock.md", dir / "sock.md: not a regular file"},
      {pipePath, pipePath + ": not a regular file"},
      {dir.path(), "read " + dir.path() + ": is a directory"},
      {dir / "missing.md", "open " + dir / "missing.md: no such file or directory"},
  };
  for (const Case& c : cases) {
    auto read = readFile(c.path);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error().message(), c.error);
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(ReadFile, ABoundRefusesLargerFiles) {
  TempDir dir;
  spit(dir / "a.png", std::string(100, 'x'));
  EXPECT_EQ(readFile(dir / "a.png", 100).value(), std::string(100, 'x'));
  auto over = readFile(dir / "a.png", 99);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), dir / "a.png: larger than 99 bytes");
  // /proc files report size 0 and are held to the bound while they are read.
  EXPECT_FALSE(readFile("/proc/self/maps", 10).has_value());
}

// The file is read straight into a buffer sized from its length: the sizes around the read
// chunk and a document large enough for huge pages come back whole, and the bound holds at each.
TEST(ReadFile, ReturnsEveryByteAtSizesAroundItsBuffer) {
  TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537},
                      size_t{3 * 65536 + 7}, size_t{5 * 1024 * 1024 + 3}}) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7919) % 26);
    std::string path = dir / ("f" + std::to_string(size));
    spit(path, text);
    auto whole = readFile(path);
    ASSERT_TRUE(whole.has_value()) << size;
    EXPECT_TRUE(*whole == text) << size << " bytes came back as " << whole->size();
    auto atBound = readFile(path, size);
    EXPECT_TRUE(atBound.has_value() && *atBound == text) << size;
    if (size > 0) {
      EXPECT_FALSE(readFile(path, size - 1).has_value()) << size;
    }
  }
}

TEST(WriteFile, ReplacesALinkAtTheDestinationInsteadOfFollowingIt) {
  TempDir dir;
  spit(dir / "victim.txt", "keep me");
  fs::create_symlink(dir / "victim.txt", dir / "doc.html");
  ASSERT_TRUE(writeFile(dir / "doc.html", "<p>new</p>").has_value());
  EXPECT_EQ(slurp(dir / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "doc.html"));
  EXPECT_EQ(slurp(dir / "doc.html"), "<p>new</p>");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"doc.html", "victim.txt"}));
}

TEST(WriteFile, NewFilesGetTheModeAndExistingOnesKeepTheirs) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir / "state.json", "{}", 0600).has_value());
  EXPECT_EQ(fs::status(dir / "state.json").permissions() & fs::perms::all, fs::perms(0600));
  ::chmod((dir / "state.json").c_str(), 0640);
  ASSERT_TRUE(writeFile(dir / "state.json", "{ }", 0600).has_value());
  EXPECT_EQ(fs::status(dir / "state.json").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(slurp(dir / "state.json"), "{ }");
}

// What a write finds at its destination, and what each kind of output makes of it: a name the
// user gave behaves like the shell's ">", a name the program made never follows a link and never
// writes into anything but a regular file.
TEST(WriteFile, EachKindOfOutputTreatsWhatStandsThereAsItShould) {
  enum class There { Link, DanglingLink, Folder, Fifo, Socket, CharDevice };
  struct Case {
    const char* name;
    There there;
    OutputKind kind;
    std::string error;  // empty: written; the path is substituted for "P"
  } cases[] = {
      {"a named link is followed", There::Link, OutputKind::Named, ""},
      {"a named dangling link creates its target", There::DanglingLink, OutputKind::Named, ""},
      {"a named folder", There::Folder, OutputKind::Named, "open P: is a directory"},
      {"a derived folder", There::Folder, OutputKind::Derived, "open P: is a directory"},
      {"a named FIFO is written through", There::Fifo, OutputKind::Named, ""},
      {"a derived FIFO", There::Fifo, OutputKind::Derived, "P: not a regular file"},
      {"a named socket cannot be opened", There::Socket, OutputKind::Named,
       "open P: no such device or address"},
      {"a derived socket", There::Socket, OutputKind::Derived, "P: not a regular file"},
      {"a named device is written through", There::CharDevice, OutputKind::Named, ""},
      {"a derived device", There::CharDevice, OutputKind::Derived, "P: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string out = dir / "out.html";
    std::optional<SocketFile> socket;
    std::string fromFifo;
    std::thread reader;
    switch (c.there) {
      case There::Link:
        spit(dir / "real.html", "old");
        fs::create_symlink("real.html", out);
        break;
      case There::DanglingLink:
        fs::create_symlink("real.html", out);
        break;
      case There::Folder:
        fs::create_directory(out);
        break;
      case There::Fifo:
        ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
        if (c.kind == OutputKind::Named) reader = std::thread([&] { fromFifo = slurp(out); });
        break;
      case There::Socket:
        socket.emplace(out);
        break;
      case There::CharDevice:
        // The same device as /dev/null, under a name that only this test uses.
        if (::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
          GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
        }
        break;
    }
    Status written = writeFile(out, "<p>new</p>", 0644, c.kind);
    if (reader.joinable()) reader.join();
    if (!c.error.empty()) {
      ASSERT_FALSE(written.has_value());
      std::string want = c.error;
      want.replace(want.find('P'), 1, out);
      EXPECT_EQ(written.error().message(), want);
    } else {
      ASSERT_TRUE(written.has_value()) << written.error().message();
    }
    struct stat st {};
    ASSERT_EQ(::lstat(out.c_str(), &st), 0) << "what stood at the path is gone";
    switch (c.there) {
      case There::Link:
      case There::DanglingLink:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(slurp(dir / "real.html"), "<p>new</p>");
        break;
      case There::Folder:
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        break;
      case There::Fifo:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (c.kind == OutputKind::Named) {
          EXPECT_EQ(fromFifo, "<p>new</p>");
        }
        break;
      case There::Socket:
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        break;
      case There::CharDevice:
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        break;
    }
    // Only what the case made remains: no temporary file is left behind.
    std::vector<std::string> expected{"out.html"};
    if (c.there == There::Link || c.there == There::DanglingLink) expected.push_back("real.html");
    EXPECT_EQ(namesIn(dir.path()), expected);
  }
}

TEST(WriteFile, AFullDeviceIsAnErrorAndStaysADevice) {
  Status written = writeFile("/dev/full", "<p>x</p>", 0644, OutputKind::Named);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "write /dev/full: no space left on device");
  struct stat st {};
  ASSERT_EQ(::lstat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Every link to a file sees a save; the file keeps its inode, its mode and its owner.
TEST(WriteFile, AFileWithHardLinksIsRewrittenInPlace) {
  for (OutputKind kind : {OutputKind::Named, OutputKind::Derived}) {
    TempDir dir;
    spit(dir / "notes.md", "old text that is longer than the new one");
    ::chmod((dir / "notes.md").c_str(), 0604);
    fs::create_hard_link(dir / "notes.md", dir / "other-name.md");
    struct stat before {};
    ::stat((dir / "notes.md").c_str(), &before);
    ASSERT_TRUE(writeFile(dir / "notes.md", "new", 0644, kind).has_value());
    struct stat after {};
    ::stat((dir / "notes.md").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(slurp(dir / "other-name.md"), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"notes.md", "other-name.md"}));
  }
}

// A link's target keeps its mode when it is replaced, as a plain file does.
TEST(WriteFile, AFollowedLinksTargetKeepsItsMode) {
  TempDir dir;
  spit(dir / "real.md", "old");
  ::chmod((dir / "real.md").c_str(), 0600);
  fs::create_symlink(dir / "real.md", dir / "notes.md");
  ASSERT_TRUE(writeFile(dir / "notes.md", "new", 0644, OutputKind::Named).has_value());
  EXPECT_EQ(fs::status(dir / "real.md").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_TRUE(fs::is_symlink(dir / "notes.md"));
  EXPECT_EQ(slurp(dir / "real.md"), "new");
}

// A write that breaks off (here at a file-size limit, as on a full disk) leaves the previous
// file whole and no temporary file behind.
TEST(WriteFile, AFailedWriteLeavesThePreviousFileIntact) {
  TempDir dir;
  spit(dir / "doc.html", "previous");
  Status written;
  {
    FileSizeLimit limit(8192);
    written = writeFile(dir / "doc.html", std::string(100000, 'x'));
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "write " + dir / "doc.html: file too large");
  EXPECT_EQ(slurp(dir / "doc.html"), "previous");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"doc.html"});
}

// What stands at the destination before it is replaced, and how the replacement ends.
enum class Before { Nothing, File0640, LinkToVictim };
enum class Ending { Commit, Drop, FullDisk };

// A file written in pieces appears at its path only on commit, whole. Until then, and after a
// dropped or failed write, the previous file (or the link and what it points to) stays as it was
// and no temporary file is left in the folder.
TEST(AtomicFile, TheFileAppearsOnlyWholeOnCommit) {
  struct Case {
    const char* name;
    Before before;
    Ending ending;
    std::optional<std::string> after;  // the destination's bytes afterwards; nothing: no file
    bool link;                         // the destination is still the link
    std::optional<fs::perms> mode;
    std::vector<std::string> names;
  } cases[] = {
      {"new file",
       Before::Nothing,
       Ending::Commit,
       "<p>new</p>",
       false,
       fs::perms(0600),
       {"doc.html"}},
      {"replaced file keeps its mode",
       Before::File0640,
       Ending::Commit,
       "<p>new</p>",
       false,
       fs::perms(0640),
       {"doc.html"}},
      {"link replaced, not followed",
       Before::LinkToVictim,
       Ending::Commit,
       "<p>new</p>",
       false,
       fs::perms(0600),
       {"doc.html", "victim.txt"}},
      {"dropped new file", Before::Nothing, Ending::Drop, std::nullopt, false, std::nullopt, {}},
      {"dropped replacement",
       Before::File0640,
       Ending::Drop,
       "previous",
       false,
       fs::perms(0640),
       {"doc.html"}},
      {"full disk, new file",
       Before::Nothing,
       Ending::FullDisk,
       std::nullopt,
       false,
       std::nullopt,
       {}},
      {"full disk, replacement",
       Before::File0640,
       Ending::FullDisk,
       "previous",
       false,
       fs::perms(0640),
       {"doc.html"}},
      {"full disk, link",
       Before::LinkToVictim,
       Ending::FullDisk,
       "previous",
       true,
       std::nullopt,
       {"doc.html", "victim.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "doc.html";
    if (c.before == Before::File0640) {
      spit(path, "previous");
      ::chmod(path.c_str(), 0640);
    }
    if (c.before == Before::LinkToVictim) {
      spit(dir / "victim.txt", "previous");
      fs::create_symlink(dir / "victim.txt", path);
    }
    const std::optional<std::string> previous =
        c.before == Before::Nothing ? std::nullopt : std::optional<std::string>("previous");
    {
      AtomicFile file;
      ASSERT_TRUE(file.open(path, 0600).has_value());
      ASSERT_TRUE(file.write("<p>").has_value());
      ASSERT_TRUE(file.write("new").has_value());
      EXPECT_EQ(fs::exists(path) ? std::optional(slurp(path)) : std::nullopt, previous)
          << "nothing half-written at the destination";
      if (c.ending == Ending::FullDisk) {
        const std::string error = "write " + path + ": file too large";
        {
          FileSizeLimit limit(8192);
          auto written = file.write(std::string(100000, 'x'));
          ASSERT_FALSE(written.has_value());
          EXPECT_EQ(written.error().message(), error);
        }
        EXPECT_EQ(namesIn(dir.path()), c.names) << "the space goes back at once";
        auto later = file.write("</p>");
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error().message(), error);
        auto committed = file.commit();
        ASSERT_FALSE(committed.has_value());
        EXPECT_EQ(committed.error().message(), error);
      } else {
        ASSERT_TRUE(file.write("</p>").has_value());
        if (c.ending == Ending::Commit) {
          ASSERT_TRUE(file.commit().has_value());
        }
      }
    }
    EXPECT_EQ(fs::exists(path) ? std::optional(slurp(path)) : std::nullopt, c.after);
    EXPECT_EQ(fs::is_symlink(path), c.link);
    if (c.mode) {
      EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, *c.mode);
    }
    EXPECT_EQ(namesIn(dir.path()), c.names);
    if (c.before == Before::LinkToVictim) {
      EXPECT_EQ(slurp(dir / "victim.txt"), "previous");
    }
  }
}

// Ctrl+C while a file is being written removes the unfinished file; the previous one stays, and
// the interrupted writer cannot put anything in its place afterwards.
TEST(AtomicFile, TheSignalCleanupRemovesAnUnfinishedFile) {
  TempDir dir;
  spit(dir / "doc.html", "previous");
  AtomicFile file;
  ASSERT_TRUE(file.open(dir / "doc.html").has_value());
  ASSERT_TRUE(file.write("<p>half").has_value());
  EXPECT_EQ(namesIn(dir.path()).size(), 2u);
  removeRememberedTemps();
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"doc.html"});
  EXPECT_FALSE(file.commit().has_value());
  EXPECT_EQ(slurp(dir / "doc.html"), "previous");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"doc.html"});
}

// A file that could not even be created fails every later step with the same error, so a
// writer that checks only the commit still learns of it.
TEST(AtomicFile, AFailedOpenFailsTheCommit) {
  TempDir dir;
  const std::string path = dir / "missing/doc.html";
  const std::string error = "open " + path + ": no such file or directory";
  AtomicFile file;
  auto opened = file.open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message(), error);
  auto written = file.write("x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), error);
  auto committed = file.commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_EQ(committed.error().message(), error);
}

TEST(ReadDir, BrokenLinksAreListedBesideGoodEntries) {
  TempDir dir;
  spit(dir / "a.md", "a");
  fs::create_symlink(dir / "gone.md", dir / ".#notes.md");  // an editor's lock link
  fs::create_symlink(dir / "loop.md", dir / "loop.md");
  fs::create_directory(dir / "sub");
  spit(dir / "z.md", "z");
  auto entries = readDir(dir.path());
  ASSERT_TRUE(entries.has_value()) << entries.error().message();
  std::vector<std::string> names;
  for (const DirEntry& e : *entries) names.push_back(e.name + (e.isDir ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{".#notes.md", "a.md", "loop.md", "sub/", "z.md"}));
}

TEST(TempCleanup, RemembersTemporaryPathsUntilTheyAreRemoved) {
  TempDir dir;
  auto file = createTempFile(dir.path(), "markdown-*.docx");
  auto folder = createTempDir(dir.path(), "profile-*");
  auto gone = createTempFile(dir.path(), "done-*.html");
  ASSERT_TRUE(file && folder && gone);
  spit(*folder + "/Cookies", "x");
  removeAllQuietly(*gone);
  spit(*gone, "a file of the user's under a forgotten name");
  spit(dir / "output.docx", "kept");
  removeRememberedTemps();
  EXPECT_FALSE(fs::exists(*file));
  EXPECT_FALSE(fs::exists(*folder));
  EXPECT_TRUE(fs::exists(*gone));
  EXPECT_TRUE(fs::exists(dir / "output.docx"));
}

}  // namespace
}  // namespace tavrin
