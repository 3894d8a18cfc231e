/*
 * Writes a plug-in's float output blocks into a 32-bit float WAV through libsndfile, and reads a
 * WAV back to measure its peak and RMS levels. The writer runs libsndfile on the descriptor of a
 * SaveFile_c and interleaves each block into a reused buffer. It keeps the first failure's reason
 * in failure_, and every later write then returns false. finish must follow the writes: it forces
 * the header, closes, and only then commits the save, while any failure abandons it. readWavStats
 * stands apart from the writer and reads the whole file in blocks of 4096 frames.
 */
#include "WavFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Host {

namespace {

// libsndfile's reason for the last failure on file, as the system's words
// where the system refused ("System error : No space left on device."
// becomes "No space left on device").
std::string sndfileReason(SNDFILE* file)
{
    std::string text = sf_strerror(file);
    const std::string system = "System error : ";
    // rfind at position 0 tests only for a prefix, so a reason that is libsndfile's own stays as
    // it is.
    if (text.rfind(system, 0) == 0)
        text.erase(0, system.size());
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

WavWriter_c::~WavWriter_c()
{
    abandon();
}

void WavWriter_c::abandon()
{
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    save_.abandon();
}

bool WavWriter_c::open(const std::string& path, int channels, int sampleRate, std::string& error)
{
    // Opening again discards any unfinished file first, so one writer can render several files in
    // turn.
    abandon();
    if (channels < 1)
        return error = "the plug-in has no outputs to write", false;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    path_ = path;
    if (!save_.open(path, SaveFile_c::Special::WriteStraight))
        return error = "cannot write " + path + ": " + save_.error(), false;
    // The descriptor stays the save's: libsndfile does not close it.
    file_ = sf_open_fd(save_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        // No SNDFILE exists yet, so sf_strerror(nullptr) gives the reason for the open that just
        // failed.
        error = "cannot write " + path + ": " + sndfileReason(nullptr);
        save_.abandon();
        return false;
    }
    channels_ = channels;
    failure_.clear();
    return true;
}

void WavWriter_c::failed(const std::string& reason)
{
    // Only the first failure is kept, so a later one (a close failing after a write did) cannot
    // hide the cause.
    if (failure_.empty())
        failure_ = "writing " + path_ + " failed: " + reason;
}

bool WavWriter_c::write(const float* const* channels, int frames)
{
    if (!file_ || !failure_.empty())
        return false;
    // resize never lowers the vector's capacity, so blocks of the same size reuse the buffer
    // without allocating.
    interleaved_.resize(size_t(frames) * size_t(channels_));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels_; ++c)
            interleaved_[size_t(f) * size_t(channels_) + size_t(c)] = channels[c][f];
    if (sf_writef_float(file_, interleaved_.data(), frames) != frames)
        failed(sndfileReason(file_));
    return failure_.empty();
}

bool WavWriter_c::finish(std::string& error)
{
    if (!file_)
        return error = "no WAV file is open", false;
    // The header is written now, while libsndfile still holds the reason
    // of a failure (sf_close gives only its number).
    if (failure_.empty() && (sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0), sf_error(file_) != SF_ERR_NO_ERROR))
        failed(sndfileReason(file_));
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0)
        failed(sf_error_number(closed));
    // The failed file is closed but not committed, so its temporary never replaces the target.
    if (!failure_.empty()) {
        error = failure_;
        abandon();
        return false;
    }
    if (!save_.commit()) {
        error = "cannot write " + path_ + ": " + save_.error();
        return false;
    }
    return true;
}

bool readWavStats(const std::string& path, WavStats& stats, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return error = "cannot read " + path + ": " + sf_strerror(nullptr), false;
    WavStats result;
    result.channels = info.channels;
    result.sampleRate = info.samplerate;
    result.perChannel.resize(size_t(info.channels));
    std::vector<double> sums(size_t(info.channels), 0.0);
    std::vector<float> block(size_t(4096) * size_t(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        // A read that returns nothing ends the loop whether the file is done or failed; sf_error
        // after the loop tells the two apart.
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < info.channels; ++c) {
                const double v = block[size_t(f) * size_t(info.channels) + size_t(c)];
                ChannelLevel& level = result.perChannel[size_t(c)];
                level.peak = std::max(level.peak, std::fabs(v));
                sums[size_t(c)] += v * v;
            }
        result.frames += got;
    }
    const int readError = sf_error(file);
    sf_close(file);
    if (readError != SF_ERR_NO_ERROR)
        return error = "reading " + path + " failed", false;

    // Example: stereo, left samples 0.5 and -0.5, right 0 and 0. Left rms is sqrt(0.5/2)=0.5 and
    // right rms is 0, while all.rms is sqrt(0.5/(2*2))≈0.354.
    double total = 0;
    for (int c = 0; c < info.channels; ++c) {
        ChannelLevel& level = result.perChannel[size_t(c)];
        // A file with no frames leaves every rms at 0 instead of dividing by zero.
        if (result.frames > 0)
            level.rms = std::sqrt(sums[size_t(c)] / double(result.frames));
        result.all.peak = std::max(result.all.peak, level.peak);
        total += sums[size_t(c)];
    }
    if (result.frames > 0 && info.channels > 0)
        result.all.rms = std::sqrt(total / (double(result.frames) * info.channels));
    stats = std::move(result);
    return true;
}

} // namespace Host
