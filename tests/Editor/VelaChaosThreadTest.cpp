// Four threads at once through the plug-in's own entries, as busy hosts
// drive it: (a) the audio thread renders blocks with notes, controllers and
// program changes (an arpeggiator and a step-sequencer program among them)
// and automates the effects' wet levels, routings and effect types between
// blocks;
// (b) a host thread automates host parameters, routings, effect types and
// the serial effect order among them; (c) the user-interface thread idles the
// editor, opens and closes it, switches its pages, drags its XY pad, picks
// effect types and the sequencer's mode from its menus and edits text
// parameters through it; (d) a thread loads chunks, the plug-in's own and
// damaged ones, switches the plug-in off and on, and sets sample rates,
// block sizes and programs. The engine's idle timer
// runs beside them (the host gives no idle).
//
// What must hold: nothing the audio thread renders is non-finite, and the
// loudest sample is no louder than the very same operations make when one
// thread runs them one after another, in the order the threads met in. The
// other threads' operations reach the plug-in one at a time (its engine
// lock; the test's own lock around each keeps their order known), and the
// audio thread notes for each block which of them had ended before it began
// and which had begun before it ended. One thread then replays the same
// operations in that order with the same blocks between them, once with the
// operations under way during a block before it and once after it, and the
// louder replay is the ceiling. HeadroomDb above it allows for what a replay
// cannot repeat exactly: a value that lands inside a block rather than
// between blocks, a block that a load kept silent (its notes then start a
// block later), the engine's own idle timer. Over hundreds of rounds that
// moved the loudest sample by up to 11 dB either way, with or without the
// faults this test guards against; a block that meets a half-changed
// instrument was 20 to 54 dB louder.
//
// Bounded by work, not by time: each thread runs its stream to the end.
// The environment variable TESSEL_CHAOS_SECONDS runs further rounds with
// new streams until that many seconds have passed (docs/threads.md).
#include "CFrame.h"
#include "CVSTGUITimer.h"
#include "EngineTestHost.h"
#include "TouchControls.h"
#include "Vela.h"
#include "VelaEditor.h"
#include "VelaExtTable.h"
#include "VelaPlayer.h"
#include "TestSupport.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TestSupport::Sanitized;

constexpr int BlockFrames = 256;
constexpr int Outputs = 2;
// How far (in blocks) one thread's stream may run ahead of the others.
constexpr int Slack = 4;
// What the replay cannot repeat exactly may add to its loudest sample.
constexpr float HeadroomDb = 20.0f;

// The work of one round, per thread.
struct Work
{
    int audioBlocks;
    int parameterOps;
    int editorOps;
    int chunkOps;
};
constexpr Work FullWork{600, 1500, 160, 40};
constexpr Work SanitizedWork{160, 400, 40, 12};

struct Factory
{
    Factory() { Vela_c::setEditorFactory(&VelaEditor_c::create); }
    ~Factory() { Vela_c::setEditorFactory(nullptr); }
};

void* const NoWindow = reinterpret_cast<void*>(uintptr_t{0x7fffffff});

// The parameters the host thread automates: routings, effect types (the
// serial ones keep their order distinct, so a type write moves the others),
// effect switches and wet levels, filters and volume.
std::vector<int> automatedEntries()
{
    using namespace VelaExt;
    std::vector<int> e = {RoutingEntry0, RoutingEntry0 + 1, MainVolumeEntry};
    for (int k = 0; k < EffectSlots; ++k) {
        e.push_back(EffectTypeEntry0 + k);
        e.push_back(EffectOnEntry0 + k);
        e.push_back(FxWetEntry0 + k);
    }
    for (int p = 0; p < Paths; ++p) {
        e.push_back(FilterCutoffEntry0 + p);
        e.push_back(FilterResonanceEntry0 + p);
        e.push_back(FilterTypeEntry0 + p);
    }
    return e;
}

// A block's peak and whether everything was finite.
struct Level
{
    float peak = 0.0f;
    bool finite = true;
    void take(const Level& o)
    {
        peak = std::max(peak, o.peak);
        finite = finite && o.finite;
    }
};

class ChaosRig;

// Runs the editor thread's work inside the editor's own idle pass (a frame
// timer fires there, under the editor's mutex, as a click would).
class InPass : public CBaseObject
{
public:
    explicit InPass(ChaosRig& r) : rig(r) {}
    CMessageResult notify(CBaseObject* sender, const char* message) override;
    ChaosRig& rig;
    uint32_t seed = 1;
};

class ChaosRig
{
public:
    ChaosRig()
    {
        host.suppliesIdle = false; // the engine's timer idles beside the threads
        vela = std::make_unique<Vela_c>(&EngineTestHost::callback, false);
        e = vela->getAeffect();
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(effSetBlockSize, 0, BlockFrames);
        call(effMainsChanged, 0, 1);
        editor = dynamic_cast<VelaEditor_c*>(vela->getEditor());
        entries = automatedEntries();
        makeChunks();
    }
    ~ChaosRig()
    {
        call(effEditClose);
        if (timer) {
            timer->stop();
            timer->forget();
        }
        call(effMainsChanged, 0, 0);
    }

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }

    // The plug-in's own chunks: a program chunk each of the initial sound,
    // an arpeggiator, a step sequencer with a gate in the serial chain, and
    // routed generators with a reverb; the bank chunk; and damaged copies of
    // them all: cut short, a size field made huge, bytes flipped.
    void makeChunks()
    {
        using namespace VelaExt;
        // The sequencer's entries are the editor's, not the host's.
        const auto set = [&](int entry, float v) { vela->setParameterAutomated(entry, v); };
        chunks.push_back({chunk(true), true});
        set(ActiveStepEntry + 1, 2.0f / 10.0f); // "Up"
        set(ActiveStepEntry + 5, 1.0f / 3.0f);  // two octaves
        chunks.push_back({chunk(true), true});
        set(ActiveStepEntry + 1, 1.0f / 10.0f);  // "Mod-Only": a step pattern
        set(EffectTypeEntry0 + 2, 9.0f / 11.0f); // a gate in slot X0
        set(EffectOnEntry0 + 2, 1.0f);
        chunks.push_back({chunk(true), true});
        set(ActiveStepEntry + 1, 0.0f);
        set(RoutingEntry0, 1.0f);
        set(RoutingEntry0 + 1, 1.0f);
        set(EffectTypeEntry0, 4.0f / 11.0f);
        set(EffectOnEntry0, 1.0f);
        chunks.push_back({chunk(true), true});
        chunks.push_back({chunk(false), false});
        const size_t own = chunks.size();
        uint32_t r = 0x2545F491u;
        for (size_t i = 0; i < own; ++i) {
            const Chunk c = chunks[i]; // a copy: the pushes below move the list
            if (c.bytes.size() < 64)
                continue;
            Chunk cut = c;
            cut.bytes.resize(c.bytes.size() * (1 + i % 3) / 4);
            chunks.push_back(cut);
            Chunk huge = c;
            const size_t at = 4 * (4 + xorshift32(r) % (c.bytes.size() / 4 - 5));
            std::memcpy(&huge.bytes[at], "\x7f\xff\xff\xff", 4);
            chunks.push_back(huge);
            Chunk flipped = c;
            for (int k = 0; k < 24; ++k)
                flipped.bytes[xorshift32(r) % c.bytes.size()] ^= static_cast<unsigned char>(1 + xorshift32(r) % 255);
            chunks.push_back(flipped);
        }
    }

    std::vector<unsigned char> chunk(bool preset) { return VelaPlayer::chunkOf(e, preset); }

    // --- (a) the audio thread: block n of the stream with its MIDI.
    Level audioOp(int n, uint32_t seed)
    {
        uint32_t r = seed * 2654435761u + static_cast<uint32_t>(n) * 40503u + 1u;
        VstMidiEvent midi[4] = {};
        // Room for four events: a host hands a list as long as it needs.
        struct
        {
            VstEvents head;
            VstEvent* more[2];
        } events{};
        VstEvent** slots = events.head.events;
        int count = 0;
        const auto add = [&](unsigned char s, unsigned char d1, unsigned char d2) {
            VstMidiEvent& m = midi[count];
            m.type = kVstMidiType;
            m.byteSize = sizeof m;
            m.deltaFrames = static_cast<int32_t>(xorshift32(r) % BlockFrames);
            m.midiData[0] = static_cast<char>(s);
            m.midiData[1] = static_cast<char>(d1);
            m.midiData[2] = static_cast<char>(d2);
            slots[count] = reinterpret_cast<VstEvent*>(&m);
            ++count;
        };
        const unsigned char key = static_cast<unsigned char>(40 + (n * 7) % 36);
        if (n % 4 == 0)
            add(0x90, key, static_cast<unsigned char>(60 + xorshift32(r) % 60));
        if (n % 4 == 3)
            add(0x80, static_cast<unsigned char>(40 + ((n - 3) * 7) % 36), 0);
        // Controllers: the wheel, and assigned ones (filter envelope depth,
        // cutoff, main volume) that write parameters on the audio thread.
        static constexpr unsigned char Controllers[] = {1, 74, 80, 90, 11};
        add(0xB0, Controllers[xorshift32(r) % 5], static_cast<unsigned char>(xorshift32(r) % 128));
        if (n % 37 == 36)
            add(0xC0, static_cast<unsigned char>(xorshift32(r) % 4), 0);
        if (n % 97 == 96)
            add(0xB0, 123, 0); // all notes off
        events.head.numEvents = count;
        call(effProcessEvents, 0, 0, &events.head);
        // Automation on the rendering thread, between blocks as hosts do:
        // the effects' wet levels (a gate re-caches from its patterns), and
        // routings and effect types, which another thread's load may be
        // rewriting at that moment.
        if (n % 3 == 1)
            e->setParameter(e, VelaExt::FxWetEntry0 + static_cast<int>(xorshift32(r) % VelaExt::EffectSlots),
                            static_cast<float>(xorshift32(r) % 101) / 100.0f);
        if (n % 5 == 3) {
            const int entry = xorshift32(r) % 3 == 0 ? VelaExt::RoutingEntry0 + static_cast<int>(xorshift32(r) % 2)
                                                     : VelaExt::EffectTypeEntry0 + static_cast<int>(xorshift32(r) % 6);
            e->setParameter(e, entry, static_cast<float>(xorshift32(r) % 12) / 11.0f);
        }
        float left[BlockFrames];
        float right[BlockFrames];
        float* outs[Outputs] = {left, right};
        e->processReplacing(e, nullptr, outs, BlockFrames);
        Level level;
        for (float* out : outs)
            for (int i = 0; i < BlockFrames; ++i) {
                if (!std::isfinite(out[i]))
                    level.finite = false;
                else
                    level.peak = std::max(level.peak, std::fabs(out[i]));
            }
        return level;
    }

    // --- (b) a host thread's automation.
    void parameterOp(int n, uint32_t seed)
    {
        uint32_t r = seed * 2246822519u + static_cast<uint32_t>(n) * 3266489917u + 7u;
        const int entry = n % 3 == 2 ? static_cast<int>(xorshift32(r) % VelaExt::HostEntries)
                                     : entries[xorshift32(r) % entries.size()];
        e->setParameter(e, entry, static_cast<float>(xorshift32(r) % 1001) / 1000.0f);
        (void)e->getParameter(e, entry);
    }

    // --- (c) the user-interface thread: idle, open and close, pages, and
    // user input inside the idle pass.
    void editorOp(int n, uint32_t seed)
    {
        if (n % 23 == 22) {
            call(effEditClose);
            call(effEditOpen, 0, 0, NoWindow);
            startTimer(seed + static_cast<uint32_t>(n));
        }
        if (!timer)
            startTimer(seed + static_cast<uint32_t>(n));
        call(effEditIdle);
    }

    void startTimer(uint32_t seed)
    {
        if (timer) {
            timer->stop();
            timer->forget();
            timer = nullptr;
        }
        CFrame* frame = editor ? editor->getFrame() : nullptr;
        if (!frame)
            return;
        inPass.seed = seed;
        timer = new CVSTGUITimer(&inPass, 0, frame);
        timer->start();
    }

    // True when the view hangs in the editor's frame.
    bool shown(const CView* view) const
    {
        const CView* v = view;
        while (v->getParentView())
            v = v->getParentView();
        return v == editor->getFrame();
    }

    // Inside the editor's idle pass: what a user does with the mouse.
    void userInput(uint32_t& r)
    {
        using namespace VelaExt;
        if (!editor)
            return;
        switch (xorshift32(r) % 6) {
        case 0: // a page of the editor
            vela->setParameterAutomated(VelaEditor_c::EditPageIndex, static_cast<float>(xorshift32(r) % 8) / 7.0f);
            break;
        case 5: // the sequencer's mode: an arpeggio starts or stops
            vela->setParameterAutomated(ActiveStepEntry + 1, static_cast<float>(xorshift32(r) % 11) / 10.0f);
            break;
        case 1: { // a drag on an XY pad, when one is shown
            for (int i = 0; i < editor->getEditCount(); ++i)
                if (auto* pad = dynamic_cast<CXYVx*>(editor->getRecord(i).control); pad && shown(pad)) {
                    const CRect& area = pad->getViewSize();
                    CPoint at{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
                    pad->localToFrame(at);
                    CFrame* frame = editor->getFrame();
                    frame->platformMouseDown(at, kLButton);
                    at.offset(static_cast<CCoord>(xorshift32(r) % 21) - 10, static_cast<CCoord>(xorshift32(r) % 21) - 10);
                    frame->platformMouseMoved(at, kLButton);
                    frame->platformMouseUp(at, kLButton);
                    break;
                }
            break;
        }
        case 2: // a menu pick: an effect type or the routing
            vela->setParameterAutomated(xorshift32(r) % 2 ? EffectTypeEntry0 + static_cast<int>(xorshift32(r) % 6)
                                                            : RoutingEntry0 + static_cast<int>(xorshift32(r) % 2),
                                        static_cast<float>(xorshift32(r) % 12) / 11.0f);
            break;
        default: { // a text typed: a gate pattern, the step pattern, the program name
            char text[64] = {};
            const int kind = static_cast<int>(xorshift32(r) % 3);
            int entry = gatorPattern;
            if (kind == 1)
                entry = ActiveStepEntry;
            else if (kind == 2)
                entry = 618;
            const int length = kind == 1 ? static_cast<int>(xorshift32(r) % 40) : 1 + static_cast<int>(xorshift32(r) % 16);
            for (int k = 0; k < length; ++k)
                text[k] = static_cast<char>(kind == 0 ? (xorshift32(r) % 2 ? 'x' : '-') : 'A' + xorshift32(r) % 26);
            if (entry >= 0)
                vela->setParaString(entry, Vdx::String_c(text));
            break;
        }
        }
    }

    // --- (d) a thread that loads chunks.
    void chunkOp(int n, uint32_t seed)
    {
        uint32_t r = seed * 374761393u + static_cast<uint32_t>(n) * 668265263u + 3u;
        Chunk& c = chunks[xorshift32(r) % chunks.size()];
        std::vector<unsigned char> copy = c.bytes;
        call(effSetChunk, c.preset ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data());
        if (n % 7 == 6) {
            // The host switches the plug-in off and on (a resume recalls
            // settings and may load programs, with the audio held).
            call(effMainsChanged, 0, 0);
            call(effMainsChanged, 0, 1);
        }
        // Calls that hold the audio out while the audio thread's notes
        // arrive (they are parked and played after): a sample rate (new, or
        // the one it has), a block size, a program.
        switch (n % 4) {
        case 1:
            call(effSetSampleRate, 0, 0, nullptr, n % 8 == 1 ? 48000.0f : 44100.0f);
            break;
        case 2:
            call(effSetBlockSize, 0, BlockFrames << (n % 3));
            break;
        case 3:
            call(effSetProgram, 0, static_cast<intptr_t>(xorshift32(r) % 3));
            break;
        default:
            break;
        }
    }

    // How many operations of a stream of `total` are due once block b has
    // been rendered (they spread evenly over the blocks).
    static int due(int b, int total, int blocks)
    {
        return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(b + 1) * total / blocks, 0, total));
    }

    // The order the four threads met in: the other threads' operations in
    // the order they ran (the engine lock lets one of them into the plug-in
    // at a time; the test's own lock around each keeps that order known),
    // and for each block which of them had ended before it began and which
    // had begun before it ended.
    enum Kind { kParameter, kEditor, kChunk };
    struct Op
    {
        Kind kind;
        int n;
    };
    struct Meeting
    {
        std::vector<Op> ops;
        std::vector<int> endedBefore;  // per block
        std::vector<int> begunBefore;  // per block
    };

    void run(const Op& op, uint32_t seed)
    {
        switch (op.kind) {
        case kParameter:
            parameterOp(op.n, seed);
            break;
        case kEditor:
            editorOp(op.n, seed);
            break;
        case kChunk:
            chunkOp(op.n, seed);
            break;
        }
    }

    // The four streams on four threads at once. They keep pace with each
    // other, none more than Slack blocks' worth of its work ahead of the
    // others, so every block meets the other threads' work.
    Level concurrent(const Work& w, uint32_t seed, Meeting& met)
    {
        std::atomic<int> blocks{0}, params{0}, edits{0}, loads{0};
        std::mutex order;
        std::atomic<int> begun{0}, ended{0};
        met = Meeting{};
        met.endedBefore.assign(static_cast<size_t>(w.audioBlocks), 0);
        met.begunBefore.assign(static_cast<size_t>(w.audioBlocks), 0);
        const auto reached = [&](const std::atomic<int>& done, int total, int b) {
            return done.load() >= due(b, total, w.audioBlocks) || done.load() >= total;
        };
        // A thread about to do operation n of its stream waits until every
        // other stream has reached block (n's block - Slack).
        const auto keepPace = [&](int b) {
            const int behind = b - Slack;
            while (!(blocks.load() >= std::min(behind + 1, w.audioBlocks) && reached(params, w.parameterOps, behind) &&
                     reached(edits, w.editorOps, behind) && reached(loads, w.chunkOps, behind)))
                std::this_thread::yield();
        };
        const auto blockOf = [&](int n, int total) {
            return static_cast<int>(static_cast<int64_t>(n) * w.audioBlocks / std::max(total, 1));
        };
        const auto perform = [&](Kind kind, int n) {
            std::lock_guard<std::mutex> one(order);
            met.ops.push_back({kind, n});
            ++begun;
            run(met.ops.back(), seed);
            ++ended;
        };
        Level level;
        std::thread audio([&] {
            for (int b = 0; b < w.audioBlocks; ++b) {
                keepPace(b);
                met.endedBefore[static_cast<size_t>(b)] = ended.load();
                level.take(audioOp(b, seed));
                met.begunBefore[static_cast<size_t>(b)] = begun.load();
                ++blocks;
            }
        });
        std::thread parameters([&] {
            for (int n = 0; n < w.parameterOps; ++n) {
                keepPace(blockOf(n, w.parameterOps));
                perform(kParameter, n);
                ++params;
            }
        });
        std::thread chunkLoader([&] {
            for (int n = 0; n < w.chunkOps; ++n) {
                keepPace(blockOf(n, w.chunkOps));
                perform(kChunk, n);
                ++loads;
            }
        });
        // The test's own thread is the user-interface thread.
        for (int n = 0; n < w.editorOps; ++n) {
            keepPace(blockOf(n, w.editorOps));
            perform(kEditor, n);
            ++edits;
        }
        parameters.join();
        chunkLoader.join();
        audio.join();
        return level;
    }

    // The same operations on one thread, in the order the threads met in:
    // before each block every operation that had ended before it, and, with
    // `early`, also those that were under way while it rendered.
    Level replay(const Meeting& met, uint32_t seed, bool early)
    {
        Level level;
        size_t done = 0;
        for (size_t b = 0; b < met.endedBefore.size(); ++b) {
            const size_t upTo = static_cast<size_t>(early ? met.begunBefore[b] : met.endedBefore[b]);
            for (; done < upTo && done < met.ops.size(); ++done)
                run(met.ops[done], seed);
            level.take(audioOp(static_cast<int>(b), seed));
        }
        return level;
    }

    // Every round starts from the bank, on the arpeggiator's program.
    void resetState()
    {
        call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(effSetBlockSize, 0, BlockFrames);
        for (const int k : {4, 1})
            call(effSetChunk, chunks[k].preset ? 1 : 0, static_cast<intptr_t>(chunks[k].bytes.size()),
                 chunks[k].bytes.data());
        call(effEditOpen, 0, 0, NoWindow);
        startTimer(1);
    }

    EngineTestHost host;
    Factory factory;
    std::unique_ptr<Vela_c> vela;
    AEffect* e = nullptr;
    VelaEditor_c* editor = nullptr;
    std::vector<int> entries;
    struct Chunk
    {
        std::vector<unsigned char> bytes;
        bool preset;
    };
    std::vector<Chunk> chunks;
    InPass inPass{*this};
    CVSTGUITimer* timer = nullptr;
    int gatorPattern = -1;
};

CMessageResult InPass::notify(CBaseObject*, const char* message)
{
    if (message == kMsgTimer)
        rig.userInput(seed);
    return kMessageNotified;
}

} // namespace

TEST(ChaosThreads, FourThreadsAreNoLouderThanOneAndAlwaysFinite)
{
    ChaosRig rig;
    ASSERT_NE(rig.editor, nullptr);
    for (int i = 0; i < VelaExt::HostEntries && rig.gatorPattern < 0; ++i) {
        char name[64] = {};
        rig.call(effGetParamName, i, 0, name);
        if (std::strstr(name, "Gator") && std::strstr(name, "Left"))
            rig.gatorPattern = i;
    }
    const Work work = Sanitized ? SanitizedWork : FullWork;
    const double extra = TestSupport::chaosSeconds();
    const auto start = std::chrono::steady_clock::now();
    float worstSingle = 0.0f;
    float worstConcurrent = 0.0f;
    float worstRatio = 0.0f;
    int rounds = 0;
    const float headroom = std::pow(10.0f, HeadroomDb / 20.0f);
    for (uint32_t seed = 1;; ++seed) {
        rig.resetState();
        ChaosRig::Meeting met;
        const Level many = rig.concurrent(work, seed, met);
        Level single;
        for (const bool early : {false, true}) {
            rig.resetState();
            single.take(rig.replay(met, seed, early));
        }
        ++rounds;
        worstSingle = std::max(worstSingle, single.peak);
        worstConcurrent = std::max(worstConcurrent, many.peak);
        worstRatio = std::max(worstRatio, many.peak / std::max(single.peak, 1e-6f));
        std::printf("chaos round %d (seed %u): one thread peak %.3f, four threads peak %.3f\n", rounds, seed,
                    single.peak, many.peak);
        std::fflush(stdout);
        EXPECT_TRUE(single.finite) << "seed " << seed;
        EXPECT_TRUE(many.finite) << "seed " << seed << ": a non-finite sample with four threads";
        EXPECT_LE(many.peak, single.peak * headroom)
            << "seed " << seed << ": louder with four threads than the same operations on one";
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= extra)
            break;
    }
    std::printf("chaos: %d rounds, one thread peak %.3f, four threads peak %.3f, largest ratio %.2f\n", rounds,
                worstSingle, worstConcurrent, worstRatio);
}
