// A parameter's display is read by host threads while another thread writes
// the value: reading it never puts an older value back.
#include "Parameter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ParameterThreads, ADisplayReadBesideWritesNeverPutsAnOlderValueBack)
{
    static const char Items[] = "ZERO ONE  TWO  THREEFOUR FIVE SIX  SEVENEIGHTNINE TEN  ELEVN";
    ParaSpec_c paraSpec; // outlives the parameter
    Parameter_c p;
    p.setParaSpecPtr(&paraSpec);
    p.createEnu("Type", "", 0, 11, 5, 0, Items, nullptr);
    ASSERT_EQ(p.getType(), ptEnu);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        Vdx::String_c text;
        while (!stop.load()) {
            p.getDisplay(text);
            ++reads;
        }
    });
    // Bounded by the reader's work: so many displays met the writes.
    const int displays = TestSupport::Sanitized ? 200000 : 4000000;
    int wrong = 0;
    for (int i = 0; reads.load() < displays; ++i) {
        const int v = i % 12;
        p.setVal(v);
        // A reader that read the value before this write and stored it back
        // after would show here, before the next write.
        for (int look = 0; look < 64; ++look)
            wrong += p.value != v ? 1 : 0;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(wrong, 0) << "looks at a value older than the last write";
}
