// The answer of most page operations. Failures inside the desktop service are Result/Status
// values; they become a TextResult only here, at the bridge boundary, where the page reads them.
#pragma once

#include <string>
#include <vector>

#include "support/error.h"
#include "support/json.h"

namespace tavrin::desktop {

struct TextResult {
  bool ok = false;
  std::string error;
  std::string value;
  std::vector<std::string> paths;

  static TextResult success(std::string value = {}, std::vector<std::string> paths = {});
  static TextResult failure(std::string message, std::vector<std::string> paths = {});
  // A value as a success; an error as a failure with its message.
  static TextResult from(const Result<std::string>& value);
  static TextResult from(const Status& status, std::string value = {});
};

OrderedJson toJson(const TextResult& result);

}  // namespace tavrin::desktop
