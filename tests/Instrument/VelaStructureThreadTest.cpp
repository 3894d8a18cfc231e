// Automation that a host writes from the threads it renders on, beside its
// other threads: routings and effect types, which rebuild what a block
// reads, are made at the start of the next block, values there and then;
// what cannot be made at once (another thread rewriting, or holding the
// audio out) waits, one value per entry, the newest winning, and is made by
// the first thread that can, never over a newer change. No thread that
// renders ever waits.
#include "AutomationPhrase.h"
#include "Capacities.h"
#include "OsLib.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using TestSupport::eventually;
using TestSupport::Sanitized;

using G = VelaGlo_c;

constexpr double BlockSeconds = static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate;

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
        const int type = glo->getParaVal(0, G::effXType(k));
        VariatorInst_c* running = inst->getCurrentEffect(VelaInst_c::slotX0 + k);
        if (running != inst->getEffect(VelaInst_c::setSerial, type))
            wrong += "serial slot " + std::to_string(k) + " (its parameter says " + std::to_string(type) + "); ";
        else if (running && !running->isReady())
            wrong += "serial slot " + std::to_string(k) + " not ready; ";
        for (int j = 0; j < k; ++j)
            if (glo->getParaVal(0, G::effXType(j)) == type)
                wrong += "serial slots " + std::to_string(j) + " and " + std::to_string(k) + " alike; ";
    }
    return wrong;
}

// Every serial slot on: the chain the audio renders is the one switched.
void serialSlotsOn(VelaPlayer& p)
{
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
        p.setGlobal(G::gpEffXOn0 + 2 * k, 1);
}

// What a host's user-interface thread does beside the rendering, operation
// n of a stream from r: loads the plug-in's own bank and program chunks,
// writes a routing and effect types, picks programs, and idles.
struct InterfaceThread
{
    explicit InterfaceThread(VelaPlayer& p) : p(p), bank(p.chunk(false)), program(p.chunk(true)) {}
    void operator()(int n, uint32_t& r)
    {
        AEffect* e = p.effect();
        switch (n % 5) {
        case 0:
        case 3: {
            std::vector<unsigned char> copy = n % 5 ? program : bank;
            p.call(effSetChunk, n % 5 ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data());
            break;
        }
        case 1:
            e->setParameter(e, VelaExt::RoutingEntry0 + static_cast<int>(xorshift32(r) % 2),
                            static_cast<float>(xorshift32(r) % 3) / 2.0f);
            break;
        case 2:
            p.call(effSetProgram, 0, static_cast<intptr_t>(xorshift32(r) % 3));
            break;
        default:
            e->setParameter(e, VelaExt::EffectTypeEntry0 + static_cast<int>(xorshift32(r) % 6),
                            static_cast<float>(xorshift32(r) % 12) / 11.0f);
            break;
        }
        p.call(effIdle);
    }
    VelaPlayer& p;
    const std::vector<unsigned char> bank;
    const std::vector<unsigned char> program;
};

using AutomationPhrase::Asker;
using AutomationPhrase::differences;
using AutomationPhrase::Idle;
using AutomationPhrase::idleAs;

std::vector<float> renderPhrase(Idle idle, bool asker)
{
    VelaPlayer p(VelaPlayer::Block, false, idleAs(idle));
    AutomationPhrase::prepare(p);
    std::unique_ptr<Asker> beside = asker ? std::make_unique<Asker>(p) : nullptr;
    std::vector<float> out = AutomationPhrase::render(p);
    beside.reset();
    EXPECT_EQ(mismatches(p), "");
    return out;
}

} // namespace

// The phrase of routings, effect types and values automated between blocks
// (and an effect type moved by a controller inside one) renders the very
// same samples with no other thread and no idle work, with the engine's
// timer doing the idle rounds, and beside a thread that asks for displays
// and values and gives idle calls the whole time. The editor's drawing
// joins them in the editor's thread tests.
TEST(AutomatedStructure, ThePhraseRendersTheSameWhateverRunsBeside)
{
    const std::vector<float> reference = renderPhrase(Idle::None, false);
    float peak = 0.0f;
    for (const float x : reference)
        peak = std::max(peak, std::fabs(x));
    ASSERT_GT(peak, 0.05f) << "the phrase must sound";
    EXPECT_EQ(differences(renderPhrase(Idle::Timer, false), reference), "") << "with the engine's idle timer";
    EXPECT_EQ(differences(renderPhrase(Idle::Timer, true), reference), "") << "beside a thread that asks";
    EXPECT_EQ(differences(renderPhrase(Idle::None, true), reference), "") << "beside a thread that asks, no timer";
}

// The same phrase rendered by another process (this program started again
// for the test below) gives the same samples.
TEST(AutomatedStructure, ThePhraseRendersTheSameInAnotherProcess)
{
    TestSupport::TempDir dir;
    const std::string file = dir.file("phrase.f32");
    const std::string command = "TESSEL_PHRASE_OUT='" + file + "' /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=AutomatedStructure.RendersThePhraseIntoAFile --runner-display=none"
                                " > '" + dir.file("log.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << TestSupport::readFile(dir.file("log.txt"));
    const std::string bytes = TestSupport::readFile(file);
    std::vector<float> there(bytes.size() / sizeof(float));
    std::memcpy(there.data(), bytes.data(), there.size() * sizeof(float));
    EXPECT_EQ(differences(there, renderPhrase(Idle::Timer, true)), "");
}

// The other process's half of the test above (nothing without its file).
TEST(AutomatedStructure, RendersThePhraseIntoAFile)
{
    const char* file = std::getenv("TESSEL_PHRASE_OUT");
    if (!file)
        GTEST_SKIP() << "run by ThePhraseRendersTheSameInAnotherProcess";
    const std::vector<float> out = renderPhrase(Idle::None, false);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
}

// An effect type written between blocks is heard from the very next block,
// whatever the timer and the host's other threads do: up to it the render
// is the one without the write, and that block already differs.
TEST(AutomatedStructure, ASwitchIsHeardFromTheBlockAfterItsWrite)
{
    constexpr int Switch = 40; // the block the write comes before
    const auto play = [](bool write) {
        // The engine's timer idles and another thread asks meanwhile: the
        // switch is still made at its block.
        VelaPlayer p(VelaPlayer::Block, false, idleAs(Idle::Timer));
        Asker asker(p);
        AEffect* e = p.effect();
        p.setGlobal(G::gpEffXOn0, 1);
        p.setGlobal(G::effXType(0), VelaInst_c::fxParamEQ);
        for (const int key : {48, 52, 55, 60})
            p.noteOn(key);
        std::vector<std::array<std::vector<float>, 2>> blocks(Switch + 4);
        for (int b = 0; b < static_cast<int>(blocks.size()); ++b) {
            if (write && b == Switch)
                e->setParameter(e, VelaExt::EffectTypeEntry0 + 2,
                                static_cast<float>(VelaInst_c::fxGator) / (VelaInst_c::NumFxTypes - 1));
            p.render(BlockSeconds, blocks[static_cast<size_t>(b)]);
        }
        return blocks;
    };
    const auto plain = play(false);
    const auto switched = play(true);
    int first = -1;
    for (int b = 0; b < static_cast<int>(plain.size()) && first < 0; ++b)
        if (switched[static_cast<size_t>(b)] != plain[static_cast<size_t>(b)])
            first = b;
    EXPECT_EQ(first, Switch) << "the first block that sounds otherwise";
}

namespace {
// The first serial slot's type written to the gate, as the host writes it.
constexpr float Gator = static_cast<float>(VelaInst_c::fxGator) / (VelaInst_c::NumFxTypes - 1);

// The first serial slot on the parametric EQ, then blocks rendered, then the
// plug-in switched off when asked.
void playThenSwitch(VelaPlayer& p, int blocksBefore, bool switchedOff)
{
    p.setGlobal(G::effXType(0), VelaInst_c::fxParamEQ);
    std::array<std::vector<float>, 2> out;
    p.render(blocksBefore * BlockSeconds, out);
    if (switchedOff)
        p.call(effMainsChanged, 0, 0);
}

} // namespace

// Only blocks say that blocks are coming: a host that switched the plug-in
// on and renders nothing, or switched it off, has an effect type made as it
// writes it; while it renders (after a switch-off too), the write waits for
// the next block.
TEST(AutomatedStructure, AWriteIsMadeAtOnceUntilBlocksComeAndThenAtTheNextBlock)
{
    struct Case
    {
        const char* what;
        int blocksBefore;
        bool switchedOff;
        bool atOnce;
    };
    const Case cases[] = {
        {"switched on, nothing rendered", 0, false, true},
        {"rendering", 2, false, false},
        {"switched off after rendering", 2, true, true},
        {"rendering after a switch-off", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VelaPlayer p(VelaPlayer::Block, false, idleAs(Idle::None));
        AEffect* e = p.effect();
        std::array<std::vector<float>, 2> out;
        playThenSwitch(p, c.blocksBefore, c.switchedOff);
        if (c.switchedOff && !c.atOnce)
            p.render(BlockSeconds, out); // a host that renders without switching on
        e->setParameter(e, VelaExt::EffectTypeEntry0 + 2, Gator);
        EXPECT_FLOAT_EQ(e->getParameter(e, VelaExt::EffectTypeEntry0 + 2), Gator) << "the host reads its write";
        Part_c* glo = p.plugin().getModule(0);
        EXPECT_EQ(glo->getParaVal(0, G::effXType(0)) == VelaInst_c::fxGator, c.atOnce);
        if (!c.atOnce) {
            p.render(BlockSeconds, out);
            EXPECT_EQ(glo->getParaVal(0, G::effXType(0)), VelaInst_c::fxGator) << "made by the next block";
        }
    }
}

namespace {
std::atomic<int64_t> testClockMs{0};
int64_t testClock()
{
    return testClockMs.load();
}
} // namespace

// A write its writer could not make (a render lock held elsewhere just then)
// waits for the first block, never for an idle round while a block may come,
// however long none came: a round that kept the audio out to make it could
// silence that block (the host's first, too) and would move the write off its
// block by the wall clock. The idle round makes it only while the plug-in is
// switched off; a block after the switch-off says blocks come again.
TEST(AutomatedStructure, TheIdleRoundLeavesAWaitingWriteToTheBlockThatMayCome)
{
    struct Case
    {
        const char* what;
        bool switchedOff;
        int blocksBefore;
        int idleAfterMs;
        bool byIdle;
        bool renderedAfterOff = false;
    };
    const Case cases[] = {
        {"switched on, nothing rendered yet", false, 0, 0, false},
        {"rendering", false, 2, 0, false},
        {"switched on, nothing rendered for seconds", false, 0, 3 * IdleTakeoverMs, false},
        {"rendering, then nothing for seconds", false, 2, 3 * IdleTakeoverMs, false},
        {"switched off", true, 2, 0, true},
        {"rendering after a switch-off, then nothing for seconds", true, 2, 3 * IdleTakeoverMs, false, true},
    };
    OsLib_c::setMillisecondSource(&testClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testClockMs = 1000;
        VelaPlayer p(VelaPlayer::Block, false, idleAs(Idle::None));
        AEffect* e = p.effect();
        std::array<std::vector<float>, 2> out;
        playThenSwitch(p, c.blocksBefore, c.switchedOff);
        if (c.renderedAfterOff)
            p.render(BlockSeconds, out);
        p.call(effIdle); // the round sees the blocks and the switch-on now
        {
            TestSupport::HeldElsewhere held(
                [&p] { return std::make_unique<LockHeld>(p.instrument()->renderLock); });
            ASSERT_TRUE(held.began);
            e->setParameter(e, VelaExt::EffectTypeEntry0 + 2, Gator);
        }
        Part_c* glo = p.plugin().getModule(0);
        ASSERT_EQ(glo->getParaVal(0, G::effXType(0)), VelaInst_c::fxParamEQ) << "made beside the held lock";
        testClockMs = 1000 + c.idleAfterMs;
        p.call(effIdle);
        EXPECT_EQ(glo->getParaVal(0, G::effXType(0)) == VelaInst_c::fxGator, c.byIdle) << "made by the idle round";
        if (c.switchedOff && !c.renderedAfterOff)
            p.call(effMainsChanged, 0, 1);
        p.render(BlockSeconds, out);
        EXPECT_EQ(glo->getParaVal(0, G::effXType(0)), VelaInst_c::fxGator) << "made by the next block";
    }
    OsLib_c::setMillisecondSource(nullptr);
}

// A host that renders on whichever of two threads is free, each writing its
// automation (routings, a cutoff, effect types through their second
// entries) before its block, while a third thread writes effect types and
// routings itself and loads bank and program chunks: nothing hangs, the
// threads that render never wait for anything, and afterwards the routes
// and effects match the parameters.
TEST(AutomatedStructure, APoolOfAudioThreadsNeverWaitsBesideLoadsAndWrites)
{
    VelaPlayer p;
    AEffect* e = p.effect();
    serialSlotsOn(p);
    InterfaceThread interface(p);
    const int blocks = Sanitized ? 600 : 4000;
    const int uiTarget = Sanitized ? 10 : 40;
    constexpr int Automated[] = {VelaExt::RoutingEntry0, VelaExt::FilterCutoffEntry0,
                                 VelaExt::EffectTypeTwinEntry0, VelaExt::EffectTypeTwinEntry0 + 2,
                                 VelaExt::EffectTypeTwinEntry0 + 5};
    std::atomic<int> turn{0}; // the next block; even ones on pool thread 0
    std::atomic<bool> finished{false};
    std::atomic<int> waited{0};
    std::atomic<int> poolDone{0};
    std::atomic<int> uiOps{0};
    auto pool = [&](int self) {
        const uint64_t waitsBefore = ThreadWaits::count();
        std::array<std::vector<float>, 2> out;
        uint32_t r = 17u + static_cast<uint32_t>(self);
        for (;;) {
            int b = turn.load();
            while (b % 2 != self && !finished.load())
                b = (std::this_thread::yield(), turn.load());
            if (finished.load())
                break;
            // Enough blocks, and the other thread has done its share.
            if (b >= blocks && uiOps.load() >= uiTarget) {
                finished = true;
                break;
            }
            for (int k = 0; k < 2; ++k)
                e->setParameter(e, Automated[xorshift32(r) % std::size(Automated)],
                                static_cast<float>(xorshift32(r) % 12) / 11.0f);
            if (b % 16 == 0)
                p.noteOn(48 + b / 16 % 24);
            out[0].clear();
            out[1].clear();
            p.render(BlockSeconds, out);
            turn = b + 1;
        }
        waited += static_cast<int>(ThreadWaits::count() - waitsBefore);
        ++poolDone;
    };
    std::thread first(pool, 0);
    std::thread second(pool, 1);
    std::thread ui([&] {
        uint32_t r = 5;
        for (int n = 0; poolDone.load() < 2; ++n, ++uiOps)
            interface(n, r);
    });
    // A bound that only a hang reaches: it fails the run instead of waiting
    // for ever (the threads still reference this frame).
    if (!eventually([&] { return poolDone.load() == 2; }, std::chrono::minutes(5))) {
        ADD_FAILURE() << "the threads that render hung at block " << turn.load();
        std::fflush(nullptr);
        std::_Exit(1);
    }
    first.join();
    second.join();
    ui.join();
    EXPECT_EQ(waited.load(), 0) << "waits of the threads that render";
    std::array<std::vector<float>, 2> out;
    p.render(BlockSeconds, out);
    EXPECT_EQ(mismatches(p), "");
}

// Routings and effect types written from the host's rendering thread
// between blocks while the user-interface thread loads chunks, writes a
// routing and effect types of its own and picks programs: however they
// meet, after the next block the routes, the send effects and the serial
// order match the parameters. Bounded by work; TESSEL_CHAOS_SECONDS runs
// further rounds.
TEST(AutomatedStructure, ChangesBesideLoadsOnTheInterfaceThreadEndMatchingTheParameters)
{
    VelaPlayer p;
    AEffect* e = p.effect();
    serialSlotsOn(p);
    InterfaceThread interface(p);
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
                const int entry = AutomationPhrase::Structure[xorshift32(r) % std::size(AutomationPhrase::Structure)];
                e->setParameter(e, entry, static_cast<float>(xorshift32(r) % 12) / 11.0f);
                if (b % 8 == 0)
                    p.noteOn(48 + b / 8 % 24);
                if (b % 8 == 5)
                    p.noteOff(48 + b / 8 % 24);
                out[0].clear();
                out[1].clear();
                p.render(BlockSeconds, out);
            }
            audioDone = true;
        });
        uint32_t r = seed * 374761393u + 3u;
        for (int n = 0; !audioDone; ++n, ++uiOps)
            interface(n, r);
        audio.join();
        // The next block makes what waited for it.
        std::array<std::vector<float>, 2> out;
        p.render(BlockSeconds, out);
        EXPECT_EQ(mismatches(p), "") << "round " << seed;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= TestSupport::chaosSeconds())
            break;
    }
}

// Writes made while another thread holds the audio out wait: none is made
// while the hold runs (not even by a block the hold keeps silent), the host
// reads each one back at once, and when the hold ends each entry holds the
// value the same writes leave with nothing in their way.
TEST(AutomatedStructure, WritesDuringAHoldWaitAndEndAsWithNothingInTheWay)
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
    std::array<std::vector<float>, 2> out;
    VelaPlayer reference;
    reference.render(BlockSeconds, out);
    for (const Write& w : writes)
        reference.effect()->setParameter(reference.effect(), w.entry, w.value);
    reference.render(BlockSeconds, out);

    VelaPlayer p;
    AEffect* e = p.effect();
    p.render(BlockSeconds, out);
    std::map<int, float> made;
    for (const Write& w : writes)
        made[w.entry] = p.made(w.entry);
    {
        HoldOnAnotherThread hold(p.plugin());
        for (const Write& w : writes)
            e->setParameter(e, w.entry, w.value);
        for (const auto& [entry, value] : made)
            EXPECT_EQ(p.made(entry), value) << "entry " << entry << " made beside the hold";
        // The host reads back at once what its writes will leave: the last
        // value of each, the serial types as their make sorts them.
        for (const auto& [entry, value] : made)
            EXPECT_EQ(e->getParameter(e, entry), reference.effect()->getParameter(reference.effect(), entry))
                << "entry " << entry << " not answered at once";
        p.render(BlockSeconds, out);
        for (const auto& [entry, value] : made)
            EXPECT_EQ(p.made(entry), value) << "entry " << entry << " made by a block kept out";
    }
    p.render(BlockSeconds, out);
    for (const auto& [entry, value] : made)
        EXPECT_EQ(e->getParameter(e, entry), reference.effect()->getParameter(reference.effect(), entry))
            << "entry " << entry;
    EXPECT_EQ(mismatches(p), "");
}

// A write that waits never undoes a change made after it: another thread's
// write, a program loaded across a switch-off, a chunk.
TEST(AutomatedStructure, ANewerWriteOrALoadAfterAWaitingWriteKeepsItsValue)
{
    constexpr int Entry = VelaExt::FxWetEntry0; // a wet level: in every program
    struct Case
    {
        const char* what;
        // After the audio thread's write of 0.9 waits behind a hold of
        // another thread: what the host does next, on its other thread.
        std::function<void(VelaPlayer&, const std::vector<unsigned char>& program)> then;
        float expected;
    };
    const Case cases[] = {
        {"the user interface writes after the hold",
         [](VelaPlayer& p, auto&) { p.plugin().setParameterAutomated(Entry, 0.1f); }, 0.1f},
        {"the host writes from its other thread after the hold",
         [](VelaPlayer& p, auto&) { p.effect()->setParameter(p.effect(), Entry, 0.1f); }, 0.1f},
        {"switched off, a program loaded, switched on",
         [](VelaPlayer& p, const std::vector<unsigned char>& program) {
             p.call(effMainsChanged, 0, 0);
             std::vector<unsigned char> copy = program;
             p.call(effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data());
             p.call(effMainsChanged, 0, 1);
         },
         0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VelaPlayer p;
        AEffect* e = p.effect();
        std::array<std::vector<float>, 2> out;
        p.render(BlockSeconds, out);
        e->setParameter(e, Entry, 0.4f);
        const std::vector<unsigned char> program = p.chunk(true); // holds 0.4
        p.render(BlockSeconds, out);
        {
            HoldOnAnotherThread hold(p.plugin());
            e->setParameter(e, Entry, 0.9f);
        }
        // The other thread's part, done before the next block as a host
        // orders them.
        std::thread([&] { c.then(p, program); }).join();
        p.render(BlockSeconds, out);
        p.render(BlockSeconds, out);
        // A wet level has 1000 steps under a curve: near, not equal.
        EXPECT_NEAR(e->getParameter(e, Entry), c.expected, 0.01f);
        EXPECT_NEAR(p.plugin().getParameterCore(Entry, true), c.expected, 0.01f);
    }
}

// A song saved while the host has switched the plug-in off holds the last
// value written before it, also one that waited behind a hold.
TEST(AutomatedStructure, AChunkSavedDuringAStopHoldsTheLastValueWrittenBeforeIt)
{
    constexpr int Entry = VelaExt::FxWetEntry0 + 1;
    VelaPlayer p;
    AEffect* e = p.effect();
    std::array<std::vector<float>, 2> out;
    p.render(BlockSeconds, out);
    {
        HoldOnAnotherThread hold(p.plugin());
        e->setParameter(e, Entry, 0.2f);
        e->setParameter(e, VelaExt::EffectTypeEntry0, 6.0f / 11.0f);
    }
    p.call(effMainsChanged, 0, 0);
    const std::vector<unsigned char> song = p.chunk(false);
    VelaPlayer fresh;
    std::vector<unsigned char> copy = song;
    fresh.call(effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
    EXPECT_NEAR(fresh.effect()->getParameter(fresh.effect(), Entry), e->getParameter(e, Entry), 1e-6f);
    EXPECT_NEAR(fresh.effect()->getParameter(fresh.effect(), Entry), 0.2f, 0.01f);
    EXPECT_EQ(fresh.plugin().getParaVal(VelaExt::EffectTypeEntry0), 6);
}

// During one long hold a host automates one entry thousands of times, then
// another once, and every effect type in turn: when the hold ends each
// entry holds its last value and each entry's change ran once, not once per
// write.
TEST(AutomatedStructure, AfterAHoldEachEntryIsMadeOnceWithItsLastValue)
{
    class Counting : public Vela_c
    {
    public:
        Counting() : Vela_c(&EngineTestHost::callback, false) {}
        void postprocessParaChange(int set, Part_c* part, int index) override
        {
            if (counting.load() && part == getModule(0) && index >= 0 && index < VelaGlo_c::ParaCount)
                ++runs[static_cast<size_t>(index)];
            Vela_c::postprocessParaChange(set, part, index);
        }
        std::atomic<bool> counting{false};
        std::array<std::atomic<int>, VelaGlo_c::ParaCount> runs{};
    };
    VelaPlayer p(VelaPlayer::Block, false, [](bool) { return std::make_unique<Counting>(); });
    auto& vela = static_cast<Counting&>(p.plugin());
    AEffect* e = p.effect();
    std::array<std::vector<float>, 2> out;
    p.render(BlockSeconds, out);
    constexpr int Repeated = VelaExt::FxWetEntry0;
    constexpr int Once = VelaExt::FxWetEntry0 + 3;
    {
        HoldOnAnotherThread hold(vela);
        vela.counting = true;
        for (int n = 0; n < 2000; ++n)
            e->setParameter(e, Repeated, static_cast<float>(n % 100) / 99.0f);
        e->setParameter(e, Once, 0.25f);
        for (int n = 0; n < 1024; ++n)
            e->setParameter(e, VelaExt::EffectTypeEntry0 + n % 6, static_cast<float>(n % 12) / 11.0f);
    }
    p.render(BlockSeconds, out);
    vela.counting = false;
    EXPECT_NEAR(e->getParameter(e, Repeated), 1999 % 100 / 99.0f, 1e-3f);
    EXPECT_NEAR(e->getParameter(e, Once), 0.25f, 1e-3f);
    EXPECT_EQ(vela.runs[G::gpFxWet0], 1);
    EXPECT_EQ(vela.runs[G::gpFxWet0 + 3], 1);
    EXPECT_EQ(vela.runs[G::gpEffType0], 1);
    EXPECT_EQ(vela.runs[G::gpEffType1], 1);
    EXPECT_EQ(mismatches(p), "");
}

// The host's rendering thread automates values between blocks while
// another host thread sets sample rates and block sizes, as some hosts do
// while they keep processing. The rate re-sizes the delay lines and work
// blocks that the writes' change hooks read: no write is made beside it,
// none is lost, and every sample stays finite. Bounded by work.
TEST(AutomatedStructure, WritesBetweenBlocksBesideRateAndBlockSizeCallsAreAllMade)
{
    VelaPlayer p;
    AEffect* e = p.effect();
    serialSlotsOn(p);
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
        p.render(BlockSeconds, out);
        for (const auto& channel : out)
            for (const float x : channel)
                nonFinite += std::isfinite(x) ? 0 : 1;
    }
    stop = true;
    host.join();
    EXPECT_GE(calls.load(), rateCalls);
    EXPECT_EQ(nonFinite, 0u);
    p.call(effSetSampleRate, 0, 0, nullptr, VelaPlayer::Rate);
    p.render(BlockSeconds, out);
    // A write lost would leave its entry elsewhere than its last value:
    // writing that value again would move it.
    for (const auto& [entry, value] : last) {
        const float now = p.plugin().getParameterCore(entry, true);
        e->setParameter(e, entry, value);
        EXPECT_EQ(p.plugin().getParameterCore(entry, true), now) << "entry " << entry;
    }
}

// A host that renders on its user-interface thread (warm-up, an offline
// bounce) and then uses the same thread for what a user interface does:
// programs, chunks, displays and texts, beside the engine's timer doing its
// idle rounds. Those calls take their locks there as anywhere (the
// ThreadSanitizer build reports any race).
TEST(AutomatedStructure, AThreadThatRenderedThenServesTheUserInterface)
{
    StartupPrograms folder{"Alpha", "Beta", "Gamma"};
    VelaPlayer p(VelaPlayer::Block, false, idleAs(Idle::Timer));
    AEffect* e = p.effect();
    std::array<std::vector<float>, 2> out;
    p.render(10 * BlockSeconds, out);
    const std::vector<unsigned char> program = p.chunk(true);
    char text[ParameterTextAnswerSize];
    const int rounds = Sanitized ? 20 : 100;
    for (int n = 0; n < rounds; ++n) {
        p.call(effSetProgram, 0, n % 3);
        std::vector<unsigned char> copy = program;
        if (n % 5 == 0)
            p.call(effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data());
        for (int entry = 0; entry < NumHostParameters; entry += 37) {
            p.call(effGetParamDisplay, entry, 0, text);
            e->getParameter(e, entry);
        }
        p.call(effGetProgramName, 0, 0, text);
        p.plugin().setParameterAutomated(VelaExt::FxWetEntry0, static_cast<float>(n % 10) / 9.0f);
    }
    p.render(BlockSeconds, out);
    EXPECT_EQ(mismatches(p), "");
}
