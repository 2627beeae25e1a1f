#include "files/temp_name_posix.h"

#include <sys/random.h>
#include <unistd.h>

#include <ctime>

namespace olvex {

namespace {

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

std::uint64_t Seed() {
  std::uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, 0) == sizeof seed) return seed;
  // No entropy to be had: the clock and the process tell runs apart, and
  // a name that is taken is tried again.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(::getpid()) * kGolden ^
         static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL ^
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

// Each draw is the mix of a counter (splitmix64), so threads share it
// without a lock and never draw the same value twice.
std::uint64_t TempNames::Draw() {
  std::call_once(seeded_, [this] { state_.store(Seed(), std::memory_order_relaxed); });
  std::uint64_t z = state_.fetch_add(kGolden, std::memory_order_relaxed) + kGolden;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string TempNames::Next(const std::string& target_leaf) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint64_t random = Draw();
  std::string suffix(8, '0');
  for (char& digit : suffix) {
    digit = kDigits[random % 36];
    random /= 36;
  }
  std::string name = "." + target_leaf;
  if (name.size() > 200) name.resize(200);
  return name + ".olvex-" + suffix;
}

}  // namespace olvex
