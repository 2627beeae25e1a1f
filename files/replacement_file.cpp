// What the replacement file does alike on every system; the rest is in one
// source per system.
#include "files/replacement_file.h"

#include "files/input_file.h"

namespace olvex {
namespace fs = std::filesystem;

fs::path OutputName(const fs::path& path, bool read_only) {
  fs::path name = path;
  if (read_only) name += ".rw";
  return name;
}

ReplacementFile::ReplacementFile(Disk& disk, WriteOptions options)
    : disk_(disk), options_(options) {}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::KeepSource(std::unique_ptr<InputFile> source) {
#ifdef _WIN32
  // A file held open is not replaced on Windows: it is let go here.
  source.reset();
#else
  source_ = std::move(source);
#endif
}

bool ReplacementFile::SourceUntouched() {
#ifndef _WIN32
  if (source_ != nullptr && source_->LeaseBroken()) {
    source_.reset();
    return Fail(Fate::kOpenForWriting, 0);
  }
#endif
  return true;
}

bool ReplacementFile::SourceUntouchedAsHeard() {
#ifndef _WIN32
  if (source_ != nullptr && source_->LeaseBreakHeard()) {
    source_.reset();
    return Fail(Fate::kOpenForWriting, 0);
  }
#endif
  return true;
}

TargetFolder ReplacementFile::Folder() const {
  fs::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
#ifdef _WIN32
  return TargetFolder(std::move(folder));
#else
  return TargetFolder(folder_, std::move(folder));
#endif
}

bool ReplacementFile::Fail(Fate fate, int error) {
  failure_ = fate;
  error_ = error;
  Discard();
  return false;
}

}  // namespace olvex
