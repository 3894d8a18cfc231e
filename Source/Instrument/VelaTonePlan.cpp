// The voice's block plan and block setup: what a block renders and with
// which values, worked out only when something they depend on moved (the
// parameters' write count, the per-block inputs). The per-block run that
// uses them, the control loop and the audio path, is VelaToneRender.cpp.
// See VelaTone.h and docs/voice-assembly.md.
//
// The fixed short loops over the four slots and the two paths are
// unrolled: with small host blocks their counting costs as much as their
// bodies.
#include "VelaTone.h"

#include "VelaGlo.h"

#include <algorithm>
#include <bit>
#include <emmintrin.h>

namespace {

using G = VelaGlo_c;

// The spread parameter of each generator type: above 0 means unison.
constexpr int OscSpreadPara = OscAnalog4_c::opSpread;
constexpr int TimeSamplerSpreadPara = 9;
constexpr int WavetableSpreadPara = 8;
// Parameter "Pan" of a slot's balance panner, -100..100.
constexpr int BalancePanPara = 2;
// A slot in unison plays five copies at full level: its level drops to this.
constexpr float UnisonLevel = 0.45f;

// "Gen Routing" Mix, AM, FM as the generators' cross-modulation codes.
int xModCode(int routing)
{
    switch (routing) {
    case 1:
        return Generator_c::rmCrossAM;
    case 2:
        return Generator_c::rmCrossFM;
    default:
        return Generator_c::rmPlain;
    }
}

} // namespace

void VelaTone_c::takePlan(uint32_t writes, const Parameter_c* gp)
{
    planKnown = true;
    planWrites = writes;
    planGlobals = gp;
    xModA = xModCode(gloVal(G::gpGen0Routing));
    xModB = xModCode(gloVal(G::gpGen2Routing));
    selectedGen[0]->setXModSourceMode(xModA);
    selectedGen[1]->setRenderMode(xModA);
    selectedGen[2]->setXModSourceMode(xModB);
    selectedGen[3]->setRenderMode(xModB);
    takeSwitches(planSw);
    uint32_t switches = 0;
    for (int k = 0; k < 4; ++k)
        switches |= static_cast<uint32_t>(planSw.slotOn[k]) << k;
    for (int q = 0; q < 2; ++q)
        switches |= static_cast<uint32_t>(planSw.pathOn[q]) << (4 + q);
    planSwitches = switches;
    planRead = readBuffers(planSw);
    for (int q = 0; q < 2; ++q) {
        cutoffTo[q] =
            (planRead & bufferBit(pathBuffer(q, pbCutoff))) ? control[pathBuffer(q, pbCutoff)] : unreadCutoff;
        // The filters' cutoff rest value (getModSampleDefault(0)) read where
        // it lies; a ladder without a parameter set has none (0).
        restFrom[q] = selectedFilter[q] == &morph[q] ? &morph[q].cutoffRest
                      : ladder[q].getParaSet()     ? &ladder[q].cutoffRest
                                                   : &noCutoffRest;
    }
    static_assert(FlagCapacity >= 4 * 2 + 2 + 2,
                  "a generator and a balance per slot, a saturator per path, a pair of ladders");
    // A slot whose generator has nothing to play for the note is not
    // rendered (renderAudio): its bus stays empty, so its balance panner
    // has nothing to do either.
    int count = 0;
    planSilent = 0;
    for (int k = 0; k < 4; ++k) {
        if (!planSw.slotOn[k])
            continue;
        if (selectedGen[k]->silentNote()) {
            planSilent |= 1u << k;
            continue;
        }
        planFlags[count++] = &selectedGen[k]->rendering;
        planFlags[count++] = &balance[k].rendering;
    }
    for (int q = 0; q < 2; ++q)
        if (planSw.pathOn[q])
            planFlags[count++] = &saturator[q].rendering;
    // Last, so that a block whose pair the lanes hold can leave them up.
    planLadderFlags = 0;
    if (laddersAsPair(planSw)) {
        planFlags[count++] = &ladder[0].rendering;
        planFlags[count++] = &ladder[1].rendering;
        planLadderFlags = 2;
    }
    planFlagCount = count;
}

void VelaTone_c::takeSwitches(Switches_t& sw) const
{
    // Without a global set everything is off; with one, six plain loads.
    const Parameter_c* const gp = globals;
    if (!gp) {
        sw = Switches_t{};
        return;
    }
    sw.slotOn[0] = gp[G::gpGenOn0].value.load() != 0;
    sw.slotOn[1] = gp[G::gpGenOn0 + 1].value.load() != 0;
    sw.slotOn[2] = gp[G::gpGenOn2].value.load() != 0;
    sw.slotOn[3] = gp[G::gpGenOn2 + 1].value.load() != 0;
    sw.pathOn[0] = gp[G::gpVarOn0].value.load() != 0;
    sw.pathOn[1] = gp[G::gpVarOn0 + 1].value.load() != 0;
}

uint32_t VelaTone_c::readBuffers(const Switches_t& sw) const
{
    // What each module takes at create: a generator its slot's level, pitch
    // and aux (a loop sampler its loop end too), a balance panner its
    // slot's balance, a path's filter its cutoff, resonance, level and pan
    // (the morphing filter its aux too), a path's amplifier (the path off)
    // its level and pan.
    uint32_t read = 0;
    for (int k = 0; k < 4; ++k) {
        if (!sw.slotOn[k])
            continue;
        for (int kind = 0; kind < SlotBufferCount; ++kind)
            read |= bufferBit(slotBuffer(k, kind));
        read |= bufferBit(cbBalance1 + k);
        if (k < 2 && selectedGen[k] == &loopSampler[k])
            read |= bufferBit(cbLoopEnd1 + k);
    }
    for (int q = 0; q < 2; ++q) {
        read |= bufferBit(pathBuffer(q, pbLevel)) | bufferBit(pathBuffer(q, pbPan));
        if (!sw.pathOn[q])
            continue;
        read |= bufferBit(pathBuffer(q, pbCutoff)) | bufferBit(pathBuffer(q, pbResonance));
        if (selectedFilter[q] == &morph[q])
            read |= bufferBit(pathBuffer(q, pbAux));
    }
    return read;
}

void VelaTone_c::setupAnew(const SetupKey_t& key, bool keyHolds)
{
    if (keyHolds) {
        reuseSetup(planSwitches);
    } else {
        computeSetup(planSw, key);
        setupKey = key;
        setupKnown = true;
        std::copy_n(rowAmounts, G::ModRowsUsed, setupRowAmounts);
        std::copy_n(block, BlockFloats, setupBlockFloats);
    }

    // The saved copy is what per-step rows start from; without them the
    // block stays as it is.
    if (postRows)
        premodulate();
    else
        applyPreLists();
    for (int i = 0; i < preCount; ++i)
        preSeen[i] = std::bit_cast<uint32_t>(*preSources[i]);
    heldStale = true;
}

void VelaTone_c::reuseSetup(uint32_t switches)
{
    static_assert(G::ModRowsUsed == 10 && bkSlotAmp1 == 0 && bkSlotPitch1 == 4 && bkSlotAux1 == 8 &&
                      bkSlotBalance1 == 12 && bkCutoff1 == 16 && bkStartOffset1 == 38,
                  "the vectors below");
    const auto copy4 = [](float* to, const float* from) { _mm_storeu_ps(to, _mm_loadu_ps(from)); };
    copy4(rowAmounts, setupRowAmounts);
    copy4(rowAmounts + 4, setupRowAmounts + 4);
    rowAmounts[8] = setupRowAmounts[8];
    rowAmounts[9] = setupRowAmounts[9];
    // The slots' floats lie four kinds by four slots: a lane per slot. Only
    // the lanes of the slots that are on, as computeSetup writes only
    // those; the others stay as the rows left them.
    const __m128i bits = _mm_set_epi32(8, 4, 2, 1);
    const __m128 on = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(switches)), bits), bits));
#pragma GCC unroll 4
    for (int f = bkSlotAmp1; f < bkCutoff1; f += 4)
        _mm_storeu_ps(block + f, _mm_or_ps(_mm_and_ps(on, _mm_loadu_ps(setupBlockFloats + f)),
                                           _mm_andnot_ps(on, _mm_loadu_ps(block + f))));
    // Floats 16..37, whole vectors and a last pair.
#pragma GCC unroll 5
    for (int f = bkCutoff1; f < bkStartOffset1 - 2; f += 4)
        copy4(block + f, setupBlockFloats + f);
    block[bkStartOffset1 - 2] = setupBlockFloats[bkStartOffset1 - 2];
    block[bkStartOffset1 - 1] = setupBlockFloats[bkStartOffset1 - 1];
    // A ladder's rest values are its parameters, for the note's set; the
    // morphing filter keeps its own in members, worked out when its
    // parameters change (after the write count moved): asked every block.
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q)
        if (selectedFilter[q] != &ladder[q])
            filterRests(q);
}

void VelaTone_c::filterRests(int q)
{
    const VariatorTone_c* f = selectedFilter[q];
    restSeen[q][0] = f->getModSampleDefault(1);
    restSeen[q][1] = f->getModSampleDefault(2);
    block[bkResonance1 + q] = restSeen[q][0] + drift.resonance[q];
    block[bkPathAux1 + q] = restSeen[q][1] + (q == 0 ? drift.filterAux : -drift.filterAux);
}

void VelaTone_c::computeSetup(const Switches_t& sw, const SetupKey_t& key)
{
    // The per-block inputs as the key holds them, read once: what is kept
    // belongs to exactly that key.
    const Parameter_c* const gp = key.globals;
    const auto fl = [gp](int i) { return gp ? gp[i].fl.load() : 0.0f; };
    const auto val = [gp](int i) { return gp ? gp[i].value.load() : 0; };
    const auto gain = [gp](int i) { return gp ? gp[i].gain.load() : 0.0f; };

    if (gp) {
#pragma GCC unroll 10
        for (int r = 0; r < G::ModRowsUsed; ++r)
            rowAmounts[r] = gp[G::gpModAmount + r].fl.load();
    } else {
        for (int r = 0; r < G::ModRowsUsed; ++r)
            rowAmounts[r] = 0.0f;
    }

    const bool mixA = val(G::gpGen0Routing) == 0;
    const bool mixB = val(G::gpGen2Routing) == 0;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        // A slot that is off renders nothing and nothing reads its
        // buffers: its block floats are left as they are.
        if (!sw.slotOn[k])
            continue;
        float a = gain(G::gpGenVol0 + k) * drift.slotGain[k];
        Generator_c* g = selectedGen[k];
        // Oscillators are hot: halved, except a modulator of a cross pair
        // (its level is the depth of the modulation).
        const bool modulatorOfCross = (k == 0 && !mixA) || (k == 2 && !mixB);
        if (g == &osc[k] && !modulatorOfCross)
            a *= 0.5f;
        int spreadPara = -1;
        if (g == &osc[k])
            spreadPara = OscSpreadPara;
        else if (g == &timeSampler[k])
            spreadPara = TimeSamplerSpreadPara;
        else if (g == &wavetable[k])
            spreadPara = WavetableSpreadPara;
        if (spreadPara >= 0 && !modulatorOfCross && paraValue(*g, spreadPara) > 0)
            a *= UnisonLevel;
        block[bkSlotAmp1 + k] = a;
        block[bkSlotPitch1 + k] = drift.slotPitch[k];
        block[bkSlotAux1 + k] = drift.slotAux[k];
        block[bkSlotBalance1 + k] =
            static_cast<float>(paraValue(balance[k], BalancePanPara)) * 0.01f + drift.slotBalance[k];
    }

    const float pan = std::bit_cast<float>(key.pan);
    block[bkPathPan1] = std::clamp(pan + drift.filterPan + fl(G::gpVar0Pan), -1.0f, 1.0f);
    block[bkPathPan1 + 1] = std::clamp(pan - drift.filterPan + fl(G::gpVar1Pan), -1.0f, 1.0f);
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q) {
        block[bkCutoff1 + q] = drift.cutoff[q];
        filterRests(q);
        block[bkEnvDepth1 + q] = 0.0f;
        block[bkPathLevel1 + q] = gain(G::gpVarVol0 + q);
    }
    block[bkMainLevel] = gain(G::gpMainVol) * std::bit_cast<float>(key.fade);
    block[bkMainPitch] = std::bit_cast<float>(key.tune);
    block[bkLFOSpeed1 + 0] = drift.lfoSpeed[0];
    block[bkLFOSpeed1 + 1] = drift.lfoSpeed[1];
    block[bkLFOSpeed1 + 2] = drift.lfoSpeed[0];
    block[bkLFOSpeed1 + 3] = drift.lfoSpeed[1];
    block[bkLoopEnd1] = block[bkLoopEnd1 + 1] = 0.0f;
    block[bkSpare1] = block[bkSpare1 + 1] = 0.0f;

    if (val(G::gpMidiVolume) != 0)
        block[bkMainLevel] *= std::bit_cast<float>(key.volume) + 1.0f;
    block[bkMainLevel] *= fl(G::gpVelVol) * velocityBipolar + 1.0f;
    block[bkCutoff1] += fl(G::gpVelF1Cut) * velocityBipolar * 0.5f;
    block[bkCutoff1 + 1] += fl(G::gpVelF2Cut) * velocityBipolar * 0.5f;
}
