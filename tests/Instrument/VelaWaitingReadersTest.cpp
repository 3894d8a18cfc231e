// Every reader answers a write that waits as it will be made: the host's
// value and display, the editor's value and display, the tooling channel
// and the saved program, for every entry. For a routing or effect type
// that waits for its block, what the readers foresee (the serial slots
// sorted, the slots' wet levels on the effects they then run) must be what
// the block makes; for a plain write that waits for the thread holding the
// makers' lock, the written value, before it is made and after.
#include "AutomationPhrase.h"
#include "ReaderView.h"

#include "Lock.h"
#include "TestSupport.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"
#include "VelaInst.h"
#include "VelaPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using AutomationPhrase::Idle;
using G = VelaGlo_c;

void block(VelaPlayer& p)
{
    std::array<std::vector<float>, 2> out;
    p.render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, out);
}

// A serial arrangement and the settings around it, made through the
// editor's entries.
struct Patch
{
    const char* what;
    std::function<void(VelaPlayer&)> make;
};

void allOn(VelaPlayer& p)
{
    p.setGlobal(G::gpEffOn0, 1);
    p.setGlobal(G::gpEffOn1, 1);
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
        p.setGlobal(G::effXOn(k), 1);
}

void serialTypes(VelaPlayer& p, std::array<int, 4> types)
{
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
        p.plugin().setParameterValueAutomated(VelaExt::EffectTypeEntry0 + 2 + k, types[static_cast<size_t>(k)]);
}

void wets(VelaPlayer& p)
{
    for (int slot = 0; slot < VelaInst_c::NumFxSlots; ++slot)
        p.plugin().setParameterAutomated(VelaExt::FxWetEntry0 + slot, 0.1f + 0.13f * static_cast<float>(slot));
}

const Patch Patches[] = {
    {"the default program (slots off)", [](VelaPlayer&) {}},
    {"every slot on, wet levels set",
     [](VelaPlayer& p) {
         allOn(p);
         wets(p);
         serialTypes(p, {VelaInst_c::fxGator, VelaInst_c::fxParamEQ, 3, 5});
     }},
    {"sends on the serial slots' types, wet levels set",
     [](VelaPlayer& p) {
         allOn(p);
         wets(p);
         serialTypes(p, {2, 7, 9, 11});
         p.plugin().setParameterValueAutomated(VelaExt::EffectTypeEntry0, 2);
         p.plugin().setParameterValueAutomated(VelaExt::EffectTypeEntry0 + 1, 7);
     }},
    {"two serial slots off, routings set",
     [](VelaPlayer& p) {
         allOn(p);
         wets(p);
         p.setGlobal(G::effXOn(1), 0);
         p.setGlobal(G::effXOn(3), 0);
         p.plugin().setParameterAutomated(VelaExt::RoutingEntry0, 1.0f);
         p.plugin().setParameterAutomated(VelaExt::RoutingEntry0 + 1, 1.0f);
     }},
};

// Every routing and effect-type entry (the mirrored ones too).
std::vector<int> structureEntries()
{
    std::vector<int> out{VelaExt::RoutingEntry0, VelaExt::RoutingEntry0 + 1};
    for (int k = 0; k < 6; ++k) {
        out.push_back(VelaExt::EffectTypeEntry0 + k);
        out.push_back(VelaExt::EffectTypeTwinEntry0 + k);
    }
    return out;
}

// The entries whose readings move with a block and no write (a meter, a
// step): no write of the test can be told by them.
std::vector<bool> liveEntries(VelaPlayer& p)
{
    block(p);
    const ReaderView::View a = ReaderView::viewOf(p, false);
    block(p);
    const ReaderView::View b = ReaderView::viewOf(p, false);
    std::vector<bool> live(VelaExt::EntryCount, false);
    for (int i = 0; i < VelaExt::EntryCount; ++i)
        live[static_cast<size_t>(i)] =
            (i < VelaExt::HostEntries &&
             (a.hostValues[static_cast<size_t>(i)] != b.hostValues[static_cast<size_t>(i)] ||
              a.hostDisplays[static_cast<size_t>(i)] != b.hostDisplays[static_cast<size_t>(i)])) ||
            a.editorValues[static_cast<size_t>(i)] != b.editorValues[static_cast<size_t>(i)] ||
            a.editorDisplays[static_cast<size_t>(i)] != b.editorDisplays[static_cast<size_t>(i)];
    EXPECT_EQ(a.program, b.program) << "a block with no write changed the saved program";
    return live;
}

} // namespace

// Every routing and effect-type entry at every value, in every patch: what
// the readers answer while the write waits for its block is what they
// answer once the block made it, entry for entry, and so is the program
// saved meanwhile.
TEST(WaitingReaders, AStructureWriteReadsBeforeItsBlockAsAfter)
{
    for (const Patch& patch : Patches) {
        SCOPED_TRACE(patch.what);
        std::vector<unsigned char> program;
        {
            auto maker = std::make_unique<VelaPlayer>(VelaPlayer::Block, false, AutomationPhrase::idleAs(Idle::None));
            patch.make(*maker);
            program = maker->chunk(true);
        }
        VelaPlayer p(VelaPlayer::Block, false, AutomationPhrase::idleAs(Idle::None));
        const auto load = [&] {
            std::vector<unsigned char> copy = program;
            ASSERT_EQ(p.call(effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data()),
                      static_cast<intptr_t>(copy.size()));
            block(p); // blocks are coming: the write waits for the next
        };
        load();
        const std::vector<bool> live = liveEntries(p);
        for (const int entry : structureEntries()) {
            const Parameter_c* q = p.plugin().getParaPtr(entry);
            ASSERT_NE(q, nullptr) << entry;
            for (int v = q->getLowValue(); v <= q->getHighValue(); ++v) {
                SCOPED_TRACE("entry " + std::to_string(entry) + " = " + std::to_string(v));
                load();
                const float made = p.made(entry);
                p.effect()->setParameter(p.effect(), entry, q->normOfValue(v));
                if (made != q->normOfValue(v)) {
                    ASSERT_EQ(p.made(entry), made) << "made with no block";
                }
                const ReaderView::View waiting = ReaderView::viewOf(p, true, live);
                block(p);
                ASSERT_EQ(p.plugin().getParaVal(entry), v);
                EXPECT_EQ(ReaderView::differences(waiting, ReaderView::viewOf(p, true, live)), "");
            }
        }
    }
}

// The entries a write of entry reaches: those of its parameter (a value
// may have two) and those its value copies carry it to.
std::vector<bool> reachedBy(Vela_c& vela, int entry)
{
    std::vector<bool> reached(VelaExt::EntryCount, false);
    std::vector<const Parameter_c*> parameters{vela.getParaPtr(entry)};
    for (int i = 0, from = 0, to = 0; vela.getValueCopyPair(i, &from, &to); ++i)
        if (from == entry)
            parameters.push_back(vela.getParaPtr(to));
    for (int i = 0; i < VelaExt::EntryCount; ++i)
        reached[static_cast<size_t>(i)] =
            std::find(parameters.begin(), parameters.end(), vela.getParaPtr(i)) != parameters.end();
    return reached;
}

// A plain write refused by the makers' lock (another thread holds it, as a
// thread that makes writes holds it) waits for the next maker. Meanwhile,
// and after it is made, every reader answers it alike (the entries of its
// parameter and those its value copies reach; what its change hook moves
// elsewhere comes with the make), and a program stored meanwhile waits for
// the lock and holds the whole make. Every host entry that is no routing
// or effect type, in a patch with every slot on.
TEST(WaitingReaders, APlainWriteThatWaitsReadsAsItWillBeMade)
{
    VelaPlayer p(VelaPlayer::Block, false, HoldableVela::make);
    auto& vela = static_cast<HoldableVela&>(p.plugin());
    Patches[1].make(p);
    const std::vector<unsigned char> program = p.chunk(true);
    block(p);
    const std::vector<bool> live = liveEntries(p);
    const std::vector<int> structure = structureEntries();
    for (int entry = 0; entry < VelaExt::HostEntries; ++entry) {
        const Parameter_c* q = vela.getParaPtr(entry);
        if (live[static_cast<size_t>(entry)] || !q || vela.isParameterReadOnly(entry) ||
            std::find(structure.begin(), structure.end(), entry) != structure.end())
            continue;
        SCOPED_TRACE("entry " + std::to_string(entry));
        std::vector<unsigned char> copy = program;
        ASSERT_EQ(p.call(effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data()),
                  static_cast<intptr_t>(copy.size()));
        block(p);
        // A value the parameter does not hold.
        const float now = p.made(entry);
        const float written = now < 0.5f ? 0.8f : 0.2f;
        if (q->valueAfterWrite(written, 0, false) == q->value)
            continue;
        // Only what the write reaches is compared; the rest as live.
        const std::vector<bool> reached = reachedBy(vela, entry);
        std::vector<bool> skips(reached.size());
        for (size_t i = 0; i < skips.size(); ++i)
            skips[i] = !reached[i] || live[i];
        ReaderView::View waiting;
        std::vector<unsigned char> stored;
        {
            TestSupport::HeldElsewhere held([&vela] { return std::make_unique<LockHeld>(vela.makersLock()); });
            ASSERT_TRUE(held.began);
            p.effect()->setParameter(p.effect(), entry, written);
            ASSERT_EQ(p.made(entry), now) << "made beside the holder";
            waiting = ReaderView::viewOf(p, true, skips, false);
            // The program store waits for the makers' lock, and makes what
            // waits before it stores.
            std::thread store([&] { stored = p.chunk(true); });
            held.release();
            store.join();
        }
        block(p);
        ASSERT_NE(p.made(entry), now);
        waiting.program = stored;
        EXPECT_EQ(ReaderView::differences(waiting, ReaderView::viewOf(p, true, skips)), "");
    }
}
