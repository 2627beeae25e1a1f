#include <memory>

#include "conversion/convert.h"
#include "conversion/file_io.h"
#include "conversion/file_text.h"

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

FileConversion Convert(const fs::path& path, bool read_only) {
  InputFile in;
  if (!in.Open(path)) return Skipped(ConversionDetail::CannotOpen);

  const auto input = std::make_unique_for_overwrite<char[]>(kChunk);
  std::ptrdiff_t got = in.Read(input.get(), kChunk);
  if (got < 0) return Skipped(ConversionDetail::CannotOpen);
  const bool in_memory = static_cast<std::size_t>(got) < kChunk;

  // First pass: read only, decide whether anything is to be written at all.
  FileText probe;
  for (;;) {
    if (!probe.Scan(input.get(), static_cast<std::size_t>(got))) {
      return Skipped(ConversionDetail::NotText);
    }
    if (in_memory) break;
    got = in.Read(input.get(), kChunk);
    if (got < 0) return Skipped(ConversionDetail::CannotOpen);
    if (got == 0) break;
  }
  if (const TextVerdict verdict = probe.Finish(nullptr); verdict != TextVerdict::Write) {
    return Skipped(DetailOf(verdict));
  }

  fs::path output_name = path;
  if (read_only) output_name += ".rw";
  ReplacementFile output;
  if (!output.Begin(output_name)) return Skipped(ConversionDetail::CannotWrite);

  // Second pass: convert into the replacement. It decides anew on what it
  // reads, so a file changed since the first pass is never written wrongly.
  const auto converted = std::make_unique_for_overwrite<char[]>(FileText::MaxOutput(kChunk));
  FileText writer;
  if (!in_memory && !in.Rewind()) return Skipped(ConversionDetail::CannotOpen);
  for (;;) {
    if (!in_memory) {
      got = in.Read(input.get(), kChunk);
      if (got < 0) return Skipped(ConversionDetail::CannotOpen);
      if (got == 0) break;
    }
    char* end = writer.Feed(input.get(), static_cast<std::size_t>(got), converted.get());
    if (end == nullptr) return Skipped(ConversionDetail::NotText);
    if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get()))) {
      return Skipped(ConversionDetail::CannotWrite);
    }
    if (in_memory) break;
  }
  char* end = converted.get();
  if (const TextVerdict verdict = writer.Finish(&end); verdict != TextVerdict::Write) {
    return Skipped(DetailOf(verdict));
  }
  if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get())) ||
      !output.Commit()) {
    return Skipped(ConversionDetail::CannotWrite);
  }
  return {read_only ? ConvertedToRw : Converted, ConversionDetail::Written};
}

}  // namespace

FileConversion ConvertFileWithDetail(fs::path path, int readOnly) {
  try {
    return Convert(path, readOnly != 0);
  } catch (...) {
    // Out of memory, or a name the system cannot represent: nothing was written.
    return Skipped(ConversionDetail::CannotOpen);
  }
}

ConversionResult ConvertFile(fs::path path, int readOnly) {
  return ConvertFileWithDetail(std::move(path), readOnly).result;
}

}  // namespace olvex
