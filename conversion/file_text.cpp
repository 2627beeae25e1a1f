#include "conversion/file_text.h"

#include <algorithm>

#include "conversion/byte_classes.h"
#include "conversion/refused_bytes.h"

namespace olvex {

bool FileText::TakeSample(const char* data, std::size_t size) {
  if (sample_failed_) return false;
  if (offset_ < kSampleSize) {
    const std::size_t n = std::min<std::size_t>(size, kSampleSize - offset_);
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (!IsSampleText(c)) {
        sample_failed_ = true;
        return false;
      }
      if (c == kCr) cr_in_sample_ = true;
    }
  }
  offset_ += size;
  return true;
}

char* FileText::Feed(const char* data, std::size_t size, char* out) {
  if (!TakeSample(data, size)) return nullptr;
  return engine_.Feed(reinterpret_cast<const unsigned char*>(data), size, out);
}

bool FileText::Scan(const char* data, std::size_t size) {
  if (refused_ || !TakeSample(data, size)) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (write_known_) {
    refused_ = HoldsRefusedByte(bytes, size);
    return !refused_;
  }
  if (!engine_.Scan(bytes, size)) return false;
  // The CR flag is final once the sample is complete; a change or an LF
  // stays seen.
  write_known_ =
      offset_ >= kSampleSize && (engine_.changed() || (!cr_in_sample_ && engine_.saw_lf()));
  return true;
}

Fate FileText::Finish(char** out) {
  if (sample_failed_ || refused_ || engine_.refused()) return Fate::kNotText;
  if (write_known_) return Fate::kConverted;
  if (out != nullptr) {
    *out = engine_.Finish(*out);
  } else {
    engine_.FinishScan();
  }
  if (offset_ == 0) return Fate::kNothingToChange;
  // A file with LF line ends and no CR up front is written for its line ends
  // alone; otherwise only a change of its tabs makes it worth writing.
  const bool force = !cr_in_sample_ && engine_.saw_lf();
  return force || engine_.changed() ? Fate::kConverted : Fate::kNothingToChange;
}

}  // namespace olvex
