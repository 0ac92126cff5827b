// Runs the built program as a user would: in its own application and log folders, from a fresh
// working folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"

namespace tavrin::engine {

class Cli : public ::testing::Test {
 protected:
  testutil::ProgramResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return testutil::runProgram(TAVRIN_BINARY, args, env(), dir.path(), input);
  }
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"TAVRIN_HOME", home.path()}, {"TAVRIN_LOG_DIR", logs.path()}};
  }
  testutil::TempDir home, logs, dir;
};

}  // namespace tavrin::engine
