// The checks every one of the twelve effect types passes, as one table over
// the types: Wet 0 passes the input, the extremes stay finite and bounded at
// 44.1, 48 and 96 kHz under a +-16 square and noise, a non-finite block does
// not silence the effect, an impulse and 30 s of silence leave no subnormal
// number (under the audio thread's flush-to-zero mode), and the serial form
// replaces what the plain form adds. And the line effects' lines start as
// their denormal guard or silence, the effects that send their output a
// stretch at a time still send every sample through a subclass's own
// mixSample, and the AVX2 loops give the plain loops' output.
#include "Chorus1.h"
#include "Delay2.h"
#include "DelayLines.h"
#include "DelayPingPong.h"
#include "DelayStereo.h"
#include "Flanger2.h"
#include "FxKinds.h"
#include "Phaser1S.h"
#include "Reverb2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace fxtest;

namespace {

class AllEffects : public testing::TestWithParam<int>
{
protected:
    const FxKind& kind() const { return effectKind(GetParam()); }
};

TEST_P(AllEffects, WetZeroPassesTheInput)
{
    checkWetZeroPasses(kind());
}

TEST_P(AllEffects, ExtremesStayFiniteAndBounded)
{
    checkExtremesStayBounded(kind());
}

TEST_P(AllEffects, RecoversFromNonFiniteInput)
{
    checkRecoversFromNonFinite(kind());
}

TEST_P(AllEffects, SilenceLeavesNoSubnormals)
{
    checkSilenceLeavesNoSubnormals(kind());
}

TEST_P(AllEffects, SerialVariantReplacesWhereThePlainClassAdds)
{
    checkSerialReplacesPlainAdds(kind());
}

// With silent input and the wet level up, what comes out at first is what
// the lines were filled with: the delays and the flanger start with the
// alternating +-1e-7 that keeps their feedback paths out of subnormal
// numbers; the chorus's line is zeroed and the reverb starts muted.
TEST(EffectLines, StartWithTheirFill)
{
    struct Row
    {
        int type;
        int wetPara;
        int wet;
        bool guardFill; // +-1e-7 alternately; else exact zeros
    };
    const Row rows[] = {
        {0, Delay2_c::pWet, 100, true},         {1, DelayStereo_c::pWet, 100, true},
        {2, DelayPingPong_c::pWet, 100, true},  {3, Chorus1_c::pWet, 100, false},
        {6, Reverb2_c::pWet, 1000, false},      {7, Flanger2_c::pWet, 100, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(effectKindName(r.type));
        auto rig = makeRig(effectKind(r.type), 44100.0f);
        rig->para(r.wetPara, r.wet);
        rig->run(44100, silence(), silence());
        const float top = std::max(peak(rig->outL), peak(rig->outR));
        if (r.guardFill) {
            EXPECT_GT(top, 1e-8f);
            EXPECT_LE(top, 1e-6f);
        } else {
            EXPECT_EQ(top, 0.0f);
        }
    }
}

// An effect with a mixSample of its own, which counts the samples it gets.
template <class E>
struct OwnMix : E
{
    void mixSample(float** p, float v) override
    {
        ++calls;
        E::mixSample(p, v);
    }
    long calls = 0;
};

// An effect type with its OwnMix form and the settings it is played at.
struct OwnMixRow
{
    int type;
    std::function<std::unique_ptr<VariatorInst_c>()> make;
    std::function<long(const VariatorInst_c&)> calls;
    std::vector<std::pair<int, int>> settings;
};

template <class E>
OwnMixRow ownMixRow(int type, std::vector<std::pair<int, int>> settings = {})
{
    return {type, [] { return std::make_unique<OwnMix<E>>(); },
            [](const VariatorInst_c& fx) { return static_cast<const OwnMix<E>&>(fx).calls; }, std::move(settings)};
}

// The plain and serial classes send a stretch of output at once; any other
// subclass gets every sample through its mixSample, left before right, and
// the same output, at every block length.
TEST(EffectOutputs, ASubclassWithItsOwnMixSampleGetsEverySample)
{
    const OwnMixRow rows[] = {
        ownMixRow<DelayPingPong_c>(2),
        ownMixRow<Chorus1_c>(3, {{Chorus1_c::pMode, 1}}),
        ownMixRow<Phaser1S_c>(4),
        ownMixRow<Reverb2_c>(6, {{Reverb2_c::pWet, 500}}),
        ownMixRow<Flanger2_c>(7, {{Flanger2_c::pWet, 60}}),
    };
    constexpr long long Frames = 3000;
    for (const OwnMixRow& r : rows)
        for (int block : {1, 5, 8, 13, 100, MaxBlockSize}) {
            SCOPED_TRACE(testing::Message() << effectKindName(r.type) << ", block " << block);
            const FxKind& k = effectKind(r.type);
            auto plain = makeRig(k, 48000.0f);
            std::unique_ptr<VariatorInst_c> made = r.make();
            const Lfos lfos = k.lfosOf ? k.lfosOf(*made) : Lfos{};
            FxRig own(std::move(made), 48000.0f, false, lfos);
            for (auto [idx, value] : r.settings) {
                plain->para(idx, value);
                own.para(idx, value);
            }
            // Both rigs read the same samples.
            const Signal left = fx2::indexNoise(0.5f);
            const Signal right = sine(441.0, 48000.0, 0.4f);
            plain->run(Frames, left, &right, block);
            own.run(Frames, left, &right, block);
            EXPECT_EQ(r.calls(*own.fx), 2 * Frames);
            ASSERT_EQ(plain->outL.size(), own.outL.size());
            EXPECT_EQ(std::memcmp(plain->outL.data(), own.outL.data(), own.outL.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(plain->outR.data(), own.outR.data(), own.outR.size() * sizeof(float)), 0);
            EXPECT_GT(rms(own.outL), 0.01);
        }
}

// Where the processor has AVX2, the chorus's taps, the flanger's sides and
// the reverb's combs run side by side in vector lanes; the output must be the
// plain loops' to the bit, at the defaults and the extremes, for mono and
// stereo input and any block length. (Without AVX2 both runs take the plain
// loops.)
TEST(EffectLoops, TheWideLoopsGiveThePlainOutputBitForBit)
{
    struct Restore
    {
        ~Restore() { DelayLines::allowWideLoops(true); }
    } restore;
    for (int type : {3, 6, 7}) {
        const FxKind& k = effectKind(type);
        std::vector<std::vector<std::pair<int, int>>> settings = {{}};
        if (type == 3)
            settings.push_back({{Chorus1_c::pMode, 1}});
        if (type == 7)
            settings.push_back({{Flanger2_c::pWet, 60}});
        settings.insert(settings.end(), k.extremes.begin(), k.extremes.end());
        for (size_t s = 0; s < settings.size(); ++s)
            for (int block : {1, 13, MaxBlockSize})
                for (bool stereo : {false, true}) {
                    SCOPED_TRACE(testing::Message() << k.name << ", setting " << s << ", block " << block
                                                    << (stereo ? ", stereo" : ", mono"));
                    std::vector<float> out[2][2];
                    for (bool wide : {false, true}) {
                        DelayLines::allowWideLoops(wide);
                        auto rig = makeRig(k, 48000.0f);
                        for (auto [idx, value] : settings[s])
                            rig->para(idx, value);
                        // Then silence, in which the lines die down to the
                        // silence threshold.
                        const Signal sound = noise(0.5f, 4);
                        const Signal left = [sound](long long i) { return i < 6000 ? sound(i) : 0.0f; };
                        const Signal right = [](long long i) {
                            return i < 6000 ? 0.4f * static_cast<float>(std::sin(0.0577 * static_cast<double>(i)))
                                            : 0.0f;
                        };
                        rig->run(12000, left, stereo ? &right : nullptr, block);
                        out[wide][0] = rig->outL;
                        out[wide][1] = rig->outR;
                    }
                    for (int side = 0; side < 2; ++side) {
                        ASSERT_EQ(out[0][side].size(), out[1][side].size());
                        EXPECT_EQ(std::memcmp(out[0][side].data(), out[1][side].data(),
                                              out[0][side].size() * sizeof(float)),
                                  0);
                    }
                    EXPECT_GT(rms(out[1][0], 0, 6000), 0.01);
                }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, AllEffects, testing::Range(0, NumEffectTypes),
                         [](const testing::TestParamInfo<int>& info) { return effectKindName(info.param); });

} // namespace
