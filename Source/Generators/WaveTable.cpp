// The wavetable store. See WaveTable.h.
#include "WaveTable.h"

#include "ParaRow.h"
#include "SafeDiv.h"
#include "Synth.h"
#include "ThreadCheck.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

// Frame edges are faded so that a frame starts at 0 and its end meets the
// next cycle without a click: the first FadeIn.size() points rise, the last
// FadeOut.size() points fall (FadeOut[0] scales the last point).
constexpr std::array<float, 10> FadeIn = {0.0f, 0.15f, 0.3f, 0.43f, 0.56f, 0.68f, 0.78f, 0.87f, 0.93f, 0.98f};
// FadeIn starts at 0, so the first point of a frame is silenced; FadeOut has no 0, so the last
// point keeps 15% of its value and is not forced to silence.
constexpr std::array<float, 9> FadeOut = {0.15f, 0.3f, 0.43f, 0.56f, 0.68f, 0.78f, 0.87f, 0.93f, 0.98f};

// The frame index moves through the periods in steps of 1/64.
constexpr double FrameStep = 1.0 / WaveTable_c::WTFrames;

// mixToWTWave keeps its last read inside the period.
constexpr double ReadSpan = 0.9999;

} // namespace

// A relaxed atomic read of one float, so a reader on another thread never sees a torn value while
// a rebuild writes the table. There is no ordering between points, so a frame read during a
// rebuild may mix old and new points.
float WaveTable_c::tableValue(float* t, int i)
{
    return std::atomic_ref<float>(t[i]).load(std::memory_order_relaxed);
}

void WaveTable_c::storeTableValue(float* t, int i, float v)
{
    std::atomic_ref<float>(t[i]).store(v, std::memory_order_relaxed);
}

// Ties the sample to this store, then fills every frame with a sine, so there is a playable table
// before any file is loaded.
WaveTable_c::WaveTable_c()
{
    table = allocSampleMem(WTTableSize);
    SampleInfo_c id;
    id.set(0, 0, SampleInfo_c::kindNormal);
    sample.setBackRef(id, this);
    fillSine();
}

WaveTable_c::~WaveTable_c()
{
    std::free(table);
}

int WaveTable_c::getTypeCode() const
{
    return TypeCodeWaveTable;
}

bool WaveTable_c::getParaSetPtr(ParaSet_c** shared, int nSets)
{
    // Start Frame stops at 990 and End Frame starts at 10, so the two bounds can never both sit at
    // the same end of the range.
    return defineParas(shared, nSets, wtCount, {
        {.index = wtFilename, .kind = ParaKind::CharPtr, .name = "Filename"},
        {.index = wtRoot, .kind = ParaKind::Note, .name = "Root", .lo = 0, .hi = 127, .precision = 0, .def = 60},
        {.index = wtStartFrame, .name = "Start Frame", .unit = "%", .lo = 0, .hi = 990, .precision = 1, .def = 0},
        {.index = wtEndFrame, .name = "End Frame", .unit = "%", .lo = 10, .hi = 1000, .precision = 1, .def = 1000},
    });
}

// ---------------------------------------------------------------------------
// Helpers

int WaveTable_c::frameOf(int set, int idx) const
{
    // Converts the parameter's stored value into a frame index of the loaded sample. The callers
    // shown here hold SampleWriteHold while they call it.
    return percentFrame(sample, getParaPtr(set, idx));
}

// Frame f takes WTFrameSize consecutive floats starting at f * WTFrameSize, so f must lie in [0,
// WTFrames). Each point is stored atomically for the reader.
void WaveTable_c::writeFrame(int f, const float* values)
{
    if (!table)
        return;
    for (int k = 0; k < WTFrameSize; ++k)
        storeTableValue(table, f * WTFrameSize + k, values[k]);
}

// Writes one sine cycle into all WTFrames frames, so every frame position plays the same wave.
void WaveTable_c::fillSine()
{
    std::array<float, WTFrameSize> frame{};
    for (int k = 0; k < WTFrameSize; ++k)
        frame[k] = static_cast<float>(std::sin(2.0 * std::numbers::pi * k / WTFrameSize));
    norm0dBPeak(frame.data(), WTFrameSize);
    for (int f = 0; f < WTFrames; ++f)
        writeFrame(f, frame.data());
    // Elsewhere duration is the sample's length in seconds (frames divided by rate). The sine
    // table gets 1.
    duration = 1.0f;
}

// ---------------------------------------------------------------------------
// Building

void WaveTable_c::mixToWTWave(const float* a, int aLen, float aWeight, const float* b, int bLen, float bWeight,
                              float* dst, int n)
{
    if (!a || !b || !dst || aLen < 1 || bLen < 1 || n < 1)
        return;
    // Linear interpolation between src[i] and src[i+1]. A position whose next point lies past len
    // gives 0, not the last sample.
    const auto at = [](const float* src, int len, double pos) -> double {
        const int i = static_cast<int>(pos);
        if (i + 1 >= len)
            return 0.0;
        const double f = pos - i;
        return src[i] * (1.0 - f) + src[i + 1] * f;
    };
    // The step puts point n-1 at (aLen-1)*0.9999, just under the last index, so at() still finds
    // i+1 < aLen. For example, with aLen 100 and n 256 the step is about 0.3882, and the last
    // position 98.99 reads points 98 and 99. With n 1 the only point is read at position 0.
    const double sa = n > 1 ? (aLen - 1) * ReadSpan / (n - 1) : 0.0;
    const double sb = n > 1 ? (bLen - 1) * ReadSpan / (n - 1) : 0.0;
    for (int k = 0; k < n; ++k) {
        const double v = aWeight * at(a, aLen, k * sa) + bWeight * at(b, bLen, k * sb);
        // The weighted sum is clamped into [-1, 1].
        dst[k] = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
}

// Builds the table from the region [start, end] of the sample. Each frame crossfades two
// neighbouring periods of the root note's length, and the WTFrames frames move from the first
// period toward the last. The unnamed first argument is not used.
void WaveTable_c::forceSample2Table(int, int root, int start, int end)
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    if (!table)
        return;
    SampleWriteHold hold(sample);
    const float* src = sample.left;
    const int frames = sample.frames;
    if (!src || frames < 1 || start < 0 || end >= frames || end < start)
        return;
    // The period is measured in samples: the sample rate divided by the root's frequency, which is
    // Note0Hz raised by root/12 octaves. For example, 48000 Hz at a pitch of 480 Hz gives a period
    // of 100 samples.
    const float period =
        so_fdiv(static_cast<float>(sample.sampleRate), static_cast<float>(Note0Hz * std::exp2(root / 12.0)));

    int region = end - start + 1;
    // A region that is too short is stretched forward to MinRegion frames, or shifted back when it
    // would run past the sample's end. A sample shorter than MinRegion leaves the table as it was.
    if (region < MinRegion) {
        if (frames < MinRegion)
            return;
        end = start + MinRegion - 1;
        if (end > frames - 1) {
            end = frames - 1;
            start = end - (MinRegion - 1);
        }
        region = MinRegion;
    }
    // A period under two frames has nothing to resample (and a rate of 0
    // gives none at all).
    const float q = std::min(period, static_cast<float>(region));
    // Written as a negated comparison so that a NaN period is rejected as well.
    if (!(q >= MinPeriod))
        return;
    const int len = static_cast<int>(q);
    // lastStart is the latest point where a whole period still ends at end. For example, end 1099
    // and q 100 give 999.
    const int lastStart = end - static_cast<int>(std::floor(q + 0.5f));
    const float k = static_cast<float>(region) / q;
    // For example, a region of 1000 with q 100 gives 10 periods.
    const int periods = static_cast<int>(k);

    std::array<float, WTFrameSize> frame{};
    for (int f = 0; f < WTFrames; ++f) {
        // x runs from 0 toward periods-1 in steps of 1/64. With 10 periods, frame 63 gets x =
        // 63*9/64 = 8.86, so j is 8 and g is 0.86: mostly period 9. With one period, x is 0 for
        // every frame.
        const double x = f * (periods - 1) * FrameStep;
        const int j = static_cast<int>(x);
        const float g = static_cast<float>(x - j);
        const int a = static_cast<int>(j * q) + start;
        // Never before the region: with a single period the second one is
        // not heard (g is 0), and it must not be read from outside either.
        const int b = std::max(std::min(static_cast<int>((j + 1) * q) + start, lastStart), start);
        mixToWTWave(src + a, len, 1.0f - g, src + b, len, g, frame.data(), WTFrameSize);
        // Fades are applied before norm0dBPeak, so the normalisation is measured on the faded
        // frame.
        for (size_t i = 0; i < FadeIn.size(); ++i)
            frame[i] *= FadeIn[i];
        for (size_t i = 0; i < FadeOut.size(); ++i)
            frame[WTFrameSize - 1 - i] *= FadeOut[i];
        norm0dBPeak(frame.data(), WTFrameSize);
        writeFrame(f, frame.data());
    }
    // The duration covers the whole sample, not just the chosen region.
    duration = so_fdiv(static_cast<float>(frames), static_cast<float>(sample.sampleRate));
}

// Rebuilds the table from the current root and bounds. If the sample is empty, or end is not above
// start, the table is left as it is.
void WaveTable_c::TableFromSample(int set)
{
    const Parameter_c* root = getParaPtr(set, wtRoot);
    if (!root)
        return;
    int start = 0, end = 0;
    {
        // The hold covers only reading the bounds. It ends before forceSample2Table, which takes
        // its own hold.
        SampleWriteHold hold(sample);
        if (!sample.left || sample.frames < 1)
            return;
        start = frameOf(set, wtStartFrame);
        end = frameOf(set, wtEndFrame);
    }
    if (end > start)
        forceSample2Table(set, root->value, start, end);
}

// ---------------------------------------------------------------------------
// Loading and parameters

bool WaveTable_c::setSample(int set, const Tool::Disk::Path_c& path)
{
    // Loads, forces mono and normalises under the hold, then rebuilds the table. If loading fails,
    // it returns false and the table is not rebuilt.
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    if (!paraSet)
        return false;
    {
        SampleWriteHold hold(sample);
        if (!sample.setSample(path))
            return false;
        // A D4U file holds a running sum; the table is built from samples.
        sample.setJForm(false);
        sample.forceMono();
        norm0dBPeak(sample.left, sample.frames);
    }
    TableFromSample(set);
    return true;
}

// Empties the filename, frees the sample and goes back to the sine table.
void WaveTable_c::clear(int set)
{
    if (!paraSet)
        return;
    if (Parameter_c* p = getParaPtr(set, wtFilename))
        p->setCharPtr("");
    {
        SampleWriteHold hold(sample);
        sample.freeSample();
    }
    fillSine();
}

void WaveTable_c::applyFilename(int set)
{
    // An empty filename always clears the store, even when loadEnabled is false. Any other
    // filename loads only while loadEnabled is true, and a failed load is reported through
    // tellLoadFailed.
    Vdx::String_c text;
    getParaString(set, wtFilename, &text);
    if (text.empty()) {
        clear(set);
        return;
    }
    if (!loadEnabled)
        return;
    const Tool::Disk::Path_c path(text);
    setPathQuietly(set, wtFilename, path);
    if (!setSample(set, path))
        tellLoadFailed(loadFailedMessage(set, path));
}

void WaveTable_c::applyRange(int set, int idx)
{
    // When Start moves to within MinRangeStored of End, Start is pulled back to End -
    // MinRangeStored. When End moves below Start, End is pushed to Start + MinRangeStored. Any
    // other idx, such as wtRoot, changes nothing.
    Parameter_c* start = getParaPtr(set, wtStartFrame);
    Parameter_c* end = getParaPtr(set, wtEndFrame);
    if (!start || !end)
        return;
    if (idx == wtStartFrame && start->value > end->value - MinRangeStored)
        start->setVal(end->value - MinRangeStored);
    else if (idx == wtEndFrame && end->value < start->value)
        end->setVal(start->value + MinRangeStored);
}

void WaveTable_c::postprocessParaChange(int set, int idx)
{
    if (!paraSet)
        return;
    switch (idx) {
    // idx -1 applies every parameter: the filename, both bounds, and then a rebuild.
    case -1:
        applyFilename(set);
        applyRange(set, wtStartFrame);
        applyRange(set, wtEndFrame);
        TableFromSample(set);
        return;
    case wtFilename:
        applyFilename(set);
        return;
    case wtRoot:
    case wtStartFrame:
    case wtEndFrame:
        applyRange(set, idx);
        TableFromSample(set);
        return;
    default:
        return;
    }
}

// Hands out the table pointer and duration for playback. Nothing is written when there is no
// paraSet.
void WaveTable_c::prepProcWT(int, Note_c, float** t, float* d)
{
    if (!paraSet)
        return;
    if (t)
        *t = table;
    if (d)
        *d = duration;
}

// ---------------------------------------------------------------------------
// File commands

bool WaveTable_c::nextFile(bool next, int set)
{
    if (!paraSet)
        return false;
    // Steps the filename to the next or previous file matching BrowsePatterns, then loads it.
    if (!stepFilename(disk, set, wtFilename, next, BrowsePatterns, BrowseListMax))
        return false;
    applyFilename(set);
    return true;
}

// Saves the chosen region as a new file and reloads it. Returns the new length over the old one:
// 48000 frames cut to 12000 give 0.25. Any failure returns 1.
float WaveTable_c::trimTo(int set, const Tool::Disk::Path_c& path, bool raw)
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    if (!paraSet || path.empty())
        return 1.0f;
    // The cut is made on a copy, so a failed save leaves the source and its
    // table as they were.
    WaveSample_c cut;
    int oldFrames = 0;
    {
        SampleWriteHold hold(sample);
        if (!sample.left || sample.frames < 1)
            return 1.0f;
        float *l = nullptr, *r = nullptr;
        if (!cut.getBufferFor(sample.frames, 1, &l, &r))
            return 1.0f;
        // Only the left channel is copied, into a one-channel buffer.
        std::memcpy(l, sample.left, sizeof(float) * static_cast<size_t>(sample.frames));
        cut.sampleRate = sample.sampleRate;
        cut.dataBytes = sample.dataBytes;
        oldFrames = sample.frames;
        cut.trim(frameOf(set, wtStartFrame), frameOf(set, wtEndFrame));
    }
    const int saved = raw ? cut.saveD4TSample(path) : cut.saveSampleFile(path);
    if (saved < 1) {
        tell("File Error - Save failed", path.c_str());
        return 1.0f;
    }
    setPathQuietly(set, wtFilename, path);
    // The bounds are reset to the full range, because the file now holds only the cut.
    setParaQuietly(set, wtStartFrame, 0);
    setParaQuietly(set, wtEndFrame, 1000);
    if (!setSample(set, path))
        tellLoadFailed(path.getString());
    // The duration follows the whole sample, so the ride speed scales with
    // the length that is left.
    return static_cast<float>(cut.frames) / static_cast<float>(oldFrames);
}

void WaveTable_c::dumpToPath(const Tool::Disk::Path_c& folder, bool raw)
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    // Writes each set's file into folder. The filename is repointed only when the write returns a
    // path.
    forEachFilename([&](int set, const Tool::Disk::Path_c& file) {
        const Tool::Disk::Path_c target = dumpSampleFile(disk, sample, file, folder, raw, "D4T");
        if (!target.empty())
            setPathQuietly(set, wtFilename, target);
    });
}

void WaveTable_c::swapDirectory(const Tool::Disk::Path_c& folder)
{
    // Repoints each set's filename into folder and reloads it.
    forEachFilename([&](int set, const Tool::Disk::Path_c& file) {
        setPathQuietly(set, wtFilename, movedSamplePath(set, file, folder));
        applyFilename(set);
    });
}
