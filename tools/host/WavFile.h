// WAV output and a small level report, through libsndfile. The writer saves
// as SaveFile_c saves: it renders into a temporary file beside the target
// and renames it at the end, so a failed render never leaves a truncated
// WAV under the real name; a link is followed and stays a link; a device or
// a named pipe gets the finished file's bytes written straight into it
// (--out /dev/null discards the render), never replaced; a dangling link is
// refused.
#pragma once

#include "SaveFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace Host {

class WavWriter_c
{
public:
    WavWriter_c() = default;
    ~WavWriter_c(); // abandons an unfinished file
    WavWriter_c(const WavWriter_c&) = delete;
    WavWriter_c& operator=(const WavWriter_c&) = delete;

    // 32-bit float samples, one channel per plug-in output.
    bool open(const std::string& path, int channels, int sampleRate, std::string& error);
    // One block, one pointer per channel. False once a write failed
    // (failure() says why; the file is then abandoned by finish).
    bool write(const float* const* channels, int frames);
    // "writing NAME failed: " and the system's reason ("No space left on
    // device") once a write failed; empty while none has.
    const std::string& failure() const { return failure_; }
    // Closes, checks, and puts the file in place under its name; the
    // reason of any failure, the system's words included, in error.
    bool finish(std::string& error);

private:
    void abandon();
    // Records that writing failed, with libsndfile's reason for it.
    void failed(const std::string& reason);

    sf_private_tag* file_ = nullptr;
    std::string path_;
    SaveFile_c save_;
    int channels_ = 0;
    std::vector<float> interleaved_;
    std::string failure_;
};

struct ChannelLevel
{
    double peak = 0; // largest absolute sample
    double rms = 0;
};

struct WavStats
{
    int64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    ChannelLevel all;                  // over every channel
    std::vector<ChannelLevel> perChannel;
};

bool readWavStats(const std::string& path, WavStats& stats, std::string& error);

} // namespace Host
