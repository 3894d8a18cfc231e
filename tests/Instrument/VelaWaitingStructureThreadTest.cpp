// Routings and effect types a host writes while blocks come wait for the
// next block, however long it takes to come: no wall clock moves them, and
// meanwhile everything that reads values (the host's value and display, the
// mirrored entry, a saved program) answers them as that block will make
// them. A program stored while such a step is made never holds half of it,
// and a controller's write is never undone by an older host write that
// waited.
#include "AutomationPhrase.h"
#include "Capacities.h"
#include "ECS2.h"
#include "OsLib.h"
#include "TestSupport.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"
#include "VelaPlayer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using AutomationPhrase::differences;
using AutomationPhrase::Idle;
using AutomationPhrase::idleAs;
using G = VelaGlo_c;

constexpr double BlockSeconds = static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate;

// An effect type as a host writes it.
float typeValue(int type)
{
    return static_cast<float>(type) / (VelaInst_c::NumFxTypes - 1);
}

// The engine's clock, moved by the test alone.
std::atomic<int64_t> clockMs{1000};
int64_t testClock()
{
    return clockMs.load();
}
struct TestClock
{
    TestClock()
    {
        clockMs = 1000;
        OsLib_c::setMillisecondSource(&testClock);
    }
    ~TestClock() { OsLib_c::setMillisecondSource(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
};

// A held chord through every effect slot, with routings and effect types
// written around two pauses: one written before the pause, one during it
// (from the host's user-interface thread) and one as it ends, just before
// the block that resumes. Each pause is a few idle calls of the host; with
// pause the clock moves on past IdleTakeoverMs at each of them, without it
// the clock stands.
std::vector<float> renderAroundPauses(bool pause)
{
    VelaPlayer p(VelaPlayer::Block, false, idleAs(Idle::None));
    AEffect* e = p.effect();
    AutomationPhrase::prepare(p);
    for (const int key : {48, 55, 60, 64})
        p.noteOn(key);
    const auto idleCall = [&](int ms) {
        if (pause)
            clockMs += ms;
        p.call(effIdle);
    };
    Part_c* glo = p.plugin().getModule(0);
    std::vector<float> all;
    std::array<std::vector<float>, 2> out;
    for (int b = 0; b < 48; ++b) {
        if (b == 16 || b == 32) {
            const int slot = b == 16 ? 0 : 2;
            const int before = glo->getParaVal(0, G::effXType(slot));
            e->setParameter(e, VelaExt::EffectTypeEntry0 + 2 + slot,
                            typeValue(b == 16 ? VelaInst_c::fxGator : VelaInst_c::fxParamEQ));
            idleCall(IdleTakeoverMs + 10);
            std::thread([&] { e->setParameter(e, VelaExt::RoutingEntry0 + slot / 2, b == 16 ? 1.0f : 0.5f); }).join();
            idleCall(2 * IdleTakeoverMs);
            idleCall(IdleTakeoverMs);
            EXPECT_EQ(glo->getParaVal(0, G::effXType(slot)), before) << "made during the pause before block " << b;
            e->setParameter(e, VelaExt::EffectTypeEntry0 + (b == 16 ? 0 : 1), typeValue(b == 16 ? 3 : 7));
        }
        out[0].clear();
        out[1].clear();
        p.render(BlockSeconds, out);
        all.insert(all.end(), out[0].begin(), out[0].end());
        all.insert(all.end(), out[1].begin(), out[1].end());
    }
    return all;
}

} // namespace

// A host that pauses between blocks for seconds (an offline bounce held up
// by the disk or another plug-in) while routings and effect types are
// written renders the very same samples as without the pause: each write
// lands at the block after it and no block is kept out.
TEST(WaitingStructure, APauseBetweenBlocksChangesNoSample)
{
    TestClock clock;
    const std::vector<float> steady = renderAroundPauses(false);
    const std::vector<float> paused = renderAroundPauses(true);
    EXPECT_EQ(differences(paused, steady), "");
}

namespace {

// What a host reads of the plug-in: every entry's value and display, and
// the program it saves.
struct HostView
{
    std::vector<float> values;
    std::vector<std::string> displays;
    std::vector<unsigned char> program;
};

HostView viewOf(VelaPlayer& p)
{
    HostView v;
    AEffect* e = p.effect();
    for (int i = 0; i < e->numParams; ++i) {
        v.values.push_back(e->getParameter(e, i));
        char text[ParameterTextAnswerSize + 1] = {};
        p.call(effGetParamDisplay, i, 0, text);
        v.displays.emplace_back(text);
    }
    v.program = p.chunk(true);
    return v;
}

std::string viewDifferences(const HostView& a, const HostView& b)
{
    std::string out;
    for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i) {
        if (a.values[i] != b.values[i])
            out += "value of " + std::to_string(i) + "; ";
        if (a.displays[i] != b.displays[i])
            out += "display of " + std::to_string(i) + " (" + a.displays[i] + " against " + b.displays[i] + "); ";
    }
    if (a.program != b.program) {
        size_t at = 0;
        while (at < a.program.size() && at < b.program.size() && a.program[at] == b.program[at])
            ++at;
        out += "saved program (from byte " + std::to_string(at) + "); ";
    }
    return out;
}

} // namespace

// The host rendered and stopped its transport: no block comes. A routing or
// an effect type it writes then waits for the next block, and is read at
// once as that block will make it: by getParameter, the display, the
// mirrored entry and the program the host saves right away (the serial slots
// kept on four types), exactly as after the block.
TEST(WaitingStructure, WhatTheHostReadsHoldsAWriteThatWaits)
{
    struct Case
    {
        const char* what;
        int entry;
        int type; // -1: the routing's last setting
    };
    const Case cases[] = {
        {"first send's effect type", VelaExt::EffectTypeEntry0, 5},
        {"routing", VelaExt::RoutingEntry0, -1},
        {"second send's effect type", VelaExt::EffectTypeEntry0 + 1, 2},
        {"last serial slot onto the first slot's type", VelaExt::EffectTypeEntry0 + 5, VelaInst_c::fxParamEQ},
        {"first serial slot through its mirrored entry", VelaExt::EffectTypeTwinEntry0 + 2, VelaInst_c::fxGator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float value = c.type < 0 ? 1.0f : typeValue(c.type);
        const auto play = [&](VelaPlayer& p, bool blockAfter) {
            AutomationPhrase::prepare(p);
            p.setGlobal(G::effXType(0), VelaInst_c::fxParamEQ);
            std::array<std::vector<float>, 2> out;
            p.render(2 * BlockSeconds, out);
            const float before = p.made(c.entry);
            p.effect()->setParameter(p.effect(), c.entry, value);
            if (blockAfter)
                p.render(BlockSeconds, out);
            else
                EXPECT_EQ(p.made(c.entry), before) << "made with no block";
        };
        VelaPlayer waiting(VelaPlayer::Block, false, idleAs(Idle::None));
        play(waiting, false);
        const HostView early = viewOf(waiting);
        VelaPlayer made(VelaPlayer::Block, false, idleAs(Idle::None));
        play(made, true);
        EXPECT_EQ(viewDifferences(early, viewOf(made)), "");
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(early.values[VelaExt::EffectTypeEntry0 + k], early.values[VelaExt::EffectTypeTwinEntry0 + k])
                << "type " << k << " and its mirrored entry";
    }
}

// Effect types of the serial slots written between blocks and by a
// controller inside them, while another thread reads the four serial types
// as a stored program does (readWholeSteps): it never reads two slots on one
// type, half of a sort.
TEST(WaitingStructure, AProgramStoredBesideSerialWritesNeverHoldsTwoSlotsAlike)
{
    VelaPlayer p(VelaPlayer::Block, false, idleAs(Idle::None));
    AEffect* e = p.effect();
    AutomationPhrase::prepare(p);
    Vela_c& vela = p.plugin();
    Part_c* glo = vela.getModule(0);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> alike{0};
    std::thread reader([&] {
        while (!done.load()) {
            int types[VelaInst_c::NumSerialSlots] = {};
            vela.readWholeSteps([&] {
                for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
                    types[k] = glo->getParaVal(0, G::effXType(k));
                return true;
            });
            ++reads;
            for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
                for (int j = 0; j < k; ++j)
                    if (types[j] == types[k])
                        ++alike;
        }
    });
    std::array<std::vector<float>, 2> out;
    uint32_t r = 23;
    const int blocks = TestSupport::Sanitized ? 400 : 3000;
    for (int b = 0; b < blocks || reads.load() < 100; ++b) {
        e->setParameter(e, VelaExt::EffectTypeEntry0 + 2 + static_cast<int>(xorshift32(r) % 4),
                        typeValue(static_cast<int>(xorshift32(r) % VelaInst_c::NumFxTypes)));
        p.midi(0xB0, AutomationPhrase::TypeController, static_cast<int>(xorshift32(r) % 128), 100);
        out[0].clear();
        out[1].clear();
        p.render(BlockSeconds, out);
    }
    done = true;
    reader.join();
    EXPECT_EQ(alike.load(), 0) << "of " << reads.load() << " reads";
}

// A host write that another thread's making keeps waiting is older than a
// controller's write of the same entry in a block meanwhile: when the way
// is free it is dropped, never made over the controller's value.
TEST(WaitingStructure, AControllerWriteSupersedesAnOlderHostWriteThatWaits)
{
    constexpr int Controller = 21;
    VelaPlayer p(VelaPlayer::Block, false, HoldableVela::make);
    AEffect* e = p.effect();
    auto& vela = static_cast<HoldableVela&>(p.plugin());
    vela.getECS()->assignCC(0, Controller, 0, VelaExt::FilterCutoffEntry0, false, 0);
    std::array<std::vector<float>, 2> out;
    p.render(BlockSeconds, out);
    {
        TestSupport::HeldElsewhere held([&vela] { return std::make_unique<LockHeld>(vela.makersLock()); });
        ASSERT_TRUE(held.began);
        e->setParameter(e, VelaExt::FilterCutoffEntry0, 0.2f);
        EXPECT_NEAR(e->getParameter(e, VelaExt::FilterCutoffEntry0), 0.2f, 1e-3f) << "the host reads its write";
        p.midi(0xB0, Controller, 127);
        p.render(BlockSeconds, out);
        EXPECT_EQ(p.made(VelaExt::FilterCutoffEntry0), 1.0f) << "the controller's write in the block";
    }
    p.call(effIdle);
    p.render(BlockSeconds, out);
    p.call(effIdle);
    EXPECT_EQ(p.made(VelaExt::FilterCutoffEntry0), 1.0f);
    EXPECT_EQ(e->getParameter(e, VelaExt::FilterCutoffEntry0), 1.0f);
}

// While blocks play on their own thread, a host thread writes routings and
// effect types and reads each back at once: the value it wrote, through
// both entries of a type, whether the block has made it yet, is making it
// (the serial sort under way) or made it a moment ago; never the old value,
// never a third one.
TEST(WaitingStructure, AStructureWriteReadsAsWrittenWhileBlocksMakeIt)
{
    VelaPlayer p(VelaPlayer::Block, false, idleAs(Idle::None));
    AEffect* e = p.effect();
    AutomationPhrase::prepare(p);
    for (const int key : {48, 55, 60, 64})
        p.noteOn(key);
    std::array<std::vector<float>, 2> warm;
    p.render(BlockSeconds, warm);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::array<std::vector<float>, 2> out;
        while (!done.load()) {
            out[0].clear();
            out[1].clear();
            p.render(BlockSeconds, out);
        }
    });
    const int writes = TestSupport::Sanitized ? 1500 : 12000;
    int wrong = 0;
    std::string first;
    uint32_t r = 0x5EAD;
    for (int n = 0; n < writes; ++n) {
        const int k = static_cast<int>(xorshift32(r) % 8); // two routings, six types
        const bool twin = k >= 2 && xorshift32(r) % 2;
        const int entry = k < 2 ? VelaExt::RoutingEntry0 + k
                                : (twin ? VelaExt::EffectTypeTwinEntry0 : VelaExt::EffectTypeEntry0) + k - 2;
        const int other = k < 2 ? entry : (twin ? VelaExt::EffectTypeEntry0 : VelaExt::EffectTypeTwinEntry0) + k - 2;
        const Parameter_c* q = p.plugin().getParaPtr(entry);
        const int v = q->getLowValue() + static_cast<int>(xorshift32(r) % (q->getHighValue() - q->getLowValue() + 1));
        const float written = q->normOfValue(v);
        e->setParameter(e, entry, written);
        for (const int read : {entry, other})
            if (const float got = e->getParameter(e, read); got != written && wrong++ == 0)
                first = "entry " + std::to_string(read) + " read " + std::to_string(got) + " after " +
                        std::to_string(written) + " was written to " + std::to_string(entry);
    }
    done = true;
    audio.join();
    EXPECT_EQ(wrong, 0) << "of " << 2 * writes << " reads; the first: " << first;
}
