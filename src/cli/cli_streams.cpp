/*
 * Moves whole byte streams between the process and its descriptors with plain read and write
 * calls, starting a call again when a signal interrupts it. Input is gathered into one string,
 * which can then be cut into paths. Output goes out until no byte is left, and failures come back
 * as values.
 */
#include "cli/cli_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace tavrin::engine {
namespace {

constexpr std::string_view kStdinName = "standard input";

// Reads fd to its end. Running out of memory (an endless stream such as /dev/zero) is an error
// value, not an abort.
Result<std::string> readToEnd(int fd, std::string_view name) {
  std::string data;
  char buf[65536];
  try {
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(systemError("read", name, errno));
      }
      if (n == 0) return data;
      data.append(buf, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Both handlers are empty so that control falls through to here, whether memory ran out or the
  // string would pass its maximum length.
  return fail("read " + std::string(name) + ": too large to hold in memory");
}

}  // namespace

Result<std::string> readStandardInput() { return readToEnd(STDIN_FILENO, kStdinName); }

Result<std::string> readPathList(const std::string& path) {
  if (path == "-") return readStandardInput();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  auto text = readToEnd(fd, path);
  ::close(fd);
  return text;
}

std::vector<std::string> listedPaths(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a further newline end is npos, so line takes the whole rest and text becomes empty,
    // which ends the loop. The text "a\r\n\nb" gives the paths a and b.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) paths.emplace_back(line);
  }
  return paths;
}

Status writeStandardOutput(std::string_view data) {
  std::fflush(stdout);  // anything buffered goes first, though nothing else should be there
  while (!data.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write standard output: " + systemReason(errno));
    }
    // A write may accept only part of the data, so the loop goes on with the remainder.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tavrin::engine
