// A FIFO with a writer waiting on it, swapped in and out of a file's place
// over and over, for the tests that no open of a walked file ever opens it:
// an open for reading, even one that does not wait, lets the writer in.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace olvex::testing {

class FifoSwap {
 public:
  // `place` takes turns as `file` and as a FIFO made as `fifo`, through the
  // spare name `spare` in its folder.
  FifoSwap(const std::filesystem::path& file, const std::filesystem::path& fifo,
           const std::filesystem::path& place)
      : file_(file), fifo_(fifo), place_(place), spare_(place.parent_path() / ".next") {
    made_ = ::mkfifo(fifo_.c_str(), 0644) == 0;
    if (!made_) return;
    writer_ = std::jthread([this] {
      while (!stop_) {
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
        if (fd < 0) continue;
        if (!stop_) ++let_in_;
        ::close(fd);
      }
    });
    swapper_ = std::jthread([this] {
      while (!stop_) {
        for (const std::filesystem::path* now : {&fifo_, &file_}) {
          ::link(now->c_str(), spare_.c_str());
          ::rename(spare_.c_str(), place_.c_str());
        }
      }
    });
  }
  FifoSwap(const FifoSwap&) = delete;
  FifoSwap& operator=(const FifoSwap&) = delete;
  ~FifoSwap() { Stop(); }

  bool made() const { return made_; }
  // How many times a reader let the waiting writer in.
  int let_in() const { return let_in_; }

  // Ends the swaps and lets the writer go, if it still waits.
  void Stop() {
    if (stop_.exchange(true) || !made_) return;
    swapper_.join();
    const int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (reader >= 0) ::close(reader);
  }

  // The runs to try: a modest loop, or OLVEX_FIFO_SWAP_RUNS by hand.
  static int Runs() {
    const char* asked = std::getenv("OLVEX_FIFO_SWAP_RUNS");
    return asked != nullptr ? std::atoi(asked) : 40;
  }

 private:
  std::filesystem::path file_, fifo_, place_, spare_;
  bool made_ = false;
  std::atomic<bool> stop_ = false;
  std::atomic<int> let_in_ = 0;
  std::jthread writer_;
  std::jthread swapper_;
};

}  // namespace olvex::testing
