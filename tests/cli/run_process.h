// Runs a program with exact argument bytes, feeds its standard input and
// collects its standard output and error.
#pragma once

#include <string>
#include <vector>

namespace olvex::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Standard input ends after `input`; an empty one ends at once.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& working_folder);

}  // namespace olvex::testing
