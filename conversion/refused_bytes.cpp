/*
 * Searches a buffer for refused bytes in rounds of blocks, then leaves the rest, or everything
 * without block support, to the byte loop.
 */
#include "conversion/refused_bytes.h"

#include "conversion/byte_blocks.h"
#include "conversion/byte_classes.h"

namespace olvex {

bool HoldsRefusedBytePlain(const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // kEof needs its own test: TabEngine takes it as ordinary text when line ends are kept.
    if (IsNotText(data[i]) || data[i] == kEof) return true;
  }
  return false;
}

bool HoldsRefusedByte(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
#if OLVEX_BYTE_BLOCKS
  // Four blocks per round and one test: refused bytes are rare.
  const RefusedBytes refused;
  // i never passes size, so the subtraction cannot wrap: 130 bytes make two rounds and leave 2.
  for (; size - i >= 4 * kBlock; i += 4 * kBlock) {
    const Block any = _mm_or_si128(
        _mm_or_si128(refused.Of(LoadBlock(data + i)), refused.Of(LoadBlock(data + i + kBlock))),
        _mm_or_si128(refused.Of(LoadBlock(data + i + 2 * kBlock)),
                     refused.Of(LoadBlock(data + i + 3 * kBlock))));
    if (Bits(any) != 0) return true;
  }
#endif
  return HoldsRefusedBytePlain(data + i, size - i);
}

}  // namespace olvex
