// olvex -: standard input converted to standard output, decided as a file
// of the same bytes would be. Input that is not text or needs no change
// comes out as it went in; nothing comes out before the decision is known.
#pragma once

#include <iosfwd>

namespace olvex {

// Returns the exit status: 0, or 3 when standard input could not be read or
// held, or standard output not written (told on `err`).
int RunFilter(std::ostream& err);

}  // namespace olvex
