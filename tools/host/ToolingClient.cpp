/*
 * Talks to a plug-in's tooling channel, a vendor-specific opcode that carries a Tooling::Request.
 * Each operation resets or fills a request and hands it to run, which stamps size and version,
 * dispatches it with the channel id as index and the operation as value, and turns the answer into
 * true or an error text. The free functions use that channel to check a file against what an entry
 * loads before it is set, to import a SoundFont into generator slot 1 or 2, and settle polls the
 * plug-in's pending messages until none remain or their count stops falling.
 */
#include "ToolingClient.h"

#include "Commands.h"
#include "FileCheck.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace Host {

bool ToolingClient_c::run(Tooling::Operation operation, Tooling::Request& request, std::string& error)
{
    // The size and version are stamped on every request, whichever operation filled it.
    request.size = sizeof(Tooling::Request);
    request.version = Tooling::RequestVersion;
    // The plug-in terminates every text it writes; terminate ours too.
    request.message[0] = 0;
    const intptr_t answer = host_.dispatch(effVendorSpecific, Tooling::ChannelId, operation, &request);
    // The last byte is terminated whatever the plug-in wrote, so the copy into error stops inside
    // the buffer.
    request.message[sizeof request.message - 1] = 0;
    // Only Done succeeds; any other answer that is not Refused, including the 0 dispatch returns
    // with no plug-in open, is reported as a missing channel.
    if (answer == Tooling::Done)
        return true;
    if (answer == Tooling::Refused && request.message[0])
        error = request.message;
    else if (answer == Tooling::Refused)
        error = "the plug-in refused the request (status " + std::to_string(request.status) + ")";
    else
        error = "the plug-in has no tooling channel";
    return false;
}

bool ToolingClient_c::available()
{
    Tooling::Request request;
    std::string error;
    // A successful get of entry 0 is taken as proof the channel exists; its error text is
    // discarded.
    request.entry = 0;
    return run(Tooling::opGet, request, error);
}

bool ToolingClient_c::get(int entry, Tooling::Request& answer, std::string& error)
{
    // The request is reset each time so fields from a previous answer are not sent back to the
    // plug-in.
    answer = Tooling::Request{};
    answer.entry = entry;
    return run(Tooling::opGet, answer, error);
}

bool ToolingClient_c::setNormalised(int entry, float value, Tooling::Request& answer, std::string& error)
{
    answer = Tooling::Request{};
    answer.entry = entry;
    answer.normalised = value;
    return run(Tooling::opSetNormalised, answer, error);
}

bool ToolingClient_c::setValue(int entry, int value, Tooling::Request& answer, std::string& error)
{
    answer = Tooling::Request{};
    answer.entry = entry;
    answer.value = value;
    return run(Tooling::opSetValue, answer, error);
}

bool ToolingClient_c::setText(int entry, const std::string& text, Tooling::Request& answer, std::string& error)
{
    answer = Tooling::Request{};
    // The text needs room for its terminator, so a text exactly sizeof answer.text bytes long is
    // refused.
    if (text.size() >= sizeof answer.text)
        return error = "the text for entry " + std::to_string(entry) + " is longer than " +
                       std::to_string(sizeof answer.text - 1) + " bytes",
               false;
    answer.entry = entry;
    std::memcpy(answer.text, text.data(), text.size());
    return run(Tooling::opSetText, answer, error);
}

bool ToolingClient_c::command(int command, int index, int value, std::string& error)
{
    Tooling::Request request;
    request.entry = command;
    request.index = index;
    request.value = value;
    return run(Tooling::opCommand, request, error);
}

bool ToolingClient_c::selectPage(int page, std::string& error)
{
    Tooling::Request request;
    request.value = page;
    return run(Tooling::opSelectPage, request, error);
}

bool ToolingClient_c::toldMessage(int index, Tooling::Request& answer, std::string& error)
{
    answer = Tooling::Request{};
    answer.index = index;
    return run(Tooling::opToldMessage, answer, error);
}

bool ToolingClient_c::failedLoad(int index, Tooling::Request& answer, std::string& error)
{
    answer = Tooling::Request{};
    answer.index = index;
    return run(Tooling::opFailedLoad, answer, error);
}

namespace {

// A RIFF file of form "sfbk".
bool looksLikeSoundFont(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    char head[12] = {};
    if (!in.read(head, sizeof head))
        return false;
    // Bytes 4 to 7 hold the RIFF length and are not checked.
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

// Why file is not what kind loads; empty when it is.
std::string fileProblem(LoadedFile kind, const std::string& file)
{
    if (kind == LoadedFile::None)
        return std::string();
    // A file that cannot be read gets the same message whatever kind it was to be.
    if (const std::string why = unreadableReason(file); !why.empty())
        return "cannot read " + file + ": " + why;
    std::string why;
    switch (kind) {
    case LoadedFile::None:
        break;
    case LoadedFile::Sample:
        if (!sampleLoads(file, why))
            return file + " is not a sample file the instrument reads: " + why;
        break;
    case LoadedFile::SoundFont:
        // The header check comes first, so a file that is not a SoundFont at all gets its own
        // message instead of the reader's reason.
        if (!looksLikeSoundFont(file))
            return file + " is not a SoundFont 2 file";
        if (!soundFontLoads(file, why))
            return file + " is a SoundFont 2 file the instrument cannot read: " + why;
        break;
    case LoadedFile::Tuning:
        if (!tuningLoads(file, why))
            return file + " is not a tuning file: " + why;
        break;
    }
    return std::string();
}

bool entryIs(ToolingClient_c& tooling, int entry, const char* name, std::string& error)
{
    Tooling::Request answer;
    if (!tooling.get(entry, answer, error))
        return false;
    // The entry's name is compared before anything is written, so a plug-in whose entries are laid
    // out differently is refused instead of being given a value.
    if (std::strcmp(answer.parameterName, name) != 0)
        return error = "entry " + std::to_string(entry) + " is \"" + answer.parameterName + "\", not \"" + name +
                       "\": this plug-in does not import SoundFonts this way",
               false;
    return true;
}

} // namespace

LoadedFile loadedFileOf(const char* parameterName)
{
    // Matching is exact, including the trailing space in "Load Command ".
    static constexpr std::pair<const char*, LoadedFile> kNames[] = {
        {"Filename", LoadedFile::Sample},          // slot samples, wavetable sources, zones
        {"Cmd Load Filename", LoadedFile::Sample}, // the same, loaded by command
        {"Import Sampler 0 SF2 Path", LoadedFile::SoundFont},
        {"Import Sampler 1 SF2 Path", LoadedFile::SoundFont},
        {"Load Command ", LoadedFile::Tuning}, // the tuning table's load command ("TUN-File Path" only shows it)
    };
    for (const auto& [name, kind] : kNames)
        if (std::strcmp(parameterName, name) == 0)
            return kind;
    return LoadedFile::None;
}

bool checkLoadedFile(ToolingClient_c& tooling, int entry, const std::string& text, std::string& error)
{
    // An empty text passes without asking the plug-in, so clearing an entry is never blocked.
    if (text.empty())
        return true;
    Tooling::Request answer;
    if (!tooling.get(entry, answer, error))
        return false;
    // An entry whose name is not in the table maps to None, which yields an empty problem and so
    // succeeds.
    error = fileProblem(loadedFileOf(answer.parameterName), text);
    return error.empty();
}

bool importSoundFont(ToolingClient_c& tooling, int slot, const std::string& file, std::string& error)
{
    if (slot < 1 || slot > 2)
        return error = "--soundfont: generator slot " + std::to_string(slot) +
                       " holds no loop sampler (only slots 1 and 2 do)",
               false;
    if (const std::string why = fileProblem(LoadedFile::SoundFont, file); !why.empty())
        return error = "--soundfont " + std::to_string(slot) + "=" + file + ": " + why, false;
    std::error_code ec;
    // The path is made absolute from the host's current directory before it is given to the
    // plug-in.
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec)
        return error = "--soundfont " + std::to_string(slot) + "=" + file + ": " + ec.message(), false;
    const SoundFontEntries& e = kSoundFontSlots[slot - 1];
    // Both entries are checked before either is written, so a mismatch leaves the plug-in
    // unchanged.
    if (!entryIs(tooling, e.typeEntry, e.typeName, error) || !entryIs(tooling, e.pathEntry, e.pathName, error))
        return false;
    Tooling::Request answer;
    // The slot's type is switched to the loop sampler before its SoundFont path is set.
    if (!tooling.setValue(e.typeEntry, kLoopSamplerType, answer, error))
        return false;
    return tooling.setText(e.pathEntry, absolute.string(), answer, error);
}

ToolingClient_c::Settled ToolingClient_c::settle(bool idle, Tooling::Request& answer)
{
    using Clock = std::chrono::steady_clock;
    // How long other threads run between looks at the plug-in: its panel
    // thread, which takes its messages, and without idle calls its timer,
    // which makes its idle rounds. Nothing is decided by it.
    const auto pause = idle ? std::chrono::milliseconds(1) : std::chrono::milliseconds(5);
    std::string error;
    // least is the lowest pending count seen; each new low moves the deadline to now plus
    // HungWait, so the wait ends as Hung only after HungWait without progress. For example, counts
    // 5, 3, 3, 3 keep the deadline set when 3 first appeared.
    int32_t least = INT32_MAX;
    Clock::time_point giveUp;
    for (;;) {
        if (!toldMessage(-1, answer, error))
            return Settled::NoChannel;
        // answer.high is read as the number of messages still pending; zero or below ends the
        // wait.
        if (answer.high <= 0)
            return Settled::Done;
        const Clock::time_point now = Clock::now();
        if (answer.high < least) {
            least = answer.high;
            giveUp = now + HungWait;
        } else if (now >= giveUp) {
            return Settled::Hung;
        }
        // When idle is set the host drives the plug-in's idle round itself; otherwise it only
        // sleeps and leaves that to the plug-in's own threads.
        if (idle)
            host_.dispatch(effIdle);
        std::this_thread::sleep_for(pause);
    }
}

} // namespace Host
