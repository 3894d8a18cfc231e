// Small helpers the parameter's sources share (Parameter.cpp, the values
// and texts; ParameterDisplay.cpp, the display). Private to them.
#pragma once

#include "VdxString.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ParameterDetail {

inline int clampInt(long long v, long long lo, long long hi)
{
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    return static_cast<int>(v);
}

inline void copyCapped(char* dst, const Vdx::String_c& text, size_t capacity)
{
    if (!dst || capacity < 1)
        return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

} // namespace ParameterDetail
