// The plug-in with its editor, as a host drives them: the editor factory
// registered as the plug-in registers it when it is loaded, the plug-in
// opened and switched on (VelaPlayer), and the editor open offscreen.
// Thread: the test's, as the host's user-interface thread.
#pragma once

#include "VelaEditor.h"
#include "VelaPlayer.h"

#include <array>
#include <cstdint>
#include <vector>

struct VelaEditorPlayer
{
    struct Factory
    {
        Factory() { Vela_c::setEditorFactory(&VelaEditor_c::create); }
        ~Factory() { Vela_c::setEditorFactory(nullptr); }
    } factory;
    VelaPlayer player;
    VelaEditor_c* editor = dynamic_cast<VelaEditor_c*>(player.plugin().getEditor());

    explicit VelaEditorPlayer(bool is51 = false, const VelaPlayer::Make& make = {})
        : player(VelaPlayer::Block, is51, make)
    {
        if (editor)
            player.call(effEditOpen, 0, 0, noWindow());
        idle();
    }
    ~VelaEditorPlayer() { player.call(effEditClose); }
    VelaEditorPlayer(const VelaEditorPlayer&) = delete;
    VelaEditorPlayer& operator=(const VelaEditorPlayer&) = delete;

    // A window handle that opens the editor without a display.
    static void* noWindow() { return reinterpret_cast<void*>(uintptr_t{0x7fffffff}); }
    // The host's user-interface loop: the editor's idle and the plug-in's.
    void idle()
    {
        player.call(effEditIdle);
        player.call(effIdle);
    }
    void render(double seconds)
    {
        std::array<std::vector<float>, 2> out;
        player.render(seconds, out);
        rendered = out;
    }
    // Shows upper page `upper` (0..6) and lower page `lower` (0 the mixer,
    // 1 the keys) as their selectors would; the full pass the switch asks
    // for is made too, so no later change rides on it.
    void show(int upper, int lower)
    {
        Vela_c& vela = player.plugin();
        vela.setParaVal(VelaEditor_c::EditPageIndex, upper);
        vela.setParaVal(LowerPageIndex, lower);
        editor->setDirty(VelaEditor_c::EditPageIndex, false);
        editor->setDirty(LowerPageIndex, false);
        idle();
        idle();
    }
    static constexpr int LowerPageIndex = 604;
    std::array<std::vector<float>, 2> rendered;
};
