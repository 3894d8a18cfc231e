// The user sample slot. See WaveRAM.h.
#include "WaveRAM.h"

#include "OsLib.h"
#include "ParaRow.h"
#include "SafeDiv.h"
#include "Synth.h"
#include "ThreadCheck.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The percentages are stored with one decimal.
constexpr int PercentStored = 10;

} // namespace

// Builds its own parameter set through ownSet first. It then gives the sample a back reference to
// this store under the identity set 0, index 0, normal kind.
WaveRAM_c::WaveRAM_c()
{
    getParaSetPtr(&ownSet, 1);
    SampleInfo_c id;
    id.set(0, 0, SampleInfo_c::kindNormal);
    sample.setBackRef(id, this);
}

WaveRAM_c::~WaveRAM_c() = default;

int WaveRAM_c::getTypeCode() const
{
    return TypeCodeWaveRAM;
}

// Once paraSet exists, any caller whose pointer is not &ownSet gets that set written into its slot
// if the slot is empty, and is told whether the set is defined. Otherwise the parameters are
// defined here.
bool WaveRAM_c::getParaSetPtr(ParaSet_c** shared, int)
{
    // The slot keeps one set of its own; a registry row shares it.
    if (paraSet && shared && shared != &ownSet) {
        if (!*shared)
            *shared = paraSet;
        return paraSet->getParaDefined();
    }
    bool defined = false;
    Parameter_c* p = beginParaDefinition(shared, 1, wrCount, &defined);
    // A null pointer from beginParaDefinition means there is nothing to define, and its defined
    // flag is the answer.
    if (!p)
        return defined;
    // Start and End are stored in tenths of a percent (precision 1): Start 0..990 covers
    // 0.0..99.0% and End 10..1000 covers 1.0..100.0%.
    createParas(p, {
        {.index = wrVersion, .name = "Version", .lo = 200, .hi = 9900, .precision = 2, .def = 300},
        {.index = wrInsIdx, .name = "InsIdx", .lo = 0, .hi = 1, .precision = 0, .def = 0},
        {.index = wrSampleIdx, .name = "SampleIdx", .lo = 0, .hi = 1, .precision = 0, .def = 0},
        {.index = wrFilename, .kind = ParaKind::CharPtr, .name = "Filename"},
        {.index = wrUnus0, .name = "Unus0", .lo = 0, .hi = 999, .precision = 0, .def = 0},
        {.index = wrVolume, .kind = ParaKind::Volume, .name = "Volume", .lo = -18, .hi = 6, .def = 0},
        {.index = wrRoot, .kind = ParaKind::Note, .name = "Root", .lo = 24, .hi = 96, .precision = 0, .def = 60},
        {.index = wrZoneLow, .name = "Zone Low", .lo = 0, .hi = 127, .precision = 0, .def = 0},
        {.index = wrZoneHigh, .name = "Zone High", .lo = 0, .hi = 127, .precision = 0, .def = 127},
        {.index = wrVeloLow, .name = "Velo Low", .lo = 1, .hi = 127, .precision = 0, .def = 1},
        {.index = wrVeloHigh, .name = "Velo High", .lo = 1, .hi = 127, .precision = 0, .def = 127},
        {.index = wrReverse, .kind = ParaKind::OnOff, .name = "Reverse", .def = 0},
        {.index = wrMLEnable, .kind = ParaKind::OnOff, .name = "MLEnable", .def = 0},
        {.index = wrCmdPrev, .kind = ParaKind::OnOff, .name = "Cmd Prev", .def = 0},
        {.index = wrCmdLoadFilename, .kind = ParaKind::CharPtr, .name = "Cmd Load Filename"},
        {.index = wrCmdNext, .kind = ParaKind::OnOff, .name = "Cmd Next", .def = 0},
        {.index = wrCmdClear, .kind = ParaKind::OnOff, .name = "Cmd Clear", .def = 0},
        {.index = wrStartFrame, .name = "Start Frame", .unit = "%", .lo = 0, .hi = 990, .precision = 1, .def = 0},
        {.index = wrEndFrame, .name = "End Frame", .unit = "%", .lo = 10, .hi = 1000, .precision = 1, .def = 1000},
    });
    return paraSet->spreadPara();
}

// ---------------------------------------------------------------------------
// Helpers

Vdx::String_c WaveRAM_c::filenameText() const
{
    Vdx::String_c s;
    getParaString(0, wrFilename, &s);
    return s;
}

int WaveRAM_c::frameOf(int idx) const
{
    // Both range ends go through percentFrame, so with no data they read 0.
    return percentFrame(sample, getParaPtr(0, idx));
}

int WaveRAM_c::getStartSample() const
{
    return frameOf(wrStartFrame);
}

int WaveRAM_c::getEndSample() const
{
    return frameOf(wrEndFrame);
}

float WaveRAM_c::getRootFrequency() const
{
    const Parameter_c* root = getParaPtr(0, wrRoot);
    // The root falls back to note 60 when the parameter is missing.
    return MidiFrequency(root ? static_cast<float>(root->value) : 60.0f);
}

// ---------------------------------------------------------------------------
// Loading

bool WaveRAM_c::setSample(int idx, const Tool::Disk::Path_c& path)
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    // Only slot 0 exists, and nothing loads before the parameters are defined.
    if (idx != 0 || !paraSet)
        return false;
    // Freeing, loading and the J-form conversion all happen under one hold, so no reader sees a
    // half-prepared buffer.
    SampleWriteHold hold(sample);
    if (sampleCount.load() > 0) {
        sample.freeSample();
        sampleCount = 0;
    }
    changed();
    if (!sample.setSample(path))
        return false;
    // D4U data is already a running sum; everything else is made one here,
    // after its offset is removed and each channel brought to full scale.
    if (!sample.jFlag) {
        // The channels are treated separately: each has its offset removed and its own peak
        // brought to 1, so their levels are not kept relative to each other.
        for (float* buf : {sample.left, sample.right}) {
            if (!buf)
                continue;
            makeSym(buf, sample.frames);
            norm0dBPeak(buf, sample.frames);
        }
        sample.setJForm(true);
    }
    // sampleCount becomes 1 only when there is a left channel with at least one frame; a file that
    // loads empty leaves the slot at 0 and returns false.
    if (sample.left && sample.frames > 0)
        sampleCount = 1;
    return sampleCount.load() > 0;
}

bool WaveRAM_c::freeSample(int idx)
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    if (idx != 0)
        return false;
    SampleWriteHold hold(sample);
    // Returns whether there was something to free; the count is reset and the change is signalled
    // either way.
    const bool had = sample.freeSample();
    sampleCount = 0;
    changed();
    return had;
}

void WaveRAM_c::applyFilename()
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    const Vdx::String_c text = filenameText();
    // With loading disabled or an empty name, the slot is only emptied.
    const bool load = loadEnabled && !text.empty();
    const Tool::Disk::Path_c path(text);
    bool loaded = false;
    {
        // Freeing, loading and setting the range under one hold: a playing
        // note never sees the slot empty in between (it would end) nor a
        // sample without its range.
        SampleWriteHold hold(sample);
        sample.freeSample();
        sampleCount = 0;
        changed();
        if (!load)
            return;
        // The stored text becomes the cleaned path.
        setPathQuietly(0, wrFilename, path);
        // Range and reverse are applied only after a successful load, inside the same hold.
        loaded = setSample(0, path);
        if (loaded) {
            applyRange();
            applyReverse();
        }
    }
    // The failure is reported after the hold is released, so the message is not raised while the
    // sample is locked.
    if (!loaded)
        tellLoadFailed(loadFailedMessage(0, path));
}

void WaveRAM_c::applyReverse()
{
    const bool on = getParaOn(0, wrReverse);
    SampleWriteHold hold(sample);
    if (!sample.left)
        return;
    // Nothing happens when the flag already matches, so applying the same setting again never
    // flips the data twice.
    if ((sample.reversedFlag != 0) == on)
        return;
    // The second argument passes whether the data is currently in J form.
    sample.setReversed(on, sample.jFlag != 0);
    changed();
}

void WaveRAM_c::applyRange()
{
    // Notes keep the range they started with; only new notes take this one.
    SampleWriteHold hold(sample);
    sample.start = getStartSample();
    sample.end = getEndSample();
}

void WaveRAM_c::applyZone(int idx)
{
    // With singleKeyZone on, moving either key edge copies it to the other, so the zone stays one
    // key wide. inZoneCoupling stops a re-entry during setParaVal from coupling again.
    if (singleKeyZone && !inZoneCoupling && (idx == wrZoneLow || idx == wrZoneHigh)) {
        inZoneCoupling = true;
        const int other = idx == wrZoneLow ? wrZoneHigh : wrZoneLow;
        setParaVal(0, other, getParaVal(0, idx));
        inZoneCoupling = false;
    }
    // The sample always takes all four limits, whichever one changed.
    SampleWriteHold hold(sample);
    sample.keyLow = getParaVal(0, wrZoneLow);
    sample.keyHigh = getParaVal(0, wrZoneHigh);
    sample.velocityLow = getParaVal(0, wrVeloLow);
    sample.velocityHigh = getParaVal(0, wrVeloHigh);
}

void WaveRAM_c::postprocessParaChange(int set, int idx)
{
    if (!paraSet || set != 0)
        return;
    // idx -1 means apply all: every parameter in index order, which also loads the file through
    // wrFilename.
    if (idx == -1) {
        for (int i = 0; i < wrCount; ++i)
            postprocessParaChange(0, i);
        return;
    }
    switch (idx) {
    case wrFilename:
        applyFilename();
        return;
    case wrVolume: {
        SampleWriteHold hold(sample);
        sample.gain = getParaVol(0, wrVolume);
        return;
    }
    case wrZoneLow:
    case wrZoneHigh:
    case wrVeloLow:
    case wrVeloHigh:
        applyZone(idx);
        return;
    case wrReverse:
        applyReverse();
        return;
    case wrCmdPrev:
    case wrCmdNext:
        // Commands act like buttons: only an on value triggers them, and it is first reset quietly
        // so the set does not stay on.
        if (getParaOn(0, idx)) {
            setParaQuietly(0, idx, 0);
            nextSample(idx == wrCmdNext, 0);
        }
        return;
    case wrCmdLoadFilename: {
        Vdx::String_c text;
        getParaString(0, wrCmdLoadFilename, &text);
        if (text.empty())
            return;
        // The command is used up, so a later apply-all does not repeat it.
        if (Parameter_c* p = getParaPtr(0, wrCmdLoadFilename))
            p->setCharPtr("");
        // The command's text becomes the filename and is loaded the same way as a typed name.
        if (Parameter_c* p = getParaPtr(0, wrFilename))
            p->setCharPtr(text.c_str());
        applyFilename();
        return;
    }
    case wrCmdClear:
        if (getParaOn(0, idx)) {
            setParaQuietly(0, idx, 0);
            // The clear runs only after the user agrees, which may be after this call has
            // returned.
            askThen("Do you want to unload the sample ?", "Clear Sample", [this] {
                if (Parameter_c* p = getParaPtr(0, wrFilename))
                    p->setCharPtr("");
                applyFilename();
            });
        }
        return;
    case wrStartFrame:
    case wrEndFrame: {
        Parameter_c* start = getParaPtr(0, wrStartFrame);
        Parameter_c* end = getParaPtr(0, wrEndFrame);
        // The edited edge is pushed back to MinRangePercent from the other edge. With End at 50.0%
        // (stored 500), a Start edit that comes too close becomes 500 minus MinRangePercent*10.
        if (start && end && start->fl > end->fl - MinRangePercent) {
            // gap turns the percentage into stored tenths.
            const int gap = static_cast<int>(MinRangePercent) * PercentStored;
            if (idx == wrStartFrame)
                start->setVal(end->value - gap);
            else
                end->setVal(start->value + gap);
        }
        applyRange();
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Note start (audio thread)

void WaveRAM_c::prepProc(int set, Note_c n, WaveSample_c** out)
{
    if (!out)
        return;
    *out = nullptr;
    const Parameter_c* p = getRenderParaPtr(0);
    // No data, a different instrument, a key outside the zone or a velocity outside its range all
    // mean no sample for this note.
    if (!p || sampleCount.load() < 1)
        return;
    if (p[wrInsIdx].value != set)
        return;
    if (n.note < p[wrZoneLow].value || n.note > p[wrZoneHigh].value)
        return;
    if (n.velocity < p[wrVeloLow].value || n.velocity > p[wrVeloHigh].value)
        return;
    *out = &sample;
    // Never waits: when another thread holds the sample, the sampler works
    // the root period out itself once it gets the lock.
    if (sample.lock.getImmediateReadPermission()) {
        const float root = getRootFrequency();
        sample.rootFrequency = root;
        // rateRatio is the sample rate over the root frequency: 44100 Hz with a root of 440 Hz
        // gives about 100.2.
        sample.rateRatio = so_fdiv(static_cast<float>(sample.sampleRate), root);
        sample.lock.releaseReadPermission();
    }
}

bool WaveRAM_c::InsHasSamples(int ins, Note_c n) const
{
    const Parameter_c* p = getRenderParaPtr(0);
    if (!p || sampleCount.load() < 1 || p[wrInsIdx].value != ins)
        return false;
    const bool inKeys = n.note >= p[wrZoneLow].value && n.note <= p[wrZoneHigh].value;
    const bool inVelo = n.velocity >= p[wrVeloLow].value && n.velocity <= p[wrVeloHigh].value;
    // Velocity 0 passes the velocity test, so only the key zone decides for it.
    return inKeys && (inVelo || n.velocity == 0);
}

// ---------------------------------------------------------------------------
// Editor commands

bool WaveRAM_c::nextSample(bool next, int set)
{
    if (set != 0 || !paraSet)
        return false;
    // Fails for an empty name or when there is no neighbouring file; when it succeeds the filename
    // has already been switched.
    if (!stepFilename(disk, 0, wrFilename, next, BrowsePatterns, BrowseListMax))
        return false;
    applyFilename();
    return true;
}

bool WaveRAM_c::trimTo(int set, const Tool::Disk::Path_c& path, bool)
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    if (set != 0 || !paraSet || path.empty())
        return false;
    // The cut is made on a copy in plain form; the slot's own data stays as
    // it plays until the file is safely written.
    WaveSample_c cut;
    {
        SampleWriteHold hold(sample);
        if (!sample.left || sample.frames < 1)
            return false;
        float *l = nullptr, *r = nullptr;
        // cut gets its own buffers with the same frame and channel counts.
        if (!cut.getBufferFor(sample.frames, sample.channels, &l, &r))
            return false;
        std::memcpy(l, sample.left, sizeof(float) * static_cast<size_t>(sample.frames));
        if (r && sample.right)
            std::memcpy(r, sample.right, sizeof(float) * static_cast<size_t>(sample.frames));
        cut.sampleRate = sample.sampleRate;
        cut.jFlag = sample.jFlag;
        cut.reversedFlag = sample.reversedFlag;
        cut.dataBytes = sample.dataBytes;
        // Plain first: a running sum cut at the start would keep everything
        // before it in its first value.
        cut.setJForm(false);
        // Trims to the current Start and End frames, read while the slot is still held.
        cut.trim(getStartSample(), getEndSample());
    }
    // The file is saved outside the hold, so a slow write does not keep the playing sample locked.
    if (cut.saveSampleFile(path) < 1) {
        tell("File Error - Save failed", path.c_str());
        return false;
    }
    setPathQuietly(0, wrFilename, path);
    // The new file holds only the cut range, so Reverse, Start and End return to their neutral
    // values. They are set quietly, so no change handling runs before the reload below.
    setParaQuietly(0, wrReverse, 0);
    setParaQuietly(0, wrStartFrame, 0);
    setParaQuietly(0, wrEndFrame, 100 * PercentStored);
    bool loaded = false;
    {
        SampleWriteHold hold(sample);
        // The reload converts the new file to J form and sets the range. A failed reload is
        // reported, but the call still returns true because the file was saved.
        loaded = setSample(0, path);
        if (loaded)
            applyRange();
    }
    if (!loaded)
        tellLoadFailed(loadFailedText(path));
    return true;
}

void WaveRAM_c::dumpToPath(const Tool::Disk::Path_c& folder, bool raw)
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    if (!paraSet)
        return;
    const Vdx::String_c text = filenameText();
    if (text.empty())
        return;
    // Raw dumps take the D4U extension; when the dump fails, the filename stays as it was.
    const Tool::Disk::Path_c target = dumpSampleFile(disk, sample, Tool::Disk::Path_c(text), folder, raw, "D4U");
    if (!target.empty())
        setPathQuietly(0, wrFilename, target);
}

void WaveRAM_c::swapDirectory(const Tool::Disk::Path_c& folder)
{
    if (!paraSet)
        return;
    const Vdx::String_c text = filenameText();
    if (text.empty())
        return;
    // The relocated path is stored even when no file was found there, so the reload below fails
    // with the remembered message.
    setPathQuietly(0, wrFilename, movedSamplePath(0, Tool::Disk::Path_c(text), folder));
    applyFilename();
    applyReverse();
}
