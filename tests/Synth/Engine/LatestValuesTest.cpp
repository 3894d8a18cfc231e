// The table of what waits: one value per key, the newest winning, taken in
// the order of the keys' newest posts, answered while it waits and while it
// is being made.
#include "LatestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes everything: "key=value" in the order made.
std::vector<std::string> takeAll(LatestValues_c& table)
{
    std::vector<std::string> made;
    table.take([&](int key, uint32_t value, bool tag) {
        made.push_back(std::to_string(key) + "=" + std::to_string(value) + (tag ? "*" : ""));
    });
    return made;
}

} // namespace

TEST(LatestValues, EachKeyIsMadeOnceWithItsNewestValueInTheOrderOfTheNewestPosts)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, uint32_t>> posts;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"nothing waits", {}, {}},
        {"one key, many values", {{7, 1}, {7, 2}, {7, 3}}, {"7=3"}},
        {"keys in the order of their posts, not of their numbers", {{9, 1}, {2, 2}, {5, 3}}, {"9=1", "2=2", "5=3"}},
        // A key written again moves behind the keys written after its first
        // write: what writing them one after the other leaves.
        {"a key posted again goes behind the others", {{1, 10}, {2, 20}, {1, 11}}, {"2=20", "1=11"}},
        {"the last key of the table", {{63, 1}, {64, 2}, {199, 3}}, {"63=1", "64=2", "199=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LatestValues_c table(200);
        for (const auto& [key, value] : c.posts)
            EXPECT_TRUE(table.post(key, value));
        EXPECT_EQ(table.empty(), c.posts.empty());
        EXPECT_EQ(takeAll(table), c.made);
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(takeAll(table), std::vector<std::string>{}) << "made once";
    }
}

TEST(LatestValues, AKeyOutsideTheTableIsRefusedAndNothingIsKept)
{
    LatestValues_c table(8);
    EXPECT_FALSE(table.post(-1, 1));
    EXPECT_FALSE(table.post(8, 1));
    EXPECT_TRUE(table.empty());
    uint32_t v = 0;
    EXPECT_FALSE(table.peek(8, &v));
}

// A reader between the write and its making gets the value to come, also
// while a taker is making it, and the tag travels with it.
TEST(LatestValues, PeekAnswersTheValueFromItsPostUntilItIsMade)
{
    LatestValues_c table(4);
    uint32_t v = 0;
    bool tag = false;
    EXPECT_FALSE(table.peek(2, &v));
    table.post(2, 41, true);
    ASSERT_TRUE(table.peek(2, &v, &tag));
    EXPECT_EQ(v, 41u);
    EXPECT_TRUE(tag);
    std::vector<std::string> seenWhileMaking;
    table.take([&](int key, uint32_t value, bool) {
        uint32_t during = 0;
        EXPECT_TRUE(table.peek(key, &during));
        seenWhileMaking.push_back(std::to_string(during));
        // A newer post while the older value is being made waits for the
        // next take and is answered from now on.
        table.post(key, value + 1);
        EXPECT_TRUE(table.peek(key, &during));
        EXPECT_EQ(during, value + 1);
    });
    EXPECT_EQ(seenWhileMaking, std::vector<std::string>{"41"});
    EXPECT_TRUE(table.peek(2, &v));
    EXPECT_EQ(takeAll(table), std::vector<std::string>{"2=42"});
    EXPECT_FALSE(table.peek(2, &v)) << "made: the key answers nothing";
}

TEST(LatestValues, OldestAndTakeKeyServeOneKeyAtATime)
{
    LatestValues_c table(300);
    int key = -1;
    uint32_t v = 0;
    EXPECT_FALSE(table.oldest(&key, &v));
    table.post(250, 5);
    table.post(3, 6);
    table.post(250, 7); // posted again: now the newest
    ASSERT_TRUE(table.oldest(&key, &v));
    EXPECT_EQ(key, 3);
    EXPECT_EQ(v, 6u);
    ASSERT_TRUE(table.takeKey(3, &v));
    EXPECT_FALSE(table.takeKey(3, &v)) << "taken once";
    ASSERT_TRUE(table.oldest(&key, &v));
    EXPECT_EQ(key, 250);
    EXPECT_EQ(v, 7u);
    table.clear();
    EXPECT_FALSE(table.oldest(&key, &v));
    EXPECT_EQ(takeAll(table), std::vector<std::string>{});
}

// A taker that looked at the oldest post and then takes its key leaves a
// newer post of the key, made meanwhile, waiting.
TEST(LatestValues, ATakeOfTheOldestPostLeavesANewerPostOfItsKey)
{
    LatestValues_c table(8);
    int key = -1;
    uint32_t v = 0;
    uint32_t post = 0;
    table.post(5, 1);
    table.post(6, 2);
    ASSERT_TRUE(table.oldest(&key, &v, &post));
    ASSERT_EQ(key, 5);
    table.post(5, 3); // between the look and the take
    EXPECT_FALSE(table.takeKeyIf(5, post, &v));
    ASSERT_TRUE(table.oldest(&key, &v, &post));
    EXPECT_EQ(key, 6) << "the newer post goes behind key 6";
    ASSERT_TRUE(table.takeKeyIf(6, post, &v));
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(takeAll(table), std::vector<std::string>{"5=3"});
}

// A place reserved among the posts splits them: the writes after it are
// made again without being taken, those before it are dropped, and a newer
// post of a dropped key stays.
TEST(LatestValues, APlaceAmongThePostsSplitsThemIntoBeforeAndAfter)
{
    LatestValues_c table(200);
    table.post(3, 30);
    table.post(4, 40);
    const uint32_t mark = table.reserve();
    table.post(5, 50);
    table.post(3, 31); // a key posted before the place, again after it
    std::vector<std::string> after;
    table.makeAfter(mark, [&](int key, uint32_t value, bool) {
        after.push_back(std::to_string(key) + "=" + std::to_string(value));
    });
    EXPECT_EQ(after, (std::vector<std::string>{"5=50", "3=31"}));
    uint32_t value = 0;
    EXPECT_TRUE(table.peek(5, &value)) << "made again, still waiting";
    table.dropBefore(mark);
    EXPECT_FALSE(table.peek(4, &value)) << "posted before the place";
    EXPECT_EQ(takeAll(table), (std::vector<std::string>{"5=50", "3=31"}));
}

// A reader that finds the table quiet reads the values as made; it is not
// quiet while a taker makes what it took, and every value that goes counts.
TEST(LatestValues, NotQuietWhileAValueIsBeingMadeAndEveryGoingCounts)
{
    LatestValues_c table(100);
    EXPECT_TRUE(table.quiet());
    table.post(1, 10);
    table.post(2, 20);
    EXPECT_FALSE(table.quiet());
    const uint32_t before = table.removed();
    std::vector<bool> quietWhileMaking;
    table.take([&](int, uint32_t, bool) { quietWhileMaking.push_back(table.quiet()); });
    EXPECT_EQ(quietWhileMaking, (std::vector<bool>{false, false}));
    EXPECT_TRUE(table.quiet());
    EXPECT_EQ(table.removed(), before + 2);
    table.post(7, 70);
    EXPECT_TRUE(table.drop(7));
    EXPECT_EQ(table.removed(), before + 3);
}
