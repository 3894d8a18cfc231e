#include "Reverb2.h"

#include "DelayLines.h"
#include "InBuffer2.h"
#include "ParaRow.h"
#include "Parameter.h"
#include "Synth.h"
#include "TempoSync.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float BaseRate = 44100.0f; // the rate the base lengths are given at
constexpr int CombBase[2][Reverb2_c::NumCombs] = {{1116, 1211, 1277, 1379, 1422, 1514, 1557, 1641},
                                                 {1139, 1188, 1300, 1356, 1445, 1491, 1580, 1617}};
constexpr int AllpassBase[2][Reverb2_c::NumAllpasses] = {{556, 467, 341, 246, 193, 316},
                                                         {579, 441, 364, 225, 216, 293}};
constexpr int PreDelayBase = 5515;
constexpr float SweepFactor[2][Reverb2_c::NumCombs] = {{2.62f, 2.55f, 2.49f, 2.37f, 2.29f, 2.12f, 2.07f, 1.98f},
                                                      {2.61f, 2.52f, 2.46f, 2.38f, 2.25f, 2.14f, 2.01f, 1.99f}};
constexpr float SweepBase = 1.79f;  // Hz, times 0.4 and the comb's factor
constexpr float SweepScale = 0.4f;
constexpr int LineSlack = 10;       // floats allocated beyond a line's length
constexpr double MaxPredelay = 0.125; // s; longer ones are halved
constexpr int SyncOffCode = 9;      // the note-value item " Off "

// The note values " Off " (not synchronised) .. "15/16" (codes 9..26).
constexpr auto NoteItems = noteValueSubItems<SyncOffCode, NoteValueCodeLast>();

using DelayLines::flushTiny;

// Index i - j wrapped into 0..a-1 (a floor modulo: i - j may be negative).
inline int wrapBack(int i, int j, int a)
{
    const int r = (i - j) % a;
    return r < 0 ? r + a : r;
}

float sweepIncrement(int depth, float frequency, float rate)
{
    return 2.0f * static_cast<float>(depth) * frequency / rate;
}

// Allocates a line for the rate: length from the base, the index kept when it
// still lies inside, length + slack floats of which the first length are 0.
void allocateLine(Reverb2_c::Line_t& line, float rate)
{
    line.sampleRate = rate;
    std::free(line.buffer);
    line.buffer = nullptr;
    line.length = static_cast<int32_t>(rate / BaseRate * static_cast<float>(line.base) + 0.5f);
    if (line.index >= line.length)
        line.index = 0;
    line.buffer = static_cast<float*>(std::calloc(static_cast<size_t>(line.length) + LineSlack, sizeof(float)));
}

void freeLine(Reverb2_c::Line_t& line)
{
    std::free(line.buffer);
    line.buffer = nullptr;
}

void zeroLine(Reverb2_c::Line_t& line)
{
    if (line.buffer && line.length > 0)
        std::memset(line.buffer, 0, static_cast<size_t>(line.length) * sizeof(float));
}

inline void sweepWrap(int& offset, float& fraction)
{
    if (fraction >= 1.0f) {
        fraction -= 1.0f;
        ++offset;
    }
    if (fraction < 0.0f) {
        fraction += 1.0f;
        --offset;
    }
}

// What a swept comb reads over n samples from write position at on: between
// two neighbours offset + fraction samples ahead, the sweep moving on after
// each read.
void sweptReads(Reverb2_c::Comb_t& c, int at, float* to, int n)
{
    const float* const buffer = c.buffer;
    const int32_t length = c.length;
    const int32_t depth = c.depth;
    int32_t offset = c.offset;
    float fraction = c.fraction;
    float increment = c.increment;
    for (int j = 0; j < n; ++j) {
        int r = at + offset;
        if (r >= length)
            r -= length;
        int r1 = r + 1;
        if (r1 >= length)
            r1 -= length;
        to[j] = (1.0f - fraction) * buffer[r] + fraction * buffer[r1];
        fraction += increment;
        sweepWrap(offset, fraction);
        if (offset > depth || offset < 0) {
            fraction -= increment;
            increment = -increment;
            sweepWrap(offset, fraction);
            // A depth lowered below where the sweep stood would leave it
            // turning back and forth outside its range for good: it
            // re-enters at the edge instead.
            offset = std::clamp(offset, 0, depth);
        }
        if (++at >= length)
            at = 0;
    }
    c.offset = offset;
    c.fraction = fraction;
    c.increment = increment;
}

using DelayLines::flushTiny4;
using DelayLines::flushTiny8;

// Four combs side by side, a lane each: the damped state and what the comb
// writes back for one sample. The arithmetic of each lane is the single
// comb's, in its order.
struct CombLanes
{
    __m128 state;
    __m128 damping;
    __m128 undamped; // 1 - damping
    __m128 feedback;

    explicit CombLanes(const Reverb2_c::Comb_t* c)
    {
        const float d[4] = {c[0].damping, c[1].damping, c[2].damping, c[3].damping};
        state = _mm_setr_ps(c[0].state, c[1].state, c[2].state, c[3].state);
        damping = _mm_setr_ps(d[0], d[1], d[2], d[3]);
        undamped = _mm_setr_ps(1.0f - d[0], 1.0f - d[1], 1.0f - d[2], 1.0f - d[3]);
        feedback = _mm_setr_ps(c[0].feedback, c[1].feedback, c[2].feedback, c[3].feedback);
    }
    void storeState(Reverb2_c::Comb_t* c) const
    {
        alignas(16) float s[4];
        _mm_store_ps(s, state);
        for (int k = 0; k < 4; ++k)
            c[k].state = s[k];
    }
    inline __m128 step(__m128 read, __m128 pre)
    {
        state = flushTiny4(_mm_add_ps(_mm_mul_ps(damping, state), _mm_mul_ps(undamped, read)));
        return flushTiny4(_mm_add_ps(_mm_mul_ps(state, feedback), pre));
    }
};

// Where the sixteen combs stand in a pass: each ring's next write (and,
// unswept, read), where the comb's reads come from, and the samples before
// the ring wraps.
struct CombRings
{
    static constexpr int Count = 2 * Reverb2_c::NumCombs;
    Reverb2_c::Comb_t* comb;
    bool swept;
    float* at[Count];
    const float* from[Count];
    int left[Count];

    // The samples from here on, at most n, in which no ring wraps.
    int stretch(int n) const
    {
        for (int k = 0; k < Count; ++k)
            n = std::min(n, left[k]);
        return n;
    }
    void advance(int run)
    {
        for (int k = 0; k < Count; ++k) {
            at[k] += run;
            from[k] += run;
            left[k] -= run;
            if (left[k] == 0) {
                at[k] = comb[k].buffer;
                left[k] = comb[k].length;
                if (!swept)
                    from[k] = at[k];
            }
        }
    }
    // Sample i of a stretch one comb at a time: the reads into r, and the
    // sums of both sides in the combs' order.
    void readOne(int i, float* r, float* sumL, float* sumR) const
    {
        for (int k = 0; k < Count; ++k)
            r[k] = from[k][i];
        float* const sum[2] = {sumL, sumR};
        for (int side = 0; side < 2; ++side) {
            float s = 0.0f;
            for (int k = 0; k < Reverb2_c::NumCombs; ++k)
                s += r[side * Reverb2_c::NumCombs + k];
            sum[side][i] = s;
        }
    }
    void writeOne(int i, const float* w)
    {
        for (int k = 0; k < Count; ++k)
            at[k][i] = w[k];
    }
};

// The combs four lanes at a time, four samples at a time.
void runCombs4(CombRings& rings, const float* pre, float* sumL, float* sumR, int n)
{
    constexpr int Groups = CombRings::Count / 4;
    Reverb2_c::Comb_t* const c = rings.comb;
    CombLanes lanes[Groups] = {CombLanes(c), CombLanes(c + 4), CombLanes(c + 8), CombLanes(c + 12)};
    float* const sum[2] = {sumL, sumR};
    for (int j = 0; j < n;) {
        const int run = rings.stretch(n - j);
        int i = 0;
        for (; i + 4 <= run; i += 4) {
            const __m128 p = _mm_loadu_ps(pre + j + i);
            const __m128 p4[4] = {_mm_shuffle_ps(p, p, 0x00), _mm_shuffle_ps(p, p, 0x55), _mm_shuffle_ps(p, p, 0xaa),
                                  _mm_shuffle_ps(p, p, 0xff)};
            __m128 s = _mm_setzero_ps();
#pragma GCC unroll 4
            for (int g = 0; g < Groups; ++g) {
                const float* const* from = rings.from + 4 * g;
                float* const* at = rings.at + 4 * g;
                __m128 a0 = _mm_loadu_ps(from[0] + i);
                __m128 a1 = _mm_loadu_ps(from[1] + i);
                __m128 a2 = _mm_loadu_ps(from[2] + i);
                __m128 a3 = _mm_loadu_ps(from[3] + i);
                // The sum of a side's eight reads in the combs' order.
                if (g % 2 == 0)
                    s = _mm_setzero_ps();
                s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(s, a0), a1), a2), a3);
                if (g % 2 == 1)
                    _mm_storeu_ps(sum[g / 2] + j + i, s);
                // Four samples of each comb turned into four samples of the
                // lanes, and what they write back the other way.
                _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
                a0 = lanes[g].step(a0, p4[0]);
                a1 = lanes[g].step(a1, p4[1]);
                a2 = lanes[g].step(a2, p4[2]);
                a3 = lanes[g].step(a3, p4[3]);
                _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
                _mm_storeu_ps(at[0] + i, a0);
                _mm_storeu_ps(at[1] + i, a1);
                _mm_storeu_ps(at[2] + i, a2);
                _mm_storeu_ps(at[3] + i, a3);
            }
        }
        for (; i < run; ++i) {
            alignas(16) float r[CombRings::Count];
            alignas(16) float w[CombRings::Count];
            rings.readOne(i, r, sumL + j, sumR + j);
            const __m128 p = _mm_set1_ps(pre[j + i]);
            for (int g = 0; g < Groups; ++g)
                _mm_store_ps(w + 4 * g, lanes[g].step(_mm_load_ps(r + 4 * g), p));
            rings.writeOne(i, w);
        }
        rings.advance(run);
        j += run;
    }
    for (int g = 0; g < Groups; ++g)
        lanes[g].storeState(c + 4 * g);
}

// The wide form: a side's eight combs in the eight lanes of one vector.

struct CombLanes8
{
    __m256 state;
    __m256 damping;
    __m256 undamped;
    __m256 feedback;

    [[gnu::target("avx2")]] explicit CombLanes8(const Reverb2_c::Comb_t* c)
    {
        alignas(32) float s[8];
        alignas(32) float d[8];
        alignas(32) float u[8];
        alignas(32) float f[8];
        for (int k = 0; k < 8; ++k) {
            s[k] = c[k].state;
            d[k] = c[k].damping;
            u[k] = 1.0f - d[k];
            f[k] = c[k].feedback;
        }
        state = _mm256_load_ps(s);
        damping = _mm256_load_ps(d);
        undamped = _mm256_load_ps(u);
        feedback = _mm256_load_ps(f);
    }
    [[gnu::target("avx2")]] void storeState(Reverb2_c::Comb_t* c) const
    {
        alignas(32) float s[8];
        _mm256_store_ps(s, state);
        for (int k = 0; k < 8; ++k)
            c[k].state = s[k];
    }
    // No fused multiply-add is allowed here (the target has none), so each
    // lane rounds as the single comb does.
    [[gnu::target("avx2"), gnu::always_inline]] inline __m256 step(__m256 read, __m256 pre)
    {
        state = flushTiny8(_mm256_add_ps(_mm256_mul_ps(damping, state), _mm256_mul_ps(undamped, read)));
        return flushTiny8(_mm256_add_ps(_mm256_mul_ps(state, feedback), pre));
    }
};

// Four vectors transposed within each 128-bit half.
[[gnu::target("avx2"), gnu::always_inline]] inline void transposeHalves(__m256& a, __m256& b, __m256& c, __m256& d)
{
    const __m256 ab0 = _mm256_unpacklo_ps(a, b);
    const __m256 ab1 = _mm256_unpackhi_ps(a, b);
    const __m256 cd0 = _mm256_unpacklo_ps(c, d);
    const __m256 cd1 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(ab0, cd0, 0x44);
    b = _mm256_shuffle_ps(ab0, cd0, 0xee);
    c = _mm256_shuffle_ps(ab1, cd1, 0x44);
    d = _mm256_shuffle_ps(ab1, cd1, 0xee);
}

// Eight samples of a side's eight combs: their sum in the combs' order, and
// the writes of the lanes' steps.
[[gnu::target("avx2"), gnu::always_inline]] inline void combSide8(CombLanes8& lanes, const float* const* from,
                                                                  float* const* at, int i, const float* pre,
                                                                  float* sum)
{
    __m256 s = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        s = _mm256_add_ps(s, _mm256_loadu_ps(from[k] + i));
    _mm256_storeu_ps(sum, s);
    // v[t] holds combs k and k + 4 of samples 0..3 (t = k) or 4..7 (t = 4 + k)
    // in its halves; transposed within the halves, v[t] is sample t's lanes.
    __m256 v[8];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(from[k] + i)), _mm_loadu_ps(from[k + 4] + i),
                                    1);
        v[k + 4] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(from[k] + i + 4)),
                                        _mm_loadu_ps(from[k + 4] + i + 4), 1);
    }
    transposeHalves(v[0], v[1], v[2], v[3]);
    transposeHalves(v[4], v[5], v[6], v[7]);
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t)
        v[t] = lanes.step(v[t], _mm256_broadcast_ss(pre + t));
    transposeHalves(v[0], v[1], v[2], v[3]);
    transposeHalves(v[4], v[5], v[6], v[7]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(at[k] + i, _mm256_castps256_ps128(v[k]));
        _mm_storeu_ps(at[k + 4] + i, _mm256_extractf128_ps(v[k], 1));
        _mm_storeu_ps(at[k] + i + 4, _mm256_castps256_ps128(v[k + 4]));
        _mm_storeu_ps(at[k + 4] + i + 4, _mm256_extractf128_ps(v[k + 4], 1));
    }
}

[[gnu::target("avx2")]] void runCombs8(CombRings& rings, const float* pre, float* sumL, float* sumR, int n)
{
    constexpr int Side = Reverb2_c::NumCombs;
    Reverb2_c::Comb_t* const c = rings.comb;
    CombLanes8 left(c);
    CombLanes8 right(c + Side);
    for (int j = 0; j < n;) {
        const int run = rings.stretch(n - j);
        int i = 0;
        for (; i + 8 <= run; i += 8) {
            // The two sides are two chains apart, worked on side by side.
            combSide8(left, rings.from, rings.at, i, pre + j + i, sumL + j + i);
            combSide8(right, rings.from + Side, rings.at + Side, i, pre + j + i, sumR + j + i);
        }
        for (; i < run; ++i) {
            alignas(32) float r[CombRings::Count];
            alignas(32) float w[CombRings::Count];
            rings.readOne(i, r, sumL + j, sumR + j);
            const __m256 p = _mm256_broadcast_ss(pre + j + i);
            _mm256_store_ps(w, left.step(_mm256_load_ps(r), p));
            _mm256_store_ps(w + Side, right.step(_mm256_load_ps(r + Side), p));
            rings.writeOne(i, w);
        }
        rings.advance(run);
        j += run;
    }
    left.storeState(c);
    right.storeState(c + Side);
}

// Samples i..n-1 of a stretch of one side's allpasses (no ring of which
// wraps within it), a sample through all the stages in turn, the result
// times w.
inline void allpassSamples(float* s, float* const* ring, const float* fb, int stages, int i, int n, float w)
{
    for (; i < n; ++i) {
        float x = s[i];
        for (int k = 0; k < stages; ++k) {
            const float b = ring[k][i];
            ring[k][i] = flushTiny(fb[k] * b + x);
            x = b - x;
        }
        s[i] = x * w;
    }
}

// The same four samples at a time: each sample reads the slot it writes and
// the stretch wraps no ring, so no sample reads what another one writes.
void allpassStretch4(float* s, float* const* ring, const float* fb, int stages, int n, float w)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 x = _mm_loadu_ps(s + i);
        for (int k = 0; k < stages; ++k) {
            const __m128 b = _mm_loadu_ps(ring[k] + i);
            _mm_storeu_ps(ring[k] + i, flushTiny4(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(fb[k]), b), x)));
            x = _mm_sub_ps(b, x);
        }
        _mm_storeu_ps(s + i, _mm_mul_ps(x, _mm_set1_ps(w)));
    }
    allpassSamples(s, ring, fb, stages, i, n, w);
}

// The same eight samples at a time.
[[gnu::target("avx2")]] void allpassStretch8(float* s, float* const* ring, const float* fb, int stages, int n, float w)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 x = _mm256_loadu_ps(s + i);
        for (int k = 0; k < stages; ++k) {
            const __m256 b = _mm256_loadu_ps(ring[k] + i);
            _mm256_storeu_ps(ring[k] + i, flushTiny8(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(fb[k]), b), x)));
            x = _mm256_sub_ps(b, x);
        }
        _mm256_storeu_ps(s + i, _mm256_mul_ps(x, _mm256_set1_ps(w)));
    }
    allpassSamples(s, ring, fb, stages, i, n, w);
}

} // namespace

void Reverb2_c::PreDelay_t::setMaxIdx(int m)
{
    if (m < 0 || m >= length || !buffer)
        return;
    if (active >= length) {
        active = m;
        zeroLine(*this);
        return;
    }
    // Whether the fragments are taken and written back is one decision, made
    // before the active length changes.
    const bool crossfade = std::min(active, m) > CrossfadeLength;
    if (crossfade) {
        for (int j = 0; j < CrossfadeLength; ++j) {
            const float k = static_cast<float>(j) / CrossfadeLength;
            fadeOut[j] = (1.0f - k) * buffer[(index + j) % active];
            fadeIn[j] = k * buffer[wrapBack(index, j, active)];
        }
    }
    active = m;
    zeroLine(*this);
    if (crossfade) {
        for (int j = 0; j < CrossfadeLength; ++j) {
            buffer[j] = fadeOut[j];
            buffer[active - CrossfadeLength + j] = fadeIn[j];
        }
    }
    index = 0;
}

Reverb2_c::Reverb2_c()
{
    active = false;
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < NumCombs; ++k)
            combs[side][k].base = CombBase[side][k];
        for (int k = 0; k < NumAllpasses; ++k)
            allpasses[side][k].base = AllpassBase[side][k];
    }
    predelay.base = PreDelayBase;
    setFreq(SweepBase);
    sampleRate = BaseRate;
}

Reverb2_c::~Reverb2_c()
{
    freeBuffer();
}

bool Reverb2_c::getParaSetPtr(ParaSet_c** shared, int nSets)
{
    return defineParas(shared, nSets, ParaCount, {
        {.index = pOnOff, .kind = ParaKind::OnOff, .name = "OffOn", .def = 1},
        {.index = pWetOld, .name = "WetOld", .unit = "%", .lo = -1, .hi = 100, .precision = 2, .def = -1},
        {.index = pRevTime, .name = "RevTime", .unit = "s", .logFactor = 2.0f, .lo = 1, .hi = 100, .precision = 1,
         .def = 20},
        {.index = pDamping, .name = "Damping ", .unit = "%", .lo = 0, .hi = 90, .precision = 2, .def = 20},
        {.index = pPredelay, .name = "Predelay", .unit = "ms", .lo = 0, .hi = 125, .precision = 0, .def = 25},
        {.index = pWet, .name = "Wet", .unit = "%", .logFactor = 4.0f, .lo = 0, .hi = 1000, .precision = 3, .def = 80},
        {.index = pSync, .kind = ParaKind::Enu, .name = "Frequency", .unit = "Notes", .lo = 9, .hi = 26, .def = 9,
         .width = NoteValueItemWidth, .items = NoteItems.data()},
        {.index = pModOn, .kind = ParaKind::OnOff, .name = "Modulation On/Off", .def = 0},
        {.index = pDiffusors, .name = "Diffusors", .lo = 2, .hi = 6, .precision = 0, .def = 4},
        {.index = pModFreq, .name = "Mod Freq", .unit = "Hz", .lo = 3, .hi = 20, .precision = 0, .def = 10},
    });
}

void Reverb2_c::setFreq(float f)
{
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < NumCombs; ++k) {
            Comb_t& c = combs[side][k];
            c.frequency = f * SweepScale * SweepFactor[side][k];
            c.increment = sweepIncrement(c.depth, c.frequency, c.sampleRate);
        }
}

void Reverb2_c::setDepth(int d)
{
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < NumCombs; ++k) {
            Comb_t& c = combs[side][k];
            c.depth = d + NumCombs - 1 - k;
            // The sweep keeps its direction; only its speed follows the depth.
            const float step = sweepIncrement(c.depth, c.frequency, c.sampleRate);
            c.increment = c.increment < 0.0f ? -step : step;
        }
}

bool Reverb2_c::buffersOk() const
{
    if (!predelay.buffer)
        return false;
    for (int side = 0; side < 2; ++side) {
        for (const Comb_t& c : combs[side])
            if (!c.buffer)
                return false;
        for (const Allpass_t& a : allpasses[side])
            if (!a.buffer)
                return false;
    }
    return true;
}

void Reverb2_c::mute()
{
    if (!buffersOk())
        return;
    for (int side = 0; side < 2; ++side) {
        for (Comb_t& c : combs[side]) {
            zeroLine(c);
            c.state = 0.0f;
        }
        for (Allpass_t& a : allpasses[side])
            zeroLine(a);
    }
    zeroLine(predelay);
}

void Reverb2_c::resume()
{
    mute();
}

void Reverb2_c::initBuffer()
{
    mute();
}

void Reverb2_c::releaseLines()
{
    for (int side = 0; side < 2; ++side) {
        for (Comb_t& c : combs[side])
            freeLine(c);
        for (Allpass_t& a : allpasses[side])
            freeLine(a);
    }
    freeLine(predelay);
}

void Reverb2_c::allocateBuffer()
{
    if (!(sampleRate > MinAllocRate))
        return;
    freeBuffer();
    for (int side = 0; side < 2; ++side) {
        for (Comb_t& c : combs[side])
            allocateLine(c, sampleRate);
        for (Allpass_t& a : allpasses[side])
            allocateLine(a, sampleRate);
    }
    allocateLine(predelay, sampleRate);
    freshenLines();
}

void Reverb2_c::freshenLines()
{
    // As a fresh allocation leaves them: every float zero, the slack too.
    const auto fresh = [](Line_t& line) {
        if (line.buffer)
            std::memset(line.buffer, 0, (static_cast<size_t>(line.length) + LineSlack) * sizeof(float));
    };
    for (int side = 0; side < 2; ++side) {
        for (Comb_t& c : combs[side]) {
            fresh(c);
            c.increment = sweepIncrement(c.depth, c.frequency, c.sampleRate);
            c.offset = std::clamp(c.offset, 0, c.depth);
        }
        for (Allpass_t& a : allpasses[side])
            fresh(a);
    }
    fresh(predelay);
    shortestComb = combs[0][0].length;
    for (const auto& side : combs)
        for (const Comb_t& c : side)
            shortestComb = std::min(shortestComb, c.length);
    // Silent before the part can be ready: the audio thread may render as
    // soon as it is.
    if (buffersOk())
        mute();
    ReadyThenCache(crActivate);
}

bool Reverb2_c::hasLines() const
{
    return buffersOk();
}

void Reverb2_c::checkSetFlagReady()
{
    // Decided before the flag goes up, so the audio thread never sees it up
    // while a condition fails.
    if (active && sampleRate > MinRenderRate && paraSet && buffersOk())
        VariatorInst_c::checkSetFlagReady();
    else
        ready = false;
}

double Reverb2_c::predelaySeconds(const Parameter_c* p) const
{
    if (!p)
        return 0.0;
    double t = syncedSeconds(p, pSync, pPredelay, SyncOffCode);
    while (t > MaxPredelay)
        t *= 0.5;
    return t > 0.0 ? t : 0.0;
}

void Reverb2_c::postprocessParaChange(int set, int idx)
{
    VariatorInst_c::postprocessParaChange(set, idx);
    if (idx != -1 && idx != pWetOld)
        return;
    const Parameter_c* p = getRenderParaPtr(set);
    if (!p || p[pWetOld].value == -1)
        return;
    // The former wet level had two decimals, "Wet" has three.
    setParaVal(set, pWet, p[pWetOld].value * 10);
    setParaVal(set, pWetOld, -1);
}

void Reverb2_c::cachePara(CacheReason_t reason, int set, int idx)
{
    const Parameter_c* p = refreshParameters(set, ready && paraSet);
    if (!p)
        return;
    const bool all = idx == -1;
    const bool predelayChanged = all || idx == pPredelay || idx == pSync;
    if (reason != crTempoChange) {
        if (all || idx == pWet)
            wetGain = 2.0f * p[pWet].fl;
        if (all || idx == pRevTime) {
            const float fb = static_cast<float>(std::pow(0.001, 0.029 / static_cast<double>(p[pRevTime].fl)));
            for (auto& side : combs)
                for (Comb_t& c : side)
                    c.feedback = fb;
        }
        if (all || idx == pDamping)
            for (auto& side : combs)
                for (Comb_t& c : side)
                    c.damping = p[pDamping].fl;
        sweepOn = p[pModOn].value != 0;
        diffusers = std::clamp<int32_t>(p[pDiffusors].value, 2, NumAllpasses);
        inputGain = 0.07f - 0.01f * static_cast<float>(diffusers);
        if (all || idx == pModFreq)
            pendingDepth = p[pModFreq].value;
    }
    if (predelayChanged)
        pendingMaxIdx = static_cast<int32_t>(predelaySeconds(p) * sampleRate + 0.5);
}

float Reverb2_c::getFadeTime()
{
    const Parameter_c* p = ownParameters();
    if (!p)
        return 0.0f;
    return static_cast<float>((p[pRevTime].fl + predelaySeconds(p)) * 1.4);
}

void Reverb2_c::takePending()
{
    // A plain look first: the exchange is a locked operation, and there is
    // rarely anything to take.
    if (pendingDepth.load(std::memory_order_relaxed) >= 0) {
        const int32_t depth = pendingDepth.exchange(-1);
        if (depth >= 0)
            setDepth(depth);
    }
    if (pendingMaxIdx.load(std::memory_order_relaxed) >= 0) {
        const int32_t m = pendingMaxIdx.exchange(-1);
        if (m >= 0)
            predelay.setMaxIdx(m);
    }
}

int Reverb2_c::passLength(bool swept) const
{
    // Each sample reads the slot it writes and a stretch never wraps a ring:
    // any pass gives what stepping sample by sample gives.
    if (!swept)
        return PassFrames;
    // A swept comb's reads of the whole pass come first, up to its offset +
    // 1 samples ahead of where it writes: those must all have been written
    // before the pass.
    int32_t reach = 0;
    for (const auto& side : combs)
        for (const Comb_t& c : side)
            reach = std::max({reach, c.depth, c.offset});
    return std::clamp(shortestComb - reach - 2, 1, PassFrames);
}

template <bool Swept>
void Reverb2_c::runCombs(int n, bool wide)
{
    CombRings rings;
    rings.comb = &combs[0][0];
    rings.swept = Swept;
    for (int k = 0; k < CombRings::Count; ++k) {
        Comb_t& c = rings.comb[k];
        const int32_t index = c.index < c.length ? c.index : 0;
        rings.at[k] = c.buffer + index;
        rings.left[k] = c.length - index;
        if constexpr (Swept) {
            sweptReads(c, index, scratch.reads[k], n);
            rings.from[k] = scratch.reads[k];
        } else {
            rings.from[k] = rings.at[k];
        }
    }
    if (wide)
        runCombs8(rings, scratch.pre, scratch.sum[0], scratch.sum[1], n);
    else
        runCombs4(rings, scratch.pre, scratch.sum[0], scratch.sum[1], n);
    for (int k = 0; k < CombRings::Count; ++k)
        rings.comb[k].index = rings.comb[k].length - rings.left[k];
}

void Reverb2_c::runAllpasses(int n, int stages, float w, bool wide)
{
    // Both sides' stages several samples at a time, a sample through all the
    // stages of its side in turn; each stage is a ring of its own, so the
    // pass goes in stretches in which no ring wraps.
    float* ring[2 * NumAllpasses];
    int left[2 * NumAllpasses];
    float fb[2 * NumAllpasses];
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < stages; ++k) {
            const Allpass_t& ap = allpasses[side][k];
            const int32_t index = ap.index < ap.length ? ap.index : 0;
            ring[side * stages + k] = ap.buffer + index;
            left[side * stages + k] = ap.length - index;
            fb[side * stages + k] = ap.feedback;
        }
    for (int j = 0; j < n;) {
        int run = n - j;
        for (int l = 0; l < 2 * stages; ++l)
            run = std::min(run, left[l]);
        for (int side = 0; side < 2; ++side) {
            float* const s = scratch.sum[side] + j;
            if (wide)
                allpassStretch8(s, ring + side * stages, fb + side * stages, stages, run, w);
            else
                allpassStretch4(s, ring + side * stages, fb + side * stages, stages, run, w);
        }
        for (int l = 0; l < 2 * stages; ++l) {
            ring[l] += run;
            left[l] -= run;
            if (left[l] == 0) {
                const Allpass_t& ap = allpasses[l / stages][l % stages];
                ring[l] = ap.buffer;
                left[l] = ap.length;
            }
        }
        j += run;
    }
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < stages; ++k) {
            Allpass_t& ap = allpasses[side][k];
            ap.index = ap.length - left[side * stages + k];
        }
}

template <bool Stereo>
void Reverb2_c::renderChannels(int n, float* inL, float* inR, float* outL, float* outR)
{
    // The active length never exceeds the line, whatever a reallocation left.
    const int32_t a = std::min(predelay.active, predelay.length);
    int32_t i = predelay.index < a ? predelay.index : 0;
    float* const pre = predelay.buffer;
    const float gain = inputGain;
    const float w = wetGain;
    const int stages = std::clamp<int32_t>(diffusers, 0, NumAllpasses);
    const bool swept = sweepOn;
    const OutputForm form = outputFormOf(*this);
    const int pass = passLength(swept);
    const bool wide = DelayLines::wideLoops();
    for (int from = 0; from < n; from += pass) {
        const int m = std::min(pass, n - from);
        const float* const xL = inL + from;
        const float* const xR = (Stereo ? inR : inL) + from;
        // Every input sample of the pass is read before an output sample is
        // written: in a serial slot both are one bus. The predelay goes in
        // stretches that do not wrap, each sample's slot read before it is
        // written (a line of A = 0 holds one sample, as A = 1).
        const int32_t ring = std::max(a, 1);
        for (int j = 0; j < m;) {
            const int run = std::min(m - j, ring - i);
            float* const slot = pre + i;
            int k = 0;
            for (; k + 4 <= run; k += 4) {
                const __m128 old = _mm_loadu_ps(slot + k);
                const __m128 l = _mm_loadu_ps(xL + j + k);
                const __m128 in = Stereo ? _mm_mul_ps(_mm_add_ps(l, _mm_loadu_ps(xR + j + k)), _mm_set1_ps(0.5f)) : l;
                _mm_storeu_ps(slot + k, in);
                _mm_storeu_ps(scratch.pre + j + k, _mm_mul_ps(old, _mm_set1_ps(gain)));
            }
            for (; k < run; ++k) {
                const float old = slot[k];
                slot[k] = Stereo ? (xL[j + k] + xR[j + k]) * 0.5f : xL[j + k];
                scratch.pre[j + k] = old * gain;
            }
            j += run;
            i += run;
            if (i >= ring)
                i = 0;
        }
        if (swept)
            runCombs<true>(m, wide);
        else
            runCombs<false>(m, wide);
        runAllpasses(m, stages, w, wide);
        sendSums(*this, form, outL + from, outR + from, xL, scratch.sum[0], xR, scratch.sum[1], m);
    }
    predelay.index = i;
}

void Reverb2_c::repairState()
{
    // A non-finite sample that reached the combs would circle there for
    // good: start again from silence.
    float probe = 0.0f;
    for (const auto& side : combs)
        for (const Comb_t& c : side)
            probe += c.state;
    if (std::isfinite(probe))
        return;
    mute();
}

void Reverb2_c::render(int n)
{
    RenderingScope scope(*this);
    if (!active || !ready || !inputBus || !outputBusA || !buffersOk())
        return;
    takePending();
    float* inL = nullptr;
    float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    const bool mono = inputBus != outputBusA && inputBus->isMono();
    if (mono ? !inputBus->wantReadMono(&inL, false) : !inputBus->wantReadStereo(&inL, &inR))
        return;
    if (!outputBusA->wantWriteStereo(&outL, &outR))
        return;
    n = framesFor(n, inputBus, outputBusA);
    if (mono)
        renderChannels<false>(n, inL, nullptr, outL, outR);
    else
        renderChannels<true>(n, inL, inR, outL, outR);
    outputBusA->doneWriteStereo();
    repairState();
}
