// The conversion of one file on disk: read once or twice, written to a
// temporary file beside its target, and put in place only when complete,
// by the same commit queue that a drop uses, with this file its only entry.
#pragma once

#include <filesystem>

#include "conversion/convert.h"
#include "files/disk.h"
#include "files/outcome.h"
#include "files/replacement_file.h"

namespace olvex {

// Converts the file at `path`: over itself when `read_only` is 0, else into
// `path` + ".rw". On any failure the target keeps its old bytes.
ConversionResult ConvertFile(std::filesystem::path path, int read_only);

// The same conversion, also telling what became of the file and why.
FileConversion ConvertFileWithDetail(std::filesystem::path path, int read_only);
FileConversion ConvertFileWithDetail(std::filesystem::path path, int read_only, Disk& disk,
                                     WriteOptions options);

}  // namespace olvex
