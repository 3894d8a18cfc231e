// Whether the instrument would take a tuning file or a SoundFont, judged by
// its own readers (NoteFreqTable_c's note lines, InterSF2_c's parse), so
// the host refuses exactly the files the instrument would not take.
#include "Commands.h"

#include "InterSF2.h"
#include "NoteFreqTable.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace Host {

namespace {

// The file's bytes, when it is no larger than limit; otherwise false with
// the reason.
bool readUpTo(const std::string& file, uintmax_t limit, std::string& bytes, std::string& reason)
{
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) > limit)
        return reason = "larger than " + std::to_string(limit) + " bytes", false;
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

bool tuningLoads(const std::string& file, std::string& reason)
{
    std::string text;
    if (!readUpTo(file, uintmax_t(TunFileMaxBytes), text, reason))
        return false;
    if (NoteFreqTable_c::countNoteLines(text.data(), text.size()) < 1)
        return reason = "it holds no \"note N=CENTS\" line that counts", false;
    return true;
}

bool soundFontLoads(const std::string& file, std::string& reason)
{
    std::string bytes;
    if (!readUpTo(file, uintmax_t(InterSF2_c::MaxFileBytes - 1), bytes, reason))
        return false;
    SF2Rep_c rep;
    if (!InterSF2_c::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rep, &reason))
        return false;
    reason = InterSF2_c::cutShortProblem(rep);
    return reason.empty();
}

} // namespace Host
