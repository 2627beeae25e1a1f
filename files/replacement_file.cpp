// What the replacement file does alike on every system; the rest is in one
// source per system.
#include "files/replacement_file.h"

namespace olvex {
namespace fs = std::filesystem;

fs::path OutputName(const fs::path& path, bool read_only) {
  fs::path name = path;
  if (read_only) name += ".rw";
  return name;
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Fail(Fate fate, int error) {
  failure_ = fate;
  error_ = error;
  Discard();
  return false;
}

}  // namespace olvex
