// The step sequencer as an arpeggiator: which notes each mode walks, when the
// steps and gates fall (tempo, swing, block boundaries, the host's bar), ties,
// the pattern text, and that no note is ever left sounding.
#include "SeqTestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace SeqTest;

namespace {

// A pattern text: every step value 60 with the given level byte, header
// bytes 1 and 17.
std::string pattern(unsigned char levelByte = 101, int chars = StepDataChars)
{
    // The text is StepDataChars characters of '=' by default. Index 2 onward holds the steps, two
    // characters each: step k's value at 2 + 2k and its level at 3 + 2k. So 2 + 2k is the value
    // byte that the pattern test sets for step 0, and 3 + 2k is what setLevel writes.
    std::string t(static_cast<size_t>(chars), '=');
    // The two header bytes. The pattern test reads them back as 3 for step 2 and 9 for length 8,
    // so each holds its number plus one. Here that gives step 0 and a length of 16.
    t[0] = 1;
    t[1] = 17;
    // Only the level characters are written, from index 3 in steps of two, so the value characters
    // keep the fill character. With 2 characters or fewer the loop does not run.
    for (int k = 3; k < chars; k += 2)
        t[static_cast<size_t>(k)] = static_cast<char>(levelByte);
    return t;
}

// There is no bounds check. The caller keeps step inside the pattern, so that 3 + 2 * step stays
// below the text's length.
void setLevel(std::string& t, int step, unsigned char levelByte)
{
    // Level bytes are offset by one from the level they set, as the callers' comments show: 101
    // gives level 100, 41 gives 40, 1 is a rest and 129 is a tie.
    t[static_cast<size_t>(3 + 2 * step)] = static_cast<char>(levelByte);
}

// At 120 BPM a quarter note lasts 0.5 s, so a sixteenth lasts 0.125 s, and 0.125 s at 48 kHz is
// 6000 samples. Every frame count in the timing tests below is built from this.
constexpr int StepAt48k = 6000; // "1/16 " at 120 BPM: 0.125 s

} // namespace

TEST(StepSeqWalk, EachModeWalksTheHeldKeysThroughTheOctaves)
{
    struct Case
    {
        int mode;
        int octaves;
        std::vector<int> keys; // in the order played
        std::vector<int> notes;
    };
    // Both key lists hold the same three notes in different orders. Only the "as played" mode
    // should depend on the order.
    const std::vector<int> c = {60, 64, 67};
    const std::vector<int> played = {64, 60, 67};
    const Case cases[] = {
        {StepSeq_c::mUp, 1, c, {60, 64, 67, 60, 64, 67, 60, 64, 67, 60, 64, 67}},
        {StepSeq_c::mUp, 2, c, {60, 64, 67, 72, 76, 79, 60, 64, 67, 72, 76, 79}},
        {StepSeq_c::mUp, 3, c, {60, 64, 67, 72, 76, 79, 84, 88, 91, 60, 64, 67}},
        // The walk starts on the first key; "Down" then wraps to the top.
        {StepSeq_c::mDown, 1, c, {60, 67, 64, 60, 67, 64, 60, 67, 64, 60, 67, 64}},
        {StepSeq_c::mDown, 2, c, {72, 67, 64, 60, 79, 76, 72, 67, 64, 60, 79, 76}},
        {StepSeq_c::mDown, 3, c, {84, 79, 76, 72, 67, 64, 60, 91, 88, 84, 79, 76}},
        {StepSeq_c::mUpDown, 1, c, {60, 64, 67, 64, 60, 64, 67, 64, 60, 64, 67, 64}},
        {StepSeq_c::mUpDown, 2, c, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
        {StepSeq_c::mUpDown, 3, c, {60, 64, 67, 72, 76, 79, 84, 88, 91, 88, 84, 79}},
        {StepSeq_c::mUpDownPlus, 1, c, {60, 64, 67, 67, 64, 60, 60, 64, 67, 67, 64, 60}},
        {StepSeq_c::mUpDownPlus, 2, c, {60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60}},
        {StepSeq_c::mUpDownPlus, 3, c, {60, 64, 67, 72, 76, 79, 84, 88, 91, 91, 88, 84}},
        {StepSeq_c::mDownUp, 1, c, {60, 64, 67, 64, 60, 64, 67, 64, 60, 64, 67, 64}},
        {StepSeq_c::mDownUp, 2, c, {72, 67, 64, 60, 64, 67, 72, 76, 79, 76, 72, 67}},
        {StepSeq_c::mDownUp, 3, c, {84, 79, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79}},
        {StepSeq_c::mDownUpPlus, 1, c, {60, 60, 64, 67, 67, 64, 60, 60, 64, 67, 67, 64}},
        {StepSeq_c::mDownUpPlus, 2, c, {72, 67, 64, 60, 60, 64, 67, 72, 76, 79, 79, 76}},
        {StepSeq_c::mDownUpPlus, 3, c, {84, 79, 76, 72, 67, 64, 60, 60, 64, 67, 72, 76}},
        {StepSeq_c::mAsPlayed, 1, played, {64, 60, 67, 64, 60, 67, 64, 60, 67, 64, 60, 67}},
        {StepSeq_c::mAsPlayed, 2, played, {64, 60, 67, 76, 72, 79, 64, 60, 67, 76, 72, 79}},
        {StepSeq_c::mAsPlayed, 3, played, {64, 60, 67, 76, 72, 79, 88, 84, 91, 64, 60, 67}},
        // "Chord": every held key at each step, one octave further each step.
        {StepSeq_c::mChord, 1, c, {60, 64, 67, 60, 64, 67, 60, 64, 67, 60, 64, 67}},
        {StepSeq_c::mChord, 2, c, {60, 64, 67, 72, 76, 79, 60, 64, 67, 72, 76, 79}},
        {StepSeq_c::mChord, 3, c, {60, 64, 67, 72, 76, 79, 84, 88, 91, 60, 64, 67}},
        // One key: only the octave walks, the "+" modes play each end twice.
        {StepSeq_c::mUpDown, 3, {60}, {60, 72, 84, 72, 60, 72, 84, 72, 60, 72, 84, 72}},
        {StepSeq_c::mUpDownPlus, 3, {60}, {60, 72, 84, 84, 72, 60, 60, 72, 84, 84, 72, 60}},
    };
    // A fresh engine per case, so no held keys, step position or generator state carries from one
    // mode to the next.
    for (const Case& k : cases) {
        SeqEngine e;
        e.set(StepSeq_c::pOctaves, k.octaves);
        e.set(StepSeq_c::pOpMode, k.mode);
        for (int note : k.keys)
            e.key(note);
        // Stops 100 samples short of step 12. The onsets at 0, 6000, …, 66000 are all inside this
        // run, and the thirteenth, at 72000, is not.
        e.run(StepAt48k * 12 - 100);
        std::vector<int> got = e.onNotes();
        // Chord mode starts several notes per step. Cutting the list to the expected length
        // compares the first few steps only; for three keys that is the first four steps of three
        // notes each.
        if (got.size() > k.notes.size())
            got.resize(k.notes.size());
        EXPECT_EQ(got, k.notes) << "mode " << k.mode << ", " << k.octaves << " octaves";
    }
}

TEST(StepSeqWalk, RandomDrawsHeldNotesFromItsOwnGenerator)
{
    auto walk = [](bool disturb) {
        SeqEngine e;
        e.set(StepSeq_c::pOctaves, 2);
        e.set(StepSeq_c::pOpMode, StepSeq_c::mRandom);
        for (int note : {60, 64, 67})
            e.key(note);
        // 120 steps of 6000 samples, each run in blocks of 500, so each step starts at least one
        // note.
        for (int i = 0; i < 120; ++i) {
            // The process-wide generator is no part of the walk.
            if (disturb)
                std::srand(static_cast<unsigned>(i));
            e.run(StepAt48k, 500);
        }
        return e.onNotes();
    };
    const std::vector<int> notes = walk(false);
    // 120 steps should give well over 100 notes. Fewer would mean steps were skipped.
    ASSERT_GE(notes.size(), 100u);
    const std::set<int> allowed = {60, 64, 67, 72, 76, 79};
    std::set<int> seen;
    for (int n : notes) {
        EXPECT_TRUE(allowed.count(n)) << n;
        seen.insert(n);
    }
    EXPECT_EQ(seen, allowed) << "every held note in every octave comes up";
    // The same walk again from a fresh engine must repeat note for note. So the generator starts
    // from the same state in every engine.
    EXPECT_EQ(walk(true), notes);
}

TEST(StepSeqTiming, StepsLastOneNoteValueWithSwingAtEveryRate)
{
    struct Case
    {
        float rate;
        int swing;
        double even, odd; // seconds
    };
    // Swing moves time from each odd step to the even step before it, and each pair keeps 0.25 s.
    // At swing 100 the split is 0.1875/0.0625. At swing 50 it is 0.125 × 1.25 = 0.15625 and 0.125
    // × 0.75 = 0.09375.
    const Case cases[] = {
        {44100.0f, 0, 0.125, 0.125},     {48000.0f, 0, 0.125, 0.125},     {96000.0f, 0, 0.125, 0.125},
        {44100.0f, 100, 0.1875, 0.0625}, {48000.0f, 100, 0.1875, 0.0625}, {96000.0f, 100, 0.1875, 0.0625},
        {48000.0f, 50, 0.15625, 0.09375},
    };
    for (const Case& c : cases) {
        // A 64-sample block divides none of the step lengths evenly, and a 333-sample block puts
        // block boundaries inside steps at every rate.
        for (int block : {64, 333}) {
            SeqEngine e(c.rate);
            e.set(StepSeq_c::pSwing, c.swing);
            e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
            // The third argument is the key's frame: the pattern starts at frame 17, where the
            // expected times begin.
            e.key(60, 100, 17);
            // 2.1 s at each rate covers the 16 steps, which take 2 s.
            e.run(static_cast<long>(c.rate * 2.1), block);
            const auto ons = e.ons();
            ASSERT_GE(ons.size(), 16u);
            // Step k starts where the exact times put it, to within the
            // rounding of one sample: no drift over the pattern.
            double expected = 17.0;
            // The expected onsets add up exact times in double precision. At 44.1 kHz a step is
            // 5512.5 samples, so rounding each step on its own would drift half a sample per step.
            // That would go past the one-sample tolerance within a few steps.
            for (size_t k = 0; k < 16; ++k) {
                EXPECT_NEAR(static_cast<double>(ons[k].frame), expected, 1.0)
                    << c.rate << " Hz, swing " << c.swing << ", block " << block << ", step " << k;
                expected += (k % 2 == 0 ? c.even : c.odd) * c.rate;
            }
        }
    }
}

TEST(StepSeqTiming, TheGateIsTheNoteLengthOfTheStep)
{
    const int cases[] = {1, 25, 50, 100};
    for (int noteLength : cases) {
        SeqEngine e;
        e.set(StepSeq_c::pNoteLength, noteLength);
        e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
        e.key(60);
        // One step plus 10 samples, so the note-off of step 0's gate is captured, but not a second
        // note-on.
        e.run(StepAt48k + 10);
        ASSERT_GE(e.events.size(), 2u);
        EXPECT_TRUE(e.events[0].on);
        EXPECT_FALSE(e.events[1].on);
        // For example, note length 25 gives 6000 × 25 / 100 = 1500 frames, and note length 1 gives
        // 60 frames.
        EXPECT_EQ(e.events[1].frame - e.events[0].frame, StepAt48k * noteLength / 100) << noteLength;
    }
}

TEST(StepSeqTiming, AStepStartedAfterATempoChangeTakesTheNewTempo)
{
    SeqEngine e;
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.key(60);
    // Runs up to 1000 samples before step 2, so the tempo change arrives while step 1 is playing.
    e.run(StepAt48k * 2 - 1000, 100);
    setTempo(60.0); // during step 1: step 2 and later last twice as long
    e.run(StepAt48k * 6, 100);
    const auto ons = e.ons();
    ASSERT_GE(ons.size(), 4u);
    // Steps 0 and 1 began at 120 BPM and keep 6000 samples. Step 2 begins after the change, and at
    // 60 BPM it lasts 12000.
    EXPECT_EQ(ons[1].frame - ons[0].frame, StepAt48k);
    EXPECT_EQ(ons[2].frame - ons[1].frame, StepAt48k);
    EXPECT_EQ(ons[3].frame - ons[2].frame, 2 * StepAt48k);
}

TEST(StepSeqTiming, TheFirstKeyAlignsThePatternToTheHostsBar)
{
    struct Case
    {
        const char* what;
        bool playing;
        int barPosition;
        // barPosition and the expected lengths are in samples at 48 kHz, so 12000 is exactly two
        // steps into the bar.
        long secondStep; // frames after the key
    };
    const Case cases[] = {
        {"early in a step: the first step is shortened to the grid", true, 1000, StepAt48k - 1000},
        {"late in a step: the first step runs on to the next grid line", true, 5000, 2 * StepAt48k - 5000},
        {"on the grid: nothing moves", true, 12000, StepAt48k},
        {"transport stopped: no alignment", false, 1000, StepAt48k},
    };
    for (const Case& c : cases) {
        SeqEngine e;
        e.ins.playing = c.playing;
        e.ins.barPosition = c.barPosition;
        e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
        e.key(60);
        e.run(StepAt48k * 3);
        const auto ons = e.ons();
        ASSERT_GE(ons.size(), 2u) << c.what;
        EXPECT_EQ(ons[1].frame - ons[0].frame, c.secondStep) << c.what;
    }
}

TEST(StepSeqSteps, LevelsSetVelocityRestsAndTies)
{
    SeqEngine e;
    std::string t = pattern(101);
    // Step 1 rests: it starts no note, so there are only four events in all.
    setLevel(t, 1, 1);   // step 1: a rest
    setLevel(t, 2, 41);  // step 2: level 40
    setLevel(t, 3, 129); // step 3: a tie into it
    e.setText(t);
    e.set(StepSeq_c::pPlayedVeloc, 0);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.key(60);
    e.key(64);
    // Four steps minus 100 samples, in blocks of 100: every event from steps 0 to 3 falls inside
    // the run.
    e.run(StepAt48k * 4 - 100, 100);
    ASSERT_EQ(e.events.size(), 4u);
    // Step 0 plays 60 at level 100 and ends after its gate; step 1 rests;
    // step 2 plays 64 at level 40, which sounds on through the tie of step 3
    // to the end of step 3's gate.
    EXPECT_TRUE(e.events[0].on);
    EXPECT_EQ(e.events[0].note, 60);
    EXPECT_EQ(e.events[0].velocity, 100);
    EXPECT_FALSE(e.events[1].on);
    // Step 0's note-off is expected at 3000, half of the 6000-sample step.
    EXPECT_EQ(e.events[1].frame, StepAt48k / 2);
    EXPECT_TRUE(e.events[2].on);
    EXPECT_EQ(e.events[2].note, 64);
    EXPECT_EQ(e.events[2].velocity, 40);
    // Step 2 plays 64 because the walk goes up through the held keys and the rest took no note.
    EXPECT_EQ(e.events[2].frame, 2 * StepAt48k);
    EXPECT_FALSE(e.events[3].on);
    EXPECT_EQ(e.events[3].note, 64);
    // The tie in step 3 starts nothing new. Step 2's note ends at step 3's gate: 3 × 6000 + 3000 =
    // 21000.
    EXPECT_EQ(e.events[3].frame, 3 * StepAt48k + StepAt48k / 2);
    // The modulation value is the level of the last step that was not a tie.
    EXPECT_FLOAT_EQ(e.ins.getSlotFloat(0), 40.0f * 0.007874016f);
}

TEST(StepSeqSteps, PlayedVelocityMixesTheKeysVelocityIn)
{
    // Each row is the played-velocity percentage, the key's velocity and the expected velocity,
    // with the step level at 100. For 50% of velocity 20: 0.5 × 100 + 0.5 × 20 = 60.
    const int cases[][3] = {{0, 20, 100}, {100, 20, 20}, {50, 20, 60}, {100, 127, 127}};
    for (const auto& c : cases) {
        SeqEngine e;
        e.set(StepSeq_c::pPlayedVeloc, c[0]);
        e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
        e.key(60, c[1]);
        e.run(1000);
        ASSERT_FALSE(e.events.empty());
        EXPECT_EQ(e.events[0].velocity, c[2]) << c[0] << "% of velocity " << c[1];
    }
}

TEST(StepSeqPattern, OnlyATextOfTheRightLengthChangesTheSteps)
{
    SeqEngine e;
    StepSeq_c& s = e.seq();
    std::string t = pattern(101);
    t[2] = static_cast<char>(0x80);           // value byte 128: value 127
    setLevel(t, 0, 129);                        // a tie, read unsigned
    // Level bytes are read as unsigned values: 129, 200 and 255 all end as TieLevel, not as
    // negative or larger levels.
    setLevel(t, 1, 200);                        // above a tie: clamped to it
    setLevel(t, 2, 255);
    e.setText(t);
    EXPECT_EQ(s.getStepValue(0), 127);
    EXPECT_EQ(s.getStepLevel(0), StepSeq_c::TieLevel);
    EXPECT_EQ(s.getStepLevel(1), StepSeq_c::TieLevel);
    EXPECT_EQ(s.getStepLevel(2), StepSeq_c::TieLevel);
    EXPECT_EQ(s.getStepLevel(3), 100);
    // Texts one character short, one too long, 2 characters and empty all use level byte 11. The
    // steps keep their earlier levels, so none of these texts was applied.
    for (int chars : {StepDataChars - 1, StepDataChars + 1, 2, 0}) {
        e.setText(pattern(11, chars));
        EXPECT_EQ(s.getStepLevel(0), StepSeq_c::TieLevel) << chars << " characters";
        EXPECT_EQ(s.getStepLevel(3), 100) << chars << " characters";
    }
}

TEST(StepSeqPattern, TheTextShowsTheStepAndTheLength)
{
    SeqEngine e;
    e.set(StepSeq_c::pLength, 8);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.key(60);
    // Ten steps plus 10 samples reach the onset of step 10. With a length of 8 that wraps to step
    // 2.
    e.run(StepAt48k * 10 + 10);
    char text[ParaTextBufferBytes];
    e.seq().getParaCharPtr(0, StepSeq_c::pStepData, text);
    ASSERT_EQ(std::string(text).size(), static_cast<size_t>(StepDataChars));
    EXPECT_EQ(text[0], 3) << "step 10 of 8 is step 2";
    EXPECT_EQ(text[1], 9);
    EXPECT_EQ(e.seq().getStep(), 2);
}

TEST(StepSeqPattern, ResetKeepsTheModeAndModOnlyGetsAFlatPattern)
{
    SeqEngine e;
    e.set(StepSeq_c::pSwing, 40);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mModOnly);
    // Resetting in ModOnly mode gives the flat pattern of level 60, resets swing to 0 and keeps
    // the mode itself.
    e.seq().resetPara(0, 1);
    EXPECT_EQ(e.seq().getParaVal(0, StepSeq_c::pOpMode), StepSeq_c::mModOnly);
    EXPECT_EQ(e.seq().getParaVal(0, StepSeq_c::pSwing), 0);
    EXPECT_EQ(e.seq().getStepLevel(5), 60);
    // The default text is now level 100 everywhere.
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.seq().resetPara(0, 1);
    EXPECT_EQ(e.seq().getStepLevel(5), 100);
}

TEST(StepSeqNotes, AThirtyThirdHeldNoteIsNotAdded)
{
    SeqEngine e;
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    // Keys 40 to 72: the 33rd, 72, goes beyond the held-note limit.
    for (int n = 0; n < 33; ++n)
        e.key(40 + n);
    e.run(256);
    EXPECT_EQ(e.seq().getHeldCount(), StepSeqHeldNotes);
    // Forty steps walk each held key at least once, so 72 would have come up if it had been added.
    e.run(StepAt48k * 40);
    for (int n : e.onNotes())
        EXPECT_NE(n, 72) << "the 33rd key never plays";
}

TEST(StepSeqNotes, NoNoteIsLeftSounding)
{
    struct Case
    {
        const char* what;
        int mode;
        int tieStep;   // -1: none
        bool allOff;   // CC 123 instead of releasing the keys
    };
    const Case cases[] = {
        {"keys released", StepSeq_c::mUp, -1, false},
        {"keys released before a tie", StepSeq_c::mUp, 1, false},
        {"all notes off", StepSeq_c::mUp, -1, true},
        {"all notes off during a tie", StepSeq_c::mUp, 1, true},
        {"chord released", StepSeq_c::mChord, -1, false},
        {"chord released before a tie", StepSeq_c::mChord, 1, false},
        {"chord and all notes off", StepSeq_c::mChord, 1, true},
    };
    for (const Case& c : cases) {
        SeqEngine e;
        std::string t = pattern(101);
        if (c.tieStep >= 0)
            setLevel(t, c.tieStep, 129);
        e.setText(t);
        e.set(StepSeq_c::pOpMode, c.mode);
        for (int n : {60, 64, 67})
            e.key(n);
        // A quarter step is 1500 samples, well inside step 0's gate, so the notes are sounding
        // when they are released or cut.
        e.run(StepAt48k / 4); // inside step 0's gate
        if (c.allOff)
            e.midi(0, 0xB0, 123, 0);
        else
            for (int n : {60, 64, 67})
                e.release(n);
        // Four more steps give any tie, gate or release time to end. Then nothing may still sound,
        // the sequencer must have stopped, and the instrument must no longer ask to keep
        // processing.
        e.run(StepAt48k * 4);
        EXPECT_TRUE(e.hanging().empty()) << c.what << ": " << e.hanging().size() << " left";
        EXPECT_FALSE(e.seq().isRunning()) << c.what;
        EXPECT_FALSE(e.ins.keepProcessing) << c.what;
    }
}

TEST(StepSeqNotes, AGrowingChordIsBoundedAndAllOfItEnds)
{
    SeqEngine e;
    // Every step after the first ties into the next: the chord never ends
    // by itself while keys come and go.
    std::string t = pattern(129);
    setLevel(t, 0, 101);
    e.setText(t);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mChord);
    for (int n = 0; n < StepSeqHeldNotes; ++n)
        e.key(40 + n);
    // 750 samples: each round falls inside step 0 or the ties that follow it.
    e.run(StepAt48k / 8);
    // Each round releases and strikes every key again, which could add notes to a chord that never
    // ends. The checks below show that the sounding notes stay at the bound.
    for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < StepSeqHeldNotes; ++n)
            e.release(40 + n);
        for (int n = 0; n < StepSeqHeldNotes; ++n)
            e.key(40 + n);
        e.run(StepAt48k / 8);
    }
    EXPECT_EQ(e.seq().getSoundingCount(), StepSeqSoundingNotes);
    EXPECT_LE(e.ons().size(), static_cast<size_t>(StepSeqSoundingNotes));
    // All-notes-off must end even this chord, whose ties would otherwise keep it sounding.
    e.midi(0, 0xB0, 123, 0);
    e.run(256);
    EXPECT_TRUE(e.hanging().empty()) << e.hanging().size() << " left";
}

TEST(StepSeqNotes, OffPassesKeysStraightThrough)
{
    SeqEngine e;
    // With the default Off mode, the note-on at frame 10 and the note-off at frame 20 pass through
    // at their own frames.
    e.key(60, 90, 10);
    e.release(60, 20);
    e.run(256);
    ASSERT_EQ(e.events.size(), 2u);
    EXPECT_EQ(e.events[0].frame, 10);
    EXPECT_EQ(e.events[1].frame, 20);
    EXPECT_FALSE(e.seq().isRunning());
}

TEST(StepSeqNotes, SwitchingToOffWhileAStepSoundsEndsItsNotes)
{
    SeqEngine e;
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.key(60);
    e.run(1000);
    ASSERT_EQ(e.hanging().size(), 1u);
    // Clears the command queue, so that the next check sees only what switching to Off queues.
    e.takeAudioCommands();
    e.set(StepSeq_c::pOpMode, StepSeq_c::mOff); // the user-interface side
    // The parameter change itself queues exactly one command for the audio side.
    EXPECT_EQ(e.takeAudioCommands(), std::vector<std::string>{"S 0"}) << "the instrument's notes end too";
    // The sequencer's reset takes effect only when the audio side runs again, which is why hanging
    // notes are checked after this run.
    e.run(256);                                 // the audio thread takes the reset
    EXPECT_TRUE(e.hanging().empty());
    EXPECT_FALSE(e.seq().isRunning());
    EXPECT_EQ(e.seq().getHeldCount(), 0);
}

TEST(StepSeqNotes, AllSequencersPublishTheirLevels)
{
    SeqEngine e;
    std::string t = pattern(31); // level 30
    // Sequencer 2 plays level 30 in ModOnly mode while sequencer 0 plays at level 100. Each
    // publishes to the slot with its own index.
    e.setText(t, 2);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mModOnly, 2);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.key(60);
    e.run(500);
    EXPECT_FLOAT_EQ(e.ins.getSlotFloat(0), 100.0f * 0.007874016f);
    EXPECT_FLOAT_EQ(e.ins.getSlotFloat(2), 30.0f * 0.007874016f);
    EXPECT_EQ(e.onNotes().size(), 1u) << "only sequencer 0 plays";
}

TEST(StepSeqSync, NoSampleRateGivesNoLengthAndNoFault)
{
    StepSeq_c s;
    // The sequencer has no sample rate: every length and sync value reads 0.
    s.offerSync(12345);
    EXPECT_EQ(s.noteValueSamples(13), 0.0);
    EXPECT_EQ(s.getSync(false, 26), 0.0f);
    SeqEngine e(0.0f);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    // A running transport with a bar position would ask for bar alignment. At 0 Hz that must give
    // neither a fault nor a sync value.
    e.ins.playing = true;
    e.ins.barPosition = 777;
    e.key(60);
    e.run(2048);
    EXPECT_EQ(e.ins.getStepSeqSync(false, 26), 0.0f);
}

TEST(StepSeqSync, AnotherInstrumentReadsThePositionInTheNoteValue)
{
    SeqEngine e;
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.key(60);
    e.run(2500, 500);
    // 2500 samples into step 0; "1/32 " (code 16) lasts 3000 samples.
    EXPECT_FLOAT_EQ(e.ins.getStepSeqSync(false, 16), -2500.0f);
    EXPECT_FLOAT_EQ(e.ins.getStepSeqSync(true, 16), -2000.0f);
    EXPECT_FLOAT_EQ(e.ins.getStepSeqSync(false, 18), -1000.0f); // " 1/64": 1500 samples
    // A note value coarser than the sequencer's own gives 0.
    EXPECT_EQ(e.ins.getStepSeqSync(false, 12), 0.0f) << "a coarser value than the sequencer's";
}

TEST(StepSeqStair, TheStairClimbsAndTurnsAtBothEnds)
{
    SeqEngine e;
    // Five steps give the levels -1, -0.5, 0, 0.5 and 1. The stair starts at -0.5, climbs to 1,
    // turns, falls to -1 and turns again.
    e.ins.setStairGenSteps(5);
    std::vector<float> got = {e.ins.getStairValue()};
    for (int i = 0; i < 8; ++i) {
        e.ins.next16th();
        got.push_back(e.ins.getStairValue());
    }
    const std::vector<float> expected = {-0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f};
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
}

TEST(StepSeqNotes, ThePedalKeepsReleasedKeysInTheArpeggio)
{
    SeqEngine e;
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    // Controller 64 at 127 holds the sustain pedal down: keys released while it is down stay in
    // the arpeggio.
    e.midi(0, 0xB0, 64, 127);
    e.key(60);
    e.key(64);
    e.release(60, 10);
    e.release(64, 10);
    e.run(StepAt48k * 3 - 100, 100);
    EXPECT_EQ(e.onNotes(), (std::vector<int>{60, 64, 60}));
    EXPECT_EQ(e.seq().getHeldCount(), 2);
    // Lifting the pedal drops the released keys: the walk ends and their notes end.
    e.midi(0, 0xB0, 64, 0);
    e.run(StepAt48k * 3);
    EXPECT_EQ(e.seq().getHeldCount(), 0);
    EXPECT_FALSE(e.seq().isRunning());
    EXPECT_TRUE(e.hanging().empty());
}

TEST(StepSeqNotes, SwitchingMidiReceptionOffStopsEverySequencer)
{
    SeqEngine e;
    e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
    e.set(StepSeq_c::pOpMode, StepSeq_c::mModOnly, 1);
    e.key(60);
    e.run(StepAt48k * 2 + 100, 100);
    ASSERT_TRUE(e.seq(0).isRunning());
    ASSERT_TRUE(e.seq(1).isRunning());
    // Called off the audio thread: the stop takes effect at the next run, for every sequencer,
    // including the ModOnly one.
    e.ins.ReceiveMIDI(false); // a thread other than the audio thread
    e.run(256);
    EXPECT_FALSE(e.seq(0).isRunning());
    EXPECT_FALSE(e.seq(1).isRunning());
    EXPECT_EQ(e.seq(0).getStep(), 0);
    EXPECT_EQ(e.seq(0).getHeldCount(), 0);
}

TEST(StepSeqNotes, TheRestartSwitchDecidesWhereANewFirstKeyStarts)
{
    for (bool restartOn : {true, false}) {
        SeqEngine e;
        e.set(StepSeq_c::pRestart, restartOn ? 1 : 0);
        e.set(StepSeq_c::pOpMode, StepSeq_c::mUp);
        e.key(60);
        e.release(60, StepAt48k * 2 + 10 - 0);
        // The whole run is one block, so the release at two steps plus 10 samples is queued inside
        // it and not at a block boundary.
        e.run(StepAt48k * 5, StepAt48k * 5); // one block: the release is queued in it
        ASSERT_FALSE(e.seq().isRunning());
        const int stoppedAt = e.seq().getStep();
        e.key(62);
        e.run(100);
        // With restart on, the new first key starts at step 0. Otherwise the walk resumes at the
        // step where it stopped.
        EXPECT_EQ(e.seq().getStep(), restartOn ? 0 : stoppedAt) << (restartOn ? "restart" : "no restart");
    }
}

TEST(StepSeqNotes, ModOnlyPlaysKeysAndKeepsThemUntilTheirVoicesEnd)
{
    SeqEngine e;
    e.set(StepSeq_c::pOpMode, StepSeq_c::mModOnly);
    // ModOnly passes the key through at its own frames, 5 and 50.
    e.key(60, 90, 5);
    e.release(60, 50);
    e.run(256);
    ASSERT_EQ(e.events.size(), 2u);
    EXPECT_TRUE(e.events[0].on);
    EXPECT_EQ(e.events[0].frame, 5);
    EXPECT_FALSE(e.events[1].on);
    EXPECT_EQ(e.events[1].frame, 50);
    EXPECT_EQ(e.seq().getHeldCount(), 1) << "the voice still sounds its release";
    EXPECT_TRUE(e.seq().isRunning());
    // Only the voice ending removes the key from the held list. The sequencer then stops at the
    // next steps.
    e.ins.noteVanishes(0, 60);
    EXPECT_EQ(e.seq().getHeldCount(), 0);
    e.run(StepAt48k * 2);
    EXPECT_FALSE(e.seq().isRunning());
    EXPECT_EQ(e.events.size(), 2u) << "the steps start no notes";
}

TEST(StepSeqNotes, AKeyStruckTwiceAndReleasedOnceEndsItsArpeggio)
{
    // Overlapping notes of one pitch from a host: note-on, note-on, a single
    // note-off. The key is one held key, so its release ends the arpeggio
    // (directly, or when the pedal lets it go); the same key on another
    // channel is another key and keeps playing until its own release.
    struct Case
    {
        const char* what;
        int mode;
        bool pedal;
    };
    const Case cases[] = {
        {"up", StepSeq_c::mUp, false},
        {"chord", StepSeq_c::mChord, false},
        {"as played", StepSeq_c::mAsPlayed, false},
        {"random", StepSeq_c::mRandom, false},
        {"up, the pedal down over the phrase", StepSeq_c::mUp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqEngine e;
        e.set(StepSeq_c::pOpMode, c.mode);
        if (c.pedal)
            e.midi(0, 0xB0, 64, 127);
        e.key(60, 100, 0);
        // Key 64 is struck with a fourth argument, 5, and its release at the end passes the same
        // value. The check after the first release counts it as a second held key.
        e.key(64, 100, 0, 5);
        e.run(StepAt48k / 2);
        // A second strike of 60 while it is held. It must not add a held key, so a single release
        // later removes 60.
        e.key(60, 90, 0);
        e.run(StepAt48k * 2);
        EXPECT_EQ(e.seq().getHeldCount(), 2) << "the second strike adds no held key";
        e.release(60);
        if (c.pedal)
            e.midi(0, 0xB0, 64, 0);
        // Four steps after the release, the key held on the other channel still runs the
        // sequencer.
        e.run(StepAt48k * 4);
        EXPECT_EQ(e.seq().getHeldCount(), 1) << "the key on the other channel is still down";
        EXPECT_TRUE(e.seq().isRunning());
        e.release(64, 0, 5);
        e.run(StepAt48k * 4);
        EXPECT_EQ(e.seq().getHeldCount(), 0);
        EXPECT_FALSE(e.seq().isRunning());
        EXPECT_TRUE(e.hanging().empty()) << e.hanging().size() << " left";
    }
}
