// The editor beside automation: open on the effects page, drawn by another
// thread's idle calls and the engine's timer, it never moves a routing or
// an effect type off the block it belongs to; and a host thread that
// rendered and then drives the editor takes the user interface's locks.
#include "AutomationPhrase.h"
#include "TestSupport.h"
#include "VelaEditor.h"
#include "VelaPlayer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using AutomationPhrase::Idle;

// The plug-in (idle as given) with its editor open offscreen on the
// effects page, as a host shows it.
struct WithEditor
{
    explicit WithEditor(Idle idle) : player(VelaPlayer::Block, false, AutomationPhrase::idleAs(idle))
    {
        editor = dynamic_cast<VelaEditor_c*>(player.plugin().getEditor());
        if (!editor)
            return;
        player.call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7fffffff}));
        player.plugin().setParaVal(VelaEditor_c::EditPageIndex, EffectsPage);
        editor->setDirty(VelaEditor_c::EditPageIndex, false);
        player.call(effEditIdle);
    }
    ~WithEditor() { player.call(effEditClose); }
    WithEditor(const WithEditor&) = delete;
    WithEditor& operator=(const WithEditor&) = delete;

    static constexpr int EffectsPage = 4;
    struct Factory
    {
        Factory() { Vela_c::setEditorFactory(&VelaEditor_c::create); }
        ~Factory() { Vela_c::setEditorFactory(nullptr); }
    } factory;
    VelaPlayer player;
    VelaEditor_c* editor = nullptr;
};

} // namespace

// The phrase renders the very same samples with no other thread, no idle
// work and no editor, as with the editor open on the effects page, idled
// by another thread that also asks for displays and by the engine's timer.
TEST(AutomatedStructureEditor, ThePhraseRendersTheSameBesideTheEditorOnTheEffectsPage)
{
    std::vector<float> reference;
    {
        VelaPlayer p(VelaPlayer::Block, false, AutomationPhrase::idleAs(Idle::None));
        AutomationPhrase::prepare(p);
        reference = AutomationPhrase::render(p);
    }
    WithEditor beside(Idle::Timer);
    ASSERT_NE(beside.editor, nullptr);
    AutomationPhrase::prepare(beside.player);
    std::vector<float> drawn;
    {
        AutomationPhrase::Asker asker(beside.player, true);
        drawn = AutomationPhrase::render(beside.player);
    }
    EXPECT_EQ(AutomationPhrase::differences(drawn, reference), "") << "samples that differ beside the editor";
}

// A host that renders its first blocks on its user-interface thread (a
// warm-up, an offline bounce) and then opens the editor there, picks
// programs, loads chunks, reads displays and closes the editor, while the
// engine's timer does its rounds: every one of those calls is the user
// interface's and takes its locks there (the ThreadSanitizer build reports
// any race), and the audio goes on afterwards.
TEST(AutomatedStructureEditor, AThreadThatRenderedThenDrivesTheEditorAndPrograms)
{
    StartupPrograms folder{"Alpha", "Beta", "Gamma"};
    WithEditor::Factory factory;
    VelaPlayer p(VelaPlayer::Block, false, AutomationPhrase::idleAs(Idle::Timer));
    std::array<std::vector<float>, 2> out;
    p.render(10.0 * VelaPlayer::Block / VelaPlayer::Rate, out);
    const std::vector<unsigned char> program = p.chunk(true);
    const int rounds = TestSupport::Sanitized ? 3 : 10;
    char text[ParameterTextAnswerSize];
    for (int n = 0; n < rounds; ++n) {
        ASSERT_NE(p.call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7fffffff})), 0);
        for (int page = 0; page < 7; ++page) {
            p.plugin().setParaVal(VelaEditor_c::EditPageIndex, page);
            p.call(effEditIdle);
            p.call(effSetProgram, 0, (n + page) % 3);
            p.call(effIdle);
            p.call(effGetParamDisplay, (n * 37 + page) % NumHostParameters, 0, text);
        }
        std::vector<unsigned char> copy = program;
        p.call(effSetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data());
        p.call(effEditIdle);
        p.call(effEditClose);
    }
    out[0].clear();
    p.render(10.0 * VelaPlayer::Block / VelaPlayer::Rate, out);
    bool finite = true;
    for (const float x : out[0])
        finite = finite && std::isfinite(x);
    EXPECT_TRUE(finite);
}
