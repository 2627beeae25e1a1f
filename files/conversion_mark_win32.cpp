#include <cerrno>

#include "files/conversion_mark.h"

namespace olvex {

// The Windows program converts whatever is dropped on it, every time: it
// neither leaves nor reads a mark.
int PutConversionMark(NativeHandle, const char*) { return ENOTSUP; }
bool HasConversionMark(NativeHandle) { return false; }

}  // namespace olvex
