// Synth: the writes that come after a program or bank request and before
// the idle round loads it (ProgramRequests.h tells why they are kept).
//
// A request is queued where it comes (SynthCommands.cpp) with its place
// among the kept writes; makeRequest runs it on the idle side. A load it
// makes (loadApplied) has the writes kept after its place made again at the
// end of the load's keeping-out of the audio (makeKeptAfterLoad), so no
// block hears the program without them; a request that loads nothing
// leaves them standing as they were made.
#include "Synth.h"

#include "CommandLetters.h"
#include "HoldData.h"
#include "Lock.h"
#include "SysGlo.h"
#include "ThreadRoles.h"

#include <algorithm>
#include <bit>

using ThreadRoles::Raise;

void Synth::keepAfterRequest(int index, const ParaWrite_t& w)
{
    // The request's own load, and the makers of what waits (a write was
    // kept when it was written), keep nothing.
    if (ThreadRoles::requesting > 0 || ThreadRoles::taking > 0 || index < 0 || numParaSlots < 1 ||
        numInstruments < 1 || !programRequests.outstanding())
        return;
    const int s = std::max(stride, 1);
    const int local = index % s;
    const int ins = std::min(index / s, numInstruments - 1);
    if (local >= numParaSlots)
        return;
    // A program or bank setting is a request of its own, queued after the
    // one that waits: made again, it would ask for its load twice.
    const HostWrite_t target = resolveHostWrite(ins * s + local);
    if (!target.part)
        return;
    const bool insSettings = target.part == getSynGloIns();
    const bool settings = target.part == getSynGlo();
    if ((insSettings && (target.para == SynGloInsPara::Program || target.para == SynGloInsPara::Bank)) ||
        (settings && (target.para == SynGloPara::MultiProgram || target.para == SynGloPara::MultiBank)))
        return;
    programRequests.keep(ins * numParaSlots + local,
                         w.inSteps ? static_cast<uint32_t>(w.steps) : std::bit_cast<uint32_t>(w.norm), w.inSteps);
}

void Synth::makeRequest(const HoldData_c& record)
{
    LockWriteScope engine(engineLock);
    Raise requesting(ThreadRoles::requesting);
    // Requests nest only where a request's work reaches the command entry
    // again; the outer one's place is kept for its own end.
    const uint32_t outerMark = requestMark;
    const bool outerLoaded = requestLoaded;
    requestMark = record.mark;
    requestLoaded = false;
    switch (record.command) {
    case Cmd::MultiProgram:
        setMultiPrg(record.value);
        break;
    case Cmd::MultiBank:
        setMultiBnk(record.value);
        break;
    case Cmd::HostProgram:
        setProgramCore(record.value);
        break;
    case Cmd::InsProgram:
    case Cmd::InsProgramMidi:
        setInsPrg(record.index, record.value);
        break;
    case Cmd::InsBank:
    case Cmd::InsBankMidi:
        setInsBnk(record.index, record.value);
        break;
    default:
        break;
    }
    // A load made outside any keeping-out of the audio (none does today)
    // still has the writes after it made again, with the audio out.
    if (requestLoaded) {
        AudioKeptOut keptOut(*this);
        makeKeptAfterLoad();
    }
    {
        LockWriteScope hold(holdMutex);
        programRequests.made(record.mark);
    }
    requestMark = outerMark;
    requestLoaded = outerLoaded;
}

void Synth::loadApplied()
{
    if (ThreadRoles::requesting > 0)
        requestLoaded = true;
}

void Synth::makeKeptAfterLoad()
{
    if (ThreadRoles::requesting == 0 || !requestLoaded)
        return;
    requestLoaded = false;
    // Made as the writes they are, and not kept again; a routing or effect
    // type among them is made here, the audio being out.
    Raise taking(ThreadRoles::taking);
    const int s = std::max(stride, 1);
    programRequests.makeAfter(requestMark, [this, s](int key, uint32_t value, bool inSteps) {
        const int index = key / numParaSlots * s + key % numParaSlots;
        writeParameter(index, inSteps ? ParaWrite_t{.steps = static_cast<int>(value), .inSteps = true}
                                      : ParaWrite_t{.norm = std::bit_cast<float>(value)});
    });
}
