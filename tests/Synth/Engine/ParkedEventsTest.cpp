// The MIDI parking room's release marks, with the taker's steps and a
// parker's interleaved by hand.
#include "ParkedEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

ParkedEvents_c::Event midi(int status, int key, int velocity)
{
    ParkedEvents_c::Event e;
    e.instrument = 0;
    e.message[0] = static_cast<unsigned char>(status);
    e.message[1] = static_cast<unsigned char>(key);
    e.message[2] = static_cast<unsigned char>(velocity);
    return e;
}

// Parks note-offs of keys on channel 5 until the places kept for releases
// are all taken.
void fillReleasePlaces(ParkedEvents_c& room)
{
    for (int i = 0; i < ParkedEventCapacity - ParkedEventOtherLimit; ++i)
        ASSERT_TRUE(room.park(midi(0x85, i % 128, 0)));
}

// Takes everything as the engine's delivery does, "on 60" / "off 60" for
// channel 1's events (channel 5's fillers left out); between(n) runs between
// the n-th front() and its pop().
std::vector<std::string> takeAll(ParkedEvents_c& room, const std::function<void(int)>& between = {})
{
    std::vector<std::string> taken;
    EXPECT_TRUE(room.beginTake());
    for (int n = 0; n < 4 * ParkedEventCapacity; ++n) {
        const ParkedEvents_c::Event* e = room.front();
        if (!e)
            break;
        const int status = e->message[0];
        if ((status & 0x0F) == 0)
            taken.push_back(std::string((status & 0xF0) == 0x90 && e->message[2] ? "on " : "off ") +
                            std::to_string(e->message[1]));
        if (between)
            between(n);
        room.pop();
    }
    room.endTake();
    EXPECT_TRUE(room.empty());
    return taken;
}

} // namespace

// A note-off of key 60 finds the release places taken and leaves a mark; a
// note-on of 60 is parked behind it. While the taker hands the mark on
// (between front() and pop()), a second note-off of 60 loses its place too
// and posts the key's mark again, behind the note-on: the pop takes only the
// mark it handed on, and the note-on gets its note-off.
TEST(ParkedEvents, AReleaseMarkPostedAgainWhileItIsHandedOnKeepsItsLaterPlace)
{
    ParkedEvents_c room(1);
    fillReleasePlaces(room);
    ASSERT_TRUE(room.park(midi(0x80, 60, 0))) << "the first note-off leaves a mark";
    ASSERT_TRUE(room.park(midi(0x90, 60, 100)));

    // The fillers go, and as many come again, so a release still finds its
    // places taken; then the first mark is due.
    ASSERT_TRUE(room.beginTake());
    for (int i = 0; i < ParkedEventCapacity - ParkedEventOtherLimit; ++i) {
        ASSERT_NE(room.front(), nullptr);
        room.pop();
    }
    room.endTake();
    fillReleasePlaces(room);

    const std::vector<std::string> taken = takeAll(room, [&](int n) {
        if (n == 0) {
            ASSERT_TRUE(room.park(midi(0x80, 60, 0))) << "the second note-off leaves a mark";
        }
    });
    EXPECT_EQ(taken, (std::vector<std::string>{"off 60", "on 60", "off 60"}));
}
