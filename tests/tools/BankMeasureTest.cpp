// What the bank checks measure, on signals whose answers are known: levels
// in dB, the loudest window, the stereo sides, the six-output fold, and when
// two prints count as different.
#include "Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Bank;

namespace {

// Every signal here is built at this rate, so times turn into frame counts through it: 0.25 s is
// 12000 frames and 2.5 s is 120000.
constexpr double Rate = 48000.0;

// A sine of amplitude a at hz on each given output, `seconds` long.
Audio sine(int outputs, double hz, double seconds, std::vector<double> amplitude)
{
    Audio a;
    a.rate = Rate;
    const size_t n = static_cast<size_t>(seconds * Rate);
    a.channels.assign(static_cast<size_t>(outputs), std::vector<float>(n, 0.0f));
    // Outputs past the end of the amplitude list stay silent, and amplitudes past the last output
    // are dropped, so sine(6, …, {1, 1}) drives only the first two outputs.
    for (size_t c = 0; c < amplitude.size() && c < a.channels.size(); ++c)
        for (size_t i = 0; i < n; ++i)
            a.channels[c][i] =
                static_cast<float>(amplitude[c] * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / Rate));
    return a;
}

} // namespace

TEST(BankMeasure, LevelsOfKnownSignals)
{
    struct Case
    {
        const char* what;
        Audio audio;
        // The expected peak and loudest-window level in dB; -200 is what the loudest window must
        // read when nothing on the counted outputs sounds.
        double peak, loudest; // dB
    };
    // A full-scale sine is 0 dBFS at its peak and -3 dB RMS.
    const Case cases[] = {
        {"full sine in both", sine(2, 440, 1.0, {1.0, 1.0}), 0.0, -3.01},
        {"half sine in both", sine(2, 440, 1.0, {0.5, 0.5}), -6.02, -9.03},
        {"full sine left only: half the power of the pair", sine(2, 440, 1.0, {1.0, 0.0}), 0.0, -6.02},
        {"six outputs, the front pair", sine(6, 440, 1.0, {1.0, 1.0}), 0.0, -3.01},
        {"six outputs, the rear pair counts as the fold does", sine(6, 440, 1.0, {0, 0, 0, 0, 1.0, 1.0}), 0.0, -3.01},
        {"six outputs, the low-frequency channel does not", sine(6, 60, 1.0, {0, 0, 0, 1.0}), 0.0, -200.0},
    };
    // Worked case: a half sine peaks at 20·log10(0.5) = -6.02 dB and its RMS is 3.01 dB below
    // that, -9.03; a full sine on the left alone halves the pair's power, so -3.01 - 3.01 = -6.02.
    for (const Case& c : cases) {
        EXPECT_NEAR(peakDb(c.audio), c.peak, 0.01) << c.what;
        EXPECT_NEAR(loudestWindowDb(c.audio, LoudestWindowSeconds), c.loudest, 0.05) << c.what;
    }
}

TEST(BankMeasure, TheLoudestWindowFindsAShortBurst)
{
    // 300 ms of a half-scale sine inside two seconds of silence: the window
    // finds it whole.
    Audio a = sine(2, 500, 2.0, {0.5, 0.5});
    // Zeroes everything outside 0.8..1.1 s (frames 38400 to 52799), leaving a 14400-frame burst
    // exactly as long as the 0.3 s window.
    for (auto& c : a.channels)
        for (size_t i = 0; i < c.size(); ++i)
            if (i < static_cast<size_t>(0.8 * Rate) || i >= static_cast<size_t>(1.1 * Rate))
                c[i] = 0.0f;
    EXPECT_NEAR(loudestWindowDb(a, 0.3), -9.03, 0.3);
    // The tolerance accepts any time from just before the burst's start to its end.
    EXPECT_NEAR(peakSeconds(a), 0.8, 0.31);
}

TEST(BankMeasure, StereoSidesAndTheSurroundShare)
{
    EXPECT_LE(sideToMidDb(sine(2, 440, 0.5, {0.5, 0.5})), -100.0) << "the same in both: mono";
    EXPECT_NEAR(sideToMidDb(sine(2, 440, 0.5, {0.5, 0.0})), 0.0, 0.01) << "one side only: sides as loud as the middle";
    // Side is (0.6 - 0.4)/2 = 0.1 and middle is (0.6 + 0.4)/2 = 0.5, so the expected ratio is
    // about -13.98 dB.
    EXPECT_NEAR(sideToMidDb(sine(2, 440, 0.5, {0.6, 0.4})), 20.0 * std::log10(0.1 / 0.5), 0.01);
    // The rear pair matches the front pair, so it holds half the power: -3.01 dB.
    EXPECT_NEAR(surroundShareDb(sine(6, 440, 0.5, {1, 1, 0, 0, 1, 1})), -3.01, 0.01);
    EXPECT_LE(surroundShareDb(sine(2, 440, 0.5, {1, 1})), -100.0);
}

TEST(BankMeasure, PrintsTellDifferentSoundsApartAndTheSameSoundNot)
{
    const SoundPrint a4 = soundPrint(sine(2, 440, 2.5, {0.3, 0.3}));
    struct Case
    {
        const char* what;
        Audio other;
        bool audible;
    };
    // A copy of the reference whose envelope falls by a factor e every 0.2 s.
    Audio decaying = sine(2, 440, 2.5, {0.3, 0.3});
    for (auto& c : decaying.channels)
        for (size_t i = 0; i < c.size(); ++i)
            c[i] *= static_cast<float>(std::exp(-static_cast<double>(i) / (0.2 * Rate)));
    // The amplitudes are chosen against 0.3: 0.267 is about -1 dB, 0.15 is -6.02 dB, and 0.42 on
    // one side carries about the same power as 0.3 on both (0.176 against 0.18).
    const Case cases[] = {
        {"the same", sine(2, 440, 2.5, {0.3, 0.3}), false},
        {"1 dB softer", sine(2, 440, 2.5, {0.267, 0.267}), false},
        {"6 dB softer", sine(2, 440, 2.5, {0.15, 0.15}), true},
        {"two octaves up", sine(2, 1760, 2.5, {0.3, 0.3}), true},
        {"panned to one side", sine(2, 440, 2.5, {0.42, 0.0}), true},
        {"dying away", decaying, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(distance(a4, soundPrint(c.other)).audible(), c.audible)
            << c.what << ": " << distance(a4, soundPrint(c.other)).describe();
}

TEST(BankMeasure, TheFoldAddsTheRearAndHalfTheCentreToEachSide)
{
    const Audio folded = stereoFold(sine(6, 440, 0.1, {0.1, 0.2, 0.4, 0.8, 0.3, 0.5}));
    ASSERT_EQ(folded.channels.size(), 2u);
    // Rate/440/4 is about 27.3, truncated to frame 27, where the sine is within 0.0002 of its
    // crest; the 1e-3 tolerance absorbs the difference.
    const size_t quarter = static_cast<size_t>(Rate / 440 / 4); // a crest of the sine
    // Left is output 0 plus output 4 plus output 2 scaled by √0.5; output 3 (0.8) must add
    // nothing.
    EXPECT_NEAR(folded.channels[0][quarter], 0.1 + 0.3 + 0.4 * std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(folded.channels[1][quarter], 0.2 + 0.5 + 0.4 * std::sqrt(0.5), 1e-3);
    // A two-output render must come through the fold unchanged, sample for sample.
    EXPECT_EQ(stereoFold(sine(2, 440, 0.1, {0.1, 0.2})).channels[1][quarter],
              sine(2, 440, 0.1, {0.1, 0.2}).channels[1][quarter]);
}

TEST(BankMeasure, DcAndTheMonoSumOfKnownSignals)
{
    struct Case
    {
        const char* what;
        Audio audio;
        double dc, monoLoss; // dB
    };
    // Takes the audio by value and returns the changed copy, so each case starts from a fresh
    // sine.
    auto offset = [](Audio a, size_t channel, double from, float by) {
        for (size_t i = static_cast<size_t>(from * Rate); i < a.frames(); ++i)
            a.channels[channel][i] += by;
        return a;
    };
    auto negate = [](Audio a, size_t channel) {
        for (float& v : a.channels[channel])
            v = -v;
        return a;
    };
    Audio unrelated = sine(2, 440, 2.0, {0.3, 0.0});
    // 557 Hz against 440 Hz keeps the two sides uncorrelated, so their sum loses half the power.
    unrelated.channels[1] = sine(1, 557, 2.0, {0.3}).channels[0];
    Audio rearInAntiPhase = negate(sine(6, 440, 2.0, {0.3, 0.3, 0, 0, 0.3, 0.3}), 5);
    const Case cases[] = {
        {"a sine in both", sine(2, 440, 2.0, {0.3, 0.3}), -200.0, 0.0},
        {"an offset of 0.01 on one side", offset(sine(2, 440, 2.0, {0.3, 0.3}), 1, 0.0, 0.01f), -40.0, 0.0},
        {"an offset in the last second only, found whole", offset(sine(2, 440, 2.0, {0.3, 0.3}), 0, 1.0, 0.02f),
         -33.98, 0.0},
        {"the sides in anti-phase", negate(sine(2, 440, 2.0, {0.3, 0.3}), 1), -200.0, 200.0},
        {"two unrelated sides lose 3 dB", unrelated, -200.0, 3.01},
        {"one side alone loses 3 dB too", sine(2, 440, 2.0, {0.3, 0.0}), -200.0, 3.01},
        {"six outputs: a rear pair in anti-phase cancels on its own", rearInAntiPhase, -200.0, 3.01},
        {"six outputs: the centre is mono", sine(6, 440, 2.0, {0, 0, 0.3}), -200.0, 0.0},
    };
    for (const Case& c : cases) {
        // Clamped to -200 so that an absent offset passes; for expectations below -100 the
        // tolerance of 100 accepts any reading up to -100 dB. The 0.02 offset over the last second
        // must read 20·log10(0.02) = -33.98, not a value averaged over the whole render.
        EXPECT_NEAR(std::max(dcDb(c.audio), -200.0), c.dc, c.dc < -100 ? 100.0 : 0.05) << c.what;
        EXPECT_NEAR(monoLossDb(c.audio), c.monoLoss, 0.05) << c.what;
    }
}

TEST(BankMeasure, OnsetsFindTheNotesOfAnArpeggioOverTheirOwnTails)
{
    // Twelve plucked notes on a grid of triplet eighths at 120 beats per
    // minute, each ringing on for 0.6 s under the next (as an echo or a
    // release would), in an order that does not repeat.
    const std::vector<double> candidates = {keyHz(60), keyHz(63), keyHz(67), keyHz(70), keyHz(72), keyHz(75)};
    const int order[] = {0, 3, 1, 5, 2, 2, 4, 0, 5, 1, 3, 4};
    const double step = 1.0 / 6.0;
    // Zero amplitude: a silent two-output buffer of 2.6 s to add the notes into.
    Audio a = sine(2, 100, 2.6, {0.0, 0.0});
    for (int k = 0; k < 12; ++k) {
        const size_t start = static_cast<size_t>((0.1 + k * step) * Rate);
        const double hz = candidates[static_cast<size_t>(order[k])];
        for (size_t i = start; i < a.frames(); ++i) {
            const double t = static_cast<double>(i - start) / Rate;
            // Each note decays with a 0.25 s time constant and carries a second harmonic at 0.3,
            // so it still sounds when the next note starts 1/6 s later.
            const double v = 0.2 * std::exp(-t / 0.25) *
                             (std::sin(2 * std::numbers::pi * hz * t) + 0.3 * std::sin(4 * std::numbers::pi * hz * t));
            a.channels[0][i] += static_cast<float>(v);
            a.channels[1][i] += static_cast<float>(0.8 * v);
        }
    }
    const std::vector<double> found = onsetTimes(a);
    ASSERT_EQ(found.size(), 12u);
    for (int k = 0; k < 12; ++k) {
        // Each onset must fall within 15 ms of its grid time 0.1 + k/6 s.
        EXPECT_NEAR(found[static_cast<size_t>(k)], 0.1 + k * step, 0.015) << "note " << k;
        // risingCandidate answers with an index into candidates, which order[k] gives directly.
        EXPECT_EQ(risingCandidate(a, found[static_cast<size_t>(k)], candidates), order[k]) << "note " << k;
    }

    // A held tone starts once and then has no onsets, however long.
    EXPECT_LE(onsetTimes(sine(2, 262, 2.0, {0.3, 0.3})).size(), 1u);
    EXPECT_TRUE(onsetTimes(sine(2, 262, 2.0, {0.0, 0.0})).empty()) << "silence";
}

TEST(BankMeasure, ASliceKeepsItsPartOfEveryOutput)
{
    const Audio a = sine(6, 440, 1.0, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    const Audio part = slice(a, 0.25, 0.5);
    ASSERT_EQ(part.channels.size(), 6u);
    // 0.25 s at this rate is 12000 frames.
    EXPECT_EQ(part.frames(), static_cast<size_t>(0.25 * Rate));
    EXPECT_EQ(part.channels[5][0], a.channels[5][static_cast<size_t>(0.25 * Rate)]);
    // The end of 5.0 s is clamped to the 1 s render: 48000 - 43200 = 4800 frames.
    EXPECT_EQ(slice(a, 0.9, 5.0).frames(), a.frames() - static_cast<size_t>(0.9 * Rate)) << "clamped to the render";
    // A start past the end of the render gives an empty slice.
    EXPECT_EQ(slice(a, 2.0, 3.0).frames(), 0u);
}
