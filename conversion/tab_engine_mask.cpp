// Built for CPUs with AVX-512 F, BW, VL and VBMI2, BMI1, BMI2 and POPCNT
// (conversion/CMakeLists.txt), and
// called only where HaveMaskLanes() says this CPU is one. Without those
// flags it holds a stand-in that is never called. Only the members of
// FastKernel<MaskLanes> are compiled here beyond the standard's own: an
// inline function of another file built here as well could stand in for the
// other files' copy and run AVX-512 on a CPU without it.
#include "conversion/mask_lanes.h"

#include "conversion/byte_blocks.h"
#include "conversion/fast_lines.h"

#if OLVEX_BYTE_BLOCKS && OLVEX_MASK_LANES
#include "conversion/fast_kernel.h"
#endif

namespace olvex {

bool HaveMaskLanes() {
#if OLVEX_BYTE_BLOCKS && OLVEX_MASK_LANES
  __builtin_cpu_init();  // in case this runs before the runtime's own constructors
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

#if OLVEX_BYTE_BLOCKS

template <bool kCrLf, class Out>
const unsigned char* MaskFastLines(const unsigned char* p, const unsigned char* end,
                                   FastPosition& at, Out& out) {
#if OLVEX_MASK_LANES
  return FastKernel<MaskLanes>::Lines<kCrLf>(p, end, at, out);
#else
  (void)end;
  (void)at;
  (void)out;
  return p;  // never called: HaveMaskLanes() is false
#endif
}

template const unsigned char* MaskFastLines<false>(const unsigned char*, const unsigned char*,
                                                   FastPosition&, BufferOut&);
template const unsigned char* MaskFastLines<true>(const unsigned char*, const unsigned char*,
                                                  FastPosition&, BufferOut&);
template const unsigned char* MaskFastLines<false>(const unsigned char*, const unsigned char*,
                                                   FastPosition&, NoOut&);
template const unsigned char* MaskFastLines<true>(const unsigned char*, const unsigned char*,
                                                  FastPosition&, NoOut&);

#endif  // OLVEX_BYTE_BLOCKS

}  // namespace olvex
