// The same MIDI gives the same sound. Which key a mono voice plays, which
// voice a note takes away and whether a note counts as legato depend on the
// order of the notes: that order is the audio stream's, so a phrase renders
// bit for bit the same in any block size and however the wall clock runs
// meanwhile: faster than the audio (a render faster than real time), not at
// all (every note in one millisecond) or in jumps. In mono the key held last
// is the one that sounds, measured by its pitch.
//
// A thread test: the engine's idle timer reads the wall clock on its own
// thread while the test renders.
#include "VelaPlayer.h"

#include "OsLib.h"
#include "PolyNoteTable.h"
#include "SignalMeasure.h"
#include "StepSeq.h"
#include "SysGlo.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Rate = VelaPlayer::Rate;

// The wall clock the engine sees while a phrase renders.
enum class Wall { Fast, Still, Jumps };
std::atomic<Wall> wallMode{Wall::Fast};
std::atomic<int64_t> wallLooks{0};

int64_t wallClock()
{
    const int64_t look = wallLooks.fetch_add(1, std::memory_order_relaxed);
    switch (wallMode.load(std::memory_order_relaxed)) {
    case Wall::Fast:
        return 1000 + 7 * look; // every look 7 ms later
    case Wall::Still:
        return 1000;
    case Wall::Jumps:
        return 1000 + 60000 * (look / 16); // a minute at every 16th look
    }
    return 1000;
}

const char* name(Wall w)
{
    return w == Wall::Fast ? "a wall clock running fast" : w == Wall::Still ? "a wall clock standing still"
                                                                            : "a wall clock that jumps";
}

// The wall clock of the whole process, put back when the test ends.
struct WallClockScope
{
    explicit WallClockScope(Wall w)
    {
        wallMode = w;
        wallLooks = 0;
        OsLib_c::setMillisecondSource(&wallClock);
    }
    ~WallClockScope() { OsLib_c::setMillisecondSource(nullptr); }
    WallClockScope(const WallClockScope&) = delete;
    WallClockScope& operator=(const WallClockScope&) = delete;
};

constexpr int On = 0x90;
constexpr int Off = 0x80;
constexpr int Pedal = 0xB0; // with controller 64

struct Event
{
    int frame;
    int status, data1, data2;
};

// A key that must sound (alone, in mono) from a moment on.
struct Sounding
{
    double seconds;
    int key;
};

struct Phrase
{
    const char* what;
    int voices;  // "Voices" of the program; 1 is mono
    bool legato; // the instrument's "Legato"
    double seconds;
    std::vector<Event> events; // by frame; among equal frames in this order
    std::vector<Sounding> sounding;
};

// Frames at 48 kHz: 0.1 s = 4800 frames. Frame 4800 starts a block of each
// size, so 4800..4831 fall into one block of 32 frames. Every event sits on
// a multiple of the voices' control step (8 frames): a voice starts its
// steps anew with every piece of a block, so a note between two steps would
// show the block size in its attack beyond the rounding.
const Phrase Phrases[] = {
    {"mono legato: key 43 starts while key 41 is held 25 ms more",
     1, true, 1.3,
     {{4800, On, 41, 100}, {28800, On, 43, 100}, {30000, Off, 41, 0}, {52800, Off, 43, 0}},
     {{0.35, 41}, {0.8, 43}}},
    {"mono: three keys in one block, let go newest first",
     1, false, 1.3,
     {{4800, On, 41, 100}, {4808, On, 43, 100}, {4816, On, 45, 100},
      {24000, Off, 45, 0}, {38400, Off, 43, 0}, {52800, Off, 41, 0}},
     {{0.3, 45}, {0.65, 43}, {0.95, 41}}},
    {"mono: a note-on and another key's note-off at one frame, both ways round",
     1, false, 1.3,
     {{4800, On, 50, 100}, {24000, On, 53, 100}, {24000, Off, 50, 0},
      {38400, Off, 53, 0}, {38400, On, 50, 100}, {52800, Off, 50, 0}},
     {{0.3, 50}, {0.6, 53}, {0.95, 50}}},
    {"mono: the sustain pedal holds keys let go, the key held last sounds",
     1, false, 1.3,
     {{2400, Pedal, 64, 127}, {4800, On, 41, 100}, {9600, Off, 41, 0}, {14400, On, 43, 100},
      {19200, Off, 43, 0}, {24000, On, 45, 100}, {24008, On, 48, 100}, {33600, Off, 48, 0},
      {38400, Pedal, 64, 0}, {52800, Off, 45, 0}},
     {{0.3, 43}, {0.6, 48}, {0.95, 45}}},
    {"two voices: three notes at one frame and more, so voices are taken away",
     2, false, 1.0,
     {{4800, On, 60, 100}, {4800, On, 64, 100}, {4800, On, 67, 100}, {9600, On, 72, 90},
      {9600, Off, 60, 0}, {14400, Off, 64, 0}, {14400, On, 62, 80}, {14408, On, 65, 80},
      {24000, Off, 67, 0}, {24000, Off, 72, 0}, {24000, Off, 62, 0}, {28800, Off, 65, 0}},
     {}},
    {"three voices under the sustain pedal, struck again while held back",
     3, false, 1.0,
     {{2400, Pedal, 64, 127}, {4800, On, 48, 100}, {4800, On, 52, 100}, {7200, Off, 48, 0},
      {7200, Off, 52, 0}, {9600, On, 55, 100}, {9600, On, 48, 100}, {12000, On, 60, 100},
      {14400, Off, 55, 0}, {14400, Off, 60, 0}, {19200, Pedal, 64, 0}, {28800, Off, 48, 0}},
     {}},
};

// The level of what tells a from b relative to a, in dB.
double differenceDb(const std::vector<float>& a, const std::vector<float>& b)
{
    double diff = 0.0;
    double level = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        diff += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
        level += static_cast<double>(a[i]) * a[i];
    }
    return SignalMeasure::dB(std::sqrt(diff / std::max(level, 1e-30)));
}

double keyHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The phrase through a fresh plug-in in blocks of the given size; the left
// output.
std::vector<float> render(const Phrase& phrase, int block)
{
    VelaPlayer p(block);
    p.setGlobal(VelaGlo_c::gpVoices, phrase.voices);
    p.setInstrumentSetting(SynGloInsPara::Legato, phrase.legato ? 1 : 0);
    std::array<std::vector<float>, 2> out;
    const int total = static_cast<int>(phrase.seconds * Rate);
    size_t next = 0;
    for (int start = 0; start < total; start += block) {
        for (; next < phrase.events.size() && phrase.events[next].frame < start + block; ++next) {
            const Event& e = phrase.events[next];
            p.midi(e.status, e.data1, e.data2, e.frame - start);
        }
        p.render(static_cast<double>(block) / Rate, out);
    }
    out[0].resize(static_cast<size_t>(total));
    return out[0];
}

// The key among the phrase's keys whose tone is strongest over 0.1 s from
// a moment on.
int keyAt(const std::vector<float>& out, const Phrase& phrase, double seconds)
{
    int best = -1;
    double bestLevel = 0.0;
    const size_t from = static_cast<size_t>(seconds * Rate);
    const std::vector<float> window(out.begin() + static_cast<long>(from),
                                    out.begin() + static_cast<long>(from + static_cast<size_t>(0.1 * Rate)));
    for (const Event& e : phrase.events) {
        if (e.status != On)
            continue;
        const double level = SignalMeasure::toneAmplitude(window, 0, keyHz(e.data1), Rate);
        if (level > bestLevel) {
            bestLevel = level;
            best = e.data1;
        }
    }
    return best;
}

// Where two renders part and by how much, for the message.
std::string difference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    size_t first = a.size();
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            first = i;
    return "first difference at " + std::to_string(static_cast<double>(first) / Rate) + " s, " +
           std::to_string(differenceDb(a, b)) + " dB";
}

} // namespace

TEST(VelaNoteOrder, APhraseRendersTheSameWhateverTheWallClockDoes)
{
    // Bit for bit in one block size. Blocks of another size cut the voices'
    // rendering elsewhere, which moves the last bits of the rounding only.
    constexpr double RoundingDb = -90.0;
    for (const Phrase& phrase : Phrases) {
        SCOPED_TRACE(phrase.what);
        std::vector<float> firstBlocks;
        for (const int block : {32, 256, 1024}) {
            std::vector<float> reference;
            for (const Wall wall : {Wall::Fast, Wall::Still, Wall::Jumps}) {
                SCOPED_TRACE(std::string(name(wall)) + ", blocks of " + std::to_string(block));
                WallClockScope clock(wall);
                const std::vector<float> out = render(phrase, block);
                ASSERT_GT(SignalMeasure::peak(out), 0.01f) << "the phrase sounds";
                for (const Sounding& s : phrase.sounding)
                    EXPECT_EQ(keyAt(out, phrase, s.seconds), s.key) << "at " << s.seconds << " s";
                if (reference.empty())
                    reference = out;
                else
                    EXPECT_TRUE(out == reference) << difference(out, reference);
            }
            if (firstBlocks.empty())
                firstBlocks = reference;
            else
                EXPECT_LT(differenceDb(firstBlocks, reference), RoundingDb)
                    << "blocks of " << block << " against 32: " << difference(reference, firstBlocks);
        }
    }
}

namespace {

// The notes the arpeggiator starts from a chord held from frame 0, as (start
// time in the voice table, note), rendered in blocks of the given size.
std::set<std::pair<int64_t, int>> arpeggiatorStarts(int block)
{
    VelaPlayer p(block);
    p.set(VelaExt::ModStepSeq, StepSeq_c::pOpMode, StepSeq_c::mUp);
    for (int key : {60, 64, 67})
        p.midi(On, key, 100, 0);
    const PolyNoteTable_c* table = p.plugin().getPolyNoteTable();
    std::array<std::vector<float>, 2> out;
    std::set<std::pair<int64_t, int>> starts;
    while (out[0].size() < static_cast<size_t>(Rate)) {
        p.render(static_cast<double>(block) / Rate, out);
        for (int v = 0; v < table->getVoiceCount(); ++v)
            if (const PolyNote_t* e = table->get(v); e->state != NoteStateFree)
                starts.insert({e->onTime, e->note});
    }
    return starts;
}

} // namespace

// The arpeggiator starts its notes at sixteenths, wherever they fall in a
// block: each note's time is its sixteenth's frame, not the block's start.
TEST(VelaNoteOrder, ArpeggiatorNotesTakeTheTimeOfTheirSixteenth)
{
    WallClockScope clock(Wall::Still);
    const auto small = arpeggiatorStarts(32);
    EXPECT_EQ(arpeggiatorStarts(1024), small);
    ASSERT_GE(small.size(), 6u);
    // A sixteenth at the default 120 bpm is 125 ms (whole milliseconds of
    // frames that are not: 124 to 126 apart).
    for (auto it = std::next(small.begin()); it != small.end(); ++it) {
        const int64_t apart = it->first - std::prev(it)->first;
        EXPECT_TRUE(apart >= 124 && apart <= 126) << apart << " ms before note " << it->second;
    }
}

