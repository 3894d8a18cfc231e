// The voice at work: the note start, the control loop and the audio path
// (the block plan and setup they use: VelaTonePlan.cpp). See VelaTone.h and
// docs/voice-assembly.md.
#include "VelaTone.h"

#include "BlockMath.h"
#include "Instrument.h"
#include "InstrumentWithSeq.h"
#include "LadderLanes.h"
#include "Vela.h"
#include "VelaGlo.h"
#include "XorShift.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <emmintrin.h>

namespace {

using G = VelaGlo_c;

// Generator types of "Gen n Type": 3 (the loop sampler) only in slots 1, 2.
enum GenType_t : int { gtOscillator = 0, gtTimeSampler = 1, gtWavetable = 2, gtLoopSampler = 3 };
// Cutoff rest values follow the filter's own every tenth control step.
constexpr int CutoffSmoothSteps = 10;
constexpr float CutoffSmoothKeep = 0.98f;

} // namespace

static_assert(VelaTone_c::ControlBufferCount <= 32 && VelaTone_c::BlockFloats <= 64, "one bit each");
static_assert(G::ModRowsUsed <= NumModRows, "the kept row amounts fit");

namespace {

// Control buffers by kind: the slots' pitches, the paths' levels and
// cutoffs.
using T = VelaTone_c;
constexpr uint32_t PitchBuffers = T::bufferBit(T::slotBuffer(0, T::sbPitch)) | T::bufferBit(T::slotBuffer(1, T::sbPitch)) |
                                  T::bufferBit(T::slotBuffer(2, T::sbPitch)) | T::bufferBit(T::slotBuffer(3, T::sbPitch));
constexpr uint32_t LevelBuffers = T::bufferBit(T::pathBuffer(0, T::pbLevel)) | T::bufferBit(T::pathBuffer(1, T::pbLevel));
constexpr uint32_t Cutoffs = T::bufferBit(T::pathBuffer(0, T::pbCutoff)) | T::bufferBit(T::pathBuffer(1, T::pbCutoff));

} // namespace

// --- Global parameters of the voice's instrument set ---------------------------

[[gnu::always_inline]] inline const Parameter_c* VelaTone_c::takeGlobals()
{
    globals = global ? global->getRenderParaPtr(std::max(instrumentIndex, 0)) : nullptr;
    return globals;
}

int VelaTone_c::paraValue(const Part_c& module, int i) const
{
    // getParaVal without its detours: i is one of the module's own
    // parameter numbers.
    const Parameter_c* p = module.getRenderParaPtr(instrumentIndex);
    return p ? p[i].value.load() : 0;
}

// --- Note start ---------------------------------------------------------------

float VelaTone_c::nextRandom()
{
    // A per-voice generator; the top 24 bits give r in [0, 1).
    return static_cast<float>(xorshift32(driftState) >> 8) * (1.0f / 16777216.0f);
}

void VelaTone_c::drawDrift(float exactness)
{
    // An analog voice is never quite in tune: at 85 % exactness the pitch
    // wanders up to 0.02 x 0.23 (about a quarter of a semitone) and the
    // levels up to 46 %; at 100 % nothing at all.
    const float e = std::clamp(1.0f - exactness, 0.0f, 1.0f);
    const float d = std::pow(e, 1.5f) * 4.0f;
    drift = Drift_t{};
    if (d <= 0.0f)
        return;
    for (float& v : drift.slotPitch)
        v = nextRandom() * 0.02f * d;
    for (float& v : drift.slotAux)
        v = nextRandom() * 1.2f * d;
    for (float& v : drift.slotBalance)
        v = nextRandom() * 1.4f * d;
    drift.filterAux = nextRandom() * 0.5f * d;
    for (float& v : drift.slotGain)
        v = 1.0f - 2.0f * d * nextRandom();
    for (float& v : drift.cutoff)
        v = nextRandom() * 0.5f * d;
    for (float& v : drift.resonance)
        v = nextRandom() * 0.7f * d;
    drift.filterPan = nextRandom() * d;
    for (float& v : drift.lfoSpeed)
        v = nextRandom() * 0.5f * d;
}

void VelaTone_c::selectModules()
{
    const int types[4] = {gloVal(G::gpGenType0), gloVal(G::gpGenType0 + 1), gloVal(G::gpGenType2),
                          gloVal(G::gpGenType2 + 1)};
    for (int k = 0; k < 4; ++k) {
        switch (types[k]) {
        case gtOscillator:
            selectedGen[k] = &osc[k];
            break;
        case gtTimeSampler:
            selectedGen[k] = &timeSampler[k];
            break;
        case gtWavetable:
            selectedGen[k] = &wavetable[k];
            break;
        case gtLoopSampler:
            if (k < 2)
                selectedGen[k] = &loopSampler[k];
            break;
        default:
            break; // an unknown type keeps the slot's previous generator
        }
    }
    for (int q = 0; q < 2; ++q) {
        const int kind = gloVal(G::gpVarType0 + q);
        if (kind == 0)
            selectedFilter[q] = &ladder[q];
        else if (kind == 1)
            selectedFilter[q] = &morph[q];
    }
    planKnown = false;
    for (Generator_c* g : selectedGen)
        g->setActive();
    for (VariatorTone_c* f : selectedFilter)
        f->setActive();
}

void VelaTone_c::prepProc(int ins, NoteC_c n, bool first, bool second)
{
    // The note's drift, velocity and modules enter the block setup.
    setupKnown = false;
    if (!plugin)
        return;
    Instrument_c* inst = plugin->getInstPtr(ins);
    if (!inst)
        return;

    // Glide from the channel's last note; legato when another key of the
    // channel was still down (the voice table clears the first-note flag).
    const int channel = std::clamp(n.channel, 0, NumMidiChannels - 1);
    const int last = inst->getLastTriggered(channel);
    if (last >= 0)
        glide.preprepProc(ins, last, !inst->getFirstNoteFlag(channel));
    inst->setLastTriggered(channel, n.note);

    // The playing instrument's controllers as sources 4..12 and 25.
    defineModSource(msPitchWheel, &inst->pitchBend, true, false);
    defineModSource(msModWheel, &inst->modWheel, true, true);
    defineModSource(msBreath, &inst->breath, true, true);
    defineModSource(msFoot, &inst->foot, true, true);
    defineModSource(msExpression, &inst->expression, true, true);
    for (int k = 0; k < 4; ++k)
        defineModSource(msCC16 + k, &inst->general[k], true, false);
    auto* seq = dynamic_cast<InstrumentWithSeq_c*>(inst);
    const float* arp = seq ? seq->getSlotFloatPtr(0) : nullptr;
    defineModSource(msArpeggiator, const_cast<float*>(arp ? arp : &noArpeggiator), false, true);

    Tone_c::prepProc(ins, n, first, second);
    takeGlobals();

    if (!gloOn(G::gpMidiWheel)) {
        pitchBendUp = 0.0f;
        pitchBendDown = 0.0f;
    }
    for (int k = 0; k < 4; ++k)
        if (gloOn(G::gpLFOPerm0 + k))
            lfo[k].setSyncPhase(inst->getSyncPhase(k));

    precalcModulation(G::gpModSource, G::gpModAmount, G::gpModDest, DestRowAmountFirst, G::ModRowsUsed,
                      ModulatedRowAmounts);
    takePostRows();
    selectModules();
    drawDrift(glo(G::gpExactness));

    for (int q = 0; q < 2; ++q)
        cutoffDefault[q] = selectedFilter[q]->getModSampleDefault(0);
    envInverse[0] = gloOn(G::gpEnvInv0);
    envInverse[1] = gloOn(G::gpEnvInv1);
    envTop[0] = envInverse[0] ? 0.0f : 1.0f;
    envTop[1] = envInverse[1] ? 0.0f : 1.0f;
    envDepth[0] = glo(G::gpEnvDepth0);
    envDepth[1] = glo(G::gpEnvDepth1);

    block[bkStartOffset1] = 0.0f;
    block[bkStartOffset1 + 1] = 0.0f;
    modulateOTO();

    // The time rows have just moved the envelopes' inputs: start them again
    // so the attack already feels them. A legato note keeps them running.
    if (!second)
        for (int e : {evAmp, evFilter1, evFilter2, evMod1, evMod2})
            env[e].gotoPhase(EnvADSFR_c::phAttack);

    loopSampler[0].adjustSampleStart(block[bkStartOffset1]);
    loopSampler[1].adjustSampleStart(block[bkStartOffset1 + 1]);
}

void VelaTone_c::takePostRows()
{
    // The rows that move a block float at every step change only with the
    // lists, that is at note start.
    postRows = false;
    uint64_t moved = 0;
    for (int k : {mlPostAdditive, mlPostMultiplicative, mlPostScaled}) {
        const ModRowList_t& l = getModList(k);
        postRows = postRows || l.count > 0;
        for (int r = 0; r < l.count; ++r)
            if (l.dest[r] >= block && l.dest[r] < block + BlockFloats)
                moved |= uint64_t{1} << (l.dest[r] - block);
    }
    // The buffers whose block floats no per-step row writes. The cutoffs
    // always step.
    const auto still = [moved](int f) { return ((moved >> f) & 1u) == 0; };
    uint32_t mask = 0;
    const auto set = [&mask](int b, bool on) { mask |= static_cast<uint32_t>(on) << b; };
    for (int k = 0; k < 4; ++k) {
        set(slotBuffer(k, sbAmp), still(bkSlotAmp1 + k));
        set(slotBuffer(k, sbPitch), still(bkMainPitch) && still(bkSlotPitch1 + k));
        set(slotBuffer(k, sbAux), still(bkSlotAux1 + k));
        set(cbBalance1 + k, still(bkSlotBalance1 + k));
    }
    for (int q = 0; q < 2; ++q) {
        set(cbLoopEnd1 + q, still(bkLoopEnd1 + q));
        set(pathBuffer(q, pbResonance), still(bkResonance1 + q));
        set(pathBuffer(q, pbPan), still(bkPathPan1 + q));
        set(pathBuffer(q, pbAux), still(bkPathAux1 + q));
        set(pathBuffer(q, pbLevel), still(bkMainLevel) && still(bkPathLevel1 + q));
    }
    rowStill = mask;

    // The sources of the rows that run once per block: while they stand
    // still, the block setup has nothing to apply anew.
    int pre = 0;
    for (int k : {mlPreAdditive, mlPreMultiplicative, mlPreScaled}) {
        const ModRowList_t& l = getModList(k);
        for (int r = 0; r < l.count && pre < NumModRows; ++r)
            preSources[pre++] = l.source[r];
    }
    preCount = pre;
}

void VelaTone_c::modulateOTO()
{
    for (int r = 0; r < G::ModRowsUsed; ++r)
        rowAmounts[r] = glo(G::gpModAmount + r);
    applyMultiplicative(getModList(mlNoteStartMultiplicative));
    applyAdditive(getModList(mlNoteStartAdditive));
}

// --- One block ------------------------------------------------------------------
//
// The fixed short loops that run once per block (over the four slots, the
// two paths, the rows) are unrolled: with small host blocks their counting,
// and the tests that fold away once the index is a constant, cost as much as
// their bodies.

bool VelaTone_c::render(int n)
{
    if (n < 1)
        return false;
    n = std::min(n, MaxBlockSize);
    // The count first, the parameters after it: a write it does not show
    // yet raises it again, and the next block takes everything anew.
    const uint32_t writes = Parameter_c::writeCount();
    const Parameter_c* const gp = takeGlobals();
    if (!planKnown || writes != planWrites || gp != planGlobals)
        takePlan(writes, gp);
    // The generators, balance panners, saturators and a pair of ladders of
    // the block render under their rendering flags, raised here together
    // with one barrier rather than one exchange each: their own renders
    // (and the lanes) find them up and leave them so. Only this voice
    // renders these parts, and what it raised is down again before its
    // next block (a held pair's by the lanes), so they are all down here.
    std::atomic<bool>* const* const flags = planFlags;
    const int flagCount = planFlagCount;
    raiseRenderingFlags(flags, flagCount);
    if (instrument && global && controlReady())
        controlLoop(n, writes);
    laddersHeld = false;
    const bool finished = renderAudio(n, planSw);
    // The ladders the lanes hold stay up until the lanes have run them.
    lowerRenderingFlags(flags, laddersHeld ? flagCount - planLadderFlags : flagCount);
    return finished;
}

bool VelaTone_c::controlReady() const
{
    return controlBound;
}

[[gnu::always_inline]] inline bool VelaTone_c::setupBlock(uint32_t writes)
{
    // The per-block inputs as bits: -0 and 0 give different levels.
    const uint32_t pan = std::bit_cast<uint32_t>(instrument->pan);
    const uint32_t volume = std::bit_cast<uint32_t>(instrument->volume);
    const uint32_t fade = std::bit_cast<uint32_t>(getFadeVolume());
    const uint32_t tune = std::bit_cast<uint32_t>(plugin->getMasterTuneLog());
    const SetupKey_t& kept = setupKey;
    const bool keyHolds = setupKnown &&
                          ((pan ^ kept.pan) | (volume ^ kept.volume) | (fade ^ kept.fade) | (tune ^ kept.tune) |
                           (writes ^ kept.paraWrites) | (planSwitches ^ kept.switches)) == 0 &&
                          planGlobals == kept.globals;
    // Nothing the block floats and row amounts depend on moved: the last
    // block's are still what this one would work out (the per-step rows
    // start again from the saved copy at every step).
    if (keyHolds && preInputsStill())
        return false;
    setupAnew(SetupKey_t{.paraWrites = writes,
                         .switches = planSwitches,
                         .globals = planGlobals,
                         .pan = pan,
                         .volume = volume,
                         .fade = fade,
                         .tune = tune},
              keyHolds);
    return true;
}

[[gnu::always_inline]] inline bool VelaTone_c::preInputsStill() const
{
    for (int i = 0; i < preCount; ++i)
        if (std::bit_cast<uint32_t>(*preSources[i]) != preSeen[i])
            return false;
    // A ladder's rest values are its parameters (the write count stands
    // still); the morphing filter works its own out on its own schedule.
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q) {
        if (selectedFilter[q] == &ladder[q])
            continue;
        const VariatorTone_c* f = selectedFilter[q];
        if (std::bit_cast<uint32_t>(f->getModSampleDefault(1)) != std::bit_cast<uint32_t>(restSeen[q][0]) ||
            std::bit_cast<uint32_t>(f->getModSampleDefault(2)) != std::bit_cast<uint32_t>(restSeen[q][1]))
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline void VelaTone_c::controlLoop(int n, uint32_t writes)
{
    int steps = (n + ControlStepFrames - 1) / ControlStepFrames;

    // The steps of a block that is not a multiple of 8 run ahead of the
    // audio; once they are more than a step ahead, every modulator goes one
    // step back, so the modulation keeps the audio's pace over many blocks.
    phaseRemainder += steps * ControlStepFrames - n;
    if (phaseRemainder > ControlStepFrames) {
        for (int e = 0; e < ModEntryCount; ++e) {
            modValue[e] -= modIncrement[e];
            modRemaining[e] += 1;
        }
        phaseRemainder -= ControlStepFrames;
    }

    const float wheel = instrument->pitchBend;
    bend = wheel * (wheel < 0.0f ? pitchBendDown : pitchBendUp);

    setupBlock(writes);

    int writeIndex = 0;
    while (steps > 0) {
        // Run up to the next segment end. A modulator whose count is below
        // 1 (a zero-time segment, or a step back onto an ended one) must not
        // stall the loop: at least one step is taken every round.
        // Mostly every count reaches past the block's steps: one test.
        const bool ends = anySegmentEndWithin(steps);
        const int sub = ends ? std::max(std::min(steps, nearestSegmentEnd()), 1) : steps;
        stepLoop(sub, writeIndex);
        // The twelve counts go down together; the modulators whose segment
        // ended (count below 1) are the bits of `due`, in entry order. With
        // every count above the run's length, none can end.
        const uint32_t due = ends ? countDown(sub, true) : countDown(sub, false);
        constexpr uint32_t EnvelopesAndGlide = (1u << (meGlide + 1)) - 1;
        if ((due & EnvelopesAndGlide) != 0)
            for (int e = meEnvelope1; e <= meGlide; ++e)
                if (modRemaining[e] < 1)
                    modulator(e)->goNextPhase();
        // The LFOs have work only at a segment end or when their speed offset
        // moved; mostly neither, and the four need not be visited.
        const __m128 speedMoved =
            _mm_cmpneq_ps(_mm_loadu_ps(block + bkLFOSpeed1), _mm_loadu_ps(lfoSpeedSeen));
        if ((due >> meLFO1) != 0 || _mm_movemask_ps(speedMoved) != 0) {
            for (int k = 0; k < 4; ++k) {
                const float speed = block[bkLFOSpeed1 + k];
                if (modRemaining[meLFO1 + k] <= 0) {
                    lfo[k].speedOffset = speed;
                    lfoSpeedSeen[k] = speed;
                    lfo[k].goNextPhase();
                } else if (speed != lfoSpeedSeen[k]) {
                    // The LFO keeps its offset when it cannot take this one.
                    lfo[k].updateSpeed(speed);
                    lfoSpeedSeen[k] = lfo[k].speedOffset;
                }
            }
        }
        steps -= sub;
    }
}

void VelaTone_c::controlValues(float* v, const float* cutoff, const float* envAmount) const
{
    const float pitch = block[bkMainPitch] + modValue[meGlide] + bend;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        v[slotBuffer(k, sbAmp)] =
            k < 2 ? block[bkSlotAmp1 + k] * modValue[meEnvelope1 + evGen1 + k] : block[bkSlotAmp1 + k];
        v[slotBuffer(k, sbPitch)] = block[bkSlotPitch1 + k] + pitch;
        v[slotBuffer(k, sbAux)] = block[bkSlotAux1 + k];
        v[cbBalance1 + k] = block[bkSlotBalance1 + k];
    }
    const float level = block[bkMainLevel] * modValue[meEnvelope1 + evAmp];
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q) {
        v[cbLoopEnd1 + q] = block[bkLoopEnd1 + q];
        v[pathBuffer(q, pbCutoff)] = modValue[meEnvelope1 + evFilter1 + q] * envAmount[q] + cutoff[q];
        v[pathBuffer(q, pbResonance)] = block[bkResonance1 + q];
        v[pathBuffer(q, pbLevel)] = level * block[bkPathLevel1 + q];
        v[pathBuffer(q, pbPan)] = block[bkPathPan1 + q];
        v[pathBuffer(q, pbAux)] = block[bkPathAux1 + q];
    }
}


[[gnu::always_inline]] inline uint32_t VelaTone_c::standingEntries() const
{
    static_assert(meEnvelope1 == 0 && meGlide == 7, "entries 0..7 in two vectors");
    const __m128 zero = _mm_setzero_ps();
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(modIncrement), zero))) |
           static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(modIncrement + 4), zero))) << 4;
}

namespace {

// The control buffers that the Gen 1, Gen 2 and Amp envelopes and the glide
// feed: the first two slots' amplitudes, the paths' levels, the slots'
// pitches.
constexpr uint32_t FedBy[4] = {T::bufferBit(T::slotBuffer(0, T::sbAmp)), T::bufferBit(T::slotBuffer(1, T::sbAmp)),
                               LevelBuffers, PitchBuffers};
// The buffers that may hold still, by which of those four stand still
// (bits 0..3 in that order): every buffer but those a moving one feeds.
constexpr auto StillBy = [] {
    std::array<uint32_t, 16> t{};
    for (uint32_t standing = 0; standing < 16; ++standing) {
        t[standing] = ~0u;
        for (int m = 0; m < 4; ++m)
            if ((standing & (1u << m)) == 0)
                t[standing] &= ~FedBy[m];
    }
    return t;
}();
// Their modulator entries, in FedBy's order.
constexpr int FeederEntry[4] = {VelaTone_c::meEnvelope1 + VelaTone_c::evGen1,
                                VelaTone_c::meEnvelope1 + VelaTone_c::evGen2,
                                VelaTone_c::meEnvelope1 + VelaTone_c::evAmp, VelaTone_c::meGlide};
constexpr uint32_t HeldFeeders =
    1u << FeederEntry[0] | 1u << FeederEntry[1] | 1u << FeederEntry[2] | 1u << FeederEntry[3];
// stillBuffers gathers their bits of a standing mask into StillBy's index
// with two masks and a shift: bits 0, 1 stay, bits 6, 7 move down to 2, 3.
static_assert(FeederEntry[0] == 0 && FeederEntry[1] == 1 && FeederEntry[2] == 6 && FeederEntry[3] == 7,
              "stillBuffers' index takes entries 0, 1, 6 and 7");

} // namespace

[[gnu::always_inline]] inline uint32_t VelaTone_c::stillBuffers(uint32_t standing) const
{
    // A buffer fed only by block floats that no per-step row writes, and by
    // modulators that stand still over the run (no increment), holds one
    // value over the whole run: the buffers the rows leave alone (known
    // since the note start) less those whose modulator moves now.
    return rowStill & StillBy[(standing & 0x3) | ((standing >> 4) & 0xC)];
}

[[gnu::always_inline]] inline bool VelaTone_c::heldCurrent(uint32_t still, uint32_t standing) const
{
    // The held buffers read the block floats (heldStale tells whether they
    // moved), the bend, and the Gen 1, Gen 2 and Amp envelopes and the glide,
    // which stand still wherever a buffer they feed holds: compared only
    // there, a moving one does not spoil the list.
    if (heldStale || still != heldMask || std::bit_cast<uint32_t>(bend) != heldBend)
        return false;
    const auto* seen = reinterpret_cast<const __m128i*>(heldEntries);
    const auto* value = reinterpret_cast<const __m128i*>(modValue);
    // The bits of four values each as they were: one bit per entry.
    const auto sameBits = [](const __m128i* a, const __m128i* b) {
        return static_cast<uint32_t>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(a), _mm_loadu_si128(b)))));
    };
    const uint32_t same = sameBits(value, seen) | sameBits(value + 1, seen + 1) << 4;
    return (~same & standing & HeldFeeders) == 0;
}

void VelaTone_c::takeHeld(const float* v, uint32_t still)
{
    int count = 0;
    for (uint32_t m = still; m != 0; m &= m - 1) {
        const int b = __builtin_ctz(m);
        heldTo[count] = control[b];
        heldValue[count] = v[b];
        ++count;
    }
    // Whole vectors of four: the places past the list's end repeat its
    // last entry, whose buffer then takes the same value twice (a buffer
    // of their own would be one more line to store into every block).
    for (; count % 4 != 0; ++count) {
        heldTo[count] = heldTo[count - 1];
        heldValue[count] = heldValue[count - 1];
    }
    heldCount = count;
    heldMask = still;
    heldStale = false;
    heldBend = std::bit_cast<uint32_t>(bend);
    std::memcpy(heldEntries, modValue, 8 * sizeof(float));
}

namespace {

// Broadcast x into Values places from d on: whole vectors, then the one,
// two or three places left.
template <int Values>
[[gnu::always_inline]] inline void storeHeld(float* d, __m128 x)
{
#pragma GCC unroll 8
    for (int j = 0; j + 4 <= Values; j += 4)
        _mm_storeu_ps(d + j, x);
    float* const rest = d + Values / 4 * 4;
    if constexpr (Values % 4 >= 2)
        _mm_storel_pi(reinterpret_cast<__m64*>(rest), x);
    if constexpr (Values % 4 == 1)
        _mm_store_ss(rest, x);
    if constexpr (Values % 4 == 3)
        _mm_store_ss(rest + 2, x);
}

// Lane L of x in all four lanes. An integer shuffle does it in one
// instruction; a float one first copies its source, which it overwrites.
template <int L>
[[gnu::always_inline]] inline __m128 lane(__m128i x)
{
    return _mm_castsi128_ps(_mm_shuffle_epi32(x, _MM_SHUFFLE(L, L, L, L)));
}

// The held list into Values places of each buffer from first on: four
// buffers per round, their values loaded together.
template <int Values>
[[gnu::always_inline]] inline void fillList(float* const* to, const float* value, int count, int first)
{
    for (int i = 0; i < count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + i));
        storeHeld<Values>(to[i] + first, lane<0>(x));
        storeHeld<Values>(to[i + 1] + first, lane<1>(x));
        storeHeld<Values>(to[i + 2] + first, lane<2>(x));
        storeHeld<Values>(to[i + 3] + first, lane<3>(x));
    }
}

// fillList<stored> when stored is one of Values (true), else nothing
// (false): one dispatch on stored, each length's stores written out in line.
template <int... Values>
[[gnu::always_inline]] inline bool fillListOf(std::integer_sequence<int, Values...>, int stored, float* const* to,
                                              const float* value, int count, int first)
{
    return ((stored == Values && (fillList<Values>(to, value, count, first), true)) || ...);
}

} // namespace

[[gnu::always_inline]] inline void VelaTone_c::fillHeld(int first, int stored) const
{
    // A dozen or more buffers of the same short length: the usual lengths
    // (whole blocks of 32, 64, 128 and 256 frames, and the short runs a
    // segment end leaves) with the stores written out, the loop costs less
    // than the stores.
    if (fillListOf(std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 16, 32>{}, stored, heldTo, heldValue, heldCount,
                   first))
        return;
    for (int i = 0; i < heldCount; ++i)
        BlockMath::fill(heldTo[i] + first, heldValue[i], stored);
}

[[gnu::always_inline]] inline void VelaTone_c::stepLoop(int count, int& writeIndex)
{
    // A block holds at most MaxBlockSize / 8 steps; the guard only matters
    // to a caller that breaks that: steps past the buffers' end still run,
    // they store nothing.
    const int first = writeIndex;
    const int stored = std::clamp(ControlBufferValues - first, 0, count);
    writeIndex += stored;

    // The buffers that hold one value over the run are filled once, at its
    // first step; the others (always the two cutoffs) are written step by
    // step. Buffers no module of the block reads are left as they are.
    const uint32_t read = planRead;
    const uint32_t standing = standingEntries();
    const uint32_t stillNow = stillBuffers(standing);
    const uint32_t still = stillNow & read;
    const uint32_t stepping = ~stillNow & read & ~Cutoffs;
    float* const cutoffOut[2] = {cutoffTo[0] + first, cutoffTo[1] + first};

    const float top[2] = {envTop[0], envTop[1]};
    // The filters' own rest values, which the smoothed ones follow.
    float restTarget[2] = {};
    if (count > 0)
        for (int q = 0; q < 2; ++q)
            restTarget[q] = restFrom[q]->load();
    // The smoothed rest values, kept here over the run: the buffer stores
    // in between would otherwise have them read back every step.
    float rest[2] = {cutoffDefault[0], cutoffDefault[1]};
    // The cutoffs with their rest values and the envelope amounts of the
    // current step: kept here, the block itself is left as modulate made it.
    // Without per-step rows they move only with the smoothed rest values,
    // every tenth step: computed again only then.
    const bool rows = postRows;
    bool restMoved = true;
    float cutoff[2] = {};
    float envAmount[2] = {};
    int countdown = 1;
    // One control step; true when it stores (it lies within the buffers).
    // Forced inline: as a call of its own it costs more than it does.
    const auto advance = [&](int i) __attribute__((always_inline)) {
        stepModulators();
        if (--countdown == 0) {
            for (int q = 0; q < 2; ++q)
                rest[q] = rest[q] * CutoffSmoothKeep + (1.0f - CutoffSmoothKeep) * restTarget[q];
            countdown = CutoffSmoothSteps;
            restMoved = true;
        }
        // Without per-step rows the block stays as the block setup left
        // it: only the controllers move.
        if (rows)
            modulate();
        else
            modulateNoMatrix();
        if (i >= stored)
            return false;
        if (rows || restMoved) {
            for (int q = 0; q < 2; ++q) {
                envAmount[q] = (envDepth[q] + block[bkEnvDepth1 + q]) * (top[q] - rest[q]);
                cutoff[q] = block[bkCutoff1 + q] + rest[q];
            }
            restMoved = false;
        }
        for (int q = 0; q < 2; ++q)
            cutoffOut[q][i] = modValue[meEnvelope1 + evFilter1 + q] * envAmount[q] + cutoff[q];
        return true;
    };

    float v[ControlBufferCount];
    if (count > 0 && advance(0)) {
        // The held values are those of the last run as long as nothing they
        // are made of moved: a held note's blocks only store them again.
        const bool held = heldCurrent(still, standing);
        if (!held || stepping != 0)
            controlValues(v, cutoff, envAmount);
        if (!held)
            takeHeld(v, still);
        fillHeld(first, stored);
        for (uint32_t m = stepping; m != 0; m &= m - 1) {
            const int b = __builtin_ctz(m);
            control[b][first] = v[b];
        }
    }
    if (stepping == 0) {
        // The usual run: past its first step only the cutoffs move.
        for (int i = 1; i < count; ++i)
            advance(i);
    } else {
        for (int i = 1; i < count; ++i) {
            if (!advance(i))
                continue;
            controlValues(v, cutoff, envAmount);
            for (uint32_t m = stepping; m != 0; m &= m - 1) {
                const int b = __builtin_ctz(m);
                control[b][first + i] = v[b];
            }
        }
    }
    cutoffDefault[0] = rest[0];
    cutoffDefault[1] = rest[1];
}

[[gnu::always_inline]] inline void VelaTone_c::stepModulators()
{
    // Written out: a loop of three rounds would cost as much again in
    // counting as in adding.
    static_assert(ModEntryCount == 12, "three vectors");
    _mm_storeu_ps(modValue, _mm_add_ps(_mm_loadu_ps(modValue), _mm_loadu_ps(modIncrement)));
    _mm_storeu_ps(modValue + 4, _mm_add_ps(_mm_loadu_ps(modValue + 4), _mm_loadu_ps(modIncrement + 4)));
    _mm_storeu_ps(modValue + 8, _mm_add_ps(_mm_loadu_ps(modValue + 8), _mm_loadu_ps(modIncrement + 8)));
}

namespace {

// The smaller of each pair of lanes (SSE2 has no integer minimum).
inline __m128i minLanes(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

} // namespace

[[gnu::always_inline]] inline int VelaTone_c::nearestSegmentEnd() const
{
    static_assert(ModEntryCount == 12, "three vectors");
    const auto* r = reinterpret_cast<const __m128i*>(modRemaining);
    __m128i m = minLanes(minLanes(_mm_loadu_si128(r), _mm_loadu_si128(r + 1)), _mm_loadu_si128(r + 2));
    m = minLanes(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = minLanes(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

[[gnu::always_inline]] inline bool VelaTone_c::anySegmentEndWithin(int steps) const
{
    static_assert(ModEntryCount == 12, "three vectors");
    const auto* r = reinterpret_cast<const __m128i*>(modRemaining);
    const __m128i limit = _mm_set1_epi32(steps + 1);
    const __m128i within = _mm_or_si128(
        _mm_or_si128(_mm_cmpgt_epi32(limit, _mm_loadu_si128(r)), _mm_cmpgt_epi32(limit, _mm_loadu_si128(r + 1))),
        _mm_cmpgt_epi32(limit, _mm_loadu_si128(r + 2)));
    return _mm_movemask_epi8(within) != 0;
}

[[gnu::always_inline]] inline uint32_t VelaTone_c::countDown(int steps, bool mayEnd)
{
    static_assert(ModEntryCount == 12, "three vectors");
    const __m128i by = _mm_set1_epi32(steps);
    const __m128i one = _mm_set1_epi32(1);
    auto* r = reinterpret_cast<__m128i*>(modRemaining);
    uint32_t ended = 0;
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        const __m128i left = _mm_sub_epi32(_mm_loadu_si128(r + j), by);
        _mm_storeu_si128(r + j, left);
        if (mayEnd)
            ended |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(left, one)))) << (4 * j);
    }
    return ended;
}

bool VelaTone_c::renderAudio(int n, const Switches_t& sw)
{
    // Each slot: its generator, its balance between the paths and (slots 1
    // and 2) its own 5.1 panner. A slot that is off reports nothing.
    bool anyOn = false;
    bool finished = true;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        if (!sw.slotOn[k])
            continue;
        // A generator with nothing to play for the note would only report
        // the end, while it is switched on.
        const bool done = ((planSilent >> k) & 1u) != 0 ? selectedGen[k]->active.load() : selectedGen[k]->render(n);
        finished = anyOn ? finished && done : done;
        anyOn = true;
        // A generator that wrote nothing (a sampler without a sample, a
        // modulator writing to its carrier) leaves the slot's bus empty,
        // and both panners of the slot would find nothing there.
        if (balance[k].inputBus && !balance[k].inputBus->hasContent())
            continue;
        balance[k].render(n);
        if (k < 2 && gloOn(G::gpPow51First + k))
            slotPan51[k].render(n);
    }
    // Each path: saturator, then its filter (and its 5.1 panner), or only the
    // amplifier when the path is off. The two paths share no bus, so both
    // saturators run first and two ladder filters render as a pair (with
    // their saturators, which the lanes may take over).
    const bool* pathOn = sw.pathOn;
    bool held = false;
    if (laddersAsPair(sw)) {
        held = renderLadders(n);
        laddersHeld = held;
    } else {
        for (int q = 0; q < 2; ++q)
            if (pathOn[q])
                saturator[q].render(n);
        for (int q = 0; q < 2; ++q)
            if (pathOn[q])
                selectedFilter[q]->render(n);
    }
    if (!held)
        renderPathBack(n, pathOn);
    // With no slot on nothing can report its end: the Amp envelope decides.
    return (anyOn && finished) || env[evAmp].isFinished();
}

bool VelaTone_c::renderLadders(int n)
{
    VelaInst_c* inst = plugin ? plugin->getInstrument() : nullptr;
    LadderLanes_c* lanes = inst ? inst->ladderLanesFor(getInstrument()) : nullptr;
    // Whether path q's saturator has still to run (it does before its
    // filter reads the path's bus).
    bool saturate[2] = {true, true};
    if (lanes) {
        // A saturator that would only shape its path's bus in place leaves
        // that to the lanes' copy of the bus (nothing reads the bus after
        // the filter): one pass instead of two, and no bus protocol.
        SaturShape_t shape[2];
#pragma GCC unroll 2
        for (int q = 0; q < 2; ++q) {
            if (!saturator[q].inPlaceShape(ladder[q].inputBus, shape[q])) {
                saturator[q].render(n);
                saturate[q] = false;
            }
        }
        // The pair's flags are up since the block began (render).
        LadderLanes_c::Hold_t held = lanes->holdPair(ladder[0], ladder[1], n, shape, true);
        if (held == LadderLanes_c::NoRoom && !lanes->empty()) {
            // The voices held so far finish first; their back ends leave
            // the path buses written, so this voice's start afresh again.
            inst->runHeldVoices();
            plugin->startPathCycle(n);
            held = lanes->holdPair(ladder[0], ladder[1], n, shape, true);
        }
        if (held == LadderLanes_c::Held) {
            inst->addHeldVoice(*this, lanes->getFilterCount() - 2, n);
            if (lanes->full())
                inst->runHeldVoices();
            return true;
        }
    }
    for (int q = 0; q < 2; ++q)
        if (saturate[q])
            saturator[q].render(n);
    FilterMoogSI_c::renderPair(ladder[0], ladder[1], n);
    return false;
}

bool VelaTone_c::pathsOnlySend(InBuffer2_c* to[2]) const
{
    if (!plugin || gloOn(G::gpPow51First + 2) || gloOn(G::gpPow51First + 3))
        return false;
    to[0] = plugin->getPathSend(0);
    to[1] = plugin->getPathSend(1);
    return true;
}

void VelaTone_c::finishHeldLadders(LadderLanes_c& lanes, int first, int n)
{
    // A path's 5.1 panner reads the path bus (the run sends the stashes
    // straight onto the effect buses otherwise, pathsOnlySend): the stashes
    // go through the path buses and the back end, voice by voice.
    if (plugin)
        plugin->startPathCycle(n);
    lanes.mixOut(first);
    lanes.mixOut(first + 1);
    const bool pathOn[2] = {true, true};
    renderPathBack(n, pathOn);
}

void VelaTone_c::renderPathBack(int n, const bool pathOn[2])
{
    for (int q = 0; q < 2; ++q) {
        if (pathOn[q]) {
            if (gloOn(G::gpPow51First + 2 + q))
                pathPan51[q].render(n);
        } else {
            amp[q].render(n);
        }
        // The path ends on this voice's own bus (so its 5.1 panner pans this
        // voice alone); from there it joins the other voices on EffBuf0/1.
        if (plugin)
            plugin->sendPath(q, n);
    }
}
