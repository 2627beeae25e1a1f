#include "cli/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/entry_report.h"

namespace olvex {

namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kReset = "\x1b[m";

// Each line with its LF; the last one may have none.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// `name` as a diff header gives it to patch: as it is where every byte
// shows as itself, followed by a TAB where it holds a space (patch reads a
// name to the first TAB, or else to the first space); in double quotes,
// with C's escapes, where it holds a control byte, a quote or a backslash,
// or a byte a terminal would act on. git writes its names so too.
std::string HeaderName(const std::string& name) {
  if (PrintableName(name) == name && name.find('"') == std::string::npos) {
    return name.find(' ') == std::string::npos ? name : name + '\t';
  }
  std::string quoted = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    constexpr std::string_view kEscaped = "\a\b\t\n\v\f\r";
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (const std::size_t at = kEscaped.find(c); at != std::string_view::npos) {
      quoted += '\\';
      quoted += "abtnvfr"[at];
    } else if (byte < 0x20 || byte >= 0x7f) {
      quoted += '\\';
      quoted += static_cast<char>('0' + (byte >> 6));
      quoted += static_cast<char>('0' + ((byte >> 3) & 7));
      quoted += static_cast<char>('0' + (byte & 7));
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

class Writer {
 public:
  explicit Writer(const DiffStyle& style) : style_(style) {}

  void Header(const std::string& old_name, const std::string& new_name) {
    Colored(kBold, "--- " + HeaderName(old_name) + "\n");
    Colored(kBold, "+++ " + HeaderName(new_name) + "\n");
  }
  void HunkHeader(std::size_t old_start, std::size_t old_count, std::size_t new_start,
                  std::size_t new_count) {
    Colored(kCyan,
            "@@ -" + Range(old_start, old_count) + " +" + Range(new_start, new_count) + " @@\n");
  }
  void Line(char sign, std::string_view line) {
    const bool has_end = line.ends_with('\n');
    std::string_view body = has_end ? line.substr(0, line.size() - 1) : line;
    if (style_.color && sign != ' ') {
      const bool cr = body.ends_with('\r');
      if (cr) body.remove_suffix(1);
      out_ += sign == '-' ? kRed : kGreen;
      out_ += sign;
      out_ += body;
      if (cr) {
        out_ += kReverse;
        out_ += "^M";
      }
      out_ += kReset;
    } else {
      out_ += sign;
      out_ += body;
    }
    out_ += '\n';
    // patch's own words for a last line without a line end.
    if (!has_end) out_ += "\\ No newline at end of file\n";
  }
  void Note(std::string_view note) { Colored(kBold, std::string(note)); }
  std::string Take() { return std::move(out_); }

 private:
  // Unified diff ranges: "start,count", with start 0 for an empty side.
  static std::string Range(std::size_t start, std::size_t count) {
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
  }
  void Colored(std::string_view color, const std::string& text) {
    if (style_.color) {
      out_ += color;
      out_.append(text, 0, text.size() - 1);
      out_ += kReset;
      out_ += '\n';
    } else {
      out_ += text;
    }
  }

  DiffStyle style_;
  std::string out_;
};

bool EveryLfBecomesCrLf(const std::vector<std::string_view>& before) {
  return std::any_of(before.begin(), before.end(), [](std::string_view line) {
    return line.ends_with("\n") && !line.ends_with("\r\n");
  });
}

}  // namespace

std::string UnifiedDiff(std::string_view before, std::string_view after,
                        const std::string& old_name, const std::string& new_name, DiffStyle style) {
  if (before == after) return "";
  const std::vector<std::string_view> old_lines = Lines(before);
  const std::vector<std::string_view> new_lines = Lines(after);
  Writer writer(style);
  // Text before the header is no part of the diff to patch.
  if (EveryLfBecomesCrLf(old_lines))
    writer.Note("# " + PrintableName(old_name) + ": line ends become CR LF\n");
  writer.Header(old_name, new_name);

  if (old_lines.size() != new_lines.size()) {
    // Not what the conversion makes; shown whole, still exact.
    writer.HunkHeader(0, old_lines.size(), 0, new_lines.size());
    for (const std::string_view line : old_lines) writer.Line('-', line);
    for (const std::string_view line : new_lines) writer.Line('+', line);
    return writer.Take();
  }
  const std::size_t count = old_lines.size();
  const auto context = static_cast<std::size_t>(std::max(style.context, 0));
  std::size_t at = 0;
  while (at < count) {
    while (at < count && old_lines[at] == new_lines[at]) ++at;
    if (at == count) break;
    // One hunk: changes with no more than twice the context between them
    // share it.
    const std::size_t start = at >= context ? at - context : 0;
    std::size_t last_change = at;
    for (std::size_t j = at + 1; j < count && j - last_change <= 2 * context + 1; ++j) {
      if (old_lines[j] != new_lines[j]) last_change = j;
    }
    const std::size_t stop = std::min(count, last_change + 1 + context);
    writer.HunkHeader(start, stop - start, start, stop - start);
    for (std::size_t i = start; i < stop;) {
      if (old_lines[i] == new_lines[i]) {
        writer.Line(' ', old_lines[i++]);
        continue;
      }
      // A run of changed lines: the old ones, then the new ones.
      std::size_t run = i;
      while (run < stop && old_lines[run] != new_lines[run]) ++run;
      for (std::size_t j = i; j < run; ++j) writer.Line('-', old_lines[j]);
      for (std::size_t j = i; j < run; ++j) writer.Line('+', new_lines[j]);
      i = run;
    }
    at = stop;
  }
  return writer.Take();
}

Fate ConvertedText(std::string_view text, std::string& converted) {
  FileText writer;
  converted.resize(FileText::MaxOutput(text.size()) + TabEngine::kFinishRoom);
  char* end = writer.Feed(text.data(), text.size(), converted.data());
  if (end == nullptr) return Fate::kNotText;
  const Fate verdict = writer.Finish(&end);
  converted.resize(verdict == Fate::kConverted ? static_cast<std::size_t>(end - converted.data())
                                               : 0);
  return verdict;
}

}  // namespace olvex
