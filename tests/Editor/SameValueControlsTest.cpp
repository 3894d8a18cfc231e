// One value, several controls: the editor shows many values through more
// than one entry of the external table (the main page's cutoff knob and pad
// and the filter page's, the mixer's wet knobs and the fx page's, an effect
// type's menu and the rules that choose the effect's panel, the main page's
// switches and the generator pages'). Whichever entry a change comes
// through (the host, a MIDI controller or NRPN on the audio thread, a value
// copy), every control of that value shows it after the next idle passes,
// on every page. Each check compares the editor after its idle passes with
// the same editor brought up to date in full, which shows what a fresh open
// shows (EditorShown.h).
#include "CFrame.h"
#include "CommandLetters.h"
#include "ECS2.h"
#include "EditorShown.h"
#include "VelaEditorPlayer.h"
#include "VelaPages.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int HostEntries = 602;

// The upper page with the keys below it, and "main" with the mixer below it.
struct Page
{
    const char* name;
    int upper;
    int lower;
};
constexpr Page Pages[] = {
    {"main", 0, 1}, {"gen 1+2", 1, 1}, {"gen 3+4", 2, 1}, {"filter", 3, 1},
    {"fx", 4, 1},   {"mod", 5, 1},     {"setup", 6, 1},   {"main over the mixer", 0, 0},
};

// A value of entry i other than the one it has (an item of a menu too).
float anotherValue(Vela_c& vela, int i)
{
    return vela.getParameterEdited(i) < 0.5f ? 0.75f : 0.25f;
}

std::string describe(const std::set<int>& keys)
{
    std::ostringstream s;
    for (int k : keys)
        s << (k < 0 ? " frame " : " ") << (k < 0 ? -k : k);
    return s.str();
}

// The audio thread of the host: MIDI messages, then a block.
void playOnAudioThread(VelaEditorPlayer& p, std::initializer_list<std::array<int, 3>> messages)
{
    std::thread audio([&] {
        for (const auto& m : messages)
            p.player.midi(m[0], m[1], m[2]);
        p.render(0.01);
    });
    audio.join();
}

} // namespace

TEST(SameValueControls, AHostWriteOfEveryEntryShowsOnEveryControlOfItsValueOnEveryPage)
{
    for (bool is51 : {false, true}) {
        SCOPED_TRACE(is51 ? "5.1 build" : "stereo build");
        VelaEditorPlayer p(is51);
        ASSERT_NE(p.editor, nullptr);
        AEffect* e = p.player.effect();
        Vela_c& vela = p.player.plugin();
        for (const Page& page : Pages) {
            SCOPED_TRACE(page.name);
            p.show(page.upper, page.lower);
            ASSERT_EQ(EditorShown::stale(*p.editor, [&p] { p.idle(); }), std::set<int>{}) << "the page as it opens";
            int staleEntries = 0;
            for (int i = 0; i < HostEntries; ++i) {
                e->setParameter(e, i, anotherValue(vela, i));
                p.idle();
                const std::set<int> left = EditorShown::stale(*p.editor, [&p] { p.idle(); });
                if (!left.empty()) {
                    ++staleEntries;
                    ADD_FAILURE() << "a write of entry " << i << " leaves stale:" << describe(left);
                }
            }
            EXPECT_EQ(staleEntries, 0);
        }
    }
}

// While the host renders, a routing or an effect type it writes waits for
// the next block however long that takes to come (a stopped transport); the
// editor shows it at its next idle pass already, as the block will make it
// (the serial slots sorted), on the page of its controls and on the fx page,
// also when the idle ring has no room left as it is written, and again once
// the block made it.
TEST(SameValueControls, ARoutingOrEffectTypeWaitingForItsBlockShowsAtOnce)
{
    constexpr int Structure[] = {108, 109, 213, 214, 215, 216, 218, 579, 581, 584};
    VelaEditorPlayer p;
    ASSERT_NE(p.editor, nullptr);
    AEffect* e = p.player.effect();
    Vela_c& vela = p.player.plugin();
    struct Round
    {
        Page page;
        bool ringFull; // the idle ring full of other records (keys let go) as the host writes
    };
    for (const Round& round : {Round{Pages[0], false}, Round{Pages[4], false}, Round{Pages[4], true}}) {
        const Page& page = round.page;
        SCOPED_TRACE(std::string(page.name) + (round.ringFull ? ", the idle ring full" : ""));
        p.show(page.upper, page.lower);
        for (const int i : Structure) {
            SCOPED_TRACE("entry " + std::to_string(i));
            p.render(0.01);
            p.idle();
            const EditorShown::Reading before = EditorShown::read(*p.editor);
            const float made = p.player.made(i);
            while (round.ringFull && vela.holdCmdtoGUI(Cmd::EditorKey, 0, 0))
                ;
            e->setParameter(e, i, anotherValue(vela, i));
            ASSERT_EQ(p.player.made(i), made) << "made with blocks coming";
            p.idle();
            EXPECT_NE(EditorShown::read(*p.editor), before) << "the editor shows nothing new";
            EXPECT_EQ(EditorShown::stale(*p.editor, [&p] { p.idle(); }), std::set<int>{});
            p.render(0.01);
            p.idle();
            EXPECT_EQ(EditorShown::stale(*p.editor, [&p] { p.idle(); }), std::set<int>{}) << "once made";
        }
    }
}

TEST(SameValueControls, ControllersNrpnAndValueCopiesShowOnEveryControlOfTheirValue)
{
    constexpr int CutoffController = 80;   // the default assignment of "Filter Cutoff" (114)
    constexpr int WetNrpn = 2 * 128 + 5;   // NRPN 2/5, assigned below to "Fx 1 Wet" (492)
    constexpr int FxWet = 492;
    struct Case
    {
        const char* what;
        Page page;
        std::function<void(VelaEditorPlayer&, int round)> write;
        int shownBy; // an entry on the page that shows the written value
    };
    const Case cases[] = {
        {"controller 80 moves the main page's cutoff knob, every time", Pages[0],
         [](VelaEditorPlayer& p, int round) {
             playOnAudioThread(p, {{0xB0, CutoffController, round % 2 ? 20 : 110}});
         },
         488},
        {"controller 80 moves the filter page's cutoff knob", Pages[3],
         [](VelaEditorPlayer& p, int round) {
             playOnAudioThread(p, {{0xB0, CutoffController, round % 2 ? 30 : 100}});
         },
         593},
        {"an NRPN increment of the first effect's wet level moves the mixer's knob", Pages[7],
         [](VelaEditorPlayer& p, int) { playOnAudioThread(p, {{0xB0, 99, 2}, {0xB0, 98, 5}, {0xB0, 96, 1}}); },
         498},
        {"a host write of oscillator 1's cents moves the main page's detune knob (a value copy)", Pages[0],
         [](VelaEditorPlayer& p, int round) {
             AEffect* e = p.player.effect();
             e->setParameter(e, 28, round % 2 ? 0.2f : 0.9f);
         },
         484},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VelaEditorPlayer p;
        ASSERT_NE(p.editor, nullptr);
        Vela_c& vela = p.player.plugin();
        ASSERT_LT(vela.getECS()->assignCC(0, WetNrpn, 0, FxWet, false, 0), ECSSlotCount);
        p.show(c.page.upper, c.page.lower);
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            const float before = vela.getParameterEdited(c.shownBy);
            c.write(p, round);
            p.idle();
            ASSERT_NE(vela.getParameterEdited(c.shownBy), before) << "the write changed the value";
            EXPECT_EQ(EditorShown::stale(*p.editor, [&p] { p.idle(); }), std::set<int>{});
        }
    }
}

TEST(SameValueControls, AWriteOfAnEffectTypeThroughEitherEntryShowsTheNewEffectsPanel)
{
    using namespace VelaPages;
    // Effect 1's type is 213 and 579, effect 3's (the first insert slot) 215
    // and 581.
    struct Case
    {
        const char* what;
        int entry;
        int typeEntry; // the entry the page's rules and insert slots follow
        int set;
    };
    const Case cases[] = {
        {"effect 1 through its second entry", 579, 213, 0},
        {"effect 1 through its first entry", 213, 213, 0},
        {"effect 3 through its second entry", 581, 215, SetX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VelaEditorPlayer p;
        ASSERT_NE(p.editor, nullptr);
        Vela_c& vela = p.player.plugin();
        AEffect* e = p.player.effect();
        p.show(4, 1);
        CFrame* window = p.editor->getFrame();
        const int before = vela.getParaVal(c.typeEntry);
        const int after = (before + 5) % EffectTypes;
        CModulFrameVx* oldPanel = p.editor->getExchFrame(fxFrame(before, c.set));
        CModulFrameVx* newPanel = p.editor->getExchFrame(fxFrame(after, c.set));
        ASSERT_TRUE(oldPanel && newPanel);
        ASSERT_TRUE(oldPanel->isAttached(window));
        ASSERT_FALSE(newPanel->isAttached(window));

        // A host's write of an effect type is made at the next block.
        e->setParameter(e, c.entry, (after + 0.5f) / EffectTypes);
        p.render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate);
        p.idle();
        ASSERT_EQ(vela.getParaVal(c.typeEntry), after);
        EXPECT_TRUE(newPanel->isAttached(window)) << "the new effect's panel shows";
        EXPECT_FALSE(oldPanel->isAttached(window)) << "the old one is gone";
        EXPECT_EQ(EditorShown::stale(*p.editor, [&p] { p.idle(); }), std::set<int>{});
    }
}
