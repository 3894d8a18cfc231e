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
