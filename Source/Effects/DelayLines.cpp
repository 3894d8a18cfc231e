/*
 * Decides once, as the library loads, whether the processor has AVX2, and keeps a relaxed switch
 * that can turn the wide loops off.
 */
#include "DelayLines.h"

#include <atomic>

namespace DelayLines {

namespace {

const bool HasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> WideAllowed{true};

} // namespace

bool wideLoops()
{
    return HasAvx2 && WideAllowed.load(std::memory_order_relaxed);
}

void allowWideLoops(bool allow)
{
    WideAllowed.store(allow);
}

} // namespace DelayLines
