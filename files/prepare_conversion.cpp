#include "files/prepare_conversion.h"

#include <algorithm>
#include <memory>

#include "conversion/file_text.h"
#include "files/input_file.h"
#include "files/parallel_write.h"
#ifndef _WIN32
#include "files/rw_target_posix.h"
#include "files/unique_fd_posix.h"
#endif

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Big enough that most text files are read once and converted from memory,
// small enough that no file, however large, is ever held whole.
constexpr std::size_t kChunk = std::size_t{1} << 20;

FileConversion Skipped(Fate fate, int error = 0) { return {.fate = fate, .error = error}; }

FileConversion Written(bool read_only, const FileStamp& source, const ReplacementFile& output) {
  return {.fate = read_only ? Fate::kConvertedToRw : Fate::kConverted,
          .other_links = !read_only && source.links > 1,
          .unmarked = output.unmarked()};
}

FileConversion Convert(const fs::path& path, bool read_only, ReplacementFile& output,
                       FileStamp& source, const Preparation& preparation) {
  auto source_file = std::make_unique<InputFile>(output.disk());
  InputFile& in = *source_file;
#ifndef _WIN32
  in.UseFolders(preparation.folders);
  if (preparation.keep_look && (!read_only || preparation.status_as_opened)) in.KeepLook();
  in.ExpectBeneath(preparation.beneath.listed, preparation.beneath.born_ns);
#endif
  if (!in.Open(path, preparation.beneath.path)) return Skipped(in.failure(), in.error());
  source = in.stamp();
  if (preparation.seen != nullptr && preparation.seen->contains(source.identity)) {
    return Skipped(Fate::kRepeat);
  }
  if (source.size > preparation.most_bytes) return Skipped(Fate::kInterrupted);
#ifndef _WIN32
  if (preparation.status_as_opened) {
    // As the drop's status tells it, of the very file opened: no write bit
    // at all, or none for this user.
    read_only = !MayReplace(output.disk(), in.folder(), in.real_path().parent_path() / in.leaf(),
                            in.mode());
    if (read_only) {
      const UniqueFd not_replaced(in.TakeLook());  // a file not replaced needs no hold
    }
    preparation.status_as_opened(read_only);
  }
#endif
  if (output.options().leave_marked) {
    switch (output.disk().LookForConversionMark(in.handle(), in.real_path())) {
      case MarkLook::kUnmarked:
        break;
      case MarkLook::kMarked:
        return Skipped(Fate::kMarkedBefore);
      case MarkLook::kUnreadable:
        // Converted before, maybe: a second conversion would damage it.
        return Skipped(Fate::kCannotRead, errno);
    }
  }
#ifndef _WIN32
  // Before the first byte is read: a program still writing the file would
  // otherwise lose what it writes after the conversion read it.
  if (!read_only && output.options().lease && !in.TakeLease())
    return Skipped(in.failure(), in.error());
#endif
  // Between pieces: an interrupt, or a program that opened the file for
  // writing meanwhile, whose open the lease watch has let through already.
  Fate stop = Fate::kInterrupted;
  const auto interrupted = [&] {
#ifndef _WIN32
    if (in.LeaseBreakHeard()) {
      stop = Fate::kOpenForWriting;
      return true;
    }
#endif
    return preparation.interruption != nullptr && preparation.interruption->Requested();
  };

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
  const auto read_failed = [&] { return Skipped(in.failure(), in.error()); };
  if (!read_piece()) return read_failed();
  // Whether the buffer still holds the file's first piece.
  bool holds_start = true;

  // First pass: read only, until it is known whether the file is to be
  // written. Once only a refused byte could still stop that, the rest is left
  // to the second pass, which refuses the same bytes.
  FileText probe;
  for (;;) {
    if (!probe.Scan(input.get(), got)) return Skipped(Fate::kNotText);
    if (at_end || probe.WriteKnown()) break;
    if (interrupted()) return Skipped(stop);
    if (!read_piece()) return read_failed();
    holds_start = false;
  }
  if (at_end) {
    if (const Fate verdict = probe.Finish(nullptr); verdict != Fate::kConverted) {
      return Skipped(verdict);
    }
  }

  if (!output.Begin(in, path, read_only)) {
    // A file that is not text is reported as such, wherever its byte stands.
    while (!at_end) {
      if (!read_piece()) return read_failed();
      if (!probe.Scan(input.get(), got)) return Skipped(Fate::kNotText);
    }
    return Skipped(output.failure(), output.error());
  }

#ifndef _WIN32
  // A large file on several threads, through the buffer of the first pass.
  if (const unsigned threads = ParallelWriteThreads(source.size); threads > 1) {
    const FileConversion end =
        WriteInParallel(in, output,
                        {.room = {input.get(), kChunk},
                         .threads = threads,
                         .interrupted = interrupted,
                         .let_go_of_read_pages = !read_only && source.links == 1});
    if (end.fate == Fate::kInterrupted) return Skipped(stop);
    if (end.fate == Fate::kCannotWrite || (end.fate == Fate::kConverted && !output.Finish(in))) {
      return Skipped(output.failure(), output.error());
    }
    if (end.fate != Fate::kConverted) return end;
    output.KeepSource(std::move(source_file));
    return Written(read_only, source, output);
  }
#endif

  // Second pass: convert from the first byte into the replacement. It decides
  // anew on what it reads, so a refused byte in the part the first pass left,
  // or a file changed since it, is never written: the replacement is dropped.
  const auto converted = std::make_unique_for_overwrite<char[]>(FileText::MaxOutput(kChunk));
  FileText writer;
  // The first piece is converted from the buffer when the first pass read no
  // further; otherwise reading starts again from the first byte.
  bool have = holds_start;
  if (!have && !in.Rewind()) return read_failed();
  for (;;) {
    if (!have) {
      if (interrupted()) return Skipped(stop);
      if (!read_piece()) return read_failed();
    }
    have = false;
    char* end = writer.Feed(input.get(), got, converted.get());
    if (end == nullptr) return Skipped(Fate::kNotText);
    if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get()))) {
      return Skipped(output.failure(), output.error());
    }
    if (at_end) break;
  }
  char* end = converted.get();
  if (const Fate verdict = writer.Finish(&end); verdict != Fate::kConverted) {
    return Skipped(verdict);
  }
  if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get())) ||
      !output.Finish(in)) {
    return Skipped(output.failure(), output.error());
  }
  output.KeepSource(std::move(source_file));
  return Written(read_only, source, output);
}

}  // namespace

FileConversion PrepareConversion(const fs::path& path, bool read_only, ReplacementFile& output,
                                 FileStamp& source, const Preparation& preparation) {
  try {
    // The input stays open with the new content until it is in place, or
    // is closed on return where nothing is to be written.
    return Convert(path, read_only, output, source, preparation);
  } catch (...) {
    // Out of memory, or a name the system cannot represent: nothing was written.
    output.Discard();
    return Skipped(Fate::kCannotOpen, ENOMEM);
  }
}

}  // namespace olvex
