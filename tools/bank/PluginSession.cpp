/*
 * Drives one loaded plug-in through the VST dispatcher for the bank tools. open() loads it, gives
 * it rate and block size and switches it on; close() switches it off before unloading. Programs
 * are asked and set through the dispatcher, while entries, presets and told messages go through
 * the tooling client bound to the same host. play() turns note spans into note-on and note-off
 * events, and playEvents() renders them on a separate thread, appending each output block to an
 * Audio before one idle call on the caller's thread; program changes poll program() between idle
 * calls until the plug-in reports the new one.
 */
#include "PluginSession.h"

#include "Guards.h"
#include "Render.h"

#include <cmath>
#include <thread>

namespace Bank {

namespace {

// Idle calls a queued program change may take before it counts as refused.
constexpr int ProgramIdleCalls = 8;
// External entries the instrument's settings part gives the preset paths:
// writing a path saves (619) or loads (620) the preset there.
constexpr int PresetSavePathEntry = 619;
constexpr int PresetLoadPathEntry = 620;

} // namespace

// tooling_ is built from *host_, which works only because host_ is declared before tooling_ and so
// is constructed first.
PluginSession::PluginSession(std::ostream* faultStream)
    : host_(std::make_unique<Host::PluginHost_c>(Host::HostSettings{true, faultStream})), tooling_(*host_)
{
}

PluginSession::~PluginSession()
{
    close();
}

bool PluginSession::open(const std::string& plugin, std::string& error)
{
    host_->setTimeline(Host::MidiSong{}, Rate);
    if (!host_->load(plugin, error))
        return false;
    const AEffect* e = host_->effect();
    // A rejected plug-in stays loaded with on_ false, so a later close() unloads it without
    // sending effMainsChanged off.
    if (e->numOutputs < 2 || e->numOutputs > Host::kMaxPins || !e->processReplacing)
        return error = plugin + " is no instrument with stereo outputs", false;
    // Rate and block size are given while the plug-in is still off, before effMainsChanged
    // switches it on, as VST expects.
    host_->dispatch(effOpen);
    host_->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(Rate));
    host_->dispatch(effSetBlockSize, 0, Block);
    host_->dispatch(effMainsChanged, 0, 1);
    on_ = true;
    return true;
}

void PluginSession::close()
{
    // Nothing loaded means nothing to close; the switch-off is sent only when open() got as far as
    // switching on.
    if (!host_->effect())
        return;
    if (on_)
        host_->dispatch(effMainsChanged, 0, 0);
    on_ = false;
    host_->close();
}

bool PluginSession::isOpen() const
{
    return host_->effect() != nullptr;
}

int PluginSession::outputs() const
{
    return host_->effect() ? host_->effect()->numOutputs : 0;
}

int PluginSession::programCount() const
{
    return host_->effect() ? host_->effect()->numPrograms : 0;
}

void PluginSession::idle(int calls)
{
    for (int i = 0; i < calls; ++i)
        host_->dispatch(effIdle);
}

void PluginSession::restart()
{
    host_->dispatch(effMainsChanged, 0, 0);
    host_->dispatch(effMainsChanged, 0, 1);
    idle();
}

int PluginSession::program()
{
    return static_cast<int>(host_->dispatch(effGetProgram));
}

std::string PluginSession::programName()
{
    return host_->queryText(effGetProgramName, 0, 0, Host::kProgramNameBytes);
}

std::string PluginSession::programNameIndexed(int p)
{
    intptr_t answer = 0;
    // The answer flag tells whether the plug-in handled the request; without it, whatever text
    // came back is dropped.
    std::string name = host_->queryText(effGetProgramNameIndexed, p, -1, Host::kProgramNameBytes, &answer);
    return answer ? name : std::string();
}

bool PluginSession::setProgram(int p)
{
    // The change may be applied only on the idle side, so program() is polled with up to
    // ProgramIdleCalls (8) idle calls, stopping as soon as it reports p.
    host_->dispatch(effSetProgram, 0, p);
    for (int i = 0; i < ProgramIdleCalls && program() != p; ++i)
        idle();
    return program() == p;
}

bool PluginSession::midiProgramChange(int p)
{
    Host::TimedMidi change;
    // 0xC0 is program change on channel 1; p is masked to 0..127.
    change.data[0] = 0xC0;
    change.data[1] = static_cast<uint8_t>(p & 0x7F);
    change.size = 2;
    // One block of Block / Rate seconds (256 frames, about 5.3 ms) is rendered only to deliver the
    // event; its audio is discarded.
    playEvents({change}, Block / Rate);
    for (int i = 0; i < ProgramIdleCalls && program() != p; ++i)
        idle();
    return program() == p;
}

bool PluginSession::settle()
{
    Tooling::Request answer;
    return tooling_.settle(true, answer) == Host::ToolingClient_c::Settled::Done;
}

int PluginSession::toldCount()
{
    Tooling::Request answer;
    std::string error;
    // Index -1 asks for the count, which comes back in value; a failed request counts as 0.
    return tooling_.toldMessage(-1, answer, error) ? answer.value : 0;
}

std::vector<std::string> PluginSession::toldSince(int from)
{
    std::vector<std::string> told;
    const int count = toldCount();
    // A `from` at or past the count gives an empty list; messages whose request fails are skipped.
    for (int k = from; k < count; ++k) {
        Tooling::Request answer;
        std::string error;
        if (tooling_.toldMessage(k, answer, error))
            told.push_back(std::string(answer.display) + ": " + answer.text);
    }
    return told;
}

bool PluginSession::hasToolingChannel()
{
    return tooling_.available();
}

bool PluginSession::get(int index, Tooling::Request& entry, std::string& error)
{
    return tooling_.get(index, entry, error);
}

bool PluginSession::setValue(int index, int value, Tooling::Request& entry, std::string& error)
{
    return tooling_.setValue(index, value, entry, error);
}

bool PluginSession::setText(int index, const std::string& text, Tooling::Request& entry, std::string& error)
{
    return tooling_.setText(index, text, entry, error);
}

bool PluginSession::exportPreset(const std::string& path, std::string& error)
{
    Tooling::Request entry;
    return tooling_.setText(PresetSavePathEntry, path, entry, error);
}

bool PluginSession::importPreset(const std::string& path, std::string& error)
{
    Tooling::Request entry;
    return tooling_.setText(PresetLoadPathEntry, path, entry, error);
}

Audio PluginSession::play(const std::vector<NoteSpan>& notes, double seconds)
{
    std::vector<Host::TimedMidi> events;
    for (const NoteSpan& n : notes) {
        Host::TimedMidi on;
        // Times become frames by rounding: on at 0.5 s is frame 24000 at 48 kHz.
        on.frame = std::llround(n.on * Rate);
        on.data[0] = 0x90;
        on.data[1] = static_cast<uint8_t>(n.key & 0x7F);
        on.data[2] = static_cast<uint8_t>(n.velocity & 0x7F);
        on.size = 3;
        // The note-off copies the note-on's key and size, with status 0x80 and velocity 0.
        Host::TimedMidi off = on;
        off.frame = std::llround(n.off * Rate);
        off.data[0] = 0x80;
        off.data[2] = 0;
        events.push_back(on);
        events.push_back(off);
    }
    return playEvents(std::move(events), seconds);
}

Audio PluginSession::playEvents(std::vector<Host::TimedMidi> events, double seconds)
{
    Audio audio;
    audio.rate = Rate;
    const int outs = outputs();
    // channels is sized to the output count first, so a plug-in with no outputs gets an Audio
    // without channels and no render.
    audio.channels.assign(static_cast<size_t>(std::max(outs, 0)), {});
    if (outs < 1)
        return audio;
    Host::EventScheduler_c scheduler(std::move(events));
    Host::RenderSettings settings;
    settings.sampleRate = Rate;
    settings.blockFrames = Block;
    // Rounded like the note times: 2.5 s renders 120000 frames.
    settings.totalFrames = std::llround(seconds * Rate);
    // Idle calls come from this thread, after the render, as from a host's
    // user-interface thread.
    settings.supplyIdle = false;
    // The render runs on a thread of its own, as a host's audio thread: the
    // plug-in keeps the tooling channel and its other user-interface work
    // off the thread that renders, and this thread stays the other one.
    std::thread audioThread([&] {
        Host::RenderStats stats;
        std::string error;
        Host::renderBlocks(
            *host_, scheduler, settings,
            [&](const float* const* data, int count, int frames) {
                // Each block's frames are appended to its channel, outputs beyond `outs` are
                // ignored, and true lets the render go on.
                for (int c = 0; c < count && c < outs; ++c)
                    audio.channels[static_cast<size_t>(c)].insert(audio.channels[static_cast<size_t>(c)].end(),
                                                                  data[c], data[c] + frames);
                return true;
            },
            stats, error);
    });
    // audio is shared with the render thread by reference; it is read only after join, so the two
    // threads never touch it at once.
    audioThread.join();
    idle();
    return audio;
}

} // namespace Bank
