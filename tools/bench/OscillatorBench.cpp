// The analog oscillator rendering one second of audio, as one voice plays
// it: pieces of MaxBlockSize frames, control inputs at one value per 8
// samples; and a chord of such oscillators in unison, as the heaviest patch
// plays them. The "rtf" counter is the real-time factor: seconds of audio
// rendered per second of CPU time.
#include "Capacities.h"
#include "InBuffer2.h"
#include "NoteFreqTable.h"
#include "OscAnalog4.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One oscillator with its own parameter set, tuning and buses.
struct OscBench
{
    // spread: stored Spread (hundredths of a cent); waveform and width in
    // percent.
    explicit OscBench(int spread, int key = 57, float rate = 44100.0f, int waveform = 30, int width = 70)
        : rate(rate), key(key)
    {
        tuning.getParaSetPtr(&tuningSlot);
        osc.getParaSetPtr(&set, 1);
        osc.create(nullptr, level.data(), pitch.data(), shape.data(), nullptr);
        osc.tuning = &tuning;
        osc.setSampleRate(rate);
        out.create("bench", MaxBlockSize, 1, silence.data(), false, false);
        osc.setOutBufFixed(&out, nullptr);
        osc.setParaVal(0, OscAnalog4_c::opSpread, spread);
        osc.setParaVal(0, OscAnalog4_c::opWaveform, waveform);
        osc.setParaVal(0, OscAnalog4_c::opPulseWidth, width);
        strike();
    }

    void strike()
    {
        Note_c n;
        n.set(key, 100);
        osc.prepProc(0, n, false, false);
    }

    // One second of audio; a slow pitch wobble, unless held, keeps the input
    // path honest.
    float renderSecond(bool wobbling = true)
    {
        float sum = 0.0f;
        const int frames = static_cast<int>(rate);
        for (int done = 0; done < frames; done += MaxBlockSize) {
            const int n = std::min(MaxBlockSize, frames - done);
            if (wobbling) {
                wobble = wobble > 0.01f ? -0.01f : wobble + 0.0001f;
                for (float& p : pitch)
                    p = wobble;
            }
            out.prepCycle(n);
            osc.render(n);
            float* o = nullptr;
            if (out.wantReadMono(&o, false))
                sum += o[n - 1];
        }
        return sum;
    }

    ParaSet_c* tuningSlot = nullptr;
    NoteFreqTable_c tuning;
    ParaSet_c* set = nullptr;
    OscAnalog4_c osc;
    InBuffer2_c out;
    std::vector<float> silence = std::vector<float>(MaxBlockSize, 0.0f);
    std::vector<float> level = std::vector<float>(MaxBlockSize / ControlStepFrames, 1.0f);
    std::vector<float> pitch = std::vector<float>(MaxBlockSize / ControlStepFrames, 0.0f);
    std::vector<float> shape = std::vector<float>(MaxBlockSize / ControlStepFrames, 0.1f);
    float wobble = 0.0f;
    float rate;
    int key;
};

void renderSeconds(benchmark::State& state, int spread)
{
    OscBench bench(spread);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.renderSecond());
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The heaviest patch's oscillators: one slot of each of 32 voices, keys 36
// to 98 a whole tone apart, Spread halfway up its warped range (5.96
// cents), the default wave, held pitch and shape, struck anew every second.
void unisonChord(benchmark::State& state, int lo = 36, int hi = 98)
{
    std::vector<std::unique_ptr<OscBench>> chord;
    for (int key = lo; key <= hi; key += 2) {
        chord.push_back(std::make_unique<OscBench>(596, key, 48000.0f, 50, 100));
        std::fill(chord.back()->shape.begin(), chord.back()->shape.end(), 0.0f);
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (auto& osc : chord) {
            osc->strike();
            sum += osc->renderSecond(false);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Seconds of the whole chord.
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void OscillatorUnisonChord(benchmark::State& state)
{
    unisonChord(state);
}

// The same in narrower lanes than this processor's widest, as processors
// without them play it.
void unisonChordIn(benchmark::State& state, OscAnalog4_c::UnisonLanes_t lanes)
{
    if (OscAnalog4_c::useUnisonLanes(lanes) != lanes)
        state.SkipWithError("this processor lacks these lanes");
    else
        unisonChord(state);
    OscAnalog4_c::useUnisonLanes(OscAnalog4_c::unisonLanesAvailable);
}

// AVX2: most processors without AVX-512.
void OscillatorUnisonChordAvx2(benchmark::State& state)
{
    unisonChordIn(state, OscAnalog4_c::UnisonLanes_t::Avx2);
}

// SSE2: every processor.
void OscillatorUnisonChordSse2(benchmark::State& state)
{
    unisonChordIn(state, OscAnalog4_c::UnisonLanes_t::Sse2);
}

// Spread 0: one copy. Spread 10.00 cents: the five-copy unison.
void OscillatorOneVoice(benchmark::State& state)
{
    renderSeconds(state, 0);
}
void OscillatorUnisonFiveCopies(benchmark::State& state)
{
    renderSeconds(state, 1000);
}

} // namespace

BENCHMARK(OscillatorOneVoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(OscillatorUnisonFiveCopies)->Unit(benchmark::kMicrosecond);
BENCHMARK(OscillatorUnisonChord)->Unit(benchmark::kMillisecond);
BENCHMARK(OscillatorUnisonChordAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(OscillatorUnisonChordSse2)->Unit(benchmark::kMillisecond);
