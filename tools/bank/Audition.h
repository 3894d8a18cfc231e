// How the bank's checks hear one program, the same for `tessel-bank check`
// and `tessel-bank measure` and for both plug-ins: what is played, in what
// order, what is measured of it and which rules the figures must keep.
//
// A program is heard in an instance of its own, chosen by a host program
// change, with three renders that share the instance (the plug-in is
// stopped and started between them, so no tail of one colours the next):
//
// - middle C held 2 s, released, and right after it the chord C3 E3 G3 C4
//   E4 G4 B4 C5 (keys 60..84) at velocity 100, held 1.5 s: middle C's level,
//   and the chord's peak where a release or an echo of the note adds;
// - the chord from silence;
// - the phrase of the program's category (the first word of its name): a
//   bass line, chords, single-key stabs, a held chord for the arpeggiator
//   and the sequences, a drum pattern, a melody, broken chords, effect
//   hits. Its peak, mono sum and, for a random arpeggio, its notes.
//
// A definition's "level" line moves the level to a longer middle C
// (ProgramText.h).
#pragma once

#include "Measure.h"
#include "ProgramText.h"

#include <array>
#include <string>
#include <vector>

namespace Bank {

// A phrase of a category, at the timeline's 120 beats per minute.
struct Phrase
{
    std::string name;            // "bass line", ...
    std::vector<NoteSpan> notes;
    double seconds = 0.0;        // the render, tail included
};

// The phrase for a program, by the first word of its name ("Bass Round
// Mono": a bass line). False when the bank keeps no phrase for it.
bool phraseFor(const std::string& programName, Phrase& phrase);

// The keys of the held-chord phrase, held from 0 to HeldChordSeconds.
constexpr std::array<int, 4> HeldChordKeys{60, 63, 67, 70};
constexpr double HeldChordSeconds = 4.0;

// When the chord follows middle C: a moment after its release.
constexpr double ChordAfterNoteSeconds = NoteHoldSeconds + 0.05;

// The arpeggiator's settings, read from a program.
struct ArpSettings
{
    int mode = 0;        // "Op.Mode": 0 off, 1 modulation only, 2..10 play
    int resolution = 13; // "Resolution" code 1..18 (13: 1/16)
    int octaves = 1;
    bool random() const { return mode == 8; }
    // One step at 120 beats per minute, in seconds.
    double stepSeconds() const;
};

bool readArpSettings(PluginSession& s, ArpSettings& arp, std::string& error);

struct Renders
{
    Audio noteThenChord; // middle C, then the chord
    Audio chord;         // the chord from silence
    Audio phrase;        // the category's phrase (empty when not asked)
    Audio longNote;      // middle C held longer ("level hold" only)
};

// Renders a program in the order above. Without a phrase only the first two
// (what distinctness compares).
Renders renderProgram(PluginSession& s, const Phrase* phrase, const CheckNotes& notes);

// Only what the level is taken from (middle C or the longer middle C),
// rendered as renderProgram renders it.
Renders renderLevel(PluginSession& s, const Phrase& phrase, const CheckNotes& notes);

// The level the rules read, and what it is taken from ("middle C", ...).
double levelOf(const Renders& r, const CheckNotes& notes, std::string* from = nullptr);

// The same program's level through the other build may differ by this much
// at most: both builds are heard by one measure.
constexpr double BuildLevelToleranceDb = 0.5;

// Whether two sets of renders are the same bit for bit; otherwise where the
// first difference lies.
bool sameRenders(const Renders& a, const Renders& b, std::string& difference);

// What the rules read from the renders.
struct Figures
{
    double levelDb = -200.0;
    std::string levelFrom; // "middle C", ...
    double afterNotePeakDb = 0, chordPeakDb = 0, phrasePeakDb = 0;
    double monoLossDb = 0;  // of the phrase
    double dcDb = -200.0;   // the worst output of any render
    double sideDb = -200.0, surroundDb = -200.0;
    bool finite = true;
    // Random arpeggios: the onsets found on the steps while the chord is
    // held, how many steps it holds, the onsets between the steps, the
    // notes (index into the candidates, -1 unknown).
    bool arpChecked = false;
    int onsets = 0, steps = 0, offGrid = 0;
    std::vector<int> notes;
    int passes = 0, changedPasses = 0, period = 0;
};

Figures measureRenders(const Renders& r, const CheckNotes& notes, const ArpSettings& arp);

// The rules every program keeps; one text per broken rule.
std::vector<std::string> judge(const Figures& f, const CheckNotes& notes);

// The figures on one line, for the check's table and measure's output.
std::string describe(const Figures& f);

// The prints distinctness compares: middle C alone and the chord.
struct Prints
{
    SoundPrint note, chord;
};
Prints printsOf(const Renders& r);

// One program heard as the checks hear it: in a fresh instance of the
// plug-in that chooses program `index` of its start-up folder by a host
// program change (the caller's sandbox holds the folder), and again in
// another fresh instance, whose renders must be the same bit for bit.
struct Hearing
{
    std::string error;           // not empty: the program could not be heard
    Figures figures;
    Prints prints;
    std::string difference;      // not empty: the second hearing differed
    std::vector<std::string> broken; // the rules the figures break
};

// With `renders`, the first hearing's renders are kept there.
Hearing hearProgram(const std::string& plugin, int index, const std::string& name, const CheckNotes& notes,
                    Renders* renders = nullptr);

// Only the level of program `index`, heard as hearProgram hears it (for the
// comparison of the two builds). An error leaves `error` not empty.
double hearLevel(const std::string& plugin, int index, const std::string& name, const CheckNotes& notes,
                 std::string& error);

} // namespace Bank
