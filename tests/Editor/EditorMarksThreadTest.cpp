// The engine marks the editor's controls from any thread, often while it
// holds its own locks (a parameter write, a load, a resume), and the
// editor's idle pass holds the editor mutex while the user's input writes
// parameters: a mark that waited for the editor mutex would close a lock
// cycle. So a mark never waits: while a pass runs on another thread, a
// dirty mark and the keys shown are queued, and the next pass draws them.
#include "CFrame.h"
#include "CVSTGUITimer.h"
#include "EditorTestRig.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Stays inside the first timer notification of an idle pass (the editor
// mutex held) until released, or ten seconds at most.
struct HeldPass : CBaseObject
{
    CMessageResult notify(CBaseObject*, const char* message) override
    {
        if (message == kMsgTimer && !inside.exchange(true)) {
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!release.load() && Clock::now() < until)
                std::this_thread::yield();
        }
        return kMessageNotified;
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
};

} // namespace

TEST(EditorMarksThreads, AMarkNeverWaitsForAnIdlePassOnAnotherThread)
{
    RegistryTest::MapTestEngine engine;
    EditorTest::TestEditor editor(&engine);
    ASSERT_TRUE(editor.open(nullptr));
    editor.idle();

    HeldPass held;
    CVSTGUITimer timer(&held, 0, editor.getFrame());
    ASSERT_TRUE(timer.start());
    // Passes until one of them meets the timer (due a millisecond after it
    // starts) and holds there.
    std::thread ui([&] {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!held.inside.load() && Clock::now() < until)
            editor.idle();
    });
    ASSERT_TRUE(TestSupport::eventually([&] { return held.inside.load(); }, std::chrono::seconds(10)));

    // The engine's side, while the pass holds the editor mutex.
    std::atomic<bool> marked{false};
    std::thread engineSide([&] {
        editor.setDirty(42, true);
        editor.noteOn(false, NoteC_c::of(60, 100, 0));
        editor.allNotesOff();
        editor.setDirty(43, false);
        marked = true;
    });
    const bool returned = TestSupport::eventually([&] { return marked.load(); }, std::chrono::seconds(5));
    held.release = true;
    ui.join();
    engineSide.join();
    timer.stop();
    EXPECT_TRUE(returned) << "a mark waited for the idle pass on another thread";

    // The next pass draws what was marked meanwhile.
    editor.updated.clear();
    editor.idle();
    for (const int index : {42, 43})
        EXPECT_NE(std::find(editor.updated.begin(), editor.updated.end(), index), editor.updated.end()) << index;
}
