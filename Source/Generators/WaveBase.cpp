/*
 * Carries out the sample stores' in-place buffer tools and the file work they share. The buffer
 * tools (offset removal, running-sum conversion, peak limiting and normalising, start trimming)
 * only read and rewrite the caller's float buffer. The peak tools share three local helpers that
 * find the extremes, derive one gain from them and apply it. The file work sends user messages
 * through the engine (synth) when there is one and straight to the operating system otherwise. It
 * also keeps unfoundSamples, which movedSamplePath fills and loadFailedMessage reads, so a load
 * that fails after a folder move can say where the file was looked for.
 */
#include "WaveBase.h"

#include "Disk.h"
#include "OsLib.h"
#include "Parameter.h"
#include "SafeDiv.h"
#include "Synth.h"
#include "WaveSample.h"

#include <cmath>
#include <cstring>

void WaveBase_c::makeSym(float* buf, int n)
{
    if (!buf)
        return;
    // The offset is the plain sum of all n values, added in double so that long buffers lose
    // little precision before the three-argument overload spreads the offset out.
    double sum = 0.0;
    for (int i = n - 1; i >= 0; --i)
        sum += buf[i];
    makeSym(buf, n, sum);
}

void WaveBase_c::makeSym(float* buf, int n, double sum)
{
    // Shorter buffers are left alone: their ramps would be too short to hide
    // the offset change.
    if (!buf || n < 41)
        return;
    // Ramp length m is a fraction of n chosen by size, and the +0.5 rounds to nearest: n=100 gives
    // 0.25 and m=25, n=200 gives 0.2 and m=40, n=2000 gives 0.05 and m=100.
    const double factor = n < 128 ? 0.25 : n < 256 ? 0.2 : n < 1024 ? 0.1 : 0.05;
    int m = static_cast<int>(n * factor + 0.5);
    if (m < 1)
        m = 1;
    // d is chosen so that the total taken away equals sum: each ramp takes m*d/2 and each of the
    // n-2m middle samples takes d, which makes (n-m)*d. With n=100, m=25 and sum=7.5, d is 0.1.
    const double d = sum / (n - m);
    // g shrinks the result more the larger the offset is: d=0.1 gives g of about 0.909.
    const double g = so_ddiv(1.0, std::fabs(d) + 1.0);
    // s is the ramp step. Since n is at least 41, m is at least 10 in every size band, so m-1 is
    // never zero here.
    const double s = so_ddiv(1.0, m - 1);
    // Fade-in: sample i loses i/(m-1) of d, rising from 0 at the first sample to the full d at
    // sample m-1.
    for (int i = 0; i < m; ++i)
        buf[i] = static_cast<float>((buf[i] - i * s * d) * g);
    for (int i = m; i < n - m; ++i)
        buf[i] = static_cast<float>((buf[i] - d) * g);
    // Fade-out mirrors the fade-in: the share taken away falls from d at index n-m to 0 at the
    // last sample.
    for (int k = 0; k < m; ++k) {
        float& x = buf[n - m + k];
        x = static_cast<float>((x - (1.0 - k * s) * d) * g);
    }
}

void WaveBase_c::changeToJ(float* buf, int n)
{
    if (!buf || n < 2)
        return;
    // Running sum in place: [1, 2, 3] becomes [1, 3, 6], and buf[0] keeps its value as the start.
    for (int i = 1; i < n; ++i)
        buf[i] += buf[i - 1];
}

void WaveBase_c::changeFromJ(float* buf, int n)
{
    if (!buf || n < 2)
        return;
    // Walking backwards means buf[i-1] is still a running sum when it is subtracted, so [1, 3, 6]
    // returns to [1, 2, 3]. A forward walk would subtract values that were already differenced.
    for (int i = n - 1; i >= 1; --i)
        buf[i] -= buf[i - 1];
}

namespace {

// The gain that brings the extremes of a buffer to full scale: the smaller
// of 1/max and -1/min, 1000 standing in for a side that never left zero.
float peakGain(float maxV, float minV)
{
    // Example: max 2 and min -0.5 give up=0.5 and down=2, so the gain is 0.5, which brings the max
    // to 1 and the min to -0.25.
    const float up = maxV > 0.0f ? 1.0f / maxV : 1000.0f;
    const float down = minV < 0.0f ? -1.0f / minV : 1000.0f;
    return up < down ? up : down;
}

// Only ever widens maxV and minV, so callers seed both with 0 and can pass a second buffer to get
// a joint range.
void extremes(const float* buf, int n, float& maxV, float& minV)
{
    for (int i = 0; i < n; ++i) {
        if (buf[i] > maxV)
            maxV = buf[i];
        if (buf[i] < minV)
            minV = buf[i];
    }
}

void scale(float* buf, int n, float g)
{
    for (int i = 0; i < n; ++i)
        buf[i] *= g;
}

} // namespace

void WaveBase_c::limit0dBPeak(float* buf, int n)
{
    if (!buf || n <= 0)
        return;
    // Because both start at 0, a buffer with only positive values keeps minV at 0, and peakGain
    // then uses its 1000 for that side.
    float maxV = 0.0f, minV = 0.0f;
    extremes(buf, n, maxV, minV);
    // A buffer already within full scale is left alone, so this never raises the level.
    if (maxV <= 1.0f && minV >= -1.0f)
        return;
    scale(buf, n, peakGain(maxV, minV));
}

void WaveBase_c::norm0dBPeak(float* buf, int n)
{
    if (!buf || n <= 0)
        return;
    float maxV = 0.0f, minV = 0.0f;
    extremes(buf, n, maxV, minV);
    const float g = peakGain(maxV, minV);
    // A silent buffer gets the stand-in gain 1000, which only scales zeros.
    if (g < 0.99f || g > 1.01f)
        scale(buf, n, g);
}

void WaveBase_c::norm0dBPeak(float* left, float* right, int n)
{
    if (!left || !right || n <= 0)
        return;
    float maxV = 0.0f, minV = 0.0f;
    extremes(left, n, maxV, minV);
    extremes(right, n, maxV, minV);
    // Both channels get the same gain, which keeps their balance: a louder right channel also sets
    // the gain for the left.
    const float g = peakGain(maxV, minV);
    scale(left, n, g);
    scale(right, n, g);
}

int WaveBase_c::trimStart(float* buf, int n, float dB)
{
    if (!buf || n <= 0)
        return 0;
    // Converts dB to a linear amplitude: -60 dB gives 0.001 and 0 dB gives 1.
    const float threshold = std::pow(10.0f, dB * 0.05f);
    int i = 0;
    // The negated test counts NaN samples as quiet, along with samples at or below the threshold.
    while (i < n && !(std::fabs(buf[i]) > threshold))
        ++i;
    // A buffer that is quiet throughout and one that is loud from its first sample both return 0
    // and stay unchanged.
    if (i >= n || i == 0)
        return 0;
    // memmove is used because source and target overlap; the last i slots keep their previous
    // values.
    std::memmove(buf, buf + i, sizeof(float) * static_cast<size_t>(n - i));
    return i;
}

// These defaults leave the data as it is.
void WaveBase_c::prepareDestructiveOperation() {}
void WaveBase_c::prepareDestructiveOperation(SampleInfo_c&) {}
void WaveBase_c::prepareDestructiveMaster(SampleInfo_c&) {}
void WaveBase_c::prepareDestructiveVirtual(SampleInfo_c&) {}

// ---------------------------------------------------------------------------
// The single-sample stores' file work

Vdx::String_c WaveBase_c::loadFailedText(const Tool::Disk::Path_c& path)
{
    // The text always starts with the path, so even a plain failure names the file.
    Vdx::String_c text = path.getString();
    if (Tool::Disk::isSpecialFile(path))
        text += "\nis no regular file (a named pipe, a device or a folder) and was not read.";
    return text;
}

void WaveBase_c::tell(const char* title, const char* text)
{
    // When the engine takes the message it is held there; otherwise the operating system's dialog
    // appears right away.
    if (synth && synth->holdUserMessage(title, text))
        return;
    OsLib_c::tellUser(title, text);
}

void WaveBase_c::tellLoadFailed(const Vdx::String_c& text)
{
    constexpr const char* Title = "File Error - Load failed";
    // The failure is recorded before the user is told, so the record exists even when the message
    // is held.
    noteFailedLoad(Title, text);
    tell(Title, text.c_str());
}

void WaveBase_c::noteFailedLoad(const char* title, const Vdx::String_c& text)
{
    if (synth)
        synth->noteFailedLoad(title, text.c_str());
}

void WaveBase_c::askThen(const char* question, const char* title, std::function<void()> onYes)
{
    if (synth) {
        // onYes is moved into the callback, which runs it only on a yes answer; askThen returns
        // without waiting for that answer.
        synth->askUserLater(question, title, [onYes = std::move(onYes)](bool yes) {
            if (yes)
                onYes();
        });
        return;
    }
    if (OsLib_c::askUser(question, title))
        onYes();
}

Tool::Disk::Path_c WaveBase_c::dumpSampleFile(Disk_c& disk, WaveSample_c& sample, const Tool::Disk::Path_c& source,
                                              const Tool::Disk::Path_c& folder, bool raw, const char* rawExtension)
{
    // Not raw: the source file is copied unchanged into folder.
    if (!raw)
        return disk.copyFileTo(source, folder);
    Tool::Disk::Path_c target = disk.newFileName(source, folder, Vdx::String_c(rawExtension));
    // The write hold keeps the sample's data still while it is written out.
    SampleWriteHold hold(sample);
    // No new name, no data or a save result below 1 all give the empty path.
    if (!target.empty() && (!sample.left || sample.saveD4TSample(target) < 1))
        target = Tool::Disk::Path_c::EmptyPath;
    return target;
}

Tool::Disk::Path_c WaveBase_c::movedSamplePath(int set, const Tool::Disk::Path_c& stored,
                                                const Tool::Disk::Path_c& folder)
{
    // Any earlier entry for this set is dropped first, so a set keeps at most one, and a file
    // found this time leaves none.
    std::erase_if(unfoundSamples, [set](const UnfoundSample_t& u) { return u.set == set; });
    const Tool::Disk::Path_c leaf = stored.getLeaf();
    const Tool::Disk::Path_c beside = folder / leaf;
    // Only a result of exactly 1 from exists counts as found.
    if (Tool::Disk::exists(beside) == 1)
        return beside;
    // Example: folder /a/Prog and leaf x.wav give /a/Samples/x.wav.
    const Tool::Disk::Path_c samples = folder.getParent() / Tool::Disk::Path_c("Samples");
    const Tool::Disk::Path_c candidate = samples / leaf;
    if (Tool::Disk::exists(candidate) != 1) {
        // The store names the "Samples" place, where the file never was: the
        // message says where it was looked for, so the musician knows where
        // to put it, and where the program had it.
        Vdx::String_c text = leaf.getString() + " was not found beside the program, in\n" + folder.getString() +
                             ",\nnor in the Samples folder,\n" + samples.getString() + ".";
        // The stored path is added only when it differs from the place beside the program, because
        // the text already names that place.
        if (!stored.isIdenticalPath(beside))
            text = text + "\nThe program names it as\n" + stored.getString();
        unfoundSamples.push_back({set, candidate, text});
    }
    // The Samples path is returned even when the file is missing there, so the load that follows
    // fails and loadFailedMessage gives the remembered text.
    return candidate;
}

Vdx::String_c WaveBase_c::loadFailedMessage(int set, const Tool::Disk::Path_c& path) const
{
    // The remembered text is used only while the file is still missing; once it appears, the
    // general text applies.
    for (const UnfoundSample_t& u : unfoundSamples)
        if (u.set == set && u.path.isIdenticalPath(path) && Tool::Disk::exists(path) != 1)
            return u.text;
    return loadFailedText(path);
}

Tool::Disk::Path_c WaveBase_c::neighbourFile(Disk_c& disk, bool next, const Tool::Disk::Path_c& current,
                                             const char* patterns, int listMax)
{
    Tool::Disk::Path_c found;
    // When the folder listing fails the result is an empty path, never current itself.
    if (!disk.getNextFile(next, current, found, Tool::Disk::Extension_c(patterns), listMax))
        return Tool::Disk::Path_c();
    return found;
}

void WaveBase_c::setParaQuietly(int set, int idx, int value)
{
    if (Parameter_c* p = getParaPtr(set, idx))
        p->setVal(value);
}

void WaveBase_c::setPathQuietly(int set, int idx, const Tool::Disk::Path_c& path)
{
    if (Parameter_c* p = getParaPtr(set, idx))
        p->setPath(path);
}

bool WaveBase_c::stepFilename(Disk_c& disk, int set, int idx, bool next, const char* patterns, int listMax)
{
    Vdx::String_c text;
    getParaString(set, idx, &text);
    if (text.empty())
        return false;
    const Tool::Disk::Path_c found = neighbourFile(disk, next, Tool::Disk::Path_c(text), patterns, listMax);
    if (found.empty())
        return false;
    setPathQuietly(set, idx, found);
    return true;
}

int WaveBase_c::percentFrame(const WaveSample_c& sample, const Parameter_c* p)
{
    if (!p || !sample.left || sample.frames < 1)
        return 0;
    // fl is the displayed percentage and frames-1 is the last frame. floor(x+0.25) rounds up only
    // from .75: with 201 frames, 50% gives 100 and 33.3% gives floor(66.85)=66.
    return static_cast<int>(std::floor((sample.frames - 1) * static_cast<double>(p->fl) / 100.0 + 0.25));
}
