// The bytes that make a file's conversion refused wherever they stand:
// those the tab conversion does not take (0x00-0x08, 0x7F, 0xFD-0xFF) and
// 0x1A, which ends text-mode input on the target system.
#pragma once

#include <cstddef>

namespace olvex {

// Whether `data` holds such a byte; 16 bytes at a time where the CPU allows.
bool HoldsRefusedByte(const unsigned char* data, std::size_t size);

// The same, byte by byte: the reference for the tests.
bool HoldsRefusedBytePlain(const unsigned char* data, std::size_t size);

}  // namespace olvex
