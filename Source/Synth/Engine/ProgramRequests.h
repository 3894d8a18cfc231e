// ProgramRequests_c: the parameter writes made after a program or bank
// request and before the idle round makes it.
//
// A request (the host's program, a MIDI program change or bank select, an
// NRPN step, the settings' program or bank) is only queued where it comes:
// the idle round reads the preset file and loads it later. A write that
// comes in between (automation at the start of a song, a controller after
// the program change, a knob) is made at once as always, so the blocks
// before the load play it; and it is kept here too, one value per entry,
// the newest winning, so that the load, which replaces every value of the
// program, is followed by it again. The values and the order in which the
// writes and the program apply are then as if the program had been made
// at the moment of its request: a write before the request is replaced by
// the program, a write after it stands.
//
// Each request takes a place in the order of the kept writes (reserve) and
// carries it in its command record; the request's maker makes the writes
// kept after that place right after the load, with the audio still kept
// out, and forgets those before it. A request that loads nothing (the
// program already playing, one outside the list, a file that fails, a
// program change right after a chunk) leaves the writes after it standing
// as they were made.
//
// Keys: instrument x parameter descriptor (every entry a write reaches, the
// editor's own too), made with the engine.
//
// Threads: request, queued, outstanding, keep and the readers' look any
// thread, never waiting; makeAfter and made the request's maker, holding
// the engine's holdMutex (the table's taker).
#pragma once

#include "LatestValues.h"

#include <atomic>
#include <cstdint>

class ProgramRequests_c
{
public:
    explicit ProgramRequests_c(int keys);
    ProgramRequests_c(const ProgramRequests_c&) = delete;
    ProgramRequests_c& operator=(const ProgramRequests_c&) = delete;

    // A request's place: the writes kept from now on come after it.
    uint32_t request() { return kept.reserve(); }
    // The request of that place is queued (a refused one never is).
    void queued(uint32_t mark);
    // Whether a queued request waits for its maker: writes are kept only
    // then, and readers answer them only then.
    bool outstanding() const;
    // Keeps a write of key (value: a normalised float's bits, or steps when
    // inSteps) while a request is outstanding.
    void keep(int key, uint32_t value, bool inSteps);

    // How many kept writes went (LatestValues_c::removed).
    uint32_t removed() const { return kept.removed(); }
    // visit(key, value, inSteps, seq) for each write kept while a request
    // is outstanding (none otherwise). Reads only.
    template <class Visit>
    void forEachKept(Visit&& visit) const
    {
        if (outstanding() && !kept.quiet())
            kept.forEachWaiting(0, kept.keys(), visit);
    }

    // The request's maker, right after its load: make(key, value, inSteps)
    // for each write kept after mark, oldest first. They stay kept: a later
    // request still to come makes those after its own place again.
    template <class Make>
    int makeAfter(uint32_t mark, Make&& make)
    {
        return kept.makeAfter(mark, make);
    }
    // The request's maker, when it is done (loaded or not): the writes kept
    // before it are the program's now, and when no later request is queued
    // none is kept any more.
    void made(uint32_t mark);

private:
    LatestValues_c kept;
    // Places of the newest request queued and of the newest one made; a
    // request is outstanding while the first is after the second.
    std::atomic<uint32_t> newest{0};
    std::atomic<uint32_t> done{0};
};
