/*
 * A step sequencer and arpeggiator for one instrument. It keeps the keys held down in a list
 * sorted by pitch, picks one of them (or all, for Chord) at each step according to the mode, and
 * plays each step as a gate and then a rest, both counted in samples. cachePara copies the
 * parameters into atomics that the note and render paths read, and decode turns the pattern text
 * into per-step value and level atomics. A reset asked for by another thread waits in
 * requestFullReset and is carried out by applyRequests at the start of noteOn, noteOff, renderBSL,
 * AllNotesOff and offerSync. Note-ons and note-offs reach the owner only from sequencer 0.
 */
#include "StepSeq.h"

#include "CmdBuffer.h"
#include "InstrumentWithSeq.h"
#include "ModuleManager.h"
#include "ParaRow.h"
#include "Parameter.h"
#include "Synth.h"
#include "TempoSync.h"
#include "XorShift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// The mode names in mode order, each padded to ModeItemWidth characters; the static_assert checks
// there is one name per mode.
constexpr char ModeItems[] = "Off     Mod-OnlyUp      Down    Up/Down Up/Down+Down/Up Down/Up+Random  Chord   AsPlayed";
constexpr int ModeItemWidth = 8;
static_assert(sizeof(ModeItems) - 1 == StepSeq_c::ModeCount * ModeItemWidth, "one item per mode");

// The note values a step can last, codes 1..18 of the tempo-sync table.
constexpr char ResolutionItems[] =
    " 1/1  1/1T 1/2* 1/2  1/2T 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64";
constexpr int ResolutionFirst = 1;
constexpr int ResolutionLast = 18;
constexpr int ResolutionDefault = 13; // "1/16 "
// Eighteen note-value names, codes 1 to 18, each NoteValueItemWidth characters wide.
static_assert(sizeof(ResolutionItems) - 1 == (ResolutionLast - ResolutionFirst + 1) * NoteValueItemWidth,
              "one item per note value");

// Five items five characters wide, in the order of the actions table in postprocessParaChange
// (values 0..4).
constexpr char FileIOItems[] = "Load Save Copy PasteInit ";

// The value byte of a default step: "=" is value 60.
constexpr char DefaultValueByte = '=';
// The level byte of the "Mod-Only" default steps: "e" is level 100.
constexpr char ModOnlyLevelByte = 'e';
// A new pattern text shows step 0 of a 16-step pattern.
constexpr char ShownStepByte = 1;
constexpr char ShownLengthByte = 17;

// Level / 127 as the single-precision factor the modulation value uses.
constexpr float LevelToModulation = 0.007874016f;

// Modes from mUp onwards pick notes from the held keys; the code below sets them against Off and
// Mod-Only.
constexpr bool isArpeggio(int mode)
{
    return mode >= StepSeq_c::mUp;
}

} // namespace

// The default text must hold the start level before decode reads it: decode takes only a text of
// full length.
StepSeq_c::StepSeq_c(int level)
{
    initStepInit(level);
    decode(defaultText);
}

StepSeq_c::~StepSeq_c() = default;

bool StepSeq_c::getParaSetPtr(ParaSet_c** shared, int nSets)
{
    // The range and default of Length use maxSteps as create left it; with maxSteps below 16, the
    // default is maxSteps.
    return defineParas(shared, nSets, ParaCount, {
        {.index = pOnOff, .kind = ParaKind::OnOff, .name = "On/Off", .def = 1},
        {.index = pOpMode, .kind = ParaKind::Enu, .name = "Op.Mode", .lo = mOff, .hi = mAsPlayed, .def = mOff,
         .width = ModeItemWidth, .items = ModeItems},
        {.index = pResolution, .kind = ParaKind::Enu, .name = "Resolution", .unit = "Notes", .lo = ResolutionFirst,
         .hi = ResolutionLast, .def = ResolutionDefault, .width = NoteValueItemWidth, .items = ResolutionItems},
        {.index = pLength, .name = "Length", .unit = "Steps", .lo = 2, .hi = maxSteps, .precision = 0,
         .def = std::min(16, maxSteps)},
        {.index = pOctaves, .name = "Octaves", .unit = "Oct", .lo = 1, .hi = 4, .precision = 0, .def = 1},
        {.index = pSwing, .name = "Swing", .unit = "%", .lo = 0, .hi = 100, .precision = 0, .def = 0},
        {.index = pPlayedVeloc, .name = "Played Veloc", .unit = "%", .lo = 0, .hi = 100, .precision = 0, .def = 50},
        {.index = pFixNote, .kind = ParaKind::Note, .name = "FixNote", .lo = 0, .hi = 127, .precision = 0, .def = 60},
        {.index = pFixVelo, .name = "FixVelo", .lo = 0, .hi = 127, .precision = 0, .def = 100},
        {.index = pStepData, .kind = ParaKind::CharPtr, .name = "StepData", .text = defaultText},
        {.index = pNoteLength, .name = "Note Length", .unit = "%", .lo = 0, .hi = 100, .precision = 0, .def = 50},
        {.index = pFileIO, .kind = ParaKind::Enu, .name = "File IO", .lo = 0, .hi = 4, .def = 0, .width = 5,
         .items = FileIOItems},
        {.index = pRestart, .kind = ParaKind::OnOff, .name = "On/Off", .def = 1},
    });
}

void StepSeq_c::create(int i, InstrumentWithSeq_c* instrument, int steps)
{
    // Out-of-range numbers are clamped rather than refused: an index of 7 with NumStepSeqs 4
    // becomes 3.
    index = std::clamp(i, 0, NumStepSeqs - 1);
    owner = instrument;
    maxSteps = std::clamp(steps, 2, StepSeqMaxSteps);
    // Each sequencer draws its own random walk, the same on every run.
    seed = 0x9E3779B9u ^ static_cast<uint32_t>(index * 0x85EBCA6Bu);
    // A xorshift state of 0 never leaves 0, so a zero seed is replaced by 1.
    if (seed == 0)
        seed = 1;
}

int StepSeq_c::playSet() const
{
    // The parameter set is the owner's instrument index; with no owner, or a negative index, set 0
    // is used.
    return owner ? std::max(owner->getInstrumentIndex(), 0) : 0;
}

int StepSeq_c::para(int idx) const
{
    const Parameter_c* p = getParaPtr(playSet(), idx);
    // The value is truncated to int, and a missing set reads as 0.
    return p ? static_cast<int>(p->value) : 0;
}

int StepSeq_c::getStepValue(int k) const
{
    // Out-of-range steps read as 0, which plays as a rest.
    return k >= 0 && k < StepSeqMaxSteps ? stepValue[k].load(std::memory_order_relaxed) : 0;
}

int StepSeq_c::getStepLevel(int k) const
{
    // Read back through uint8_t, so a level above 127 stored as int8_t does not come back
    // negative.
    return k >= 0 && k < StepSeqMaxSteps ? static_cast<uint8_t>(stepLevel[k].load(std::memory_order_relaxed)) : 0;
}

double StepSeq_c::noteValueSamples(int code) const
{
    // The negated test also catches a NaN rate. Callers treat a result below 1 as a step with no
    // length.
    if (!(sampleRate > 0.0f))
        return 0.0;
    // The product of the code's factor, RecBpm and the sample rate; it is read again at each step
    // start, so tempo changes take effect there.
    const double s = static_cast<double>(FractToQuarterMultiple::quartersTimes60(code)) *
                     RecBpm.load(std::memory_order_relaxed) * static_cast<double>(sampleRate);
    return std::isfinite(s) && s > 0.0 ? s : 0.0;
}

// ---------------------------------------------------------------------------
// The pattern text

void StepSeq_c::writeDefaultText(int valueByte, int levelByte)
{
    // Layout: byte 0 is the shown step, byte 1 the length, then one value byte and one level byte
    // per step, ending at StepDataChars.
    defaultText[0] = ShownStepByte;
    defaultText[1] = ShownLengthByte;
    for (int k = 0; k < StepSeqMaxSteps; ++k) {
        defaultText[2 + 2 * k] = static_cast<char>(valueByte);
        defaultText[3 + 2 * k] = static_cast<char>(levelByte);
    }
    defaultText[StepDataChars] = 0;
}

void StepSeq_c::initStepInit(int level)
{
    // Bytes hold the number plus 1: level 100 is written as byte 101.
    writeDefaultText(DefaultValueByte, std::clamp(level, 0, TieLevel) + 1);
}

void StepSeq_c::decode(const char* text)
{
    // Any other length is not a pattern: the steps keep what they have.
    if (!text || std::strlen(text) != StepDataChars)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int k = 0; k < StepSeqMaxSteps; ++k) {
        // Subtracting 1 undoes the +1 encoding, which also keeps every byte nonzero so strlen
        // covers the whole text. Byte 1 gives value 0, and a level byte past TieLevel + 1 clamps
        // to TieLevel.
        const int value = std::clamp(bytes[2 + 2 * k] - 1, 0, 127);
        const int level = std::clamp(bytes[3 + 2 * k] - 1, 0, TieLevel);
        stepValue[k].store(static_cast<int8_t>(value), std::memory_order_relaxed);
        stepLevel[k].store(static_cast<int8_t>(level), std::memory_order_relaxed);
    }
}

void StepSeq_c::updatePreSteps(int byte, int value)
{
    // Byte 0 is the shown step and byte 1 the length; any other byte is ignored.
    if (byte == 0)
        shownStep.store(value, std::memory_order_relaxed);
    else if (byte == 1)
        shownLength.store(value, std::memory_order_relaxed);
}

void StepSeq_c::getParaCharPtr(int set, int idx, char* dst) const
{
    Part_c::getParaCharPtr(set, idx, dst);
    // Only the play set's full-length text gets the live step and length. The step is clamped to
    // 0..max-1 and the length to 0..max, each plus 1.
    if (idx != pStepData || !dst || set != playSet() || std::strlen(dst) != StepDataChars)
        return;
    dst[0] = static_cast<char>(std::clamp(shownStep.load(std::memory_order_relaxed), 0, StepSeqMaxSteps - 1) + 1);
    dst[1] = static_cast<char>(std::clamp(shownLength.load(std::memory_order_relaxed), 0, StepSeqMaxSteps) + 1);
}

// ---------------------------------------------------------------------------
// Settings

void StepSeq_c::cachePara(CacheReason_t reason, int set, int idx)
{
    // None of these cached values depend on tempo.
    if (reason == crTempoChange)
        return;
    const int s = playSet();
    // A set of -1 means any set; other sets do not play.
    if (set >= 0 && set != s)
        return;
    Parameter_c* text = getParaPtr(s, pStepData);
    if (!text)
        return;
    // For example, Length 40 with maxSteps 32 stores 32, and Note Length 50 stores a gate fraction
    // of 0.5.
    const int len = std::clamp(para(pLength), 2, maxSteps);
    length.store(len, std::memory_order_relaxed);
    gateFraction.store(static_cast<float>(para(pNoteLength)) * 0.01f, std::memory_order_relaxed);
    octaves.store(std::clamp(para(pOctaves), 1, 4), std::memory_order_relaxed);
    swing.store(static_cast<float>(para(pSwing)) * 0.01f, std::memory_order_relaxed);
    restart.store(para(pRestart) != 0, std::memory_order_relaxed);
    // The shown length follows at once, even when the text byte has to wait.
    updatePreSteps(1, len);

    // The pattern text is rewritten (freed and made anew) on other threads,
    // and a rewrite here would allocate: where nothing may wait (inside a
    // block, or a host's write between blocks) the text is left alone and
    // its length byte waits for the next writer of texts (makeWaitingTexts);
    // readers are answered with the length meanwhile. A new pattern is
    // decoded by the thread that wrote it, whose own change runs this hook.
    if (synth ? synth->mustNotWait() : Synth::onAudioThread()) {
        // The text's length byte only needs to wait when the length, or every parameter, changed.
        if (idx == pLength || idx == -1) {
            lengthByteWaits.store(true);
            if (synth)
                synth->textsWaiting();
        }
    } else {
        // Written here, as the waiting byte would be.
        lengthByteWaits.store(false);
        char buffer[ParaTextBufferBytes];
        text->getCharPtr(buffer);
        // The text is rewritten only when it has full length and its byte differs, so no
        // setCharPtr is made for nothing.
        if (std::strlen(buffer) == StepDataChars && static_cast<unsigned char>(buffer[1]) != len + 1) {
            buffer[1] = static_cast<char>(len + 1);
            text->setCharPtr(buffer);
        }
        if (idx == pStepData || idx == -1)
            decode(buffer);
    }

    // The mode is cached on every call, but the stop logic below runs only for a real change of
    // mode.
    const int newMode = std::clamp(para(pOpMode), static_cast<int>(mOff), static_cast<int>(mAsPlayed));
    const int oldMode = mode.exchange(newMode, std::memory_order_relaxed);
    if ((idx == pOpMode || idx == -1) && newMode != oldMode) {
        const bool sounding = stepSounding.load(std::memory_order_relaxed);
        // Notes must be stopped when an arpeggio with a sounding step becomes a non-arpeggio or
        // Chord, and on any switch into an arpeggio from Off or Mod-Only, whose notes went
        // straight to the owner.
        const bool stops = (isArpeggio(oldMode) && !isArpeggio(newMode) && sounding) ||
                           (newMode == mChord && isArpeggio(oldMode) && sounding) ||
                           (!isArpeggio(oldMode) && isArpeggio(newMode));
        if (stops) {
            if (index == 0 && synth && owner)
                synth->holdCmdtoRT('S', owner->getInstrumentIndex(), 0, nullptr, nullptr, hdKeepFirst);
            // false keeps the current step. The reset takes place at the next applyRequests.
            requestFullReset(false);
        }
    }
}

void StepSeq_c::makeWaitingTexts()
{
    // A quick test before taking the scope: nothing waits, or this thread may not wait.
    if (!lengthByteWaits.load() || (synth ? synth->mustNotWait() : Synth::onAudioThread()))
        return;
    std::optional<Synth::HostCallScope> engine;
    if (synth)
        engine.emplace(*synth);
    // Tested again with the scope held, so only one caller clears the flag and writes the text.
    if (!lengthByteWaits.exchange(false))
        return;
    Parameter_c* text = getParaPtr(playSet(), pStepData);
    if (!text)
        return;
    // The length as it is now: a later write of it waits anew.
    const int len = std::clamp(para(pLength), 2, maxSteps);
    char buffer[ParaTextBufferBytes];
    text->getCharPtr(buffer);
    if (std::strlen(buffer) == StepDataChars && static_cast<unsigned char>(buffer[1]) != len + 1) {
        buffer[1] = static_cast<char>(len + 1);
        text->setCharPtr(buffer);
    }
}

void StepSeq_c::getDisplay(int set, int idx, Vdx::String_c& out)
{
    Part_c::getDisplay(set, idx, out);
    // While the byte waits, the display shows the cached length instead of the stale byte.
    if (idx == pStepData && set == playSet() && lengthByteWaits.load() && out.size() == StepDataChars)
        out[1] = static_cast<char>(std::clamp(length.load(std::memory_order_relaxed), 0, StepSeqMaxSteps) + 1);
}

void StepSeq_c::postprocessParaChange(int set, int idx)
{
    if (idx == pFileIO && synth && synth->getModuleManager()) {
        static constexpr tpfioMode actions[] = {tpfioLoad, tpfioSave, tpfioCopy1, tpfioPaste1, tpfioReset};
        // Values 0..4 map to load, save, copy, paste and reset.
        const int v = std::clamp(getParaVal(set, pFileIO), 0, 4);
        synth->getModuleManager()->handlePartFileIO(this, set, actions[v], "Arpeggiator");
    }
    Part_c::postprocessParaChange(set, idx);
    // Before the part is ready, or with no synth, the change is cached here; otherwise this method
    // caches nothing itself.
    if (!ready || !synth)
        cachePara(crParaChange, set, idx);
}

void StepSeq_c::resetPara(int first, int end)
{
    if (!paraSet)
        return;
    // Sets first up to end, not including end; missing sets are skipped.
    for (int s = first; s < end; ++s) {
        Parameter_c* p = getParaPtr(s, 0);
        if (!p)
            continue;
        // Everything but the mode, which stays as it is: the sequencer is
        // not switched off and on again by a reset.
        for (int i = 0; i < ParaCount; ++i)
            if (i != pOpMode)
                p[i].reset();
        // The check reads the mode the set keeps, which the loop above left untouched.
        if (p[pOpMode].value == mModOnly) {
            // A modulation pattern starts flat in the middle.
            char text[StepDataChars + 1];
            text[0] = ShownStepByte;
            text[1] = ShownLengthByte;
            for (int k = 0; k < StepSeqMaxSteps; ++k)
                text[2 + 2 * k] = text[3 + 2 * k] = DefaultValueByte;
            text[StepDataChars] = 0;
            p[pStepData].setCharPtr(text);
            writeDefaultText(DefaultValueByte, ModOnlyLevelByte);
        }
        // An index of -1 recaches every parameter and decodes the new text.
        postprocessParaChange(s, -1);
    }
}

void StepSeq_c::handlePrgChanged() {}

void StepSeq_c::requestFullReset(bool firstStep)
{
    // Stored before the release store of the flag, so the acquire in applyRequests sees this
    // value. Of two requests made before one apply, the later value wins.
    resetToFirstStep.store(firstStep, std::memory_order_relaxed);
    resetRequest.store(true, std::memory_order_release);
}

void StepSeq_c::applyRequests()
{
    // The plain load skips the read-modify-write when nothing waits; the exchange lets just one
    // caller carry out the reset.
    if (resetRequest.load(std::memory_order_acquire) && resetRequest.exchange(false, std::memory_order_acquire))
        fullReset(resetToFirstStep.load(std::memory_order_relaxed));
}

// ---------------------------------------------------------------------------
// Notes

int StepSeq_c::heldOf(NoteC_c note, NoteC_c key) const
{
    for (int i = 0; i < heldCount; ++i) {
        const Held_t& h = held[i];
        // A match needs the pitch and channel of both the note and its key; -1 when there is none.
        if (h.note.note == note.note && h.note.channel == note.channel && h.key.note == key.note &&
            h.key.channel == key.channel)
            return i;
    }
    return -1;
}

const StepSeq_c::Held_t* StepSeq_c::heldWithNote(int note) const
{
    // The first held note of this pitch, on any channel.
    for (int i = 0; i < heldCount; ++i)
        if (held[i].note.note == note)
            return &held[i];
    return nullptr;
}

void StepSeq_c::noteOn(NoteC_c note, NoteC_c key)
{
    applyRequests();
    const int m = mode.load(std::memory_order_relaxed);
    // Off sends the note straight on. Mod-Only sends it on and also holds it, so the pattern can
    // run.
    if (m == mOff) {
        if (index == 0 && owner)
            owner->noteOnCore(note, key);
        return;
    }
    if (m == mModOnly && index == 0 && owner)
        owner->noteOnCore(note, key);
    addHeld(note, key);
}

void StepSeq_c::addHeld(NoteC_c note, NoteC_c key)
{
    // An arpeggio ends with the note-offs of its keys. A key struck again
    // while down (overlapping notes of one pitch from a host's piano roll)
    // stays one held key, so that its release ends the arpeggio even when the
    // host sends a single note-off for both strikes. "Mod-Only" lets a held
    // note go when its voice ends, so there each strike's voice keeps its own.
    if (isArpeggio(mode.load(std::memory_order_relaxed)) && heldOf(note, key) >= 0)
        return;
    // When the list is full, the new note is dropped without notice.
    if (heldCount >= StepSeqHeldNotes)
        return;
    // Sorted by pitch; a note joins after the held notes of its pitch.
    int at = heldCount;
    // Example: with 60, 64, 67 held, a second 64 goes in at index 2, after the first 64.
    while (at > 0 && held[at - 1].note.note > note.note) {
        held[at] = held[at - 1];
        --at;
    }
    held[at].note = note;
    held[at].key = key;
    // The stamps rise with each note taken, which gives the order As-Played follows.
    held[at].stamp = ++stampCounter;
    ++heldCount;

    const int m = mode.load(std::memory_order_relaxed);
    // The first key, or the first after the list ran empty, restarts the pattern.
    if (heldCount == 1 || restartPending) {
        restartPending = false;
        startPattern();
        return;
    }
    // A chord grows while its step sounds.
    if (m == mChord && position >= 0 && !stepPending && position < gate) {
        const int level = getStepLevel(step);
        if (level > 0)
            startStepNote(held[at], level);
    }
}

void StepSeq_c::removeHeld(int note, int channel)
{
    for (int i = 0; i < heldCount; ++i) {
        // A channel of -1 matches any channel. Only the first match is removed, and the order is
        // kept.
        if (held[i].note.note != note || (channel >= 0 && held[i].note.channel != channel))
            continue;
        for (int k = i + 1; k < heldCount; ++k)
            held[k - 1] = held[k];
        --heldCount;
        break;
    }
    // The pattern keeps running until arpNextStep finds no note; the next key then restarts it.
    if (heldCount == 0)
        restartPending = true;
}

void StepSeq_c::noteOff(NoteC_c note)
{
    applyRequests();
    const int m = mode.load(std::memory_order_relaxed);
    if (m == mOff || m == mModOnly) {
        // "Mod-Only" keeps the held note until its voice ends.
        if (index == 0 && owner)
            owner->noteOffCore(note);
        return;
    }
    removeHeld(note.note, note.channel);
}

void StepSeq_c::noteVanishes(int note)
{
    // Only Mod-Only holds notes until their voices end.
    if (mode.load(std::memory_order_relaxed) != mModOnly)
        return;
    if (heldWithNote(note))
        removeHeld(note, -1);
}

void StepSeq_c::startPattern()
{
    const int m = mode.load(std::memory_order_relaxed);
    const int oct = octaves.load(std::memory_order_relaxed);
    const bool restartOn = restart.load(std::memory_order_relaxed);
    resync = true;
    // With Restart off, a running pattern keeps its place in time and only its note choice starts
    // over.
    if (restartOn || position < 0) {
        position = 0;
        stepPending = true;
        carry = 0.0;
    }
    if (restartOn)
        step = 0;
    // The lowest held note is the first candidate; findNextNote moves on from it.
    setNext(0);
    updatePreSteps(0, step);
    if (synth)
        synth->updateActiveStep(index);
    goingUp = true;
    octave = 0;
    // Down starts in the top octave; Down/Up and Down/Up+ also start moving down.
    if (m == mDown) {
        octave = oct - 1;
    } else if (m == mDownUp || m == mDownUpPlus) {
        goingUp = false;
        octave = oct - 1;
    }
    if (owner)
        owner->updateKeepProcessing();
}

void StepSeq_c::setNext(int heldIndex)
{
    if (heldIndex < 0 || heldIndex >= heldCount) {
        hasNext = false;
        return;
    }
    // A copy, so the next note survives its key's removal.
    next = held[heldIndex];
    hasNext = true;
}

int StepSeq_c::lowestAbove(int note) const
{
    // The list is sorted, so the first match is the lowest. A note of -1 yields index 0.
    for (int i = 0; i < heldCount; ++i)
        if (held[i].note.note > note)
            return i;
    return -1;
}

int StepSeq_c::highestBelow(int note) const
{
    // The last match is the highest note below; -1 when no held note is lower.
    for (int i = heldCount - 1; i >= 0; --i)
        if (held[i].note.note < note)
            return i;
    return -1;
}

uint32_t StepSeq_c::random()
{
    // Private to this sequencer.
    return xorshift32(seed);
}

bool StepSeq_c::findNextNote()
{
    if (heldCount == 0) {
        hasNext = false;
        return false;
    }
    const int m = mode.load(std::memory_order_relaxed);
    const int oct = octaves.load(std::memory_order_relaxed);
    // No current note (-1) starts Up at the bottom and Down at the top (128).
    const int cur = hasNext ? next.note.note : -1;
    int i = 0;
    switch (m) {
    case mDown:
        i = highestBelow(cur < 0 ? 128 : cur);
        if (i < 0) {
            i = heldCount - 1;
            // Past the lowest note, the walk goes to the top note one octave lower, wrapping:
            // octave 0 of 2 becomes 1.
            octave = (octave - 1 + oct) % oct;
        }
        break;
    case mUpDown:
    case mUpDownPlus:
    case mDownUp:
    case mDownUpPlus: {
        const bool plus = m == mUpDownPlus || m == mDownUpPlus;
        if (heldCount == 1) {
            // One note: only the octave walks, turning at both ends; the
            // "+" modes play each end twice.
            if (goingUp) {
                // With three octaves, plain Up/Down runs 0,1,2,1,0,1; the plus mode runs
                // 0,1,2,2,1,0,0, turning with the octave unchanged.
                if (octave < oct - 1)
                    ++octave;
                else {
                    goingUp = false;
                    if (!plus)
                        octave = std::max(0, octave - 1);
                }
            } else {
                if (octave > 0)
                    --octave;
                else {
                    goingUp = true;
                    if (!plus)
                        octave = std::min(oct - 1, octave + 1);
                }
            }
            i = 0;
        } else if (goingUp) {
            i = lowestAbove(cur);
            if (i < 0) {
                if (octave < oct - 1) {
                    ++octave;
                    i = 0;
                } else {
                    goingUp = false;
                    // Plain modes skip the top note they just played; the plus modes repeat it.
                    i = plus ? heldCount - 1 : highestBelow(held[heldCount - 1].note.note);
                    if (i < 0)
                        i = heldCount - 1;
                }
            }
        } else {
            i = highestBelow(cur < 0 ? 128 : cur);
            if (i < 0) {
                if (octave > 0) {
                    --octave;
                    i = heldCount - 1;
                } else {
                    goingUp = true;
                    i = plus ? 0 : lowestAbove(held[0].note.note);
                    if (i < 0)
                        i = 0;
                }
            }
        }
        break;
    }
    case mRandom:
        // The note and the octave are drawn on their own, from this sequencer's stream.
        i = static_cast<int>(random() % static_cast<uint32_t>(heldCount));
        octave = static_cast<int>(random() % static_cast<uint32_t>(oct));
        break;
    case mAsPlayed: {
        const int curStamp = hasNext ? next.stamp : 0;
        int best = -1;
        int earliest = 0;
        for (int k = 0; k < heldCount; ++k) {
            // The next note is the one with the smallest stamp above the current one. When there
            // is none, the walk goes back to the earliest note one octave up.
            if (held[k].stamp > curStamp && (best < 0 || held[k].stamp < held[best].stamp))
                best = k;
            if (held[k].stamp < held[earliest].stamp)
                earliest = k;
        }
        i = best;
        if (i < 0) {
            i = earliest;
            octave = (octave + 1) % oct;
        }
        break;
    }
    default: // "Mod-Only", "Up"
        i = lowestAbove(cur);
        if (i < 0) {
            // For example, with 60, 64, 67 held and two octaves, after 67 comes 60 in octave 1.
            i = 0;
            octave = (octave + 1) % oct;
        }
        break;
    }
    // Keeps the octave in range after the Octaves parameter has shrunk.
    octave = std::clamp(octave, 0, oct - 1);
    setNext(i);
    return hasNext;
}

// ---------------------------------------------------------------------------
// Steps

void StepSeq_c::render(int n)
{
    // Only sequencer 0 drives the owner's rendering.
    if (index == 0 && owner && n > 0)
        owner->renderBSLC(n);
}

void StepSeq_c::renderBSL(int n)
{
    applyRequests();
    // Kept for getSync with previous set.
    previousPosition = position;
    if (mode.load(std::memory_order_relaxed) == mOff) {
        render(n);
        return;
    }
    // Splits the block at gate and rest ends. With gate 300, rest 300, position 250 and n 512, the
    // loop renders 50 and ends the notes, renders 300, moves to the next step, then renders 162 of
    // it.
    for (;;) {
        if (position == 0 && stepPending)
            startStep();
        if (position < 0) {
            render(n);
            return;
        }
        if (position < gate) {
            // A boundary exactly at the end of the block is handled in the next block.
            if (n <= 0)
                return;
            const int m = std::min(n, gate - position);
            render(m);
            position += m;
            n -= m;
            if (position >= gate)
                arpStepOff();
            continue;
        }
        if (position < gate + rest) {
            if (n <= 0)
                return;
            const int m = std::min(n, gate + rest - position);
            render(m);
            position += m;
            n -= m;
            continue;
        }
        arpNextStep();
    }
}

void StepSeq_c::startStepNote(const Held_t& h, int level)
{
    // The sounding list is what the step's end releases: a note it has no
    // room for is not started, so none is left without its release.
    if (soundingCount >= StepSeqSoundingNotes)
        return;
    const double v = static_cast<double>(para(pPlayedVeloc)) * 0.01;
    // Blend of level and played velocity: Played Veloc 50, level 100 and played 80 give 90. Never
    // below 1.
    const int velocity =
        std::clamp(static_cast<int>((1.0 - v) * level + v * h.note.velocity), 1, 127);
    int note = h.note.note + 12 * octave;
    // Octaves that go past the note range fold back: 120 plus 12 gives 120 again.
    while (note > 127)
        note -= 12;
    while (note < 0)
        note += 12;
    const int channel = std::clamp(h.note.channel, 0, NumMidiChannels - 1);
    if (index == 0 && owner)
        owner->noteOnCore(NoteC_c::of(note, velocity, channel), h.key);
    // Recorded for every sequencer, not just 0, so the count matches what allSoundingOff clears.
    sounding[soundingCount++] = {note, channel};
    stepSounding.store(true, std::memory_order_relaxed);
}

void StepSeq_c::startStep()
{
    stepPending = false;
    const int m = mode.load(std::memory_order_relaxed);
    // A length that shrank sends the step back to 0.
    if (step >= length.load(std::memory_order_relaxed))
        step = 0;
    const int level = getStepLevel(step);
    // A tie starts nothing and keeps the previous modulation value. A rest (0) starts nothing but
    // sets the modulation to 0.
    if (level != TieLevel) {
        if (level != 0 && m != mModOnly) {
            if (m == mChord) {
                for (int i = 0; i < heldCount; ++i)
                    startStepNote(held[i], level);
            } else if (hasNext) {
                startStepNote(next, level);
            }
        }
        if (owner)
            owner->setSlotFloat(index, LevelToModulation * static_cast<float>(level));
    }
    const int code = para(pResolution);
    const double l = noteValueSamples(code);
    const double sw = swing.load(std::memory_order_relaxed);
    // Swing lengthens even steps and shortens odd ones by the same amount: l 5512.5 with swing 0.5
    // gives 6890.6 and 4134.4, so each pair still lasts 2l.
    double len = (step % 2 == 0) ? l * (1.0 + 0.5 * sw) : l * (1.0 - 0.5 * sw);
    if (resync) {
        if (syncOffset == 0.0 && synth && owner) {
            syncOffset = synth->getOtherSeqSync(owner->getInstrumentIndex(), code);
            // A negative answer is a distance back, plus l; this becomes the distance to the next
            // boundary.
            if (syncOffset < 0.0)
                syncOffset += l;
        }
        len += syncOffset;
        syncOffset = 0.0;
        resync = false;
    }
    len = std::max(0.0, len + carry);
    // Rounded, and at least 1 sample. With len 5512.5 and fraction 0.5: gate 2756, rest 2757,
    // carry -0.5, which the next step takes up.
    gate = std::max(1, static_cast<int>(len * gateFraction.load(std::memory_order_relaxed) + 0.5));
    rest = std::max(0, static_cast<int>(len + 0.5) - gate);
    carry = std::clamp(len - (gate + rest), -1.0, 1.0);
}

void StepSeq_c::allSoundingOff()
{
    if (index == 0 && owner)
        for (int i = 0; i < soundingCount; ++i)
            owner->noteOffCore(NoteC_c::of(std::clamp(sounding[i].note, 0, 127), 0, sounding[i].channel));
    soundingCount = 0;
    stepSounding.store(false, std::memory_order_relaxed);
}

void StepSeq_c::arpStepOff()
{
    const int len = std::max(length.load(std::memory_order_relaxed), 1);
    const int following = (step + 1) % len;
    // Notes are held through when the next step is a tie (after the last step that is step 0); a
    // rest step started none, and Mod-Only has none.
    if (getStepLevel(following) == TieLevel || getStepLevel(step) == 0 ||
        mode.load(std::memory_order_relaxed) == mModOnly || !owner)
        return;
    allSoundingOff();
}

void StepSeq_c::arpNextStep()
{
    const int len = std::max(length.load(std::memory_order_relaxed), 1);
    step = (step + 1) % len;
    updatePreSteps(0, step);
    if (synth)
        synth->updateActiveStep(index);
    position = 0;
    stepPending = true;
    // A rest step does not move the note choice on.
    if (getStepLevel(step) == 0)
        return;
    if (mode.load(std::memory_order_relaxed) == mChord) {
        // Chord moves up one octave per step that plays, wrapping.
        octave = (octave + 1) % octaves.load(std::memory_order_relaxed);
        if (heldCount == 0)
            stop();
    } else if (!findNextNote()) {
        stop();
    }
}

void StepSeq_c::stop()
{
    // Position -1 makes renderBSL render the rest of each block with no steps.
    position = -1;
    stepPending = false;
    hasNext = false;
    // A tie into this step kept notes sounding: they end with the pattern.
    allSoundingOff();
    if (owner)
        owner->updateKeepProcessing();
}

void StepSeq_c::fullReset(bool firstStep)
{
    allSoundingOff();
    // Keys still down are forgotten; they start nothing until struck again.
    heldCount = 0;
    hasNext = false;
    position = -1;
    stepPending = false;
    restartPending = false;
    resync = false;
    syncOffset = 0.0;
    carry = 0.0;
    if (firstStep) {
        step = 0;
        updatePreSteps(0, 0);
    }
    if (owner)
        owner->updateKeepProcessing();
}

void StepSeq_c::suspend()
{
    Part_c::suspend();
    // Always back to step 0.
    fullReset(true);
}

void StepSeq_c::AllNotesOff()
{
    applyRequests();
    // Back to step 0 only when Restart is on.
    fullReset(restart.load(std::memory_order_relaxed));
}

void StepSeq_c::offerSync(int pos)
{
    // A reset still waiting must not wipe the alignment afterwards.
    applyRequests();
    const double l = noteValueSamples(para(pResolution));
    // At a sample rate of 0 a step has no length to align to.
    if (l < 1.0) {
        syncOffset = 0.0;
        return;
    }
    double r = std::fmod(static_cast<double>(pos), l);
    if (r < 0.0)
        r += l;
    // The nearest step boundary: with l 1000, pos 2300 gives -300 and pos 2800 gives +200.
    // startStep uses it at the next resync.
    syncOffset = r < l / 2.0 ? -r : l - r;
}

float StepSeq_c::getSync(bool previous, int code)
{
    // Codes rise as notes get shorter, so only a sequencer whose own steps are no shorter than
    // code answers.
    if (mode.load(std::memory_order_relaxed) == mOff || para(pResolution) > code)
        return 0.0f;
    const int p = previous ? previousPosition : position;
    const double l = noteValueSamples(code);
    if (p <= 0 || l < 1.0)
        return 0.0f;
    // Minus the position within one note value: position 2300 and l 1000 give -300, which
    // startStep turns into 700.
    return -static_cast<float>(std::fmod(static_cast<double>(p), l));
}
