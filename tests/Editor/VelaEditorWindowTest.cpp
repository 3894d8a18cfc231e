// The instrument's editor through the plug-in in a real X window: needs a
// display (CI runs it under Xvfb) and is skipped without one. The test plays
// the host with Xlib: its window, X button and motion events sent to the
// editor's window, the editor's idle between them, and a handler that fails
// the test on any X error.
#include "CBitmap.h"
#include "CFrame.h"
#include "COptionMenuOverlay.h"
#include "EPAS.h"
#include "FileMenus.h"
#include "KeyboardBase.h"
#include "SignalMeasure.h"
#include "TestSupport.h"
#include "TouchControls.h"
#include "VelaEditor.h"
#include "VelaExtTable.h"
#include "VelaPages.h"
#include "VelaPlayer.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {
int xErrors = 0;
int countXError(Display*, XErrorEvent* e)
{
    ++xErrors;
    ADD_FAILURE() << "X error " << int(e->error_code) << " on request " << int(e->request_code);
    return 0;
}

Display* sharedDisplay()
{
    static Display* display = [] {
        Display* opened = XOpenDisplay(nullptr);
        for (int i = 0; !opened && std::getenv("DISPLAY") && i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            opened = XOpenDisplay(nullptr);
        }
        return opened;
    }();
    return display;
}

// The host: its window, the plug-in with its editor open in it.
struct WindowHost
{
    struct Factory
    {
        Factory() { Vela_c::setEditorFactory(&VelaEditor_c::create); }
        ~Factory() { Vela_c::setEditorFactory(nullptr); }
    } factory;
    Display* d = sharedDisplay();
    XErrorHandler previous = nullptr;
    Window parent = 0;
    Window child = 0;
    std::unique_ptr<VelaPlayer> player;
    VelaEditor_c* editor = nullptr;

    WindowHost()
    {
        if (!d)
            return;
        previous = XSetErrorHandler(countXError);
        xErrors = 0;
        player = std::make_unique<VelaPlayer>();
        editor = dynamic_cast<VelaEditor_c*>(player->plugin().getEditor());
        parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 800, 480, 0, 0, 0);
        XMapWindow(d, parent);
        XSync(d, False);
        if (player->call(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)) && editor && editor->getFrame())
            child = editor->getFrame()->getWindowId();
        idle(5);
    }
    ~WindowHost()
    {
        if (!d)
            return;
        player->call(effEditClose);
        player.reset();
        XSync(d, False);
        if (parent)
            XDestroyWindow(d, parent);
        XSync(d, False);
        EXPECT_EQ(xErrors, 0);
        XSetErrorHandler(previous);
    }
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    Vela_c& vela() { return player->plugin(); }
    void idle(int rounds = 3)
    {
        for (int i = 0; i < rounds; ++i) {
            XSync(d, False);
            player->call(effEditIdle);
            player->call(effIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Idles until cond holds (a bounded wait), true when it does.
    template <typename Cond>
    bool idleUntil(Cond cond)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cond() && std::chrono::steady_clock::now() < deadline)
            idle(1);
        return cond();
    }
    void button(int x, int y, bool press, unsigned state = 0)
    {
        XEvent e{};
        e.xbutton.type = press ? ButtonPress : ButtonRelease;
        e.xbutton.window = child;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = Button1;
        e.xbutton.state = press ? state : state | Button1Mask;
        e.xbutton.same_screen = True;
        XSendEvent(d, child, True, press ? ButtonPressMask : ButtonReleaseMask, &e);
        XFlush(d);
    }
    void motion(int x, int y)
    {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.window = child;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.state = Button1Mask;
        e.xmotion.same_screen = True;
        XSendEvent(d, child, True, PointerMotionMask | ButtonMotionMask, &e);
        XFlush(d);
    }
    // A press, a drag in steps across idles and a release.
    void drag(CPoint from, CPoint to)
    {
        button(from.h, from.v, true);
        idle(2);
        for (int k = 1; k <= 4; ++k) {
            motion(from.h + (to.h - from.h) * k / 4, from.v + (to.v - from.v) * k / 4);
            idle(1);
        }
        button(to.h, to.v, false);
        idle(3);
    }
    void click(CPoint at) { drag(at, at); }
    // The window's pixels of a rectangle, as 0xRRGGBB words.
    std::vector<unsigned long> pixels(CRect r)
    {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(d, parent, r.left, r.top, unsigned(r.width()), unsigned(r.height()), AllPlanes,
                                  ZPixmap);
        if (!image)
            return out;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                out.push_back(XGetPixel(image, x, y) & 0xffffff);
        XDestroyImage(image);
        return out;
    }
    // The window's pixels of a rectangle once they show what the editor drew
    // there: the editor's connection sends its pictures and the host's reads
    // them back, and the server serves the two in no fixed order, so the
    // host idles until the window shows the editor's back buffer (ten
    // seconds at most).
    std::vector<unsigned long> shown(CRect r)
    {
        const auto drawn = [&] {
            std::vector<unsigned long> want;
            const CBitmap* back = editor->getFrame()->getBackBuffer();
            for (int y = int(r.top); back && y < r.bottom; ++y)
                for (int x = int(r.left); x < r.right; ++x) {
                    const CColor c = back->getPixel(x, y);
                    want.push_back((unsigned long)c.red << 16 | (unsigned long)c.green << 8 | c.blue);
                }
            return want;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<unsigned long> now = pixels(r);
        while (now != drawn() && std::chrono::steady_clock::now() < deadline) {
            idle(1);
            now = pixels(r);
        }
        return now;
    }
    // Shows upper page p and lower page q as the selectors would.
    void show(int upper, int lower)
    {
        vela().setParaVal(VelaEditor_c::EditPageIndex, upper);
        vela().setParaVal(604, lower);
        editor->setDirty(VelaEditor_c::EditPageIndex, false);
        editor->setDirty(604, false);
        idle();
    }
};

// The external entries that address the same parameter as entry i.
std::set<int> sameParameter(Vela_c& vela, int i)
{
    std::set<int> same{i};
    const EPAS_c* a = vela.getEPAS(i);
    if (!a || !a->target)
        return same;
    for (int k = 0; k < VelaEditor_c::NumEdits; ++k)
        if (const EPAS_c* b = vela.getEPAS(k); b && b->target == a->target && b->parameter == a->parameter &&
                                                b->instrument == a->instrument && b->selector == a->selector)
            same.insert(k);
    return same;
}

std::vector<float> values(Vela_c& vela)
{
    std::vector<float> v;
    for (int i = 0; i < VelaEditor_c::NumEdits; ++i)
        v.push_back(vela.getParameterEdited(i));
    return v;
}
} // namespace

TEST(VelaEditorWindow, EachPageSelectorAndPageTouchAreaShowsItsPage)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    CModulFrameVx* edit = h.editor->getEditFrame();
    // The page tabs: seven cells of 72 x 22 at the window's top left.
    for (int page : {3, 0, 6, 1, 5, 2, 4}) {
        h.click(CPoint(72 * page + 36, 11));
        EXPECT_EQ(h.vela().getParaVal(VelaEditor_c::EditPageIndex), page);
        for (int other = 1; other <= 7; ++other)
            EXPECT_EQ(edit->isChild(h.editor->getExchFrame(other)), other == page + 1) << page << " " << other;
    }
    // The lower page tabs: two cells of 52 x 18 at (613, 327).
    for (int lower : {1, 0}) {
        h.click(CPoint(613 + 52 * lower + 26, 336));
        EXPECT_EQ(h.vela().getParaVal(604), lower);
        EXPECT_EQ(edit->isChild(h.editor->getExchFrame(VelaPages::KeysPage)), lower == 1);
    }
    // The touch areas of "main" open the pages they show (the filter's at
    // (406, 74) of the page), the ones beside the tabs the settings.
    h.show(0, 0);
    h.click(CPoint(406 + 15, 37 + 74 + 15));
    EXPECT_EQ(h.vela().getParaVal(VelaEditor_c::EditPageIndex), 3);
    EXPECT_TRUE(edit->isChild(h.editor->getExchFrame(VelaPages::FilterPage)));
    h.click(CPoint(300 + 80, 327 + 11));
    EXPECT_EQ(h.vela().getParaVal(VelaEditor_c::EditPageIndex), 6);
}

TEST(VelaEditorWindow, ADragOnAControlOfEachKindChangesExactlyItsParameterInOneGesture)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    AEffect* e = h.player->effect();
    e->setParameter(e, 213, 0.f);        // effect 1: the delay
    e->setParameter(e, 510, 1.f);        // the first 5.1 row on
    struct Case
    {
        const char* kind;
        int upper, lower; // the pages shown
        int index;        // the parameter (a pad: and index + 1)
        CPoint from, to;  // in the window
        int also = -1;
    };
    const Case cases[] = {
        {"knob", 1, 0, 4, {50, 135}, {62, 160}},
        {"effect bar", 4, 0, 225, {100, 83}, {125, 70}},
        {"envelope slider", 3, 0, 141, {514, 100}, {514, 125}},
        {"XY pad", 0, 0, 585, {60, 90}, {72, 80}, 586},
        {"on/off", 0, 0, 504, {148, 98}, {148, 98}},
        {"radio", 5, 0, 606, {396 + 36 * 2 + 18, 62}, {396 + 36 * 2 + 18, 62}},
        {"plus/minus", 0, 0, 482, {653, 293}, {653, 293}},
        {"depth display", 5, 0, 680, {600, 191}, {600, 171}},
        {"mixer slider", 0, 0, 523, {150, 373}, {175, 373}},
    };
    for (const Case& c : cases) {
        h.show(c.upper, c.lower);
        h.player->testHost().takeParameterCalls();
        const std::vector<float> before = values(h.vela());
        h.drag(c.from, c.to);
        const std::vector<float> after = values(h.vela());
        std::set<int> allowed = sameParameter(h.vela(), c.index);
        if (c.also >= 0)
            for (int k : sameParameter(h.vela(), c.also))
                allowed.insert(k);
        EXPECT_NE(before[size_t(c.index)], after[size_t(c.index)]) << c.kind << " " << c.index << " did not change";
        for (int i = 0; i < VelaEditor_c::NumEdits; ++i) {
            if (before[size_t(i)] != after[size_t(i)]) {
                EXPECT_TRUE(allowed.count(i)) << c.kind << " " << c.index << " changed " << i;
            }
        }
        // One gesture per host parameter edited, begun before and ended after
        // its automation.
        std::vector<std::pair<int, int>> gestures;
        for (const auto& call : h.player->testHost().takeParameterCalls()) {
            if (call.opcode == audioMasterAutomate) {
                EXPECT_TRUE(allowed.count(call.index)) << c.kind << " automated " << call.index;
                continue;
            }
            gestures.push_back({call.opcode, call.index});
        }
        std::vector<std::pair<int, int>> expected;
        if (c.index < VelaExt::HostEntries) {
            if (c.also >= 0)
                expected = {{audioMasterBeginEdit, c.index}, {audioMasterBeginEdit, c.also},
                            {audioMasterEndEdit, c.index}, {audioMasterEndEdit, c.also}};
            else
                expected = {{audioMasterBeginEdit, c.index}, {audioMasterEndEdit, c.index}};
        }
        EXPECT_EQ(gestures, expected) << c.kind << " " << c.index;
    }
}

TEST(VelaEditorWindow, AMenuOfAPageOpensAndItsPickChangesExactlyItsParameter)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    h.show(0, 0);
    // The first effect's type menu on "main", at (654, 14) of the page.
    const int index = 579;
    AEffect* e = h.player->effect();
    e->setParameter(e, index, 0.f);
    h.idle();
    h.player->testHost().takeParameterCalls();
    const std::vector<float> before = values(h.vela());
    h.click(CPoint(654 + 32, 37 + 14 + 5));
    auto* overlay = static_cast<COptionMenuOverlay*>(h.editor->getFrame()->getMenuOverlay());
    ASSERT_NE(overlay, nullptr) << "the click opens the list";
    const CRect chorus = overlay->getEntryRect(0, 3);
    h.click(CPoint((chorus.left + chorus.right) / 2, (chorus.top + chorus.bottom) / 2));
    EXPECT_EQ(h.editor->getFrame()->getMenuOverlay(), nullptr);
    EXPECT_EQ(h.vela().getParaVal(index), 3) << "the chorus";
    const std::vector<float> after = values(h.vela());
    const std::set<int> allowed = sameParameter(h.vela(), index);
    EXPECT_TRUE(allowed.count(213)) << "the fx page's menu shows the same type";
    for (int i = 0; i < VelaEditor_c::NumEdits; ++i) {
        if (before[size_t(i)] != after[size_t(i)]) {
            EXPECT_TRUE(allowed.count(i)) << "changed " << i;
        }
    }
    int begins = 0, ends = 0;
    for (const auto& call : h.player->testHost().takeParameterCalls()) {
        begins += call.opcode == audioMasterBeginEdit;
        ends += call.opcode == audioMasterEndEdit;
        EXPECT_TRUE(allowed.count(call.index)) << "told the host of " << call.index;
    }
    EXPECT_EQ(begins, ends) << "balanced gestures";
}

TEST(VelaEditorWindow, AHostsChangeRedrawsItsControlInTheWindow)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    h.show(1, 0);
    AEffect* e = h.player->effect();
    // Generator 1's volume knob at (50, 108) of "gen01".
    const CRect knob(50 - 16, 37 + 108 - 16, 50 + 17, 37 + 108 + 17);
    e->setParameter(e, 4, 0.f);
    h.idle();
    const std::vector<unsigned long> low = h.shown(knob);
    e->setParameter(e, 4, 1.f);
    h.idle();
    const std::vector<unsigned long> high = h.shown(knob);
    ASSERT_FALSE(low.empty());
    EXPECT_NE(low, high);
    e->setParameter(e, 4, 0.f);
    h.idle();
    EXPECT_EQ(h.shown(knob), low);
}

TEST(VelaEditorWindow, AHostsChangeShowsOnEveryControlOfItsValueAsAFreshOpenShowsIt)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    // Values that the shown page shows through an entry other than the one
    // written: the main page's cutoff knob and pad, the mixer's wet knob,
    // the fx page's effect 1 (its menu and its panel).
    struct Case
    {
        const char* what;
        int upper;
        int lower;
        int entry;
        float value;
    };
    const Case cases[] = {
        {"Filter Cutoff on the main page", 0, 1, 114, 0.15f},
        {"Fx 1 Wet on the mixer", 0, 0, 492, 0.9f},
        {"Effect 1 Type on the fx page", 4, 1, 579, 7.5f / VelaPages::EffectTypes},
    };
    AEffect* e = h.player->effect();
    const CRect window(0, 0, std::min(h.editor->getWidth(), 800), std::min(h.editor->getHeight(), 480));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.show(c.upper, c.lower);
        const std::vector<unsigned long> before = h.shown(window);
        e->setParameter(e, c.entry, c.value);
        h.idle();
        const std::vector<unsigned long> after = h.shown(window);
        EXPECT_TRUE(after != before) << "the change shows";
        // The same state opened afresh.
        h.player->call(effEditClose);
        ASSERT_TRUE(h.player->call(effEditOpen, 0, 0, reinterpret_cast<void*>(h.parent)));
        h.child = h.editor->getFrame()->getWindowId();
        h.idle(5);
        EXPECT_TRUE(h.shown(window) == after) << "the window shows what a fresh open shows";
    }
}

TEST(VelaEditorWindow, AClickOnTheOnScreenKeyboardSounds)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    h.show(0, 1);
    // Middle C, low on its key: the keyboard at (58, 34) of the lower page.
    const CPoint middleC(58 + 2 * 7 * 18 + 5, 348 + 34 + 80);
    h.button(middleC.h, middleC.v, true);
    h.idle();
    std::array<std::vector<float>, 2> out;
    h.player->render(0.1, out);
    EXPECT_GT(SignalMeasure::rms(out[0]), 1e-3);
    h.idle();
    EXPECT_GT(h.editor->getKeyboard(0)->getKeyVelocity(60), 0) << "the key lights as the engine plays it";
    h.button(middleC.h, middleC.v, false);
    h.idle();
    h.player->render(1.5, out);
    h.idle();
    EXPECT_EQ(h.editor->getKeyboard(0)->getKeyVelocity(60), 0);
}

TEST(VelaEditorWindow, WithoutIdleFromTheHostTheWindowStillAnswersAClick)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    ASSERT_NE(h.vela().getParaVal(VelaEditor_c::EditPageIndex), 3);
    // A click on the filter page's tab, and from now on no idle call of any
    // kind: the engine's timer takes the window's events after a second.
    h.button(72 * 3 + 36, 11, true);
    h.button(72 * 3 + 36, 11, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h.vela().getParaVal(VelaEditor_c::EditPageIndex) != 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(h.vela().getParaVal(VelaEditor_c::EditPageIndex), 3);
    // The host idles again: its calls carry the window from here.
    h.click(CPoint(72 * 0 + 36, 11));
    EXPECT_EQ(h.vela().getParaVal(VelaEditor_c::EditPageIndex), 0);
}

TEST(VelaEditorWindow, ClosingWhileAButtonIsHeldReleasesAsTheReleaseWould)
{
    enum class Hold
    {
        Key,     // a key of the on-screen keyboard
        Drag,    // a drag, the button still down
        Repeat,  // option held over a knob: a step every 200 ms
    };
    struct Case
    {
        const char* what;
        Hold hold;
        int upper, lower; // the pages shown
        CPoint at, to;    // the press and where a drag has gone
        bool parentGoesFirst = false; // the host destroys its window, then closes
    };
    // Middle C, low on its key, on the keyboard page.
    const CPoint middleC(58 + 2 * 7 * 18 + 5, 348 + 34 + 80);
    const Case cases[] = {
        {"a key of the keyboard", Hold::Key, 0, 1, middleC, middleC},
        {"a knob drag", Hold::Drag, 1, 0, {50, 135}, {62, 160}},
        {"an XY pad drag", Hold::Drag, 0, 0, {60, 90}, {72, 80}},
        {"an Alt-repeat on a knob", Hold::Repeat, 1, 0, {50, 136}, {50, 136}},
        {"a knob drag whose window the host destroys first", Hold::Drag, 1, 0, {50, 135}, {62, 160}, true},
        {"a key whose window the host destroys first", Hold::Key, 0, 1, middleC, middleC, true},
    };
    for (const Case& c : cases) {
        WindowHost h;
        if (!h.d)
            GTEST_SKIP() << "no X display";
        ASSERT_NE(h.child, 0u) << c.what;
        h.show(c.upper, c.lower);
        EngineTestHost& host = h.player->testHost();
        host.takeParameterCalls();
        std::array<std::vector<float>, 2> out;
        const unsigned state = c.hold == Hold::Repeat ? Mod1Mask : 0;
        h.button(c.at.h, c.at.v, true, state);
        h.idle(2);
        switch (c.hold) {
        case Hold::Key:
            h.player->render(0.1, out);
            ASSERT_GT(SignalMeasure::rms(out[0]), 1e-3) << c.what << ": the key sounds while held";
            break;
        case Hold::Drag:
            for (int k = 1; k <= 4; ++k) {
                h.motion(c.at.h + (c.to.h - c.at.h) * k / 4, c.at.v + (c.to.v - c.at.v) * k / 4);
                h.idle(1);
            }
            break;
        case Hold::Repeat: {
            // The first step at the press, then the repeats while held.
            auto automations = [&] {
                int n = 0;
                std::lock_guard<std::mutex> lock(host.parameterCallsMutex);
                for (const auto& call : host.parameterCalls)
                    n += call.opcode == audioMasterAutomate;
                return n;
            };
            ASSERT_TRUE(h.idleUntil([&] { return automations() >= 2; })) << c.what << ": the repeat steps";
            break;
        }
        }
        if (c.parentGoesFirst) {
            XDestroyWindow(h.d, h.parent);
            h.parent = 0;
            ASSERT_TRUE(h.idleUntil([&] { return !h.editor->getFrame()->hasWindow(); })) << c.what;
        }
        EXPECT_EQ(h.editor->getFrame()->getWindowErrors(), 0) << c.what << ": errors on the editor's own connection";
        h.player->call(effEditClose);
        EXPECT_FALSE(h.editor->isEditorOpen()) << c.what;

        // Every gesture the press began has ended, each after its last value.
        std::map<int, int> open;
        for (const auto& call : host.takeParameterCalls()) {
            if (call.opcode == audioMasterBeginEdit)
                ++open[call.index];
            else if (call.opcode == audioMasterEndEdit)
                EXPECT_GE(--open[call.index], 0) << c.what << ": an end without a begin on " << call.index;
            else
                EXPECT_GT(open[call.index], 0) << c.what << ": automation of " << call.index << " outside a gesture";
        }
        bool began = false;
        for (const auto& [index, count] : open) {
            began = true;
            EXPECT_EQ(count, 0) << c.what << ": the gesture of " << index << " is still open";
        }
        EXPECT_EQ(began, c.hold != Hold::Key) << c.what;

        // And the instrument falls silent: a held key was released.
        out = {};
        h.player->render(4.0, out);
        const size_t tail = out[0].size() - size_t(VelaPlayer::Rate / 2);
        EXPECT_LT(SignalMeasure::rms(out[0], tail), 1e-4) << c.what << ": still sounding after the close";
        // A second close and an idle after it change nothing.
        h.player->call(effEditClose);
        h.player->call(effEditIdle);
        EXPECT_TRUE(host.takeParameterCalls().empty()) << c.what;
    }
}

TEST(VelaEditorWindow, EverySwitchOfTheMainPageTakesItsClickAndTheTouchAreasTheRest)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    using PageLayout::Kind;
    const PageLayout::FrameDef* main = VelaPages::frame(VelaPages::MainPage);
    ASSERT_NE(main, nullptr);
    const CPoint origin(main->x, main->y); // the page in the window
    std::vector<PageLayout::Placed> switches, touches;
    for (const PageLayout::Placed& v : VelaPages::placedViewsOf(VelaPages::MainPage)) {
        if (v.part != PageLayout::Part::Control)
            continue;
        if (v.row->kind == Kind::OnOff)
            switches.push_back(v);
        else if (v.row->kind == Kind::Touch)
            touches.push_back(v);
    }
    ASSERT_FALSE(switches.empty());
    ASSERT_FALSE(touches.empty());
    const int page = VelaEditor_c::EditPageIndex;

    // A click at a switch's centre switches it and nothing else, whatever
    // touch area lies beneath it.
    for (const PageLayout::Placed& s : switches) {
        h.show(0, 0);
        const std::vector<float> before = values(h.vela());
        h.click(CPoint(origin.h + (s.rect.left + s.rect.right) / 2, origin.v + (s.rect.top + s.rect.bottom) / 2));
        const std::vector<float> after = values(h.vela());
        EXPECT_NE(before[size_t(s.index)], after[size_t(s.index)]) << "switch " << s.index << " did not switch";
        EXPECT_EQ(h.vela().getParaVal(page), 0) << "switch " << s.index << " opened page "
                                                << h.vela().getParaVal(page);
        const std::set<int> allowed = sameParameter(h.vela(), s.index);
        for (int i = 0; i < VelaEditor_c::NumEdits; ++i) {
            if (before[size_t(i)] != after[size_t(i)]) {
                EXPECT_TRUE(allowed.count(i)) << "switch " << s.index << " changed " << i;
            }
        }
    }
    // A click on the part of a touch area that no switch covers opens its
    // page: the free point nearest the area's centre.
    for (const PageLayout::Placed& t : touches) {
        const CPoint centre((t.rect.left + t.rect.right) / 2, (t.rect.top + t.rect.bottom) / 2);
        CPoint best;
        long bestDistance = -1;
        for (CCoord y = t.rect.top; y < t.rect.bottom; ++y)
            for (CCoord x = t.rect.left; x < t.rect.right; ++x) {
                bool covered = false;
                for (const PageLayout::Placed& s : switches)
                    covered = covered || s.rect.pointInside(CPoint(x, y));
                const long d = long(x - centre.h) * (x - centre.h) + long(y - centre.v) * (y - centre.v);
                if (!covered && (bestDistance < 0 || d < bestDistance)) {
                    bestDistance = d;
                    best = CPoint(x, y);
                }
            }
        ASSERT_GE(bestDistance, 0) << "touch area " << t.index << " lies wholly under switches";
        h.show(0, 0);
        h.click(CPoint(origin.h + best.h, origin.v + best.v));
        EXPECT_EQ(h.vela().getParaVal(page), t.row->commandValue) << "touch area " << t.index;
    }
}

TEST(VelaEditorWindow, TheProgramMenusShowTheCurrentFolderAndProgramAndOpenAsHighAsTheirLists)
{
    // A data folder of its own: the start-up bank with three programs.
    const StartupPrograms programs{"Alpha", "Beta", "Gamma"};
    const std::string& banks = programs.banks;
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    h.show(0, 0);
    auto menu = [&](int index) { return dynamic_cast<CMenuFileList*>(h.editor->getRecord(index).secondView); };
    ASSERT_NE(menu(635), nullptr);
    ASSERT_NE(menu(636), nullptr);
    auto shows = [&](const char* bank, const char* program) {
        return std::string(menu(635)->getText()) == bank && std::string(menu(636)->getText()) == program;
    };
    auto shown = [&] { return std::string(menu(635)->getText()) + " / " + menu(636)->getText(); };
    EXPECT_TRUE(shows("Ambient Sounds", "Alpha")) << "the start-up program: " << shown();

    // The host's program change comes in with the next idle round, the
    // MIDI program change after the block that carries it (rendered on a
    // thread of its own, as a host's audio thread).
    h.player->call(effSetProgram, 0, 2);
    EXPECT_TRUE(h.idleUntil([&] { return shows("Ambient Sounds", "Gamma"); })) << shown();
    h.player->midi(0xC0, 1, 0);
    std::thread audio([&] {
        std::array<std::vector<float>, 2> out;
        h.player->render(0.05, out);
    });
    audio.join();
    EXPECT_TRUE(h.idleUntil([&] { return shows("Ambient Sounds", "Beta"); })) << shown();

    // The Bank menu of one folder opens one row high.
    const PageLayout::FrameDef* main = VelaPages::frame(VelaPages::MainPage);
    const CRect bankMenu = menu(635)->getViewSize();
    const CPoint bankAt(main->x + bankMenu.left + 20, main->y + bankMenu.top + 5);
    h.click(bankAt);
    auto* overlay = static_cast<COptionMenuOverlay*>(h.editor->getFrame()->getMenuOverlay());
    ASSERT_NE(overlay, nullptr) << "the click opens the list";
    EXPECT_EQ(overlay->getLevelBox(0).height(), COptionMenuOverlay::RowHeight + 2);
    h.click(CPoint(790, 20)); // a click outside closes it without a choice
    EXPECT_EQ(h.editor->getFrame()->getMenuOverlay(), nullptr);
    EXPECT_TRUE(shows("Ambient Sounds", "Beta")) << shown();

    // A second bank: its first program comes with the bank's pick.
    std::filesystem::create_directories(banks + "/Second Bank");
    std::filesystem::copy_file(banks + "/Ambient Sounds/Gamma.fxp", banks + "/Second Bank/Delta.fxp");
    h.player->call(effSetProgram, 0, 0); // the next load reads the folders again
    EXPECT_TRUE(h.idleUntil([&] { return shows("Ambient Sounds", "Alpha"); })) << shown();
    h.click(bankAt);
    overlay = static_cast<COptionMenuOverlay*>(h.editor->getFrame()->getMenuOverlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->getLevelBox(0).height(), 2 * COptionMenuOverlay::RowHeight + 2);
    const CRect second = overlay->getEntryRect(0, 1);
    h.click(CPoint((second.left + second.right) / 2, (second.top + second.bottom) / 2));
    EXPECT_TRUE(h.idleUntil([&] { return shows("Second Bank", "Delta"); })) << shown();
}

TEST(VelaEditorWindow, IdlingAndDrawingEveryPageLeavesTheInstrumentAsItWas)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    auto chunk = [&] {
        void* data = nullptr;
        const intptr_t size = h.player->call(effGetChunk, 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), size_t(size)) : std::string();
    };
    for (int lower : {0, 1}) {
        for (int upper = 0; upper < 7; ++upper) {
            h.show(upper, lower);
            const std::string before = chunk();
            ASSERT_FALSE(before.empty());
            h.editor->setDirty(); // a full redraw as well
            h.idle(6);
            EXPECT_EQ(chunk(), before) << "page " << upper << " over " << lower;
        }
    }
}

#ifdef TESSEL_HOST_EXE
TEST(VelaEditorWindow, ThePictureCommandLeavesTheInstrumentAsItWas)
{
    if (!sharedDisplay())
        GTEST_SKIP() << "no X display";
    const std::string plugin = std::string(TESSEL_PLUGIN_DIR) + "/Tessel3-Stereo.so";
    if (!std::filesystem::exists(plugin) || !std::filesystem::exists(TESSEL_HOST_EXE))
        GTEST_SKIP() << "the plug-in or tessel-host is not built";
    const StartupPrograms programs{"Alpha", "Beta", "Gamma"};
    for (const char* page : {"0", "3"}) {
        const std::string png = programs.dir.file(std::string("page-") + page + ".png");
        const std::string command = std::string("'") + TESSEL_HOST_EXE + "' editor '" + plugin + "' --out '" + png +
                                    "' --seconds 0.4 --page " + page + " 2>&1";
        std::string said;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            said += buffer;
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find("instrument: unchanged"), std::string::npos) << said;
        EXPECT_NE(said.find("xErrors: 0"), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(png)) << said;
    }
}
#endif

TEST(VelaEditorWindow, PatternsTellTheHostTheProjectChangedAndEveryAutomationIsInsideAGesture)
{
    WindowHost h;
    if (!h.d)
        GTEST_SKIP() << "no X display";
    ASSERT_NE(h.child, 0u);
    AEffect* e = h.player->effect();
    e->setParameter(e, 213, 8.f / 11.f); // effect 1: the gator
    e->setParameter(e, 510, 1.f);        // the first 5.1 row on, its dot off the centre
    e->setParameter(e, 558, 0.1f);
    e->setParameter(e, 565, 0.1f);
    h.idle();
    const int marker = VelaExt::DirtyEntry;
    struct Case
    {
        const char* what;
        int upper, lower; // the pages shown
        int index;        // the control
        unsigned state;   // modifiers of the press
        CPoint drag;      // how far the press moves before its release
        std::vector<std::pair<int, int>> told; // what the host hears, in order
        bool textChanges;
    };
    using P = std::pair<int, int>;
    const int B = audioMasterBeginEdit, E = audioMasterEndEdit, A = audioMasterAutomate;
    const Case cases[] = {
        // A gate step: its own gesture empty of values (a float the host
        // replayed would overwrite the pattern), the marker's inside it.
        {"a gate step", 4, 0, 420, 0, {0, 0}, {P{B, 420}, P{B, marker}, P{A, marker}, P{A, marker}, P{E, marker},
                                               P{E, 420}}, true},
        // The step grid edits no host parameter: the host hears the marker
        // once, when the drag ends.
        {"a drag on the step grid", 5, 0, 648, 0, {0, -12}, {P{B, marker}, P{A, marker}, P{A, marker}, P{E, marker}},
         true},
        // Command-click centres the 5.1 dot in one gesture of its positions.
        {"a command-click on the 5.1 map", 0, 0, 558, ControlMask, {0, 0},
         {P{B, 558}, P{B, 565}, P{A, 558}, P{A, 565}, P{E, 558}, P{E, 565}}, false},
    };
    for (const Case& c : cases) {
        h.show(c.upper, c.lower);
        CControlVx* control = h.editor->getRecord(c.index).control;
        ASSERT_NE(control, nullptr) << c.what;
        // The control's centre; on the map, the first row's dot.
        CRect r = control->getViewSize();
        if (auto* map = dynamic_cast<C51Map*>(control))
            r = map->dotRect(0);
        CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        control->localToFrame(at);
        Vdx::String_c before;
        h.vela().getParaString(c.index, &before);
        h.player->testHost().takeParameterCalls();
        h.button(at.h, at.v, true, c.state);
        h.idle(2);
        if (c.drag.h || c.drag.v) {
            h.motion(at.h + c.drag.h, at.v + c.drag.v);
            h.idle(2);
            for (const auto& call : h.player->testHost().parameterCalls)
                EXPECT_NE(call.index, marker) << c.what << ": the marker waits for the release";
        }
        h.button(at.h + c.drag.h, at.v + c.drag.v, false, c.state);
        h.idle(3);
        std::vector<P> told;
        for (const auto& call : h.player->testHost().takeParameterCalls())
            told.push_back({call.opcode, call.index});
        EXPECT_EQ(told, c.told) << c.what;
        Vdx::String_c after;
        h.vela().getParaString(c.index, &after);
        EXPECT_EQ(after != before, c.textChanges) << c.what;
    }
}
