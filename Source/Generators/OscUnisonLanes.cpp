// The plain mode's unison copies side by side, with AVX-512 or AVX2. See
// OscAnalog4.h.
//
// Values, slopes and the correction's terms of the five copies are the
// lanes of float vectors (lanes 5 to 7 idle); each lane does its copy's
// float operations of runSamples, one for one. The phases are five doubles
// apart (with AVX2 four in a vector and one alone, which registers allow):
// a segment switch (a division and two conversions long) then holds up
// only its own copy's phase, where one vector of phases would wait for
// every switch of every copy.
//
// A switch also works out, exactly, the sample of its copy's next one from
// the phase and the increment, and only that sample looks at the copy: one
// branch per switch, whose outcome is known without waiting for the phase.
//
// A correction runs four samples, each reading the table a quarter further
// on; a switch looks its four entries up at once into the rows of a queue,
// one row per sample of the control step, and a queued mask per sample
// says which lanes correct then. The switch itself is written with masked
// moves: whether a copy enters its first segment or its second is as good
// as random from one switch to the next.
//
// The samples of a control step are added into the output at the end of
// the step: its eight rows of copies turned into five columns of samples,
// so that each output sample's five additions, in copy order, are five
// vector additions for the whole step.
//
// The render is written once (OscUnisonLanesRender.h) and compiled twice:
// for AVX-512, whose masks are registers of their own, and for AVX2, whose
// masks are vectors (the sign bit of a lane says); the operations in which
// the two differ are the small structs below. Neither fuses a multiply and
// an add (the file is compiled without contraction), so both round as the
// copies one by one do.
#include "OscAnalog4.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <type_traits>

// The two compilations of the render take their instruction sets from
// GCC's per-region target pragmas; another compiler (the fuzzing build's)
// builds without them, and the copies play through the SSE2 lanes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESSEL_UNISON_LANES 1
#include <immintrin.h>
#else
#define TESSEL_UNISON_LANES 0
#endif

using UnisonLanes_t = OscAnalog4_c::UnisonLanes_t;

namespace {

UnisonLanes_t detectLanes()
{
#if TESSEL_UNISON_LANES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return UnisonLanes_t::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return UnisonLanes_t::Avx2;
#endif
    return UnisonLanes_t::Sse2;
}

// The widest lanes the render may use.
std::atomic<UnisonLanes_t> LanesAllowed{UnisonLanes_t::Avx512};

} // namespace

const UnisonLanes_t OscAnalog4_c::unisonLanesAvailable = detectLanes();

UnisonLanes_t OscAnalog4_c::useUnisonLanes(UnisonLanes_t widest)
{
    LanesAllowed.store(widest);
    return std::min(widest, unisonLanesAvailable);
}

#if TESSEL_UNISON_LANES
namespace {

// A copy's bit in each of the four bytes of a queue of masks.
constexpr uint32_t EveryStage = 0x01010101u;

// The samples a phase p, stepping v per sample, takes to reach 1: the
// least c >= 1 for which c additions of v to p (each rounded) give 1 or
// more. The quotient (1 - p) / v tells it for sure unless it lies within
// the rounding of those sums (and of itself) of a whole number; 1 then,
// for the caller to look again a sample on. A count far beyond any render
// stands for never. For p below 1 and v not negative.
[[gnu::always_inline]] inline int32_t samplesToEnd(double p, double v)
{
    // Past Never samples no render runs; the sums are at least half the
    // quotient's count (each rounding adds at most one step more).
    constexpr int32_t Never = 1 << 24;
    const double x = (1.0 - p) / v;
    if (x < 0.5 * Never) [[likely]] {
        const double c = std::ceil(x);
        // Each sum and the quotient round by less than 2^-53 of the step
        // sizes involved: margin x v bounds, twice over, how far the count
        // the sums give can lie from the quotient (times v, which spares a
        // second division).
        const double marginV = (c + 2.0) * 0x1p-51;
        const double f = c - x;
        return std::min(f, 1.0 - f) * v > marginV ? static_cast<int32_t>(c) : 1;
    }
    return x >= 0.5 * Never ? Never : 1;
}

// The five columns (a copy's samples each) of a control step's eight rows
// (a sample's copies each, lanes 5 to 7 unused), into c[0..4]. Each
// register pairs a row's first four lanes with those of the row four on,
// taken straight from memory; four-by-four transposes within its halves
// then give whole columns.
[[gnu::always_inline, gnu::target("avx2")]] inline void columns(const float (*rows)[2][8], __m256* c)
{
    const auto pair = [rows](int l, int half) __attribute__((always_inline, target("avx2"))) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(rows[l][1] + half)),
                                    _mm_load_ps(rows[l + 4][1] + half), 1);
    };
    const __m256 r0 = pair(0, 0), r1 = pair(1, 0), r2 = pair(2, 0), r3 = pair(3, 0);
    const __m256 t0 = _mm256_shuffle_ps(r0, r1, 0x44);
    const __m256 t1 = _mm256_shuffle_ps(r0, r1, 0xEE);
    const __m256 t2 = _mm256_shuffle_ps(r2, r3, 0x44);
    const __m256 t3 = _mm256_shuffle_ps(r2, r3, 0xEE);
    c[0] = _mm256_shuffle_ps(t0, t2, 0x88);
    c[1] = _mm256_shuffle_ps(t0, t2, 0xDD);
    c[2] = _mm256_shuffle_ps(t1, t3, 0x88);
    c[3] = _mm256_shuffle_ps(t1, t3, 0xDD);
    const __m256 u0 = _mm256_shuffle_ps(pair(0, 4), pair(1, 4), 0x44);
    const __m256 u2 = _mm256_shuffle_ps(pair(2, 4), pair(3, 4), 0x44);
    c[4] = _mm256_shuffle_ps(u0, u2, 0x88);
}

// The copies' phases (or increments), each a double of its own: a switch
// in one copy then holds up no other copy's phase. With AVX-512's 32
// vector registers the five stay in registers.
struct DoublesApart
{
    double x[NumUnisonCopies];
    template <int K>
    double get() const
    {
        return x[K];
    }
    template <int K>
    void set(double v)
    {
        x[K] = v;
    }
    [[gnu::always_inline]] void add(const DoublesApart& v)
    {
        x[0] += v.x[0];
        x[1] += v.x[1];
        x[2] += v.x[2];
        x[3] += v.x[3];
        x[4] += v.x[4];
    }
};

#pragma GCC push_options
#pragma GCC target("avx2")
// The same in two vectors, copies 0 to 3 and copy 4. With AVX2's 16 the
// five doubles apart are left in memory, and each sample's addition waits
// for the store of the one before: a slower chain than four copies' phases
// waiting on each other's switches.
struct DoublesPacked
{
    __m256d lo{};
    __m128d hi{};
    template <int K>
    double get() const
    {
        if constexpr (K == 4)
            return _mm_cvtsd_f64(hi);
        else
            return _mm_cvtsd_f64(_mm256_castpd256_pd128(_mm256_permute4x64_pd(lo, K)));
    }
    template <int K>
    void set(double v)
    {
        if constexpr (K == 4)
            hi = _mm_set_sd(v);
        else
            lo = _mm256_blend_pd(lo, _mm256_set1_pd(v), 1 << K);
    }
    [[gnu::always_inline]] void add(const DoublesPacked& v)
    {
        lo = _mm256_add_pd(lo, v.lo);
        hi = _mm_add_sd(hi, v.hi);
    }
};
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")

// The operations with masks in registers of their own: bit k for copy k.
struct Avx512Ops
{
    // Byte q: the copies whose correction runs q samples on.
    using Queue = uint32_t;
    // A choice between two scalars.
    using Choice = __mmask8;
    // The copies' phases and increments.
    using Doubles = DoublesApart;

    static Queue none() { return 0; }
    // The table entries at idx of the lanes whose index is not negative
    // (zero elsewhere), those lanes queued to correct q samples on.
    static __m256 entries(const float* table, __m256i idx, Queue& queued, int q)
    {
        const __mmask8 running = _mm256_cmp_epi32_mask(idx, _mm256_setzero_si256(), _MM_CMPINT_NLT);
        queued |= static_cast<Queue>(running) << (8 * q);
        return _mm256_mmask_i32gather_ps(_mm256_setzero_ps(), running, idx, table, 4);
    }
    // b in the lanes of the copies that correct now, a elsewhere.
    static __m256 pick(Queue queued, __m256 a, __m256 b)
    {
        return _mm256_mask_blend_ps(static_cast<__mmask8>(queued), a, b);
    }
    // The queue a sample on.
    static Queue advance(Queue queued) { return queued >> 8; }
    // Copy K queued to correct now and the next three samples.
    template <int K>
    static Queue enqueue(Queue queued)
    {
        return queued | EveryStage << K;
    }
    static bool idle(Queue queued) { return queued == 0; }
    // The samples copy K is queued to correct.
    template <int K>
    static int pending(Queue queued)
    {
        return std::popcount((queued >> K) & EveryStage);
    }

    // yes: 0 or 1.
    static Choice choose(unsigned yes) { return static_cast<Choice>(yes); }
    // Whether the low lane of x is above 0.
    static Choice positive(__m128d x) { return _mm_cmp_sd_mask(x, _mm_setzero_pd(), _CMP_GT_OQ); }
    // In the low lane: b where chosen, a where not.
    static __m128d select(Choice chosen, __m128d a, __m128d b) { return _mm_mask_mov_pd(a, chosen, b); }
    static __m128 select(Choice chosen, __m128 a, __m128 b) { return _mm_mask_mov_ps(a, chosen, b); }
    // The low lane of t where chosen and t is not NaN, else 0.
    static __m128 orderedOr0(Choice chosen, __m128 t)
    {
        return _mm_maskz_mov_ps(chosen & _mm_cmp_ss_mask(t, t, _CMP_ORD_Q), t);
    }
    // v with lane K from x, or from x's low lane.
    template <int K>
    static __m256 put(__m256 v, __m256 x)
    {
        return _mm256_mask_mov_ps(v, 1u << K, x);
    }
    template <int K>
    static __m256 put(__m256 v, __m128 x)
    {
        return _mm256_mask_broadcastss_ps(v, 1u << K, x);
    }
    // The first `frames` floats at p (the rest read as 0, and left as they
    // are), for frames below 8.
    static __m256 loadFirst(const float* p, int frames)
    {
        return _mm256_maskz_loadu_ps(static_cast<__mmask8>((1u << frames) - 1), p);
    }
    static void storeFirst(float* p, int frames, __m256 x)
    {
        _mm256_mask_storeu_ps(p, static_cast<__mmask8>((1u << frames) - 1), x);
    }
};

#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2")

// The same with masks in vectors: a lane's sign bit.
struct Avx2Ops
{
    // Lane k, bit 31 - q: copy k's correction runs q samples on.
    using Queue = __m256i;
    // A choice between two scalars: the low 64 bits all ones or all zeros.
    using Choice = __m128;
    using Doubles = DoublesPacked;

    static Queue none() { return _mm256_setzero_si256(); }
    static __m256 entries(const float* table, __m256i idx, Queue& queued, int q)
    {
        const __m256i running = _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(-1));
        const __m256i stage = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u >> q));
        queued = _mm256_or_si256(queued, _mm256_and_si256(running, stage));
        // Loaded one by one: an AVX2 gather is microcode on the processors
        // this serves, and slowed further by the fix for gather data
        // sampling on Intel's. Lanes not running read entry 0 and drop it.
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_and_si256(idx, running));
        const __m256 x = _mm256_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]], table[at[4]], 0.0f,
                                        0.0f, 0.0f);
        return _mm256_and_ps(x, _mm256_castsi256_ps(running));
    }
    static __m256 pick(Queue queued, __m256 a, __m256 b)
    {
        return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(queued));
    }
    static Queue advance(Queue queued) { return _mm256_slli_epi32(queued, 1); }
    template <int K>
    static Queue enqueue(Queue queued)
    {
        constexpr int32_t Four = static_cast<int32_t>(0xF0000000u);
        return _mm256_or_si256(queued, _mm256_setr_epi32(K == 0 ? Four : 0, K == 1 ? Four : 0, K == 2 ? Four : 0,
                                                         K == 3 ? Four : 0, K == 4 ? Four : 0, 0, 0, 0));
    }
    static bool idle(Queue queued) { return _mm256_testz_si256(queued, queued) != 0; }
    template <int K>
    static int pending(Queue queued)
    {
        return std::popcount(static_cast<uint32_t>(_mm256_extract_epi32(queued, K)));
    }

    static Choice choose(unsigned yes) { return _mm_castsi128_ps(_mm_cvtsi64_si128(-static_cast<int64_t>(yes))); }
    static Choice positive(__m128d x) { return _mm_castpd_ps(_mm_cmpgt_sd(x, _mm_setzero_pd())); }
    // By masks rather than blends, which here cost as much and more.
    static __m128d select(Choice chosen, __m128d a, __m128d b)
    {
        const __m128d c = _mm_castps_pd(chosen);
        return _mm_or_pd(_mm_and_pd(c, b), _mm_andnot_pd(c, a));
    }
    static __m128 select(Choice chosen, __m128 a, __m128 b)
    {
        return _mm_or_ps(_mm_and_ps(chosen, b), _mm_andnot_ps(chosen, a));
    }
    static __m128 orderedOr0(Choice chosen, __m128 t) { return _mm_and_ps(_mm_and_ps(chosen, _mm_cmpord_ss(t, t)), t); }
    template <int K>
    static __m256 put(__m256 v, __m256 x)
    {
        return _mm256_blend_ps(v, x, 1 << K);
    }
    template <int K>
    static __m256 put(__m256 v, __m128 x)
    {
        return _mm256_blend_ps(v, _mm256_broadcastss_ps(x), 1 << K);
    }
    static __m256i first(int frames)
    {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(frames), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static __m256 loadFirst(const float* p, int frames) { return _mm256_maskload_ps(p, first(frames)); }
    static void storeFirst(float* p, int frames, __m256 x) { _mm256_maskstore_ps(p, first(frames), x); }
};

#pragma GCC pop_options

} // namespace

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
#define UNISON_LANES_OPS Avx512Ops
#include "OscUnisonLanesRender.h"
#undef UNISON_LANES_OPS
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
#define UNISON_LANES_OPS Avx2Ops
#include "OscUnisonLanesRender.h"
#undef UNISON_LANES_OPS
#pragma GCC pop_options

bool OscAnalog4_c::runLanes(int n, const double* nominal, float* out, const float* base)
{
    switch (std::min(LanesAllowed.load(std::memory_order_relaxed), unisonLanesAvailable)) {
    case UnisonLanes_t::Avx512:
        runLanesWith<Avx512Ops>(n, nominal, out, base);
        return true;
    case UnisonLanes_t::Avx2:
        runLanesWith<Avx2Ops>(n, nominal, out, base);
        return true;
    default:
        return false;
    }
}
#else
bool OscAnalog4_c::runLanes(int, const double*, float*, const float*)
{
    return false;
}
#endif
