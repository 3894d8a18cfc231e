// A gate's link written by the host between blocks leaves its text to the
// next writer of texts, and that writer may be the idle round on another
// thread, meeting the next write: the sound never depends on when it comes.
#include "AutomationPhrase.h"
#include "GatePatches.h"
#include "Lock.h"
#include "TestSupport.h"
#include "VelaPlayer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace GatePatches;

namespace {

constexpr int Blocks = 240;

struct Heard
{
    std::vector<float> samples; // left, then right, block after block
    std::vector<unsigned char> program;
};

// The patch, then a chord and the three links written between blocks
// (every third block one of them, to a random mode), as a host automates
// them on the thread that renders; then the program saved. `beside` runs
// round after round on a thread of its own meanwhile (when active), from
// before the first write to a few rounds after the last block.
template <class Beside>
Heard play(Idle idle, const std::vector<unsigned char>& program, Beside beside)
{
    auto p = player(idle);
    load(*p, program);
    Vela_c& vela = p->plugin();
    const int links[] = {gateEntry(vela, 0, Gator_c::pLink), gateEntry(vela, 1, Gator_c::pLink),
                         gateEntry(vela, 2, Gator_c::pLink)};
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread other([&] {
        while (!stop.load() && beside(*p))
            ++rounds;
    });
    // The other thread is under way before the first write.
    EXPECT_TRUE(TestSupport::eventually([&] { return rounds.load() > 0 || !beside.active; }));
    Heard heard;
    AEffect* e = p->effect();
    uint32_t r = 0x1171u;
    const uint64_t waits = ThreadWaits::count();
    std::array<std::vector<float>, 2> block;
    for (int b = 0; b < Blocks; ++b) {
        if (b % 3 == 0)
            e->setParameter(e, links[xorshift32(r) % 3], static_cast<float>(xorshift32(r) % 3) / 2.0f);
        if (b % 48 == 0)
            p->midi({{0x90, 48 + b / 48, 100}, {0x90, 55 + b / 48, 90}});
        block[0].clear();
        block[1].clear();
        p->render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, block);
        heard.samples.insert(heard.samples.end(), block[0].begin(), block[0].end());
        heard.samples.insert(heard.samples.end(), block[1].begin(), block[1].end());
    }
    EXPECT_EQ(ThreadWaits::count(), waits) << "the thread that renders never waited";
    EXPECT_TRUE(TestSupport::eventually([&] { return rounds.load() > 3 || !beside.active; }));
    stop = true;
    other.join();
    heard.program = p->chunk(true);
    return heard;
}

// What a gate plays (its masks) and what its texts hold, read under the
// engine lock, as every reader of texts reads them.
struct Gate
{
    uint32_t maskA;
    uint32_t maskB;
    uint32_t stepsA;
    std::string a;
    std::string b;
    bool operator==(const Gate&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Gate& g)
    {
        return out << std::hex << g.maskA << "/" << g.maskB << "/" << g.stepsA << std::dec << " " << g.a << " "
                   << g.b;
    }
};

std::array<Gate, 3> gates(VelaPlayer& p)
{
    Synth::HostCallScope engine(p.plugin());
    std::array<Gate, 3> all{};
    for (int set = 0; set < 3; ++set) {
        const Gator_c* g = p.instrument()->getEffectAs<Gator_c>(set, GateType);
        char a[ParaTextBufferBytes] = {};
        char b[ParaTextBufferBytes] = {};
        g->getParaSet()->getParaCharPtr(0, Gator_c::pPatternA, a);
        g->getParaSet()->getParaCharPtr(0, Gator_c::pPatternB, b);
        all[static_cast<size_t>(set)] = {g->maskA(), g->maskB(), g->stepsA(), a, b};
    }
    return all;
}

// Blocks with no notes, each after `before` (a host's writes between blocks).
template <class Before> void silentBlocks(VelaPlayer& p, Before before)
{
    std::array<std::vector<float>, 2> out;
    for (int b = 0; b < Blocks; ++b) {
        before();
        out[0].clear();
        out[1].clear();
        p.render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, out);
    }
}

// A chord over all sixteen of the gates' steps, from a fresh start (switched
// off and on), both channels.
std::vector<float> phraseFromStart(VelaPlayer& p)
{
    constexpr int PhraseBlocks = 128;
    p.call(effMainsChanged, 0, 0);
    p.call(effMainsChanged, 0, 1);
    p.midi({{0x90, 48, 100}, {0x90, 55, 90}, {0x90, 64, 80}});
    std::array<std::vector<float>, 2> out;
    p.render(static_cast<double>(PhraseBlocks * VelaPlayer::Block) / VelaPlayer::Rate, out);
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}

} // namespace

// Beside the engine's timer and a host thread that idles and reads the
// patterns' displays (each idle round writes what waits), the same samples
// and the same saved program as with no other thread at all.
TEST(VelaWritePathsThreads, LinksAutomatedBetweenBlocksSoundTheSameWhenTheIdleRoundWritesTheirTexts)
{
    const std::vector<unsigned char> program = makePatch(Patches[1]);
    struct Nothing
    {
        bool active = false;
        bool operator()(VelaPlayer&) const { return false; }
    };
    struct IdleAndRead
    {
        bool active = true;
        bool operator()(VelaPlayer& p) const
        {
            p.call(effIdle);
            displays(p);
            return true;
        }
    };
    const Heard alone = play(Idle::None, program, Nothing{});
    const Heard beside = play(Idle::Timer, program, IdleAndRead{});
    EXPECT_EQ(firstDifference(alone.samples, beside.samples), -1);
    EXPECT_EQ(alone.program, beside.program);
}

// The editor types the gates' patterns on its thread (holding the engine
// lock, as its idle pass does) while the host writes their links between
// silent blocks on the thread that renders, beside the engine's timer:
// whatever falls between a pattern's decode, the link rule's rewrite of the
// other pattern and a link's follow of A, each gate's masks then decode its
// texts as written, and the texts keep the link's rule. So a fresh instance
// that loads the saved program and renders as many blocks decodes the same
// texts and masks from it and plays the same phrase, sample for sample.
TEST(VelaWritePathsThreads, PatternEditsBesideLinkWritesLeaveMasksThatDecodeTheWrittenTexts)
{
    for (const Patch& patch : Patches) {
        SCOPED_TRACE(patch.what);
        auto p = player(Idle::Timer);
        load(*p, makePatch(patch));
        Vela_c& vela = p->plugin();
        int links[3] = {};
        int patterns[3][2] = {};
        for (int set = 0; set < 3; ++set) {
            links[set] = gateEntry(vela, set, Gator_c::pLink);
            patterns[set][0] = gateEntry(vela, set, Gator_c::pPatternA);
            patterns[set][1] = gateEntry(vela, set, Gator_c::pPatternB);
        }
        std::atomic<bool> stop{false};
        std::atomic<int> edits{0};
        std::thread editor([&] {
            uint32_t r = patch.seed ^ 0xED17u;
            while (!stop.load()) {
                const int entry = patterns[xorshift32(r) % 3][xorshift32(r) % 2];
                // Texts of 1..16 steps, so an "xlink" copy closes the steps
                // past A's text.
                const std::string text = pattern(r).substr(0, 1 + xorshift32(r) % GatorSteps);
                Synth::HostCallScope engine(vela);
                vela.setParaString(entry, Vdx::String_c(text));
                ++edits;
            }
        });
        // The editor types from before the first block to after the last.
        EXPECT_TRUE(TestSupport::eventually([&] { return edits.load() > 0; }));
        AEffect* e = p->effect();
        uint32_t r = patch.seed;
        const uint64_t waits = ThreadWaits::count();
        silentBlocks(*p, [&] {
            e->setParameter(e, links[xorshift32(r) % 3], static_cast<float>(xorshift32(r) % 3) / 2.0f);
        });
        EXPECT_EQ(ThreadWaits::count(), waits) << "the thread that renders never waited";
        const int typed = edits.load();
        EXPECT_TRUE(TestSupport::eventually([&] { return edits.load() > typed; }));
        stop = true;
        editor.join();

        const std::vector<unsigned char> program = p->chunk(true);
        const std::array<Gate, 3> played = gates(*p);
        for (const Gate& g : played) {
            EXPECT_EQ(g.maskA, Gator_c::patternMask(g.a.c_str())) << g.a;
            EXPECT_EQ(g.maskB, Gator_c::patternMask(g.b.c_str())) << g.b;
            EXPECT_EQ(g.stepsA, Gator_c::stepsOf(g.a.c_str())) << g.a;
        }
        auto loaded = player(Idle::None);
        load(*loaded, program);
        silentBlocks(*loaded, [] {});
        EXPECT_EQ(gates(*loaded), played) << "the saved program holds what the gates play";
        EXPECT_EQ(firstDifference(phraseFromStart(*p), phraseFromStart(*loaded)), -1);
    }
}
