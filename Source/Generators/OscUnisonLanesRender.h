// The body of OscAnalog4_c::runLanesWith, for OscUnisonLanes.cpp alone,
// which includes it once per instruction set: with UNISON_LANES_OPS naming
// that set's operations and the compiler's target pragma set to it (the
// lambdas within take the target from there). No include guard, on purpose.
//
// What differs between the sets (masks, the queue of corrections, where
// the phases live) is the Ops; the rest is the same text for both.

template <>
void OscAnalog4_c::runLanesWith<UNISON_LANES_OPS>(int n, const double* nominal, float* out, const float* base)
{
    using Ops = UNISON_LANES_OPS;
    using Queue = Ops::Queue;
    const float* table = edgeTable;
    const float a = shapeA;

    // fn(K) for every copy K, as a constant.
    const auto forLanes = [](auto&& fn) __attribute__((always_inline)) {
        static_assert(NumUnisonCopies == 5);
        fn(std::integral_constant<int, 0>{});
        fn(std::integral_constant<int, 1>{});
        fn(std::integral_constant<int, 2>{});
        fn(std::integral_constant<int, 3>{});
        fn(std::integral_constant<int, 4>{});
    };

    // Each copy's phase runs in a double of its own (with AVX2, four of them
    // lanes of one vector): a switch in one copy (a division and two
    // conversions long) then holds up no other copy's phase, as one vector
    // of phases would. The sample of its next switch,
    // worked out at the last, says when to look at it (kept in memory: a
    // comparison with the sample's index reads it on the way). A copy due
    // at the first sample takes its state's last step as the step that
    // carried it past the end.
    Ops::Doubles phase;
    Ops::Doubles inc;
    int32_t dueAt[NumUnisonCopies];
    forLanes([&](auto lane) __attribute__((always_inline)) {
        constexpr int k = decltype(lane)::value;
        const Copy_t& st = copies[k];
        const bool due = st.phase >= 1.0;
        const double v = due ? st.lastStep : st.v;
        phase.set<k>(st.phase);
        inc.set<k>(v);
        dueAt[k] = due ? 0 : samplesToEnd(st.phase, v);
    });
    // The compiler is not to keep the samples in registers.
    asm("" : : "r"(dueAt) : "memory");

    // The copies' values into the lanes (lanes 5 to 7 zero).
    const Copy_t* const c = copies;
    const auto lanesOf = [c](float Copy_t::*field) __attribute__((always_inline)) {
        return _mm256_setr_ps(c[0].*field, c[1].*field, c[2].*field, c[3].*field, c[4].*field, 0.0f, 0.0f, 0.0f);
    };
    __m256 y = lanesOf(&Copy_t::y);
    __m256 s = lanesOf(&Copy_t::s);
    __m256 h = lanesOf(&Copy_t::h);
    __m256 cc = lanesOf(&Copy_t::c);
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
    const __m256i edge = _mm256_setr_epi32(c[0].i, c[1].i, c[2].i, c[3].i, c[4].i, 0, 0, 0);
    Queue queued = Ops::none();
    for (int q = 0; q < 4; ++q) {
        const __m256i idx = _mm256_sub_epi32(edge, _mm256_set1_epi32((q + 1) * EdgeStepsPerSample));
        _mm256_store_ps(ring[q][0], Ops::entries(table, idx, queued, q));
    }
    // From here on a state's index holds its sub-sample position alone.
    forLanes([&](auto lane) __attribute__((always_inline)) {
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
    forLanes([&](auto lane) __attribute__((always_inline)) {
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
    const auto freshFor = [&](auto rawOf) __attribute__((always_inline)) {
        unsigned bits = 0;
        forLanes([&](auto lane) __attribute__((always_inline)) {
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
    const auto switchLane = [&](auto lane, int m, double& p, double& vK) __attribute__((always_inline)) {
        constexpr int K = decltype(lane)::value;
        Copy_t& st = copies[K];
        // Written with masked moves in place of branches: which segment
        // begins is as good as random from one switch to the next.
        const __m128d u = _mm_set_sd(vK);
        const __m128 uF = _mm_cvtsd_ss(_mm_setzero_ps(), u);
        const auto rising = Ops::positive(u);
        const float rawK = rawOf[K];
        // The ring's row of sample m, and the three after it.
        float* const here = ring[m & (ControlStepFrames - 1)][0];
        do {
            const __m128d past = _mm_sub_sd(_mm_set_sd(p), _mm_set_sd(1.0));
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
                    fresh |= 1u << K;
            }
            const auto second = Ops::choose(toSecond);
            const auto first = Ops::choose(starting);
            const __m128d incA = Ops::select(first, _mm_set_sd(st.incA), _mm_set_sd(st.cycleIncA));
            const __m128d incB = Ops::select(first, _mm_set_sd(st.incB), _mm_set_sd(st.cycleIncB));
            st.incA = _mm_cvtsd_f64(incA);
            st.incB = _mm_cvtsd_f64(incB);
            const __m128d v = Ops::select(second, incA, incB);
            // How far past the switch the step went, in samples, kept in
            // 0..1: the phase past the end is not negative, so only NaN (as
            // 0) and the top need keeping in.
            __m128 t = _mm_div_ss(_mm_cvtsd_ss(_mm_setzero_ps(), past), uF);
            t = Ops::orderedOr0(rising, t);
            t = _mm_min_ss(t, _mm_set_ss(1.0f));
            p = _mm_cvtsd_f64(_mm_mul_sd(_mm_cvtss_sd(_mm_setzero_pd(), t), v));
            vK = _mm_cvtsd_f64(v);
            const __m128 start = Ops::select(second, _mm_set_ss(1.0f), _mm_set_ss(-a));
            const __m128 e = Ops::select(second, _mm_set_ss(a), _mm_set_ss(-1.0f));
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
            const __m256 x0 = Ops::pick(queued, oneF, z);
            const __m256 end = _mm256_broadcastss_ps(e);
            h = Ops::put<K>(h, _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(x0, end), noSign), halfF));
            cc = Ops::put<K>(cc, _mm256_mul_ps(_mm256_add_ps(end, x0), halfF));
            y = Ops::put<K>(y, start);
            s = Ops::put<K>(s, slope);
            // Whole rows in and out, so that the sample's load of its row
            // takes what the store leaves.
            const auto enqueue = [&](int q) __attribute__((always_inline)) {
                float* row = here + q * (2 * 8);
                const __m128 entry = _mm_load_ss(table + (3 - q) * EdgeStepsPerSample + sub);
                _mm256_store_ps(row, Ops::put<K>(_mm256_load_ps(row), entry));
            };
            enqueue(0);
            enqueue(1);
            enqueue(2);
            enqueue(3);
            queued = Ops::enqueue<K>(queued);
        } while (p >= 1.0);
    };
    // Copy K at sample m, its due one: its switch, if its phase has
    // reached 1 (as it has unless the count could not be sure), and the
    // next due sample.
    const auto settle = [&](int m) __attribute__((always_inline)) {
        forLanes([&](auto lane) __attribute__((always_inline)) {
            constexpr int K = decltype(lane)::value;
            if (dueAt[K] == m) [[unlikely]] {
                double p = phase.get<K>();
                double v = inc.get<K>();
                if (p >= 1.0) {
                    switchLane(lane, m, p, v);
                    phase.set<K>(p);
                    inc.set<K>(v);
                }
                dueAt[K] = m + samplesToEnd(p, v);
            }
        });
    };
    // The next control step's inputs. A switch in the step's first sample
    // still works with the last step's.
    const auto takeInputs = [&](int j) __attribute__((always_inline)) {
        level = *levelAt++;
        gain = _mm256_set1_ps(level);
        // After the first step every copy has seen the last pitch and its
        // own nominal increment: a pitch equal to that one changes nothing.
        const float last = pitch;
        pitch = *pitchAt++;
        const float lastRaw = raw;
        raw = *shapeAt++ * ShapeToWidth + widthBase;
        if (j == 0 || !(raw == lastRaw)) {
            forLanes([&](auto lane) __attribute__((always_inline)) { rawOf[decltype(lane)::value] = raw; });
        }
        if (j == 0 || !(pitch == last)) {
            pitchCopies(pitch, nominal);
            fresh = freshFor([r = raw](const Copy_t&) { return r; });
        } else if (!(raw == lastRaw)) {
            fresh = freshFor([r = raw](const Copy_t&) { return r; });
        }
    };
    // Every copy a sample on, its value into the ring's row `values`.
    const auto advance = [&](float* values, __m256 value) __attribute__((always_inline)) {
        _mm256_store_ps(values, value);
        y = _mm256_add_ps(y, s);
        phase.add(inc);
    };
    // A sample of every copy (at slot, its row of the ring), and every copy
    // a sample on.
    const auto play = [&](float (*slot)[8]) __attribute__((always_inline)) {
        const __m256 z = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(slot[0]), y), h), cc);
        const __m256 value = Ops::pick(queued, y, z);
        queued = Ops::advance(queued);
        advance(slot[1], value);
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
        if (Ops::idle(queued) && firstDue >= j + frames) {
            takeInputs(j);
            for (int l = 0; l < frames; ++l)
                advance(ring[l][1], y);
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
        // of each sample onto its base in copy order.
        const auto addInto = [&](__m256 o) __attribute__((always_inline)) {
            forLanes([&](auto lane) __attribute__((always_inline)) {
                o = _mm256_add_ps(o, _mm256_mul_ps(gain, col[decltype(lane)::value]));
            });
            return o;
        };
        if (frames == ControlStepFrames)
            _mm256_storeu_ps(out + j, addInto(_mm256_loadu_ps(base + j)));
        else
            Ops::storeFirst(out + j, frames, addInto(Ops::loadFirst(base + j, frames)));
    }

    // The lanes back into the states.
    alignas(32) float lanes[4][8];
    _mm256_store_ps(lanes[0], y);
    _mm256_store_ps(lanes[1], s);
    _mm256_store_ps(lanes[2], h);
    _mm256_store_ps(lanes[3], cc);
    forLanes([&](auto lane) __attribute__((always_inline)) {
        constexpr int k = decltype(lane)::value;
        Copy_t& st = copies[k];
        st.y = lanes[0][k];
        st.s = lanes[1][k];
        st.h = lanes[2][k];
        st.c = lanes[3][k];
        st.phase = phase.get<k>();
        st.v = inc.get<k>();
        // The FM factor of the last sample is 1: the last step is the
        // increment itself (v x 1 is v, an increment being never denormal).
        st.lastStep = st.v;
        st.m = 1.0f;
        // The index of a correction with q samples left: the sub-sample
        // position plus q x EdgeStepsPerSample.
        st.i += EdgeStepsPerSample * Ops::pending<k>(queued);
        st.rawWidth = raw;
        if ((started >> k) & 1u)
            st.w = st.cycleW;
    });
}
