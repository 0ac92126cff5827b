/*
 * Keeps one window's text in a JSON file and finds the ones other windows left. The first save
 * claims a fresh id by creating and locking a file; the open descriptor then marks the window as
 * running until the destructor or the end of the process closes it. Listing, reading and removing
 * left drafts ask for a well-formed id and a lock that nobody holds. The public calls take mu_
 * themselves, while claim and abandoned rely on the caller holding it.
 */
#include "desktop/drafts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "support/files.h"
#include "support/json.h"
#include "support/paths.h"

namespace tavrin::desktop {
namespace {

constexpr std::string_view kDraftEnd = ".json";

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string randomPart() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device seed;
  std::string out;
  // Taken modulo 36, the index stays short of the array's closing NUL.
  for (int i = 0; i < 8; ++i) out += kDigits[seed() % 36];
  return out;
}

// A draft's name is "<digits>-<letters and digits>": anything else in the folder, and any id a
// caller makes up, is not a draft (it never leads out of the folder).
bool validId(std::string_view id) {
  size_t dash = id.find('-');
  // "412-k3x9" passes, while "412", "-k3x9", "412-" and "4-a-b" do not, nor does an id with a
  // slash or a dot.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == id.size() || id.size() > 64)
    return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto alnum = [&](char c) { return digit(c) || (c >= 'a' && c <= 'z'); };
  return std::all_of(id.begin(), id.begin() + dash, digit) &&
         std::all_of(id.begin() + dash + 1, id.end(), alnum);
}

Result<Draft> parseDraft(const std::string& id, std::string_view bytes) {
  auto parsed = parseJson(bytes);
  if (!parsed) return fail("draft " + id + ": not a draft");
  const Json& j = *parsed;
  // Only the text is required: without a path the draft reads as a new document, and without a
  // whole-number savedAt it keeps 0.
  if (!j.is_object() || !j.contains("text") || !j["text"].is_string())
    return fail("draft " + id + ": not a draft");
  Draft d;
  d.id = id;
  d.text = j["text"].get<std::string>();
  if (j.contains("path") && j["path"].is_string()) d.path = j["path"].get<std::string>();
  if (j.contains("savedAt") && j["savedAt"].is_number_integer())
    d.savedAt = j["savedAt"].get<int64_t>();
  return d;
}

}  // namespace

Drafts::~Drafts() {
  // Closing the descriptor frees the lock but deletes nothing, so a draft not discarded before can
  // be offered later.
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string Drafts::draftPath(const std::string& id) const {
  return pathJoin(folder_, id + std::string(kDraftEnd));
}
std::string Drafts::lockPath(const std::string& id) const {
  return pathJoin(folder_, id + ".lock");
}

Status Drafts::claim() {
  if (lockFd_ >= 0) return {};
  TRY(mkdirAll(folder_, 0700));
  std::string id = std::to_string(::getpid()) + "-" + randomPart();
  std::string lock = lockPath(id);
  // O_EXCL makes a name already taken an error instead of sharing another window's lock file.
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("open " + lock + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so the reason is kept first.
    int err = errno;
    ::close(fd);
    return fail("lock " + lock + ": " + std::strerror(err));
  }
  // Set only once the lock is held: after a failed claim the next save starts over with a new id.
  id_ = id;
  lockFd_ = fd;
  return {};
}

Status Drafts::save(const std::string& path, const std::string& text) {
  std::lock_guard lock(mu_);
  TRY(claim());
  OrderedJson j;
  j["path"] = path;
  j["savedAt"] = nowMillis();
  j["text"] = text;
  return writeFile(draftPath(id_), jsonCompact(j), 0600);
}

void Drafts::discard() {
  std::lock_guard lock(mu_);
  // The id and its lock stay, so a later save uses the same name again.
  if (!id_.empty()) ::unlink(draftPath(id_).c_str());
}

// Nobody holds the draft's lock: its window has ended. A lock file that is gone counts too (a
// window that crashed between writing its lock and its draft leaves no lock to hold).
bool Drafts::abandoned(const std::string& id) const {
  if (id == id_) return false;
  int fd = ::open(lockPath(id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Other failures to open, such as a refused permission, count as in use.
  if (fd < 0) return errno == ENOENT;
  // A shared lock is refused while the owner holds its exclusive one, yet two windows probing at
  // once do not get in each other's way.
  bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::vector<Draft> Drafts::leftBehind() const {
  std::lock_guard lock(mu_);
  std::vector<Draft> out;
  auto entries = readDir(folder_);
  if (!entries) return out;
  for (const DirEntry& e : *entries) {
    if (e.isDir || !e.name.ends_with(kDraftEnd)) continue;
    std::string id = e.name.substr(0, e.name.size() - kDraftEnd.size());
    if (!validId(id) || !abandoned(id)) continue;
    auto bytes = readFile(draftPath(id));
    if (!bytes) continue;
    auto draft = parseDraft(id, *bytes);
    if (!draft) continue;
    // The list carries no texts; take reads the file again for the one chosen.
    draft->text.clear();
    out.push_back(std::move(*draft));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Draft& a, const Draft& b) { return a.savedAt > b.savedAt; });
  return out;
}

Result<Draft> Drafts::take(const std::string& id) const {
  std::lock_guard lock(mu_);
  if (!validId(id)) return fail("draft " + id + ": no such draft");
  if (!abandoned(id)) return fail("draft " + id + ": still in use by a running window");
  auto bytes = readFile(draftPath(id));
  if (!bytes) return fail("draft " + id + ": no such draft");
  return parseDraft(id, *bytes);
}

// The draft goes before its lock file: cut short in between, only a lock is left, which the
// listing passes over.
Status Drafts::drop(const std::string& id) {
  std::lock_guard lock(mu_);
  if (!validId(id)) return fail("draft " + id + ": no such draft");
  if (!abandoned(id)) return fail("draft " + id + ": still in use by a running window");
  ::unlink(draftPath(id).c_str());
  ::unlink(lockPath(id).c_str());
  return {};
}

}  // namespace tavrin::desktop
