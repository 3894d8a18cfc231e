/*
 * Turns raw three-byte MIDI messages into the instrument's note, pedal, controller and aftertouch
 * state, and passes notes on to the synth's voices. processMidi first applies requests left by
 * other threads, then sends controllers to processMidiCC and notes through releaseKey, noteOn and
 * noteOnCore. Each note-on records in keyNote the transposed note its key started, so a later
 * release finds that note even after the transposition changes. In mono mode monoTime, monoArrival
 * and monoNote remember the held keys, so a release can return the voice to the newest key still
 * held, and the sustain pedal parks releases in the sustained array until it lifts. Controller
 * targets are smoothed into per-chunk rows by prepareMIDICCValues and stepped into the live values
 * by updateMIDICCValues.
 */
#include "Instrument.h"

#include "CommandLetters.h"
#include "InBuffer2.h"
#include "MidiBytes.h"
#include "PolyNoteTable.h"
#include "SysGlo.h"
#include "Synth.h"
#include "Tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// The MIDI parser, notes, sustain, controllers and the instrument's settings.

namespace {

// What the pitch-bend range RPN writes into "Pitch Bend Down Amount".
constexpr int BendDownLink = -1; // "link": the down range follows the up range

// Notes reach a voice within 0..NoteFoldTop: a transposed note above it
// drops by octaves.
constexpr int NoteFoldTop = 120;

// Below this magnitude a smoothed controller value is 0.
constexpr float SmoothFloor = 1e-5f;

} // namespace

// ---------------------------------------------------------------------------
// The parser

void Instrument_c::processMidi(const unsigned char* message, bool checkZones)
{
    // The early return also skips applyRequests, so queued clear and lift requests wait for a
    // message that gets past this check.
    if (!synth || !message || !receiveMIDI.load())
        return;
    // Requests queued by setVoiceLimit and setFlagReceiveSP are applied before this message
    // changes any note or pedal state.
    applyRequests();
    const int status = message[0];
    const int kind = status & 0xF0;
    const int channel = status & 0x0F;
    // The third byte is read for every kind, so the message must have three readable bytes even
    // for two-byte messages such as program change.
    const int data1 = message[1] & 0x7F;
    const int data2 = message[2] & 0x7F;
    // The engine's entries take a message they may not change.
    unsigned char copy[4] = {message[0], message[1], message[2], 0};
    if (kind == Midi::Control) {
        // Bank select MSB is dropped; only the LSB reaches the GUI as a bank command for this
        // instrument.
        if (data1 == Midi::CCBankSelectMSB)
            return;
        if (data1 == Midi::CCBankSelectLSB) {
            synth->holdCmdtoGUI(Cmd::InsBankMidi, instrumentIndex, data2);
            return;
        }
        // Every controller numbered from CCAllNotesOff upward ends this channel's notes.
        if (data1 >= Midi::CCAllNotesOff) {
            AllNotesOff(channel);
            return;
        }
        // A pedal let up on a channel this instrument does not listen to
        // comes only to end its notes, not for the engine's controllers.
        if (instrumentIndex == 0 && synth->InsOnCh(channel, instrumentIndex))
            synth->processMidiCC(copy);
        // The return skips the rpnComplete update at the end, so an RPN number sent as two
        // controllers is not split by its own halves.
        processMidiCC(channel, data1, data2);
        return;
    }
    switch (kind) {
    case Midi::NoteOff:
        // releaseKey repeats the release once for each counted strike of the key.
        releaseKey(NoteC_c::of(data1, data2, channel));
        break;
    case Midi::NoteOn:
        // A note-on with velocity 0 is handled as a release.
        if (data2 == 0) {
            releaseKey(NoteC_c::of(data1, 0, channel));
            break;
        }
        // A note outside this instrument's zones is not counted in keyStrikes, but its note-off
        // still goes through releaseKey once.
        if (checkZones && !synth->InstrumentWants(instrumentIndex, NoteC_c::of(data1, data2, channel)))
            break;
        // The strike count saturates at UINT8_MAX; three note-ons of one key followed by one
        // note-off give three releases.
        if (keyStrikes[channel][data1] < UINT8_MAX)
            ++keyStrikes[channel][data1];
        noteOn(NoteC_c::of(data1, data2, channel));
        // The key is scaled into 0..1, so key 64 gives about 0.504.
        lastNote = static_cast<float>(data1) * (1.0f / 127.0f);
        break;
    case Midi::PolyPressure:
        if (receiveAT.load(std::memory_order_relaxed)) {
            PolyNoteTable_c* table = synth->getPolyNoteTable();
            // The voice is looked up by the note this key started, which is the transposed note
            // that noteOnCore gave to synth->noteOn.
            const int voice = table ? table->findPolyNoteEntry(instrumentIndex,
                                                               startedNote(NoteC_c::of(data1, 0, channel)), channel)
                                    : -1;
            if (Tone_c* tone = voice >= 0 ? synth->getVoice(voice) : nullptr)
                tone->setPolyAftertouch(static_cast<float>(data2) * (1.0f / 127.0f));
        }
        break;
    case Midi::Program:
        synth->holdCmdtoGUI(Cmd::InsProgramMidi, instrumentIndex, data1);
        break;
    case Midi::ChannelPressure:
        // Channel pressure carries its value in the first data byte.
        if (receiveAT.load(std::memory_order_relaxed))
            setMIDIGlobalAftertouch(static_cast<float>(data1) * (1.0f / 127.0f));
        break;
    case Midi::PitchBend:
        if (receivePW.load(std::memory_order_relaxed)) {
            // Both ends reach -1 and +1 exactly, and the centre is exactly 0.
            const int v = data2 * 128 + data1;
            // v is 14 bits, LSB from data1 and MSB from data2. The two halves use different
            // divisors: v = 0 gives -1, v = 4096 gives -0.5, v = 16383 gives 8191 / 8191 = +1.
            if (v < 8192)
                pitchBendTarget = static_cast<float>(v) / 8192.0f - 1.0f;
            else if (v == 8192)
                pitchBendTarget = 0.0f;
            else
                pitchBendTarget = static_cast<float>(v - 8192) / 8191.0f;
        }
        break;
    case Midi::System:
        synth->processMidiFx(copy);
        break;
    default: // a data byte where a status should be: nothing to do
        break;
    }
    // Any message but a controller completes an RPN pair.
    rpnComplete = true;
}

// ---------------------------------------------------------------------------
// Notes

int Instrument_c::transpose(int note, int semitones)
{
    int64_t t = int64_t{note} + semitones;
    // A note above NoteFoldTop drops by just enough octaves: 132 drops by one octave to 120, and
    // 133 drops by two to 109.
    if (t > NoteFoldTop)
        t -= 12 * ((t - NoteFoldTop + 11) / 12);
    // A negative note rises by octaves: -1 becomes 11 and -13 becomes 11. Every result lies in
    // 0..120, so it fits the int8_t in keyNote.
    if (t < 0)
        t += 12 * ((-t + 11) / 12);
    return static_cast<int>(t);
}

// The note recorded at note-on wins; with no record (-1 after a reset) or an out-of-range key, the
// current transposition is applied instead.
int Instrument_c::startedNote(const NoteC_c& note) const
{
    if (note.note >= 0 && note.note < NumMidiNotes && note.channel >= 0 && note.channel < NumMidiChannels) {
        const int started = keyNote[note.channel][note.note];
        if (started >= 0)
            return started;
    }
    return transpose(note.note, transposition.load(std::memory_order_relaxed));
}

void Instrument_c::noteOn(NoteC_c note)
{
    // Sync realigns the sync phases to the bar before each played note; the mono voice return in
    // handleMonoNoteOff calls synth->noteOn directly and does not resync.
    Sync();
    noteOnCore(note, note);
}

int Instrument_c::noteOnCore(NoteC_c played, NoteC_c trigger)
{
    if (!synth)
        return -1;
    if (!activeFlag.load(std::memory_order_relaxed)) {
        // The first note after silence hears the controllers where they are,
        // not where the smoothing left them.
        for (int k = 0; k < ccSmoothedCount; ++k)
            smoothedCurrent(k) = smoothedTarget(k);
        activeFlag.store(true, std::memory_order_relaxed);
    }
    const int t = transpose(played.note, transposition.load(std::memory_order_relaxed));
    NoteC_c record = NoteC_c::of(t, played.velocity, played.channel);
    if (played.note >= 0 && played.note < NumMidiNotes && played.channel >= 0 && played.channel < NumMidiChannels)
        keyNote[played.channel][played.note] = static_cast<int8_t>(t);
    int voice = -1;
    // Drum notes skip the mono memory and leave voice at -1.
    if (drum) {
        synth->DrumNoteOn(instrumentIndex, record, trigger);
    } else {
        if (mono.load(std::memory_order_relaxed)) {
            // Legato takes the velocity of the lowest-numbered key in mono memory, so a glide does
            // not change loudness.
            if (legato.load(std::memory_order_relaxed))
                record.velocity = getLegatoVelocity(played);
            // The arrival counter breaks ties between keys stamped in the same millisecond.
            monoTime[t] = streamMs();
            monoArrival[t] = ++monoArrivals;
            monoNote[t] = record;
        }
        voice = synth->noteOn(instrumentIndex, record, trigger);
    }
    // alternate flips sign on each note-on, and stillHeld is cleared until noteVanishes sets it
    // again.
    alternate = -alternate;
    stillHeld = false;
    return voice;
}

bool Instrument_c::pedalHolds(NoteC_c note)
{
    // sustainNote stores the note as a side effect of this check; when the store is full or
    // missing it returns false and the note is released at once.
    const int channel = std::clamp(note.channel, 0, NumMidiChannels - 1);
    return sustainPedal[channel] && sustainNote(note);
}

void Instrument_c::noteOff(NoteC_c note)
{
    if (!pedalHolds(note))
        noteOffCore(note);
}

void Instrument_c::releaseKey(NoteC_c note)
{
    // Key and channel index keyStrikes unchecked, so they must be in range; processMidi guarantees
    // this by masking them to 7 and 4 bits.
    uint8_t& down = keyStrikes[note.channel][note.note];
    // A release of a key not known to be down still goes through once.
    const int strikes = std::max<int>(down, 1);
    down = 0;
    for (int i = 0; i < strikes; ++i)
        noteOff(note);
}

void Instrument_c::noteOffCore(NoteC_c note)
{
    if (!synth)
        return;
    // The note this key started, not what the transposition makes of it now.
    const NoteC_c record = NoteC_c::of(startedNote(note), note.velocity, note.channel);
    // In mono mode the release may hand the voice back to a held key instead of only ending it.
    if (mono.load(std::memory_order_relaxed))
        handleMonoNoteOff(record);
    else
        synth->noteOff(instrumentIndex, record);
}

void Instrument_c::handleMonoNoteOff(NoteC_c note)
{
    if (!synth)
        return;
    const int released = std::clamp(note.note, 0, NumMidiNotes - 1);
    // The key held most recently besides the released one.
    const int latest = latestKey(released, true);
    // A released key missing from mono memory has monoTime -1, which loses to any held key, so no
    // voice is returned for it.
    if (latest >= 0 && pressedAfter(released, latest)) {
        // The released key was the one sounding: the voice returns to the
        // held key (the voice table hands it the released note's voice).
        const NoteC_c back = monoNote[latest];
        // The held key's stored record is sent as it stands: no transposition, keyNote or arrival
        // update as in noteOnCore.
        synth->noteOn(instrumentIndex, back, back);
    }
    // The note-on for the held key is sent while the released note still holds its voice; only
    // afterwards is the released note ended and forgotten.
    synth->noteOff(instrumentIndex, note);
    clearMonoNoteOff(note);
}

// Scans every note and returns the newest held one other than except, or -1. With skipPedal, keys
// flagged in pedalReleased are passed over.
int Instrument_c::latestKey(int except, bool skipPedal) const
{
    int latest = -1;
    for (int n = 0; n < NumMidiNotes; ++n)
        if (n != except && monoTime[n] >= 0 && !(skipPedal && pedalReleased[n]) &&
            (latest < 0 || pressedAfter(n, latest)))
            latest = n;
    return latest;
}

bool Instrument_c::pressedAfter(int a, int b) const
{
    // Timestamps decide first; equal timestamps fall back to the strictly increasing arrival
    // counter.
    if (monoTime[a] != monoTime[b])
        return monoTime[a] > monoTime[b];
    return monoArrival[a] > monoArrival[b];
}

void Instrument_c::clearMonoNoteOff(NoteC_c note)
{
    if (note.note < 0 || note.note >= NumMidiNotes)
        return;
    monoTime[note.note] = -1;
    monoNote[note.note].reset();
}

void Instrument_c::clearMR()
{
    for (int n = 0; n < NumMidiNotes; ++n) {
        monoTime[n] = -1;
        monoNote[n].reset();
    }
}

int Instrument_c::getLegatoVelocity(NoteC_c note)
{
    for (int n = 0; n < NumMidiNotes; ++n)
        if (monoTime[n] >= 0)
            return monoNote[n].velocity;
    return note.velocity;
}

void Instrument_c::noteVanishes(int voice, int)
{
    PolyNoteTable_c* table = synth ? synth->getPolyNoteTable() : nullptr;
    // Records whether the poly note table still has the voice on; the second argument is unused.
    stillHeld = table && table->isOn(voice, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Sustain

bool Instrument_c::sustainNote(NoteC_c note)
{
    // A full or missing store holds nothing, so the caller releases the note itself.
    if (!sustained || sustainedCount >= sustainedCapacity)
        return false;
    sustained[sustainedCount++] = note;
    return true;
}

void Instrument_c::handleSustainPedal(int channel, bool down)
{
    if (channel < 0 || channel >= NumMidiChannels)
        return;
    const bool was = sustainPedal[channel];
    // Notes are released only on the down-to-up change; repeated pedal-up messages do nothing.
    if (was && !down)
        unsustainNotes(channel);
    sustainPedal[channel] = down;
}

bool Instrument_c::takeSustained(int channel, int& i, NoteC_c& note)
{
    // Search starts at i; after removal the next element shifts into slot i, so the caller's loop
    // continues without skipping one. The order of parked notes is kept.
    while (i < sustainedCount && sustained[i].channel != channel)
        ++i;
    if (i >= sustainedCount)
        return false;
    note = sustained[i];
    for (int k = i + 1; k < sustainedCount; ++k)
        sustained[k - 1] = sustained[k];
    --sustainedCount;
    return true;
}

void Instrument_c::unsustainNotes(int channel)
{
    if (!sustained)
        return;
    // Mono: the keys let go under the pedal are held by nobody. Only the
    // release of the key that sounds may return the voice, and only to a key
    // still held down; the others just end, so none of them sounds again.
    const bool monoNow = mono.load(std::memory_order_relaxed);
    int sounding = -1;
    if (monoNow) {
        // Every key parked on this channel is flagged first, so the sounding key found next is the
        // newest in the whole mono memory.
        for (int i = 0; i < sustainedCount; ++i)
            if (sustained[i].channel == channel)
                pedalReleased[startedNote(sustained[i])] = true;
        sounding = latestKey(-1, false);
    }
    int i = 0;
    NoteC_c note;
    while (takeSustained(channel, i, note)) {
        const int started = startedNote(note);
        // Keys other than the sounding one end directly with no voice return. The sounding one
        // goes through handleMonoNoteOff, whose latestKey skips the flagged keys, so the voice can
        // only go to a key still physically down.
        if (monoNow && started != sounding && synth) {
            const NoteC_c record = NoteC_c::of(started, note.velocity, note.channel);
            synth->noteOff(instrumentIndex, record);
            clearMonoNoteOff(record);
        } else {
            // Through the mono-aware release, so the mono memory forgets the
            // key.
            noteOffCore(note);
        }
    }
    // The flags are cleared only after every parked note is released, because handleMonoNoteOff
    // reads them.
    std::fill(std::begin(pedalReleased), std::end(pedalReleased), false);
}

void Instrument_c::liftAllPedals()
{
    for (int channel = 0; channel < NumMidiChannels; ++channel)
        if (sustainPedal[channel]) {
            // Parked notes are released before the flag drops; releasing after would leave them
            // with nothing to end them.
            unsustainNotes(channel);
            sustainPedal[channel] = false;
        }
}

bool Instrument_c::getSustainPedal(int channel) const
{
    return channel >= 0 && channel < NumMidiChannels && sustainPedal[channel];
}

void Instrument_c::AllNotesOff(int channel)
{
    if (!synth)
        return;
    synth->AllNotesOff(instrumentIndex);
    // A channel above the range means every channel (MidiReset passes NumMidiChannels); a negative
    // one ends the synth's notes and clears no channel state.
    if (channel > NumMidiChannels - 1) {
        for (int c = 0; c < NumMidiChannels; ++c)
            releaseChannel(c);
    } else if (channel >= 0) {
        releaseChannel(channel);
    }
}

void Instrument_c::releaseChannel(int channel)
{
    // The pedal is lifted first, so parked notes are released while the mono memory still knows
    // their keys.
    if (sustainPedal[channel])
        handleSustainPedal(channel, false);
    // The channel's keys are forgotten too: no later release may bring one
    // of them back.
    std::fill(std::begin(keyStrikes[channel]), std::end(keyStrikes[channel]), uint8_t{0});
    for (int n = 0; n < NumMidiNotes; ++n)
        if (monoTime[n] >= 0 && monoNote[n].channel == channel) {
            monoTime[n] = -1;
            monoNote[n].reset();
        }
}

void Instrument_c::MidiReset()
{
    AllNotesOff(NumMidiChannels);
    MidiDataReset();
}

// ---------------------------------------------------------------------------
// Controllers

void Instrument_c::processMidiCC(int channel, int controller, int value)
{
    // v runs from 0 to 1; value 127 gives 1.
    const float v = static_cast<float>(value) * (1.0f / 127.0f);
    switch (controller) {
    case Midi::CCModWheel:
        if (receiveMW.load(std::memory_order_relaxed))
            modWheelTarget.store(v, std::memory_order_relaxed);
        // The GUI is told of the wheel even when receiving it is off.
        if (synth)
            synth->holdCmdtoGUI(Cmd::ModWheel, channel, value);
        return;
    case Midi::CCBreath:
        breathTarget = v;
        return;
    case Midi::CCFoot:
        footTarget = v;
        return;
    case Midi::CCDataEntry:
        // Only RPN 0 (pitch-bend range), and only for this instrument.
        if (rpnComplete && rpnNumber == 0 && synth && instrumentIndex >= 0)
            if (SynGloIns_c* settings = synth->getSynGloIns()) {
                // The data entry value goes in as the up range, and the down range is set to
                // follow it.
                settings->setParaVal(instrumentIndex, SynGloInsPara::BendUp, value);
                settings->setParaVal(instrumentIndex, SynGloInsPara::BendDown, BendDownLink);
            }
        return;
    case Midi::CCVolume:
        // Stored as an offset below full: 127 gives 0, 0 gives -1.
        volume = v - 1.0f;
        return;
    case Midi::CCPan:
        // 64 is set exactly to 0, since 2 * 64 / 127 - 1 would give about 0.0079; 0 gives -1 and
        // 127 gives +1.
        pan = value == 64 ? 0.0f : 2.0f * v - 1.0f;
        return;
    case Midi::CCExpression:
        expressionTarget = v;
        return;
    case Midi::CCSustain:
        if (receiveSP.load(std::memory_order_relaxed))
            handleSustainPedal(channel, value >= Midi::SustainDownFrom);
        return;
    case Midi::CCNRPNLSB:
    case Midi::CCNRPNMSB:
        // Selecting an NRPN deselects the RPN: its data entries are never a
        // bend range.
        rpnNumber = -1;
        rpnComplete = true;
        return;
    case Midi::CCRPNLSB:
    case Midi::CCRPNMSB: {
        // The number is MSB * 128 + LSB: the first half sets it and the second adds to it, in
        // either order. A lone half that is followed by a non-controller message stays as the
        // whole number.
        const int part = controller == Midi::CCRPNMSB ? value * 128 : value;
        if (rpnComplete) {
            rpnNumber = part;
            rpnComplete = false;
        } else {
            rpnNumber += part;
            rpnComplete = true;
        }
        return;
    }
    case Midi::CCResetAll:
        MidiCCReset();
        return;
    default:
        // General purpose controllers 1 to 4 are mapped onto -1..+1.
        if (controller >= Midi::CCGeneral1 && controller <= Midi::CCGeneral4)
            general[controller - Midi::CCGeneral1] = 2.0f * v - 1.0f;
        return;
    }
}

float& Instrument_c::smoothedCurrent(int k)
{
    // Any index other than the named four maps to expression, in both this and smoothedTarget.
    switch (k) {
    case ccPitchBend:
        return pitchBend;
    case ccModWheel:
        return modWheel;
    case ccBreath:
        return breath;
    case ccFoot:
        return foot;
    default:
        return expression;
    }
}

float Instrument_c::smoothedTarget(int k) const
{
    switch (k) {
    case ccPitchBend:
        return pitchBendTarget;
    case ccModWheel:
        return modWheelTarget.load(std::memory_order_relaxed);
    case ccBreath:
        return breathTarget;
    case ccFoot:
        return footTarget;
    default:
        return expressionTarget;
    }
}

void Instrument_c::prepareMIDICCValues(int frames)
{
    // 1400 / rate: the same glide at every sample rate, within 0.0025..0.25.
    const float c = std::clamp(1400.0f * (sampleRate > 0.0f ? 1.0f / sampleRate : 0.0f), 0.0025f, 0.25f);
    // c is the one-pole step: 44100 gives about 0.0317 and 48000 about 0.0292, while a sample rate
    // of 0 falls back to 0.0025. The chunk count is frames divided by ControllerChunkFrames,
    // rounded up and kept within 1..CCSmoothChunks.
    ccChunkCount = std::clamp((frames + ControllerChunkFrames - 1) / ControllerChunkFrames, 1, CCSmoothChunks);
    ccChunkIndex = 0;
    for (int k = 0; k < ccSmoothedCount; ++k) {
        const float target = smoothedTarget(k);
        float value = smoothedCurrent(k);
        for (int j = 0; j < ccChunkCount; ++j) {
            // Each chunk moves the value a fraction c toward its target. The live values are not
            // touched here; updateMIDICCValues applies one row per call.
            value = target * c + value * (1.0f - c);
            if (std::fabs(value) < SmoothFloor)
                value = 0.0f;
            ccRows[k][j] = value;
        }
    }
}

void Instrument_c::startMIDICCValues()
{
    ccChunkIndex = 0;
}

void Instrument_c::updateMIDICCValues()
{
    if (ccChunkCount < 1)
        return;
    // Calls past the last chunk keep returning its value.
    const int j = std::min(ccChunkIndex, ccChunkCount - 1);
    for (int k = 0; k < ccSmoothedCount; ++k)
        smoothedCurrent(k) = ccRows[k][j];
    if (ccChunkIndex < ccChunkCount)
        ++ccChunkIndex;
}

void Instrument_c::syncMIDICCValues()
{
    if (ccChunkCount < 1)
        return;
    // Jumps straight to the end-of-block values, whatever chunk the stepping had reached.
    for (int k = 0; k < ccSmoothedCount; ++k)
        smoothedCurrent(k) = ccRows[k][ccChunkCount - 1];
}

void Instrument_c::MidiCCReset()
{
    // Breath, foot, volume, pan and the general controllers are left as they are; MidiDataReset
    // clears them.
    modWheel = 0.0f;
    modWheelTarget.store(0.0f, std::memory_order_relaxed);
    expression = 1.0f;
    expressionTarget = 1.0f;
    channelPressureReceived = 0.0f;
    channelPressure.store(0.0f, std::memory_order_relaxed);
    pitchBend = 0.0f;
    pitchBendTarget = 0.0f;
}

void Instrument_c::MidiDataReset()
{
    // The queue only under its lock; the audio thread inside its block holds
    // it already (the lock is recursive), and never waits for it.
    if (eventLock.getImmediateReadPermission()) {
        eventCount.store(0, std::memory_order_relaxed);
        std::memset(pendingNoteOffs, 0, sizeof(pendingNoteOffs));
        anyPendingNoteOff = false;
        eventLock.releaseReadPermission();
    }
    MidiCCReset();
    breath = breathTarget = 0.0f;
    foot = footTarget = 0.0f;
    volume = 0.0f;
    pan = 0.0f;
    std::fill(std::begin(general), std::end(general), 0.0f);
    for (int c = 0; c < NumMidiChannels; ++c) {
        firstNoteFlags[c] = false;
        lastTriggered[c] = -1;
        sustainPedal[c] = false;
    }
    // The default last note is key 60, scaled as in processMidi.
    lastNote = 60.0f / 127.0f;
    clearMR();
    // -1 marks every key as having no started note, so startedNote falls back to the
    // transposition.
    std::memset(keyNote, -1, sizeof(keyNote));
    std::memset(keyStrikes, 0, sizeof(keyStrikes));
    sustainedCount = 0;
}

void Instrument_c::setMIDIGlobalAftertouch(float pressure)
{
    // The received pressure is kept even when it is not passed on, so setFlagReceiveAT can restore
    // it when receiving is switched back on.
    channelPressureReceived = pressure;
    if (instrumentIndex < 0 || !receiveAT.load(std::memory_order_relaxed))
        return;
    channelPressure.store(pressure, std::memory_order_relaxed);
    PolyNoteTable_c* table = synth ? synth->getPolyNoteTable() : nullptr;
    if (!table)
        return;
    // Only voices that the table shows active for this instrument get the new pressure.
    for (int v = 0; v < table->getVoiceCount(); ++v)
        if (table->isActive(v, instrumentIndex, nullptr))
            if (Tone_c* tone = synth->getVoice(v))
                tone->setMonoAftertouch(pressure);
}

void Instrument_c::setNoteGlobalAftertouch(int voice)
{
    if (!receiveAT.load(std::memory_order_relaxed) || !synth)
        return;
    if (Tone_c* tone = synth->getVoice(voice))
        tone->setMonoAftertouch(channelPressure.load(std::memory_order_relaxed));
}

// ---------------------------------------------------------------------------
// Settings

void Instrument_c::applyRequests()
{
    // exchange reads and clears each flag in one step, so a request stored at the same moment is
    // either applied now or kept for the next call.
    if (clearMonoRequest.exchange(false, std::memory_order_acq_rel))
        clearMR();
    if (liftPedalsRequest.exchange(false, std::memory_order_acq_rel))
        liftAllPedals();
}

void Instrument_c::setFlagReceiveMW(bool on)
{
    // Switching the wheel off also sends its target to 0, and the smoothing glides the live value
    // there.
    receiveMW.store(on, std::memory_order_relaxed);
    if (!on)
        modWheelTarget.store(0.0f, std::memory_order_relaxed);
}

void Instrument_c::setFlagReceivePW(bool on)
{
    receivePW.store(on, std::memory_order_relaxed);
}

void Instrument_c::setFlagReceiveAT(bool on)
{
    const bool was = receiveAT.exchange(on, std::memory_order_relaxed);
    if (was && !on)
        channelPressure.store(0.0f, std::memory_order_relaxed);
    else if (!was && on)
        channelPressure.store(channelPressureReceived, std::memory_order_relaxed);
}

void Instrument_c::setFlagReceiveSP(bool on)
{
    receiveSP.store(on, std::memory_order_relaxed);
    if (on)
        return;
    // Releasing notes touches the voices: only the audio thread does it.
    if (Synth::onAudioThread())
        liftAllPedals();
    else
        liftPedalsRequest.store(true, std::memory_order_release);
}

void Instrument_c::setNoteOffs(int semitones)
{
    // Notes already started keep their recorded note; only later note-ons use the new value.
    transposition.store(semitones, std::memory_order_relaxed);
}

void Instrument_c::setVoiceLimit(int n)
{
    // The limit is kept within 0..voiceCount, and exactly 1 selects mono; the mono memory is
    // cleared at once on the audio thread, otherwise at the next applyRequests.
    n = std::clamp(n, 0, voiceCount);
    if (Synth::onAudioThread())
        clearMR();
    else
        clearMonoRequest.store(true, std::memory_order_release);
    voiceLimit.store(n, std::memory_order_relaxed);
    mono.store(n == 1, std::memory_order_relaxed);
}

int Instrument_c::getVoiceLimit()
{
    return voiceLimit.load(std::memory_order_relaxed);
}

int Instrument_c::getLastTriggered(int i)
{
    // An out-of-range channel is clamped to the nearest valid one, and setLastTriggered does the
    // same.
    return lastTriggered[std::clamp(i, 0, NumMidiChannels - 1)];
}

void Instrument_c::setLastTriggered(int i, int value)
{
    lastTriggered[std::clamp(i, 0, NumMidiChannels - 1)] = value;
}

void Instrument_c::setOutIdx(int i)
{
    outIdx.store(i, std::memory_order_relaxed);
    // The output range runs from i up to i + outputCount.
    outEnd.store(i + outputCount, std::memory_order_relaxed);
}

float Instrument_c::getStepSeqSync(bool, int)
{
    // Both arguments are ignored, and the result is 0 on every call.
    return 0.0f;
}
