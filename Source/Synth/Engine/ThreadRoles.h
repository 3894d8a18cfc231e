// The calling thread's roles in the engine, each a depth that a scope
// raises for its run (Raise). Private to the engine's sources.
#pragma once

#include "ThreadState.h"

namespace ThreadRoles {

// Inside a write that setParameter makes: nothing there may wait.
extern TESSEL_THREAD_STATE int noWait;
// Keeping the audio out of every instrument: an AudioKeptOut, an AudioHold,
// or a write made with render locks it tried.
extern TESSEL_THREAD_STATE int keptOut;
// Inside a take of the waiting writes: a write made there that reaches a
// maker again leaves the rest to the take's own loop.
extern TESSEL_THREAD_STATE int taking;
// Inside a step of several values (Synth::ValueStepScope).
extern TESSEL_THREAD_STATE int stepping;
// Making a program or bank request (Synth::makeRequest): the writes its
// load sets off are its own, not writes after it.
extern TESSEL_THREAD_STATE int requesting;

struct Raise
{
    explicit Raise(int& d) : depth(d) { ++depth; }
    ~Raise() { --depth; }
    Raise(const Raise&) = delete;
    Raise& operator=(const Raise&) = delete;
    int& depth;
};

} // namespace ThreadRoles
