// The host's side of our plug-ins' tooling channel (ToolingChannel.h): set
// and read any external entry, write text entries, run commands and select
// the editor's page through one vendor-specific call. A plug-in without the
// channel answers 0, and every call then fails with a reason saying so.
// Thread: the host's main thread, like every other dispatcher call.
#pragma once

#include "PluginHost.h"
#include "ToolingChannel.h"

#include <chrono>
#include <string>

namespace Host {

class ToolingClient_c
{
public:
    explicit ToolingClient_c(PluginHost_c& host) : host_(host) {}

    // Whether the plug-in answers the channel (reads entry 0).
    bool available();

    // Each carries out one request; true when done. The request holds the
    // entry as it stands afterwards (value, 0..1, range, texts); on false
    // error says why, in the plug-in's words where it gave any.
    bool get(int entry, Tooling::Request& answer, std::string& error);
    bool setNormalised(int entry, float value, Tooling::Request& answer, std::string& error);
    bool setValue(int entry, int value, Tooling::Request& answer, std::string& error);
    bool setText(int entry, const std::string& text, Tooling::Request& answer, std::string& error);
    bool command(int command, int index, int value, std::string& error);
    bool selectPage(int page, std::string& error);
    // Message index of those the plug-in told its user: answer.value is how
    // many were told, display the title and text the text (both empty for
    // an index no longer kept).
    bool toldMessage(int index, Tooling::Request& answer, std::string& error);
    // Failed load index of the files the plug-in could not load, told to
    // its user or not: answer.value is how many failed, display what became
    // of the file and text the file and the reason.
    bool failedLoad(int index, Tooling::Request& answer, std::string& error);

    // The last resort against a plug-in that never finishes what waits for
    // its idle side (a round that hangs, a timer that stopped): generous,
    // since on a machine too busy to give the host a core the rounds may
    // come late, and counted again from each time less waits than ever
    // before. It ends in a failure, never in a success.
    static constexpr std::chrono::minutes HungWait{2};
    enum class Settled
    {
        Done,      // nothing waits for the plug-in's idle side
        NoChannel, // the plug-in has no tooling channel to say so
        Hung,      // HungWait passed
    };
    // Waits until nothing waits for the plug-in's idle side any more: the
    // count of records and loads still to try that the channel reports
    // (opToldMessage's high) reaches 0, however long that takes. The host's
    // idle calls make the rounds (idle), or else the plug-in's own timer.
    // answer holds the plug-in's last answer.
    Settled settle(bool idle, Tooling::Request& answer);

private:
    bool run(Tooling::Operation operation, Tooling::Request& request, std::string& error);

    PluginHost_c& host_;
};

// The entries of our instrument that --soundfont writes: the generator type
// of slot k (1, 2) and the SoundFont import path of loop sampler k. Each is
// checked by the name of the parameter it addresses before it is written,
// so another plug-in is refused instead of written to.
struct SoundFontEntries
{
    int typeEntry;
    const char* typeName;
    int pathEntry;
    const char* pathName;
};
constexpr SoundFontEntries kSoundFontSlots[2] = {
    {769, "Gen 0 Type", 813, "Import Sampler 0 SF2 Path"},
    {770, "Gen 1 Type", 814, "Import Sampler 1 SF2 Path"},
};
// The generator type of the loop sampler.
constexpr int kLoopSamplerType = 3;

// What writing a text entry of our instrument loads: the entry's sample
// (the generators' sample and wavetable sources, the loop samplers' zones),
// a SoundFont, a tuning file (the tuning table's load command), or
// nothing. Told by the name of the parameter the entry addresses (the
// channel's parameterName), so the entries of another plug-in load nothing
// here.
enum class LoadedFile
{
    None,
    Sample,
    SoundFont,
    Tuning,
};
LoadedFile loadedFileOf(const char* parameterName);

// Checks the file that writing text to entry would load, before it is
// written: the instrument only tells a musician "Load failed" and plays on
// without the file, where a tool must stop and say why. True for an entry
// that loads nothing and for an empty text (which clears); false with
// "cannot read FILE: REASON" or "FILE is not a ... file: REASON". Files are
// judged as the instrument reads them: samples by its own reader.
bool checkLoadedFile(ToolingClient_c& tooling, int entry, const std::string& text, std::string& error);

// Sets generator slot `slot` (1, 2) to the loop sampler and imports the
// SoundFont at file (made absolute) through the instrument's own import:
// the path written to the slot's import entry. False with a reason for a
// slot outside 1..2, a file that is not a SoundFont 2 file, or a plug-in
// whose entries are not these.
bool importSoundFont(ToolingClient_c& tooling, int slot, const std::string& file, std::string& error);

} // namespace Host
