#include <memory>

#include "files/convert_file.h"
#include "files/file_io.h"
#include "conversion/file_text.h"
#include "files/prepare_conversion.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Big enough that most text files are read once and converted from memory,
// small enough that no file, however large, is ever held whole.
constexpr std::size_t kChunk = std::size_t{1} << 20;

FileConversion Skipped(ConversionDetail detail) { return {NotConverted, detail}; }

ConversionDetail DetailOf(TextVerdict verdict) {
  return verdict == TextVerdict::NotText ? ConversionDetail::NotText
                                         : ConversionDetail::NothingToChange;
}

FileConversion Convert(const fs::path& path, bool read_only, ReplacementFile& output,
                       std::optional<FileIdentity>* source) {
  InputFile in;
  if (!in.Open(path)) return Skipped(ConversionDetail::CannotOpen);
  if (FileIdentity identity; source != nullptr && in.Identify(identity)) *source = identity;

  const auto input = std::make_unique_for_overwrite<char[]>(kChunk);
  std::size_t got = 0;
  bool at_end = false;
  // Reads the next piece; a read stops short of kChunk only at the end.
  const auto read_piece = [&] {
    const std::ptrdiff_t n = in.Read(input.get(), kChunk);
    if (n < 0) return false;
    got = static_cast<std::size_t>(n);
    at_end = got < kChunk;
    return true;
  };
  if (!read_piece()) return Skipped(ConversionDetail::CannotOpen);
  // Whether the buffer still holds the file's first piece.
  bool holds_start = true;

  // First pass: read only, until it is known whether the file is to be
  // written. Once only a refused byte could still stop that, the rest is left
  // to the second pass, which refuses the same bytes.
  FileText probe;
  for (;;) {
    if (!probe.Scan(input.get(), got)) return Skipped(ConversionDetail::NotText);
    if (at_end || probe.WriteKnown()) break;
    if (!read_piece()) return Skipped(ConversionDetail::CannotOpen);
    holds_start = false;
  }
  if (at_end) {
    if (const TextVerdict verdict = probe.Finish(nullptr); verdict != TextVerdict::Write) {
      return Skipped(DetailOf(verdict));
    }
  }

  if (!output.Begin(OutputName(path, read_only))) {
    // A file that is not text is reported as such, wherever its byte stands.
    while (!at_end) {
      if (!read_piece()) return Skipped(ConversionDetail::CannotOpen);
      if (!probe.Scan(input.get(), got)) return Skipped(ConversionDetail::NotText);
    }
    return Skipped(ConversionDetail::CannotWrite);
  }

  // Second pass: convert from the first byte into the replacement. It decides
  // anew on what it reads, so a refused byte in the part the first pass left,
  // or a file changed since it, is never written: the replacement is dropped.
  const auto converted = std::make_unique_for_overwrite<char[]>(FileText::MaxOutput(kChunk));
  FileText writer;
  // The first piece is converted from the buffer when the first pass read no
  // further; otherwise reading starts again from the first byte.
  bool have = holds_start;
  if (!have && !in.Rewind()) return Skipped(ConversionDetail::CannotOpen);
  for (;;) {
    if (!have && !read_piece()) return Skipped(ConversionDetail::CannotOpen);
    have = false;
    char* end = writer.Feed(input.get(), got, converted.get());
    if (end == nullptr) return Skipped(ConversionDetail::NotText);
    if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get()))) {
      return Skipped(ConversionDetail::CannotWrite);
    }
    if (at_end) break;
  }
  char* end = converted.get();
  if (const TextVerdict verdict = writer.Finish(&end); verdict != TextVerdict::Write) {
    return Skipped(DetailOf(verdict));
  }
  if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get())) ||
      !output.Finish()) {
    return Skipped(ConversionDetail::CannotWrite);
  }
  return {read_only ? ConvertedToRw : Converted, ConversionDetail::Written};
}

}  // namespace

fs::path OutputName(const fs::path& path, bool read_only) {
  fs::path name = path;
  if (read_only) name += ".rw";
  return name;
}

FileConversion PrepareConversion(const fs::path& path, bool read_only, ReplacementFile& output,
                                 std::optional<FileIdentity>* source) {
  try {
    // The input is closed on return, before the new file takes its place.
    return Convert(path, read_only, output, source);
  } catch (...) {
    // Out of memory, or a name the system cannot represent: nothing was written.
    return Skipped(ConversionDetail::CannotOpen);
  }
}

FileConversion ConvertFileWithDetail(fs::path path, int readOnly) {
  ReplacementFile output;
  const FileConversion conversion = PrepareConversion(path, readOnly != 0, output);
  if (conversion.detail == ConversionDetail::Written && !output.Commit()) {
    return Skipped(ConversionDetail::CannotWrite);
  }
  return conversion;
}

ConversionResult ConvertFile(fs::path path, int readOnly) {
  return ConvertFileWithDetail(std::move(path), readOnly).result;
}

}  // namespace olvex
