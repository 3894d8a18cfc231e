// The generator base and its unison render. See Generator.h.
#include "Generator.h"

#include "NoteFreqTable.h"
#include "Synth.h"
#include "Tone.h"
#include "Variator.h"

#include <algorithm>
#include <cmath>

namespace {

// Track off plays every key as this note.
constexpr int UntrackedNote = 24;
// The fractional note is clamped to 0..127 before it is turned into a frequency.
constexpr int HighestNote = 127;
constexpr float NoTuningHz = 440.0f;
constexpr int NoTuningNote = 60;

} // namespace

// `finishes` decides whether a finished render is reported to the caller or swallowed as false.
Generator_c::Generator_c(bool finishesFlag) : finishes(finishesFlag)
{
    sampleRate = 44100.0f;
    inverseSampleRate = 1.0f / 44100.0f;
}

Generator_c::~Generator_c() = default;

// While audio is stopped.
void Generator_c::create(Synth* s, unsigned int** rows)
{
    if (s)
        Part_c::create(s, s->getTuningTable());
    // The rows are stored even when no synth is given, in which case the part is not created.
    syncRows = rows;
}


bool Generator_c::render(int n)
{
    const auto unison = [this](int m, float d) { return renderUnisonoFinishing(m, d); };
    // Without `finishes`, copy 0 still renders but the voice never reports itself done.
    return renderWith(n, unison, [this](int m) {
        if (finishes)
            return renderOne(m, 0);
        renderOne(m, 0);
        return false;
    });
}

bool Generator_c::renderUnisonoFinishing(int n, float d)
{
    const bool finished = renderUnisono(n, d);
    return finished && finishes;
}

bool Generator_c::renderRaising(int n)
{
    RenderingScope scope(*this);
    return Generator_c::render(n);
}

// Only copy 1's result is returned, so with fewer than two copies this is false.
bool Generator_c::renderUnisono(int n, float d)
{
    bool result = false;
    for (int k = 0; k < unisonCount; ++k) {
        // Each copy is detuned by its own factor, e.g. UnisonDetune[k] = 0.01 with d = 0.5 gives a
        // pitch factor of 1.005.
        pitchFactor = 1.0f + UnisonDetune[k] * d;
        const bool finished = renderOne(n, k);
        if (k == 1)
            result = finished;
    }
    // This reset keeps a later single-copy render at its undetuned pitch.
    pitchFactor = 1.0f;
    return result;
}

bool Generator_c::renderOne(int n, int copy)
{
    switch (renderMode) {
    case rmPlain:
        return renderNX(n, copy);
    case rmCrossFM:
        return renderXF(n, copy);
    case rmCrossAM:
        return renderXA(n, copy);
    // An unknown mode renders nothing and reports false.
    default:
        return false;
    }
}

bool Generator_c::renderNX(int, int)
{
    return false;
}

bool Generator_c::renderXA(int, int)
{
    return false;
}

bool Generator_c::renderXF(int, int)
{
    return false;
}

bool Generator_c::cacheNoteStart()
{
    if (!paraSet)
        return false;
    cachePara(crVoiceStart, routeIndex, -1);
    return true;
}

bool Generator_c::hasTuning() const
{
    return tuning && tuning->hasTable();
}

// An index of -1, one past the set's count, or missing render parameters all give null, so any
// control can be left out.
const Parameter_c* Generator_c::notePara(int idx) const
{
    if (idx < 0 || !renderParameters || !paraSet || idx >= paraSet->getParaCount())
        return nullptr;
    return renderParameters + idx;
}

int Generator_c::offsetNote(int n, int trackPara, int octavePara, int semitonePara) const
{
    // Track off replaces the key before the offsets apply: octave 1 at 12 semitones per octave
    // plus semitone 2 gives 24 + 12 + 2 = 38.
    if (const Parameter_c* track = notePara(trackPara); track && track->value == 0)
        n = UntrackedNote;
    if (const Parameter_c* octave = notePara(octavePara))
        n += octave->value * tuning->getSemiPerOct();
    if (const Parameter_c* semitone = notePara(semitonePara))
        n += semitone->value;
    return n;
}

float Generator_c::getFrequency(int n, int trackPara, int octavePara, int semitonePara, int centPara) const
{
    // A table object whose set is not built yet answers 0 Hz for every note;
    // that is no tuning either.
    if (!hasTuning())
        return NoTuningHz;
    float x = static_cast<float>(offsetNote(n, trackPara, octavePara, semitonePara));
    // Cents add hundredths of a note, e.g. 50 cents on note 60 gives 60.5.
    if (const Parameter_c* cent = notePara(centPara))
        x += cent->fl * 0.01f;
    x = std::clamp(x, 0.0f, static_cast<float>(HighestNote));
    return MidiFrequency(x);
}

double Generator_c::offsetRatio(const Parameter_c* p, int octavePara, int semitonePara, int centPara)
{
    // Octave 1 gives 2.0, and so does semitone 12.
    return std::exp2(p[octavePara].value + p[semitonePara].value / 12.0 + p[centPara].value / 1200.0);
}

double Generator_c::inputPitchFactor(float y)
{
    // A NaN input counts as 0, the same as no pitch input.
    const double x = std::isnan(y) ? 0.0 : std::clamp(static_cast<double>(y), -1.0, 1.0);
    return ::pitchFactor(x);
}

int Generator_c::getNoteNr(int n, int trackPara, int octavePara, int semitonePara) const
{
    if (!hasTuning())
        return NoTuningNote;
    return offsetNote(n, trackPara, octavePara, semitonePara);
}
