// One drop converted off the user-interface thread, so that the window keeps
// answering through a long drop: the batch runs on a thread of its own, and
// every box it shows, and the default handling of the drop message, runs on
// the window's thread through a message sent to the window. The confirmation
// comes first and the summary last, as for a drop handled in place.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

#include "batch/drop_batch.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/window.h"

namespace olvex {

class DropWorker final : public DropObserver {
 public:
  // Sent to the window: lParam points to a std::function<void()> that the
  // window runs on its thread before it returns.
  static constexpr UINT kRunOnWindowThread = WM_APP + 1;
  // Posted to the window once the drop is done; the worker may then go.
  static constexpr UINT kDone = WM_APP + 2;

  struct Steps {
    // On the window's thread, once the confirmation was answered with OK.
    std::function<void()> converting;
    // On the window's thread, just before the summary shows.
    std::function<void()> converted;
  };

  // Starts converting `drop`, which `window` received; the handle is
  // released when the worker goes.
  DropWorker(win32::Window& window, HDROP drop, Steps steps);
  DropWorker(const DropWorker&) = delete;
  DropWorker& operator=(const DropWorker&) = delete;
  // Waits for the worker's end; stops it first if it still runs.
  ~DropWorker() override;

  // Stops after the file under way, as an interrupt does.
  void RequestStop() { stop_ = true; }
  // Entries whose outcome is final, of all the drop's entries.
  std::size_t done() const { return done_; }
  std::size_t count() const { return count_; }

  void OnEntry(std::size_t index, std::size_t count, const std::filesystem::path& path,
               const FileConversion& outcome) override;
  void OnFolderNotFlushed(const std::filesystem::path& folder, int error) override;

 private:
  void Run();

  win32::Window& window_;
  HDROP drop_;
  Steps steps_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace olvex
