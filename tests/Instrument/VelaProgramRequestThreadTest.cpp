// A write made after a program request stands over the program whatever the
// threads: the host asks for a program on its user-interface thread, the
// write comes from the thread that renders (or from the editor), and the
// idle round that loads the program runs on the host's thread or on the
// engine's timer at any moment before or after the write. Every reader
// answers the write from the moment it is made, through the load, and the
// program's other values are there once it is loaded.
#include "AutomationPhrase.h"
#include "RequestBanks.h"

#include "Parameter.h"
#include "TestSupport.h"
#include "VelaExtTable.h"
#include "VelaPlayer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using AutomationPhrase::Idle;

constexpr int Entry = VelaExt::FxWetEntry0 + 2; // the programs hold 0.15, 0.35, 0.55
constexpr float Written[] = {0.95f, 0.05f};
constexpr double BlockSeconds = static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate;

enum class Render
{
    OneThread, // a fixed audio thread
    Pool,      // two threads taking turns
};

enum class Writer
{
    Audio,  // setParameter between blocks, on the thread that renders
    Editor, // setParameterAutomated on the user-interface thread
};

struct Case
{
    const char* what;
    Render render;
    Writer writer;
    Idle idle; // None: the user-interface thread gives the idle calls
};

const Case Cases[] = {
    {"audio thread writes, host idles", Render::OneThread, Writer::Audio, Idle::None},
    {"audio thread writes, timer idles", Render::OneThread, Writer::Audio, Idle::Timer},
    {"pool writes, timer idles", Render::Pool, Writer::Audio, Idle::Timer},
    {"editor writes, pool renders, host idles", Render::Pool, Writer::Editor, Idle::None},
};

// Renders blocks on one thread or on two taking turns until stopped; a
// write asked for is made between two blocks by whichever thread renders
// next.
class Renderer
{
public:
    Renderer(VelaPlayer& p, Render how) : player(p)
    {
        const int threads = how == Render::Pool ? 2 : 1;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([this, t, threads] { run(t, threads); });
    }
    ~Renderer()
    {
        stop = true;
        for (std::thread& t : workers)
            t.join();
    }
    // Has the next thread to render write value into entry before its
    // block; answers once it is written (bounded).
    bool write(int entry, float value)
    {
        writeEntry = entry;
        writeValue = value;
        written = false;
        wanted = true;
        return TestSupport::eventually([this] { return written.load(); });
    }

private:
    void run(int self, int threads)
    {
        std::array<std::vector<float>, 2> out;
        while (!stop.load()) {
            if (turn.load() % threads != self) {
                std::this_thread::yield();
                continue;
            }
            if (wanted.exchange(false)) {
                AEffect* e = player.effect();
                e->setParameter(e, writeEntry.load(), writeValue.load());
                written = true;
            }
            out[0].clear();
            out[1].clear();
            player.render(BlockSeconds, out);
            ++turn;
        }
    }

    VelaPlayer& player;
    std::atomic<bool> stop{false};
    std::atomic<int> turn{0};
    std::atomic<bool> wanted{false};
    std::atomic<bool> written{false};
    std::atomic<int> writeEntry{0};
    std::atomic<float> writeValue{0.0f};
    std::vector<std::thread> workers;
};

} // namespace

TEST(ProgramRequestThreads, AWriteAfterTheRequestStandsWhateverTheThreads)
{
    RequestBanks banks;
    const int rounds = TestSupport::Sanitized ? 6 : 24;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        VelaPlayer p(VelaPlayer::Block, false, AutomationPhrase::idleAs(c.idle));
        AEffect* e = p.effect();
        const Parameter_c* wet = p.plugin().getParaPtr(Entry);
        const Parameter_c* before = p.plugin().getParaPtr(RequestBanks::BeforeEntry);
        Renderer renderer(p, c.render);
        for (int round = 0; round < rounds; ++round) {
            const int program = 1 + round % 2; // B, C, B, ...: never the one playing
            const float value = wet->normAfterWrite(Written[round % 2], 0, false);
            // What the program's load leaves of the entry written before it.
            const float loaded = before->normAfterWrite(0.1f + 0.2f * static_cast<float>(program), 0, false);
            p.call(effSetProgram, 0, program);
            if (c.writer == Writer::Audio)
                ASSERT_TRUE(renderer.write(Entry, Written[round % 2])) << "round " << round << ": never written";
            else
                p.plugin().setParameterAutomated(Entry, Written[round % 2]);
            // From the write on, through the load, every look answers it.
            int wrongReads = 0;
            const bool madeAll = TestSupport::eventually([&] {
                if (c.idle == Idle::None)
                    p.call(effIdle);
                if (e->getParameter(e, Entry) != value)
                    ++wrongReads;
                return p.call(effGetProgram) == program && p.made(RequestBanks::BeforeEntry) == loaded &&
                       p.made(Entry) == value;
            });
            ASSERT_TRUE(madeAll) << "round " << round << ": program " << p.call(effGetProgram) << ", written entry "
                                 << p.made(Entry) << " (wrote " << value << "), the entry before it "
                                 << p.made(RequestBanks::BeforeEntry) << " (the program holds " << loaded << ")";
            EXPECT_EQ(wrongReads, 0) << "round " << round;
        }
    }
}
