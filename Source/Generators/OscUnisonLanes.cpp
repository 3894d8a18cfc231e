// The plain mode's unison copies side by side, with AVX-512. See
// OscAnalog4.h.
//
// Values, slopes and the correction's terms of the five copies are the
// lanes of float vectors (lanes 5 to 7 idle); each lane does its copy's
// float operations of runSamples, one for one. The phases are five doubles
// apart: a segment switch (a division and two conversions long) then holds
// up only its own copy's phase, where one vector of phases would wait for
// every switch of every copy.
//
// A switch also works out, exactly, the sample of its copy's next one from
// the phase and the increment, and only that sample looks at the copy: one
// branch per switch, whose outcome is known without waiting for the phase.
//
// A correction runs four samples, each reading the table a quarter further
// on; a switch looks its four entries up at once into the rows of a queue,
// one row per sample of the control step, and a byte per sample of a queued
// mask says which lanes correct then. The switch itself is written with
// masked moves: whether a copy enters its first segment or its second is
// as good as random from one switch to the next.
//
// The samples of a control step are added into the output at the end of
// the step: its eight rows of copies turned into five columns of samples,
// so that each output sample's five additions, in copy order, are five
// vector additions for the whole step.
#include "OscAnalog4.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

bool detectLanes()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

std::atomic<bool> LanesAllowed{true};

} // namespace

const bool OscAnalog4_c::unisonLanesAvailable = detectLanes();

void OscAnalog4_c::allowUnisonLanes(bool allow)
{
    LanesAllowed.store(allow);
}

#if defined(__x86_64__)
namespace {

using Mask = __mmask8;

// The lanes in use: one per copy.
constexpr Mask CopyLanes = (1u << NumUnisonCopies) - 1;
// A lane's bit in each of the four bytes of the queued mask.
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

// fn(K) for every copy K, as a constant.
template <typename Fn>
[[gnu::always_inline, gnu::target("avx512f,avx512vl")]] inline void forLanes(Fn&& fn)
{
    static_assert(NumUnisonCopies == 5);
    fn(std::integral_constant<int, 0>{});
    fn(std::integral_constant<int, 1>{});
    fn(std::integral_constant<int, 2>{});
    fn(std::integral_constant<int, 3>{});
    fn(std::integral_constant<int, 4>{});
}

// The five columns (a copy's samples each) of a control step's eight rows
// (a sample's copies each, lanes 5 to 7 unused), into c[0..4]. Each
// register pairs a row's first four lanes with those of the row four on,
// taken straight from memory; four-by-four transposes within its halves
// then give whole columns.
[[gnu::always_inline, gnu::target("avx512f,avx512vl")]] inline void columns(const float (*rows)[2][8], __m256* c)
{
    const auto pair = [rows](int l, int half) __attribute__((always_inline, target("avx512f,avx512vl"))) {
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

} // namespace

[[gnu::target("avx512f,avx512vl")]] bool OscAnalog4_c::runLanes(int n, const double* nominal, float* out)
{
    if (!unisonLanesAvailable || !LanesAllowed.load(std::memory_order_relaxed))
        return false;
    const float* table = edgeTable.get();
    const float a = shapeA;

    // Each copy's phase runs in a double of its own: a switch in one copy
    // (a division and two conversions long) then holds up no other copy's
    // phase, as one vector of phases would. The sample of its next switch,
    // worked out at the last, says when to look at it (kept in memory: a
    // comparison with the sample's index reads it on the way). A copy due
    // at the first sample takes its state's last step as the step that
    // carried it past the end.
    double phase[NumUnisonCopies];
    double inc[NumUnisonCopies];
    int32_t dueAt[NumUnisonCopies];
    forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        constexpr int k = decltype(lane)::value;
        const Copy_t& st = copies[k];
        phase[k] = st.phase;
        const bool due = phase[k] >= 1.0;
        inc[k] = due ? st.lastStep : st.v;
        dueAt[k] = due ? 0 : samplesToEnd(phase[k], inc[k]);
    });
    // The compiler is not to keep the samples in registers.
    asm("" : : "r"(dueAt) : "memory");

    // The copies' values into the lanes.
    const __m256i at = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 0, 0, 0),
                                          _mm256_set1_epi32(static_cast<int>(sizeof(Copy_t))));
    const auto gatherF = [&](const float& field) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        return _mm256_mmask_i32gather_ps(_mm256_setzero_ps(), CopyLanes, at, &field, 1);
    };
    __m256 y = gatherF(copies->y);
    __m256 s = gatherF(copies->s);
    __m256 h = gatherF(copies->h);
    __m256 cc = gatherF(copies->c);
    // Per sample of the control step, the table entries of the running
    // corrections (ring[l][0]: a switch at sample l writes its four into
    // samples l to l + 3, the last three past the step's end moving to its
    // start for the next step) and the copies' values (ring[l][1]). A
    // copy's index stands EdgeStepsPerSample entries past the next
    // sample's: its sample q (0 the next) reads entry
    // i - (q + 1) x EdgeStepsPerSample while that is not negative.
    constexpr int Overflow = 3;
    alignas(64) float ring[ControlStepFrames + Overflow][2][8];
    // Rows the first samples' table entries do not fill, and the values of
    // a first step cut short, are read as zeros (by register stores: the
    // compiler's fill costs more to start than these take).
    for (int l = 0; l < ControlStepFrames + Overflow; ++l) {
        if (l >= 4)
            _mm256_store_ps(ring[l][0], _mm256_setzero_ps());
        _mm256_store_ps(ring[l][1], _mm256_setzero_ps());
    }
    const __m256i edge = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), CopyLanes, at, &copies->i, 1);
    uint32_t queued = 0;
    for (int q = 0; q < 4; ++q) {
        const __m256i idx = _mm256_sub_epi32(edge, _mm256_set1_epi32((q + 1) * EdgeStepsPerSample));
        const Mask running = _mm256_cmp_epi32_mask(idx, _mm256_setzero_si256(), _MM_CMPINT_NLT);
        _mm256_store_ps(ring[q][0], _mm256_mmask_i32gather_ps(_mm256_setzero_ps(), running, idx, table, 4));
        queued |= static_cast<uint32_t>(running) << (8 * q);
    }
    // From here on a state's index holds its sub-sample position alone.
    forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        constexpr int k = decltype(lane)::value;
        copies[k].i &= EdgeStepsPerSample - 1;
    });

    const __m256 oneF = _mm256_set1_ps(1.0f);
    const __m256 halfF = _mm256_set1_ps(0.5f);
    const __m256 noSign = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    float level = 0.0f;
    float pitch = 0.0f;
    float raw = 0.0f;
    // The raw width a cycle starting now takes: before the first sample the
    // state's own, then the control step's.
    float rawOf[NumUnisonCopies];
    forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        constexpr int k = decltype(lane)::value;
        rawOf[k] = copies[k].rawWidth;
    });
    const float* levelAt = levelIn;
    const float* pitchAt = pitchIn;
    const float* shapeAt = shapeIn;
    __m256 gain = _mm256_setzero_ps();
    // The copies (bit k for copy k) whose cached cycle values came from the
    // raw width and increment a cycle starting now would take: the rest
    // work them out anew first.
    const auto freshFor = [&](auto rawOf) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        unsigned bits = 0;
        forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
            constexpr int k = decltype(lane)::value;
            const Copy_t& st = copies[k];
            bits |= static_cast<unsigned>(rawOf(st) == st.cycleRaw && st.inc == st.cycleInc) << k;
        });
        return bits;
    };
    unsigned fresh = freshFor([&](const Copy_t& st) { return rawOf[&st - copies]; });
    // The copies that began a cycle: their width is the cached one.
    unsigned started = 0;

    // The segment switch of copy K at sample m, as switchSegment makes it,
    // as often as its phase stands at 1 or more.
    const auto switchLane = [&](auto lane, int m) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        constexpr int K = decltype(lane)::value;
        constexpr Mask bit = 1u << K;
        Copy_t& st = copies[K];
        // Written with masked moves in place of branches: which segment
        // begins is as good as random from one switch to the next.
        const __m128d u = _mm_set_sd(inc[K]);
        const __m128 uF = _mm_cvtsd_ss(_mm_setzero_ps(), u);
        const Mask rising = _mm_cmp_sd_mask(u, _mm_setzero_pd(), _CMP_GT_OQ);
        const float rawK = rawOf[K];
        // The ring's row of sample m, and the three after it.
        float* const here = ring[m & (ControlStepFrames - 1)][0];
        do {
            const __m128d past = _mm_sub_sd(_mm_set_sd(phase[K]), _mm_set_sd(1.0));
            unsigned toSecond = st.second ? 0u : 1u;
            // Hidden from the compiler, which would otherwise branch on it.
            asm("" : "+r"(toSecond));
            st.second = toSecond != 0;
            const unsigned starting = toSecond ^ 1u;
            started |= starting << K;
            // A new cycle: only here do width and segment increments change.
            if ((starting & ~(fresh >> K) & 1u) != 0) [[unlikely]] {
                st.rawWidth = rawK;
                refreshCycle(st);
                if (rawK == st.cycleRaw)
                    fresh |= bit;
            }
            const __m128d incA = _mm_mask_mov_pd(_mm_set_sd(st.incA), starting, _mm_set_sd(st.cycleIncA));
            const __m128d incB = _mm_mask_mov_pd(_mm_set_sd(st.incB), starting, _mm_set_sd(st.cycleIncB));
            st.incA = _mm_cvtsd_f64(incA);
            st.incB = _mm_cvtsd_f64(incB);
            const __m128d v = _mm_mask_mov_pd(incA, toSecond, incB);
            // How far past the switch the step went, in samples, kept in
            // 0..1: the phase past the end is not negative, so only NaN (as
            // 0) and the top need keeping in.
            __m128 t = _mm_div_ss(_mm_cvtsd_ss(_mm_setzero_ps(), past), uF);
            t = _mm_maskz_mov_ps(rising & _mm_cmp_ss_mask(t, t, _CMP_ORD_Q), t);
            t = _mm_min_ss(t, _mm_set_ss(1.0f));
            phase[K] = _mm_cvtsd_f64(_mm_mul_sd(_mm_cvtss_sd(_mm_setzero_pd(), t), v));
            inc[K] = _mm_cvtsd_f64(v);
            const __m128 start = _mm_mask_mov_ps(_mm_set_ss(1.0f), toSecond, _mm_set_ss(-a));
            const __m128 e = _mm_mask_mov_ps(_mm_set_ss(a), toSecond, _mm_set_ss(-1.0f));
            const __m128 slope = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_mul_sd(_mm_cvtss_sd(_mm_setzero_pd(),
                                                                                       _mm_sub_ss(e, start)),
                                                                            v));
            // (1 - t) x EdgeSubSteps lies in 0..31.9: the conversion is the
            // floor.
            const int32_t sub = _mm_cvttss_si32(_mm_mul_ss(_mm_sub_ss(_mm_set_ss(1.0f), t), _mm_set_ss(EdgeSubSteps)));
            st.i = sub;
            // The value the waveform leaves: the running correction's (this
            // sample consumes it), else +1.
            const __m256 z = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(here), y), h), cc);
            const __m256 x0 = _mm256_mask_blend_ps(static_cast<Mask>(queued), oneF, z);
            const __m256 end = _mm256_broadcastss_ps(e);
            h = _mm256_mask_mov_ps(h, bit, _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(x0, end), noSign), halfF));
            cc = _mm256_mask_mov_ps(cc, bit, _mm256_mul_ps(_mm256_add_ps(end, x0), halfF));
            y = _mm256_mask_broadcastss_ps(y, bit, start);
            s = _mm256_mask_broadcastss_ps(s, bit, slope);
            // Whole rows in and out, so that the sample's load of its row
            // takes what the store leaves.
            const auto enqueue = [&](int q) __attribute__((always_inline, target("avx512f,avx512vl"))) {
                float* row = here + q * (2 * 8);
                const __m128 entry = _mm_load_ss(table + (3 - q) * EdgeStepsPerSample + sub);
                _mm256_store_ps(row, _mm256_mask_broadcastss_ps(_mm256_load_ps(row), bit, entry));
            };
            enqueue(0);
            enqueue(1);
            enqueue(2);
            enqueue(3);
            queued |= EveryStage << K;
        } while (phase[K] >= 1.0);
    };
    // Copy K at sample m, its due one: its switch, if its phase has
    // reached 1 (as it has unless the count could not be sure), and the
    // next due sample.
    const auto settle = [&](int m) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
            constexpr int K = decltype(lane)::value;
            if (dueAt[K] == m) [[unlikely]] {
                if (phase[K] >= 1.0)
                    switchLane(lane, m);
                dueAt[K] = m + samplesToEnd(phase[K], inc[K]);
            }
        });
    };
    // The next control step's inputs. A switch in the step's first sample
    // still works with the last step's.
    const auto takeInputs = [&](int j) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        level = *levelAt++;
        gain = _mm256_set1_ps(level);
        // After the first step every copy has seen the last pitch and its
        // own nominal increment: a pitch equal to that one changes nothing.
        const float last = pitch;
        pitch = *pitchAt++;
        const float lastRaw = raw;
        raw = *shapeAt++ * ShapeToWidth + widthBase;
        if (j == 0 || !(raw == lastRaw)) {
            forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
                rawOf[decltype(lane)::value] = raw;
            });
        }
        if (j == 0 || !(pitch == last)) {
            for (int k = 0; k < NumUnisonCopies; ++k) {
                Copy_t& st = copies[k];
                if (pitch != st.pitchSeen || nominal[k] != st.nominalSeen) {
                    st.inc = pitchedIncrement(pitch, nominal[k]);
                    st.pitchSeen = pitch;
                    st.nominalSeen = nominal[k];
                }
            }
            fresh = freshFor([r = raw](const Copy_t&) { return r; });
        } else if (!(raw == lastRaw)) {
            fresh = freshFor([r = raw](const Copy_t&) { return r; });
        }
    };
    // A sample of every copy (at slot, its row of the ring), and every copy
    // a sample on.
    const auto play = [&](float (*slot)[8]) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        const Mask now = static_cast<Mask>(queued);
        queued >>= 8;
        const __m256 z = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(slot[0]), y), h), cc);
        _mm256_store_ps(slot[1], _mm256_mask_blend_ps(now, y, z));
        y = _mm256_add_ps(y, s);
        forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
            constexpr int K = decltype(lane)::value;
            phase[K] += inc[K];
        });
    };

    for (int j = 0; j < n; j += ControlStepFrames) {
        if (j > 0) {
            for (int q = 0; q < Overflow; ++q)
                _mm256_store_ps(ring[q][0], _mm256_load_ps(ring[ControlStepFrames + q][0]));
        }
        const int frames = std::min(n - j, ControlStepFrames);
        // A step in which no copy corrects and none switches (in the low
        // notes most steps) is straight lines alone.
        int32_t firstDue = std::min(std::min(dueAt[0], dueAt[1]), std::min(dueAt[2], dueAt[3]));
        firstDue = std::min(firstDue, dueAt[4]);
        if (queued == 0 && firstDue >= j + frames) {
            takeInputs(j);
            for (int l = 0; l < frames; ++l) {
                _mm256_store_ps(ring[l][1], y);
                y = _mm256_add_ps(y, s);
                forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
                    constexpr int K = decltype(lane)::value;
                    phase[K] += inc[K];
                });
            }
        } else {
            settle(j);
            takeInputs(j);
            play(ring[0]);
            auto* slot = &ring[1];
            for (int m = j + 1; m < j + frames; ++m, ++slot) {
                settle(m);
                play(*slot);
            }
        }
        __m256 col[NumUnisonCopies];
        columns(ring, col);
        // Each copy's samples at the step's level, and the five additions
        // of each sample in copy order.
        const auto addInto = [&](__m256 o) __attribute__((always_inline, target("avx512f,avx512vl"))) {
            forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
                o = _mm256_add_ps(o, _mm256_mul_ps(gain, col[decltype(lane)::value]));
            });
            return o;
        };
        if (frames == ControlStepFrames) {
            _mm256_storeu_ps(out + j, addInto(_mm256_loadu_ps(out + j)));
        } else {
            const Mask fill = static_cast<Mask>((1u << frames) - 1);
            _mm256_mask_storeu_ps(out + j, fill, addInto(_mm256_maskz_loadu_ps(fill, out + j)));
        }
    }

    // The lanes back into the states.
    const auto scatterF = [&](float& field, __m256 x) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        _mm256_mask_i32scatter_ps(&field, CopyLanes, at, x, 1);
    };
    scatterF(copies->y, y);
    scatterF(copies->s, s);
    scatterF(copies->h, h);
    scatterF(copies->c, cc);
    forLanes([&](auto lane) __attribute__((always_inline, target("avx512f,avx512vl"))) {
        constexpr int k = decltype(lane)::value;
        Copy_t& st = copies[k];
        st.phase = phase[k];
        st.v = inc[k];
        // The FM factor of the last sample is 1.
        st.lastStep = inc[k] * 1.0f;
        st.m = 1.0f;
        // The index of a correction with q samples left: the sub-sample
        // position plus q x EdgeStepsPerSample.
        st.i += EdgeStepsPerSample * std::popcount((queued >> k) & EveryStage);
        st.rawWidth = raw;
        if ((started >> k) & 1u)
            st.w = st.cycleW;
    });
    return true;
}
#else
bool OscAnalog4_c::runLanes(int, const double*, float*)
{
    return false;
}
#endif
