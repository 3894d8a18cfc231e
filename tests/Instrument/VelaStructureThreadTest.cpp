// Routings and effect types automated on the host's audio thread between
// blocks, as many hosts automate. Such a change rebuilds the routes and the
// effect chain. When the user-interface thread is rewriting the same
// structures (a chunk load, a routing, a program), the audio thread must not
// make its change half-way beside it: it leaves the change to the idle round,
// which makes it from the values current then. When nothing stands in its
// way, the change is made at once, between the blocks, so an offline render
// sounds the same however fast it runs.
#include "RegMod.h"
#include "TestSupport.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"
#include "VelaPlayer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using TestSupport::Sanitized;

using G = VelaGlo_c;

// The host entries that rebuild structure: the two routings and the six
// effect types (two sends, four serial slots kept distinct).
constexpr int StructureEntries[] = {VelaExt::RoutingEntry0,        VelaExt::RoutingEntry0 + 1,
                                    VelaExt::EffectTypeEntry0,     VelaExt::EffectTypeEntry0 + 1,
                                    VelaExt::EffectTypeEntry0 + 2, VelaExt::EffectTypeEntry0 + 3,
                                    VelaExt::EffectTypeEntry0 + 4, VelaExt::EffectTypeEntry0 + 5};
constexpr int NumStructureEntries = static_cast<int>(sizeof StructureEntries / sizeof StructureEntries[0]);

// One automation step between blocks: an entry and a value, from the seed.
void automate(AEffect* e, uint32_t& r)
{
    const int entry = StructureEntries[xorshift32(r) % NumStructureEntries];
    e->setParameter(e, entry, static_cast<float>(xorshift32(r) % 12) / 11.0f);
}

// Where every module's output goes now.
std::vector<const void*> routes(Vela_c& vela)
{
    std::vector<const void*> out;
    for (int r = 0; r < vela.getRegModCount(); ++r)
        if (const RegMod_t* row = vela.getRegMod(r); row && row->inUse())
            for (int k = 0; k < row->count; ++k)
                if (const Part_c* part = row->parts[k]) {
                    out.push_back(part->getOutBuf(true));
                    out.push_back(part->getOutBuf(false));
                }
    return out;
}

// What does not match the parameters: the routes (the routing rule run
// again moves nothing) and the effect each slot runs.
std::string mismatches(VelaPlayer& p)
{
    std::string wrong;
    Vela_c& vela = p.plugin();
    const std::vector<const void*> before = routes(vela);
    {
        Synth::AudioKeptOut keptOut(vela);
        vela.doRoute(0);
    }
    if (routes(vela) != before)
        wrong += "routes; ";
    Part_c* glo = vela.getModule(0);
    VelaInst_c* inst = p.instrument();
    const int sendType[2] = {glo->getParaVal(0, G::gpEffType0), glo->getParaVal(0, G::gpEffType1)};
    for (int s = 0; s < 2; ++s)
        if (inst->getCurrentEffect(VelaInst_c::slotSend0 + s) != inst->getEffect(VelaInst_c::setSend0 + s, sendType[s]))
            wrong += "send " + std::to_string(s) + "; ";
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k) {
        const int type = glo->getParaVal(0, G::gpEffXType0 + 2 * k);
        VariatorInst_c* running = inst->getCurrentEffect(VelaInst_c::slotX0 + k);
        if (running != inst->getEffect(VelaInst_c::setSerial, type))
            wrong += "serial slot " + std::to_string(k) + "; ";
        else if (running && !running->isReady())
            wrong += "serial slot " + std::to_string(k) + " not ready; ";
        for (int j = 0; j < k; ++j)
            if (glo->getParaVal(0, G::gpEffXType0 + 2 * j) == type)
                wrong += "serial slots " + std::to_string(j) + " and " + std::to_string(k) + " alike; ";
    }
    return wrong;
}

} // namespace

// Bounded by work; TESSEL_CHAOS_SECONDS=N runs further rounds for N seconds.
TEST(HostAudioThreadStructure, ChangesBesideLoadsOnTheInterfaceThreadEndMatchingTheParameters)
{
    VelaPlayer p;
    AEffect* e = p.effect();
    // Serial slots switched on, so the chain the audio renders is the one
    // being switched.
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
        p.setGlobal(G::gpEffXOn0 + 2 * k, 1);
    const std::vector<unsigned char> bank = p.chunk(false);
    const std::vector<unsigned char> program = p.chunk(true);
    ASSERT_FALSE(bank.empty());
    ASSERT_FALSE(program.empty());
    // A round is this much work of each thread, whichever takes longer.
    const int blocksPerRound = Sanitized ? 300 : 1500;
    const int uiOpsPerRound = Sanitized ? 15 : 60;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t seed = 1;; ++seed) {
        std::atomic<bool> audioDone{false};
        std::atomic<int> uiOps{0};
        std::thread audio([&] {
            uint32_t r = seed * 2654435761u + 1u;
            std::array<std::vector<float>, 2> out;
            for (int b = 0; b < blocksPerRound || uiOps.load() < uiOpsPerRound; ++b) {
                automate(e, r);
                if (b % 8 == 0)
                    p.noteOn(48 + b / 8 % 24);
                if (b % 8 == 5)
                    p.noteOff(48 + b / 8 % 24);
                out[0].clear();
                out[1].clear();
                p.render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, out);
            }
            audioDone = true;
        });
        // The user-interface thread: loads, a routing of its own, programs,
        // idle calls.
        uint32_t r = seed * 374761393u + 3u;
        for (int n = 0; !audioDone; ++n, ++uiOps) {
            switch (n % 5) {
            case 0: {
                std::vector<unsigned char> copy = bank;
                p.call(effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
                break;
            }
            case 1:
                e->setParameter(e, VelaExt::RoutingEntry0 + static_cast<int>(xorshift32(r) % 2),
                                static_cast<float>(xorshift32(r) % 3) / 2.0f);
                break;
            case 2:
                p.call(effSetProgram, 0, static_cast<intptr_t>(xorshift32(r) % 3));
                break;
            case 3: {
                std::vector<unsigned char> copy = program;
                p.call(effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data());
                break;
            }
            default:
                e->setParameter(e, VelaExt::EffectTypeEntry0 + static_cast<int>(xorshift32(r) % 6),
                                static_cast<float>(xorshift32(r) % 12) / 11.0f);
                break;
            }
            p.call(effIdle);
        }
        audio.join();
        // The next idle round makes what the audio thread left to it.
        p.call(effIdle);
        EXPECT_EQ(mismatches(p), "") << "round " << seed;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= TestSupport::chaosSeconds())
            break;
    }
}

// With nothing in its way, a change automated between blocks is made there:
// no block goes silent for it, and the same automation renders the same
// samples in every fresh instance (an offline render does not depend on how
// fast it runs or when the idle round comes).
TEST(HostAudioThreadStructure, ChangesBetweenBlocksSilenceNothingAndRenderTheSameEveryTime)
{
    const auto render = [](std::vector<float>& left, int& silentBlocks) {
        VelaPlayer p;
        AEffect* e = p.effect();
        for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
            p.setGlobal(G::gpEffXOn0 + 2 * k, 1);
        p.call(effIdle);
        for (const int key : {48, 55, 64})
            p.noteOn(key);
        std::array<std::vector<float>, 2> out;
        const double blockSeconds = static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate;
        p.render(8 * blockSeconds, out); // the chord's attack
        uint32_t r = 77;
        for (int b = 0; b < 400; ++b) {
            // The host automates, renders and idles on this one thread.
            const int entry = VelaExt::EffectTypeEntry0 + static_cast<int>(xorshift32(r) % 6);
            e->setParameter(e, entry, static_cast<float>(xorshift32(r) % 12) / 11.0f);
            const size_t from = out[0].size();
            p.render(blockSeconds, out);
            float peak = 0.0f;
            for (size_t i = from; i < out[0].size(); ++i)
                peak = std::max({peak, std::fabs(out[0][i]), std::fabs(out[1][i])});
            silentBlocks += peak < 1e-4f ? 1 : 0;
            if (b % 4 == 3)
                p.call(effIdle);
        }
        left = out[0];
        EXPECT_EQ(mismatches(p), "");
    };
    std::vector<float> first;
    std::vector<float> second;
    int silent = 0;
    render(first, silent);
    EXPECT_EQ(silent, 0);
    render(second, silent);
    EXPECT_EQ(silent, 0);
    ASSERT_EQ(first.size(), second.size());
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differ += first[i] != second[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "samples that differ between two fresh instances";
}
