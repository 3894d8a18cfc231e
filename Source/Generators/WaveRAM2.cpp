// The multisample memory. See WaveRAM2.h; the missing-sample search lives in
// WaveRAM2Missing.cpp.
#include "WaveRAM2.h"

#include "InterSF2.h"
#include "ParaRow.h"
#include "Parameter.h"
#include "SafeDiv.h"
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Hz of MIDI note 0; a root key k sounds at RootNoteZeroHz * 2^(k / 12).
constexpr double RootNoteZeroHz = 8.175798915643707;
// Gains a zone may carry (linear): the lower bound keeps the sign of a
// silenced zone, the upper one is +12 dB.
constexpr float ZoneGainLow = -0.0001f;
// Floor of the clamp that scales a layer's gain by its velocity crossfade factor in prepProcWR; it
// lies closer to zero than ZoneGainLow, the floor used when a zone's own Volume is applied.
constexpr float CrossfadeGainLow = -0.00001f;
constexpr float ZoneGainHigh = 4.0f;

// The alternation modes, seven characters each.
constexpr const char* AltModeItems = "Cycling"
                                     "Random "
                                     "Random+";

} // namespace

// Each zone gets a SampleInfo_c with its own index and the normal kind, plus a back reference to
// this memory. lastChoice[z] starts at z, so the first cycling turn of a group that starts at z
// plays z + 1: c = last + 1 = z + 1, which lies inside any group of two or more.
WaveRAM2_c::WaveRAM2_c()
{
    // Without a parameter set the zones keep no back references and the lastChoice table is not
    // seeded.
    if (!getParaSetPtr(&ownSet, 1))
        return;
    for (int z = 0; z < NumZones; ++z) {
        SampleInfo_c id;
        id.set(0, z, SampleInfo_c::kindNormal);
        zones[z].setBackRef(id, this);
        lastChoice[z] = static_cast<uint8_t>(z);
    }
}

// Each zone's write permission is taken before its data is freed, and released only afterwards.
WaveRAM2_c::~WaveRAM2_c()
{
    for (int z = 0; z < NumZones; ++z) {
        zones[z].lock.getWritePermission();
        zones[z].freeSample();
        zones[z].lock.releaseWritePermission();
    }
}

int WaveRAM2_c::getTypeCode() const
{
    return TypeCodeWaveRAM2;
}

// With a set already made, a null *shared receives it, and the result tells whether *shared now
// names that set. Otherwise the global parameters, one block per zone and the Alt Mode list are
// defined in turn, and spreadPara gives the result.
bool WaveRAM2_c::getParaSetPtr(ParaSet_c** shared, int nSets)
{
    if (!shared)
        return false;
    // Each memory keeps its own set: zones are not shared between stores.
    // A registry slot asking later gets that set.
    if (paraSet) {
        if (!*shared)
            *shared = paraSet;
        return *shared == paraSet;
    }
    bool defined = false;
    // When no parameter array comes back, nothing is defined here, and the defined flag is the
    // result.
    Parameter_c* p = beginParaDefinition(shared, nSets, ParaCount, &defined);
    if (!p)
        return defined;
    createParas(p, {
        {.index = ipVersion, .name = "Version", .lo = 200, .hi = 9900, .precision = 2, .def = 300},
        {.index = ipReserve00, .kind = ParaKind::OnOff, .name = "Reserve00", .def = 0},
        {.index = ipDistortion, .name = "Distortion", .unit = "%", .lo = 0, .hi = 10000, .precision = 2, .def = 0},
        {.index = ipCompression, .name = "Compression", .unit = ":1", .lo = 100, .hi = 2000, .precision = 2,
         .def = 100},
        {.index = ipBitCrushing, .name = "BitCrushing", .unit = "Bit", .lo = 10, .hi = 240, .precision = 1, .def = 240},
        {.index = ipKeySync, .kind = ParaKind::OnOff, .name = "Key Sync", .def = 0},
        {.index = 6, .kind = ParaKind::OnOff, .name = "Reserve05", .def = 0},
        {.index = 7, .kind = ParaKind::OnOff, .name = "Reserve06", .def = 0},
        {.index = 8, .kind = ParaKind::OnOff, .name = "Reserve07", .def = 0},
    });
    // Every zone block uses the same zone-relative indexes (zp...), starting at zonePara(z, 0).
    // zoneParas, zoneVal and postprocessParaChange rely on this layout.
    for (int z = 0; z < NumZones; ++z) {
        Parameter_c* q = p + zonePara(z, 0);
        createParas(q, {
            {.index = zpFilename, .kind = ParaKind::CharPtr, .name = "Filename", .pathLeaf = true},
            {.index = zpRoot, .kind = ParaKind::Note, .name = "Root", .lo = 0, .hi = 127, .precision = 0, .def = 60},
            {.index = zpZoneLo, .kind = ParaKind::Note, .name = "Zone Lo", .lo = 0, .hi = 127, .precision = 0,
             .def = 0},
            {.index = zpZoneHi, .kind = ParaKind::Note, .name = "Zone Hi", .lo = 0, .hi = 128, .precision = 0,
             .def = 127},
            {.index = zpVeloLo, .name = "Velo Lo", .lo = 1, .hi = 127, .precision = 0, .def = 1},
            {.index = zpVeloHi, .name = "Velo Hi", .lo = 1, .hi = 127, .precision = 0, .def = 127},
            {.index = zpStartFrame, .name = "Start Frame", .unit = "Samples", .lo = 0, .hi = DefaultFrameLimit,
             .precision = 0, .def = 0},
            {.index = zpEndFrame, .name = "End Frame", .unit = "Samples", .lo = 0, .hi = DefaultFrameLimit,
             .precision = 0, .def = 0},
            {.index = zpVolume, .kind = ParaKind::Volume, .name = "Volume", .lo = -48, .hi = 6, .def = 0},
            {.index = zpPanorama, .name = "Panorama", .lo = -100, .hi = 100, .precision = 2, .def = 0},
            {.index = zpReverse, .kind = ParaKind::OnOff, .name = "Reverse", .def = 0},
            {.index = zpLoopStart, .name = "Loop Start Frame", .unit = "Samples", .lo = 0, .hi = DefaultFrameLimit,
             .precision = 0, .def = 0},
            {.index = zpLoopEnd, .name = "Loop End Frame", .unit = "Samples", .lo = 0, .hi = DefaultFrameLimit,
             .precision = 0, .def = 0},
            {.index = zpLoopCounter, .name = "Loop Counter", .unit = "Samples", .lo = 1, .hi = 9999, .precision = 0,
             .def = 9999},
            {.index = zpLoopMode, .name = "Loop Mode", .lo = 0, .hi = 3, .precision = 0, .def = 0},
            {.index = zpCmdLoadFilename, .kind = ParaKind::CharPtr, .name = "Cmd Load Filename", .pathLeaf = true},
            {.index = zpLoopModRange, .name = "Loop Mod Range", .unit = "Samples", .lo = 1, .hi = DefaultFrameLimit,
             .precision = 0, .def = 10},
            {.index = zpSuppressXCross, .kind = ParaKind::OnOff, .name = "Suppress AutoXCross", .def = 0},
            {.index = zpAlterne, .kind = ParaKind::OnOff, .name = "Alterne", .def = 0},
            {.index = zpDelay, .name = "Delay", .lo = 0, .hi = 9990, .precision = 1, .def = 0},
        });
    }
    // AltModeItems packs the three entries back to back, seven characters each, which is why
    // "Random" carries a trailing space.
    p[ParaAltMode].createEnu("Alt Mode", "", 1, 3, 7, 1, AltModeItems, nullptr);
    return paraSet->spreadPara();
}

// ---------------------------------------------------------------------------
// Small helpers

Parameter_c* WaveRAM2_c::zoneParas(int z) const
{
    // A missing set or a zone index outside 0..NumZones-1 gives null. zoneVal then reads 0 and
    // setZoneVal writes nothing.
    Parameter_c* p = paraSet ? paraSet->getParaPtr(0) : nullptr;
    return p && z >= 0 && z < NumZones ? p + zonePara(z, 0) : nullptr;
}

int WaveRAM2_c::zoneVal(int z, int k) const
{
    const Parameter_c* q = zoneParas(z);
    // The stored value is truncated to int.
    return q ? static_cast<int>(q[k].value) : 0;
}

void WaveRAM2_c::setZoneVal(int z, int k, int v)
{
    if (Parameter_c* q = zoneParas(z))
        q[k].setVal(v);
}

WaveSample_c* WaveRAM2_c::getSample(int ins, int z)
{
    return validZone(ins, z) ? &zones[z] : nullptr;
}

bool WaveRAM2_c::waveSampleHasData(int ins, int z) const
{
    // Unlike hasDataNow, this check takes no lock: it reads the pointer and the frame count as
    // they stand.
    return validZone(ins, z) && zones[z].left && zones[z].frames > 0;
}

uint32_t WaveRAM2_c::nextRandom()
{
    // A linear congruential step in unsigned 32-bit arithmetic, so it wraps modulo 2^32. Only the
    // top 24 bits are returned, because the low bits of such a generator repeat with short
    // periods.
    randomState = randomState * 1664525u + 1013904223u;
    return randomState >> 8;
}

void WaveRAM2_c::sendGroupData(PSUData_i&) {}

// The read permission is only tried, never waited for. A zone that a writer holds right now
// reports no data, which keeps the note-start path from blocking.
bool WaveRAM2_c::hasDataNow(int z)
{
    WaveSample_c& s = zones[z];
    if (!s.lock.getImmediateReadPermission())
        return false;
    const bool has = s.left && s.frames > 0;
    s.lock.releaseReadPermission();
    return has;
}

// ---------------------------------------------------------------------------
// Loading

bool WaveRAM2_c::setSampleCore(int ins, int z, const Tool::Disk::Path_c& path)
{
    // The filename parameter is updated before the lock is taken, so the stored path changes even
    // if the load fails. When the load succeeds, finishLoad releases the write permission taken
    // below.
    if (!validZone(ins, z) || !paraSet)
        return false;
    if (Parameter_c* q = zoneParas(z))
        q[zpFilename].setPath(path);
    WaveSample_c& s = zones[z];
    if (!s.lock.getWritePermission())
        return false;
    s.freeSample();
    s.info.setFilename(path);
    // Before reading the file, another zone holding the same sound is looked for. If one is found,
    // its data is borrowed instead of read a second time.
    if (!s.info.isVirtual()) {
        for (int o = 0; o < NumZones; ++o) {
            if (o == z || !s.isVirtuallySame(&zones[o]))
                continue;
            // The master's per-note fields are written by note starts under
            // its lock; hold it while they are copied. Hand-overs lock a
            // master before its borrowers, and this zone's lock is held
            // already, so the master's is only tried (the audio thread holds
            // it for a block at most).
            WaveSample_c& master = zones[o];
            // lockByTrying returns holding the master's read permission. It is released below,
            // after the loop points are copied.
            lockByTrying(master);
            // A zone already marked master stays so; a normal one becomes master of its first
            // borrower.
            if (master.info.isNormal())
                master.info.setMaster();
            s.beVirtual(&master);
            // The file's loop travels with the data.
            s.hasLoop = master.hasLoop;
            s.loopStart = master.loopStart;
            s.loopEnd = master.loopEnd;
            master.lock.releaseReadPermission();
            // process is false because the borrowed data was already normalised and converted when
            // the master loaded it. Frame limits and points are still applied, and the write
            // permission is released.
            finishLoad(ins, z, false);
            return true;
        }
    }
    // The path may name a single zone inside a SoundFont instead of a sample file. InterSF2_c
    // decides which, and yields the file and the zone number.
    Tool::Disk::Path_c soundFontFile;
    int soundFontZone = 0;
    const bool read = InterSF2_c::isZoneReference(path, soundFontFile, soundFontZone)
                          ? loadSoundFontZone(s, soundFontFile, soundFontZone)
                          : s.setSample(path);
    // finishLoad does not run on failure, so the write permission is released here.
    if (!read) {
        s.lock.releaseWritePermission();
        return false;
    }
    finishLoad(ins, z, true);
    return true;
}

// The cached SoundFont image is reused only when it came from the same file; otherwise a new one
// is loaded, and a load failure drops it. The rate is set only when the zone's data was copied.
// Unless keepSoundFont is set, as it is during a whole-set pass, the image is dropped after each
// zone, so a preset with ten zones from one file reads that file once instead of ten times.
bool WaveRAM2_c::loadSoundFontZone(WaveSample_c& s, const Tool::Disk::Path_c& file, int k)
{
    if (!soundFont || !soundFont->file().isIdenticalPath(file)) {
        soundFont = std::make_unique<SoundFontImage_c>();
        if (!soundFont->load(file)) {
            soundFont.reset();
            return false;
        }
    }
    SF2ZoneSound_t sound;
    const bool found = soundFont->zone(k, sound) && s.setSample(sound.points, sound.frames);
    if (found)
        s.sampleRate = sound.rate;
    if (!keepSoundFont)
        soundFont.reset();
    return found;
}

// Null data, a frame count of 0 or less, or a rate of 0 or less leaves the zone empty. finishLoad
// still runs, so the write permission is released. The result reports whether data ended up in the
// zone.
bool WaveRAM2_c::setSample(int ins, int z, const void* data, int frames, int rate)
{
    if (!validZone(ins, z) || !paraSet)
        return false;
    WaveSample_c& s = zones[z];
    if (!s.lock.getWritePermission())
        return false;
    s.freeSample();
    if (data && frames > 0 && rate > 0 && s.setSample(data, frames))
        s.sampleRate = rate;
    else
        s.freeSample(); // a zone without data or rate stays empty
    finishLoad(ins, z, true);
    return waveSampleHasData(ins, z);
}

// The write permission taken here is not released in this method. finishLoad is where a zone's
// write permission is released after a load.
bool WaveRAM2_c::getBufferFor(int ins, int z, int frames, int channels, float** left, float** right)
{
    if (!validZone(ins, z))
        return false;
    zones[z].lock.getWritePermission();
    return zones[z].getBufferFor(frames, channels, left, right);
}

// The caller must hold the zone's write permission; it is released at the end even when the zone
// is empty. Data is processed only when process is set and it is not yet in J form. The frame
// limits, file loops and stored points are then applied as stored values, not as user edits.
void WaveRAM2_c::finishLoad(int ins, int z, bool process)
{
    if (!validZone(ins, z))
        return;
    WaveSample_c& s = zones[z];
    if (s.frames >= 1 && s.left) {
        // jFlag marks data already turned into J form. It stops a second pass from converting it
        // again.
        if (process && !s.jFlag) {
            // In J mode the data is made symmetric before it is normalised, and turned into J form
            // afterwards; that order is kept for both channels.
            if (flagJMode) {
                makeSym(s.left, s.frames);
                if (s.right)
                    makeSym(s.right, s.frames);
            }
            if (s.right)
                norm0dBPeak(s.left, s.right, s.frames);
            else
                norm0dBPeak(s.left, s.frames);
            if (flagJMode) {
                changeToJ(s.left, s.frames);
                if (s.right)
                    changeToJ(s.right, s.frames);
                s.jFlag = 1;
            }
        }
        // The last valid frame is the highest one settable; for 44100 frames that is 44099.
        setFrameLimits(z, s.frames - 1);
        // handleFilename clears flagTakeFileLoops during a preset load, so the stored loop points
        // are not overwritten there.
        if (flagTakeFileLoops && s.hasLoop) {
            setZoneVal(z, zpLoopStart, s.loopStart);
            setZoneVal(z, zpLoopEnd, s.loopEnd);
        }
        postprocessStart(z, false);
        postprocessEnd(z, false);
        postprocessLoopStartEnd(z, false, true);
        postprocessLoopModRange(z, false);
        applyReverse(z);
    }
    s.lock.releaseWritePermission();
}

// The limit for Loop Mod Range never falls below 1 and the others never below 0. An empty zone
// passes hi = -1 and so gets 0 and 1.
void WaveRAM2_c::setFrameLimits(int z, int hi)
{
    if (!paraSet)
        return;
    for (int k : {zpStartFrame, zpEndFrame, zpLoopStart, zpLoopEnd, zpLoopModRange})
        paraSet->setParaHiVal(0, zonePara(z, k), std::max(hi, k == zpLoopModRange ? 1 : 0));
}

// Only instrument 0 exists here; any other index is ignored.
void WaveRAM2_c::clearAllSampleLimits(int ins)
{
    if (ins != 0)
        return;
    for (int z = 0; z < NumZones; ++z)
        setFrameLimits(z, UnlimitedFrames);
}

// jFlag is passed along so the reversal knows whether the data is in J form.
void WaveRAM2_c::applyReverse(int z)
{
    WaveSample_c& s = zones[z];
    s.lock.getWritePermission();
    s.setReversed(zoneVal(z, zpReverse) != 0, s.jFlag != 0);
    s.lock.releaseWritePermission();
}

void WaveRAM2_c::freeSample(int ins, int z)
{
    if (!validZone(ins, z))
        return;
    WaveSample_c& s = zones[z];
    if (!s.lock.getWritePermission())
        return;
    s.freeSample();
    s.lock.releaseWritePermission();
}

// Every zone parameter goes back to its default, both paths are cleared, and the frame limits
// return to DefaultFrameLimit. The zone's playback fields are set to the same defaults, with
// loopModRange taken from the parameter just reset.
void WaveRAM2_c::resetZoneParas(int z)
{
    Parameter_c* q = zoneParas(z);
    if (!q)
        return;
    for (int k = 0; k < ZoneParaCount; ++k)
        q[k].reset();
    q[zpFilename].setCharPtr("");
    q[zpCmdLoadFilename].setCharPtr("");
    setFrameLimits(z, DefaultFrameLimit);
    WaveSample_c& s = zones[z];
    s.lock.getWritePermission();
    s.keyLow = 0;
    s.keyHigh = 127;
    s.velocityLow = 1;
    s.velocityHigh = 127;
    s.loopStart = s.loopEnd = 0;
    s.start = s.end = 0;
    s.loopModRange = q[zpLoopModRange].value;
    s.gain = 1.0f;
    s.lock.releaseWritePermission();
}

// Each zone is freed and its parameters reset, in zone order.
void WaveRAM2_c::freeAllSamples(int ins)
{
    if (ins != 0)
        return;
    for (int z = 0; z < NumZones; ++z) {
        freeSample(ins, z);
        resetZoneParas(z);
    }
}

// ---------------------------------------------------------------------------
// Start, end and loop points

bool WaveRAM2_c::snapToCrossing(const WaveSample_c& s, int* pos) const
{
    // In J form the sound crosses zero upwards where its running sum has a
    // local minimum.
    return s.matchClosestZeroCrossLM(s.jFlag != 0, false, pos);
}

// Only a user edit on a zone with data is changed. It is clamped to 0..frames-1, moved to a zero
// crossing unless Suppress AutoXCross is on, and written back. For example, 1500 on a 1000-frame
// zone becomes 999, then snaps. A stored value passes through unchanged.
int WaveRAM2_c::settledFrame(int z, int k, bool user)
{
    const WaveSample_c& s = zones[z];
    int v = zoneVal(z, k);
    if (user && s.frames > 0) {
        v = std::clamp(v, 0, s.frames - 1);
        // Frame 0 is never moved to a crossing.
        if (v > 0 && !zoneVal(z, zpSuppressXCross))
            snapToCrossing(s, &v);
        setZoneVal(z, k, v);
    }
    return v;
}

void WaveRAM2_c::postprocessStart(int z, bool user)
{
    WaveSample_c& s = zones[z];
    const int v = settledFrame(z, zpStartFrame, user);
    // A start moved past the loop start drags the loop start along, and the loop is then settled
    // again as a user edit.
    if (user && s.frames > 0 && v > zoneVal(z, zpLoopStart)) {
        setZoneVal(z, zpLoopStart, v);
        postprocessLoopStartEnd(z, true, true);
    }
    SampleWriteHold hold(s);
    // A negative stored value starts playback at frame 0.
    s.start = std::max(v, 0);
}

void WaveRAM2_c::postprocessEnd(int z, bool user)
{
    WaveSample_c& s = zones[z];
    const int v = settledFrame(z, zpEndFrame, user);
    SampleWriteHold hold(s);
    s.end = std::max(v, 0);
}

// For a user edit, the loop end is clamped to the data first and the loop start to 0..end. Both
// are then snapped, and the start is raised to the Start Frame. Example: 1000 frames, start 600,
// loop 200..400, no snapping. The loop start first becomes 600. With startWins it drops back to
// min(600, 400) = 400, a 400..400 loop; without it, the loop end rises to 600.
void WaveRAM2_c::postprocessLoopStartEnd(int z, bool user, bool startWins)
{
    WaveSample_c& s = zones[z];
    int ls = zoneVal(z, zpLoopStart);
    int le = zoneVal(z, zpLoopEnd);
    if (user && s.frames > 0) {
        le = std::clamp(le, 0, s.frames - 1);
        ls = std::clamp(ls, 0, le);
        if (!zoneVal(z, zpSuppressXCross)) {
            snapToCrossing(s, &ls);
            snapToCrossing(s, &le);
        }
        // Snapping may push the start past the end, which is why the min and max below come after
        // it.
        ls = std::max(ls, zoneVal(z, zpStartFrame));
        if (startWins)
            ls = std::min(ls, le);
        le = std::max(le, ls);
        setZoneVal(z, zpLoopStart, ls);
        setZoneVal(z, zpLoopEnd, le);
    }
    SampleWriteHold hold(s);
    s.loopStart = ls;
    s.loopEnd = le;
}

// The points are clamped to the data (an empty zone gets 0..0) and then applied as stored values,
// so they are not snapped to crossings.
void WaveRAM2_c::setZoneLoop(int ins, int z, int ls, int le)
{
    if (!validZone(ins, z) || !paraSet)
        return;
    const int frames = zones[z].frames;
    le = std::clamp(le, 0, std::max(frames - 1, 0));
    ls = std::clamp(ls, 0, le);
    setZoneVal(z, zpLoopStart, ls);
    setZoneVal(z, zpLoopEnd, le);
    postprocessLoopStartEnd(z, false, true);
}

// A user edit is clamped to 0..frames-1. A stored value reaches the zone field unchanged.
void WaveRAM2_c::postprocessLoopModRange(int z, bool user)
{
    WaveSample_c& s = zones[z];
    int v = zoneVal(z, zpLoopModRange);
    if (user && s.frames > 0) {
        v = std::clamp(v, 0, s.frames - 1);
        setZoneVal(z, zpLoopModRange, v);
    }
    SampleWriteHold hold(s);
    s.loopModRange = v;
}

// ---------------------------------------------------------------------------
// Parameter changes

void WaveRAM2_c::postprocessParaChange(int set, int idx)
{
    // The base class handles the change first. Only set 0 matters here, and idx -1 stands for the
    // whole set.
    WaveBase_c::postprocessParaChange(set, idx);
    if (set != 0 || !paraSet)
        return;
    // A whole-set change runs every zone with all set. The SoundFont image is kept across those
    // zones and dropped once they are done.
    if (idx == -1) {
        // Zones of one SoundFont read its file once.
        keepSoundFont = true;
        for (int z = 0; z < NumZones; ++z)
            handleZoneChange(z, -1, true);
        keepSoundFont = false;
        soundFont.reset();
        return;
    }
    // Global parameters and Alt Mode end here; only zone blocks are decoded.
    if (idx < FirstZonePara || idx >= ParaAltMode)
        return;
    // Example: idx = FirstZonePara + 2 * ZoneParaCount + zpRoot gives zone 2 and parameter zpRoot.
    const int z = (idx - FirstZonePara) / ZoneParaCount;
    const int k = (idx - FirstZonePara) % ZoneParaCount;
    handleZoneChange(z, k, false);
}

// Every zone, the edited one included, receives v both in its parameter and in its playback field,
// each field under its own hold.
void WaveRAM2_c::syncKeyEdge(int k, int32_t WaveSample_c::*edge, int v)
{
    for (int o = 0; o < NumZones; ++o) {
        setZoneVal(o, k, v);
        SampleWriteHold hold(zones[o]);
        zones[o].*edge = v;
    }
}

// k is a zone-relative parameter index, or any value together with all. The filename is handled
// first, so that the steps after it see the new frame count.
void WaveRAM2_c::handleZoneChange(int z, int k, bool all)
{
    WaveSample_c& s = zones[z];
    auto is = [&](int which) { return all || k == which; };

    if (is(zpFilename))
        handleFilename(z, all);
    if (is(zpZoneLo)) {
        const int v = zoneVal(z, zpZoneLo);
        s.lock.getWritePermission();
        s.keyLow = v;
        s.lock.releaseWritePermission();
        // Key Sync spreads a single edit to every zone; a whole-set pass does not spread it.
        if (!all && paraSet->getParaVal(0, ipKeySync))
            syncKeyEdge(zpZoneLo, &WaveSample_c::keyLow, v);
    }
    if (is(zpZoneHi)) {
        // Zone Hi accepts 128, one above the top note. In single-key mode it resets Zone Lo to 0
        // and stays at 128; otherwise it is pulled back to 127.
        if (zoneVal(z, zpZoneHi) == 128) {
            if (flagSingleKeyZone)
                setZoneVal(z, zpZoneLo, 0);
            else
                setZoneVal(z, zpZoneHi, 127);
        }
        const int v = zoneVal(z, zpZoneHi);
        s.lock.getWritePermission();
        s.keyHigh = v;
        s.lock.releaseWritePermission();
        // In single-key mode, any other Zone Hi value is copied into Zone Lo through setParaVal.
        if (!all && flagSingleKeyZone && v != 128)
            setParaVal(0, zonePara(z, zpZoneLo), v);
        if (!all && paraSet->getParaVal(0, ipKeySync))
            syncKeyEdge(zpZoneHi, &WaveSample_c::keyHigh, v);
    }
    if (is(zpVeloLo) || is(zpVeloHi)) {
        s.lock.getWritePermission();
        s.velocityLow = zoneVal(z, zpVeloLo);
        s.velocityHigh = zoneVal(z, zpVeloHi);
        s.lock.releaseWritePermission();
    }
    // A range or Alterne change may move values across an alternation group, so the group is
    // settled again.
    if (all || k == zpAlterne || k == zpZoneLo || k == zpZoneHi || k == zpVeloLo || k == zpVeloHi)
        postprocessParaChangeAlt(z, k, all);
    if (is(zpVolume)) {
        const Parameter_c* q = zoneParas(z);
        s.lock.getWritePermission();
        // The stored gain is kept between ZoneGainLow and ZoneGainHigh.
        s.gain = std::clamp(q[zpVolume].getVol(), ZoneGainLow, ZoneGainHigh);
        s.lock.releaseWritePermission();
    }
    // A whole-set pass skips start and end here: finishLoad applies them after a load.
    if (!all && k == zpStartFrame)
        postprocessStart(z, true);
    if (!all && k == zpEndFrame)
        postprocessEnd(z, true);
    // startWins holds for loop start edits and whole-set passes. A loop end edit lets the end
    // decide.
    if (all || k == zpLoopStart || k == zpLoopEnd)
        postprocessLoopStartEnd(z, !all, all || k == zpLoopStart);
    if (is(zpLoopModRange))
        postprocessLoopModRange(z, !all);
    if (is(zpReverse))
        applyReverse(z);
    // A non-empty Cmd Load Filename is copied into Filename through setParaPath; an empty one does
    // nothing.
    if (!all && k == zpCmdLoadFilename) {
        Tool::Disk::Path_c path;
        paraSet->getParaPath(0, zonePara(z, zpCmdLoadFilename), &path);
        if (!path.empty())
            setParaPath(0, zonePara(z, zpFilename), path);
    }
}

// The zone is emptied first. It is loaded only when loading is enabled and a path is set, and the
// sample info is reported in every case.
void WaveRAM2_c::handleFilename(int z, bool all)
{
    WaveSample_c& s = zones[z];
    Tool::Disk::Path_c path;
    paraSet->getParaPath(0, zonePara(z, zpFilename), &path);
    s.lock.getWritePermission();
    s.freeSample();
    if (flagLoadEnabled && !path.empty()) {
        // On a preset load the stored loop points win over the file's.
        const uint8_t takeLoops = flagTakeFileLoops;
        if (all)
            flagTakeFileLoops = 0;
        const bool loaded = setSampleCore(0, z, path);
        flagTakeFileLoops = takeLoops;
        if (!loaded && all) {
            // A program or project load holds its locks here: the search and
            // its questions wait for the instrument's idle pass.
            missingZones.fetch_or(uint64_t(1) << z);
        } else if (!loaded) {
            // Through the engine's queue: the change may come from any thread
            // that sets parameters, and only the idle side shows panels.
            if (synth)
                tellLoadFailed(loadFailedText(path));
        }
    }
    s.lock.releaseWritePermission();
    reportSamplesInfo(0);
}

// The maxima over the instrument's zones are gathered and handed to sendGroupData.
void WaveRAM2_c::reportSamplesInfo(int ins)
{
    InstrumentSamplesInfo_c info;
    info.instrument = ins;
    info.maxChannels = getMaxChannels(ins);
    info.maxResolution = getMaxResolution(ins);
    info.maxSampleRate = getMaxSampleRate(ins);
    info.maxLengthSeconds = getMaxLength(ins);
    sendGroupData(info);
}

// The four range parameters are copied, then mirrored into the target zone's playback fields under
// its write permission.
void WaveRAM2_c::copyZonesRanges(int from, int to)
{
    for (int k : {zpZoneLo, zpZoneHi, zpVeloLo, zpVeloHi})
        setZoneVal(to, k, zoneVal(from, k));
    WaveSample_c& s = zones[to];
    s.lock.getWritePermission();
    s.keyLow = zoneVal(to, zpZoneLo);
    s.keyHigh = zoneVal(to, zpZoneHi);
    s.velocityLow = zoneVal(to, zpVeloLo);
    s.velocityHigh = zoneVal(to, zpVeloHi);
    s.lock.releaseWritePermission();
}

// Turning Alterne on makes a zone copy the ranges of the zone before it. A range edit on a member
// is overwritten from the member before it, and an edit on a non-member is pushed to the members
// that follow. Example: zones 4 and 5 join zone 3. A Zone Lo edit on 3 reaches 4 and 5, while an
// edit on 4 is replaced by 3's value.
void WaveRAM2_c::postprocessParaChangeAlt(int z, int k, bool all)
{
    const bool alterne = zoneVal(z, zpAlterne) != 0;
    if ((all || k == zpAlterne) && alterne) {
        if (z == 0)
            setZoneVal(0, zpAlterne, 0); // zone 0 has no zone before it to join
        else
            copyZonesRanges(z - 1, z);
    }
    if (all || k == zpZoneLo || k == zpZoneHi || k == zpVeloLo || k == zpVeloHi) {
        if (zoneVal(z, zpAlterne) != 0 && z > 0) {
            copyZonesRanges(z - 1, z);
        } else {
            for (int o = z + 1; o < NumZones - 1 && zoneVal(o, zpAlterne); ++o)
                copyZonesRanges(z, o);
        }
    }
}

// ---------------------------------------------------------------------------
// Note start

int WaveRAM2_c::getNumAlt(int z) const
{
    // Example: Alterne set on zones 3 and 4 gives getNumAlt(2) = 3. An index out of range gives 0.
    if (z < 0 || z >= NumZones)
        return 0;
    int n = 1;
    // The last zone has no zone after it that could join.
    while (z + n < NumZones && zoneVal(z + n, zpAlterne))
        ++n;
    return n;
}

// Fewer than two members, or an instrument other than 0, plays the first zone. The choice is
// remembered per group under its first zone.
int WaveRAM2_c::getThisTurnsSampleIdx(int ins, int first, int n)
{
    if (ins != 0 || first < 0 || first >= NumZones || n < 2)
        return first;
    // The group is cut to the zones that exist from first onward.
    n = std::min(n, NumZones - first);
    const int mode = paraSet ? paraSet->getParaVal(0, ParaAltMode) : amCycling;
    const int last = lastChoice[first];
    int c = first;
    switch (mode) {
    case amRandom:
        // A draw modulo n picks a member; amRandomPlus repeats the draw until it differs from the
        // last choice.
        c = first + static_cast<int>(nextRandom() % static_cast<uint32_t>(n));
        break;
    case amRandomPlus:
        do
            c = first + static_cast<int>(nextRandom() % static_cast<uint32_t>(n));
        while (c == last);
        break;
    default:
        // Example: first 2, n 3, last 4. c = 5 lies outside 2..4, so the turn wraps to 2.
        c = last + 1;
        // A group that shrank since its last turn may have left the last
        // choice outside it: start again at its first zone.
        if (c < first || c >= first + n)
            c = first;
        break;
    }
    lastChoice[first] = static_cast<uint8_t>(c);
    return c;
}

// Up to maxLayers zones that match the note and velocity are collected, at most one per
// alternation group, and the list is closed with a null. layers therefore needs maxLayers + 1
// entries. A negative maxLayers writes nothing, and 0 writes only the null.
int WaveRAM2_c::prepProcWR(int ins, Note_c note, WaveSample_c** layers, int maxLayers)
{
    int count = 0;
    if (!layers || maxLayers < 0)
        return 0;
    layers[0] = nullptr;
    if (ins != 0 || !paraSet)
        return 0;
    maxLayers = std::min(maxLayers, NumZones);
    const Parameter_c* p = paraSet->getParaPtr(0);
    if (!p)
        return 0;

    // Ranges are read from the parameters, and a group is tested with its first zone's ranges.
    for (int z = 0; z < NumZones && count < maxLayers; ++z) {
        const Parameter_c* q = p + zonePara(z, 0);
        const int n = getNumAlt(z);
        const bool inRange = q[zpZoneLo].value <= note.note && note.note <= q[zpZoneHi].value &&
                             q[zpVeloLo].value <= note.velocity && note.velocity <= q[zpVeloHi].value;
        int chosen = z;
        if (n >= 2) {
            // The members share the first zone's ranges; the scan goes on
            // after the group either way.
            z += n - 1;
            if (!inRange)
                continue;
            chosen = getThisTurnsSampleIdx(ins, chosen, n);
            // A member without data gives its turn to the group's first zone.
            if (!hasDataNow(chosen))
                chosen = z - (n - 1);
        } else if (!inRange) {
            continue;
        }
        WaveSample_c& s = zones[chosen];
        // A zone being loaded or freed right now is not played.
        if (!s.lock.getImmediateReadPermission())
            continue;
        if (!s.left || s.frames < 1) {
            s.lock.releaseReadPermission();
            continue;
        }
        const Parameter_c* c = p + zonePara(chosen, 0);
        // Example: a Delay value of 250 at a rate of 48000 gives 250 * 0.001 * 48000 = 12000
        // frames.
        s.delay = static_cast<int32_t>(c[zpDelay].fl * 0.001f * sampleRate);
        // Root 60 gives 8.1758 * 2^5 ≈ 261.63 Hz, and root 69 gives 440 Hz.
        s.rootFrequency = static_cast<float>(RootNoteZeroHz * std::pow(2.0, c[zpRoot].value / 12.0));
        // Example: a 44100 Hz sample with root 60 gives 44100 / 261.63 ≈ 168.56.
        s.rateRatio = s.rootFrequency != 0.0f ? s.sampleRate / s.rootFrequency : 1e9f;
        // The gain is set here without a clamp; only crossfaded layers are clamped below.
        s.gain = c[zpVolume].getVol();
        s.lock.releaseReadPermission();
        // chosenZone lets the crossfade find each layer's velocity range again.
        chosenZone[count] = chosen;
        layers[count++] = &s;
    }
    layers[count] = nullptr;

    // Velocity crossfade between overlapping velocity layers: the layer
    // reaching up from the overlap fades in over it, the layer reaching down
    // fades out.
    if (count >= 2) {
        // lo and hi become the overlap of all layers' velocity ranges: the highest low edge and
        // the lowest high edge.
        int lo = 1, hi = 127;
        for (int i = 0; i < count; ++i) {
            const Parameter_c* c = p + zonePara(chosenZone[i], 0);
            lo = std::max<int>(lo, c[zpVeloLo].value);
            hi = std::min<int>(hi, c[zpVeloHi].value);
        }
        // Example: layers 1..80 and 60..127 give lo 60 and hi 80. Velocity 70 yields x = 11/22 =
        // 0.5, velocity 60 yields 1/22 and velocity 80 yields 21/22. Without an overlap x is 1.
        const float x = lo < hi ? static_cast<float>(1 - lo + note.velocity) / static_cast<float>(2 - lo + hi) : 1.0f;
        for (int i = 0; i < count; ++i) {
            const Parameter_c* c = p + zonePara(chosenZone[i], 0);
            const int vlo = c[zpVeloLo].value, vhi = c[zpVeloHi].value;
            float factor = 1.0f;
            // In the example, 60..127 starts at lo and reaches above hi, so it gets x. 1..80 ends
            // at hi and reaches below lo, so it gets 1 - x. A layer matching neither case keeps
            // its gain.
            if (vlo == lo && vhi > hi)
                factor = x;
            else if (vhi == hi && vlo < lo)
                factor = 1.0f - x;
            else
                continue;
            WaveSample_c& s = *layers[i];
            // A layer whose lock is busy keeps its unfaded gain.
            if (!s.lock.getImmediateReadPermission())
                continue;
            s.gain = std::clamp(s.gain * factor, CrossfadeGainLow, ZoneGainHigh);
            s.lock.releaseReadPermission();
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// Rate

void WaveRAM2_c::setSampleRate(float rate)
{
    WaveBase_c::setSampleRate(rate);
    if (!paraSet)
        return;
    // Start and loop points count the sample's own frames, so no rate of the
    // host moves them. They are applied again as stored values, never as a
    // user's edit: an edit would snap them to the nearest zero crossing on
    // every rate call (even to the same rate), and the next save would keep
    // the moved points.
    for (int z = 0; z < NumZones; ++z) {
        // Empty zones keep the limits they already have.
        if (!waveSampleHasData(0, z))
            continue;
        setFrameLimits(z, zones[z].frames - 1);
        postprocessStart(z, false);
        postprocessEnd(z, false);
        postprocessLoopStartEnd(z, false, true);
        postprocessLoopModRange(z, false);
    }
}

// ---------------------------------------------------------------------------
// Sharing

void WaveRAM2_c::prepareDestructiveOperation(SampleInfo_c& info)
{
    // Normal zones need nothing before a destructive change.
    if (info.isVirtual())
        prepareDestructiveVirtual(info);
    else if (info.isMaster())
        prepareDestructiveMaster(info);
}

// An index out of range, or a zone without a filename, hands nothing over.
void WaveRAM2_c::prepareDestructiveMaster(SampleInfo_c& info)
{
    const int z = info.getSampleIdx();
    if (!paraSet || z < 0 || z >= NumZones || info.getFilename().empty())
        return;
    handOverMaster(zones[z]);
}

// Spins, yielding, until the read permission is held. The caller must release it with
// releaseReadPermission.
void WaveRAM2_c::lockByTrying(WaveSample_c& s)
{
    while (!s.lock.getImmediateReadPermission())
        std::this_thread::yield();
}

// The heir is the first borrower of this master in zone order. Example: zones 5 and 9 borrow from
// 2. Zone 5 copies the data and becomes master, zone 9 points at zone 5's data, and with one
// borrower zone 5 stays master. The old master's data is not touched here.
void WaveRAM2_c::handOverMaster(WaveSample_c& master)
{
    // The hand-over of WaveSample_c::passMasterRole: the first borrower takes
    // its own copy and becomes master, the others borrow from it; a lone heir
    // becomes normal. Every sharer's pointers change under its own lock, so
    // no voice reads data while it is handed over. Zones swap roles over
    // time (zone 3 may borrow from zone 7 today and lend to it tomorrow), so
    // with the master's lock held the borrowers' locks are only tried: a
    // fixed order of blocking locks does not exist here.
    WaveSample_c* heir = nullptr;
    int borrowers = 0;
    for (WaveSample_c& s : zones) {
        if (&s == &master || !s.info.isVirtual() || s.info.getMasterPtr() != &master)
            continue;
        lockByTrying(s);
        if (!heir) {
            // unVirtual gives the borrower its own copy, as the note above describes; failure is
            // taken to mean no memory for it.
            if (s.unVirtual()) {
                heir = &s;
                heir->info.setMaster();
            } else {
                // No memory for a copy: the zone goes empty rather than keep
                // pointers into data that is about to change.
                s.left = s.right = nullptr;
                s.frames = 0;
                s.info.setNormal();
            }
        } else {
            s.info.setVirtual(heir);
            s.left = heir->left;
            s.right = heir->right;
            ++borrowers;
        }
        // Each borrower's permission is released before the next one is tried.
        s.lock.releaseReadPermission();
    }
    // The heir's permission was released in the loop, so it is taken again for the role change.
    if (heir && borrowers == 0) {
        lockByTrying(*heir);
        heir->info.setNormal();
        heir->lock.releaseReadPermission();
    }
    // The old master keeps its data but no longer counts as a lender.
    master.info.setNormal();
}

// A borrower about to be changed takes its own copy first. An index out of range is ignored.
void WaveRAM2_c::prepareDestructiveVirtual(SampleInfo_c& info)
{
    const int z = info.getSampleIdx();
    if (z >= 0 && z < NumZones)
        zones[z].unVirtual();
}
