// How the bank's checks judge a program from its renders, on renders whose
// answers are known: the rules every program keeps, and when a random
// arpeggio counts as heard (steps on their grid, an order that changes).
#include "Audition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

using namespace Bank;

namespace {

constexpr double Rate = 48000.0;

Audio silence(double seconds)
{
    Audio a;
    a.rate = Rate;
    a.channels.assign(2, std::vector<float>(static_cast<size_t>(seconds * Rate), 0.0f));
    return a;
}

// A decaying tone of `hz` from `at` seconds, added to both sides (the right
// a little softer).
void pluck(Audio& a, double at, double hz, double amplitude, double decaySeconds = 0.15)
{
    const size_t start = static_cast<size_t>(at * Rate);
    for (size_t i = start; i < a.frames(); ++i) {
        const double t = static_cast<double>(i - start) / Rate;
        const double v = amplitude * std::exp(-t / decaySeconds) * std::sin(2 * std::numbers::pi * hz * t);
        a.channels[0][i] += static_cast<float>(v);
        a.channels[1][i] += static_cast<float>(0.8 * v);
    }
}

// Renders of a program whose middle C, chords and phrase are all the given
// audio, measured as a random arpeggio in triplet eighths over one octave.
Figures randomArpeggio(const Audio& phrase)
{
    Renders r;
    r.noteThenChord = silence(ChordAfterNoteSeconds + 0.5);
    pluck(r.noteThenChord, 0.0, keyHz(60), 0.07, 1.0);
    r.chord = r.noteThenChord;
    r.phrase = phrase;
    ArpSettings arp;
    arp.mode = 8;        // random
    arp.resolution = 11; // 1/8T
    arp.octaves = 1;
    return measureRenders(r, CheckNotes{}, arp);
}

bool breaks(const Figures& f, const std::string& part)
{
    for (const std::string& rule : judge(f, CheckNotes{}))
        if (rule.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(BankAudition, ARandomArpeggioIsHeardOnlyWhenItsStepsAndItsOrderAre)
{
    const double step = 1.0 / 6.0; // a triplet eighth at 120 beats per minute
    const int steps = static_cast<int>(HeldChordSeconds / step + 0.5);
    // Which held key each step plays: an order that changes, the same four
    // keys over and over, and the changing order smeared by an echo a third
    // of a step after every note.
    const int randomOrder[] = {2, 0, 3, 3, 1, 0, 2, 1, 3, 0, 1, 2, 0, 2, 3, 1, 1, 3, 0, 2, 3, 0, 2, 1};
    Audio random = silence(HeldChordSeconds + 1.0), up = random, echoed = random;
    for (int k = 0; k < steps; ++k) {
        const double at = 0.02 + k * step;
        pluck(random, at, keyHz(HeldChordKeys[static_cast<size_t>(randomOrder[k % 24])]), 0.2);
        pluck(up, at, keyHz(HeldChordKeys[static_cast<size_t>(k % 4)]), 0.2);
        const double hz = keyHz(HeldChordKeys[static_cast<size_t>(randomOrder[k % 24])]);
        pluck(echoed, at, hz, 0.2);
        pluck(echoed, at + step / 2, hz, 0.15);
    }

    const Figures heard = randomArpeggio(random);
    ASSERT_TRUE(heard.arpChecked);
    EXPECT_EQ(heard.steps, steps);
    EXPECT_GE(heard.onsets, steps - 1);
    EXPECT_EQ(heard.offGrid, 0);
    ASSERT_GE(heard.notes.size(), 12u);
    for (size_t k = 1; k < heard.notes.size(); ++k)
        EXPECT_EQ(heard.notes[k], randomOrder[k % 24]) << "step " << k << ": the key that rose";
    EXPECT_FALSE(breaks(heard, "random arpeggio")) << describe(heard);

    EXPECT_TRUE(breaks(randomArpeggio(up), "order is not heard")) << describe(randomArpeggio(up));
    EXPECT_TRUE(breaks(randomArpeggio(echoed), "rhythm is not heard")) << describe(randomArpeggio(echoed));
}

TEST(BankAudition, EachRuleNamesWhatItFound)
{
    struct Case
    {
        const char* what;
        void (*change)(Figures&);
        const char* rule; // a part of the rule's text; empty: none broken
    };
    const Case cases[] = {
        {"a program that keeps every rule", [](Figures&) {}, ""},
        {"too quiet", [](Figures& f) { f.levelDb = NoteRmsLowDb - 0.1; }, "the level (middle C"},
        {"too loud", [](Figures& f) { f.levelDb = NoteRmsHighDb + 0.1; }, "the level (middle C"},
        {"an over after the held note", [](Figures& f) { f.afterNotePeakDb = PeakLimitDb; }, "after middle C peaks"},
        {"an over in the chord", [](Figures& f) { f.chordPeakDb = -0.5; }, "from silence peaks"},
        {"an over in the phrase", [](Figures& f) { f.phrasePeakDb = 0.3; }, "the phrase peaks"},
        {"sides that cancel", [](Figures& f) { f.monoLossDb = MonoLossLimitDb + 0.01; }, "summed to mono"},
        {"DC", [](Figures& f) { f.dcDb = DcLimitDb; }, "a DC offset"},
        {"numbers that are not", [](Figures& f) { f.finite = false; }, "not finite"},
        {"mono", [](Figures& f) { f.sideDb = -60.0; }, "not stereo"},
    };
    for (const Case& c : cases) {
        Figures f;
        f.levelDb = -26.0;
        f.levelFrom = "middle C";
        f.afterNotePeakDb = f.chordPeakDb = f.phrasePeakDb = -3.0;
        f.monoLossDb = 1.0;
        f.dcDb = -60.0;
        f.sideDb = -10.0;
        c.change(f);
        const std::vector<std::string> broken = judge(f, CheckNotes{});
        if (std::string(c.rule).empty()) {
            EXPECT_TRUE(broken.empty()) << c.what << ": " << broken.front();
            continue;
        }
        ASSERT_EQ(broken.size(), 1u) << c.what;
        EXPECT_NE(broken[0].find(c.rule), std::string::npos) << c.what << ": " << broken[0];
    }

    // A definition may waive the mono rule, with its reason.
    Figures wide;
    wide.levelDb = -26.0;
    wide.afterNotePeakDb = wide.chordPeakDb = wide.phrasePeakDb = -3.0;
    wide.monoLossDb = 6.0;
    wide.dcDb = -60.0;
    wide.sideDb = 0.0;
    CheckNotes gate;
    gate.monoLossReason = "one side opens while the other closes";
    EXPECT_TRUE(judge(wide, gate).empty());
}

TEST(BankAudition, EveryCategoryOfTheBankHasAPhraseWithinItsRender)
{
    for (const char* name : {"Analog A", "Arp A", "Bass A", "Bell A", "Brass A", "Chord A", "Drum A", "FX A", "Keys A",
                             "Lead A", "Organ A", "Pad A", "Pluck A", "Seq A", "Stretch A", "Strings A", "Surround A",
                             "Voice A", "Wave A"}) {
        Phrase p;
        ASSERT_TRUE(phraseFor(name, p)) << name;
        ASSERT_FALSE(p.notes.empty()) << name;
        for (const NoteSpan& n : p.notes) {
            EXPECT_LT(n.on, n.off) << name;
            EXPECT_LE(n.off + 0.5, p.seconds) << name << ": the render keeps a tail after the last note";
        }
    }
    Phrase p;
    EXPECT_FALSE(phraseFor("Kazoo Solo", p)) << "an unknown category has no phrase (the check names it)";
}
