// The process-wide session logger. Every entry goes as one JSON line into a session segment
// under <log root>/<day>/ and as one coloured line to the console. Segments rotate at a size
// limit and at the change of day; a background task repeats the rotation check and removes
// week-old log files. Logging never fails the caller: file problems go to standard error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/log_format.h"
#include "log/memory_snapshot.h"
#include "support/error.h"
#include "support/json.h"

namespace tavrin::log {

using LogLevel = std::string_view;

inline constexpr int64_t kMaxSegmentSize = 10 * 1024 * 1024;

struct SessionStats {
  int64_t TotalLogs = 0;
  int64_t ErrorCount = 0;
  int64_t FeatureCount = 0;
  int64_t TestCount = 0;
  int64_t GitOperations = 0;
  TimePoint StartTime;
  TimePoint LastLogTime;
};

// Everything a test needs to replace; the defaults are the production behaviour.
struct LoggerOptions {
  std::function<TimePoint()> now = [] { return std::chrono::system_clock::now(); };
  std::optional<std::vector<std::string>> rootCandidates;  // none: logRootCandidates()
  int64_t maxSegmentSize = kMaxSegmentSize;
  std::chrono::milliseconds maintenanceInterval = std::chrono::minutes(5);  // zero: no task
  std::chrono::hours cleanupInterval = std::chrono::hours(6);
  std::FILE* console = nullptr;  // none: the process-wide console choice
  std::FILE* errors = stderr;    // where the logger's own problems are reported
  // Reading the process's memory figures costs more than the rest of an entry (the allocator
  // walks its free lists), so entries within this time of a reading share it.
  std::chrono::milliseconds memoryRefresh = std::chrono::milliseconds(100);
  std::function<MemorySnapshot()> readMemory = readMemorySnapshot;
};

class DevelopmentLogger {
 public:
  // Chooses the root, opens the first segment, logs the session start and starts maintenance.
  static std::unique_ptr<DevelopmentLogger> Create(LoggerOptions options = {});
  ~DevelopmentLogger();
  DevelopmentLogger(const DevelopmentLogger&) = delete;
  DevelopmentLogger& operator=(const DevelopmentLogger&) = delete;

  // `data` is an object from names to values; null or empty leaves the "data" member out.
  void Debug(std::string_view message, const Json& data = Json(),
             std::source_location where = std::source_location::current());
  void System(std::string_view message, const Json& data = Json(),
              std::source_location where = std::source_location::current());
  void log(LogLevel level, std::string_view message, const Json& data,
           std::source_location where = std::source_location::current());
  // Not called by the program; logs the session's counters.
  void EndSession(std::source_location where = std::source_location::current());

  // Removes every *.log file under the root last modified more than `days` calendar days ago.
  Status CleanOldLogs(int days);
  // One round of the maintenance task: rotation check, then the cleanup when it is due.
  void maintenanceTick();

  const std::string& logDir() const { return logDir_; }
  const std::string& sessionID() const { return sessionID_; }
  std::string currentLogPath() const;
  SessionStats stats() const;

 private:
  explicit DevelopmentLogger(LoggerOptions options);

  void openSessionLog(const std::string& session);
  void checkAndRotateIfNeeded();
  void rotateLog();
  void writeToFile(const std::string& line);
  void writeToConsole(std::string_view level, std::string_view timestamp, std::string_view message,
                      double durationMs, const Json& data);
  void updateStats(std::string_view level, TimePoint now);
  const MemorySnapshot& memoryFigures(TimePoint now);
  std::string dayFolder(TimePoint t) const;
  void runMaintenance(std::stop_token stop);

  LoggerOptions options_;
  std::string logDir_;
  std::string sessionID_;
  TimePoint startTime_;
  TimePoint lastCleanup_;  // maintenance task only

  mutable std::mutex mu_;
  std::string currentLogPath_;
  bool hasSegment_ = false;  // a segment was opened; stays true when a rotation loses it
  int fd_ = -1;              // -1 with hasSegment_: the segment was lost, writes fail
  std::string lastArchivedPath_;
  SessionStats stats_;
  MemorySnapshot memory_;
  std::optional<TimePoint> memoryReadAt_;  // none: no reading yet
  // The second at which the active segment was last found in today's day folder.
  std::chrono::sys_seconds inTodaysFolderAt_{};

  std::mutex tickMu_;
  std::condition_variable_any tickCv_;
  std::jthread maintenance_;  // last: stops before the members it uses go away
};

const char* getColorForLevel(std::string_view level);

// The process-wide logger: created by the first call, kept to the end of the process.
DevelopmentLogger& Initialize();
DevelopmentLogger& Get();
// Called by the process entry for the faces that keep a session log (the window and the MCP
// server). The logger itself still starts with the first entry, so the session's first line
// comes when something is logged, not at start-up.
void EnableSessionLog();
// The process-wide logger when this process keeps a session log (started by this call when it is
// the first), else null. Libraries log through this, so a conversion on the command line never
// starts a logger and its maintenance task of its own.
DevelopmentLogger* Active();

// Sends console lines of the process-wide choice to standard error (the MCP server keeps
// standard output for its protocol) or back to standard output.
void UseStderrForConsole(bool useStderr = true);

}  // namespace tavrin::log
