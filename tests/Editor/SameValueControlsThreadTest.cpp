// A host thread of its own writes values that the editor shows through more
// than one entry (the effect types and the mixer's read-only 5.1 switches,
// the cutoff, a wet level, a generator's volume) while the user-interface
// thread idles the editor on the fx page over the mixer. The marks come
// from the writing thread; once it is done, after the next idle passes every
// control of those values shows the engine's value and the fx page the
// effects' panels, as a fresh open shows them. ThreadSanitizer runs it.
#include "CFrame.h"
#include "EditorShown.h"
#include "VelaEditorPlayer.h"
#include "VelaPages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

TEST(SameValueControlsThreads, WritesFromAnotherHostThreadShowOnEveryControlOfTheirValue)
{
    using namespace VelaPages;
    VelaEditorPlayer p;
    ASSERT_NE(p.editor, nullptr);
    AEffect* e = p.player.effect();
    p.show(4, 0);
    std::vector<int> entries;
    for (int i = 575; i <= 584; ++i)
        entries.push_back(i);
    entries.insert(entries.end(), {114, 492, 4});

    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int round = 0; round < 12; ++round)
            for (int i : entries)
                e->setParameter(e, i, float((round * 7 + i) % EffectTypes) / EffectTypes + 0.04f);
        done = true;
    });
    while (!done.load())
        p.idle();
    host.join();
    p.idle();
    p.idle();

    EXPECT_EQ(EditorShown::stale(*p.editor, [&p] { p.idle(); }), std::set<int>{});
    Vela_c& vela = p.player.plugin();
    for (int set = 0; set < 2; ++set) {
        CModulFrameVx* panel = p.editor->getExchFrame(fxFrame(vela.getParaVal(213 + set), set));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isAttached(p.editor->getFrame())) << "effect " << set + 1 << "'s panel shows";
    }
}
