// Synth: the host's parameter entries, the writes that wait, and the tools
// that keep the audio out while something it reads is rewritten.
//
// One rule decides who may wait: the role of the call, never the thread.
// The audio and event callbacks and setParameter never wait, on any thread;
// every other host call, the editor and the idle work are the user
// interface's and take their locks (engine lock, then holdMutex, then the
// render locks), whatever thread makes them. So a host that renders on a
// pool of threads, or on its user-interface thread between editor calls, or
// automates from a thread of its own, meets the same paths.
//
// A write that cannot be made now waits in one place, PendingWrites_c, one
// value per host entry, the newest winning; who makes it, and when, that
// class tells. docs/threads.md tells the whole story.
#include "Synth.h"
#include "SynthParameterMap.h"

#include "Capacities.h"
#include "HostFamily.h"
#include "Instrument.h"
#include "OsLib.h"
#include "Parameter.h"
#include "SysGlo.h"
#include "ThreadRoles.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <thread>

thread_local int ThreadRoles::noWait = 0;
thread_local int ThreadRoles::keptOut = 0;
thread_local int ThreadRoles::taking = 0;
thread_local int ThreadRoles::stepping = 0;
thread_local int ThreadRoles::requesting = 0;

bool Synth::mustNotWait()
{
    return onAudioThread() || ThreadRoles::noWait > 0;
}

// ---------------------------------------------------------------------------
// Host parameter entries

void Synth::setParameter(int32_t index, float value)
{
    if (index < 0)
        return;
    // Samplitude sends stale values before its first block.
    if (hostId == HostFamily::Samplitude && getSampleCounter() == 0)
        return;
    if (!postWrite(index, ParaWrite_t{.norm = value}))
        return;
    pending.makeNow();
    // A routing or effect type left for the next block shows in the editor
    // at once, as it will be made, however long the host waits to render.
    const int key = writeKey(index);
    uint32_t bits = 0;
    bool steps = false;
    bool structure = false;
    if (key >= 0 && pending.peek(key, &bits, &steps, &structure) && structure)
        showForeseen(key / numHostParas);
}

void Synth::showForeseen(int ins)
{
    if (ins < 0 || ins >= MaxInstruments)
        return;
    // Releases the write posted before it to the pass that takes the bit.
    foreseenToShow[ins / 64].fetch_or(uint64_t{1} << (ins % 64), std::memory_order_release);
}

void Synth::markForeseen()
{
    for (int word = 0; word < ForeseenWords; ++word) {
        // Taken before the values are read: a write after the take raises
        // the bit again for the next pass.
        uint64_t bits = foreseenToShow[word].exchange(0, std::memory_order_acquire);
        for (; bits; bits &= bits - 1) {
            const int ins = word * 64 + std::countr_zero(bits);
            ParaValue_t rows[ValueOverlayCapacity];
            const int n = foreseeStructure(ins, rows, ValueOverlayCapacity);
            for (int i = 0; i < n; ++i)
                updateEditor(rows[i].part, rows[i].para, ins, false);
        }
    }
}

float Synth::getParameter(int32_t index)
{
    // Never waits: values are atomics and the map is fixed once open; a
    // write that waits is answered as it will be made (answeredValue).
    return getParameterCore(index, true);
}

void Synth::setParameterAutomated(int32_t index, float value)
{
    writeAutomated(index, ParaWrite_t{.norm = value});
}

void Synth::setParameterValueAutomated(int32_t index, int value)
{
    writeAutomated(index, ParaWrite_t{.steps = value, .inSteps = true});
}

void Synth::writeAutomated(int local, const ParaWrite_t& w)
{
    if (local < 0 || !hasParameterMap() || local >= paraMap->count)
        return;
    auto [part, para, ins] = getParaTarget(local);
    if (!part)
        return;
    const int full = ins * std::max(stride, 1) + local;
    const bool muteSolo =
        part->getTypeCode() == TypeCodeSynGloIns && (para == SynGloInsPara::Mute || para == SynGloInsPara::Solo);
    writeFromInterface(full, w);
    // The host hears of its own parameters (but mute and solo, which the
    // engine keeps to itself): of a value in steps as it was written, of
    // any other as it was given (the dirty entry, which is never written,
    // included: the host learns the project changed).
    const bool tell = automation && local < numHostParas && !muteSolo && audioMaster;
    if (tell && !w.inSteps)
        callHost(audioMasterAutomate, full, 0, nullptr, w.norm);
    else if (tell && writtenParameter(full))
        callHost(audioMasterAutomate, full, 0, nullptr, part->getPara01(ins, para));
    followEditedInstrument(local, part);
    setGlobalDisplayTo(local);
}

bool Synth::rebuildsStructure(const Part_c*, int) const
{
    return false;
}

// ---------------------------------------------------------------------------
// Steps of several values

Synth::ValueStepScope::ValueStepScope(Synth& s) : synth(s)
{
    ++ThreadRoles::stepping;
    // Read-modify-writes that acquire: the step's writes come after a
    // reader can see it begin.
    synth.valueStepsUnderway.fetch_add(1, std::memory_order_acq_rel);
    synth.steppedValues.fetch_add(1, std::memory_order_acq_rel);
}

Synth::ValueStepScope::~ValueStepScope()
{
    synth.steppedValues.fetch_add(1, std::memory_order_release);
    synth.valueStepsUnderway.fetch_sub(1, std::memory_order_release);
    --ThreadRoles::stepping;
}

bool Synth::steppingHere()
{
    return ThreadRoles::stepping > 0;
}

void Synth::yieldForStep()
{
    std::this_thread::yield();
}

// ---------------------------------------------------------------------------
// A write made straight

void Synth::supersedeWaiting(const Part_c* part, int para, int ins)
{
    if (!part || numHostParas < 1 || !pending.anyWaits())
        return;
    // Every entry that reaches this parameter (a type has two), whichever
    // table its write waits in.
    const int s = std::max(stride, 1);
    pending.forEachWaiting(0, numInstruments * numHostParas, [&](int key, uint32_t, bool, uint32_t) {
        const HostWrite_t w = resolveHostWrite(key / numHostParas * s + key % numHostParas);
        if (w.part == part && w.para == para && w.ins == ins)
            pending.supersede(key);
    });
}

// ---------------------------------------------------------------------------
// The writes that wait

int Synth::writeKey(int index)
{
    if (index < 0 || numHostParas < 1 || numInstruments < 1)
        return -1;
    const int s = std::max(stride, 1);
    const int local = index % s;
    if (local >= numHostParas)
        return -1;
    const int ins = std::min(index / s, numInstruments - 1);
    if (!resolveHostWrite(ins * s + local).part)
        return -1;
    return ins * numHostParas + local;
}

bool Synth::postWrite(int index, const ParaWrite_t& w)
{
    const int key = writeKey(index);
    if (key < 0)
        return false;
    const int s = std::max(stride, 1);
    const int local = index % s;
    const int ins = key / numHostParas;
    // A write rebuilds structure when its parameter does, or when a value
    // copy carries it onto one that does (the copy is made with it).
    bool structure = false;
    auto rebuilds = [&](int entry) {
        const HostWrite_t target = resolveHostWrite(ins * s + entry);
        return target.part && rebuildsStructure(target.part, target.para);
    };
    structure = rebuilds(local);
    for (int i = 0, source = 0, destination = 0; !structure && getValueCopyPair(i, &source, &destination); ++i)
        if (source == local || destination == local)
            structure = rebuilds(source == local ? destination : source);
    pending.post(key, structure, w.inSteps ? static_cast<uint32_t>(w.steps) : std::bit_cast<uint32_t>(w.norm),
                 w.inSteps);
    keepAfterRequest(index, w);
    return true;
}

void Synth::writeFromInterface(int full, const ParaWrite_t& w)
{
    if (mustNotWait()) {
        if (postWrite(full, w)) {
            pending.makeNow();
            return;
        }
        keepAfterRequest(full, w);
        writeParameter(full, w);
        return;
    }
    HostCallScope owner(*this);
    if (postWrite(full, w)) {
        pending.makeWaiting();
        return;
    }
    // An entry no host write reaches: what waited goes first, and the write
    // itself is made as every maker's is, under holdMutex, so no host write
    // runs its change hooks beside it; what a writer left meanwhile follows.
    pending.makeWaiting();
    keepAfterRequest(full, w);
    {
        LockWriteScope hold(holdMutex);
        writeParameter(full, w);
    }
    pending.makeNow();
}

// ---------------------------------------------------------------------------
// Host calls and keeping the audio out

Synth::HostCallScope::HostCallScope(Synth& s) : synth(s), held(!onAudioThread())
{
    if (held)
        synth.engineLock.getWritePermission();
}

Synth::HostCallScope::~HostCallScope()
{
    if (held)
        synth.engineLock.releaseWritePermission();
}

bool Synth::AudioKeptOut::onThisThread()
{
    return ThreadRoles::keptOut > 0;
}

Synth::AudioHold::AudioHold(Synth& s) : synth(s), held(!onAudioThread())
{
    if (!held)
        return;
    // The audio side never comes here: what it cannot make waits instead.
    assert(!mustNotWait() && "an AudioHold where nothing may wait");
    synth.engineLock.getWritePermission();
    synth.holdMutex.getWritePermission();
    const bool outermost = ThreadRoles::keptOut++ == 0;
    synth.resetting.fetch_add(1);
    synth.ready.store(false);
    // The audio side raises in-callback before it looks at ready, so once it
    // is seen clear here, no block renders until the hold ends.
    while (synth.inCallback.load())
        OsLib_c::xSleep(ResetWaitStepMs);
    if (outermost && synth.flagOpen.load()) {
        synth.makeWaitingTexts(); // older than what the hold rewrites
        synth.pending.makeKeptOut();
    }
}

Synth::AudioHold::~AudioHold()
{
    if (!held)
        return;
    const bool outermost = ThreadRoles::keptOut == 1;
    if (outermost && synth.flagOpen.load()) {
        synth.makeKeptAfterLoad();
        synth.pending.makeKeptOut();
    }
    synth.resetting.fetch_sub(1);
    synth.checkSetFlagReady();
    --ThreadRoles::keptOut;
    synth.holdMutex.releaseWritePermission();
    synth.engineLock.releaseWritePermission();
    if (outermost && synth.flagOpen.load())
        synth.pending.makeNow();
}

Synth::AudioKeptOut::AudioKeptOut(Synth& s) : synth(s)
{
    // Inside a block (which holds the locks) or inside a keeping-out of this
    // thread: the audio is out already.
    if (onAudioThread() || ThreadRoles::keptOut > 0)
        return;
    if (mustNotWait()) {
        assert(false && "an AudioKeptOut where nothing may wait");
        ok = false;
        return;
    }
    synth.engineLock.getWritePermission();
    engine = true;
    synth.holdMutex.getWritePermission();
    hold = true;
    for (; locked < synth.numInstruments; ++locked)
        if (Instrument_c* ins = synth.instruments ? synth.instruments[locked] : nullptr)
            ins->renderLock.getWritePermission();
    ++ThreadRoles::keptOut;
    counted = true;
    if (synth.flagOpen.load()) {
        synth.makeWaitingTexts(); // older than what the load rewrites
        synth.pending.makeKeptOut();
    }
}

Synth::AudioKeptOut::~AudioKeptOut()
{
    const bool outermost = counted;
    if (outermost && synth.flagOpen.load()) {
        synth.makeKeptAfterLoad();
        synth.pending.makeKeptOut();
    }
    release();
    if (outermost && synth.flagOpen.load())
        synth.pending.makeNow();
}

void Synth::AudioKeptOut::release()
{
    if (counted)
        --ThreadRoles::keptOut;
    counted = false;
    while (locked > 0) {
        --locked;
        if (Instrument_c* ins = synth.instruments ? synth.instruments[locked] : nullptr)
            ins->renderLock.releaseWritePermission();
    }
    if (hold)
        synth.holdMutex.releaseWritePermission();
    hold = false;
    if (engine)
        synth.engineLock.releaseWritePermission();
    engine = false;
}

bool Synth::tryBlockLocks()
{
    for (int i = 0; i < numInstruments; ++i) {
        Instrument_c* ins = instruments ? instruments[i] : nullptr;
        if (ins && !ins->renderLock.getImmediateReadPermission()) {
            while (i-- > 0)
                if (instruments[i])
                    instruments[i]->renderLock.releaseReadPermission();
            return false;
        }
    }
    return true;
}

void Synth::releaseBlockLocks()
{
    for (int i = numInstruments - 1; i >= 0; --i)
        if (Instrument_c* ins = instruments ? instruments[i] : nullptr)
            ins->renderLock.releaseReadPermission();
}
