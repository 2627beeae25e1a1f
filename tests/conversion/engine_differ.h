// Runs one text through a loop of the tab engine and through the plain loop,
// the same way and in the same pieces, and tells the first thing they do
// differently: a piece's bytes, the engine's flags after it, a refusal, a
// verdict, or a touch of memory past the piece or past the room it was
// given. Each piece is copied next to a page that may not be touched, and
// its output room ends a few canary bytes before another.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/tab_engine.h"
#include "tests/conversion/guarded_pages.h"

namespace olvex::testing {

// Where each piece is put for the loop to read.
struct Placement {
  bool end_at_guard = true;  // its last byte right before a page that may not be touched
  unsigned offset = 0;       // otherwise this far after one (0 to 63: every alignment)
};

struct StressCase {
  std::string text;
  std::vector<std::size_t> pieces{0};  // sizes used in turn, 0 for the rest
  Placement placement;
};

// The ways a text goes through the engine.
enum class Path {
  kKeepEnds,  // TabEngine, line ends kept (ConvertTabs' engine)
  kFileEnds,  // TabEngine, a file's line ends
  kFileText,  // FileText's two passes, as a file's conversion drives them
  kScan,      // TabEngine::Scan, a file's line ends: the decisions alone, as --check makes them
};
inline constexpr Path kEveryPath[] = {Path::kKeepEnds, Path::kFileEnds, Path::kFileText,
                                      Path::kScan};
const char* PathName(Path path);

// A fast loop under test and what the tests call it.
struct LoopUnderTest {
  EngineLoop loop;
  std::string name;
};

// What a run told its caller, item by item, in order.
struct Trace {
  struct Item {
    std::string label;
    std::string value;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> items;
};

class EngineDiffer {
 public:
  // Texts and pieces up to `largest` bytes.
  explicit EngineDiffer(std::size_t largest = std::size_t{1} << 20);

  Trace Run(const StressCase& c, EngineLoop loop, Path path);
  // How `loop` differs from the plain loop on `c` along `path`, or nothing.
  std::optional<std::string> Difference(const StressCase& c, EngineLoop loop, Path path);

 private:
  void AddFault(Trace& trace, const Fault& fault, const unsigned char* in, std::size_t n,
                const char* out, std::size_t room, std::size_t piece) const;
  const unsigned char* Place(const std::string& text, std::size_t at, std::size_t n,
                             const Placement& placement);
  // The output room of `room` bytes, canaries after it, then the guard.
  char* Room(std::size_t room);
  std::optional<std::string> CanariesHurt(std::size_t room) const;
  Trace RunEngine(const StressCase& c, EngineLoop loop, LineEnds ends);
  Trace RunFileText(const StressCase& c, EngineLoop loop);
  Trace RunScan(const StressCase& c, EngineLoop loop);

  GuardedPages input_;
  GuardedPages output_;
};

// The description of the first difference between two traces, or nothing.
std::optional<std::string> FirstDifference(const Trace& expected, const Trace& actual);

// Makes a failing case small: fewer pieces, fewer lines, shorter lines,
// plainer bytes, while `fails` still holds; tries at most `budget` cases.
StressCase Shrink(StressCase c, const std::function<bool(const StressCase&)>& fails,
                  std::size_t budget = 20000);

// The bytes as a C++ expression (string literals, std::string(n, 'c') for
// long runs) that a test can paste.
std::string AsCode(const std::string& bytes);
std::string Describe(const StressCase& c);

// Every check of `c` for each loop; on the first difference, the case made
// small and a report to paste into a test. Nothing when all agree.
std::optional<std::string> FindFault(EngineDiffer& differ, const StressCase& c,
                                     const std::vector<LoopUnderTest>& loops);

}  // namespace olvex::testing
