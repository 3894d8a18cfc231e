/*
 * Renders a bank program in fresh plug-in sessions and judges what it hears. phraseFor picks a
 * phrase from the first word of the program's name. hearProgram opens two instances in turn and,
 * in each, renders middle C followed by a chord, the chord alone, the phrase, and a long middle C
 * when the program asks for one. It reports any difference between the two rounds, turns the first
 * round into Figures with measureRenders, and lists the rules those figures break with judge. The
 * arpeggiator settings read from the first instance drive the random-arpeggio checks, and
 * hearLevel renders only what the level needs.
 */
#include "Audition.h"

#include "PluginSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <map>
#include <sstream>

namespace Bank {

namespace {

// A program counts as stereo when its sides reach this far below its middle
// (or, in the six-output build, when this share of its power is outside the
// front pair).
constexpr double StereoSideDb = -30.0;
// judge calls a program "not stereo" only when its sides stay under StereoSideDb and its surround
// share also stays under this value.
constexpr double SurroundShareDb = -20.0;
// The arpeggiator's entries.
constexpr int ArpModeEntry = 649, ArpResolutionEntry = 650, ArpOctavesEntry = 653;
// The timeline's tempo: a quarter note lasts half a second.
constexpr double QuarterSeconds = 0.5;
// A random arpeggio's rhythm is heard when the onsets found while the chord
// is held number between these shares of its steps; its order is heard as
// random when no period of up to half the notes repeats this share of them.
constexpr double LeastOnsetShare = 0.8, MostOnsetShare = 1.25;
// With 12 notes and a period of 3 there are 9 comparable pairs, so all 9 must match: 9 ≥ 0.9·9 =
// 8.1, while 8 would not.
constexpr double PeriodMatchShare = 0.9;
// An onset further than this share of a step from the grid is off it; at
// most MostOffGridShare of the steps may have one.
constexpr double OffGridShare = 0.2, MostOffGridShare = 0.25;

// Takes the times first, so the phrase tables below read as on and off times, and reorders them
// into NoteSpan's key, velocity, on, off.
NoteSpan n(double on, double off, int key, int velocity)
{
    return {key, velocity, on, off};
}

// Fixed-point text with the given number of decimals; for example, fixed(-22.44) gives "-22.4".
std::string fixed(double v, int digits = 1)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << v;
    return s.str();
}

std::vector<NoteSpan> chordAt(double on, double off, std::initializer_list<int> keys, int velocity)
{
    std::vector<NoteSpan> notes;
    for (int key : keys)
        notes.push_back(n(on, off, key, velocity));
    return notes;
}

void append(std::vector<NoteSpan>& to, const std::vector<NoteSpan>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The phrases, at 120 beats per minute (a beat is 0.5 s). Legato overlaps
// where a player slides, velocities as a hand varies them.
Phrase bassLine()
{
    // Some notes overlap their neighbours, such as key 43 held to 1.30 s while key 41 starts at
    // 1.25 s. The 5 s length leaves a second after the last release at 4.0 s for the tail.
    return {"bass line",
            {n(0.00, 0.40, 36, 110), n(0.50, 0.70, 36, 90), n(0.75, 1.30, 43, 100), n(1.25, 1.50, 41, 95),
             n(1.50, 1.95, 39, 105), n(2.00, 2.40, 36, 110), n(2.50, 2.70, 48, 90), n(2.75, 3.30, 46, 100),
             n(3.25, 3.50, 43, 95), n(3.50, 4.00, 41, 105)},
            5.0};
}

Phrase chords()
{
    // Four chords a beat apart, each released 0.05 s before the next one starts; the last chord
    // has six keys and lasts a full second.
    Phrase p{"chords", {}, 5.5};
    append(p.notes, chordAt(0.0, 0.95, {48, 55, 64, 67, 72}, 100));
    append(p.notes, chordAt(1.0, 1.95, {45, 57, 64, 67, 72}, 95));
    append(p.notes, chordAt(2.0, 2.95, {41, 53, 60, 65, 69}, 105));
    append(p.notes, chordAt(3.0, 4.0, {43, 55, 62, 67, 71, 74}, 100));
    return p;
}

// Programs that play a learned chord on every key are played a key at a
// time, in a rhythm.
Phrase stabs()
{
    return {"stabs",
            {n(0.00, 0.20, 60, 110), n(0.75, 0.95, 60, 95), n(1.50, 1.70, 63, 105), n(2.25, 2.45, 58, 100),
             n(3.00, 3.20, 60, 110), n(3.50, 4.00, 65, 100)},
            5.0};
}

Phrase heldChord()
{
    // Every held key starts together and is released together; the extra 1.5 s keeps the release
    // in the render.
    Phrase p{"held chord", {}, HeldChordSeconds + 1.5};
    for (int key : HeldChordKeys)
        p.notes.push_back(n(0.0, HeldChordSeconds, key, 100));
    return p;
}

// Two bars in the General MIDI layout: kick 36, rim 37, snare 38, clap 39,
// closed hat 42, tom 43, open hat 46.
Phrase drumPattern()
{
    Phrase p{"drum pattern", {}, 5.0};
    // Each bar spans 2 s, which is four beats of 0.5 s.
    for (int bar = 0; bar < 2; ++bar) {
        const double b = 2.0 * bar;
        for (double k : {0.0, 0.75, 1.0})
            p.notes.push_back(n(b + k, b + k + 0.1, 36, 110));
        for (double s : {0.5, 1.5})
            p.notes.push_back(n(b + s, b + s + 0.1, 38, 100));
        // Eight closed hats per bar on the half-beats, alternating velocities of 90 and 70. The
        // last one of bar 2 (h 7, at 3.75 s) is dropped because the open hat plays there.
        for (int h = 0; h < 8; ++h)
            if (!(bar == 1 && h == 7))
                p.notes.push_back(n(b + 0.25 * h, b + 0.25 * h + 0.05, 42, h % 2 ? 70 : 90));
    }
    append(p.notes, {n(2.875, 2.95, 37, 90), n(3.25, 3.35, 43, 100), n(3.375, 3.45, 43, 90),
                     n(3.5, 3.6, 39, 100), n(3.75, 4.0, 46, 90)});
    return p;
}

Phrase melody()
{
    return {"melody",
            {n(0.00, 0.45, 60, 100), n(0.50, 0.80, 62, 90), n(0.75, 1.05, 63, 105), n(1.00, 1.50, 67, 110),
             n(1.50, 1.75, 65, 95), n(1.75, 2.00, 63, 90), n(2.00, 2.55, 62, 100), n(2.50, 3.00, 60, 95),
             n(3.00, 3.25, 67, 105), n(3.25, 4.00, 72, 110)},
            5.0};
}

Phrase brokenChords()
{
    Phrase p{"broken chords", {}, 5.0};
    const int keys[] = {48, 55, 60, 64, 67, 72, 76, 79};
    // Notes start 0.25 s apart but each lasts 0.9 s, so about four ring at once. Their velocities
    // cycle through 90, 95 and 100.
    for (int i = 0; i < 8; ++i)
        p.notes.push_back(n(0.25 * i, 0.25 * i + 0.9, keys[i], 90 + 5 * (i % 3)));
    append(p.notes, chordAt(2.5, 3.5, {53, 60, 65, 69, 72}, 100));
    return p;
}

Phrase effectHits()
{
    return {"effect hits", {n(0.0, 1.2, 48, 100), n(1.0, 2.2, 60, 110), n(2.0, 3.5, 72, 100), n(2.5, 3.5, 67, 90)},
            5.0};
}

std::string firstWord(const std::string& name)
{
    // A name without a blank has find return npos, so the whole name is its first word.
    return name.substr(0, name.find(' '));
}

bool finite(const Audio& a)
{
    // A render that was never made has no channels and counts as finite, so a missing phrase or
    // long note cannot fail this check.
    return a.channels.empty() || allFinite(a);
}

} // namespace

bool phraseFor(const std::string& programName, Phrase& phrase)
{
    // The lookup is case-sensitive on the exact first word, so "pad Soft" or "Pads" find no
    // phrase.
    static const std::map<std::string, Phrase (*)()> byCategory = {
        {"Analog", chords},      {"Arp", heldChord},   {"Bass", bassLine},      {"Bell", brokenChords},
        {"Brass", chords},       {"Chord", stabs},     {"Drum", drumPattern},   {"FX", effectHits},
        {"Keys", chords},        {"Lead", melody},     {"Organ", chords},       {"Pad", chords},
        {"Pluck", brokenChords}, {"Seq", heldChord},   {"Stretch", chords},     {"Strings", chords},
        {"Surround", chords},    {"Voice", chords},    {"Wave", chords},
    };
    const auto found = byCategory.find(firstWord(programName));
    // An unknown category returns false and leaves phrase as the caller had it.
    if (found == byCategory.end())
        return false;
    phrase = found->second();
    return true;
}

double ArpSettings::stepSeconds() const
{
    // "1/1", "1/1T", "1/2*", "1/2", "1/2T", ... "1/32T", "1/64" in quarters.
    static constexpr double Quarters[18] = {4.0,  8.0 / 3, 3.0,      2.0,    4.0 / 3, 1.5,       1.0,     2.0 / 3,  0.75,
                                            0.5,  1.0 / 3, 0.375,    0.25,   1.0 / 6, 0.1875,    0.125,   1.0 / 12, 0.0625};
    // resolution is 1-based and clamped to 1..18, so out-of-range values take the nearest end of
    // the table. For example, resolution 10 gives 0.5 quarters, which is 0.25 s.
    return Quarters[std::clamp(resolution, 1, 18) - 1] * QuarterSeconds;
}

// The three reads stop at the first failure, which leaves arp partly filled and error set by the
// session.
bool readArpSettings(PluginSession& s, ArpSettings& arp, std::string& error)
{
    Tooling::Request r;
    if (!s.get(ArpModeEntry, r, error))
        return false;
    arp.mode = r.value;
    if (!s.get(ArpResolutionEntry, r, error))
        return false;
    arp.resolution = r.value;
    if (!s.get(ArpOctavesEntry, r, error))
        return false;
    // At least one octave, so the candidate list in measureRenders is never empty.
    arp.octaves = std::max(1, r.value);
    return true;
}

Renders renderProgram(PluginSession& s, const Phrase* phrase, const CheckNotes& notes)
{
    Renders r;
    // The first render holds middle C alone, then adds the chord shifted by ChordAfterNoteSeconds.
    // levelOf and measureRenders slice it at that same time.
    std::vector<NoteSpan> probe{{MiddleC, TestVelocity, 0.0, NoteHoldSeconds}};
    std::vector<NoteSpan> chord;
    for (int key : ChordKeys)
        chord.push_back({key, TestVelocity, 0.0, HoldSeconds});
    for (NoteSpan c : chord) {
        c.on += ChordAfterNoteSeconds;
        c.off += ChordAfterNoteSeconds;
        probe.push_back(c);
    }
    r.noteThenChord = s.play(probe, ChordAfterNoteSeconds + HoldSeconds + TailSeconds);
    // Each further render starts after a restart of the session rather than from the state the
    // previous render left.
    s.restart();
    r.chord = s.play(chord, HoldSeconds + TailSeconds);
    if (phrase) {
        s.restart();
        r.phrase = s.play(phrase->notes, phrase->seconds);
    }
    // The long note is rendered only when a "level hold" line set a positive time; otherwise
    // longNote stays empty.
    if (notes.levelHoldSeconds > 0.0) {
        s.restart();
        r.longNote = s.play({{MiddleC, TestVelocity, 0.0, notes.levelHoldSeconds}}, notes.levelHoldSeconds + TailSeconds);
    }
    return r;
}

bool sameRenders(const Renders& a, const Renders& b, std::string& difference)
{
    const std::pair<const char*, const Audio Renders::*> parts[] = {{"middle C and the chord", &Renders::noteThenChord},
                                                                    {"the chord", &Renders::chord},
                                                                    {"the phrase", &Renders::phrase},
                                                                    {"the long middle C", &Renders::longNote}};
    for (const auto& [what, part] : parts) {
        const Audio& x = a.*part;
        const Audio& y = b.*part;
        // A difference in shape is reported before any samples are compared, which keeps the
        // memcmp below within both buffers.
        if (x.channels.size() != y.channels.size() || x.frames() != y.frames()) {
            difference = std::string(what) + ": renders of different shapes";
            return false;
        }
        for (size_t c = 0; c < x.channels.size(); ++c) {
            // The comparison is bitwise, so equal NaNs count as the same, while 0.0 and -0.0 count
            // as different.
            if (std::memcmp(x.channels[c].data(), y.channels[c].data(), x.frames() * sizeof(float)) == 0)
                continue;
            size_t i = 0;
            float most = 0.0f;
            // This scan ends because the whole-channel memcmp just found a differing sample. i is
            // the first one, and the report gives its time as i / rate.
            while (std::memcmp(&x.channels[c][i], &y.channels[c][i], sizeof(float)) == 0)
                ++i;
            for (size_t k = i; k < x.frames(); ++k)
                most = std::max(most, std::fabs(x.channels[c][k] - y.channels[c][k]));
            difference = std::string(what) + ", output " + std::to_string(c + 1) + ": from " +
                         fixed(static_cast<double>(i) / x.rate, 3) + " s, by up to " + fixed(toDb(most)) + " dBFS";
            return false;
        }
    }
    return true;
}

Renders renderLevel(PluginSession& s, const Phrase& phrase, const CheckNotes& notes)
{
    // Middle C is the first render and ends before the chord starts; the
    // longer note and the phrase come after the others, which are played
    // first so that the instance stands where it stood.
    if (notes.levelHoldSeconds > 0.0)
        return renderProgram(s, &phrase, notes);
    // Without a hold, the level comes only from the first ChordAfterNoteSeconds of middle C, so
    // nothing more is rendered.
    Renders r;
    r.noteThenChord = s.play({{MiddleC, TestVelocity, 0.0, NoteHoldSeconds}}, ChordAfterNoteSeconds);
    return r;
}

double levelOf(const Renders& r, const CheckNotes& notes, std::string* from)
{
    // A held note is measured over its own render; otherwise only the part before the chord
    // counts. Both use the loudest window of LoudestWindowSeconds.
    if (notes.levelHoldSeconds > 0.0) {
        if (from)
            *from = "middle C held " + fixed(notes.levelHoldSeconds) + " s";
        return loudestWindowDb(r.longNote, LoudestWindowSeconds);
    }
    if (from)
        *from = "middle C";
    return loudestWindowDb(slice(r.noteThenChord, 0.0, ChordAfterNoteSeconds), LoudestWindowSeconds);
}

Figures measureRenders(const Renders& r, const CheckNotes& notes, const ArpSettings& arp)
{
    Figures f;
    f.levelDb = levelOf(r, notes, &f.levelFrom);
    // The slice runs from the chord's start to 1e9 s, which is to the end of the render.
    f.afterNotePeakDb = peakDb(slice(r.noteThenChord, ChordAfterNoteSeconds, 1e9));
    f.chordPeakDb = peakDb(r.chord);
    f.phrasePeakDb = peakDb(r.phrase);
    f.monoLossDb = monoLossDb(r.phrase);
    // DC offset takes the worst of all four renders, and finiteness requires all four; empty
    // renders enter both.
    for (const Audio* a : {&r.noteThenChord, &r.chord, &r.phrase, &r.longNote}) {
        f.dcDb = std::max(f.dcDb, dcDb(*a));
        f.finite = f.finite && finite(*a);
    }
    const Audio note = slice(r.noteThenChord, 0.0, ChordAfterNoteSeconds);
    // Sides and surround take the larger figure of middle C and the chord.
    f.sideDb = std::max(sideToMidDb(note), sideToMidDb(r.chord));
    f.surroundDb = std::max(surroundShareDb(note), surroundShareDb(r.chord));

    // The arpeggio checks run only for random modes, and only when a phrase was rendered.
    if (arp.random() && r.phrase.frames() > 0) {
        f.arpChecked = true;
        const double step = arp.stepSeconds();
        // Steps are rounded to the nearest whole number; a 4 s hold at 0.25 s steps would give 16.
        f.steps = static_cast<int>(HeldChordSeconds / step + 0.5);
        std::vector<double> candidates;
        // Each held key is a candidate in every octave the arpeggiator spans, raised by 12 keys
        // per octave.
        for (int o = 0; o < arp.octaves; ++o)
            for (int key : HeldChordKeys)
                candidates.push_back(keyHz(key + 12 * o));
        // The steps fall on a grid from the first onset; an onset off it
        // is an echo or a smear of a step, not a step.
        const std::vector<double> onsets = onsetTimes(r.phrase);
        for (double t : onsets) {
            // The loop stops at the first onset within half a step of the release, so the release
            // is not counted as a step.
            if (t >= HeldChordSeconds - 0.5 * step)
                break;
            // The grid starts at the first onset. With 0.25 s steps, an onset 0.30 s after it lies
            // 1.2 steps away, which is 0.2 off the grid and still counted, while 0.31 s gives 0.24
            // and counts as off the grid.
            const double steps = (t - onsets.front()) / step;
            if (std::fabs(steps - std::round(steps)) > OffGridShare) {
                ++f.offGrid;
                continue;
            }
            ++f.onsets;
            f.notes.push_back(risingCandidate(r.phrase, t, candidates));
        }
        // Passes of as many notes as keys are held, each compared with the
        // one before.
        const size_t pass = HeldChordKeys.size();
        f.passes = static_cast<int>(f.notes.size() / pass);
        for (int p = 1; p < f.passes; ++p)
            if (!std::equal(f.notes.begin() + static_cast<std::ptrdiff_t>((p - 1) * pass),
                            f.notes.begin() + static_cast<std::ptrdiff_t>(p * pass),
                            f.notes.begin() + static_cast<std::ptrdiff_t>(p * pass)))
                ++f.changedPasses;
        // The smallest period whose matches reach PeriodMatchShare of the comparable pairs is
        // kept, and the search then stops because f.period is no longer 0.
        for (size_t period = 1; period <= f.notes.size() / 2 && f.period == 0; ++period) {
            size_t same = 0;
            for (size_t i = 0; i + period < f.notes.size(); ++i)
                same += f.notes[i] == f.notes[i + period];
            if (static_cast<double>(same) >= PeriodMatchShare * static_cast<double>(f.notes.size() - period))
                f.period = static_cast<int>(period);
        }
    }
    return f;
}

std::vector<std::string> judge(const Figures& f, const CheckNotes& notes)
{
    std::vector<std::string> broken;
    if (!f.finite)
        broken.push_back("the output holds numbers that are not finite");
    // The tests are written as !(inside the range) so that a NaN figure fails them too.
    if (!(f.levelDb >= NoteRmsLowDb && f.levelDb <= NoteRmsHighDb))
        broken.push_back("the level (" + f.levelFrom + ", loudest 300 ms) is " + fixed(f.levelDb, 2) + " dB RMS (" +
                         fixed(NoteRmsLowDb) + " .. " + fixed(NoteRmsHighDb) + ")");
    const std::pair<const char*, double> peaks[] = {{"the chord after middle C", f.afterNotePeakDb},
                                                    {"the chord from silence", f.chordPeakDb},
                                                    {"the phrase", f.phrasePeakDb}};
    for (const auto& [what, peak] : peaks)
        if (!(peak < PeakLimitDb))
            broken.push_back(std::string(what) + " peaks at " + fixed(peak, 2) + " dBFS (limit " + fixed(PeakLimitDb) +
                             ")");
    if (notes.monoLossReason.empty() && !(f.monoLossDb <= MonoLossLimitDb))
        broken.push_back("the phrase loses " + fixed(f.monoLossDb, 2) + " dB summed to mono (limit " +
                         fixed(MonoLossLimitDb) + "): its sides cancel");
    if (!(f.dcDb < DcLimitDb))
        broken.push_back("a DC offset of " + fixed(f.dcDb, 2) + " dBFS (limit " + fixed(DcLimitDb) + ")");
    if (f.sideDb < StereoSideDb && f.surroundDb < SurroundShareDb)
        broken.push_back("not stereo (sides " + fixed(f.sideDb) + " dB under the middle)");
    if (f.arpChecked) {
        // With 16 steps, the rhythm is heard with 12.8 to 20 onsets and at most 4 off the grid.
        // Order is judged only when the rhythm passes.
        if (f.onsets < LeastOnsetShare * f.steps || f.onsets > MostOnsetShare * f.steps ||
            f.offGrid > MostOffGridShare * f.steps)
            broken.push_back("the random arpeggio's rhythm is not heard: " + std::to_string(f.onsets) +
                             " onsets on its " + std::to_string(f.steps) + " steps, " + std::to_string(f.offGrid) +
                             " between them");
        else if (f.passes < 3 || 2 * f.changedPasses < f.passes - 1 || f.period > 0)
            broken.push_back("the random arpeggio's order is not heard: " + std::to_string(f.changedPasses) + " of " +
                             std::to_string(std::max(0, f.passes - 1)) + " passes changed" +
                             (f.period > 0 ? ", the notes repeat every " + std::to_string(f.period) : std::string()));
    }
    return broken;
}

std::string describe(const Figures& f)
{
    std::string line = "level " + fixed(f.levelDb) + (f.levelFrom == "middle C" ? "" : " (" + f.levelFrom + ")") +
                       "  peaks " + fixed(f.afterNotePeakDb) + " " + fixed(f.chordPeakDb) + " " + fixed(f.phrasePeakDb) +
                       "  mono loss " + fixed(f.monoLossDb) + "  DC " + fixed(f.dcDb) + "  sides " + fixed(f.sideDb);
    // The surround figure is printed only above -199 dB.
    if (f.surroundDb > -199.0)
        line += "  surround " + fixed(f.surroundDb);
    if (f.arpChecked) {
        line += "  onsets " + std::to_string(f.onsets) + "/" + std::to_string(f.steps) + " (" +
                std::to_string(f.offGrid) + " off the steps) notes";
        for (int note : f.notes)
            line += " " + std::to_string(note);
    }
    return line;
}

Prints printsOf(const Renders& r)
{
    return {soundPrint(slice(r.noteThenChord, 0.0, ChordAfterNoteSeconds)), soundPrint(r.chord)};
}

double hearLevel(const std::string& plugin, int index, const std::string& name, const CheckNotes& notes,
                 std::string& error)
{
    Phrase phrase;
    PluginSession s;
    // The comma expression sets error and returns 0.0, so callers must check error rather than the
    // level.
    if (!phraseFor(name, phrase))
        return error = "no phrase for its category", 0.0;
    if (!s.open(plugin, error) || !s.setProgram(index))
        return error = "not chosen in a fresh instance" + (error.empty() ? "" : ": " + error), 0.0;
    return levelOf(renderLevel(s, phrase, notes), notes);
}

Hearing hearProgram(const std::string& plugin, int index, const std::string& name, const CheckNotes& notes,
                    Renders* renders)
{
    Hearing h;
    Phrase phrase;
    if (!phraseFor(name, phrase)) {
        h.error = "no phrase for the category \"" + firstWord(name) + "\" (the first word of the name)";
        return h;
    }
    Renders first;
    ArpSettings arp;
    // Each round opens its own instance, so the second round shows whether a fresh instance
    // renders the program the same way.
    for (int round = 0; round < 2; ++round) {
        PluginSession s;
        std::string error;
        if (!s.open(plugin, error) || !s.setProgram(index)) {
            h.error = "not chosen in a fresh instance" + (error.empty() ? "" : ": " + error);
            return h;
        }
        // The arpeggiator settings are read once, in the first instance, before anything is
        // rendered.
        if (round == 0 && !readArpSettings(s, arp, error)) {
            h.error = error;
            return h;
        }
        Renders r = renderProgram(s, &phrase, notes);
        if (round == 0) {
            first = std::move(r);
            continue;
        }
        // The result is not used: h.difference stays empty when the rounds match and describes the
        // first difference otherwise.
        sameRenders(first, r, h.difference);
    }
    h.figures = measureRenders(first, notes, arp);
    h.prints = printsOf(first);
    h.broken = judge(h.figures, notes);
    // The first round is moved out only after figures and prints have been taken from it.
    if (renders)
        *renders = std::move(first);
    return h;
}

} // namespace Bank
