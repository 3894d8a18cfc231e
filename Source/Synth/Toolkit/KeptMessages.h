// KeptMessages_c: a record of messages (a title and a text each) that a
// tool reads back later: every one is counted, the last ToldMessagesKept
// are kept. The panel queue keeps what it told the user in one; the engine
// keeps the files its generators could not load in another.
//
// Threads: any but the audio thread (add allocates); a mutex guards the
// record.
#pragma once

#include "Capacities.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class KeptMessages_c
{
public:
    struct Message_t
    {
        std::string title;
        std::string text;
    };
    void add(std::string title, std::string text);
    // How many were added since the record was made.
    std::uint64_t count() const;
    // Message k of them (0 the first); false when k is not kept: not added
    // yet, or older than the last ToldMessagesKept.
    bool at(std::uint64_t k, Message_t& out) const;

private:
    mutable std::mutex mutex;
    std::deque<Message_t> kept;
    std::uint64_t total = 0;
};
