// The ping-pong delay: the echo schedule of the defaults at 120 BPM, the
// balance between centre and loop echoes, ring lengths, the fade time,
// recovery and serial form at its own settings (the checks every type passes
// are in AllEffectsTest), and its runs of samples against the delay written
// sample by sample.
#include "DelayPingPong.h"
#include "FxKinds.h"
#include "FxMeasure2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace fx2;

namespace {

using P = DelayPingPong_c;

TEST(DelayPingPong, DefaultsAt120BpmEchoCentreThenLeftThenRight)
{
    TempoScope tempo(120.0);
    auto rig = makeRig<P>(44100.0f, false, nullptr, {{P::pWet, 100}});
    // Centre 0.125 s (5513), left 0.5 s (22050), right 0.25 s (11025); each
    // ring holds delay + 1 samples.
    EXPECT_EQ(rig->fx.getDelaySamples(P::lineCentre), 5513);
    EXPECT_EQ(rig->fx.getDelaySamples(P::lineLeft), 22050);
    EXPECT_EQ(rig->fx.getDelaySamples(P::lineRight), 11025);
    const Stereo o = rig->run(80000, impulse());
    struct Echo
    {
        size_t at;
        bool left;
        float level;
    };
    // Balance 0.5: centre echoes at 0.5 on both sides; the loop gets the
    // centre's mean (1), each line is heard fully on its own side at 0.5,
    // the third pass has been through the feedback (0.4) once.
    const Echo schedule[] = {
        {5514, true, 0.5f},
        {5514, false, 0.5f},
        {5514 + 22051, true, 0.5f},
        {5514 + 22051 + 11026, false, 0.5f},
        {5514 + 22051 + 11026 + 22051, true, 0.5f * 0.4f},
    };
    for (const Echo& e : schedule) {
        SCOPED_TRACE(testing::Message() << e.at << (e.left ? " left" : " right"));
        const std::vector<float>& v = e.left ? o.l : o.r;
        EXPECT_NEAR(v[e.at], e.level, 1e-4);
        // Nothing else in the 5000 samples before it (after the dry impulse).
        EXPECT_LT(peak(v, std::max<size_t>(1, e.at - 5000), e.at), 1e-5f);
    }
    // The other side stays silent at a loop echo.
    EXPECT_LT(std::fabs(o.r[5514 + 22051]), 1e-5f);
    EXPECT_LT(std::fabs(o.l[5514 + 22051 + 11026]), 1e-5f);
}

TEST(DelayPingPong, BalanceChoosesCentreOrLoopEchoes)
{
    struct Case
    {
        int balance;
        float centre; // level of the centre echo
        float loop;   // level of the first loop echo
    };
    const Case cases[] = {{0, 1.0f, 0.0f}, {100, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        const Settings s = {{P::pWet, 100}, {P::pBalance, c.balance}, {P::pSyncC, 3}, {P::pSyncL, 3},
                            {P::pSyncR, 3}, {P::pTimeC, 1}, {P::pTimeL, 2}, {P::pTimeR, 3}};
        auto rig = makeRig<P>(44100.0f, false, nullptr, s);
        // 1 ms at 44.1 kHz is 44 samples, a ring of 45.
        EXPECT_EQ(rig->fx.getDelaySamples(P::lineCentre), 44);
        const Stereo o = rig->run(1000, impulse(), silence());
        // An impulse on the left only: its centre echo stays left, the loop
        // gets half of it.
        EXPECT_NEAR(o.l[45], c.centre, 1e-5);
        EXPECT_NEAR(o.r[45], 0.0, 1e-5);
        EXPECT_NEAR(o.l[45 + 89], 0.5f * c.loop, 1e-5);
    }
}

TEST(DelayPingPong, FadeTimeCoversCentreAndLoop)
{
    TempoScope tempo(120.0);
    auto rig = makeRig<P>(44100.0f, false, nullptr, {});
    const double g = -4.0 / std::log10(0.4001);
    EXPECT_NEAR(rig->fx.getFadeTime(), (0.5 + 0.25) * g + 0.1 + 0.125 + 0.1, 1e-4);
}

TEST(DelayPingPong, LinesExistOnlyWhileActive)
{
    Rig<P> rig(44100.0f);
    EXPECT_FALSE(rig.fx.isReady());
    rig.fx.setActive();
    EXPECT_TRUE(rig.fx.isReady());
    EXPECT_EQ(rig.fx.getLineLength(), 57330);
    rig.fx.setInactive();
    EXPECT_FALSE(rig.fx.isReady());
    // At 22 kHz the lines exist but it never renders.
    Rig<P> low(22000.0f);
    low.fx.setActive();
    EXPECT_FALSE(low.fx.isReady());
}

// The ping-pong delay one sample at a time, as plainly as it can be written,
// from fresh lines (the alternating guard) with every ring at its start.
class PlainPingPong
{
public:
    explicit PlainPingPong(int length) : lines(4, std::vector<float>(static_cast<size_t>(length)))
    {
        for (std::vector<float>& line : lines)
            for (size_t i = 0; i < line.size(); ++i)
                line[i] = (i & 1) ? -1e-7f : 1e-7f;
    }
    // The delays and gains the effect renders with now.
    void follow(const P& fx)
    {
        for (int k = 0; k < 3; ++k)
            last[k] = fx.getDelaySamples(k);
        fb = fx.feedback;
        pre = fx.preGain;
        w = fx.wet;
        ll = fx.gainLL;
        lr = fx.gainLR;
        rl = fx.gainRL;
        rr = fx.gainRR;
    }
    std::pair<float, float> step(float xL, float xR)
    {
        const float cL = lines[0][index[0]];
        const float cR = lines[1][index[0]];
        lines[0][index[0]] = xL;
        lines[1][index[0]] = xR;
        const float r = lines[3][index[2]];
        const float l = lines[2][index[1]];
        const float v = static_cast<float>(fb * r + (static_cast<double>(cL) + cR) * 0.5);
        lines[2][index[1]] = std::fabs(v) < 1e-20f ? 0.0f : v;
        lines[3][index[2]] = l;
        for (int k = 0; k < 3; ++k)
            if (++index[k] > last[k])
                index[k] = 0;
        return {w * (cL * pre + ll * l + rl * r), w * (cR * pre + lr * l + rr * r)};
    }

private:
    std::vector<std::vector<float>> lines;
    int index[3] = {0, 0, 0};
    int last[3] = {0, 0, 0};
    double fb = 0.0;
    float pre = 0.0f;
    float w = 0.0f;
    float ll = 0.0f;
    float lr = 0.0f;
    float rl = 0.0f;
    float rr = 0.0f;
};

TEST(DelayPingPong, RunsOfSamplesGiveTheSampleBySampleOutputBitForBit)
{
    // The rings go four samples at a time where none wraps. Each case plays
    // one setting, then another, so that rings grow and shrink under their
    // positions (a position left beyond a shortened ring takes one more
    // sample there).
    struct Case
    {
        const char* what;
        Settings first;
        Settings then;
    };
    constexpr int Off = 3; // the note-value item " Off "
    const Settings shortRings = {{P::pSyncC, Off}, {P::pSyncL, Off}, {P::pSyncR, Off},
                                 {P::pTimeC, 1},   {P::pTimeL, 2},   {P::pTimeR, 3}};
    const Settings longRings = {{P::pSyncC, Off}, {P::pSyncL, Off}, {P::pSyncR, Off},
                                {P::pTimeC, 300}, {P::pTimeL, 700}, {P::pTimeR, 500}};
    const Case cases[] = {
        {"the defaults, then the longest feedback", {}, {{P::pFeed, 99}, {P::pBalance, 80}}},
        {"long rings that shrink", longRings, shortRings},
        {"short rings that grow", shortRings, longRings},
    };
    TempoScope tempo(120.0);
    for (const Case& c : cases)
        for (int block : {1, 13, MaxBlockSize}) {
            SCOPED_TRACE(testing::Message() << c.what << ", block " << block);
            Settings first = c.first;
            first.push_back({P::pWet, 100});
            auto rig = makeRig<P>(44100.0f, false, nullptr, first);
            PlainPingPong plain(rig->fx.getLineLength());
            const Signal left = indexNoise(0.5f);
            const Signal right = [](long long i) { return 0.4f * static_cast<float>(std::sin(0.06 * i)); };
            int wrong = 0;
            for (int part = 0; part < 2; ++part) {
                if (part == 1)
                    for (const Setting& s : c.then)
                        rig->set(s.idx, s.value);
                plain.follow(rig->fx);
                const long long from = rig->clock;
                const Stereo o = rig->run(30000, left, right, block);
                for (size_t i = 0; i < o.l.size() && wrong < 3; ++i) {
                    const long long t = from + static_cast<long long>(i);
                    const auto [wL, wR] = plain.step(left(t), right(t));
                    const float expected[2] = {0.0f + (left(t) + wL), 0.0f + (right(t) + wR)};
                    const float got[2] = {o.l[i], o.r[i]};
                    if (std::memcmp(expected, got, sizeof got) != 0) {
                        ADD_FAILURE() << "part " << part << ", sample " << i << ": " << got[0] << " " << got[1]
                                      << ", sample by sample " << expected[0] << " " << expected[1];
                        ++wrong;
                    }
                }
            }
        }
}

TEST(DelayPingPong, RecoversFromANonFiniteInput)
{
    checkRecoversFromNonFinite<P>({{P::pFeed, 99}, {P::pWet, 100}}, nullptr, 2.0);
}

TEST(DelayPingPong, SerialFormReplacesWhatThePlainFormAdds)
{
    checkSerialReplaces<P, DelayPingPongR_c>({{P::pWet, 100}, {P::pSyncC, 3}, {P::pTimeC, 2}}, nullptr, nullptr);
}

} // namespace
