// Small files the headless host's tests have the instrument load.
#pragma once

#include "../Generators/SF2Bytes.h"
#include "SampleFileBytes.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace HostTestFiles {

// Half a second of a sine of hz as a 16-bit mono WAV file at 48 kHz.
inline std::string sampleFile(double hz)
{
    std::string points;
    for (int i = 0; i < 24000; ++i) {
        const double x = 16000 * std::sin(2 * std::numbers::pi * hz * i / 48000);
        points += SampleBytes::le16(uint16_t(int16_t(std::lround(x))));
    }
    return SampleBytes::wavFile(SampleBytes::riffChunk("fmt ", SampleBytes::fmtBody(1, 1, 48000, 16)) +
                                SampleBytes::riffChunk("data", points));
}

// A SoundFont of two looping zones: keys up to 59 play a falling ramp,
// keys from 60 a rising one.
inline std::string twoZoneSoundFont()
{
    using namespace SF2Bytes;
    return file({{range(KeyRange, 0, 59), {SampleModes, 1}, {SampleId, 0}},
                 {range(KeyRange, 60, 127), {SampleModes, 1}, {SampleId, 1}}},
                {{"Low", 0, 4410, 100, 4300, 44100, 57, 0}, {"High", 4410, 8820, 4510, 8710, 44100, 69, 0}},
                ramp(4410, -8000, 3) + ramp(4410, 8000, -3));
}

} // namespace HostTestFiles
