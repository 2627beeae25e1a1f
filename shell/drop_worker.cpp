#include "shell/drop_worker.h"

#include <string>

#include "batch/drop_messages.h"
#include "platform/win32/win32_drop_platform.h"

namespace olvex {
namespace {

// The drop platform of the window, for a batch on another thread: the drop
// list and file status are read where the batch runs, everything that
// touches the window runs on the window's thread.
class WindowThreadPlatform final : public DropPlatform {
 public:
  WindowThreadPlatform(win32::Window& window, HDROP drop, const DropWorker::Steps& steps,
                       const std::atomic<bool>& stop)
      : window_(window), drop_(drop), inner_(drop, window), steps_(steps), stop_(stop) {}

  std::size_t DropCount() override { return inner_.DropCount(); }
  std::filesystem::path DropEntry(std::size_t index) override { return inner_.DropEntry(index); }
  bool QueryStatus(const std::filesystem::path& path, FileStatus& status) override {
    return inner_.QueryStatus(path, status);
  }
  bool AskOkCancel(const std::string& text) override {
    bool ok = false;
    OnWindowThread([&] {
      ok = inner_.AskOkCancel(text);
      if (ok && steps_.converting) steps_.converting();
    });
    return ok;
  }
  void ShowOk(const std::string& text) override {
    OnWindowThread([&] {
      if (steps_.converted) steps_.converted();
      inner_.ShowOk(text);
    });
  }
  void DefaultHandling() override {
    OnWindowThread([&] { window_.DefaultFor(WM_DROPFILES, reinterpret_cast<WPARAM>(drop_), 0); });
  }
  bool StopRequested() override { return stop_; }

 private:
  // A window that is gone runs nothing: its boxes are not shown, and a
  // confirmation not shown is no OK.
  void OnWindowThread(const std::function<void()>& run) {
    SendMessageW(window_.GetSafeHwnd(), DropWorker::kRunOnWindowThread, 0,
                 reinterpret_cast<LPARAM>(&run));
  }

  win32::Window& window_;
  HDROP drop_;
  win32::Win32DropPlatform inner_;
  const DropWorker::Steps& steps_;
  const std::atomic<bool>& stop_;
};

}  // namespace

DropWorker::DropWorker(win32::Window& window, HDROP drop, Steps steps)
    : window_(window), drop_(drop), steps_(std::move(steps)) {
  count_ = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  thread_ = std::thread([this] { Run(); });
}

DropWorker::~DropWorker() {
  stop_ = true;
  // The worker may be waiting for this thread to run something it sent:
  // what is sent is handled while waiting, or neither thread would go on.
  while (!finished_) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  thread_.join();
  DragFinish(drop_);
}

void DropWorker::Run() {
  WindowThreadPlatform platform(window_, drop_, steps_, stop_);
  const DropSummary summary = HandleDrop(platform, this);
  // Stopped by the user: the summary still tells what was done so far.
  if (summary.interrupted) {
    platform.ShowOk(SummaryText(summary.converted, summary.wrote_rw));
    platform.DefaultHandling();
  }
  finished_ = true;
  PostMessageW(window_.GetSafeHwnd(), kDone, 0, 0);
}

void DropWorker::OnEntry(std::size_t index, std::size_t, const std::filesystem::path&,
                         const FileConversion&) {
  done_ = index + 1;
}

void DropWorker::OnFolderNotFlushed(const std::filesystem::path&, int) {}

}  // namespace olvex
