// Checks that the diff --diff shows gives, applied as patch applies a unified
// diff, exactly the bytes a drop would write, and that a context of any
// width does. First byte: the context; the rest: the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/unified_diff.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::string_view Body(std::string_view line) {
  return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

// A small unified-diff applier, strict where patch is: every context and
// removed line must be the old file's own.
std::string Apply(std::string_view before, std::string_view diff) {
  const std::vector<std::string_view> old_lines = Split(before);
  const std::vector<std::string_view> lines = Split(diff);
  std::string out;
  std::size_t at = 0;    // next old line
  std::size_t line = 0;  // in the diff
  while (line < lines.size() && !lines[line].starts_with("+++ ")) ++line;
  Check(line < lines.size());
  ++line;
  while (line < lines.size()) {
    const std::string_view header = Body(lines[line++]);
    Check(header.starts_with("@@ -"));
    const std::size_t start = std::strtoul(std::string(header.substr(4)).c_str(), nullptr, 10);
    const std::size_t first = start == 0 ? 0 : start - 1;
    Check(first >= at);
    for (; at < first; ++at) out += old_lines.at(at);
    char last = ' ';
    while (line < lines.size() && !lines[line].starts_with("@@")) {
      const std::string_view text = Body(lines[line++]);
      if (text.starts_with('\\')) {
        // The line before it has no line end.
        if (last == '+') {
          Check(out.ends_with('\n'));
          out.pop_back();
        }
        continue;
      }
      last = text.front();
      const std::string_view body = text.substr(1);
      if (last == '+') {
        out += body;
        out += '\n';
        continue;
      }
      Check(at < old_lines.size() && Body(old_lines[at]) == body);
      if (last == ' ') out += old_lines[at];
      ++at;
    }
  }
  for (; at < old_lines.size(); ++at) out += old_lines[at];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int context = data[0] % 8;
  const std::string_view before(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string after;
  if (olvex::ConvertedText(before, after) != olvex::Fate::kConverted) return 0;
  olvex::DiffStyle style;
  style.context = context;
  const std::string diff = olvex::UnifiedDiff(before, after, "f", "f", style);
  // A file rewritten with its own bytes (a first line past the sample, with
  // CR LF line ends) shows no diff.
  if (before == after) {
    Check(diff.empty());
    return 0;
  }
  Check(!diff.empty());
  Check(Apply(before, diff) == after);
  return 0;
}
