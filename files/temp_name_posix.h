// The hidden names that a new file has beside its target before it is put
// in place, where it needs one.
#pragma once

#include <string>

namespace olvex {

// ".TARGET.olvex-XXXXXXXX", with random letters: short enough for any
// folder and dot-prefixed so it stays out of listings. Names drawn by any
// thread of a run differ; a name taken by another process is found taken
// by the call that makes it, and a new one is drawn.
std::string TempName(const std::string& target_leaf);

}  // namespace olvex
