/*
 * Tests that drive Timer_c from outside. It calls a stored C-style callback with its context,
 * first at once and then repeatedly. The tests check that callbacks never overlap, that none runs
 * once stopTimer or the destructor has returned, and that stopping or deleting the timer from
 * inside its own callback ends the firings. Counter is the only callback used: it counts calls,
 * flags overlap, and may stop or delete its timer at a chosen call.
 */
#include "Timer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using TestSupport::eventually;

// The context every test hands to startTimer; tick reaches it only through the void pointer.
struct Counter
{
    std::atomic<int> calls{0};
    // Number of tick calls in progress; anything above zero after a stop means a callback outlived
    // it.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    Timer_c* timer = nullptr;
    int stopAt = -1;    // stopTimer from inside the callback at this call
    int deleteAt = -1;  // delete the timer from inside the callback at this call

    static void tick(void* context)
    {
        auto* c = static_cast<Counter*>(context);
        // fetch_add returns the count before this call, so a non-zero value means another tick was
        // still running.
        if (c->inside.fetch_add(1) != 0)
            c->overlapped = true;
        // n is 1-based: the first call sees 0 from fetch_add and gets 1, so the default -1 in
        // stopAt and deleteAt never matches.
        const int n = c->calls.fetch_add(1) + 1;
        if (n == c->stopAt)
            c->timer->stopTimer();
        // After the delete only the Counter is touched, which is why inside can still be lowered
        // below.
        if (n == c->deleteAt)
            delete c->timer;
        c->inside.fetch_sub(1);
    }
};

} // namespace

TEST(TimerThread, DefaultsAndTick)
{
    Timer_c timer;
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.getPeriod(), 50);
    timer.timerTick(); // no callback: nothing happens
    timer.stopTimer(); // stopping a stopped timer is harmless
    Counter c;
    ASSERT_TRUE(timer.startTimer(&Counter::tick, 100000, &c));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.getPeriod(), 100000);
    // With a period this long, the one call expected before the stop is the one due at start.
    ASSERT_TRUE(eventually([&] { return c.calls.load() == 1; })) << "the first firing is due at once";
    timer.stopTimer();
    // A manual tick after the stop takes calls from 1 to 2, showing the callback stays stored.
    timer.timerTick();
    EXPECT_EQ(c.calls.load(), 2) << "timerTick calls the stored callback";
}

TEST(TimerThread, FiresRepeatedlyAndStaysQuietAfterStop)
{
    Counter c;
    Timer_c timer;
    ASSERT_TRUE(timer.startTimer(&Counter::tick, 1, &c));
    ASSERT_TRUE(eventually([&] { return c.calls.load() >= 5; }));
    timer.stopTimer();
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(c.inside.load(), 0) << "no callback runs once stopTimer has returned";
    const int after = c.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.calls.load(), after);
    EXPECT_FALSE(c.overlapped.load()) << "callbacks never overlap";
}

TEST(TimerThread, StartingTwiceKeepsOneTimer)
{
    Counter first, second;
    Timer_c timer;
    ASSERT_TRUE(timer.startTimer(&Counter::tick, 1, &first));
    ASSERT_TRUE(eventually([&] { return first.calls.load() >= 1; }));
    // A second start on a running timer, with a new context.
    ASSERT_TRUE(timer.startTimer(&Counter::tick, 1, &second));
    ASSERT_TRUE(eventually([&] { return second.calls.load() >= 3; }));
    const int firstCalls = first.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(first.calls.load(), firstCalls) << "the old context is no longer called";
    timer.stopTimer();
    EXPECT_FALSE(second.overlapped.load()) << "a second start made no second thread";
}

TEST(TimerThread, StopFromInsideTheCallback)
{
    Counter c;
    Timer_c timer;
    c.timer = &timer;
    c.stopAt = 3;
    ASSERT_TRUE(timer.startTimer(&Counter::tick, 1, &c));
    ASSERT_TRUE(eventually([&] { return !timer.isRunning(); }));
    ASSERT_TRUE(eventually([&] { return c.inside.load() == 0; }));
    // The pause gives a late firing time to show; exactly 3 calls means the stopTimer in call 3
    // held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.calls.load(), 3) << "no call after the one that stopped the timer";

    // The timer starts again after stopping itself, and stops from outside.
    c.stopAt = -1;
    ASSERT_TRUE(timer.startTimer(&Counter::tick, 1, &c));
    ASSERT_TRUE(eventually([&] { return c.calls.load() >= 6; }));
    timer.stopTimer();
}

TEST(TimerThread, DestroyedWhileRunning)
{
    for (int round = 0; round < 50; ++round) {
        Counter c;
        {
            Timer_c timer;
            ASSERT_TRUE(timer.startTimer(&Counter::tick, 1, &c));
            // Odd rounds destroy the timer after its first call; even rounds may destroy it before
            // any call came.
            if (round % 2) {
                ASSERT_TRUE(eventually([&] { return c.calls.load() >= 1; }));
            }
        }
        EXPECT_EQ(c.inside.load(), 0) << "no callback outlives the timer";
        const int after = c.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(c.calls.load(), after);
    }
}

TEST(TimerThread, DestroyedFromInsideTheCallback)
{
    Counter c;
    c.timer = new Timer_c;
    c.deleteAt = 2;
    ASSERT_TRUE(c.timer->startTimer(&Counter::tick, 1, &c));
    // calls reaching 2 with none inside means the call that deleted the timer has finished.
    ASSERT_TRUE(eventually([&] { return c.calls.load() >= 2 && c.inside.load() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.calls.load(), 2);
}

TEST(TimerThread, StoppedFromSeveralThreadsAtOnce)
{
    Counter c;
    Timer_c timer;
    ASSERT_TRUE(timer.startTimer(&Counter::tick, 1, &c));
    ASSERT_TRUE(eventually([&] { return c.calls.load() >= 1; }));
    // Three stopTimer calls race; each must return only with no callback inside.
    std::thread a([&] { timer.stopTimer(); EXPECT_EQ(c.inside.load(), 0); });
    std::thread b([&] { timer.stopTimer(); EXPECT_EQ(c.inside.load(), 0); });
    timer.stopTimer();
    EXPECT_EQ(c.inside.load(), 0);
    a.join();
    b.join();
}
