// The tooling channel: tools without an editor reach the entries, commands
// and pages through the same engine calls the editor makes. See
// ToolingChannel.h for the record and docs/tooling-channel.md for its use.
//
// Threads: the host's user-interface thread (the dispatcher holds the engine
// lock around the call, vendorSpecific the busy counter); a request from
// inside the audio or event callback is refused.
#include "Synth.h"

#include "CmdBuffer.h"
#include "EPAS.h"
#include "NoteFreqTable.h"
#include "Parameter.h"
#include "ToolingChannel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Copies text into a field of bytes characters, always terminated.
void copyField(char* field, size_t bytes, const char* text)
{
    const size_t n = text ? std::min(std::strlen(text), bytes - 1) : 0;
    if (n)
        std::memcpy(field, text, n);
    std::memset(field + n, 0, bytes - n);
}

template <size_t N>
void copyField(char (&field)[N], const char* text)
{
    copyField(field, N, text);
}

bool isTextType(ParaType_t type)
{
    return type == ptCharPtr || type == ptString;
}

// How long opToldMessage waits for the messages told so far to be shown:
// at once without a display; a panel on a desktop waits for its user.
constexpr int ToldShownWaitMs = 1000;

} // namespace

intptr_t Synth::toolingRequest(int32_t operation, Tooling::Request& r)
{
    using namespace Tooling;
    if (r.size != static_cast<int32_t>(sizeof(Request)) || r.version != RequestVersion)
        return Refused;
    BusyScope busyScope(*this);
    r.status = stOk;
    copyField(r.message, "");
    auto refuse = [&](Status status, const std::string& why) {
        r.status = status;
        copyField(r.message, why.c_str());
        return Refused;
    };
    // Inside the audio or event callback only: a host that renders on its
    // one thread calls the channel from that thread between blocks.
    if (onAudioThread())
        return refuse(stWrongThread, "the tooling channel does not run on the audio thread");
    if (!isOpen() || !hasParameterMap())
        return refuse(stNotOpen, "the plug-in is not open");

    if (operation == opCommand) {
        if (!processGUICmd(r.entry, r.index, r.value, nullptr))
            return refuse(stNotHandled, "no one answers command " + std::to_string(r.entry) + " with index " +
                                            std::to_string(r.index));
        return Done;
    }
    if (operation == opToldMessage || operation == opFailedLoad) {
        getPanels().waitShown(ToldShownWaitMs);
        std::string title, text;
        uint64_t count = 0;
        if (operation == opToldMessage) {
            count = getPanels().toldCount();
            PanelQueue_c::Told_t message;
            if (r.index >= 0 && getPanels().toldMessage(static_cast<uint64_t>(r.index), message)) {
                title = message.title;
                text = message.message;
            }
        } else {
            count = failedLoads.count();
            KeptMessages_c::Message_t failed;
            if (r.index >= 0 && failedLoads.at(static_cast<uint64_t>(r.index), failed)) {
                title = failed.title;
                text = failed.text;
            }
        }
        r.value = static_cast<int32_t>(std::min<uint64_t>(count, INT32_MAX));
        copyField(r.display, title.c_str());
        copyField(r.text, text.c_str());
        // Records the idle side has not taken yet (the messages among them
        // are told only when it does) and the loads it has still to try
        // (which may fail).
        r.high = (cmdQueues.toGUI ? cmdQueues.toGUI->getCount() : 0) + loadsWaiting();
        return Done;
    }
    if (operation == opSelectPage) {
        const int selector = getEditPageEntry();
        if (selector < 0)
            return refuse(stNotHandled, "this plug-in has no editor pages");
        r.entry = selector;
        operation = opSetValue;
    }
    if (operation < opGet || operation > opSetText)
        return refuse(stUnknownOperation, "unknown operation " + std::to_string(operation));

    const int entries = numParaSlots;
    const std::string entryText = "entry " + std::to_string(r.entry);
    if (r.entry < 0 || r.entry >= entries)
        return refuse(stNoEntry, entryText + " is outside 0.." + std::to_string(entries - 1));
    auto [part, para, ins] = getParaTarget(r.entry);
    Parameter_c* p = part ? part->getParaPtr(ins, para) : nullptr;
    if (!p)
        return refuse(stUnmapped, entryText + " addresses no parameter");
    const bool text = isTextType(p->getType());
    char parameterName[NameBytes] = {};
    p->getName(parameterName, sizeof parameterName);
    const std::string named = entryText + " (\"" + parameterName + "\")";

    if (operation != opGet) {
        if (r.entry == getDirtyMarkerIndex())
            return refuse(stReadOnly, entryText + " only tells the host that the project changed; it is never written");
        if (getEPAS(r.entry)->readOnly) {
            // The tuning file shown here loads through the tuning table's
            // load command: the refusal names that entry.
            std::string instead;
            NoteFreqTable_c* tuning = getTuningTable();
            for (int e = 0; e < entries && tuning && part == tuning && para == NoteFreqTable_c::tpFilePath; ++e) {
                auto [loadPart, loadPara, loadIns] = getParaTarget(e);
                if (loadPart == tuning && loadPara == NoteFreqTable_c::tpLoadCommand) {
                    instead = "; a tuning file loads through entry " + std::to_string(e) + " (\"Load Command \")";
                    break;
                }
            }
            return refuse(stReadOnly, named + " is shown only, never written" + instead);
        }
    }
    switch (operation) {
    case opSetNormalised:
        if (text)
            return refuse(stIsText, named + " holds a text; write it with the text operation");
        if (!(r.normalised >= 0.0f && r.normalised <= 1.0f))
            return refuse(stBadValue, named + " takes 0..1, not " + std::to_string(r.normalised));
        setParameterAutomated(r.entry, r.normalised);
        break;
    case opSetValue:
        if (text)
            return refuse(stIsText, named + " holds a text; write it with the text operation");
        if (r.value < p->getLowValue() || r.value > p->getHighValue())
            return refuse(stBadValue, named + " takes " + std::to_string(p->getLowValue()) + ".." +
                                          std::to_string(p->getHighValue()) + ", not " + std::to_string(r.value));
        setParameterValueAutomated(r.entry, r.value);
        break;
    case opSetText: {
        if (!text)
            return refuse(stNotText, named + " holds a number; write it with a value");
        if (std::memchr(r.text, 0, sizeof r.text) == nullptr)
            return refuse(stBadText, "the text for " + entryText + " is not terminated within " +
                                         std::to_string(TextBytes) + " bytes");
        // The editor's text fields and file buttons write this way.
        setParaString(r.entry, Vdx::String_c(r.text));
        break;
    }
    default:
        break;
    }

    // The entry as it stands now (a write may have been clamped, snapped or
    // followed by the change hook); the target is looked up again, since a
    // write of a selector moves where its paged entries point.
    auto [nowPart, nowPara, nowIns] = getParaTarget(r.entry);
    Parameter_c* q = nowPart ? nowPart->getParaPtr(nowIns, nowPara) : nullptr;
    if (!q)
        return Done;
    // Value, normalised value and display are one reading: a write that
    // waits is answered in all three as it will be made.
    Vdx::String_c shown;
    int value = 0;
    readEntry(r.entry, &value, &r.normalised, &shown);
    r.value = value;
    r.low = q->getLowValue();
    r.high = q->getHighValue();
    r.isText = isTextType(q->getType()) ? 1 : 0;
    const EPAS_c* d = getEPAS(r.entry);
    copyField(r.name, d && d->name ? d->name : "");
    q->getName(parameterName, sizeof parameterName);
    copyField(r.parameterName, parameterName);
    copyField(r.display, shown.c_str());
    Vdx::String_c held;
    if (r.isText)
        getParaString(r.entry, &held);
    copyField(r.text, held.c_str());
    return Done;
}
