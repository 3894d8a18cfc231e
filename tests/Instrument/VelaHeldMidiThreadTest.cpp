// MIDI that the host sends while another of its threads keeps the audio out
// (a sample rate, a block size, a chunk or program load: every AudioHold).
// A hold works on the voices as if it were the audio thread, so what arrives
// meanwhile is only parked; the first block after the hold plays it. Nothing
// is lost while the parking room lasts, and nothing is kept from before the
// engine was first ready, across a suspend or across a MIDI reset.
#include "EngineTestHost.h"
#include "OsLib.h"
#include "PolyNoteTable.h"
#include "Vela.h"
#include "VelaPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using TestSupport::eventually;

// The instrument, counting the notes it starts by key (on the audio thread:
// atomics only).
class CountingVela : public Vela_c
{
public:
    CountingVela() : Vela_c(&EngineTestHost::callback, false) {}
    int noteOn(int ins, NoteC_c note, NoteC_c trigger) override
    {
        if (note.velocity > 0)
            started[note.note & 127].fetch_add(1);
        return Vela_c::noteOn(ins, note, trigger);
    }
    int startedTotal() const
    {
        int n = 0;
        for (const auto& k : started)
            n += k.load();
        return n;
    }
    std::array<std::atomic<int>, 128> started{};
    // Idle rounds then come only from the host's idle calls.
    void stopIdleTimer() { idleTimer.stopTimer(); }
};

// The counting plug-in played as a host plays it (VelaPlayer). The test's
// own thread is the host's audio thread.
class MidiRig : public VelaPlayer
{
public:
    MidiRig() : VelaPlayer(Block, false, [](bool) { return std::make_unique<CountingVela>(); }) {}

    CountingVela& counting() { return static_cast<CountingVela&>(plugin()); }

    // The messages as one event list, at rising frames of the coming block.
    void send(const std::vector<std::array<unsigned char, 3>>& messages)
    {
        std::vector<Message> list;
        for (size_t i = 0; i < messages.size(); ++i)
            list.push_back({messages[i][0], messages[i][1], messages[i][2],
                            static_cast<int>(std::min<size_t>(i * 8, Block - 1))});
        midi(list);
    }
    // The messages in event lists of up to 256, as a host hands a block's
    // events, the last list with what is left.
    void sendInLists(const std::vector<std::array<unsigned char, 3>>& messages)
    {
        for (size_t at = 0; at < messages.size(); at += 256)
            send({messages.begin() + static_cast<long>(at),
                  messages.begin() + static_cast<long>(std::min(at + 256, messages.size()))});
    }

    // Renders one block; its peak magnitude over the first two outputs.
    float block()
    {
        std::array<std::vector<float>, 2> out;
        render(static_cast<double>(Block) / Rate, out);
        float peak = 0.0f;
        for (const auto& channel : out)
            for (const float x : channel)
                peak = std::max(peak, std::fabs(x));
        return peak;
    }
    void blocks(int n)
    {
        for (int i = 0; i < n; ++i)
            block();
    }

    // Voices the voice table holds down on key. Thread: as held().
    int voicesOn(int key)
    {
        int n = 0;
        const PolyNoteTable_c* table = plugin().getPolyNoteTable();
        for (int v = 0; v < table->getVoiceCount(); ++v)
            if (const PolyNote_t* entry = table->get(v); entry->state == NoteStateOn && entry->note == key)
                ++n;
        return n;
    }
    // Keys the voice table holds down. Thread: the audio thread, or any
    // while no block runs.
    std::vector<int> held()
    {
        std::vector<int> keys;
        const PolyNoteTable_c* table = plugin().getPolyNoteTable();
        for (int v = 0; v < table->getVoiceCount(); ++v)
            if (const PolyNote_t* entry = table->get(v); entry->state == NoteStateOn)
                keys.push_back(entry->note);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }
};

} // namespace

TEST(HeldMidi, WhatArrivesDuringAHoldIsOnlyParkedAndTheFirstBlockAfterItPlaysIt)
{
    MidiRig rig;
    rig.noteOn(60);
    rig.blocks(4);
    ASSERT_EQ(rig.held(), std::vector<int>{60});
    {
        HoldOnAnotherThread hold(rig.plugin());
        rig.send({{0x80, 60, 0}, {0x90, 64, 100}, {0xB0, 1, 90}});
        // The block under the hold renders nothing and starts nothing.
        EXPECT_LT(rig.block(), 1e-5f);
        EXPECT_EQ(rig.counting().started[64].load(), 0) << "handed to the instrument while the hold ran";
    }
    rig.block();
    EXPECT_EQ(rig.counting().started[64].load(), 1);
    EXPECT_EQ(rig.held(), std::vector<int>{64}) << "the note-off parked with the note-on";
    EXPECT_GT(rig.block(), 1e-3f);
}

// What is parked and then not played: each row parks a note-on during a
// hold, then does what the row says before the next block.
TEST(HeldMidi, NothingIsKeptFromBeforeTheFirstReadyStateAcrossASuspendOrAMidiReset)
{
    struct Case
    {
        const char* what;
        bool renderFirst;                   // the engine has been ready once
        std::function<void(MidiRig&)> then; // after the hold, before the next block
        int played;                         // how often the parked note starts
    };
    const Case cases[] = {
        {"a plain hold (the note plays)", true, [](MidiRig&) {}, 1},
        {"before the engine was first ready", false, [](MidiRig&) {}, 0},
        {"a suspend and resume", true,
         [](MidiRig& r) {
             r.call(effMainsChanged, 0, 0);
             r.call(effMainsChanged, 0, 1);
         },
         0},
        {"a resume, whose MIDI reset ends what came before it", true, [](MidiRig& r) { r.call(effMainsChanged, 0, 1); },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiRig rig;
        if (c.renderFirst)
            rig.blocks(2);
        {
            HoldOnAnotherThread hold(rig.plugin());
            rig.noteOn(67);
        }
        c.then(rig);
        rig.blocks(2);
        EXPECT_EQ(rig.counting().started[67].load(), c.played);
        EXPECT_EQ(rig.held().size(), static_cast<size_t>(c.played));
    }
}

TEST(HeldMidi, AFullParkingRoomStillEndsEveryNoteAndSaysOnceWhatItDropped)
{
    MidiRig rig;
    rig.blocks(2);
    // Far more note-ons than the room keeps besides note-offs, on 20 keys,
    // then a note-off for each key.
    constexpr int Keys = 20;
    constexpr int Dropped = 116;
    std::vector<std::array<unsigned char, 3>> flood;
    for (int i = 0; i < ParkedEventOtherLimit + Dropped; ++i)
        flood.push_back({0x90, static_cast<unsigned char>(40 + i % Keys), 100});
    std::vector<std::array<unsigned char, 3>> ends;
    for (int k = 0; k < Keys; ++k)
        ends.push_back({0x80, static_cast<unsigned char>(40 + k), 0});
    const auto floodDuringAHold = [&](bool thenEnd) {
        HoldOnAnotherThread hold(rig.plugin());
        rig.send(flood);
        if (thenEnd)
            rig.send(ends);
    };
    testing::internal::CaptureStderr();
    floodDuringAHold(true);
    rig.blocks(4);
    rig.call(effIdle);
    EXPECT_EQ(rig.counting().startedTotal(), ParkedEventOtherLimit);
    EXPECT_EQ(rig.held(), std::vector<int>{}) << "a note-off dropped with the room full of note-ons";
    floodDuringAHold(false); // a second overflow is not told again
    rig.blocks(4);
    rig.call(effIdle);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.held().size(), static_cast<size_t>(Keys));
    size_t lines = 0;
    for (size_t at = told.find("MIDI event(s) were dropped"); at != std::string::npos;
         at = told.find("MIDI event(s) were dropped", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << told;
    EXPECT_NE(told.find(std::to_string(Dropped) + " MIDI event(s)"), std::string::npos) << told;
}

// Whatever fills the parking room during a hold, the messages that end
// notes still end them, in their place: a sustain release, a panic of every
// note-off, controllers 123..127 and a system reset have places of their
// own, and one that finds those taken leaves a release mark that is handed
// on after the events parked before it.
TEST(HeldMidi, EveryReleaseEndsItsNotesWhateverFillsTheRoom)
{
    using Messages = std::vector<std::array<unsigned char, 3>>;
    // note-offs for keys that sound nowhere, enough to take every place kept
    // for releases
    Messages stray;
    for (int i = 0; i < ParkedEventCapacity - ParkedEventOtherLimit; ++i)
        stray.push_back({static_cast<unsigned char>(0x80 | (i / 128 % 4 + 4)), static_cast<unsigned char>(i % 128), 0});
    Messages bends;
    for (int i = 0; i < 399; ++i)
        bends.push_back({0xE0, static_cast<unsigned char>(i % 128), 80});
    bends.push_back({0xE0, 0, 64}); // the bend centred again
    Messages panic;
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
            panic.push_back({static_cast<unsigned char>(0x80 | channel), static_cast<unsigned char>(key), 0});
    const auto cat = [](Messages a, const Messages& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char* what;
        Messages before; // played (and rendered) before the hold
        Messages during; // sent while another thread holds the audio out
    };
    const Case cases[] = {
        {"a pedal release behind 400 bends",
         {{0xB0, 64, 127}, {0x90, 60, 100}, {0x90, 64, 100}, {0x80, 60, 0}, {0x80, 64, 0}},
         cat(bends, {{0xB0, 64, 0}})},
        {"a panic of 16 x 128 note-offs", {{0x90, 60, 100}, {0x9F, 62, 100}, {0x9F, 127, 100}}, panic},
        {"all notes off on every channel behind a room of releases",
         {{0x90, 48, 100}, {0x95, 50, 100}, {0x9F, 52, 100}},
         cat(stray,
             [] {
                 Messages m;
                 for (int channel = 0; channel < 16; ++channel)
                     m.push_back({static_cast<unsigned char>(0xB0 | channel), 123, 0});
                 return m;
             }())},
        {"a pedal release behind a room of releases",
         {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}},
         cat(stray, {{0xB0, 64, 0}})},
        {"a system reset behind a room of releases", {{0x90, 60, 100}, {0x93, 61, 100}}, cat(stray, {{0xFF, 0, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiRig rig;
        rig.blocks(2);
        rig.send(c.before);
        rig.blocks(4);
        ASSERT_FALSE(rig.held().empty());
        {
            HoldOnAnotherThread hold(rig.plugin());
            rig.sendInLists(c.during);
        }
        rig.blocks(16);
        EXPECT_EQ(rig.held(), std::vector<int>{}) << "notes left sounding";
    }
}

// A release that found its places taken ends only the notes started before
// it: the same key played again after it, parked behind it, sounds.
TEST(HeldMidi, ANoteOnParkedAfterALostNoteOffOfItsKeySounds)
{
    MidiRig rig;
    rig.blocks(2);
    rig.noteOn(60);
    rig.blocks(4);
    ASSERT_EQ(rig.held(), std::vector<int>{60});
    {
        HoldOnAnotherThread hold(rig.plugin());
        std::vector<std::array<unsigned char, 3>> stray;
        for (int i = 0; i < ParkedEventCapacity - ParkedEventOtherLimit; ++i)
            stray.push_back({static_cast<unsigned char>(0x84 + i / 128 % 4), static_cast<unsigned char>(i % 128), 0});
        rig.sendInLists(stray);
        rig.send({{0x80, 60, 0}, {0x90, 60, 110}});
    }
    rig.blocks(8);
    EXPECT_EQ(rig.counting().started[60].load(), 2);
    EXPECT_EQ(rig.voicesOn(60), 1) << "the first note of the key left sounding, or the second not started";
    rig.noteOff(60);
    rig.blocks(2);
    EXPECT_EQ(rig.held(), std::vector<int>{});
}

namespace {
std::atomic<int64_t> testClockMs{1000};
int64_t testClock()
{
    return testClockMs.load();
}
} // namespace

// Drops are told when they happen, again whenever more come, but never more
// than a line a minute: a clock the test moves, no waiting for one.
TEST(HeldMidi, DropsAreToldAgainAtMostOnceAMinute)
{
    OsLib_c::setMillisecondSource(&testClock);
    MidiRig rig;
    // Only the test's idle calls tell: a round of the engine's timer would
    // tell the drops on its thread before the test listens (and the clock's
    // jumps make the timer take the idle work over).
    rig.counting().stopIdleTimer();
    ASSERT_FALSE(rig.plugin().isIdleTimerRunning());
    rig.blocks(2);
    const auto overflow = [&rig](int extra) {
        HoldOnAnotherThread hold(rig.plugin());
        std::vector<std::array<unsigned char, 3>> bends;
        for (int i = 0; i < ParkedEventOtherLimit + extra; ++i)
            bends.push_back({0xE0, static_cast<unsigned char>(i % 128), 64});
        rig.sendInLists(bends);
    };
    const auto told = [&rig](int64_t at) {
        testClockMs = at;
        testing::internal::CaptureStderr();
        rig.call(effIdle);
        return testing::internal::GetCapturedStderr();
    };
    overflow(5);
    rig.blocks(4);
    EXPECT_NE(told(2000).find("5 MIDI event(s) were dropped"), std::string::npos);
    overflow(7);
    rig.blocks(4);
    EXPECT_EQ(told(2000 + 30000), "") << "told again within a minute";
    EXPECT_NE(told(2000 + 61000).find("7 MIDI event(s) were dropped"), std::string::npos) << "a later drop untold";
    EXPECT_EQ(told(2000 + 3600000), "") << "nothing new to tell";
    OsLib_c::setMillisecondSource(nullptr);
}

// A host that sets the rate and block size it set already (at every
// switch-on, some while they keep processing) costs a sounding chord nothing.
TEST(HeldMidi, TheRateAndBlockSizeTheEngineHasAlreadySilenceNoBlockOfAChord)
{
    MidiRig rig;
    rig.send({{0x90, 48, 100}, {0x90, 55, 100}, {0x90, 64, 100}});
    rig.blocks(8);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread host([&] {
        while (!stop) {
            rig.call(effSetSampleRate, 0, 0, nullptr, VelaPlayer::Rate);
            rig.call(effSetBlockSize, 0, VelaPlayer::Block);
            ++calls;
        }
    });
    int silent = 0;
    int rendered = 0;
    // As many blocks as it takes for the other thread to call many times.
    while (rendered < 200 || (calls.load() < 200 && rendered < 200000)) {
        silent += rig.block() < 1e-3f ? 1 : 0;
        ++rendered;
    }
    stop = true;
    host.join();
    EXPECT_GE(calls.load(), 200);
    EXPECT_EQ(silent, 0) << "of " << rendered << " blocks, beside " << calls.load() << " calls";
    EXPECT_EQ(rig.held(), (std::vector<int>{48, 55, 64}));
}

// A phrase, one note every few blocks, while another host thread keeps
// calling something that holds the audio out. Every note-on starts its note
// (a load may end it again), and every note-off ends it.
TEST(HeldMidi, APhraseBesideCallsThatHoldTheAudioLosesNoNote)
{
    struct Case
    {
        const char* what;
        std::function<void(MidiRig&, int n, const std::vector<unsigned char>& bank,
                           const std::vector<unsigned char>& program)>
            op;
    };
    const Case cases[] = {
        {"sample rates",
         [](MidiRig& r, int n, auto&, auto&) {
             r.call(effSetSampleRate, 0, 0, nullptr, n % 2 ? 44100.0f : VelaPlayer::Rate);
         }},
        {"block sizes", [](MidiRig& r, int n, auto&, auto&) { r.call(effSetBlockSize, 0, 64 << (n % 8)); }},
        {"bank chunks",
         [](MidiRig& r, int, const std::vector<unsigned char>& bank, auto&) {
             std::vector<unsigned char> copy = bank;
             r.call(effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
         }},
        {"program chunks",
         [](MidiRig& r, int, auto&, const std::vector<unsigned char>& program) {
             std::vector<unsigned char> copy = program;
             r.call(effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data());
         }},
        {"program changes",
         [](MidiRig& r, int n, auto&, auto&) {
             r.call(effSetProgram, 0, n % 3);
             r.call(effIdle);
         }},
    };
    // A start-up folder of programs, so a program change loads a preset
    // file (an import, which accepts no MIDI while it runs).
    StartupPrograms folder{"Alpha", "Beta", "Gamma"};
    constexpr int Notes = 24;
    constexpr int Spacing = 6; // blocks from one note-on to the next
    constexpr int Length = 3;  // blocks a note is held
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiRig rig;
        rig.blocks(2);
        const std::vector<unsigned char> bank = rig.chunk(false);
        const std::vector<unsigned char> program = rig.chunk(true);
        ASSERT_FALSE(bank.empty());
        std::atomic<bool> stop{false};
        std::atomic<int> ops{0};
        std::thread host([&] {
            for (int n = 0; !stop; ++n) {
                c.op(rig, n, bank, program);
                ++ops;
            }
        });
        std::array<int, 128> sent{};
        for (int i = 0; i < Notes; ++i) {
            // Each note meets the other thread's work: one more call has
            // been made since the last note.
            const int seen = ops.load();
            ASSERT_TRUE(eventually([&] { return ops.load() > seen; }));
            const int key = 48 + i % 24;
            rig.noteOn(key);
            ++sent[static_cast<size_t>(key)];
            rig.blocks(Length);
            rig.noteOff(key);
            rig.blocks(Spacing - Length);
        }
        stop = true;
        host.join();
        rig.call(effSetSampleRate, 0, 0, nullptr, VelaPlayer::Rate);
        rig.blocks(4);
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(rig.counting().started[static_cast<size_t>(key)].load(), sent[static_cast<size_t>(key)])
                << "note-ons of key " << key;
        EXPECT_EQ(rig.held(), std::vector<int>{}) << "notes left sounding";
    }
}
