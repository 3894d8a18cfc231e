// tessel-host sample FILE [--out DECODED.wav]: reads a sample file exactly as
// the instrument's stores do (WaveSample_c::loadSampleFile, the work behind
// setSample) and reports what came out, so a musician or developer can see
// why a file will not load, or what the instrument hears when it does.
#include "Commands.h"
#include "WavFile.h"

#include "WaveSample.h"

#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

namespace Host {

namespace {

// What a reader's negative result means, in the user's words.
const char* describe(int code)
{
    switch (code) {
    case -5: return "the file cannot be opened";
    case -6: return "AIFF without COMM or SSND chunk";
    case -10: return "the file is too short for a header";
    case -20: return "not a RIFF file";
    case -50: return "a RIFF file, but not WAVE";
    case -60: return "no format or no data chunk (or data before the format)";
    case -70: return "a chunk size is cut off";
    case -80: return "AIFF form type neither AIFF nor AIFC";
    case -90: return "unsupported format (compressed data) or COMM too short";
    case -105: return "only mono and stereo samples are supported";
    case SampleCode::BadRate: return "sample rate outside 1..1000000 Hz";
    case -150: return "unsupported bit depth";
    case -151: return "64-bit integer data is not supported";
    case -162:
    case -164: return "not enough memory for the sample";
    case -165: return "the SSND data offset lies beyond the file";
    case -170:
    case -171: return "the sample data is shorter than the header says";
    case -180: return "a chunk reaches beyond the end of the file before the data";
    case -340: return "unsupported AIFC compression";
    default: return "the file is damaged";
    }
}

// The instrument picks the reader by the file's name: .wav WAV, .d4t and
// .d4u its own format, every other name AIFF. A file of the last kind that
// does not begin as one ("FORM") is no sample file at all, whatever the
// AIFF reader's code says of the chunks it then misses.
bool readAsAiffButIsNone(const Tool::Disk::Path_c& path)
{
    const Vdx::String_c ext = path.getExt();
    for (const char* own : {"wav", "d4t", "d4u"})
        if (ext.compare(Vdx::String_c(own), false) == 0)
            return false;
    char head[4] = {};
    std::ifstream in(path.c_str(), std::ios::binary);
    return !in.read(head, sizeof head) || std::memcmp(head, "FORM", 4) != 0;
}

std::string reasonFor(const Tool::Disk::Path_c& path, int result)
{
    const std::string code = " (" + std::to_string(result) + ")";
    if (result < 0 && readAsAiffButIsNone(path))
        return "it is no AIFF or AIFC file (no FORM header), as which every name but .wav, .d4t and .d4u is read" +
               code;
    return std::string(result < 0 ? describe(result) : "no sample frames") + code;
}

} // namespace

bool sampleLoads(const std::string& file, std::string& reason)
{
    WaveSample_c s;
    const Tool::Disk::Path_c path = Tool::Disk::Path_c::fromSystem(Vdx::String_c(file));
    const int result = s.loadSampleFile(path);
    if (result < 1)
        reason = reasonFor(path, result);
    return result > 0;
}

int runSample(const HostOptions& o, std::ostream& out, std::ostream& err)
{
    WaveSample_c s;
    const Tool::Disk::Path_c path = Tool::Disk::Path_c::fromSystem(Vdx::String_c(o.sample));
    const int result = s.loadSampleFile(path);
    out << "result: " << result << "\n";
    if (result < 1) {
        err << "tessel-host: " << o.sample << ": " << reasonFor(path, result) << "\n";
        return 1;
    }
    out << "channels: " << s.channels << "\n"
        << "resolution: " << s.resolution << "\n"
        << "rate: " << s.sampleRate << "\n"
        << "frames: " << s.frames << "\n"
        << "has-loop: " << int(s.hasLoop) << "\n"
        << "loop-start: " << s.loopStart << "\n"
        << "loop-end: " << s.loopEnd << "\n";
    if (o.out.empty())
        return 0;

    WavWriter_c writer;
    std::string error;
    const float* channels[2] = {s.left, s.right};
    // A failed write is told by finish, with the system's reason.
    bool written = writer.open(o.out, s.channels, s.sampleRate, error);
    if (written) {
        writer.write(channels, s.frames);
        written = writer.finish(error);
    }
    if (!written) {
        err << "tessel-host: " << error << "\n";
        return 1;
    }
    out << "out: " << o.out << "\n";
    return 0;
}

} // namespace Host
