/*
 * Turns each log call into a JSON line in the session's segment and a coloured line on the
 * console. log() holds mu_ for the whole entry: it first rotates the segment if needed, then
 * gathers time, memory and counters, and writes to file and console. The maintenance thread runs
 * the same rotation check under mu_ and afterwards the cleanup. fd_, currentLogPath_ and
 * hasSegment_ together describe the active segment, and rotation replaces the first two. The
 * functions at the end keep one logger for the process and decide whether asking for it may start
 * it.
 */
#include "log/logger.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "log/log_root.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::log {
namespace {

constexpr const char* kReset = "\x1b[0m";

std::atomic<bool> consoleToStderr{false};

std::string segmentName(const std::string& session) { return "session_" + session + ".log"; }

// O_APPEND continues a segment that already exists instead of overwriting it, which rotateLog
// relies on when a rename fails. O_CLOEXEC keeps the descriptor out of programs the process
// executes.
int openSegment(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// A JSON string as jsonCompact writes it. Most texts of an entry (timestamps, names, messages)
// are plain ASCII that needs no escape, and those are quoted as they stand.
std::string jsonText(std::string_view text) {
  // Bytes from 0x80 up fail one of the range tests whether char is signed or not, so non-ASCII
  // text goes through jsonCompact.
  auto plain = [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  };
  if (!std::all_of(text.begin(), text.end(), plain))
    return jsonCompact(OrderedJson(std::string(text)));
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::string memoryJson(const MemorySnapshot& m) {
  return "{\"alloc_mb\":" + std::to_string(m.Alloc) +
         ",\"total_alloc_mb\":" + std::to_string(m.TotalAlloc) +
         ",\"sys_mb\":" + std::to_string(m.Sys) + ",\"num_gc\":" + std::to_string(m.NumGC) + "}";
}

// Arrays, strings and numbers count as no data, just like null and the empty object.
bool hasData(const Json& data) { return data.is_object() && !data.empty(); }

std::string buildOs() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "unknown";
#endif
}

std::string buildArch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

// Renames without replacing: two rotations within one second would otherwise archive the
// second segment over the first. A taken name gets a counter (_2, _3, ...).
int renameKeepingArchives(const std::string& from, std::string& to) {
  // `to` must end in ".log". It is updated in place, so the caller learns which name was used in
  // the end.
  std::string stem = to.substr(0, to.size() - 4);  // without ".log"
  for (int n = 2;; ++n) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // The kernel or the filesystem does not support RENAME_NOREPLACE, so plain rename does the
    // work.
    if (errno == EINVAL || errno == ENOSYS)
      return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    // The names tried are the plain one, then _2 up to _1000; after that EEXIST goes back to the
    // caller.
    if (errno != EEXIST || n > 1000) return errno;
    to = stem + "_" + std::to_string(n) + ".log";
  }
}

}  // namespace

// Levels match exactly, case included: "error" or an unlisted level gets the reset sequence and
// prints uncoloured.
const char* getColorForLevel(std::string_view level) {
  if (level == "DEBUG") return "\x1b[37m";
  if (level == "ERROR") return "\x1b[31m";
  if (level == "SYSTEM") return "\x1b[34m";
  if (level == "FEATURE") return "\x1b[32m";
  if (level == "PERFORMANCE") return "\x1b[36m";
  if (level == "TEST") return "\x1b[33m";
  if (level == "GIT") return "\x1b[35m";
  return kReset;
}

void UseStderrForConsole(bool useStderr) { consoleToStderr.store(useStderr); }

DevelopmentLogger::DevelopmentLogger(LoggerOptions options) : options_(std::move(options)) {
  sessionID_ = sessionName(options_.now());
  openSessionLog(sessionID_);
  if (!hasSegment_)
    std::fputs("tavrin: no writable log directory; file logging disabled\n", options_.errors);
  // Taken after the root is chosen, so the session's first entry is at about 0 ms.
  TimePoint now = options_.now();
  // Starting lastCleanup_ at the present makes the first cleanup wait a full cleanupInterval
  // instead of running at start-up.
  startTime_ = now;
  stats_.StartTime = now;
  lastCleanup_ = now;
}

std::unique_ptr<DevelopmentLogger> DevelopmentLogger::Create(LoggerOptions options) {
  std::unique_ptr<DevelopmentLogger> logger(new DevelopmentLogger(std::move(options)));
  std::string folder = logger->hasSegment_ ? pathDir(logger->currentLogPath_) : ".";
  logger->System("Development session started", Json{{"session_id", logger->sessionID_},
                                                     {"log_dir", folder},
                                                     {"runtime_version", "gcc " __VERSION__},
                                                     {"os", buildOs()},
                                                     {"arch", buildArch()}});
  // Started last, once the first entry is written. The thread keeps a raw pointer to the logger,
  // which is valid because the destructor joins it.
  if (logger->options_.maintenanceInterval.count() > 0) {
    logger->maintenance_ =
        std::jthread([raw = logger.get()](std::stop_token stop) { raw->runMaintenance(stop); });
  }
  return logger;
}

// The thread is joined before the descriptor is closed, since a tick still under way may write to
// it or rotate it. The stop request also wakes a waiting thread, so this does not last a whole
// interval.
DevelopmentLogger::~DevelopmentLogger() {
  if (maintenance_.joinable()) {
    maintenance_.request_stop();
    maintenance_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

std::string DevelopmentLogger::dayFolder(TimePoint t) const {
  return pathJoin(logDir_, dayFolderName(t));
}

// A root counts only when both its day folder and the segment can be opened. Members are set after
// that, so if every root fails hasSegment_ stays false and writeToFile drops its lines.
void DevelopmentLogger::openSessionLog(const std::string& session) {
  std::vector<std::string> candidates =
      options_.rootCandidates ? *options_.rootCandidates : logRootCandidates();
  std::string day = dayFolderName(options_.now());
  for (const std::string& root : candidates) {
    std::string folder = pathJoin(root, day);
    if (!mkdirAll(folder, 0755)) continue;
    std::string path = pathJoin(folder, segmentName(session));
    int fd = openSegment(path);
    if (fd < 0) continue;
    logDir_ = root;
    currentLogPath_ = path;
    fd_ = fd;
    hasSegment_ = true;
    return;
  }
}

std::string DevelopmentLogger::currentLogPath() const {
  std::lock_guard lock(mu_);
  return currentLogPath_;
}

// Returns a copy made under the lock, so the counters belong together even while other threads
// log.
SessionStats DevelopmentLogger::stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

void DevelopmentLogger::Debug(std::string_view message, const Json& data,
                              std::source_location where) {
  log("DEBUG", message, data, where);
}

void DevelopmentLogger::System(std::string_view message, const Json& data,
                               std::source_location where) {
  log("SYSTEM", message, data, where);
}

void DevelopmentLogger::EndSession(std::source_location where) {
  // The copy is taken before log() because mu_ is not recursive. The totals therefore leave out
  // the closing entry: after the start entry alone, total_logs is 1.
  SessionStats s = stats();
  log("SYSTEM", "Development session ended",
      Json{{"total_logs", s.TotalLogs},
           {"error_count", s.ErrorCount},
           {"feature_count", s.FeatureCount},
           {"test_count", s.TestCount},
           {"git_operations", s.GitOperations}},
      where);
}

void DevelopmentLogger::log(LogLevel level, std::string_view message, const Json& data,
                            std::source_location where) {
  // Held to the end, so file and console show entries in the same order. The now and readMemory
  // callbacks run under it and must not log through this logger.
  std::lock_guard lock(mu_);
  // Comes before the line is built, so an entry that triggers a rotation lands in the new segment.
  checkAndRotateIfNeeded();
  std::string caller = pathBase(where.file_name()) + ":" + std::to_string(where.line());
  TimePoint now = options_.now();
  const MemorySnapshot& mem = memoryFigures(now);
  std::string timestamp = formatTimestamp(now);
  double durationMs = std::chrono::duration<double, std::milli>(now - startTime_).count();
  updateStats(level, now);

  std::string line = "{\"timestamp\":" + jsonText(timestamp) +
                     ",\"session_id\":" + jsonText(sessionID_) + ",\"level\":" + jsonText(level) +
                     ",\"message\":" + jsonText(message);
  if (hasData(data)) line += ",\"data\":" + jsonCompact(data);
  line += ",\"duration_ms\":" + formatShortestFloat(durationMs);
  line += ",\"memory_usage\":" + memoryJson(mem);
  line += ",\"caller_info\":" + jsonText(caller) + "}\n";
  writeToFile(line);
  writeToConsole(level, timestamp, message, durationMs, data);
}

// Call with mu_ held; the reference points into memory_. With a refresh of 100 ms, an entry 99 ms
// after a reading shares it and one at 100 ms takes a new one.
const MemorySnapshot& DevelopmentLogger::memoryFigures(TimePoint now) {
  // A clock set back also takes a new reading, so figures never come from the future.
  bool stale =
      !memoryReadAt_ || now < *memoryReadAt_ || now - *memoryReadAt_ >= options_.memoryRefresh;
  if (stale) {
    memory_ = options_.readMemory();
    memoryReadAt_ = now;
  }
  return memory_;
}

// Runs before the write, so entries that fail to reach the file are counted too. Levels other than
// these four raise only TotalLogs.
void DevelopmentLogger::updateStats(std::string_view level, TimePoint now) {
  ++stats_.TotalLogs;
  stats_.LastLogTime = now;
  if (level == "ERROR") ++stats_.ErrorCount;
  if (level == "FEATURE") ++stats_.FeatureCount;
  if (level == "TEST") ++stats_.TestCount;
  if (level == "GIT") ++stats_.GitOperations;
}

// Needs mu_ held. Failures go straight to options_.errors, because reporting them through log()
// would lock mu_ a second time.
void DevelopmentLogger::writeToFile(const std::string& line) {
  if (!hasSegment_) return;  // no root: the sink drops everything
  Error err;
  if (fd_ < 0) {
    err = Error("write " + currentLogPath_ + ": file already closed");
  } else {
    ssize_t n;
    do {
      n = ::write(fd_, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      err = systemError("write", currentLogPath_, errno);
    } else if (static_cast<size_t>(n) != line.size()) {
      err = Error("write " + currentLogPath_ + ": short write");
    } else {
      return;
    }
  }
  std::fprintf(options_.errors, "Failed to write log to file: %s\n", err.message().c_str());
}

void DevelopmentLogger::writeToConsole(std::string_view level, std::string_view timestamp,
                                       std::string_view message, double durationMs,
                                       const Json& data) {
  std::string block;
  // Indents every line of the data by two spaces so that it sits under its entry.
  if (hasData(data)) block = "\n  " + replaceAll(jsonIndent(data), "\n", "\n  ");
  char duration[64];
  // The console gets one decimal where the file gets the full number: 12.345678 shows as 12.3ms.
  std::snprintf(duration, sizeof duration, "%.1f", durationMs);
  std::string line = std::string(getColorForLevel(level)) + "[" + std::string(level) + "]" +
                     kReset + " " + std::string(timestamp) + " - " + std::string(message) + " (" +
                     duration + "ms)" + block + kReset + "\n";
  // A stream given in the options wins over the process-wide choice, which is read again for each
  // line, so a switch also affects a running logger.
  std::FILE* out =
      options_.console != nullptr ? options_.console : (consoleToStderr.load() ? stderr : stdout);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

// Call with mu_ held. The day is checked before the size, and at most one rotation follows.
void DevelopmentLogger::checkAndRotateIfNeeded() {
  if (!hasSegment_ || currentLogPath_.empty()) return;
  // The day can only change from one second to the next, so a segment found in today's folder
  // stays there for the rest of that second.
  TimePoint now = options_.now();
  auto second = std::chrono::floor<std::chrono::seconds>(now);
  if (second != inTodaysFolderAt_) {
    if (pathDir(currentLogPath_) != dayFolder(now)) {
      rotateLog();
      return;
    }
    inTodaysFolderAt_ = second;
  }
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
  // The size is tested before the entry is written, so a segment may pass the limit by its last
  // entry: at 10485759 bytes it still takes one more, and the next entry rotates.
  if (st.st_size >= options_.maxSegmentSize) rotateLog();
}

// Closes and archives the active segment, then opens a new one under the same session name. Call
// with mu_ held. Example: session 2025-03-14_09-26-53 rotated two seconds after midnight leaves
// 2025-03-14/session_2025-03-14_09-26-53_20250315T000002.log and goes on in
// 2025-03-15/session_2025-03-14_09-26-53.log.
void DevelopmentLogger::rotateLog() {
  if (!hasSegment_) return;
  // Forgets the last day check, so the next entry compares the folder afresh.
  inTodaysFolderAt_ = {};
  TimePoint now = options_.now();
  std::string oldPath = currentLogPath_;
  std::string archived =
      pathJoin(pathDir(oldPath), "session_" + sessionID_ + "_" + archiveStamp(now) + ".log");
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    // A failed rename is reported but does not stop the rotation; on the same day the open below
    // then continues the old file.
    if (int err = renameKeepingArchives(oldPath, archived); err != 0) {
      std::fprintf(
          options_.errors, "Log rotate rename failed (%s -> %s): %s\n", oldPath.c_str(),
          archived.c_str(),
          Error("rename " + oldPath + " " + archived + ": " + systemReason(err)).message().c_str());
    }
    lastArchivedPath_ = archived;
  } else {
    // The segment was lost by an earlier failed rotation, which already archived it: only reopen.
    archived = lastArchivedPath_;
  }
  std::string folder = dayFolder(now);
  if (auto made = mkdirAll(folder, 0755); !made) {
    std::fprintf(options_.errors, "Failed to create daily log dir during rotate: %s\n",
                 made.error().message().c_str());
    return;
  }
  std::string path = pathJoin(folder, segmentName(sessionID_));
  int fd = openSegment(path);
  if (fd < 0) {
    std::fprintf(options_.errors, "Failed to open new log segment after rotate: %s\n",
                 systemError("open", path, errno).message().c_str());
    return;
  }
  fd_ = fd;
  // Changed only once the open has succeeded. After a failure at a day change the old path still
  // names yesterday's folder, so the next check tries again.
  currentLogPath_ = path;
  // Built here rather than through log(), which would lock mu_ again; the line is therefore not
  // counted in the statistics.
  OrderedJson line{{"timestamp", formatTimestamp(now)},
                   {"session_id", sessionID_},
                   {"level", "SYSTEM"},
                   {"message", "Log segment rotated"},
                   {"data", OrderedJson{{"archived", archived}, {"new_active", path}}}};
  writeToFile(jsonCompact(line) + "\n");
  std::fprintf(options_.errors, "[SYSTEM] Log segment rotated: %s -> %s (session %s)\n",
               archived.c_str(), path.c_str(), sessionID_.c_str());
}

void DevelopmentLogger::maintenanceTick() {
  {
    // The lock covers only the rotation check and is released before the cleanup starts.
    std::lock_guard lock(mu_);
    checkAndRotateIfNeeded();
  }
  TimePoint now = options_.now();
  if (now - lastCleanup_ <= options_.cleanupInterval) return;
  if (auto cleaned = CleanOldLogs(7); !cleaned) {
    std::fprintf(options_.errors, "periodic CleanOldLogs error: %s\n",
                 cleaned.error().message().c_str());
  }
  // Set after a failed cleanup as well, so the next attempt waits a full interval instead of
  // following on each tick.
  lastCleanup_ = now;
}

void DevelopmentLogger::runMaintenance(std::stop_token stop) {
  std::unique_lock lock(tickMu_);
  while (!stop.stop_requested()) {
    // The predicate is always false, so a spurious wake-up goes back to waiting, and both timeout
    // and stop return false. The check on the next line tells them apart.
    if (tickCv_.wait_for(lock, stop, options_.maintenanceInterval, [] { return false; })) break;
    if (stop.stop_requested()) break;
    // tickMu_ serves only the wait and is not held during the tick.
    lock.unlock();
    maintenanceTick();
    lock.lock();
  }
}

namespace {
std::atomic<DevelopmentLogger*> gStarted{nullptr};
std::atomic<bool> gEnabled{false};
}  // namespace

DevelopmentLogger& Initialize() {
  // A function-local static is created exactly once even when threads race to it.
  static DevelopmentLogger* const instance = [] {
    // Released on purpose: the destructor never runs, so code that logs during static destruction
    // still finds a live logger. The pointer is published only after Create returns, so Active
    // cannot hand out a half-built one.
    DevelopmentLogger* logger = DevelopmentLogger::Create().release();
    gStarted.store(logger);
    return logger;
  }();
  return *instance;
}

void EnableSessionLog() { gEnabled.store(true); }

DevelopmentLogger* Active() {
  // A logger already started through Initialize or Get is returned even when EnableSessionLog was
  // never called.
  if (DevelopmentLogger* logger = gStarted.load()) return logger;
  return gEnabled.load() ? &Initialize() : nullptr;
}

DevelopmentLogger& Get() { return Initialize(); }

}  // namespace tavrin::log
