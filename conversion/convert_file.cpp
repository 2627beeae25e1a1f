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
  // A read stops short of kChunk only at the end of the file.
  bool at_end = static_cast<std::size_t>(got) < kChunk;
  bool first_read_only = true;

  // First pass: read only, until it is known whether the file is to be
  // written. Once only a refused byte could still stop that, the rest is left
  // to the second pass, which refuses the same bytes.
  FileText probe;
  for (;;) {
    if (!probe.Scan(input.get(), static_cast<std::size_t>(got))) {
      return Skipped(ConversionDetail::NotText);
    }
    if (at_end || probe.WriteKnown()) break;
    got = in.Read(input.get(), kChunk);
    if (got < 0) return Skipped(ConversionDetail::CannotOpen);
    at_end = static_cast<std::size_t>(got) < kChunk;
    first_read_only = false;
  }
  if (at_end) {
    if (const TextVerdict verdict = probe.Finish(nullptr); verdict != TextVerdict::Write) {
      return Skipped(DetailOf(verdict));
    }
  }

  fs::path output_name = path;
  if (read_only) output_name += ".rw";
  ReplacementFile output;
  if (!output.Begin(output_name)) {
    // A file that is not text is reported as such, wherever its byte stands.
    while (!at_end) {
      got = in.Read(input.get(), kChunk);
      if (got < 0) return Skipped(ConversionDetail::CannotOpen);
      at_end = static_cast<std::size_t>(got) < kChunk;
      if (!probe.Scan(input.get(), static_cast<std::size_t>(got))) {
        return Skipped(ConversionDetail::NotText);
      }
    }
    return Skipped(ConversionDetail::CannotWrite);
  }

  // Second pass: convert from the first byte into the replacement. It decides
  // anew on what it reads, so a refused byte in the part the first pass left,
  // or a file changed since it, is never written: the replacement is dropped.
  const auto converted = std::make_unique_for_overwrite<char[]>(FileText::MaxOutput(kChunk));
  FileText writer;
  // The first read is still in the buffer when it was the only one.
  bool have = first_read_only;
  if (!have && !in.Rewind()) return Skipped(ConversionDetail::CannotOpen);
  for (;;) {
    if (!have) {
      got = in.Read(input.get(), kChunk);
      if (got < 0) return Skipped(ConversionDetail::CannotOpen);
    }
    have = false;
    char* end = writer.Feed(input.get(), static_cast<std::size_t>(got), converted.get());
    if (end == nullptr) return Skipped(ConversionDetail::NotText);
    if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get()))) {
      return Skipped(ConversionDetail::CannotWrite);
    }
    if (static_cast<std::size_t>(got) < kChunk) break;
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
