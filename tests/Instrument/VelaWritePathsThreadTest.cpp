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
