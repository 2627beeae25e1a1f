#include "conversion/text_check.h"

#include "conversion/refused_bytes.h"

namespace olvex {

bool LaterStretch::Scan(const char* data, std::size_t size) {
  if (refused_) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (changed_) {
    refused_ = HoldsRefusedByte(bytes, size);
  } else {
    refused_ = !engine_.Scan(bytes, size);
    changed_ = engine_.changed();
  }
  return !refused_;
}

bool LaterStretch::Finish() {
  if (!changed_ && !refused_) {
    engine_.FinishScan();
    changed_ = engine_.changed();
  }
  return changed_;
}

Fate CombinedVerdict(Fate first, bool later_refused, bool later_changed) {
  if (first == Fate::kNotText || later_refused) return Fate::kNotText;
  // The first stretch holds an LF, so its verdict is NothingToChange only
  // when its sample holds a CR: the line ends alone do not make the file
  // worth writing, and only a change can.
  if (first == Fate::kConverted || later_changed) return Fate::kConverted;
  return Fate::kNothingToChange;
}

}  // namespace olvex
