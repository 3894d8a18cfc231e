// The editor and the engine of the plug-in, as a host drives them: host
// changes of a parameter reach its control, the keys the engine plays light
// on the keyboard page (host MIDI included), and a click on the on-screen
// keyboard sounds. Offscreen: the window tests do the same in a real window.
#include "CFrame.h"
#include "FileMenus.h"
#include "GuiTestViews.h"
#include "KeyboardBase.h"
#include "KnobsAndSliders.h"
#include "SignalMeasure.h"
#include "TestSupport.h"
#include "VelaEditor.h"
#include "VelaPages.h"
#include "VelaEditorPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

TEST(VelaEditorLink, AHostsChangeOfAParameterRedrawsItsControl)
{
    VelaEditorPlayer p;
    ASSERT_NE(p.editor, nullptr);
    ASSERT_TRUE(p.editor->isEditorOpen());
    AEffect* e = p.player.effect();
    CControlVx* volume = p.editor->getEdit(4).mainControl; // generator 1's volume knob
    ASSERT_NE(volume, nullptr);
    for (float v : {0.25f, 0.8f}) {
        e->setParameter(e, 4, v);
        p.idle();
        EXPECT_NEAR(volume->DispValue(), p.player.plugin().getParameterEdited(4), 1e-6f);
        EXPECT_NEAR(volume->DispValue(), v, 0.02f);
    }
    // A host that automates on its rendering thread: the request waits in
    // the idle ring and the control follows at the next idle.
    std::thread audio([&] {
        std::array<std::vector<float>, 2> out;
        p.player.render(0.01, out);
        e->setParameter(e, 4, 0.5f);
    });
    audio.join();
    p.idle();
    EXPECT_NEAR(volume->DispValue(), p.player.plugin().getParameterEdited(4), 1e-6f);
    EXPECT_NEAR(volume->DispValue(), 0.5f, 0.02f);
}

TEST(VelaEditorLink, AHostThatRendersOnItsUserInterfaceThreadStillSeesItsChangesDrawn)
{
    // An offline bounce on the host's user-interface thread: that thread
    // renders, automates and idles the editor. The marks a change leaves for
    // the idle side are drawn by that idle, not handed on to the next one
    // for ever.
    VelaEditorPlayer p;
    ASSERT_NE(p.editor, nullptr);
    AEffect* e = p.player.effect();
    CControlVx* volume = p.editor->getEdit(4).mainControl;
    ASSERT_NE(volume, nullptr);
    for (float v : {0.3f, 0.7f}) {
        p.render(0.01);
        e->setParameter(e, 4, v);
        p.render(0.01);
        p.idle();
        p.idle();
        EXPECT_NEAR(volume->DispValue(), v, 0.02f);
    }
}

TEST(VelaEditorLink, TheKeysPageLightsTheKeysTheEnginePlaysFromHostMidi)
{
    // Without the engine's timer, whose round (every 25 ms) would light the
    // key before the test's idle call on a slow run.
    VelaEditorPlayer p(false, VelaPlayer::withoutTimer());
    ASSERT_NE(p.editor, nullptr);
    CKeyboardBase* keys = p.editor->getKeyboard(0);
    ASSERT_NE(keys, nullptr);
    p.player.noteOn(60);
    p.render(0.02);
    EXPECT_EQ(keys->getKeyVelocity(60), 0) << "the key lights from the idle side";
    p.idle();
    EXPECT_EQ(keys->getKeyVelocity(60), 100);
    p.player.noteOff(60);
    p.render(0.02);
    p.idle();
    EXPECT_EQ(keys->getKeyVelocity(60), 0);
}

TEST(VelaEditorLink, AClickOnTheOnScreenKeyboardSounds)
{
    VelaEditorPlayer p;
    ASSERT_NE(p.editor, nullptr);
    // The keys page, where the keyboard stands at (58, 34) of the lower page
    // at y 348: a press on middle C (note 60, the fourth octave's first
    // white key) low on the key.
    p.player.plugin().setParaVal(604, 1);
    p.editor->setDirty(604, false);
    p.idle();
    CKeyboardBase* keys = p.editor->getKeyboard(0);
    ASSERT_NE(keys, nullptr);
    const CRect r = keys->getViewSize();
    const CPoint middleC(VelaPages::frame(VelaPages::KeysPage)->x + r.left + 7 * 18 * 2 + 5,
                         VelaPages::frame(VelaPages::KeysPage)->y + r.top + 80);
    CFrame* frame = p.editor->getFrame();
    ASSERT_NE(frame, nullptr);
    frame->platformMouseDown(middleC, kLButton);
    p.render(0.1);
    const double held = SignalMeasure::rms(p.rendered[0]);
    EXPECT_GT(held, 1e-3) << "the note sounds while the key is held";
    p.idle();
    EXPECT_GT(keys->getKeyVelocity(60), 0) << "and lights once the engine plays it";
    frame->platformMouseUp(middleC, 0);
    p.render(1.5);
    p.idle();
    EXPECT_EQ(keys->getKeyVelocity(60), 0);
}

TEST(VelaEditorLink, TheProgramMenusShowTheStartupProgramsWhenTheyLoadWithTheEditorOpen)
{
    // A data folder of its own: the start-up bank with three programs.
    const StartupPrograms programs{"Alpha", "Beta", "Gamma"};
    // The host opens the editor before the programs load: when it switches
    // the plug-in on, or when it asks for the program names first.
    for (const bool namesFirst : {false, true}) {
        Vela_c::setEditorFactory(&VelaEditor_c::create);
        EngineTestHost host;
        auto* vela = new Vela_c(EngineTestHost::callback, false);
        AEffect* e = vela->getAeffect();
        auto call = [e](int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.f) {
            return e->dispatcher(e, opcode, index, value, ptr, opt);
        };
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, VelaPlayer::Rate);
        call(effSetBlockSize, 0, VelaPlayer::Block);
        auto* editor = dynamic_cast<VelaEditor_c*>(vela->getEditor());
        ASSERT_NE(editor, nullptr);
        call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7fffffff}));
        auto text = [&](int index) {
            auto* menu = dynamic_cast<CMenuFileList*>(editor->getRecord(index).secondView);
            return menu ? std::string(menu->getText()) : std::string("(none)");
        };
        auto idle = [&] {
            call(effEditIdle);
            call(effIdle);
        };
        idle();
        EXPECT_EQ(text(636), "- - -") << "nothing loaded yet";
        if (namesFirst) {
            char name[kVstMaxProgNameLen + 1] = {};
            call(effGetProgramNameIndexed, 1, 0, name);
            EXPECT_STREQ(name, "Beta");
            idle();
        }
        call(effMainsChanged, 0, 1);
        idle();
        EXPECT_EQ(text(635), "Ambient Sounds") << namesFirst;
        EXPECT_EQ(text(636), "Alpha") << namesFirst;
        call(effEditClose);
        call(effMainsChanged, 0, 0);
        call(effClose); // the plug-in deletes itself
        Vela_c::setEditorFactory(nullptr);
    }
}

namespace {
// The host's view of the gestures: every automation lies inside an open
// gesture of its own index, no gesture ends that did not begin, and none is
// left open. Empty when all is well, else what went wrong.
std::string gestureFaults(const std::vector<EngineTestHost::ParameterCall>& calls)
{
    std::map<int, int> open;
    std::string faults;
    for (const auto& call : calls) {
        if (call.opcode == audioMasterBeginEdit) {
            ++open[call.index];
        } else if (call.opcode == audioMasterEndEdit) {
            if (--open[call.index] < 0)
                faults += " end of " + std::to_string(call.index) + " without a begin;";
        } else if (open[call.index] <= 0) {
            faults += " automation of " + std::to_string(call.index) + " outside a gesture;";
        }
    }
    for (const auto& [index, count] : open)
        if (count > 0)
            faults += " gesture of " + std::to_string(index) + " left open;";
    return faults;
}

// Every view of the built editor: the edit frame's and every exchangeable
// frame's, shown or not.
std::vector<CView*> allViews(VelaEditor_c& editor)
{
    std::vector<CView*> views;
    std::set<CView*> seen;
    std::vector<CViewContainer*> containers{editor.getEditFrame()};
    for (int n = 1; n < SynthEditor_c::MaxExchFrames; ++n)
        if (CModulFrameVx* f = editor.getExchFrame(n))
            containers.push_back(f);
    while (!containers.empty()) {
        CViewContainer* c = containers.back();
        containers.pop_back();
        for (int i = 0; i < c->getNbViews(); ++i) {
            CView* v = c->getView(i);
            if (!seen.insert(v).second)
                continue;
            if (v->isContainer())
                containers.push_back(static_cast<CViewContainer*>(v));
            else
                views.push_back(v);
        }
    }
    return views;
}
} // namespace

TEST(VelaEditorLink, EveryEditorChangeThatAutomatesIsInsideOneBalancedGesture)
{
    GuiTest::ManualClock clock;
    VelaEditorPlayer p;
    ASSERT_NE(p.editor, nullptr);
    EngineTestHost& host = p.player.testHost();
    // What a hand does to a control, each press ended by its release.
    enum Act
    {
        Click,
        RightClick,
        Drag,
        CommandClick,
        OptionRepeat,
        DoubleClick,
        Wheel,
        Pick // a menu's entry chosen from its list
    };
    const char* const actNames[] = {"click", "right click", "drag", "command-click", "option repeat",
                                    "double click", "wheel", "pick"};
    int controls = 0, menus = 0;
    for (CView* v : allViews(*p.editor)) {
        // File buttons open the desktop's dialog; text displays take keys.
        if (v->isTypeOf("CFileDialog4Vx") || !v->getMouseEnabled())
            continue;
        const bool isMenu = v->isTypeOf("COptionMenu");
        if (!isMenu && !v->isTypeOf("CControlVx"))
            continue;
        (isMenu ? menus : controls)++;
        const CRect r = v->getViewSize();
        const CPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        CFrame* frame = v->getFrame();
        for (int act = Click; act <= Pick; ++act) {
            host.takeParameterCalls();
            CPoint at = centre;
            auto press = [&](long buttons) {
                CPoint point = at;
                v->onMouseDown(point, buttons);
            };
            auto release = [&](long buttons) {
                CPoint point = at;
                v->onMouseUp(point, buttons);
            };
            switch (act) {
            case Click:
                press(kLButton);
                release(kLButton);
                break;
            case RightClick:
                press(kRButton);
                release(kRButton);
                break;
            case Drag: {
                press(kLButton);
                CPoint moved(centre.h + 7, centre.v - 9);
                v->onMouseMoved(moved, kLButton);
                at = moved;
                release(kLButton);
                break;
            }
            case CommandClick:
                press(kLButton | kControl);
                release(kLButton | kControl);
                break;
            case OptionRepeat:
                at = CPoint(centre.h, r.top);
                press(kLButton | kAlt);
                clock.advance(450);
                frame->fireTimers();
                release(kLButton | kAlt);
                break;
            case DoubleClick:
                press(kLButton);
                release(kLButton);
                press(kLButton | kDoubleClick);
                release(kLButton | kDoubleClick);
                break;
            case Wheel:
                v->onWheel(centre, 1.f, 0);
                break;
            case Pick:
                if (isMenu) {
                    auto* menu = static_cast<COptionMenu*>(v);
                    if (menu->getNbEntries() > 0)
                        menu->choose(menu, menu->getNbEntries() > 1 ? 1 : 0);
                }
                break;
            }
            // Clicks waiting out the double-click interval, repeats: done.
            clock.advance(1000);
            frame->fireTimers();
            frame->closeMenu();
            // The host's idle, as between its events: what the editor tells
            // the host there (a drag that ended) belongs to this act, and the
            // engine's timer never stands in for a host gone quiet.
            p.idle();
            const std::string faults = gestureFaults(host.takeParameterCalls());
            EXPECT_TRUE(faults.empty()) << actNames[act] << " on " << static_cast<CControl*>(v)->getTag() << ":"
                                        << faults;
        }
    }
    EXPECT_GT(controls, 0);
    EXPECT_GT(menus, 0);
}
