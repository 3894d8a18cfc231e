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

bool PendingWrites_c::peek(int key, uint32_t* value, bool* inSteps, bool* isStructure) const
{
    const bool waitsForBlock = structure.peek(key, value, inSteps);
    if (isStructure)
        *isStructure = waitsForBlock;
    return waitsForBlock || plain.peek(key, value, inSteps);
}

void PendingWrites_c::supersede(int key)
{
    plain.drop(key);
    structure.drop(key);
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
        // Again while something is left that this round could make: plain
        // writes posted meanwhile, or structure it did not try (posted after
        // it looked) while no block is to come. Structure it tried and could
        // not make has a rewriter under way, who makes it.
        const bool structureLeft = !structure.empty() && !audioRuns() && (!withStructure || structureMade > 0);
        if (plain.empty() && !structureLeft)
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
        makePlain();
    }
    makeNow(); // what came meanwhile
}

void PendingWrites_c::makePlain()
{
    if (ThreadRoles::taking > 0 || plain.empty())
        return;
    if (Synth::mustNotWait()) {
        makeNow();
        return;
    }
    const auto maker = [this](int key, uint32_t value, bool inSteps) { make(key, value, inSteps); };
    if (ThreadRoles::keptOut > 0) {
        Raise taking(ThreadRoles::taking);
        plain.take(maker); // holdMutex and the audio are this thread's
        return;
    }
    LockWriteScope engine(synth.engineLock);
    LockWriteScope hold(synth.holdMutex);
    Raise taking(ThreadRoles::taking);
    plain.take(maker);
}

void PendingWrites_c::audioStarts()
{
    // A block says blocks are coming, after a switch-off too (a host that
    // renders without switching the plug-in on again).
    off.store(false);
    running.store(true);
}

void PendingWrites_c::switchedOn()
{
    off.store(false);
}

void PendingWrites_c::switchedOff()
{
    running.store(false);
    off.store(true);
}

void PendingWrites_c::idle()
{
    // Switched off, a write its writer could not make (another thread was
    // making or rewriting) is made here. A host that stopped rendering
    // without switching off may render again at any moment: what waits is
    // left to that block, and the readers answer it meanwhile.
    if (off.load())
        makeWaiting();
}
