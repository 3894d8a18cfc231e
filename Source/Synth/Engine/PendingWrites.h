// PendingWrites_c: the host's parameter writes that cannot be made at the
// moment they come, and who makes them when.
//
// A host writes parameters from any of its threads, the ones that render
// included, and such a thread must never wait. So setParameter keeps the
// value here first (getParameter answers it at once) and then makes what
// waits when it can do so without waiting. What it cannot make stays, one
// value per host entry, the newest winning (LatestValues_c), in one of two
// tables by who may make it:
//
// - plain writes: made by whoever holds the engine's holdMutex. The writer
//   tries it; refused, it leaves its write to the holder, who looks again
//   after it lets go (so nothing is left behind). A block looks before it
//   renders; a rewriter (an AudioHold or AudioKeptOut: a load, a rate, a
//   switch-off) makes them on its way in, so that a load wins over what came
//   before it, and on its way out, so that what came during it wins.
// - structure writes: the routings and effect types (the product names them,
//   Synth::rebuildsStructure), which rebuild what a block reads. While blocks
//   are coming they are made at the start of the next block that renders,
//   under its render locks: an automated routing or effect type lands at its
//   block in every render, whatever the other threads do. Rewriters make
//   them too. Until a block says that blocks are coming (the host switched
//   the plug-in off, or has rendered none since it switched it on), the
//   writer makes them with the render locks it tries; what it could not
//   make waits for the first block, or for a rewriter.
//
// The idle round makes what waits only where no block can come: the host
// switched the plug-in off, or none came (and it switched nothing on) for
// IdleTakeoverMs. Anywhere else a block may come at any moment, the first
// one too, and a round that took the makers' lock and kept the audio out
// would move a write off its block and silence that block.
//
// Keys: instrument x host parameters + local index, one place per host
// entry, made with the engine (never full).
//
// Threads: post, peek, makeNow and the audio flags any thread, never
// waiting; makeWaiting the user interface; makeKeptOut a rewriter with the
// audio out; makeInBlock the block; idle the idle round.
#pragma once

#include "LatestValues.h"

#include <atomic>
#include <cstdint>

class Synth;

class PendingWrites_c
{
public:
    PendingWrites_c(Synth& owner, int keys);
    PendingWrites_c(const PendingWrites_c&) = delete;
    PendingWrites_c& operator=(const PendingWrites_c&) = delete;

    // Keeps the write of key (value: a normalised float's bits, or steps
    // when inSteps) in the table of its kind.
    void post(int key, bool structure, uint32_t value, bool inSteps);
    // The write of key that waits, if any.
    bool peek(int key, uint32_t* value, bool* inSteps) const;

    // Makes what waits without waiting; a no-op where a take is under way
    // on this thread.
    void makeNow();
    // Makes what waits, waiting where it must (the user interface's role).
    void makeWaiting();
    // Makes both tables: a rewriter, holding holdMutex with the audio out.
    void makeKeptOut();
    // The block's start: the structure that waited for it.
    void makeInBlock();
    // The idle round (time in ms): makes what waits only when no block is
    // to come.
    void idle(uint32_t now);

    // Blocks are coming (the host rendered one since it switched the
    // plug-in on), or not. A host that switches on and renders nothing has
    // a write made by its writer at once, not a second later; the idle round
    // still leaves it alone, since the first block may come at any moment.
    void audioStarts() { running.store(true); }
    bool audioRuns() const { return running.load(std::memory_order_relaxed); }
    // The host switched the plug-in on (a block may come from now), or off
    // (none comes until it switches it on again), or closes it.
    void switchedOn();
    void switchedOff();

private:
    void make(int key, uint32_t value, bool inSteps);

    Synth& synth;
    LatestValues_c plain;
    LatestValues_c structure;
    std::atomic<bool> running{false};
    // Switched off by the host: no block comes. Not so before the first
    // switch-on, as a host may render without one.
    std::atomic<bool> off{false};
    std::atomic<uint32_t> switchOns{0};
    // What the idle round last saw of the audio callback's entries and the
    // switch-ons, and since when (ms; 0: not yet).
    uint64_t sawAudio = 0;
    uint32_t sawSwitchOns = 0;
    uint32_t sawAudioMs = 0;
};
