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
// switched the plug-in off and has rendered nothing since. Anywhere else a
// block may come at any moment, after any pause, and a round that took the
// makers' lock and kept the audio out would move a write off its block and
// silence that block; so no wall clock decides where a write lands. While a
// routing or effect type waits, whoever reads values (getParameter, the
// parameter display, a saved program, the editor) reads what it will be
// (Synth::foreseeStructure).
//
// Keys: instrument x host parameters + local index, one place per host
// entry, made with the engine (never full).
//
// Threads: post, peek, the looks at what waits, supersede, makeNow and the
// audio flags any thread, never waiting; makeWaiting and makePlain the user interface; makeKeptOut a rewriter with the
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
    // The write of key that waits, if any, and whether it waits for a
    // block (structure).
    bool peek(int key, uint32_t* value, bool* inSteps, bool* isStructure = nullptr) const;
    // Whether a routing or effect type waits or is being made, or any
    // write (hints, as any look at what another thread may post).
    bool structureWaits() const { return !structure.quiet(); }
    bool plainWaits() const { return !plain.quiet(); }
    bool anyWaits() const { return structureWaits() || plainWaits(); }
    // How many waiting writes went (made or dropped), both tables together
    // (LatestValues_c::removed).
    uint32_t removed() const { return plain.removed() + structure.removed(); }
    // visit(key, value, inSteps, seq) for each structure write of keys
    // first .. end - 1 not made yet; seq orders them
    // (LatestValues_c::postedBefore).
    template <class Visit>
    void forEachWaitingStructure(int first, int end, Visit&& visit) const
    {
        structure.forEachWaiting(first, end, visit);
    }
    // The same for the plain writes.
    template <class Visit>
    void forEachWaitingPlain(int first, int end, Visit&& visit) const
    {
        plain.forEachWaiting(first, end, visit);
    }
    // The same for every write of those keys that waits, plain ones too.
    template <class Visit>
    void forEachWaiting(int first, int end, Visit&& visit) const
    {
        structure.forEachWaiting(first, end, visit);
        plain.forEachWaiting(first, end, visit);
    }
    // A direct write of key's entry (a controller, the editor's write of an
    // entry of its own) was made: the host write that waits for it is older
    // and is dropped, so it never lands over the newer value.
    void supersede(int key);

    // Makes what waits without waiting; a no-op where a take is under way
    // on this thread.
    void makeNow();
    // Makes what waits, waiting where it must (the user interface's role).
    void makeWaiting();
    // Makes the plain writes that wait, waiting for holdMutex where it must
    // (the user interface's role: a program stored holds what they set off,
    // as their make leaves it); the routings and effect types stay for
    // their block.
    void makePlain();
    // Makes both tables: a rewriter, holding holdMutex with the audio out.
    void makeKeptOut();
    // The block's start: the structure that waited for it.
    void makeInBlock();
    // The idle round: makes what waits only while the host has the plug-in
    // switched off (no block comes until it switches it on, or renders).
    void idle();

    // Blocks are coming (the host rendered one since it switched the
    // plug-in on or off), or not. A host that switches on and renders
    // nothing has a write made by its writer at once; the idle round still
    // leaves it alone, since the first block may come at any moment.
    void audioStarts();
    bool audioRuns() const { return running.load(std::memory_order_relaxed); }
    // The host switched the plug-in on (a block may come from now), or off
    // (none comes until it switches it on again, or renders), or closes it.
    void switchedOn();
    void switchedOff();

private:
    void make(int key, uint32_t value, bool inSteps);

    Synth& synth;
    LatestValues_c plain;
    LatestValues_c structure;
    std::atomic<bool> running{false};
    // Switched off by the host, and no block since: none comes. Not so
    // before the first switch-on, as a host may render without one.
    std::atomic<bool> off{false};
};
