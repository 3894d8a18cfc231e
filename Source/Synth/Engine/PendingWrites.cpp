#include "PendingWrites.h"

#include "Capacities.h"
#include "Synth.h"
#include "ThreadRoles.h"

#include <algorithm>
#include <bit>

using ThreadRoles::Raise;

PendingWrites_c::PendingWrites_c(Synth& owner, int keys) : synth(owner), plain(keys), structure(keys) {}

void PendingWrites_c::post(int key, bool isStructure, uint32_t value, bool inSteps)
{
    (isStructure ? structure : plain).post(key, value, inSteps);
}

bool PendingWrites_c::peek(int key, uint32_t* value, bool* inSteps) const
{
    return structure.peek(key, value, inSteps) || plain.peek(key, value, inSteps);
}

void PendingWrites_c::make(int key, uint32_t value, bool inSteps)
{
    const int hostParas = std::max(synth.numHostParas, 1);
    const int index = key / hostParas * std::max(synth.stride, 1) + key % hostParas;
    synth.writeParameter(index, inSteps ? Synth::ParaWrite_t{.steps = static_cast<int>(value), .inSteps = true}
                                        : Synth::ParaWrite_t{.norm = std::bit_cast<float>(value)});
}

void PendingWrites_c::makeNow()
{
    const auto maker = [this](int key, uint32_t value, bool inSteps) { make(key, value, inSteps); };
    while (ThreadRoles::taking == 0) {
        const bool withStructure = !audioRuns() && !structure.empty();
        if (plain.empty() && !withStructure)
            return;
        // Refused: its holder makes what waits, and looks again after it
        // lets go.
        if (!synth.holdMutex.getImmediateReadPermission())
            return;
        int structureMade = 0;
        {
            Raise role(ThreadRoles::noWait);
            Raise taking(ThreadRoles::taking);
            plain.take(maker);
            // No block is to come: the structure is made here when no block
            // runs on another thread meanwhile.
            if (withStructure && synth.tryBlockLocks()) {
                Raise keptOut(ThreadRoles::keptOut);
                structureMade = structure.take(maker);
                synth.releaseBlockLocks();
            }
        }
        synth.holdMutex.releaseReadPermission();
        if (plain.empty() && (structureMade == 0 || structure.empty()))
            return;
    }
}

void PendingWrites_c::makeKeptOut()
{
    if (ThreadRoles::taking > 0)
        return;
    Raise taking(ThreadRoles::taking);
    const auto maker = [this](int key, uint32_t value, bool inSteps) { make(key, value, inSteps); };
    plain.take(maker);
    structure.take(maker);
}

void PendingWrites_c::makeInBlock()
{
    // The block holds every render lock: no rewriter and no other block is
    // under way, and the writes it makes are the audio side's.
    if (ThreadRoles::taking > 0 || structure.empty())
        return;
    Raise taking(ThreadRoles::taking);
    structure.take([this](int key, uint32_t value, bool inSteps) { make(key, value, inSteps); });
}

void PendingWrites_c::makeWaiting()
{
    if (ThreadRoles::taking > 0)
        return;
    if (Synth::mustNotWait()) {
        makeNow();
        return;
    }
    if (ThreadRoles::keptOut > 0) {
        makeKeptOut(); // holdMutex and the audio are this thread's
        return;
    }
    if (plain.empty() && structure.empty())
        return;
    if (!structure.empty()) {
        // A rewriter: its way in makes both tables.
        Synth::AudioKeptOut keptOut(synth);
    } else {
        LockWriteScope engine(synth.engineLock);
        LockWriteScope hold(synth.holdMutex);
        Raise taking(ThreadRoles::taking);
        plain.take([this](int key, uint32_t value, bool inSteps) { make(key, value, inSteps); });
    }
    makeNow(); // what came meanwhile
}

void PendingWrites_c::switchedOn()
{
    off.store(false);
    switchOns.fetch_add(1);
}

void PendingWrites_c::switchedOff()
{
    running.store(false);
    off.store(true);
}

void PendingWrites_c::idle(uint32_t now)
{
    // A host that stopped rendering without switching the plug-in off (or
    // switched it on and never renders) leaves what waits for a block that
    // does not come: after a second without a block or a switch-on, this
    // round makes it, as a rewriter would.
    const uint64_t seen = synth.audioCounter.load();
    const uint32_t ons = switchOns.load();
    if (seen != sawAudio || ons != sawSwitchOns || sawAudioMs == 0) {
        sawAudio = seen;
        sawSwitchOns = ons;
        sawAudioMs = now == 0 ? 1 : now;
    }
    if (off.load() || static_cast<uint32_t>(now - sawAudioMs) >= IdleTakeoverMs)
        makeWaiting();
}
