/*
 * Tests for the SynthEditor_c editor base, run through TestEditor and the Rig fixture, which pairs
 * an editor whose frame exists at once with an engine that records every call. The areas covered
 * are the static picture store and its instance count, opening and drawing offscreen, switching to
 * the back frame, the dirty queue, control records, keyboards, gestures, key routing, and closing
 * while a press is open. Many checks read the engine's calls as a string of letters: b is a begin,
 * s a set, p a step and e an end.
 */
#include "CBitmap.h"
#include "CFrame.h"
#include "CVSTGUITimer.h"
#include "EditorTestRig.h"
#include "GuiKeys.h"
#include "GuiTestViews.h"
#include "VstInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

using EditorTest::Rig;
using EditorTest::TestEditor;

// The store's ids run from 0 through 600. Each of those loads a picture, and the ids just outside
// that range, 601 and -1, give null.
TEST(SynthEditor, EveryStoreIdHasAPictureAndOthersNone)
{
    RegistryTest::MapTestEngine engine;
    TestEditor editor(&engine);
    for (int id = 0; id <= 600; ++id)
        EXPECT_NE(SynthEditor_c::loadBitmap(id), nullptr) << id;
    EXPECT_EQ(SynthEditor_c::loadBitmap(601), nullptr);
    EXPECT_EQ(SynthEditor_c::loadBitmap(-1), nullptr);
}

TEST(SynthEditor, TwoEditorsShareThePictureStore)
{
    RegistryTest::MapTestEngine engine;
    // The instance count is static and shared with other tests, so it is compared against this
    // baseline rather than against zero.
    const int64_t before = SynthEditor_c::getInstanceCount();
    auto first = std::make_unique<TestEditor>(&engine);
    auto second = std::make_unique<TestEditor>(&engine);
    EXPECT_EQ(SynthEditor_c::getInstanceCount(), before + 2);
    CBitmap* main = SynthEditor_c::loadBitmap(128);
    // Pointer equality of two loads of the same id shows the store loads each picture once.
    EXPECT_EQ(main, SynthEditor_c::loadBitmap(128)) << "loaded once";
    first->open(nullptr);
    second->open(nullptr);
    // Destroying one editor must not free a picture the other still draws with, and the pixel
    // check below proves that.
    first.reset();
    // The survivor still draws with the shared picture.
    second->idle();
    const CColor want = main->getPixel(30, 20);
    EXPECT_EQ(second->getFrame()->getBackBuffer()->getPixel(30, 20), want);
    second.reset();
    // Both destructions bring the count back to the baseline.
    EXPECT_EQ(SynthEditor_c::getInstanceCount(), before);
}

TEST(SynthEditor, OpensDrawsAndClosesOffscreen)
{
    Rig rig;
    TestEditor& e = rig.editor;
    ASSERT_NE(e.getFrame(), nullptr);
    ERect* rect = nullptr;
    ASSERT_TRUE(e.getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, e.getWidth());
    EXPECT_EQ(rect->bottom - rect->top, e.getHeight());
    EXPECT_TRUE(e.getFrame()->isChild(e.getEditFrame()));
    EXPECT_STREQ(e.getEditFrame()->getName(), "MainEditFrame");
    // This editor is built without a back picture id, so no back frame is made.
    EXPECT_EQ(e.getBackFrame(), nullptr) << "no back picture, no back frame";

    e.idle();
    CBitmap* main = SynthEditor_c::loadBitmap(128);
    // The corners and two inner points of the back buffer must match picture 128 after one idle
    // pass.
    for (CPoint p : {CPoint(1, 1), CPoint(20, 20), CPoint(400, 300), CPoint(e.getWidth() - 1, e.getHeight() - 1)})
        EXPECT_EQ(e.getFrame()->getBackBuffer()->getPixel(p.h, p.v), main->getPixel(p.h, p.v)) << p.h << "," << p.v;

    e.close();
    EXPECT_EQ(e.getFrame(), nullptr);
    EXPECT_FALSE(e.isEditorOpen());
    // An idle pass on a closed editor has no frame to work on and must return without harm.
    e.idle(); // nothing to do, nothing to crash
    EXPECT_TRUE(e.open(nullptr)) << "the host may open again";
    EXPECT_NE(e.getFrame(), nullptr);
}

TEST(SynthEditor, BackFrameSwitchesTheWindowSize)
{
    RegistryTest::MapTestEngine engine;
    // Passing 200 as the back picture id makes the editor build a back frame, which stays detached
    // until switchBack.
    TestEditor e(&engine, 200);
    e.open(nullptr);
    ASSERT_NE(e.getBackFrame(), nullptr);
    EXPECT_FALSE(e.getFrame()->isChild(e.getBackFrame())) << "made, not shown";
    e.switchBack();
    EXPECT_TRUE(e.isBackShown());
    EXPECT_TRUE(e.getFrame()->isChild(e.getBackFrame()));
    EXPECT_FALSE(e.getFrame()->isChild(e.getEditFrame()));
    // The window width follows the shown picture: picture 200's width while the back frame shows,
    // and picture 128's otherwise.
    EXPECT_EQ(e.getWidth(), SynthEditor_c::loadBitmap(200)->getWidth());
    e.switchBack();
    EXPECT_FALSE(e.isBackShown());
    EXPECT_TRUE(e.getFrame()->isChild(e.getEditFrame()));
    EXPECT_EQ(e.getWidth(), SynthEditor_c::loadBitmap(128)->getWidth());
    // The third switch leaves the back frame shown, so that close is tested in that state.
    e.switchBack();
    e.close(); // with the back frame shown
}

TEST(SynthEditor, DirtyQueueBatchesAndFallsBackToAFullRedraw)
{
    Rig rig;
    TestEditor& e = rig.editor;
    e.idle();
    e.updated.clear();

    e.setDirty(5, false);
    e.setDirty(5, false);
    e.setDirty(9, false);
    e.idle();
    // The repeated 5 is queued only once, and the pass handles the indices in reverse order of
    // queuing, so 9 comes before 5.
    EXPECT_EQ(e.updated, (std::vector<int>{9, 5})) << "once each, last queued first";
    EXPECT_EQ(e.fullPasses, 0);

    e.updated.clear();
    // Sixty-four distinct indices still fit in the queue and are redrawn one by one without a full
    // pass.
    for (int i = 0; i < 64; ++i)
        e.setDirty(100 + i, false);
    EXPECT_FALSE(e.getFullRedraw());
    e.idle();
    EXPECT_EQ(e.updated.size(), 64u);
    EXPECT_EQ(e.fullPasses, 0);

    e.updated.clear();
    for (int i = 0; i < 65; ++i)
        e.setDirty(200 + i, false);
    // The sixty-fifth index drops the queue and asks for one full pass instead, so updated stays
    // empty.
    EXPECT_TRUE(e.getFullRedraw()) << "the 65th index asks for a full redraw";
    e.idle();
    EXPECT_EQ(e.fullPasses, 1);
    EXPECT_TRUE(e.updated.empty());
    EXPECT_EQ(e.getDirtyCount(), 0);

    e.close();
    // Once closed, neither an index nor a full redraw request is queued.
    e.setDirty(3, false);
    e.setDirty();
    EXPECT_EQ(e.getDirtyCount(), 0) << "a closed editor queues nothing";
    EXPECT_FALSE(e.getFullRedraw());
}

TEST(SynthEditor, ControlRecordsFollowTheFontColourAndEndTheirPresses)
{
    Rig rig;
    TestEditor& e = rig.editor;
    auto* control = new CControlVx(CRect(10, 10, 50, 30), &e, 7);
    e.getEditFrame()->addView(control);
    // Setting the record's control is what lets setFontColorRGB and mouseUpAllControls reach this
    // control.
    e.getRecord(7).control = control;
    e.setFontColorRGB(10, 20, 30, 255);
    EXPECT_EQ(control->getDrawColor(), (CColor{10, 20, 30, 255}));
    CPoint p(20, 20);
    control->onMouseDown(p, kLButton);
    EXPECT_TRUE(control->isMouseDown());
    e.mouseUpAllControls();
    EXPECT_FALSE(control->isMouseDown());
}

namespace {
struct TestKeyboard : CKeyboardBase
{
    using CKeyboardBase::CKeyboardBase;
    // A minimal concrete keyboard, so the behaviour of the base class can be tested on its own.
    bool getKeyVelo(int, int, Note_c*) override { return false; }
};

NoteC_c noteOf(int note, int velocity, int channel)
{
    NoteC_c n;
    n.set(note, velocity, channel);
    return n;
}
} // namespace

TEST(SynthEditor, KeyboardsShowTheNotesOfTheirChannel)
{
    RegistryTest::MapTestEngine engine;
    TestEditor e(&engine, 200);
    e.open(nullptr);
    TestKeyboard* keys[3];
    for (int k = 0; k < 3; ++k) {
        // Keyboard k gets id 900 + k and is registered in slot k.
        keys[k] = new TestKeyboard(CRect(0, 10 * k, 100, 10 * k + 10), &e, 900 + k);
        e.getEditFrame()->addView(keys[k]);
        e.setKeyboard(k, keys[k]);
    }
    struct Case
    {
        bool all;
        int note, velocity, channel;
        int lit[3];
        const char* what;
    };
    // Without the all flag, a note lights only the keyboard whose slot equals the note's channel,
    // so channel 3 lights nothing when there are three slots. With the flag, every keyboard shows
    // the note's velocity.
    const Case cases[] = {
        {false, 60, 100, 1, {0, 100, 0}, "channel 1 lights keyboard 1"},
        {false, 62, 90, 3, {0, 0, 0}, "channel 3 shows on no keyboard"},
        {true, 62, 90, 3, {90, 90, 90}, "all: every keyboard"},
    };
    for (const Case& c : cases) {
        e.noteOn(c.all, noteOf(c.note, c.velocity, c.channel));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(keys[k]->getKeyVelocity(c.note), c.lit[k]) << c.what << ", keyboard " << k;
    }
    // The first case dirties keyboard 1 and the third dirties all three, yet each index is queued
    // once, which gives a count of 3.
    EXPECT_EQ(e.getDirtyCount(), 3) << "each keyboard's index queued once";

    e.allNotesOff();
    EXPECT_EQ(keys[1]->getKeyVelocity(60), 0);
    // Both numbers are out of range. The note 200 and velocity 300 are each clamped to 127.
    keys[0]->setKey(200, 300);
    EXPECT_EQ(keys[0]->getKeyVelocity(127), 127) << "clamped";

    e.switchBack();
    e.noteOn(false, noteOf(64, 80, 0));
    // While the back frame is shown, note-ons are dropped.
    EXPECT_EQ(keys[0]->getKeyVelocity(64), 0) << "not while the back frame is shown";
    EXPECT_TRUE(keys[0]->onWheel(CPoint(1, 1), 1.f, 0)) << "keyboards take no wheel steps";
}

TEST(SynthEditor, ControlsReachTheEngineThroughTheEditor)
{
    struct Knob : CControlVx
    {
        using CControlVx::CControlVx;
        // The value is x / 100, so a press at x = 40 sets 0.4.
        float valueFromPoint(CPoint& where) override { return static_cast<float>(where.h) / 100.f; }
    };
    struct Case
    {
        const char* what;
        long buttons;      // 0: a wheel step up instead of a press
        const char* calls; // b begin, s set, p step, e end
        float value;       // of the set, or the step's direction
    };
    const Case cases[] = {
        {"a press sets the value inside one gesture", kLButton, "bse", 0.4f},
        {"a wheel step steps once, never sets", 0, "bpe", 1.f},
        {"option in the lower half steps down", kLButton | kAlt, "bpe", -1.f},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto* knob = new Knob(CRect(0, 0, 100, 20), &rig.editor, 12);
        knob->setType(5);
        rig.editor.getEditFrame()->addView(knob);
        if (c.buttons) {
            // The point (40, 15) lies in the lower half of the 20-pixel-high knob. With option
            // held this gives a step down of -1, and without option it gives a set of 0.4.
            rig.editor.getFrame()->platformMouseDown(CPoint(40, 15), c.buttons);
            rig.editor.getFrame()->platformMouseUp(CPoint(40, 15), c.buttons);
        } else {
            rig.editor.getFrame()->platformWheel(CPoint(40, 15), 1.f, 0);
        }
        EXPECT_EQ(rig.engine.kinds(), c.calls) << c.what;
        for (const auto& call : rig.engine.calls)
            EXPECT_EQ(call.index, 12) << c.what;
        // Only the three-call cases carry a value, and it lives in the middle call.
        if (rig.engine.calls.size() == 3) {
            EXPECT_FLOAT_EQ(rig.engine.calls[1].value, c.value) << c.what;
        }
    }
}

TEST(SynthEditor, ADragOnAPageOfARuleLastsAcrossIdlesAndFullRedraws)
{
    struct Knob : CControlVx
    {
        using CControlVx::CControlVx;
        float valueFromPoint(CPoint& where) override { return static_cast<float>(where.h) / 100.f; }
    };
    Rig rig;
    TestEditor& e = rig.editor;
    CBitmap* tile = SynthEditor_c::loadBitmap(300);
    // Frame 1 holds the page, and frames 10 and 11 are the candidates that entry 500's rule
    // chooses between.
    for (int n : {1, 10, 11})
        e.createExchFrame(n, 0, 0, tile, "panel");
    e.getEditFrame()->addView(e.getExchFrame(1));
    e.defineDepMod(500, 1, 10, 11);
    e.values[500] = 0;
    // With entry 500 at 0, updating every rule attaches panel 10, which the last check confirms is
    // still attached after the drag.
    e.updateDepMod(-1);
    auto* knob = new Knob(CRect(0, 0, 30, 10), &e, 12);
    knob->setType(5);
    e.getExchFrame(10)->addView(knob);
    e.idle();
    const int passesBefore = e.fullPasses;

    CFrame* frame = e.getFrame();
    frame->platformMouseDown(CPoint(5, 5), kLButton);
    for (CCoord x : {10, 15, 20}) {
        e.setDirty(); // a full redraw during the drag re-selects the shown page
        e.idle();
        frame->platformMouseMoved(CPoint(x, 5), kLButton);
    }
    e.idle();
    frame->platformMouseUp(CPoint(20, 5), kLButton);
    // The press itself gives b and s, each of the three moves adds an s, and the release closes
    // the gesture with e. So a full pass that re-selects the panel must not drop the press.
    EXPECT_EQ(rig.engine.kinds(), "bsssse") << "every move arrives and the gesture closes once";
    EXPECT_FALSE(knob->isMouseDown());
    // Each setDirty() inside the loop costs exactly one full pass, three in all.
    EXPECT_EQ(e.fullPasses, passesBefore + 3) << "one full pass per request";
    e.idle();
    e.idle();
    EXPECT_EQ(e.fullPasses, passesBefore + 3) << "a full pass does not ask for the next one";
    EXPECT_TRUE(e.getExchFrame(10)->isAttached(frame));
}

TEST(SynthEditor, KeysGoToAnEditedTextFirstOtherwiseToTheEngine)
{
    Rig rig;
    TestEditor& e = rig.editor;
    // A text field with no listener and the initial text "ab".
    auto* text = new CTextEdit(CRect(10, 10, 110, 30), nullptr, 3, "ab");
    e.getEditFrame()->addView(text);
    CFrame* frame = e.getFrame();
    VstKeyCode left{0, kVKeyLeft, 0};
    VstKeyCode x{'x', 0, 0};
    VstKeyCode ret{0, kVKeyReturn, 0};

    e.onKeyDown(left);
    ASSERT_EQ(rig.engine.commands.size(), 1u) << "without an edit a key is command 5";
    EXPECT_EQ(rig.engine.commands[0].command, 5);
    // With no text being edited, a key goes to the engine as command 5, with the virtual key as
    // its value.
    EXPECT_EQ(rig.engine.commands[0].value, kVKeyLeft);
    frame->windowKeyDown(x);
    EXPECT_EQ(rig.engine.commands.size(), 2u) << "a key typed into the window takes the same way";
    EXPECT_STREQ(text->getText(), "ab");

    // The click starts the edit, and after that the frame reports that it wants keys.
    frame->platformMouseDown(CPoint(20, 20), kLButton);
    frame->platformMouseUp(CPoint(20, 20), kLButton);
    ASSERT_TRUE(text->isEditing());
    EXPECT_TRUE(frame->wantsKeys());
    EXPECT_TRUE(e.onKeyDown(x));
    frame->windowKeyDown(x);
    // Both routes, the editor's onKeyDown and the window's key event, insert an x.
    EXPECT_STREQ(text->getText(), "abxx");
    EXPECT_TRUE(e.onKeyDown(ret));
    // Return ends the edit, and no engine command was sent while the text took the keys.
    EXPECT_FALSE(text->isEditing());
    EXPECT_EQ(rig.engine.commands.size(), 2u) << "the text took every key while it was edited";
    e.onKeyDown(left);
    EXPECT_EQ(rig.engine.commands.size(), 3u);
}

namespace {
// A knob whose value follows the mouse across its width.
struct DragKnob : CControlVx
{
    using CControlVx::CControlVx;
    // The value is x / 100, the same mapping as the other test knobs.
    float valueFromPoint(CPoint& where) override { return static_cast<float>(where.h) / 100.f; }
};

// An editor whose close can be asked for from inside its own idle pass: from
// the pass's redraw of one index, or from a timer of its frame (the frame's
// pass, where the window's events reach the controls).
struct ClosingEditor : TestEditor
{
    using TestEditor::TestEditor;
    // The value -1 asks for no close. It is reset before close() runs, so a later redraw of the
    // same index cannot close a second time.
    int closeAtIndex = -1;
    void updateEdit(int index, bool withDependents) override
    {
        TestEditor::updateEdit(index, withDependents);
        if (index == closeAtIndex) {
            closeAtIndex = -1;
            close();
            // This stores whether the frame still exists just after close(). The tests expect
            // true, because the frame must last until the pass finishes.
            closedInPass = getFrame() != nullptr;
        }
    }
    bool closedInPass = false;
};

struct Closer : CBaseObject
{
    ClosingEditor* editor = nullptr;
    CMessageResult notify(CBaseObject*, const char*) override
    {
        // Exchanging the pointer with null makes any later firing of the timer do nothing.
        if (ClosingEditor* e = std::exchange(editor, nullptr)) {
            e->close();
            e->closedInPass = e->getFrame() != nullptr;
        }
        return kMessageNotified;
    }
};
} // namespace

TEST(SynthEditor, ClosingEndsEveryPressAsItsReleaseWould)
{
    enum class Press
    {
        Drag,        // a drag held by the frame
        AltRepeat,   // option held: a step now and every 200 ms
        WaitingClick // a click waiting out the double-click interval
    };
    enum class Close
    {
        Now,         // the host's close
        InRedraw,    // asked for while the idle pass redraws
        InFramePass  // asked for from the frame's pass (its timers, its events)
    };
    struct Case
    {
        const char* what;
        Press press;
        Close close;
        bool registered; // a control of the editor's records (else only the frame holds it)
    };
    const Case cases[] = {
        {"a drag, closed", Press::Drag, Close::Now, false},
        {"a drag of a registered control, closed", Press::Drag, Close::Now, true},
        {"an Alt-repeat, closed", Press::AltRepeat, Close::Now, false},
        {"a click waiting for a double click, closed", Press::WaitingClick, Close::Now, true},
        {"a drag, closed inside the redraw", Press::Drag, Close::InRedraw, false},
        {"a drag, closed inside the frame's pass", Press::Drag, Close::InFramePass, false},
    };
    for (const Case& c : cases) {
        // The manual clock lets the test move time itself. Advancing 250 ms passes the 200 ms
        // repeat, so fireTimers gives one step.
        GuiTest::ManualClock clock;
        EditorTest::RecordingEngine engine;
        ClosingEditor e(&engine);
        ASSERT_TRUE(e.open(nullptr));
        CFrame* frame = e.getFrame();
        auto* knob = new DragKnob(CRect(0, 0, 100, 20), &e, 12);
        knob->setType(5);
        e.getEditFrame()->addView(knob);
        if (c.registered)
            e.getRecord(12).control = knob;
        switch (c.press) {
        case Press::Drag:
            frame->platformMouseDown(CPoint(10, 5), kLButton);
            frame->platformMouseMoved(CPoint(30, 5), kLButton);
            break;
        case Press::AltRepeat:
            frame->platformMouseDown(CPoint(10, 15), kLButton | kAlt);
            clock.advance(250);
            frame->fireTimers();
            break;
        case Press::WaitingClick:
            knob->setDoubleClickEnable(true);
            frame->platformMouseDown(CPoint(40, 5), kLButton);
            frame->platformMouseUp(CPoint(40, 5), kLButton);
            break;
        }
        const size_t before = engine.calls.size();
        // Before the close, the gesture must still be open, meaning the last recorded call is not
        // an end.
        ASSERT_FALSE(before > 0 && engine.calls.back().kind == 'e') << c.what << ": the press is still open";
        Closer closer;
        // The timer belongs to the frame and has a 10 ms interval. Only the frame-pass case starts
        // it, and that case moves the clock 20 ms so the next idle fires it.
        CVSTGUITimer timer(&closer, 10, frame);
        switch (c.close) {
        case Close::Now:
            e.close();
            break;
        case Close::InRedraw:
            e.closeAtIndex = 3;
            // Dirtying index 3 makes the idle pass redraw it, which calls the override that closes
            // the editor.
            e.setDirty(3, false);
            e.idle();
            EXPECT_TRUE(e.closedInPass) << c.what << ": the frame stays for the rest of the pass";
            break;
        case Close::InFramePass:
            closer.editor = &e;
            timer.start();
            clock.advance(20);
            e.idle();
            EXPECT_TRUE(e.closedInPass) << c.what << ": the frame stays for the rest of the pass";
            break;
        }
        EXPECT_EQ(e.getFrame(), nullptr) << c.what;
        EXPECT_FALSE(e.isEditorOpen()) << c.what;
        const std::string kinds = engine.kinds();
        // However the close happened, the press must give exactly one begin and one end, with the
        // end as the last call.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'b'), 1) << c.what << ": " << kinds;
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'e'), 1) << c.what << ": " << kinds;
        EXPECT_EQ(kinds.back(), 'e') << c.what << ": the gesture ends last, " << kinds;
        if (c.press == Press::WaitingClick) {
            // The pending click is completed as a set inside its gesture, just as the end of the
            // double-click interval would complete it.
            EXPECT_EQ(kinds, "bse") << c.what << ": the click acts as the interval's end would let it";
        }
        for (const auto& call : engine.calls)
            EXPECT_EQ(call.index, 12) << c.what;
        e.idle();
        // An idle pass after the close must add no calls at all.
        EXPECT_EQ(engine.kinds(), kinds) << c.what << ": nothing after the close";
    }
}
