// Patches that put the gate in every kind of effect slot, each with a link
// mode, and what the write-path tests read of a player: see GatePatches.
#pragma once

#include "AutomationPhrase.h"
#include "EPAS.h"
#include "Gator.h"
#include "VdxString.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"
#include "VelaPlayer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GatePatches {

using AutomationPhrase::Idle;

// The gate's step: "1/32T", 2000 frames at 120 BPM and 48 kHz, so a short
// phrase crosses several steps.
constexpr int GateNotes = 17;
constexpr int GateSets[] = {VelaExt::ModSet0, VelaExt::ModSet1, VelaExt::ModSetX};
constexpr int GateType = VelaInst_c::fxGator;

// A patch: the gate in both send slots and in one serial slot, a link mode
// in each (so the three patches give each kind of slot each mode), random
// patterns from the seed.
struct Patch
{
    const char* what;
    int serialSlot; // 0..3: X0..X3
    int modes[3];   // send 1, send 2, serial
    uint32_t seed;
};
inline constexpr Patch Patches[] = {
    {"send 1 off, send 2 link, X0 xlink", 0, {Gator_c::linkOff, Gator_c::linkSame, Gator_c::linkInverse}, 0x6A7E1u},
    {"send 1 link, send 2 xlink, X2 off", 2, {Gator_c::linkSame, Gator_c::linkInverse, Gator_c::linkOff}, 0x6A7E2u},
    {"send 1 xlink, send 2 off, X3 link", 3, {Gator_c::linkInverse, Gator_c::linkOff, Gator_c::linkSame}, 0x6A7E3u},
};

// The host entry of module `number`'s parameter `para`; -1 when none.
inline int entryOf(Vela_c& vela, int number, int para)
{
    const Part_c* part = vela.getModule(number);
    for (int i = 0; part && i < VelaExt::HostEntries; ++i) {
        const EPAS_c* d = vela.getEPAS(i);
        if (d && d->index == i && d->target == part && d->parameter == para && d->selector == 0)
            return i;
    }
    return -1;
}

// The host entry of parameter `para` of the gate of set 0, 1 or 2 (X).
inline int gateEntry(Vela_c& vela, int set, int para)
{
    return entryOf(vela, GateSets[set] + VelaExt::SetGator, para);
}

// A 16-step pattern from the random stream.
inline std::string pattern(uint32_t& r)
{
    std::string p(GatorSteps, '0');
    for (char& c : p)
        c = xorshift32(r) % 2 ? '1' : '0';
    return p;
}

// What is shown of the gates' patterns and links and the sequencer's
// pattern, and of the written entry when it is given (host entries as a
// host reads them, the others as the editor does).
inline std::vector<std::string> displays(VelaPlayer& p, int written = -1)
{
    std::vector<std::string> shown;
    std::vector<int> entries{VelaExt::ActiveStepEntry};
    if (written >= 0)
        entries.push_back(written);
    for (int set = 0; set < 3; ++set)
        for (int para : {Gator_c::pPatternA, Gator_c::pPatternB, Gator_c::pLink})
            entries.push_back(gateEntry(p.plugin(), set, para));
    for (int entry : entries) {
        if (entry < VelaExt::HostEntries) {
            char text[ParameterTextAnswerSize] = {};
            p.call(effGetParamDisplay, entry, 0, text);
            shown.emplace_back(text);
        } else {
            Vdx::String_c text;
            p.plugin().getParaDispStr(entry, text);
            shown.emplace_back(text.c_str());
        }
    }
    return shown;
}

// A player that does its idle work as `idle` says (AutomationPhrase).
inline std::unique_ptr<VelaPlayer> player(Idle idle = Idle::None)
{
    return std::make_unique<VelaPlayer>(VelaPlayer::Block, false, AutomationPhrase::idleAs(idle));
}

// The patch's program, made through the editor's entries of a player.
inline std::vector<unsigned char> makePatch(const Patch& patch)
{
    auto p = player();
    Vela_c& vela = p->plugin();
    p->setGlobal(VelaGlo_c::gpEffOn0, 1);
    p->setGlobal(VelaGlo_c::gpEffOn1, 1);
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
        p->setGlobal(VelaGlo_c::effXOn(k), 1);
    vela.setParameterValueAutomated(VelaExt::EffectTypeEntry0, GateType);
    vela.setParameterValueAutomated(VelaExt::EffectTypeEntry0 + 1, GateType);
    vela.setParameterValueAutomated(VelaExt::EffectTypeEntry0 + 2 + patch.serialSlot, GateType);
    uint32_t r = patch.seed;
    for (int set = 0; set < 3; ++set) {
        vela.setParameterValueAutomated(gateEntry(vela, set, Gator_c::pLink), Gator_c::linkOff);
        vela.setParameterValueAutomated(gateEntry(vela, set, Gator_c::pNotes), GateNotes);
        vela.setParaString(gateEntry(vela, set, Gator_c::pPatternA), Vdx::String_c(pattern(r)));
        vela.setParaString(gateEntry(vela, set, Gator_c::pPatternB), Vdx::String_c(pattern(r)));
        vela.setParameterValueAutomated(gateEntry(vela, set, Gator_c::pLink), patch.modes[set]);
    }
    EXPECT_EQ(vela.getParaVal(VelaExt::EffectTypeEntry0 + 2 + patch.serialSlot), GateType) << patch.what;
    return p->chunk(true);
}

// Loads a program as a host restores one.
inline void load(VelaPlayer& p, std::vector<unsigned char> program)
{
    ASSERT_EQ(p.call(effSetChunk, 1, static_cast<intptr_t>(program.size()), program.data()),
              static_cast<intptr_t>(program.size()));
}

// The first frame at which two renders (left channel, then right) differ,
// or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long>(i % (a.size() / 2));
    return -1;
}

} // namespace GatePatches
