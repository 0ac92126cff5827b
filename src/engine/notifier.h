// A file-change notifier for the direct entries of a folder, waited on with poll(): fd() becomes
// readable whenever receive() has something to hand out, so a loop can wait on it together with
// a cancellation descriptor without sleeping. Closing is destruction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace tavrin::engine {

// Kinds of change; one event may carry several.
enum ChangeKind : unsigned {
  kCreated = 1u << 0,  // a new entry, also the new name of a rename
  kWritten = 1u << 1,  // content written: on close after writing, or by a writer that stays open
  kRemoved = 1u << 2,
  kRenamed = 1u << 3,     // the old name of a rename
  kAttributes = 1u << 4,  // permissions, owner, times
};

struct Change {
  std::string path;  // the watched folder joined with the entry's name
  unsigned kinds = 0;
  bool has(ChangeKind kind) const { return (kinds & kind) != 0; }
};

// What one receive() hands out: the changes in the order the system reported them, then possibly
// the end. After an error or the close nothing more arrives.
struct Received {
  std::vector<Change> changes;
  std::optional<Error> err;  // the notifier failed (queue overflow, watched folder gone)
  bool closed = false;       // the notifier's stream ended without failing
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Observes the direct entries of one folder (sub-folders are not entered).
  virtual Status add(const std::string& folder) = 0;
  // Readable while receive() has something waiting; for poll().
  virtual int fd() const = 0;
  // Takes what is waiting without blocking; empty when nothing is.
  virtual Received receive() = 0;
};

Result<std::unique_ptr<Notifier>> newNotifier();

}  // namespace tavrin::engine
