// The reverb: decay time measured from an impulse, comb feedbacks, the
// predelay's length and crossfade, sweeps that keep moving whatever "Mod
// Freq" does, the former wet level, the silent low rates, recovery and
// serial form at its own settings (the checks every type passes are in
// AllEffectsTest), and the passes through the lines against the reverb
// written sample by sample.
#include "DelayLines.h"
#include "FxKinds.h"
#include "FxMeasure2.h"
#include "Reverb2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

using namespace fx2;

namespace {

using R = Reverb2_c;

// RT60 from the Schroeder decay curve of a response: twice the time from
// -5 dB to -35 dB.
double reverbTime(const std::vector<float>& v, float rate, size_t from)
{
    std::vector<double> energy(v.size() - from + 1, 0.0);
    for (size_t i = v.size(); i-- > from;)
        energy[i - from] = energy[i - from + 1] + static_cast<double>(v[i]) * v[i];
    const double total = energy[0];
    size_t t5 = 0;
    size_t t35 = 0;
    for (size_t i = 0; i < energy.size(); ++i) {
        const double db = 10.0 * std::log10(energy[i] / total + 1e-300);
        if (!t5 && db <= -5.0)
            t5 = i;
        if (!t35 && db <= -35.0)
            t35 = i;
    }
    return 2.0 * static_cast<double>(t35 - t5) / rate;
}

TEST(Reverb2, ImpulseDecaysInAboutTheReverbTime)
{
    // The combs' loop lengths spread from 1116 to 1641 samples at 44.1 kHz:
    // each decays by 60 dB in 0.87 .. 1.28 times the reverb time.
    for (float rate : Rates)
        for (int revTime : {10, 30}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << revTime / 10.0 << " s");
            auto rig = makeRig<R>(rate, false, nullptr,
                                  {{R::pDamping, 0}, {R::pRevTime, revTime}, {R::pPredelay, 0}, {R::pWet, 500}});
            const Stereo o = rig->run(static_cast<long long>(rate * revTime / 10.0 * 2.0), impulse());
            for (const std::vector<float>* side : {&o.l, &o.r}) {
                const double rt = reverbTime(*side, rate, 1);
                EXPECT_GE(rt, 0.87 * revTime / 10.0);
                EXPECT_LE(rt, 1.28 * revTime / 10.0);
            }
        }
}

TEST(Reverb2, CombFeedbackFromTheReverbTime)
{
    struct Case
    {
        int revTime; // tenths of a second
        float feedback;
    };
    const Case cases[] = {{20, 0.90469f}, {1, 0.13490f}, {100, 0.98017f}};
    for (const Case& c : cases) {
        auto rig = makeRig<R>(44100.0f, false, nullptr, {{R::pRevTime, c.revTime}});
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < R::NumCombs; ++k)
                EXPECT_NEAR(rig->fx.getComb(side, k).feedback, c.feedback, 1e-5);
    }
}

TEST(Reverb2, FirstWetSampleFollowsPredelayAndShortestComb)
{
    // The predelay's line gives A samples of delay (1 for A = 0, the read
    // coming before the write), then the first left comb 1116 samples.
    struct Case
    {
        Settings settings;
        int active;
        size_t first;
    };
    TempoScope tempo(120.0);
    const Case cases[] = {
        {{{R::pPredelay, 0}}, 0, 1 + 1116},
        {{{R::pPredelay, 125}}, 5513, 5513 + 1116},
        // 1/8 at 120 BPM is 0.25 s, halved to 0.125 s.
        {{{R::pSync, 10}}, 5513, 5513 + 1116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        auto rig = makeRig<R>(44100.0f, false, nullptr, c.settings);
        const Stereo o = rig->run(8000, impulse(), silence());
        EXPECT_EQ(rig->fx.getPreDelay().active, c.active);
        size_t first = 1;
        while (first < o.l.size() && std::fabs(o.l[first]) < 1e-9f)
            ++first;
        EXPECT_EQ(first, c.first);
    }
}

// A predelay line of its own for the crossfade cases.
struct PreDelayLine
{
    explicit PreDelayLine(int length, int active, int index) : data(length + 10, 0.0f)
    {
        line.buffer = data.data();
        line.length = length;
        line.active = active;
        line.index = index;
        for (int i = 0; i < length; ++i)
            data[i] = static_cast<float>(i + 1);
    }
    std::vector<float> data;
    R::PreDelay_t line;
};

TEST(Reverb2, PredelayLengthChangeCrossfades)
{
    // Both lengths at least 33: the next 32 samples to be read fade out at
    // the start, the 32 latest fade in at the end, zeros between.
    {
        PreDelayLine p(200, 100, 10);
        p.line.setMaxIdx(150);
        EXPECT_EQ(p.line.active, 150);
        EXPECT_EQ(p.line.index, 0);
        for (int j = 0; j < 32; ++j) {
            EXPECT_FLOAT_EQ(p.data[j], (32 - j) / 32.0f * static_cast<float>(10 + j + 1));
            // Sample written j samples ago: index 10 - j, wrapped below 0 by
            // a floor modulo into the active 100.
            const int written = (10 - j + 100) % 100;
            EXPECT_FLOAT_EQ(p.data[150 - 32 + j], j / 32.0f * static_cast<float>(written + 1));
        }
        for (int i = 32; i < 150 - 32; ++i)
            EXPECT_EQ(p.data[i], 0.0f);
    }
    // Growing from a length below 33: nothing to carry, and nothing left
    // over from an earlier change comes back.
    {
        PreDelayLine p(200, 100, 10);
        p.line.setMaxIdx(150); // fills the fragments
        p.line.setMaxIdx(20);
        std::fill(p.data.begin(), p.data.end(), 0.0f);
        p.line.setMaxIdx(120);
        EXPECT_EQ(p.line.active, 120);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(p.data[i], 0.0f) << i;
    }
    // A length the line cannot hold changes nothing.
    {
        PreDelayLine p(200, 100, 10);
        p.line.setMaxIdx(200);
        EXPECT_EQ(p.line.active, 100);
        EXPECT_EQ(p.line.index, 10);
        EXPECT_EQ(p.data[0], 1.0f);
    }
}

TEST(Reverb2, SweepsKeepMovingWhenModFreqGoesDownAndUp)
{
    auto rig = makeRig<R>(44100.0f, false, nullptr, {{R::pModOn, 1}, {R::pModFreq, 20}});
    const Signal in = noise(0.1f);
    // Offsets seen per comb over one second, after each setting.
    for (int modFreq : {20, 3, 20, 3}) {
        SCOPED_TRACE(modFreq);
        rig->set(R::pModFreq, modFreq);
        rig->run(44100 / 4, in, MaxBlockSize, false);
        std::vector<std::vector<int>> seen(2 * R::NumCombs);
        for (int b = 0; b < 44100 / MaxBlockSize; ++b) {
            rig->run(MaxBlockSize, in, MaxBlockSize, false);
            for (int side = 0; side < 2; ++side)
                for (int k = 0; k < R::NumCombs; ++k)
                    seen[side * R::NumCombs + k].push_back(rig->fx.getComb(side, k).offset);
        }
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < R::NumCombs; ++k) {
                const R::Comb_t& c = rig->fx.getComb(side, k);
                EXPECT_EQ(c.depth, modFreq + 7 - k);
                const std::vector<int>& s = seen[side * R::NumCombs + k];
                const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
                // The whole range 0 .. depth is swept, nothing outside it.
                EXPECT_EQ(*lo, 0) << side << " " << k;
                EXPECT_EQ(*hi, c.depth) << side << " " << k;
            }
    }
}

// The reverb one sample at a time, every line stepped in turn, as plainly as
// it can be written. It starts from a reverb whose lines hold silence and
// takes over their lengths, positions and sweeps.
class PlainReverb
{
public:
    explicit PlainReverb(const R& fx)
        : gain(fx.inputGain), wet(fx.wetGain), stages(std::clamp<int>(fx.diffusers, 0, R::NumAllpasses)),
          swept(fx.sweepOn), pre(fx.getPreDelay())
    {
        own(pre);
        for (int side = 0; side < 2; ++side) {
            for (int k = 0; k < R::NumCombs; ++k)
                own(combs[side][k] = fx.getComb(side, k));
            for (int k = 0; k < stages; ++k)
                own(allpasses[side][k] = fx.getAllpass(side, k));
        }
    }
    // The wet sums of both sides for one input sample.
    std::pair<float, float> step(float xL, float xR, bool stereo)
    {
        const int32_t a = std::min(pre.active, pre.length);
        float p = pre.buffer[pre.index];
        pre.buffer[pre.index] = stereo ? (xL + xR) * 0.5f : xL;
        if (++pre.index >= a)
            pre.index = 0;
        p *= gain;
        float sum[2] = {0.0f, 0.0f};
        for (int side = 0; side < 2; ++side) {
            for (R::Comb_t& c : combs[side])
                sum[side] += swept ? combSwept(c, p) : combPlain(c, p);
            for (int k = 0; k < stages; ++k)
                sum[side] = allpass(allpasses[side][k], sum[side]);
        }
        return {wet * sum[0], wet * sum[1]};
    }

private:
    static float flush(float x) { return std::fabs(x) < 1e-20f ? 0.0f : x; }
    static float combPlain(R::Comb_t& c, float p)
    {
        const float a = c.buffer[c.index];
        c.state = flush(c.damping * c.state + (1.0f - c.damping) * a);
        c.buffer[c.index] = flush(c.state * c.feedback + p);
        if (++c.index >= c.length)
            c.index = 0;
        return a;
    }
    static void wrap(R::Comb_t& c)
    {
        if (c.fraction >= 1.0f) {
            c.fraction -= 1.0f;
            ++c.offset;
        }
        if (c.fraction < 0.0f) {
            c.fraction += 1.0f;
            --c.offset;
        }
    }
    static float combSwept(R::Comb_t& c, float p)
    {
        const int r = (c.index + c.offset) % c.length;
        const float a = (1.0f - c.fraction) * c.buffer[r] + c.fraction * c.buffer[(r + 1) % c.length];
        c.fraction += c.increment;
        wrap(c);
        if (c.offset > c.depth || c.offset < 0) {
            c.fraction -= c.increment;
            c.increment = -c.increment;
            wrap(c);
            c.offset = std::clamp(c.offset, 0, c.depth);
        }
        c.state = flush(c.damping * c.state + (1.0f - c.damping) * a);
        c.buffer[c.index] = flush(c.state * c.feedback + p);
        if (++c.index >= c.length)
            c.index = 0;
        return a;
    }
    static float allpass(R::Allpass_t& ap, float s)
    {
        const float b = ap.buffer[ap.index];
        ap.buffer[ap.index] = flush(ap.feedback * b + s);
        if (++ap.index >= ap.length)
            ap.index = 0;
        return b - s;
    }
    void own(R::Line_t& line)
    {
        lines.emplace_back(static_cast<size_t>(line.length) + 1, 0.0f);
        line.buffer = lines.back().data();
    }

    float gain;
    float wet;
    int stages;
    bool swept;
    R::PreDelay_t pre;
    R::Comb_t combs[2][R::NumCombs];
    R::Allpass_t allpasses[2][R::NumAllpasses];
    std::vector<std::vector<float>> lines;
};

// The wide loops allowed or not for a scope, allowed again after it.
struct WideLoopsScope
{
    explicit WideLoopsScope(bool allow) { DelayLines::allowWideLoops(allow); }
    ~WideLoopsScope() { DelayLines::allowWideLoops(true); }
};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Reverb2, PassesThroughTheLinesGiveTheSampleBySampleOutputBitForBit)
{
    // The reverb takes many samples through each line at a time, several
    // lines side by side; the output must be the plain form's to the bit at
    // any block length, rate, sweep and diffuser count, for mono and stereo
    // input, in the plain and the serial form, with the combs eight lanes
    // wide (where the processor has them) and four.
    struct Case
    {
        const char* what;
        Settings settings;
        double seconds = 0.4; // of which the first 0.2 s hold the input
    };
    const Case cases[] = {
        {"defaults: fixed combs, four diffusers", {}},
        {"the deepest sweeps, two diffusers", {{R::pModOn, 1}, {R::pModFreq, 20}, {R::pDiffusors, 2}}},
        {"the shallowest sweeps, six diffusers", {{R::pModOn, 1}, {R::pModFreq, 3}, {R::pDiffusors, 6}}},
        {"a one-sample predelay, no damping, long tails", {{R::pPredelay, 0}, {R::pDamping, 0}, {R::pRevTime, 100}}},
        {"the longest predelay, heavy damping", {{R::pPredelay, 125}, {R::pDamping, 90}, {R::pDiffusors, 3}}},
        {"short tails that die down to the silence threshold", {{R::pRevTime, 1}, {R::pDiffusors, 5}}, 0.9},
    };
    // The plain form reads the input again.
    const Signal left = indexNoise(0.5f);
    for (const Case& c : cases)
        for (const auto& [wide, rate] : {std::pair{true, 44100.0f}, {true, 96000.0f}, {false, 48000.0f}})
            for (int block : {1, 13, MaxBlockSize})
                for (bool stereo : {false, true})
                    for (bool serial : {false, true}) {
                        SCOPED_TRACE(testing::Message() << c.what << (wide ? "" : ", four lanes") << ", " << rate
                                                        << " Hz, block " << block
                                                        << (stereo ? ", stereo" : ", mono")
                                                        << (serial ? ", serial" : ""));
                        const WideLoopsScope wideLoops(wide);
                        std::unique_ptr<VariatorInst_c> made;
                        if (serial)
                            made = std::make_unique<Reverb2R_c>();
                        else
                            made = std::make_unique<R>();
                        fxtest::FxRig rig(std::move(made), rate, serial);
                        for (const Setting& s : c.settings)
                            rig.para(s.idx, s.value);
                        // One silent block takes the pending predelay and
                        // sweep depth in; the lines stay silent.
                        const fxtest::Signal quiet = fxtest::silence();
                        rig.run(MaxBlockSize, quiet, stereo ? &quiet : nullptr);
                        PlainReverb plain(static_cast<R&>(*rig.fx));
                        const fxtest::Signal right = fxtest::sine(441.0, rate, 0.4f);
                        const long long played = static_cast<long long>(rate * 0.2);
                        const fxtest::Signal in = [&](long long i) { return i < played ? left(i) : 0.0f; };
                        const fxtest::Signal inR = [&](long long i) { return i < played ? right(i) : 0.0f; };
                        const long long clock = rig.clock;
                        rig.run(static_cast<long long>(rate * c.seconds), in, stereo ? &inR : nullptr, block);
                        int wrong = 0;
                        for (size_t i = 0; i < rig.outL.size() && wrong < 3; ++i) {
                            const long long t = clock + static_cast<long long>(i);
                            const float xL = in(t);
                            const float xR = stereo ? inR(t) : xL;
                            // A serial slot's mono bus is read as both sides,
                            // in place.
                            const auto [wL, wR] = plain.step(xL, xR, stereo || serial);
                            // The plain form adds into a silent bus.
                            const float oL = serial ? xL + wL : 0.0f + (xL + wL);
                            const float oR = serial ? xR + wR : 0.0f + (xR + wR);
                            if (!sameBits(rig.outL[i], oL) || !sameBits(rig.outR[i], oR)) {
                                ADD_FAILURE() << "sample " << i << ": " << rig.outL[i] << " " << rig.outR[i]
                                              << ", sample by sample " << oL << " " << oR;
                                ++wrong;
                            }
                        }
                    }
}

TEST(Reverb2, FormerWetLevelMovesToWet)
{
    Rig<R> rig(44100.0f);
    rig.fx.setParaVal(0, R::pWetOld, 45);
    EXPECT_EQ(rig.fx.getParaVal(0, R::pWet), 450);
    EXPECT_EQ(rig.fx.getParaVal(0, R::pWetOld), -1);
}

TEST(Reverb2, SilentAtAndBelow22kHz)
{
    auto rig = makeRig<R>(22000.0f, false, nullptr, {});
    EXPECT_TRUE(rig->fx.buffersOk());
    EXPECT_FALSE(rig->fx.isReady());
    const Stereo o = rig->run(1000, noise(1.0f));
    EXPECT_EQ(peak(o.l), 0.0f);
}

TEST(Reverb2, FadeTimeIsReverbTimeAndPredelay)
{
    auto rig = makeRig<R>(44100.0f, false, nullptr, {{R::pRevTime, 20}, {R::pPredelay, 100}});
    EXPECT_NEAR(rig->fx.getFadeTime(), (2.0 + 0.1) * 1.4, 1e-5);
}

TEST(Reverb2, RecoversFromANonFiniteInput)
{
    // On the wide loops (where the processor has them) and the four-lane
    // ones alike.
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide loops" : "four lanes");
        const WideLoopsScope wideLoops(wide);
        checkRecoversFromNonFinite<R>(settingsOf(fxtest::reverbKind().extremes[0]), nullptr, 0.5);
    }
}

TEST(Reverb2, SerialFormReplacesWhatThePlainFormAdds)
{
    checkSerialReplaces<R, Reverb2R_c>({{R::pWet, 500}, {R::pPredelay, 0}}, nullptr, nullptr);
}

} // namespace
