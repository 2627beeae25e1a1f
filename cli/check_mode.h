// olvex --check: the decision of a drop for each entry, with nothing written
// and no time stamp touched; the names of the files that would change go to
// standard output.
#pragma once

#include <iosfwd>

#include "cli/command_line.h"

namespace olvex {

// Returns the exit status: 0 when nothing would change, 1 when something
// would, 3 when an entry could not be read or the names not be written.
int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace olvex
