#include "MapTestEngine.h"
#include "RegistryTestParts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using RegistryTest::fourCC;
using RegistryTest::MapTestEngine;
using RegistryTest::TestModule;

namespace {

// Counts its cache requests without a container, so writers on several
// threads can share it. Each request gives up the processor once, which
// widens the time a write is under way and so the chances that writes of
// two threads meet.
class CountingModule : public TestModule
{
public:
    CountingModule() : TestModule(fourCC('C', 'N', 'T', '0'), 16) {}
    void cachePara(CacheReason_t, int, int) override
    {
        caches.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();
    }
    std::atomic<int> caches{0};
};

// An instrument that writes a host parameter from inside its render, as a
// host that automates on the audio thread does.
class AutomatingInstrument : public Instrument_c
{
public:
    explicit AutomatingInstrument(Synth* engine) : Instrument_c(2), engine(engine)
    {
        keepProcessing = true;
    }
    // Stays active without voices, so every block comes here.
    // A block can arrive in pieces (cut at clock boundaries), so the frames
    // rendered are counted as well as the calls.
    void render(int frames) override
    {
        const int index = writeIndex.load();
        if (index >= 0) {
            engine->setParameter(index, value.load());
            blocksWritten.fetch_add(1);
            framesWritten.fetch_add(frames);
        }
    }
    Synth* const engine;
    std::atomic<int> writeIndex{-1};
    std::atomic<float> value{0.5f};
    std::atomic<int> blocksWritten{0};
    std::atomic<int> framesWritten{0};
};

// True when a thread other than the caller can take the lock at once.
bool freeForOthers(Lock_c& lock)
{
    return std::async(std::launch::async, [&lock] {
        if (!lock.getImmediateReadPermission())
            return false;
        lock.releaseReadPermission();
        return true;
    }).get();
}

// A module that, while being re-cached inside a write, asks another thread
// whether the lock is free.
class LockProbe : public TestModule
{
public:
    explicit LockProbe(Lock_c& lock) : TestModule(fourCC('P', 'R', 'B', '0'), 4), lock(lock) {}
    void cachePara(CacheReason_t reason, int, int) override
    {
        if (reason == crParaChange)
            freeDuringWrite = freeForOthers(lock) ? 1 : 0;
    }
    Lock_c& lock;
    int freeDuringWrite = -1;
};

// How long the threads may take before the test calls it a hang. Every cache
// request yields with the lock held (above), so on a machine busy with other
// work each yield can cost a whole time slice: 400 rounds that take a tenth
// of a second on a quiet machine took over 30 s on a loaded one under
// ThreadSanitizer. The wait ends as soon as they finish.
constexpr auto Patience = std::chrono::seconds(180);

// The map's engine without its idle timer. Every 25 ms the timer's round
// holds the engine lock (SynthIdle), so a probe asking whether another thread
// could take the lock would now and then find a round holding it, not the
// write under test: on a busy machine the round's thread can lose the
// processor with the lock in hand. The idle round's tries beside the
// writers are played by a thread of the test where they matter.
class QuietMapEngine : public MapTestEngine
{
public:
    void open() override
    {
        MapTestEngine::open();
        idleTimer.stopTimer();
    }
};

class HostMapThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.open();
        ASSERT_TRUE(engine.isOpen());
        ASSERT_FALSE(engine.isIdleTimerRunning());
        int row = -1;
        ASSERT_TRUE(engine.registerFirstModul(&row, &module, 0, 1, rmgInstrument));
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(engine.describe(i, "Writer", i % 2 == 0 ? 0 : -1, &module, 1 + i));
        // Copies both ways make every write nest a second one.
        engine.defineValCopy(0, 1, true);
        engine.defineValCopy(2, 3, true);
        instrument.create(&engine, 0, 0, false);
        engine.setInstrument(0, &instrument);
    }

    float** outputs()
    {
        for (int c = 0; c < 2; ++c)
            channel[c].assign(64, 0.0f);
        pointers[0] = channel[0].data();
        pointers[1] = channel[1].data();
        return pointers;
    }

    QuietMapEngine engine;
    CountingModule module;
    AutomatingInstrument instrument{&engine};
    std::vector<float> channel[2];
    float* pointers[2] = {};
};

} // namespace

TEST_F(HostMapThreads, ConcurrentWritersNeverLeaveTheEngineLockHeld)
{
    Lock_c& engineLock = engine.engineLockOf();
    constexpr int Writes = 2000;
    std::atomic<bool> go{false};
    auto writer = [&](int first) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Writes; ++i)
            engine.setParameterIntern(first + (i % 4), static_cast<float>(i % 100) / 100.0f);
    };
    // Another thread only tries the lock, as the idle round does.
    std::atomic<bool> stop{false};
    std::thread render([&] {
        while (!stop.load()) {
            if (engineLock.getImmediateReadPermission())
                engineLock.releaseReadPermission();
            std::this_thread::yield();
        }
    });
    auto a = std::async(std::launch::async, writer, 0);
    auto b = std::async(std::launch::async, writer, 4);
    go = true;
    const bool finished = a.wait_for(Patience) == std::future_status::ready &&
                          b.wait_for(Patience) == std::future_status::ready;
    stop = true;
    render.join();
    ASSERT_TRUE(finished) << "a writer is stuck on the engine lock";
    a.get();
    b.get();

    EXPECT_TRUE(freeForOthers(engineLock)) << "a write left the lock held";
    // The next writer, on yet another thread, gets through.
    auto next = std::async(std::launch::async, [&] { engine.setParameterIntern(0, 0.25f); });
    ASSERT_EQ(next.wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(module.getParaVal(0, 1), 25);
    EXPECT_EQ(module.getParaVal(0, 2), 25) << "and its copy";
    EXPECT_GE(module.caches.load(), 2 * Writes);
}

// A write of the user interface's holds the engine lock from its value to
// its last side effect, so no other user-interface call (a chunk, a load, a
// display) sees it half made; a write made where nothing may wait takes no
// lock at all.
TEST_F(HostMapThreads, WriterHoldsTheLockForItsWholeWrite)
{
    LockProbe probe(engine.engineLockOf());
    int row = -1;
    ASSERT_TRUE(engine.registerFirstModul(&row, &probe, 0, 1, rmgInstrument));
    ASSERT_TRUE(engine.describe(9, "Probe", 0, &probe, 1));
    engine.setParameterIntern(9, 0.5f);
    EXPECT_EQ(probe.freeDuringWrite, 0);
    EXPECT_TRUE(freeForOthers(engine.engineLockOf()));
    {
        Synth::AudioScope audio;
        engine.setParameterIntern(9, 0.25f);
    }
    EXPECT_EQ(probe.freeDuringWrite, 1);
}

// The editor's write is made under holdMutex as every maker of the host's
// writes makes them, of a host entry and of one no host write reaches
// alike: no host write runs its change hooks beside it.
TEST_F(HostMapThreads, TheInterfacesWriteRunsBesideNoHostWrite)
{
    LockProbe probe(engine.holdMutexOf());
    int row = -1;
    ASSERT_TRUE(engine.registerFirstModul(&row, &probe, 0, 1, rmgInstrument));
    constexpr int HostEntry = 9;
    constexpr int LocalEntry = NumHostParameters + 100;
    ASSERT_TRUE(engine.describe(HostEntry, "Probe", 0, &probe, 1));
    ASSERT_TRUE(engine.describe(LocalEntry, "Probe", 0, &probe, 2));
    for (const int entry : {HostEntry, LocalEntry}) {
        SCOPED_TRACE(entry);
        probe.freeDuringWrite = -1;
        engine.setParameterAutomated(entry, 0.5f);
        EXPECT_EQ(probe.freeDuringWrite, 0) << "holdMutex free while the write ran its hooks";
        EXPECT_TRUE(freeForOthers(engine.holdMutexOf())) << "the write left holdMutex held";
    }
}

TEST_F(HostMapThreads, AudioThreadWriteOnlyTriesTheLockAndStillWrites)
{
    // Hosts automate on their audio thread inside the block and between
    // blocks (before the next processReplacing); neither may wait.
    engine.setSampleRate(44100.0f);
    for (const bool betweenBlocks : {false, true}) {
        SCOPED_TRACE(betweenBlocks ? "between blocks" : "inside the block");
        const float value = betweenBlocks ? 0.25f : 0.75f;
        const int steps = static_cast<int>(value * 100.0f);
        ASSERT_NE(module.getParaVal(0, 1), steps);
        // The first block only makes this the host's audio thread; the write
        // comes while the other thread holds the lock.
        instrument.value = value;
        instrument.writeIndex = -1;
        instrument.blocksWritten = 0;
        std::promise<void> audioThreadKnown;
        std::promise<void> held;
        std::promise<void> release;
        auto audio = std::async(std::launch::async, [&] {
            engine.processReplacing(nullptr, outputs(), 64);
            audioThreadKnown.set_value();
            held.get_future().wait();
            if (betweenBlocks) {
                engine.setParameter(0, value);
            } else {
                instrument.writeIndex = 0;
                engine.processReplacing(nullptr, outputs(), 64);
            }
        });
        audioThreadKnown.get_future().wait();
        // Another thread holds the engine lock meanwhile, as every call of
        // the user interface does.
        std::thread holder([&] {
            Lock_c& lock = engine.engineLockOf();
            lock.getWritePermission();
            held.set_value();
            release.get_future().wait();
            lock.releaseWritePermission();
        });
        const bool returned = audio.wait_for(Patience) == std::future_status::ready;
        release.set_value();
        holder.join();
        audio.get();
        ASSERT_TRUE(returned) << "the audio thread waited for the lock";
        EXPECT_EQ(instrument.blocksWritten.load(), betweenBlocks ? 0 : 1) << "the held-lock block did not render";
        EXPECT_EQ(module.getParaVal(0, 1), steps);
        EXPECT_EQ(module.getParaVal(0, 2), steps) << "the copy is written too";
    }
}

TEST_F(HostMapThreads, HostLikeTraffic)
{
    // Blocks with automation on the audio thread, two other threads writing
    // the same parameters and their copies, for a bounded number of rounds.
    engine.setSampleRate(44100.0f);
    instrument.writeIndex = 2;
    constexpr int Rounds = 400;
    std::atomic<bool> go{false};
    auto audio = std::async(std::launch::async, [&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Rounds; ++i) {
            instrument.value = static_cast<float>(i % 10) / 10.0f;
            engine.processReplacing(nullptr, outputs(), 64);
        }
    });
    auto writer = [&](int first) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Rounds; ++i) {
            engine.setParameterIntern(first + (i % 4), 0.5f);
            engine.getParameter(first);
            char text[ParameterTextAnswerSize];
            engine.getParameterDisplay(first, text);
        }
    };
    auto a = std::async(std::launch::async, writer, 0);
    auto b = std::async(std::launch::async, writer, 2);
    go = true;
    for (auto* f : {&audio, &a, &b})
        ASSERT_EQ(f->wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(instrument.framesWritten.load(), Rounds * 64) << "a block was not rendered whole";
    EXPECT_TRUE(freeForOthers(engine.engineLockOf()));
}
