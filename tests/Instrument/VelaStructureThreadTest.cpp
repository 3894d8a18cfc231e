// Routings, effect types and values automated on the host's audio thread
// between blocks, as many hosts automate. Such a change rebuilds the routes
// and the effect chain, or reads what a sample rate re-sizes. When the
// user-interface thread is rewriting the same structures (a chunk load, a
// routing, a program), the audio thread must not make its change half-way
// beside it: it leaves the change to the idle round, which makes it from the
// values current then. While another thread keeps the audio out altogether
// (a sample rate, a load), a write is only parked and made before the next
// block. When nothing stands in its way, the change is made at once, between
// the blocks, so an offline render sounds the same however fast it runs.
#include "Capacities.h"
#include "RegMod.h"
#include "TestSupport.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"
#include "VelaPlayer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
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

// A write the host's audio thread makes between blocks while another thread
// keeps the audio out is only parked: nothing of it is made while the hold
// runs, not even by a block the hold keeps silent, and the block after the
// hold makes every one first, in the order they came.
TEST(HostAudioThreadStructure, WritesWhileAnotherThreadKeepsTheAudioOutAreMadeBeforeTheNextBlock)
{
    struct Write
    {
        int entry;
        float value;
    };
    const Write writes[] = {{VelaExt::FxWetEntry0, 0.2f},
                            {VelaExt::EffectTypeEntry0 + 2, 3.0f / 11.0f},
                            {VelaExt::FilterCutoffEntry0, 0.3f},
                            {VelaExt::FxWetEntry0, 0.7f},
                            {VelaExt::RoutingEntry0, 1.0f},
                            {VelaExt::EffectTypeEntry0 + 3, 3.0f / 11.0f}};
    const double blockSeconds = static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate;
    std::array<std::vector<float>, 2> out;
    // The same writes with nothing in their way.
    VelaPlayer reference;
    reference.render(blockSeconds, out);
    for (const Write& w : writes)
        reference.effect()->setParameter(reference.effect(), w.entry, w.value);

    VelaPlayer p;
    AEffect* e = p.effect();
    p.render(blockSeconds, out); // this thread is the host's audio thread
    std::map<int, float> before;
    for (const Write& w : writes)
        before[w.entry] = e->getParameter(e, w.entry);
    {
        HoldOnAnotherThread hold(p.plugin());
        for (const Write& w : writes)
            e->setParameter(e, w.entry, w.value);
        for (const auto& [entry, value] : before)
            EXPECT_EQ(e->getParameter(e, entry), value) << "entry " << entry << " written while the hold ran";
        p.render(blockSeconds, out);
        for (const auto& [entry, value] : before)
            EXPECT_EQ(e->getParameter(e, entry), value) << "entry " << entry << " written by a block kept out";
    }
    p.render(blockSeconds, out);
    p.call(effIdle);
    for (const auto& [entry, value] : before)
        EXPECT_EQ(e->getParameter(e, entry), reference.effect()->getParameter(reference.effect(), entry))
            << "entry " << entry;
    EXPECT_EQ(mismatches(p), "");
}

// The host's audio thread automates values between blocks while another
// host thread sets sample rates and block sizes, as some hosts do while they
// keep processing. The rate re-sizes the delay lines and work blocks that
// the writes' change hooks read: no write is made beside it, none is lost,
// and every sample stays finite. Bounded by work.
TEST(HostAudioThreadStructure, WritesBetweenBlocksBesideRateAndBlockSizeCallsAreAllMade)
{
    VelaPlayer p;
    AEffect* e = p.effect();
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
        p.setGlobal(G::gpEffXOn0 + 2 * k, 1);
    for (const int key : {48, 55, 64})
        p.noteOn(key);
    std::vector<int> entries = {VelaExt::FilterCutoffEntry0, VelaExt::FilterCutoffEntry0 + 1,
                                VelaExt::MainVolumeEntry};
    for (int k = 0; k < 6; ++k)
        entries.push_back(VelaExt::FxWetEntry0 + k);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread host([&] {
        for (int n = 0; !stop; ++n) {
            if (n % 2)
                p.call(effSetSampleRate, 0, 0, nullptr, n % 4 == 1 ? 44100.0f : VelaPlayer::Rate);
            else
                p.call(effSetBlockSize, 0, 128 << (n % 8 / 2));
            ++calls;
        }
    });
    const int blocks = Sanitized ? 300 : 2000;
    const int rateCalls = Sanitized ? 10 : 40;
    const double blockSeconds = static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate;
    std::map<int, float> last;
    std::array<std::vector<float>, 2> out;
    size_t nonFinite = 0;
    uint32_t r = 11;
    // Blocks the holds keep out take next to no time: the bound is on work.
    for (int b = 0; b < blocks || (calls.load() < rateCalls && b < 10000 * blocks); ++b) {
        for (int k = 0; k < 3; ++k) {
            const int entry = entries[xorshift32(r) % entries.size()];
            const float value = static_cast<float>(xorshift32(r) % 101) / 100.0f;
            e->setParameter(e, entry, value);
            last[entry] = value;
        }
        out[0].clear();
        out[1].clear();
        p.render(blockSeconds, out);
        for (const auto& channel : out)
            for (const float x : channel)
                nonFinite += std::isfinite(x) ? 0 : 1;
    }
    stop = true;
    host.join();
    EXPECT_GE(calls.load(), rateCalls);
    EXPECT_EQ(nonFinite, 0u);
    p.call(effSetSampleRate, 0, 0, nullptr, VelaPlayer::Rate);
    p.render(blockSeconds, out);
    p.call(effIdle);
    // A write lost would leave its entry elsewhere than its last value:
    // writing that value again would move it.
    for (const auto& [entry, value] : last) {
        const float now = e->getParameter(e, entry);
        e->setParameter(e, entry, value);
        EXPECT_EQ(e->getParameter(e, entry), now) << "entry " << entry;
    }
}

// More writes during one hold than the parking room has places: a later
// value of an entry parked already takes its place, so after the hold every
// entry holds its last value and nothing is reported dropped.
TEST(HostAudioThreadStructure, MoreWritesDuringAHoldThanPlacesKeepTheLastValueOfEachEntry)
{
    std::vector<int> entries = {VelaExt::FilterCutoffEntry0, VelaExt::FilterCutoffEntry0 + 1,
                                VelaExt::MainVolumeEntry};
    for (int k = 0; k < 6; ++k)
        entries.push_back(VelaExt::FxWetEntry0 + k);
    const int writes = ParkedWriteCapacity + ParkedWriteCapacity / 2;
    const auto valueOf = [](int n) { return static_cast<float>(n % 97) / 96.0f; };
    const double blockSeconds = static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate;
    std::array<std::vector<float>, 2> out;
    VelaPlayer reference;
    reference.render(blockSeconds, out);
    for (int n = 0; n < writes; ++n)
        reference.effect()->setParameter(reference.effect(), entries[static_cast<size_t>(n) % entries.size()],
                                         valueOf(n));

    VelaPlayer p;
    AEffect* e = p.effect();
    p.render(blockSeconds, out);
    testing::internal::CaptureStderr();
    {
        HoldOnAnotherThread hold(p.plugin());
        for (int n = 0; n < writes; ++n)
            e->setParameter(e, entries[static_cast<size_t>(n) % entries.size()], valueOf(n));
    }
    p.render(blockSeconds, out);
    p.call(effIdle);
    const std::string told = testing::internal::GetCapturedStderr();
    for (const int entry : entries)
        EXPECT_EQ(e->getParameter(e, entry), reference.effect()->getParameter(reference.effect(), entry))
            << "entry " << entry;
    EXPECT_EQ(told.find("were dropped"), std::string::npos) << told;
}
