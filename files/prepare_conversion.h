// The conversion of one file up to the point where its new content is
// complete: shared by the single-file conversion and the batch.
#pragma once

#include <filesystem>
#include <optional>

#include "files/convert_file.h"
#include "files/file_io.h"

namespace olvex {

// The file that receives the new content: the file itself, or NAME.rw.
std::filesystem::path OutputName(const std::filesystem::path& path, bool read_only);

// Converts `path` into `output` and finishes it. Written means that only
// output.Commit() is left; any other detail means nothing is to be written.
// `source`, when given, learns which file was read, if that can be told.
// Throws nothing.
FileConversion PrepareConversion(const std::filesystem::path& path, bool read_only,
                                 ReplacementFile& output,
                                 std::optional<FileIdentity>* source = nullptr);

}  // namespace olvex
