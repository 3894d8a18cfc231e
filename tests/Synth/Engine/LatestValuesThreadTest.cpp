// Posts from several threads while one takes: no value is lost, none comes
// back after a newer one of its key, and each key ends at its last post.
#include "LatestValues.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(LatestValuesThreads, ConcurrentPostsEndAtTheLastValueAndNeverGoBack)
{
    constexpr int Posters = 3;
    constexpr int KeysEach = 40;
    const int rounds = TestSupport::Sanitized ? 4000 : 40000;
    LatestValues_c table(Posters * KeysEach);
    // What the taker made last of each key (0: nothing yet).
    std::vector<uint32_t> made(Posters * KeysEach, 0);
    int backwards = 0;
    const auto make = [&](int key, uint32_t value, bool) {
        if (value < made[key])
            ++backwards;
        made[key] = value;
    };
    std::atomic<int> running{Posters};
    std::thread taker([&] {
        while (running.load() > 0)
            table.take(make);
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < Posters; ++p)
        posters.emplace_back([&, p] {
            // Each poster owns its keys and writes them in rising values,
            // as one host thread automating them would.
            for (int i = 1; i <= rounds; ++i)
                table.post(p * KeysEach + i % KeysEach, static_cast<uint32_t>(i));
            running.fetch_sub(1);
        });
    for (std::thread& t : posters)
        t.join();
    taker.join();
    table.take(make); // what came after the taker's last look
    EXPECT_EQ(backwards, 0) << "a value came back after a newer one";
    for (int p = 0; p < Posters; ++p)
        for (int k = 0; k < KeysEach; ++k) {
            // The last round that wrote key k of this poster.
            int last = 0;
            for (int i = 1; i <= rounds; ++i)
                if (i % KeysEach == k)
                    last = i;
            EXPECT_EQ(made[p * KeysEach + k], static_cast<uint32_t>(last)) << "poster " << p << " key " << k;
        }
    EXPECT_TRUE(table.empty());
}

// One thread's posts to keys far apart (each in a place of its own in the
// table's scan) are made in the order they were posted, also when a take
// looks at the table while they come: a take that made a later post and
// left an earlier one for the next take would make the two in the wrong
// order (a routing written after an effect type made before it).
TEST(LatestValuesThreads, OnePostersWritesAreMadeInTheOrderPosted)
{
    constexpr int Keys = 32;
    constexpr int Spread = 64; // one key per word of the table's marks
    const int rounds = TestSupport::Sanitized ? 20000 : 400000;
    LatestValues_c table(Keys * Spread);
    uint32_t last = 0;
    int outOfOrder = 0;
    uint32_t firstWrong = 0;
    const auto make = [&](int, uint32_t value, bool) {
        if (value <= last && outOfOrder++ == 0)
            firstWrong = value;
        last = value;
    };
    std::atomic<bool> posting{true};
    std::thread taker([&] {
        while (posting.load())
            table.take(make);
    });
    for (int i = 1; i <= rounds; ++i)
        table.post((i % Keys) * Spread, static_cast<uint32_t>(i));
    posting = false;
    taker.join();
    table.take(make);
    EXPECT_EQ(outOfOrder, 0) << "post " << firstWrong << " was made after a later one";
    EXPECT_TRUE(table.empty());
}
