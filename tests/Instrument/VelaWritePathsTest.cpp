// A host's write does what the editor's write of the same value does: the
// same sound from the next block on, the same parameter displays and the
// same saved program, for every host entry, in patches that put the gate in
// each kind of effect slot with each link mode. And a controller's write,
// made inside a block, does what the editor's does.
//
// Where the host's idle calls fall: nowhere. The engine's timer is stopped
// and the host says it gives idle calls but gives none
// (AutomationPhrase::idleAs(Idle::None)); the only idle rounds are the ones
// each program load runs as it begins, before a case's write. So nothing
// but the write itself, the blocks and the save meets what a write leaves
// waiting: the displays right after the write, and the program saved after
// the phrase, must answer it.
#include "ECS2.h"
#include "EPAS.h"
#include "GatePatches.h"
#include "VelaExtTable.h"
#include "VelaPlayer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace GatePatches;

// Blocks of the phrase each case renders: a chord from its first frame,
// over several of the gate's steps.
constexpr int PhraseBlocks = 24;

// Two players that have met the same calls: one writes as a host does, the
// other as the editor does. Fresh ones after a case that found a difference,
// so the next case starts from the same state in both.
struct Pair
{
    std::unique_ptr<VelaPlayer> host = player();
    std::unique_ptr<VelaPlayer> editor = player();
};

// The phrase from the player's next block, both channels.
std::vector<float> phrase(VelaPlayer& p)
{
    p.midi({{0x90, 48, 100}, {0x90, 55, 90}, {0x90, 64, 80}});
    std::array<std::vector<float>, 2> out;
    p.render(static_cast<double>(PhraseBlocks * VelaPlayer::Block) / VelaPlayer::Rate, out);
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}

} // namespace

// Every host entry (shown-only ones excepted), written once through
// setParameter on the thread that renders, with no other thread, and once
// through the editor's entry (the tooling channel's write of a 0..1 value
// makes the same call) with the same value: bit for bit the same phrase,
// the same patterns shown right after the write, the same displays after
// the phrase and the same saved program.
TEST(VelaWritePaths, AHostsWriteOfEveryEntryDoesWhatTheEditorsDoes)
{
    std::vector<std::vector<unsigned char>> programs;
    for (const Patch& patch : Patches) {
        programs.push_back(makePatch(patch));
        ASSERT_FALSE(programs.back().empty());
    }
    auto pair = std::make_unique<Pair>();
    for (size_t k = 0; k < std::size(Patches); ++k) {
        const Patch& patch = Patches[k];
        const std::vector<unsigned char>& program = programs[k];
        uint32_t r = patch.seed ^ 0x5EEDu;
        for (int entry = 0; entry < VelaExt::HostEntries; ++entry) {
            Vela_c& h = pair->host->plugin();
            const EPAS_c* d = h.getEPAS(entry);
            if (entry == h.getDirtyMarkerIndex() || (d && d->readOnly))
                continue;
            load(*pair->host, program);
            load(*pair->editor, program);
            // A value away from the entry's own, so most writes change it.
            const float now = h.getParameter(entry);
            float value = static_cast<float>(xorshift32(r) % 1001) / 1000.0f;
            if (std::abs(value - now) < 0.25f)
                value = value < 0.5f ? value + 0.5f : value - 0.5f;
            AEffect* e = pair->host->effect();
            e->setParameter(e, entry, value);
            pair->editor->plugin().setParameterAutomated(entry, value);
            // The patterns show what the write made of them at once; the
            // written entry itself once the phrase's blocks have come (a
            // routing or effect type is made at its block).
            const bool sameAtOnce = displays(*pair->host) == displays(*pair->editor);
            const std::vector<float> heard = phrase(*pair->host);
            const std::vector<float> wanted = phrase(*pair->editor);
            const bool sameShown = sameAtOnce && displays(*pair->host, entry) == displays(*pair->editor, entry);
            const bool sameProgram = pair->host->chunk(true) == pair->editor->chunk(true);
            const long frame = firstDifference(heard, wanted);
            if (frame >= 0 || !sameProgram || !sameShown) {
                ADD_FAILURE() << patch.what << ": entry " << entry << " = " << value
                              << (frame >= 0 ? ", the phrase differs from frame " + std::to_string(frame) : "")
                              << (sameProgram ? "" : ", the saved programs differ")
                              << (sameShown ? "" : ", the displays differ");
                pair.reset();
                pair = std::make_unique<Pair>();
            }
        }
    }
}

// A controller moved inside a block writes a gate's link, or the step
// sequencer's length, where nothing may wait: from the next block on it
// sounds, shows and saves as the editor's write of the value it made.
TEST(VelaWritePaths, AControllersWriteDoesWhatTheEditorsDoes)
{
    constexpr int Controller = 22;
    const std::vector<unsigned char> program = makePatch(Patches[0]);
    struct Row
    {
        const char* what;
        int set; // the gate's set, -1 for the sequencer's length
        int cc;  // the controller's value
    };
    const Row rows[] = {
        {"send 1's link, off, switched on", 0, 64},
        {"send 2's link, link, switched to another mode", 1, 127},
        {"the serial gate's link, xlink, switched to another mode", 2, 64},
        {"the sequencer's length", -1, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto controlled = player();
        auto edited = player();
        Vela_c& c = controlled->plugin();
        const int entry = row.set >= 0 ? gateEntry(c, row.set, Gator_c::pLink) : VelaExt::StepLengthEntry;
        ASSERT_GE(entry, 0);
        for (VelaPlayer* p : {controlled.get(), edited.get()}) {
            load(*p, program);
            p->plugin().getECS()->assignCC(0, Controller, 0, entry, false, 0);
        }
        const Parameter_c* written = c.getParaPtr(entry);
        ASSERT_NE(written, nullptr);
        const int before = written->value;
        controlled->midi(0xB0, Controller, row.cc);
        std::array<std::vector<float>, 2> first;
        controlled->render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, first);
        const int made = written->value;
        ASSERT_NE(made, before) << "the controller moved the entry";
        edited->plugin().setParameterValueAutomated(entry, made);
        edited->render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, first);
        EXPECT_EQ(displays(*controlled, entry), displays(*edited, entry));
        EXPECT_EQ(firstDifference(phrase(*controlled), phrase(*edited)), -1);
        EXPECT_EQ(controlled->chunk(true), edited->chunk(true));
    }
}
