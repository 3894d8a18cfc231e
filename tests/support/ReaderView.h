// What every reader of a player's values answers: the host's value and
// display of each host entry, the editor's value and display of each entry,
// the tooling channel's value, 0..1 form and display of each entry, and the
// program the host saves. A write that waits must be answered alike by all
// of them, and the same before and after it is made.
#pragma once

#include "Capacities.h"
#include "ToolingChannel.h"
#include "VdxString.h"
#include "VelaExtTable.h"
#include "VelaPlayer.h"

#include <string>
#include <vector>

namespace ReaderView {

struct View
{
    std::vector<float> hostValues;           // getParameter of each host entry
    std::vector<std::string> hostDisplays;   // effGetParamDisplay of each host entry
    std::vector<int> editorValues;           // getParaVal of each entry
    std::vector<std::string> editorDisplays; // getParaDispStr of each entry
    std::vector<std::string> tooling;        // the tooling channel's answer of each entry
    std::vector<unsigned char> program;      // effGetChunk of the program
};

// One tooling answer as text: value, 0..1 and display, or the refusal.
inline std::string toolingAnswer(VelaPlayer& p, int entry)
{
    Tooling::Request r;
    r.entry = entry;
    if (p.call(effVendorSpecific, Tooling::ChannelId, Tooling::opGet, &r) != Tooling::Done)
        return std::string("refused: ") + r.message;
    return "value=" + std::to_string(r.value) + " normalised=" + std::to_string(r.normalised) + " display=[" +
           r.display + "]";
}

// What the readers answer now; entries skips are left out (empty where
// they would be), the tooling channel is asked only when tooling is set
// (it is the slowest reader), and the program only when program is.
inline View viewOf(VelaPlayer& p, bool tooling = true, const std::vector<bool>& skips = {}, bool program = true)
{
    View v;
    AEffect* e = p.effect();
    Vela_c& vela = p.plugin();
    const auto skipped = [&](int i) { return i < static_cast<int>(skips.size()) && skips[i]; };
    for (int i = 0; i < e->numParams; ++i) {
        char text[ParameterTextAnswerSize + 1] = {};
        if (!skipped(i))
            p.call(effGetParamDisplay, i, 0, text);
        v.hostValues.push_back(skipped(i) ? 0.0f : e->getParameter(e, i));
        v.hostDisplays.emplace_back(text);
    }
    for (int i = 0; i < VelaExt::EntryCount; ++i) {
        Vdx::String_c shown;
        if (!skipped(i))
            vela.getParaDispStr(i, shown);
        v.editorValues.push_back(skipped(i) ? 0 : vela.getParaVal(i));
        v.editorDisplays.emplace_back(shown.c_str());
        v.tooling.push_back(tooling && !skipped(i) ? toolingAnswer(p, i) : std::string());
    }
    if (program)
        v.program = p.chunk(true);
    return v;
}

// Where two views differ, one phrase each; empty when they agree.
inline std::string differences(const View& a, const View& b)
{
    std::string out;
    const auto note = [&](const std::string& what) {
        // A few are enough to tell what went wrong.
        if (out.size() < 2000)
            out += what + "; ";
    };
    for (size_t i = 0; i < a.hostValues.size() && i < b.hostValues.size(); ++i) {
        if (a.hostValues[i] != b.hostValues[i])
            note("host value of " + std::to_string(i) + " (" + std::to_string(a.hostValues[i]) + " against " +
                 std::to_string(b.hostValues[i]) + ")");
        if (a.hostDisplays[i] != b.hostDisplays[i])
            note("host display of " + std::to_string(i) + " (" + a.hostDisplays[i] + " against " + b.hostDisplays[i] +
                 ")");
    }
    for (size_t i = 0; i < a.editorValues.size() && i < b.editorValues.size(); ++i) {
        if (a.editorValues[i] != b.editorValues[i])
            note("editor value of " + std::to_string(i) + " (" + std::to_string(a.editorValues[i]) + " against " +
                 std::to_string(b.editorValues[i]) + ")");
        if (a.editorDisplays[i] != b.editorDisplays[i])
            note("editor display of " + std::to_string(i) + " (" + a.editorDisplays[i] + " against " +
                 b.editorDisplays[i] + ")");
        if (a.tooling[i] != b.tooling[i])
            note("tooling answer of " + std::to_string(i) + " (" + a.tooling[i] + " against " + b.tooling[i] + ")");
    }
    if (a.program != b.program) {
        size_t at = 0;
        while (at < a.program.size() && at < b.program.size() && a.program[at] == b.program[at])
            ++at;
        note("saved program (from byte " + std::to_string(at) + ")");
    }
    return out;
}

} // namespace ReaderView
