// A fresh folder under the system's temporary folder, removed with all it
// holds when the test is done, write-protected entries included.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::testing {

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `name` is a scratch file of a replacement, on either system: the
// POSIX temporary file ".NAME.olvex-XXXXXXXX", or the Windows temporary
// file "~olvex-XXXXXXXX.tmp" and the backup "~olvex-XXXXXXXX.old" of a replace.
inline bool IsScratchName(std::string_view name) {
  return name.find(".olvex-") != std::string_view::npos ||
         (name.starts_with("~olvex-") && (name.ends_with(".tmp") || name.ends_with(".old")));
}

class TempFolder {
 public:
  // Under the system's temporary folder, or under `base`.
  explicit TempFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when it is free.
    std::random_device random;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      const auto name = base / ("olvex-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(name, error)) path_ = name;
    }
#else
    std::string pattern = (base / "olvex-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
  }
  ~TempFolder() {
    std::error_code ignored;
    if (path_.empty()) return;
    // Give back write permission so that a non-root run can remove everything.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Lays a file with `bytes` at `name`, making the folders on its way, and
  // gives it `permissions` when asked.
  std::filesystem::path Write(const std::filesystem::path& name, std::string_view bytes,
                              std::optional<std::filesystem::perms> permissions = {}) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    WriteBytes(file, bytes);
    if (permissions) std::filesystem::permissions(file, *permissions);
    return file;
  }

  // The scratch files of replacements (IsScratchName) left anywhere under
  // the folder, by their path inside it, in order.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      if (IsScratchName(entry.path().filename().string())) {
        found.push_back(entry.path().lexically_relative(path_).generic_string());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // The names in the folder, hidden ones included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace olvex::testing
