#include "LadderLanes.h"

#include "FilterMath.h"
#include "LadderMath.h"
#include "Satur.h"

#include <atomic>
#include <cstring>
#include <limits>

#include <immintrin.h>

using LadderMath::ClipCubic;
using LadderMath::ClipTurn;
using LadderMath::ControlTake;
using LadderMath::DcBoth;
using LadderMath::DcIn;
using LadderMath::DcKeep;
using LadderMath::DcRate;
using LadderMath::DcWIn;

namespace {

// Sixteen double lanes, eight voices of two mono paths: eight lanes in one
// AVX-512 vector or two AVX2 vectors side by side (fused multiply-add, which
// the lanes' arithmetic is made of, comes with either).
int detectLaneWidth()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? LadderLanes_c::MaxLanes : 0;
}

} // namespace

const int LadderLanes_c::wideLanes = detectLaneWidth();

namespace {

bool detectAvx512()
{
    __builtin_cpu_init();
    return LadderLanes_c::wideLanes > 0 && __builtin_cpu_supports("avx512f");
}
const bool HasAvx512 = detectAvx512();
std::atomic<bool> OneVectorAllowed{true};

} // namespace

void LadderLanes_c::allowOneVector(bool allow)
{
    OneVectorAllowed.store(allow);
}

namespace {

// Eight input frames from p (Scaled: times gain).
template <bool Scaled>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256 takeFrames(const float* p, __m256 gain)
{
    return Scaled ? _mm256_mul_ps(_mm256_loadu_ps(p), gain) : _mm256_loadu_ps(p);
}

// to[i] = from[i] (Scaled: from[i] x gain) over n floats, `to` aligned. A
// control step's frames per turn and four of them in a row, with no set-up
// for a count to come out even: a memcpy call or the compiler's unrolled
// loop cost as much as the copy itself at small blocks.
template <bool Scaled>
[[gnu::always_inline, gnu::target("avx2")]] inline void copyFrames(float* to, const float* from, int n, __m256 gain)
{
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        _mm256_store_ps(to + i, takeFrames<Scaled>(from + i, gain));
        _mm256_store_ps(to + i + 8, takeFrames<Scaled>(from + i + 8, gain));
        _mm256_store_ps(to + i + 16, takeFrames<Scaled>(from + i + 16, gain));
        _mm256_store_ps(to + i + 24, takeFrames<Scaled>(from + i + 24, gain));
    }
    for (; i + 8 <= n; i += 8)
        _mm256_store_ps(to + i, takeFrames<Scaled>(from + i, gain));
    for (; i < n; ++i)
        to[i] = Scaled ? from[i] * _mm256_cvtss_f32(gain) : from[i];
}

// The input copy through a saturator's shape: at "Intense" 0 (the usual
// case) its straight line, one float product each as the saturator's own
// pass makes it; the curve through the saturator's loop.
[[gnu::always_inline, gnu::target("avx2")]] inline void shapeFrames(float* to, const float* from, int n,
                                                                     const SaturShape_t& shape)
{
    if (!shape.on)
        copyFrames<false>(to, from, n, _mm256_setzero_ps());
    else if (shape.a == 0.0f)
        copyFrames<true>(to, from, n, _mm256_set1_ps(shape.b));
    else
        Satur_c::shapeCopy(to, from, n, shape.a, shape.b);
}

// A filter's four control inputs (cutoff, resonance, level, balance), one
// value per control step each.
struct ControlIn
{
    const float* cutoff;
    const float* resonance;
    const float* level;
    const float* balance;
};

// Floats from one step's control slots to the next's.
constexpr int ControlRow = LadderLanes_c::MaxLanes * 4;

// Control steps step..step + 3 of `in` into the slot at `slot` of each of
// those steps, with one transposition.
[[gnu::always_inline, gnu::target("avx2")]] inline void holdFourSteps(const ControlIn& in, int step, float* slot)
{
    __m128 s0 = _mm_loadu_ps(in.cutoff + step);
    __m128 s1 = _mm_loadu_ps(in.resonance + step);
    __m128 s2 = _mm_loadu_ps(in.level + step);
    __m128 s3 = _mm_loadu_ps(in.balance + step);
    _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
    float* c = slot + step * ControlRow;
    _mm_store_ps(c, s0);
    _mm_store_ps(c + ControlRow, s1);
    _mm_store_ps(c + 2 * ControlRow, s2);
    _mm_store_ps(c + 3 * ControlRow, s3);
}

// Control steps from..steps - 1 of `in` into the slot, one at a time.
[[gnu::always_inline, gnu::target("avx2")]] inline void holdSteps(const ControlIn& in, int from, int steps,
                                                                  float* slot)
{
    for (int step = from; step < steps; ++step)
        _mm_store_ps(slot + step * ControlRow,
                     _mm_setr_ps(in.cutoff[step], in.resonance[step], in.level[step], in.balance[step]));
}

} // namespace

void LadderLanes_c::holdControl(const FilterMoogSI_c& f, int slot, int steps)
{
    // The control buffers are shared by every voice: the values this block
    // needs are copied before the next voice overwrites them, four steps
    // per transposition.
    static_assert(sizeof(control[0]) == ControlRow * sizeof(float));
    const ControlIn in = {f.cutoffIn, f.resonanceIn, f.levelIn, f.balanceIn};
    float* const to = control[0][slot];
    int step = 0;
    for (; step + 4 <= steps; step += 4)
        holdFourSteps(in, step, to);
    holdSteps(in, step, steps, to);
}

template <bool Scaled>
void LadderLanes_c::holdMono(const FilterMoogSI_c& f, int lane, const float* from, int n, int steps, float gain)
{
    // holdControl and shapeFrames together, four control steps and their
    // frames per turn: at the usual block sizes no loop has a rest.
    const ControlIn in = {f.cutoffIn, f.resonanceIn, f.levelIn, f.balanceIn};
    float* const slot = control[0][controlSlot(lane)];
    float* to = input[lane];
    const __m256 g = _mm256_set1_ps(gain);
    int step = 0;
    for (; (step + 4) * ControlStepFrames <= n; step += 4) {
        holdFourSteps(in, step, slot);
        const float* x = from + step * ControlStepFrames;
        float* y = to + step * ControlStepFrames;
        _mm256_store_ps(y, takeFrames<Scaled>(x, g));
        _mm256_store_ps(y + 8, takeFrames<Scaled>(x + 8, g));
        _mm256_store_ps(y + 16, takeFrames<Scaled>(x + 16, g));
        _mm256_store_ps(y + 24, takeFrames<Scaled>(x + 24, g));
    }
    const int i = step * ControlStepFrames;
    if (i < n) {
        holdSteps(in, step, steps, slot);
        copyFrames<Scaled>(to + i, from + i, n - i, g);
    }
}

void LadderLanes_c::holdOne(FilterMoogSI_c& f, const FilterMoogSI_c::Open_t& o, bool wasRendering, int steps,
                            const SaturShape_t& shape)
{
    const int k = filterCount++;
    const int lane0 = laneCount;
    held[k] = {&f, lane0, o.channels, true, wasRendering};
    // A stereo input's second lane carries the same control values.
    for (int c = 0; c < o.channels; ++c) {
        laneHeld[lane0 + c] = k;
        holdControl(f, controlSlot(lane0 + c), steps);
        shapeFrames(input[lane0 + c], o.in[c], o.n, shape);
    }
    laneCount += o.channels;
}

void LadderLanes_c::hold(FilterMoogSI_c& a, const FilterMoogSI_c::Open_t& openA, bool wasA, FilterMoogSI_c& b,
                         const FilterMoogSI_c::Open_t& openB, bool wasB, const SaturShape_t* shape)
{
    if (filterCount == 0) {
        frames = openA.n;
        responseType = a.responseType;
    }
    // Both hold the same frames (renderPair batches only ladders alike).
    const int n = openA.n;
    const int steps = (n + ControlStepFrames - 1) / ControlStepFrames;
    const SaturShape_t none;
    const SaturShape_t& shapeA = shape ? shape[0] : none;
    const SaturShape_t& shapeB = shape ? shape[1] : none;
    if (openA.channels == 1 && openB.channels == 1 && (!shapeA.on || shapeA.a == 0.0f) &&
        (!shapeB.on || shapeB.a == 0.0f)) [[likely]] {
        // Two mono inputs, each copied or scaled (the usual case), written
        // out: a lane each.
        const int k = filterCount;
        const int lane = laneCount;
        held[k] = {&a, lane, 1, true, wasA};
        held[k + 1] = {&b, lane + 1, 1, true, wasB};
        laneHeld[lane] = k;
        laneHeld[lane + 1] = k + 1;
        filterCount = k + 2;
        laneCount = lane + 2;
        // One filter per turn: the copies' code once, not twice (it runs
        // once per voice and block, and small it stays in the caches).
        const FilterMoogSI_c* const f[2] = {&a, &b};
        const float* const from[2] = {openA.in[0], openB.in[0]};
        const SaturShape_t* const sh[2] = {&shapeA, &shapeB};
#pragma GCC unroll 1
        for (int c = 0; c < 2; ++c)
            sh[c]->on ? holdMono<true>(*f[c], lane + c, from[c], n, steps, sh[c]->b)
                      : holdMono<false>(*f[c], lane + c, from[c], n, steps, 1.0f);
        return;
    }
    holdOne(a, openA, wasA, steps, shapeA);
    holdOne(b, openB, wasB, steps, shapeB);
}

LadderLanes_c::Hold_t LadderLanes_c::holdPair(FilterMoogSI_c& a, FilterMoogSI_c& b, int n,
                                               const SaturShape_t* shape, bool raised)
{
    // The flags go up first (with a barrier: the filters' state, active
    // first, is read after); held, they stay up until clear(). A voice
    // raises them with the rest of its block's flags, under one barrier:
    // two exchanges here cost as much as the rest of the hand-over.
    const bool wasA = raised ? false : a.rendering.exchange(true);
    const bool wasB = raised ? false : b.rendering.exchange(true);
    FilterMoogSI_c::Open_t open[2];
    Hold_t answer = Unfit;
    if (a.openInput(n, open[0]) && b.openInput(n, open[1]) && open[0].channels > 0 &&
        open[0].channels == open[1].channels && open[0].n == open[1].n && a.responseType == b.responseType &&
        FilterMoogSI_c::ladderType(a.responseType)) {
        // Room for the lanes the inputs just opened take.
        answer = hasRoom(open[0].n, a.responseType, 2 * open[0].channels) ? Held : NoRoom;
    }
    if (answer != Held) {
        if (!raised) {
            a.rendering.store(wasA, std::memory_order_release);
            b.rendering.store(wasB, std::memory_order_release);
        }
        return answer;
    }
    // The output buses stay untouched until mixOut writes them.
    hold(a, open[0], wasA, b, open[1], wasB, shape);
    return Held;
}

void LadderLanes_c::clear()
{
    flushSends();
    for (int k = 0; k < filterCount; ++k)
        held[k].filter->rendering.store(held[k].wasRendering, std::memory_order_release);
    filterCount = 0;
    laneCount = 0;
}

LadderLanes_c::~LadderLanes_c()
{
    for (Bank_t& bank : banks)
        for (FilterMoogSI_c* owner : bank.owner)
            if (owner)
                release(*owner);
}

void LadderLanes_c::run()
{
    if (filterCount == 0)
        return;
    const int b = static_cast<int>(runCount++ % MaxBanks);
    Bank_t& bank = banks[b];
    // Each filter's render flag is up since it was held; one switched off
    // since then is left alone (and mixes nothing). Mostly every filter
    // finds its state where this run left it in the last piece.
    unsigned live = 0;
    for (int k = 0; k < filterCount; ++k) {
        Held_t& h = held[k];
        const FilterMoogSI_c& f = *h.filter;
        const bool on = f.active.load();
        h.live = on;
        if (f.laneHome != this || f.lanePlace != placeKey(b, h.lane, h.channels) || !on) [[unlikely]]
            seat(bank, b, h);
        live |= on ? ((1u << h.channels) - 1u) << h.lane : 0u;
    }
    liveLanes = live;
    // The lanes run eight at a time; lanes nobody fills run on silence, from
    // a zero state.
    const int halves = laneCount > HalfLanes ? 2 : 1;
    const unsigned idle = (((1u << (halves * HalfLanes)) - 1u) & ~((1u << laneCount) - 1u)) & ~bank.zero;
    for (unsigned m = idle; m != 0; m &= m - 1)
        vacate(bank, __builtin_ctz(m));
    for (int l = laneCount; l < halves * HalfLanes; ++l)
        std::memset(input[l], 0, sizeof(float) * static_cast<size_t>(frames));
    const bool four = responseType == FilterMoogSI_c::rLP24;
    if (HasAvx512 && OneVectorAllowed.load(std::memory_order_relaxed)) {
        if (halves == 2)
            four ? runWide512<true, 2>(bank) : runWide512<false, 2>(bank);
        else
            four ? runWide512<true, 1>(bank) : runWide512<false, 1>(bank);
    } else if (wideLanes > 0) {
        if (halves == 2)
            four ? runWide<true, 2>(bank) : runWide<false, 2>(bank);
        else
            four ? runWide<true, 1>(bank) : runWide<false, 1>(bank);
    }
}

void LadderLanes_c::seat(Bank_t& bank, int b, const Held_t& h)
{
    FilterMoogSI_c& f = *h.filter;
    f.takeStateBack();
    for (int l = h.lane; l < h.lane + h.channels; ++l)
        if (bank.owner[l])
            release(*bank.owner[l]);
    const unsigned lanes = ((1u << h.channels) - 1u) << h.lane;
    if (!h.live) {
        // Zero, but its input runs through the lanes all the same.
        for (int l = h.lane; l < h.lane + h.channels; ++l)
            vacate(bank, l);
        bank.zero &= ~lanes;
        return;
    }
    LaneControl_t& lc = bank.lc;
    const FilterMoogSI_c::LadderMemo_t& memo = f.ladderMemo;
    // A memo of another rate matches no cutoff (as ladderStep finds).
    const float memoCutoff = memo.rateScale == f.rateScale ? memo.cutoff : std::numeric_limits<float>::quiet_NaN();
    for (int c = 0; c < h.channels; ++c) {
        const FilterMoogSI_c::Ladder_t& l = f.ladder[c];
        const int lane = h.lane + c;
        for (int j = 0; j < 4; ++j)
            bank.state[j][lane] = l.s[j];
        bank.state[4][lane] = l.xPrev;
        bank.state[5][lane] = l.dc;
        lc.memoCutoff[lane] = memoCutoff;
        lc.k1[lane] = memo.k1;
        lc.k2[lane] = memo.k2;
        lc.feedbackScale[lane] = memo.feedbackScale;
        // The rest a step computes afresh; these two it follows.
        lc.level[lane] = f.level;
        lc.balance[lane] = f.balance;
        bank.owner[lane] = &f;
    }
    bank.zero &= ~lanes;
    f.laneHome = this;
    f.lanePlace = placeKey(b, h.lane, h.channels);
}

void LadderLanes_c::vacate(Bank_t& bank, int l)
{
    if (bank.owner[l])
        release(*bank.owner[l]);
    for (double* row : bank.state)
        row[l] = 0.0;
    LaneControl_t& lc = bank.lc;
    lc.k1[l] = lc.k2[l] = lc.feedback[l] = lc.feedbackScale[l] = 0.0;
    lc.memoCutoff[l] = lc.r[l] = lc.level[l] = lc.levelTarget[l] = lc.levelStep[l] = lc.balance[l] = 0.0f;
    bank.zero |= 1u << l;
}

void LadderLanes_c::release(FilterMoogSI_c& f)
{
    Bank_t& bank = banks[placeBank(f.lanePlace)];
    const int first = placeFirst(f.lanePlace);
    const LaneControl_t& lc = bank.lc;
    for (int c = 0; c < placeChannels(f.lanePlace); ++c) {
        FilterMoogSI_c::Ladder_t& l = f.ladder[c];
        const int lane = first + c;
        for (int j = 0; j < 3; ++j)
            l.s[j] = l.prev[j] = bank.state[j][lane];
        l.s[3] = bank.state[3][lane];
        l.xPrev = bank.state[4][lane];
        l.dc = bank.state[5][lane];
        bank.owner[lane] = nullptr;
    }
    // A stereo filter's two lanes carry the same control values.
    const int l = first;
    f.f = f.ladderMemo.f;
    f.k1 = lc.k1[l];
    f.k2 = lc.k2[l];
    f.feedback = lc.feedback[l];
    f.r = lc.r[l];
    f.level = lc.level[l];
    f.levelTarget = lc.levelTarget[l];
    f.levelStep = lc.levelStep[l];
    f.balance = lc.balance[l];
    f.laneHome = nullptr;
}

namespace {

// FilterMath::settle of four lanes in a register: a value below FlushBelow
// in magnitude becomes 0; one that is not finite stays as it is and sets
// its lane in `bad`.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d settle4(__m256d x, __m256d& bad)
{
    const __m256d size = _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(size, _mm256_set1_pd(std::numeric_limits<double>::infinity()),
                                          _CMP_NLT_UQ));
    return _mm256_andnot_pd(_mm256_cmp_pd(size, _mm256_set1_pd(FilterMath::FlushBelow), _CMP_LT_OQ), x);
}

// The same for eight lanes.
[[gnu::always_inline, gnu::target("avx512f,avx2")]] inline __m512d settle8(__m512d x, __mmask8& bad)
{
    const __m512d size = _mm512_abs_pd(x);
    bad |= _mm512_cmp_pd_mask(size, _mm512_set1_pd(std::numeric_limits<double>::infinity()), _CMP_NLT_UQ);
    return _mm512_maskz_mov_pd(static_cast<__mmask8>(~_mm512_cmp_pd_mask(size, _mm512_set1_pd(FilterMath::FlushBelow),
                                                                          _CMP_LT_OQ)),
                               x);
}

// FilterMath::settle over eight floats in place, as settle4.
[[gnu::always_inline, gnu::target("avx2")]] inline unsigned settleLanes8(float* v)
{
    const __m256 x = _mm256_load_ps(v);
    const __m256 size = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    const __m256 flushBelow = _mm256_set1_ps(static_cast<float>(FilterMath::FlushBelow));
    _mm256_store_ps(v, _mm256_andnot_ps(_mm256_cmp_ps(size, flushBelow, _CMP_LT_OQ), x));
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(size, infinity, _CMP_NLT_UQ)));
}

// The lanes of four doubles that are not finite, one bit each.
[[gnu::always_inline, gnu::target("avx2")]] inline unsigned notFinite4(const double* v)
{
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d size = _mm256_and_pd(_mm256_load_pd(v), magnitude);
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(size, infinity, _CMP_NLT_UQ)));
}

} // namespace

unsigned LadderLanes_c::settleControlLanes(LaneControl_t& lc)
{
    // FilterMoogSI_c::settleLadderControl, every lane at once: k1 and the
    // feedback must be finite; level, its step and the balance are settled
    // (each of them, whatever the others are).
    unsigned notFinite = 0;
    for (int l = 0; l < MaxLanes; l += 8) {
        notFinite |= (settleLanes8(&lc.level[l]) | settleLanes8(&lc.levelStep[l]) | settleLanes8(&lc.balance[l])) << l;
        for (int q = l; q < l + 8; q += 4)
            notFinite |= (notFinite4(&lc.k1[q]) | notFinite4(&lc.feedback[q])) << q;
    }
    return notFinite;
}

void LadderLanes_c::settleBank(Bank_t& bank, unsigned notFinite)
{
    // The states are settled (notFinite: the lanes with a state that is
    // not finite); the control values are settled here, all lanes at once,
    // as each filter's per-block check would settle them one by one, and a
    // filter with a value that is not finite takes its state back for that
    // check (which starts it afresh).
    const unsigned controlNotFinite = settleControlLanes(bank.lc);
    // Almost always none: then no filter needs looking at.
    if (((notFinite | controlNotFinite) & liveLanes) == 0) [[likely]]
        return;
    for (int k = 0; k < filterCount; ++k) {
        const Held_t& h = held[k];
        if (!h.live)
            continue;
        FilterMoogSI_c& f = *h.filter;
        const bool stateBad = (notFinite & (((1u << h.channels) - 1u) << h.lane)) != 0;
        const bool controlBad = (controlNotFinite & (1u << h.lane)) != 0;
        if (!stateBad && !controlBad)
            continue;
        release(f);
        if (stateBad)
            f.checkLadderState(h.channels);
        else
            f.initBuffer();
    }
}

namespace {

// finiteOr0, eight at a time.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256 finiteOr0x8(__m256 v)
{
    const __m256 magnitude = _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    return _mm256_and_ps(v, _mm256_cmp_ps(magnitude, _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_LE_OQ));
}

// The feedback of four lanes, r x feedbackScale: what the control step
// stores, and what the lane loops take again from r in a register rather
// than load back (a wide load over the step's narrower stores would wait
// for them to reach the cache).
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d feedback4(__m128 r, const double* scale)
{
    return _mm256_mul_pd(_mm256_cvtps_pd(r), _mm256_load_pd(scale));
}

} // namespace

// Eight lanes per half: the level and the balance, which run on from step
// to step (in registers for the block), the level's step and the resonance.
struct LadderLanes_c::StepValues_t
{
    __m256 level[2];
    __m256 levelStep[2];
    __m256 balance[2];
    __m256 r[2];

    // The level and the balance of the first Halves halves from the lanes'
    // control state, for the block.
    template <int Halves>
    [[gnu::always_inline, gnu::target("avx2")]] void load(const LaneControl_t& lc)
    {
        for (int h = 0; h < Halves; ++h) {
            level[h] = _mm256_load_ps(&lc.level[h * HalfLanes]);
            balance[h] = _mm256_load_ps(&lc.balance[h * HalfLanes]);
        }
    }
    // The level back once the block is done (the balance each step stores).
    template <int Halves>
    [[gnu::always_inline, gnu::target("avx2")]] void storeLevel(LaneControl_t& lc) const
    {
        for (int h = 0; h < Halves; ++h)
            _mm256_store_ps(&lc.level[h * HalfLanes], level[h]);
    }
};

template <int Halves>
void LadderLanes_c::stepControl(int step, LaneControl_t& lc, StepValues_t& sv)
{
    // FilterMoogSI_c::ladderStep, eight lanes per vector, operation for
    // operation (nothing here is fused, so the numbers are the same).
    // Each half's eight lanes of each input: the slots' order (controlSlot)
    // is the one these shuffles turn back into lane order.
    __m256 cutoff[Halves];
    __m256 resonance[Halves];
    __m256 levelIn[Halves];
    __m256 balanceIn[Halves];
    unsigned stale = 0;
    for (int half = 0; half < Halves; ++half) {
        const float* from = control[step][half * HalfLanes];
        const __m256 v0 = _mm256_load_ps(from);
        const __m256 v1 = _mm256_load_ps(from + 8);
        const __m256 v2 = _mm256_load_ps(from + 16);
        const __m256 v3 = _mm256_load_ps(from + 24);
        const __m256 t0 = _mm256_unpacklo_ps(v0, v1);
        const __m256 t1 = _mm256_unpackhi_ps(v0, v1);
        const __m256 t2 = _mm256_unpacklo_ps(v2, v3);
        const __m256 t3 = _mm256_unpackhi_ps(v2, v3);
        cutoff[half] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        resonance[half] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        levelIn[half] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        balanceIn[half] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 fits =
            _mm256_cmp_ps(cutoff[half], _mm256_load_ps(&lc.memoCutoff[half * HalfLanes]), _CMP_EQ_OQ);
        stale |= (~static_cast<unsigned>(_mm256_movemask_ps(fits)) & 0xFFu) << (half * HalfLanes);
    }
    stale &= liveLanes;
    while (stale != 0) {
        const int lane = __builtin_ctz(stale);
        const Held_t& h = held[laneHeld[lane]];
        FilterMoogSI_c& f = *h.filter;
        f.refreshLadderMemo(control[step][controlSlot(lane)][0]);
        const FilterMoogSI_c::LadderMemo_t& memo = f.ladderMemo;
        for (int l = h.lane; l < h.lane + h.channels; ++l) {
            lc.memoCutoff[l] = memo.cutoff;
            lc.k1[l] = memo.k1;
            lc.k2[l] = memo.k2;
            lc.feedbackScale[l] = memo.feedbackScale;
            stale &= ~(1u << l);
        }
    }
    for (int half = 0; half < Halves; ++half) {
        const int l = half * HalfLanes;
        // clampIn(resonance, 1e-6, 0.96): below the floor or NaN, the floor.
        const __m256 lo = _mm256_set1_ps(1e-6f);
        const __m256 res = resonance[half];
        const __m256 r = _mm256_min_ps(_mm256_blendv_ps(lo, res, _mm256_cmp_ps(res, lo, _CMP_GE_OQ)),
                                       _mm256_set1_ps(0.96f));
        sv.r[half] = r;
        const __m256 target = finiteOr0x8(_mm256_mul_ps(levelIn[half], _mm256_set1_ps(8.0f)));
        sv.levelStep[half] = _mm256_mul_ps(_mm256_sub_ps(target, sv.level[half]), _mm256_set1_ps(ControlTake));
        const __m256 bal = _mm256_add_ps(
            _mm256_mul_ps(_mm256_set1_ps(0.75f), sv.balance[half]),
            _mm256_mul_ps(_mm256_set1_ps(0.25f), _mm256_add_ps(finiteOr0x8(balanceIn[half]),
                                                               _mm256_set1_ps(1.0f))));
        sv.balance[half] = _mm256_min_ps(_mm256_max_ps(bal, _mm256_set1_ps(1e-5f)), _mm256_set1_ps(1.99999f));
        // What the filters keep of the step (stored only: the loop takes
        // them from registers).
        _mm256_store_ps(&lc.r[l], r);
        _mm256_store_ps(&lc.levelTarget[l], target);
        _mm256_store_ps(&lc.levelStep[l], sv.levelStep[half]);
        _mm256_store_ps(&lc.balance[l], sv.balance[half]);
        _mm256_store_pd(&lc.feedback[l], feedback4(_mm256_castps256_ps128(r), &lc.feedbackScale[l]));
        _mm256_store_pd(&lc.feedback[l + 4], feedback4(_mm256_extractf128_ps(r, 1), &lc.feedbackScale[l + 4]));
    }
}

namespace {

// Rows become columns: r[j] element i goes to r[i] element j.
[[gnu::always_inline, gnu::target("avx2")]] inline void transpose8(__m256* r)
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// A control step's eight frame vectors into eight lanes' rows at `start`.
[[gnu::always_inline, gnu::target("avx2")]] inline void storeFrames(__m256* frames, float (*rows)[MaxBlockSize],
                                                                    int start)
{
    transpose8(frames);
#pragma GCC unroll 8
    for (int l = 0; l < LadderLanes_c::HalfLanes; ++l)
        _mm256_store_ps(&rows[l][start], frames[l]);
}

// A control step's frames of eight lanes' rows at `start`, one vector per
// frame into `to` for the frame loop.
[[gnu::always_inline, gnu::target("avx2")]] inline void stageInput(const float (*rows)[MaxBlockSize], int start,
                                                                   float (*to)[LadderLanes_c::HalfLanes])
{
    __m256 frame[ControlStepFrames];
#pragma GCC unroll 8
    for (int l = 0; l < LadderLanes_c::HalfLanes; ++l)
        frame[l] = _mm256_load_ps(&rows[l][start]);
    transpose8(frame);
#pragma GCC unroll 8
    for (int j = 0; j < ControlStepFrames; ++j)
        _mm256_store_ps(to[j], frame[j]);
}

// The frame loop's output of a control step, one vector per frame (the
// first `count` frames written), into eight lanes' stash rows at `start`;
// the frames past the block's end as zeros.
[[gnu::always_inline, gnu::target("avx2")]] inline void stashStep(float (*framesL)[LadderLanes_c::HalfLanes],
                                                                  float (*framesR)[LadderLanes_c::HalfLanes],
                                                                  int count, float (*rowsL)[MaxBlockSize],
                                                                  float (*rowsR)[MaxBlockSize], int start)
{
    for (int j = count; j < ControlStepFrames; ++j) {
        _mm256_store_ps(framesL[j], _mm256_setzero_ps());
        _mm256_store_ps(framesR[j], _mm256_setzero_ps());
    }
    __m256 outL[ControlStepFrames];
    __m256 outR[ControlStepFrames];
#pragma GCC unroll 8
    for (int j = 0; j < ControlStepFrames; ++j) {
        outL[j] = _mm256_load_ps(framesL[j]);
        outR[j] = _mm256_load_ps(framesR[j]);
    }
    storeFrames(outL, rowsL, start);
    storeFrames(outR, rowsR, start);
}

} // namespace

namespace {

// The ladder's arithmetic (LadderLanesChain.h) for each vector width.

// Four lanes in an AVX2 vector: a half of the lanes is two of them.
namespace Lanes4 {
#define LADDER_LANES_OP [[gnu::always_inline, gnu::target("avx2,fma")]] inline
using D = __m256d;
using F = __m128;
LADDER_LANES_OP D set1(double x) { return _mm256_set1_pd(x); }
LADDER_LANES_OP D load(const double* p) { return _mm256_load_pd(p); }
LADDER_LANES_OP D add(D a, D b) { return _mm256_add_pd(a, b); }
LADDER_LANES_OP D sub(D a, D b) { return _mm256_sub_pd(a, b); }
LADDER_LANES_OP D mul(D a, D b) { return _mm256_mul_pd(a, b); }
LADDER_LANES_OP D fmadd(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
LADDER_LANES_OP D fmsub(D a, D b, D c) { return _mm256_fmsub_pd(a, b, c); }
LADDER_LANES_OP D fnmadd(D a, D b, D c) { return _mm256_fnmadd_pd(a, b, c); }
// c within -ClipTurn..ClipTurn (rarely needed: one test for the lanes).
LADDER_LANES_OP D clip(D c)
{
    const D turn = set1(ClipTurn);
    const D absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(c, absMask), turn, _CMP_GT_OS)) != 0) [[unlikely]]
        c = _mm256_min_pd(turn, _mm256_max_pd(set1(-ClipTurn), c));
    return c;
}
LADDER_LANES_OP F floats(D x) { return _mm256_cvtpd_ps(x); }
#include "LadderLanesChain.h"
#undef LADDER_LANES_OP
} // namespace Lanes4

// All eight lanes of a half in one AVX-512 vector.
namespace Lanes8 {
#define LADDER_LANES_OP [[gnu::always_inline, gnu::target("avx512f,avx2,fma")]] inline
using D = __m512d;
using F = __m256;
// The plain forms of min, max and the conversions leave gcc warning about
// their undefined pass-through; all lanes written, the masked forms are
// the same instructions.
constexpr __mmask8 All = 0xFF;
LADDER_LANES_OP D set1(double x) { return _mm512_set1_pd(x); }
LADDER_LANES_OP D load(const double* p) { return _mm512_load_pd(p); }
LADDER_LANES_OP D add(D a, D b) { return _mm512_add_pd(a, b); }
LADDER_LANES_OP D sub(D a, D b) { return _mm512_sub_pd(a, b); }
LADDER_LANES_OP D mul(D a, D b) { return _mm512_mul_pd(a, b); }
LADDER_LANES_OP D fmadd(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
LADDER_LANES_OP D fmsub(D a, D b, D c) { return _mm512_fmsub_pd(a, b, c); }
LADDER_LANES_OP D fnmadd(D a, D b, D c) { return _mm512_fnmadd_pd(a, b, c); }
LADDER_LANES_OP D clip(D c)
{
    const D turn = set1(ClipTurn);
    const D negTurn = set1(-ClipTurn);
    if ((_mm512_cmp_pd_mask(c, turn, _CMP_GT_OQ) | _mm512_cmp_pd_mask(c, negTurn, _CMP_LT_OQ)) != 0) [[unlikely]]
        c = _mm512_mask_min_pd(turn, All, turn, _mm512_mask_max_pd(negTurn, All, negTurn, c));
    return c;
}
LADDER_LANES_OP F floats(D x) { return _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), All, x); }
#include "LadderLanesChain.h"
#undef LADDER_LANES_OP
} // namespace Lanes8

// feedback4 of eight lanes.
[[gnu::always_inline, gnu::target("avx512f,avx2")]] inline __m512d feedback8(__m256 r, const double* scale)
{
    return _mm512_mul_pd(_mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xFF, r), _mm512_load_pd(scale));
}

} // namespace

template <bool FourPoles, int Halves>
void LadderLanes_c::runWide(Bank_t& bank)
{
    // runLadderLanes' loop, lane for lane, eight lanes at a time in two
    // vectors of four whose chains run side by side. Lanes no live ladder
    // fills run on zeros and stay zero. The stashes hold a lane's frames side
    // by side; a control step's eight frames of eight lanes are turned into
    // eight vectors of one frame each, and back. (Sixteen of these registers
    // hold no more than two chains: the halves take turns.)
    static_assert(ControlStepFrames == 8 && HalfLanes == 8 && MaxBlockSize % ControlStepFrames == 0);
    double (*state)[MaxLanes] = bank.state;
    LaneControl_t& lc = bank.lc;
    // The level and the balance run on in registers from step to step.
    StepValues_t sv;
    sv.load<Halves>(lc);
    // The loop carries the held input less the DC tracker (w).
    Lanes4::Chain chain[2 * Halves];
    for (int h = 0; h < 2 * Halves; ++h) {
        const __m256d dc = _mm256_load_pd(&state[5][4 * h]);
        chain[h] = {_mm256_load_pd(&state[0][4 * h]), _mm256_load_pd(&state[1][4 * h]),
                    _mm256_load_pd(&state[2][4 * h]), _mm256_load_pd(&state[3][4 * h]),
                    _mm256_sub_pd(_mm256_load_pd(&state[4][4 * h]), dc), dc};
    }
    const int n = frames;
    // The frames pass through small buffers and the frame loop stays
    // rolled, as in runWide512.
    alignas(32) float inFrames[ControlStepFrames][HalfLanes];
    alignas(32) float outFramesL[ControlStepFrames][HalfLanes];
    alignas(32) float outFramesR[ControlStepFrames][HalfLanes];
    for (int start = 0; start < n; start += ControlStepFrames) {
        stepControl<Halves>(start / ControlStepFrames, lc, sv);
        const int count = n - start < ControlStepFrames ? n - start : ControlStepFrames;
        for (int half = 0; half < Halves; ++half) {
            const int lane0 = half * HalfLanes;
            Lanes4::Chain* ch = &chain[2 * half];
            const Lanes4::Coefs coefs[2] = {
                Lanes4::coefs(&lc.k1[lane0], &lc.k2[lane0], feedback4(_mm256_castps256_ps128(sv.r[half]), &lc.feedbackScale[lane0])),
                Lanes4::coefs(&lc.k1[lane0 + 4], &lc.k2[lane0 + 4],
                       feedback4(_mm256_extractf128_ps(sv.r[half], 1), &lc.feedbackScale[lane0 + 4]))};
            __m256 level = sv.level[half];
            const __m256 levelStep = sv.levelStep[half];
            const __m256 right = sv.balance[half];
            const __m256 left = _mm256_sub_ps(_mm256_set1_ps(2.0f), right);
            stageInput(input + lane0, start, inFrames);
#pragma GCC unroll 1
            for (int j = 0; j < count; ++j) {
                const __m128 lo = Lanes4::frame<FourPoles>(ch[0], coefs[0], _mm256_cvtps_pd(_mm_load_ps(inFrames[j])));
                const __m128 hi = Lanes4::frame<FourPoles>(ch[1], coefs[1], _mm256_cvtps_pd(_mm_load_ps(inFrames[j] + 4)));
                const __m256 y = _mm256_set_m128(hi, lo);
                level = _mm256_add_ps(level, levelStep);
                _mm256_store_ps(outFramesL[j], _mm256_mul_ps(_mm256_mul_ps(left, level), y));
                _mm256_store_ps(outFramesR[j], _mm256_mul_ps(_mm256_mul_ps(right, level), y));
            }
            stashStep(outFramesL, outFramesR, count, productL + lane0, productR + lane0, start);
            sv.level[half] = level;
        }
    }
    sv.storeLevel<Halves>(lc);
    // Back as the filters keep them (the held input w + dc), settled on the
    // way.
    unsigned notFinite = 0;
    for (int h = 0; h < 2 * Halves; ++h) {
        __m256d bad = _mm256_setzero_pd();
        _mm256_store_pd(&state[0][4 * h], settle4(chain[h].s0, bad));
        _mm256_store_pd(&state[1][4 * h], settle4(chain[h].s1, bad));
        _mm256_store_pd(&state[2][4 * h], settle4(chain[h].s2, bad));
        _mm256_store_pd(&state[3][4 * h], settle4(chain[h].s3, bad));
        _mm256_store_pd(&state[4][4 * h], settle4(_mm256_add_pd(chain[h].w, chain[h].dc), bad));
        _mm256_store_pd(&state[5][4 * h], settle4(chain[h].dc, bad));
        notFinite |= static_cast<unsigned>(_mm256_movemask_pd(bad)) << (4 * h);
    }
    settleBank(bank, notFinite);
}

template <bool FourPoles, int Halves>
void LadderLanes_c::runWide512(Bank_t& bank)
{
    // runWide with eight lanes in one vector, and both halves' chains in the
    // same frame loop: the step from one s3 to the next is a chain of
    // dependent operations that leaves the units idle while one vector
    // waits on it; a second independent vector fills the wait.
    double (*state)[MaxLanes] = bank.state;
    LaneControl_t& lc = bank.lc;
    StepValues_t sv;
    sv.load<Halves>(lc);
    Lanes8::Chain chain[Halves];
    for (int h = 0; h < Halves; ++h) {
        const __m512d dc = _mm512_load_pd(&state[5][8 * h]);
        chain[h] = {_mm512_load_pd(&state[0][8 * h]), _mm512_load_pd(&state[1][8 * h]),
                    _mm512_load_pd(&state[2][8 * h]), _mm512_load_pd(&state[3][8 * h]),
                    _mm512_sub_pd(_mm512_load_pd(&state[4][8 * h]), dc), dc};
    }
    const int n = frames;
    // A control step's frames pass through small buffers, one vector per
    // frame, and the frame loop stays rolled: unrolled eight frames deep,
    // the step took some ten kilobytes of code and ran slower per frame,
    // at every block size.
    alignas(32) float inFrames[Halves][ControlStepFrames][HalfLanes];
    alignas(32) float outFramesL[Halves][ControlStepFrames][HalfLanes];
    alignas(32) float outFramesR[Halves][ControlStepFrames][HalfLanes];
    for (int start = 0; start < n; start += ControlStepFrames) {
        stepControl<Halves>(start / ControlStepFrames, lc, sv);
        Lanes8::Coefs coefs[Halves];
        __m256 level[Halves];
        __m256 levelStep[Halves];
        __m256 left[Halves];
        __m256 right[Halves];
        for (int h = 0; h < Halves; ++h) {
            const int lane0 = h * HalfLanes;
            coefs[h] = Lanes8::coefs(&lc.k1[lane0], &lc.k2[lane0], feedback8(sv.r[h], &lc.feedbackScale[lane0]));
            level[h] = sv.level[h];
            levelStep[h] = sv.levelStep[h];
            right[h] = sv.balance[h];
            left[h] = _mm256_sub_ps(_mm256_set1_ps(2.0f), right[h]);
            stageInput(input + lane0, start, inFrames[h]);
        }
        const int count = n - start < ControlStepFrames ? n - start : ControlStepFrames;
#pragma GCC unroll 1
        for (int j = 0; j < count; ++j) {
#pragma GCC unroll 2
            for (int h = 0; h < Halves; ++h) {
                const __m256 y = Lanes8::frame<FourPoles>(
                    chain[h], coefs[h], _mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xFF, _mm256_load_ps(inFrames[h][j])));
                level[h] = _mm256_add_ps(level[h], levelStep[h]);
                _mm256_store_ps(outFramesL[h][j], _mm256_mul_ps(_mm256_mul_ps(left[h], level[h]), y));
                _mm256_store_ps(outFramesR[h][j], _mm256_mul_ps(_mm256_mul_ps(right[h], level[h]), y));
            }
        }
        for (int h = 0; h < Halves; ++h) {
            stashStep(outFramesL[h], outFramesR[h], count, productL + h * HalfLanes, productR + h * HalfLanes, start);
            sv.level[h] = level[h];
        }
    }
    sv.storeLevel<Halves>(lc);
    unsigned notFinite = 0;
    for (int h = 0; h < Halves; ++h) {
        __mmask8 bad = 0;
        _mm512_store_pd(&state[0][8 * h], settle8(chain[h].s0, bad));
        _mm512_store_pd(&state[1][8 * h], settle8(chain[h].s1, bad));
        _mm512_store_pd(&state[2][8 * h], settle8(chain[h].s2, bad));
        _mm512_store_pd(&state[3][8 * h], settle8(chain[h].s3, bad));
        _mm512_store_pd(&state[4][8 * h], settle8(_mm512_add_pd(chain[h].w, chain[h].dc), bad));
        _mm512_store_pd(&state[5][8 * h], settle8(chain[h].dc, bad));
        notFinite |= static_cast<unsigned>(bad) << (8 * h);
    }
    settleBank(bank, notFinite);
}
