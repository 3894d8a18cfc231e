// A program or bank request is made by the idle round, a moment after it
// is asked for; a write that comes in between (a host restoring its values
// after selecting a program, a controller right after a program change, a
// knob) stands over the program once it loads, as if the program had been
// loaded at the moment it was asked for. A write made before the request is
// replaced by the program.
#include "GatePatches.h"
#include "ReaderView.h"
#include "RequestBanks.h"

#include "EPAS.h"
#include "ECS2.h"
#include "Gator.h"
#include "SysGlo.h"
#include "TestSupport.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"
#include "VelaPlayer.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using AutomationPhrase::Idle;

constexpr int Controller = 20;
constexpr int Unassigned = 22;
// The block before which the idle rounds load the program.
constexpr int LoadBlock = 4;
// Written before the request, so the program replaces it.
constexpr int BeforeEntry = RequestBanks::BeforeEntry;

// The entries written after the request: a plain value, a routing, an
// effect type and a gate's link (which rewrites a pattern by its rule).
struct Entry
{
    const char* what;
    int entry; // -1: the serial gate's link, looked up
};
constexpr Entry Entries[] = {
    {"a serial slot's wet level", VelaExt::FxWetEntry0 + 2},
    {"a routing", VelaExt::RoutingEntry0},
    {"a serial slot's effect type", VelaExt::EffectTypeEntry0 + 3},
    {"the serial gate's link", -1},
};

int entryOf(Vela_c& vela, const Entry& e)
{
    return e.entry >= 0 ? e.entry : GatePatches::gateEntry(vela, 2, Gator_c::pLink);
}

// The editor's entry of an instrument setting (the main page's lists).
int settingEntry(Vela_c& vela, int para)
{
    for (int i = 0; i < VelaExt::EntryCount; ++i)
        if (const EPAS_c* d = vela.getEPAS(i); d && d->index == i && d->target == vela.getSynGloIns() &&
                                                d->parameter == para)
            return i;
    return -1;
}

enum class Kind
{
    HostProgram,    // effSetProgram
    MidiProgram,    // a MIDI program change
    MidiBank,       // a MIDI bank select (its first program loads)
    ProgramSetting, // the main page's program list
    BankSetting,    // the main page's bank list
};
bool isMidi(Kind k)
{
    return k == Kind::MidiProgram || k == Kind::MidiBank;
}

enum class Writer
{
    Host,       // setParameter
    Editor,     // setParameterAutomated
    Controller, // a MIDI controller assigned to the entry
};

struct Request
{
    const char* what;
    Kind kind;
    int target;  // the program, or the bank (1: "Other")
    int program; // the program of Banks it loads
};
constexpr Request Requests[] = {
    {"host program", Kind::HostProgram, 2, 2},
    {"MIDI program change", Kind::MidiProgram, 1, 1},
    {"MIDI bank select", Kind::MidiBank, 1, 3},
    {"program setting", Kind::ProgramSetting, 2, 2},
    {"bank setting", Kind::BankSetting, 1, 3},
};

// The request's MIDI message, when it is one.
VelaPlayer::Message midiOf(const Request& r)
{
    return r.kind == Kind::MidiProgram ? VelaPlayer::Message{0xC0, r.target, 0} : VelaPlayer::Message{0xB0, 32, r.target};
}

void ask(VelaPlayer& p, const Request& r)
{
    Vela_c& vela = p.plugin();
    switch (r.kind) {
    case Kind::HostProgram:
        p.call(effSetProgram, 0, r.target);
        break;
    case Kind::ProgramSetting:
        vela.setParameterValueAutomated(settingEntry(vela, SynGloInsPara::Program), r.target);
        break;
    case Kind::BankSetting:
        vela.setParameterValueAutomated(settingEntry(vela, SynGloInsPara::Bank), r.target);
        break;
    default:
        p.midi({midiOf(r)});
        break;
    }
}

// The write of entry to controller value c (c / 127 for the host and the
// editor); a controller's comes with the next block.
void write(VelaPlayer& p, Writer w, int entry, int c)
{
    const float norm = static_cast<float>(c) / 127.0f;
    switch (w) {
    case Writer::Host:
        p.effect()->setParameter(p.effect(), entry, norm);
        break;
    case Writer::Editor:
        p.plugin().setParameterAutomated(entry, norm);
        break;
    case Writer::Controller:
        p.midi(0xB0, Controller, c);
        break;
    }
}

void block(VelaPlayer& p)
{
    std::array<std::vector<float>, 2> out;
    p.render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, out);
}

void idleRounds(VelaPlayer& p)
{
    p.call(effIdle);
    p.call(effIdle);
}

// A player of the start-up bank (program A), switched on, two blocks
// played, the controller assigned to entry.
std::unique_ptr<VelaPlayer> startedPlayer(int entry)
{
    auto p = GatePatches::player(Idle::None);
    if (entry >= 0)
        p->plugin().getECS()->assignCC(0, Controller, 0, entry, false, 0);
    block(*p);
    block(*p);
    return p;
}

// A chord after a switch-off and on (which clears what the effects hold),
// both channels.
std::vector<float> chord(VelaPlayer& p)
{
    p.call(effMainsChanged, 0, 0);
    p.call(effMainsChanged, 0, 1);
    for (const int key : {48, 55, 60, 64})
        p.noteOn(key);
    std::array<std::vector<float>, 2> out;
    p.render(0.25, out);
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}

} // namespace

// Each kind of request, each writer and each kind of entry: the write made
// after the request and before the idle round that loads the program is in
// the sound, every reader and the saved program afterwards, as when it is
// made after the load; the write before the request is the program's.
TEST(ProgramRequests, AWriteAfterTheRequestStandsOverTheProgram)
{
    RequestBanks banks;
    for (const Request& r : Requests) {
        // What a load alone leaves: the program's own values.
        auto loaded = startedPlayer(-1);
        ask(*loaded, r);
        block(*loaded);
        idleRounds(*loaded);
        const float programBefore = loaded->effect()->getParameter(loaded->effect(), BeforeEntry);
        for (const Writer w : {Writer::Host, Writer::Editor, Writer::Controller})
            for (const Entry& e : Entries) {
                SCOPED_TRACE(std::string(r.what) + ", written by the " +
                             (w == Writer::Host ? "host" : w == Writer::Editor ? "editor" : "controller") + ", " +
                             e.what);
                const int entry = entryOf(loaded->plugin(), e);
                const int programValue = loaded->plugin().getParaVal(entry);
                // A value the program does not hold.
                int c = 127;
                for (const int candidate : {127, 64, 0})
                    if (loaded->plugin().getParaPtr(entry)->valueAfterWrite(static_cast<float>(candidate) / 127.0f, 0,
                                                                            false) != programValue) {
                        c = candidate;
                        break;
                    }

                // Written after the request (a controller right after a
                // program change: in the same block), blocks played, then
                // the idle rounds load the program.
                auto asked = startedPlayer(entry);
                asked->effect()->setParameter(asked->effect(), BeforeEntry, 0.95f);
                int blocks = 2;
                if (isMidi(r.kind) && w == Writer::Controller) {
                    asked->midi({midiOf(r), {0xB0, Controller, c, 10}});
                } else {
                    ask(*asked, r);
                    if (isMidi(r.kind)) {
                        block(*asked);
                        ++blocks;
                    }
                    write(*asked, w, entry, c);
                }
                for (; blocks < LoadBlock; ++blocks)
                    block(*asked);
                idleRounds(*asked);
                block(*asked);

                // Written after the load, which comes at the same block
                // (time-synced modules keep their place from it).
                auto after = startedPlayer(entry);
                after->effect()->setParameter(after->effect(), BeforeEntry, 0.95f);
                ask(*after, r);
                // A block that takes MIDI plays on a little differently from
                // one that takes none: where the tested controller came, the
                // reference takes one that is assigned to nothing.
                if (w == Writer::Controller && !isMidi(r.kind))
                    after->midi(0xB0, Unassigned, 0);
                for (blocks = 2; blocks < LoadBlock; ++blocks)
                    block(*after);
                idleRounds(*after);
                write(*after, w, entry, c);
                block(*after);

                EXPECT_EQ(asked->effect()->getParameter(asked->effect(), BeforeEntry), programBefore)
                    << "the write before the request survived the program";
                EXPECT_NE(asked->plugin().getParaVal(entry), programValue) << "the write after it was undone";
                EXPECT_EQ(ReaderView::differences(ReaderView::viewOf(*asked), ReaderView::viewOf(*after)), "");
                EXPECT_EQ(GatePatches::firstDifference(chord(*asked), chord(*after)), -1) << "the sound differs";
            }
    }
}
