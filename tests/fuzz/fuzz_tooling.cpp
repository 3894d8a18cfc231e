// Feeds arbitrary sequences of tooling-channel requests to the instrument,
// as a tool (or a hostile caller) would send them, with blocks rendered
// between them: operations known and unknown, entries in and out of range,
// values and normalised values anywhere (NaN included), texts of any length
// and termination, commands with any number. Every input starts from the
// same state (the plug-in's own bank chunk, loaded back).
// What must hold:
// - every answer is Done or Refused; a refusal says why (a status and a
//   message), a carried-out write leaves the entry within its range;
// - every rendered sample is finite.
// Files: the plug-in keeps its settings in a folder of its own, and every
// text written starts with that folder (a text entry may name a file to
// write), never the user's folders or the one the fuzzer runs in.
#include "ToolingChannel.h"
#include "Vela.h"
#include "VstInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    if (opcode == audioMasterVersion)
        return 2400;
    // Idle comes from the fuzzer's own thread, so the engine's timer keeps out.
    if (opcode == audioMasterCanDo && ptr && std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0)
        return 1;
    return 0;
}

constexpr int Frames = 128;

struct Plugin
{
    Plugin()
    {
        // A folder of our own for settings and for any file an entry names.
        char made[] = "/tmp/tessel-fuzz-tooling-XXXXXX";
        if (mkdtemp(made)) {
            folder = made;
            setenv("XDG_CONFIG_HOME", made, 1);
            setenv("XDG_DATA_HOME", made, 1);
        }
        setenv("DISPLAY", "", 1);
        setenv("WAYLAND_DISPLAY", "", 1);
        vela = new Vela_c(&host, false);
        e = vela->getAeffect();
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(effSetBlockSize, 0, Frames);
        call(effMainsChanged, 0, 1);
        void* data = nullptr;
        const intptr_t size = call(effGetChunk, 0, 0, &data);
        if (size > 0 && data)
            bank.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    void restore()
    {
        std::vector<unsigned char> copy = bank;
        if (!copy.empty())
            call(effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
    }
    void render(int blocks, bool withNote, int key)
    {
        if (withNote) {
            VstMidiEvent m{};
            m.type = kVstMidiType;
            m.byteSize = sizeof m;
            m.midiData[0] = static_cast<char>(0x90);
            m.midiData[1] = static_cast<char>(key & 0x7F);
            m.midiData[2] = 100;
            VstEvents list{};
            list.numEvents = 1;
            list.events[0] = reinterpret_cast<VstEvent*>(&m);
            call(effProcessEvents, 0, 0, &list);
        }
        float left[Frames];
        float right[Frames];
        float* outs[2] = {left, right};
        for (int b = 0; b < blocks; ++b) {
            e->processReplacing(e, nullptr, outs, Frames);
            for (float* out : outs)
                for (int i = 0; i < Frames; ++i)
                    if (!std::isfinite(out[i])) {
                        std::fprintf(stderr, "non-finite sample after a tooling request\n");
                        std::abort();
                    }
        }
    }
    Vela_c* vela = nullptr;
    AEffect* e = nullptr;
    std::vector<unsigned char> bank;
    std::string folder = "/tmp";
};

// Reads the input front to back; past its end everything reads 0.
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    int32_t int32()
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<uint32_t>(byte()) << (8 * k);
        return static_cast<int32_t>(v);
    }
};

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "tooling channel: %s\n", what);
        std::abort();
    }
}

void request(Plugin& p, Reader& in)
{
    using namespace Tooling;
    Request r;
    const uint8_t kind = in.byte();
    // Mostly the six operations, now and then one that is none.
    const int32_t operation = kind < 240 ? 1 + kind % 6 : static_cast<int32_t>(in.int32());
    // Entries mostly in range (967 of them), some outside it.
    const uint16_t w = in.word();
    r.entry = w < 60000 ? w % 1000 : static_cast<int32_t>(w) - 65536 + (w & 1 ? 0 : 70000);
    const uint8_t how = in.byte();
    switch (how % 4) {
    case 0:
        r.value = in.byte() - 8;
        break;
    case 1:
        r.value = static_cast<int16_t>(in.word());
        break;
    default:
        r.value = in.int32();
        break;
    }
    const uint16_t n = in.word();
    if (n == 0xFFFF)
        r.normalised = std::nanf("");
    else if (n >= 0xFF00)
        r.normalised = (n & 1) ? -1.0f : 2.0f;
    else
        r.normalised = static_cast<float>(n) / 65279.0f;
    r.index = (how & 0x80) ? in.byte() - 2 : -1;
    // A text: our folder, then its length of bytes (no '/': names stay in
    // our folder), and now and then no terminator at all.
    const size_t length = in.byte() * (how & 0x40 ? 8u : 1u);
    size_t k = std::min(p.folder.size() + 1, sizeof r.text - 1);
    std::memcpy(r.text, (p.folder + "/").data(), k);
    for (size_t taken = 0; taken < length && k < sizeof r.text; ++taken, ++k) {
        const char c = static_cast<char>(in.byte());
        r.text[k] = c == '/' ? '_' : c;
    }
    if (!(how & 0x20) && k < sizeof r.text)
        r.text[k] = 0;
    // Now and then a record of the wrong size or version.
    if ((how & 0x1C) == 0x1C)
        r.size = sizeof(Request) - 4;
    else if ((how & 0x1C) == 0x18)
        r.version = RequestVersion + 1;
    const bool wellFormed = r.size == static_cast<int32_t>(sizeof(Request)) && r.version == RequestVersion;

    const intptr_t answer = p.call(effVendorSpecific, ChannelId, operation, &r);
    check(answer == Done || answer == Refused, "an answer that is neither Done nor Refused");
    if (!wellFormed) {
        check(answer == Refused, "a record of the wrong size or version was taken");
        return;
    }
    if (answer == Refused) {
        check(r.status != stOk, "a refusal without a status");
        check(std::memchr(r.message, 0, sizeof r.message) != nullptr, "a message without its end");
        check(r.message[0] != 0, "a refusal without a reason");
        return;
    }
    check(std::memchr(r.text, 0, sizeof r.text) != nullptr, "an answer text without its end");
    if ((operation == opSetValue || operation == opSetNormalised) && !r.isText)
        check(r.value >= r.low && r.value <= r.high, "a written entry outside its range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Plugin plugin;
    plugin.restore();
    Reader in{data, size};
    int requests = 0;
    while (in.more() && requests < 64) {
        const uint8_t step = in.byte();
        if (step < 200) {
            request(plugin, in);
            ++requests;
        } else if (step < 250) {
            plugin.render(1 + step % 4, step & 1, in.byte());
        } else {
            plugin.call(effIdle);
            plugin.call(effEditIdle);
        }
    }
    plugin.render(2, true, 60);
    return 0;
}
