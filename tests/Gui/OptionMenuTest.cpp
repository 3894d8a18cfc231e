// The pop-up menu and its overlay, offscreen: layout in columns, scrolling,
// placement inside the window, picking by drag and by click, submenus,
// keys and the wheel, and the open list drawn above everything.
#include "CBitmap.h"
#include "CFrame.h"
#include "COptionMenu.h"
#include "COptionMenuOverlay.h"
#include "GuiKeys.h"
#include "GuiTestViews.h"
#include "VstInterface.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Counts the choices a menu reports and keeps the control that reported last; the tests expect one
// change per pick and none after Escape or a press outside.
struct Listener : CControlListener
{
    void valueChanged(CControl* c) override
    {
        ++changes;
        // For an entry in a submenu this is the submenu, not the top menu.
        last = c;
    }
    int changes = 0;
    CControl* last = nullptr;
};

// Builds a frame of the given size holding one option menu at `at`, tag 7, that reports to the
// rig's own listener; every test drives the frame only through its platform calls, as a host
// would.
struct MenuRig
{
    // Declared first, so it is built before `menu`, whose constructor is given its address.
    Listener listener;
    CFrame* frame;
    COptionMenu* menu;
    MenuRig(CCoord width, CCoord height, const CRect& at)
        : frame(new CFrame(CRect(0, 0, width, height), nullptr, nullptr)),
          menu(new COptionMenu(at, &listener, 7))
    {
        // A grey of 100 stays below the red threshold of 200 that the check-mark test counts, so
        // the background never passes for a mark.
        frame->setBackgroundColor(CColor{100, 100, 100, 255});
        frame->addView(menu);
    }
    // Only the frame is released here; the menu is never released by the rig itself.
    ~MenuRig() { frame->forget(); }
    // A copy would call forget twice on the same frame.
    MenuRig(const MenuRig&) = delete;
    MenuRig& operator=(const MenuRig&) = delete;

    // Names run from the prefix plus 0, so fill(300) ends with "Item 299", the text one test
    // expects after picking the last entry.
    void fill(int count, const char* prefix = "Item ")
    {
        for (int i = 0; i < count; ++i)
            menu->addEntry((prefix + std::to_string(i)).c_str());
    }
    COptionMenuOverlay* overlay() const
    {
        CView* v = frame->getMenuOverlay();
        // The type check comes before the cast, so any other view yields nullptr, which the tests
        // read as "the list is closed".
        return v && v->isTypeOf("COptionMenuOverlay") ? static_cast<COptionMenuOverlay*>(v) : nullptr;
    }
    CPoint menuPoint() const
    {
        const CRect& r = menu->getViewSize();
        // Three pixels in from the corner, so a press lands on the menu and not on its edge: for
        // CRect(10, 10, 110, 26) it is (13, 13).
        return CPoint(r.left + 3, r.top + 3);
    }
    // Opens the list with a click on the menu.
    void open()
    {
        click(menuPoint());
        // This assertion stops only open() itself; it marks the test failed when the click opened
        // no list.
        ASSERT_NE(overlay(), nullptr);
    }
    void click(CPoint p)
    {
        // Press and release at the same point with the left button; one click opens a closed list
        // and leaves it open.
        frame->platformMouseDown(p, kLButton);
        frame->platformMouseUp(p, kLButton);
    }
    // For a menu at CRect(10, 10, 110, 26) this gives (60, 18).
    static CPoint centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    bool inside(const CRect& box) const
    {
        // Edges touching the window's border still count as inside: right may equal the width,
        // bottom the height.
        return box.left >= 0 && box.top >= 0 && box.right <= frame->getWidth() && box.bottom <= frame->getHeight();
    }
    void key(uint8_t virt)
    {
        // Only the virtual key is set; the other two fields are zero.
        VstKeyCode k{0, virt, 0};
        frame->platformKeyDown(k);
    }
};
} // namespace

TEST(GuiOptionMenu, ColumnsOfTheAskedHeightSizedByTheirTexts)
{
    MenuRig rig(800, 600, CRect(10, 10, 110, 26));
    rig.fill(60);
    rig.menu->addEntry("A much longer entry text than the others", 55);
    rig.menu->setNbItemsPerColumn(26);
    rig.open();
    COptionMenuOverlay* o = rig.overlay();
    // 61 entries at 26 per column fill 26, 26 and 9 rows: three columns.
    EXPECT_EQ(o->getColumnCount(0), 3) << "61 entries at 26 per column";
    EXPECT_FALSE(o->isScrolling(0));
    const CRect first = o->getEntryRect(0, 0);
    // Index 26 heads the second column and index 52 the third, which also holds the long entry,
    // index 60.
    const CRect top2 = o->getEntryRect(0, 26);
    const CRect top3 = o->getEntryRect(0, 52);
    EXPECT_EQ(top2.top, first.top) << "entry 26 heads the second column";
    EXPECT_EQ(top2.left, first.right);
    // Rows stack by whole row heights: entry 25 sits 25 rows below entry 0.
    EXPECT_EQ(o->getEntryRect(0, 25).top, first.top + 25 * COptionMenuOverlay::RowHeight);
    EXPECT_GT(top3.width(), top2.width() + 100) << "the column with the long text is wider";
    // 26 is the menu's bottom edge, so the list starts right under it.
    EXPECT_EQ(o->getLevelBox(0).top, 26) << "the list opens below the menu";
    EXPECT_TRUE(rig.inside(o->getLevelBox(0)));

    // Entries added while the list is open lie outside its layout: they
    // are neither drawn nor hit until it opens again.
    rig.fill(100, "Late ");
    // Entry 150 is one of the late ones, so it has no rect in the open layout.
    EXPECT_TRUE(o->getEntryRect(0, 150).isEmpty());
    // A move and an idle over the list must neither close it nor open a new one; the same overlay
    // object remains.
    rig.frame->platformMouseMoved(CPoint(o->getLevelBox(0).right - 2, 40), 0);
    rig.frame->idle();
    EXPECT_EQ(rig.overlay(), o);
}

TEST(GuiOptionMenu, AListIsNeverTallerThanItsEntries)
{
    struct Case
    {
        int entries;
        int asked;   // rows per column asked (0: as the window holds)
        int rows;    // rows of the open list
        int columns;
    };
    const Case cases[] = {
        {1, 26, 1, 1},  // a file list of one folder: one row, not 26 empty ones
        {3, 26, 3, 1},
        {26, 26, 26, 1},
        {30, 26, 26, 2},
        {5, 0, 5, 1},
    };
    for (const Case& c : cases) {
        MenuRig rig(800, 600, CRect(10, 10, 110, 26));
        rig.fill(c.entries);
        rig.menu->setNbItemsPerColumn(c.asked);
        rig.open();
        COptionMenuOverlay* o = rig.overlay();
        const std::string what = std::to_string(c.entries) + " entries, " + std::to_string(c.asked) + " asked";
        // Each list is its rows plus two pixels of frame: 1 entry gives one row height plus 2.
        EXPECT_EQ(o->getLevelBox(0).height(), c.rows * COptionMenuOverlay::RowHeight + 2) << what;
        EXPECT_EQ(o->getColumnCount(0), c.columns) << what;
        // The last entry's row in its column is (entries - 1) % rows: with 30 entries at 26 rows,
        // index 29 is row 3 of the second column, so its bottom is the box top plus 1 plus four
        // row heights.
        EXPECT_EQ(o->getEntryRect(0, c.entries - 1).bottom, o->getLevelBox(0).top + 1 +
                                                                 ((c.entries - 1) % c.rows + 1) *
                                                                     COptionMenuOverlay::RowHeight)
            << what;
    }
}

TEST(GuiOptionMenu, ThreeHundredEntriesAreReachableToTheLast)
{
    struct Case
    {
        const char* what;
        CCoord width, height;
        bool scrolling;
    };
    const Case cases[] = {
        {"a large window shows them in columns", 800, 600, false},
        {"a small window scrolls one column", 300, 200, true},
    };
    for (const Case& c : cases) {
        MenuRig rig(c.width, c.height, CRect(10, 10, 110, 26));
        rig.fill(300);
        rig.open();
        COptionMenuOverlay* o = rig.overlay();
        EXPECT_EQ(o->isScrolling(0), c.scrolling) << c.what;
        EXPECT_TRUE(rig.inside(o->getLevelBox(0))) << c.what;
        // The wheel goes on until the last entry shows.
        for (int i = 0; i < 200 && o->getEntryRect(0, 299).isEmpty(); ++i)
            rig.frame->platformWheel(MenuRig::centre(o->getLevelBox(0)), -1.f, 0);
        const CRect last = o->getEntryRect(0, 299);
        ASSERT_FALSE(last.isEmpty()) << c.what;
        EXPECT_TRUE(rig.inside(last)) << c.what;
        // Picking the last entry closes the list and makes it current, which also sets the menu's
        // text.
        rig.click(MenuRig::centre(last));
        EXPECT_EQ(rig.overlay(), nullptr) << c.what;
        EXPECT_EQ(rig.menu->getCurrent(), 299) << c.what;
        EXPECT_STREQ(rig.menu->getText(), "Item 299") << c.what;
    }
}

TEST(GuiOptionMenu, AScrollingListIsWalkedByItsArrowRowsAndByKeys)
{
    MenuRig rig(300, 200, CRect(10, 10, 110, 26));
    rig.fill(300);
    rig.open();
    COptionMenuOverlay* o = rig.overlay();
    ASSERT_TRUE(o->isScrolling(0));
    const CRect box = o->getLevelBox(0);
    // Four pixels from the bottom and top edges fall inside the arrow rows, not on an entry.
    const CPoint downArrow(MenuRig::centre(box).h, box.bottom - 4);
    const CPoint upArrow(MenuRig::centre(box).h, box.top + 4);
    EXPECT_TRUE(o->getEntryRect(0, 299).isEmpty());
    // Clicking the down arrow until entry 299 has a rect, at most 100 times.
    for (int i = 0; i < 100 && o->getEntryRect(0, 299).isEmpty(); ++i)
        rig.click(downArrow);
    EXPECT_FALSE(o->getEntryRect(0, 299).isEmpty()) << "the down arrow pages to the end";
    EXPECT_EQ(rig.overlay(), o) << "arrow rows choose nothing";
    // One step back up is enough to hide the last entry again.
    rig.click(upArrow);
    EXPECT_TRUE(o->getEntryRect(0, 299).isEmpty());

    // End highlights the last entry and scrolls it into view; Up then moves to 298 and Return
    // picks it.
    rig.key(kVKeyEnd);
    EXPECT_EQ(o->getHighlight(0), 299);
    EXPECT_FALSE(o->getEntryRect(0, 299).isEmpty()) << "the highlight scrolls into view";
    rig.key(kVKeyUp);
    rig.key(kVKeyReturn);
    EXPECT_EQ(rig.overlay(), nullptr);
    EXPECT_EQ(rig.menu->getCurrent(), 298);
}

TEST(GuiOptionMenu, ListsAndSubmenusStayInsideTheWindowNearItsEdges)
{
    // In a 400 by 300 window the menu spans 330 to 390 across and 270 to 286 down, leaving little
    // room right and below.
    MenuRig rig(400, 300, CRect(330, 270, 390, 286)); // near the right and bottom edges
    rig.fill(5);
    // The submenu has an empty rect and no listener; added after five plain entries it becomes
    // entry 5, "More".
    auto* sub = new COptionMenu(CRect(), nullptr, 7);
    sub->addEntry("A rather long submenu entry");
    sub->addEntry("Another");
    rig.menu->addEntry(sub, "More");
    rig.open();
    COptionMenuOverlay* o = rig.overlay();
    const CRect box0 = o->getLevelBox(0);
    EXPECT_TRUE(rig.inside(box0));
    // 270 is the menu's top, so the list's bottom meets it.
    EXPECT_EQ(box0.bottom, 270) << "no room below: the list opens above the menu";

    rig.frame->platformMouseMoved(MenuRig::centre(o->getEntryRect(0, 5)), 0);
    ASSERT_EQ(o->getLevelCount(), 2) << "hovering a submenu entry opens it";
    const CRect box1 = o->getLevelBox(1);
    EXPECT_TRUE(rig.inside(box1));
    // The submenu may overlap the parent list by one pixel.
    EXPECT_LE(box1.right, box0.left + 1) << "no room on the right: the submenu opens on the left";
    // One pixel above its entry, so the submenu's frame lines up with the entry's row.
    EXPECT_EQ(box1.top, o->getEntryRect(0, 5).top - 1) << "beside its entry";

    // Far from the edges a submenu opens on the right of its entry.
    MenuRig wide(400, 300, CRect(10, 10, 70, 26));
    auto* sub2 = new COptionMenu(CRect(), nullptr, 7);
    sub2->addEntry("x");
    wide.menu->addEntry("plain");
    wide.menu->addEntry(sub2, "More");
    wide.open();
    wide.frame->platformMouseMoved(MenuRig::centre(wide.overlay()->getEntryRect(0, 1)), 0);
    ASSERT_EQ(wide.overlay()->getLevelCount(), 2);
    // On the right the submenu's left edge overlaps the parent's right edge by one pixel.
    EXPECT_EQ(wide.overlay()->getLevelBox(1).left, wide.overlay()->getLevelBox(0).right - 1);
}

TEST(GuiOptionMenu, PicksOnReleaseAfterADragAndOnAClickOnceOpen)
{
    struct Case
    {
        const char* what;
        bool drag; // press on the menu, drag to the entry, release there
    };
    for (const Case& c : {Case{"press-drag-release", true}, Case{"click, then click the entry", false}}) {
        MenuRig rig(400, 300, CRect(10, 10, 110, 26));
        rig.fill(4);
        if (c.drag) {
            // The press alone opens the list, before any release.
            rig.frame->platformMouseDown(rig.menuPoint(), kLButton);
            COptionMenuOverlay* o = rig.overlay();
            ASSERT_NE(o, nullptr) << c.what;
            const CPoint target = MenuRig::centre(o->getEntryRect(0, 2));
            // Moving with the left button held lights entry 2; the release over it then picks it.
            rig.frame->platformMouseMoved(target, kLButton);
            EXPECT_EQ(o->getHighlight(0), 2) << c.what << ": the entry under the pointer lights";
            rig.frame->platformMouseUp(target, kLButton);
        } else {
            rig.open();
            EXPECT_NE(rig.overlay(), nullptr) << c.what << ": the opening click leaves it open";
            const CPoint target = MenuRig::centre(rig.overlay()->getEntryRect(0, 2));
            rig.frame->platformMouseMoved(target, 0);
            EXPECT_EQ(rig.overlay()->getHighlight(0), 2) << c.what;
            rig.click(target);
        }
        EXPECT_EQ(rig.overlay(), nullptr) << c.what;
        EXPECT_EQ(rig.menu->getCurrent(), 2) << c.what;
        // Each way reports exactly one change, from the top menu.
        EXPECT_EQ(rig.listener.changes, 1) << c.what;
        EXPECT_EQ(rig.listener.last, rig.menu) << c.what;
    }
}

TEST(GuiOptionMenu, SeparatorsSubmenusAndPressesOutside)
{
    MenuRig rig(400, 300, CRect(10, 10, 110, 26));
    rig.menu->addEntry("Saw");
    rig.menu->addSeparator();
    rig.menu->addEntry("Square");
    auto* sub = new COptionMenu(CRect(), nullptr, 7);
    sub->addEntry("Noise A");
    sub->addEntry("Noise B");
    rig.menu->addEntry(sub, "More");
    rig.open();
    COptionMenuOverlay* o = rig.overlay();
    // Entry 1 is the separator between "Saw" and "Square"; -1 means no entry is highlighted.
    const CPoint separator = MenuRig::centre(o->getEntryRect(0, 1));
    rig.frame->platformMouseMoved(separator, 0);
    EXPECT_EQ(o->getHighlight(0), -1) << "a separator never lights";
    rig.click(separator);
    EXPECT_EQ(rig.overlay(), o) << "nor is it chosen";

    // Entry 3 is "More"; hovering it opens level 1, and clicking it only keeps that level open.
    rig.frame->platformMouseMoved(MenuRig::centre(o->getEntryRect(0, 3)), 0);
    ASSERT_EQ(o->getLevelCount(), 2);
    rig.click(MenuRig::centre(o->getEntryRect(0, 3)));
    EXPECT_EQ(rig.overlay(), o) << "a submenu entry only opens its submenu";
    // Entry 1 of level 1 is "Noise B"; picking it closes the whole list.
    rig.click(MenuRig::centre(o->getEntryRect(1, 1)));
    EXPECT_EQ(rig.overlay(), nullptr);
    int32_t index = -1;
    // The top menu reports which menu held the pick and that entry's index in it.
    EXPECT_EQ(rig.menu->getLastItemMenu(index), sub);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(rig.listener.last, sub) << "the listener hears of the menu that holds the entry";
    EXPECT_EQ(sub->getCurrent(), 1);
    EXPECT_EQ(rig.menu->getCurrent(), -1) << "the top menu's entry stays";

    rig.open();
    // This point, near the window's lower right corner, lies outside every open list.
    rig.click(CPoint(390, 290));
    EXPECT_EQ(rig.overlay(), nullptr) << "a press outside closes without a choice";
    EXPECT_EQ(rig.listener.changes, 1);
}

TEST(GuiOptionMenu, CurrentAndCheckedEntries)
{
    MenuRig rig(400, 300, CRect(10, 10, 110, 26));
    rig.menu->addEntry("Zero");
    rig.menu->addSeparator();
    rig.menu->addEntry("Two");
    rig.menu->addEntry("Three");
    struct Case
    {
        const char* what;
        int32_t index;
        bool countSeparator;
        bool ok;
        int32_t current;
        const char* shown;
    };
    // Entries are Zero, separator, Two, Three; counted without separators index 1 is "Two", which
    // sits at index 2 when separators count.
    const Case cases[] = {
        {"an entry", 3, true, true, 3, "Three"},
        {"counted without separators", 1, false, true, 2, "Two"},
        {"past the end changes nothing", 4, true, false, 2, "Two"},
        {"a negative index changes nothing", -1, true, false, 2, "Two"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.menu->setCurrent(c.index, c.countSeparator), c.ok) << c.what;
        EXPECT_EQ(rig.menu->getCurrent(), c.current) << c.what;
        EXPECT_STREQ(rig.menu->getText(), c.shown) << c.what;
    }
    // Without separators the current entry 2 counts as 1.
    EXPECT_EQ(rig.menu->getCurrent(false), 1) << "entry 2 is the second that is no separator";
    rig.menu->setValue(3.9f);
    EXPECT_EQ(rig.menu->getCurrent(), 3) << "a value is truncated to its entry";

    rig.menu->checkEntry(0, true);
    rig.menu->checkEntry(2, true);
    // Checking entry 3 alone clears the checks set on 0 and 2.
    EXPECT_TRUE(rig.menu->checkEntryAlone(3));
    EXPECT_FALSE(rig.menu->isCheckEntry(0));
    EXPECT_FALSE(rig.menu->isCheckEntry(2));
    EXPECT_TRUE(rig.menu->isCheckEntry(3));

    rig.open();
    EXPECT_EQ(rig.overlay()->getHighlight(0), 3) << "the list opens on the current entry";
    // The check mark is drawn in the checked row's left margin.
    rig.frame->idle();
    const CRect row = rig.overlay()->getEntryRect(0, 3);
    const CRect plain = rig.overlay()->getEntryRect(0, 2);
    // Counts pixels with red above 200 in the 14 pixels from two past the row's left edge, where a
    // mark would be drawn.
    const auto brightIn = [&](const CRect& r) {
        int n = 0;
        for (CCoord y = r.top; y < r.bottom; ++y)
            for (CCoord x = r.left + 2; x < r.left + 16; ++x)
                n += rig.frame->getBackBuffer()->getPixel(x, y).red > 200 ? 1 : 0;
        return n;
    };
    EXPECT_GT(brightIn(row), 5);
    EXPECT_EQ(brightIn(plain), 0);
}

TEST(GuiOptionMenu, TheOpenListIsDrawnAboveEverythingAndTakesTheWheelAndEscape)
{
    MenuRig rig(400, 300, CRect(10, 10, 110, 26));
    rig.fill(8);
    // A panel with a control under where the list opens.
    auto* panel = new CViewContainer(CRect(10, 30, 200, 120), rig.frame);
    auto* beneath = new GuiTest::Box(CRect(0, 0, 190, 90), CColor{0, 200, 0, 255});
    panel->addView(beneath);
    struct WheelCounter : GuiTest::Box
    {
        using Box::Box;
        bool onWheel(const CPoint&, const float&, const long&) override
        {
            ++steps;
            return true;
        }
        int steps = 0;
    };
    // The transparent box covers the whole window and counts every wheel step it is given.
    auto* wheelBox = new WheelCounter(CRect(0, 0, 400, 300), CColor{0, 0, 0, 0}, false);
    rig.frame->addView(wheelBox);
    rig.frame->addView(panel);
    // Raised so the menu sits above the panel and the wheel box added after it.
    rig.frame->raiseView(rig.menu);
    rig.open();
    COptionMenuOverlay* o = rig.overlay();
    // A point of the list's own colour: the left margin of an entry.
    const CPoint inList(o->getEntryRect(0, 3).left + 2, o->getEntryRect(0, 3).top + 2);
    ASSERT_TRUE(panel->getViewSize().pointInside(inList));
    rig.frame->idle();
    // The colour read here is the list's own, taken after one idle drew it.
    const CColor listColour = rig.frame->getBackBuffer()->getPixel(inList.h, inList.v);
    EXPECT_NE(listColour, beneath->colour);

    // A dirty control in a panel under the open list is drawn beneath it.
    beneath->setDirty(true);
    rig.frame->idle();
    EXPECT_EQ(rig.frame->getBackBuffer()->getPixel(inList.h, inList.v), listColour);

    // A wheel step inside the list and one outside it are both taken by the frame, and neither
    // reaches the box.
    EXPECT_TRUE(rig.frame->platformWheel(inList, 1.f, 0));
    EXPECT_TRUE(rig.frame->platformWheel(CPoint(390, 290), 1.f, 0));
    EXPECT_EQ(wheelBox->steps, 0) << "the wheel never passes through an open list";
    EXPECT_TRUE(rig.frame->wantsKeys()) << "the window takes the keys while a list is open";

    VstKeyCode escape{0, kVKeyEscape, 0};
    // Escape is consumed, closes the list without a choice and gives the keys back.
    EXPECT_EQ(rig.frame->platformKeyDown(escape), 1);
    EXPECT_EQ(rig.overlay(), nullptr);
    EXPECT_FALSE(rig.frame->wantsKeys());
    EXPECT_EQ(rig.listener.changes, 0);
    rig.frame->idle();
    // After the close the covered green control shows again, and the next wheel step reaches the
    // box.
    EXPECT_EQ(rig.frame->getBackBuffer()->getPixel(inList.h, inList.v), beneath->colour)
        << "what the list covered is drawn again";
    rig.frame->platformWheel(CPoint(390, 290), 1.f, 0);
    EXPECT_EQ(wheelBox->steps, 1);
}

TEST(GuiOptionMenu, EscapeClosesTheInnermostLevelFirstAndArrowsWalkSubmenus)
{
    MenuRig rig(400, 300, CRect(10, 10, 110, 26));
    rig.menu->addEntry("plain");
    auto* sub = new COptionMenu(CRect(), nullptr, 7);
    sub->addEntry("-");
    sub->addEntry("inner");
    rig.menu->addEntry(sub, "More");
    rig.open();
    COptionMenuOverlay* o = rig.overlay();
    // Two Downs leave entry 1, "More", highlighted; Right then opens its submenu.
    rig.key(kVKeyDown);
    rig.key(kVKeyDown);
    EXPECT_EQ(o->getHighlight(0), 1);
    rig.key(kVKeyRight);
    ASSERT_EQ(o->getLevelCount(), 2);
    // "-" is treated as a separator, so the highlight lands on "inner" at index 1.
    EXPECT_EQ(o->getHighlight(1), 1) << "the first entry that is no separator";
    // Escape closes only the submenu level, leaving the top list open.
    rig.key(kVKeyEscape);
    EXPECT_EQ(o->getLevelCount(), 1);
    EXPECT_EQ(rig.overlay(), o);
    // Right opens the submenu again with "inner" highlighted, and Return picks it, so the listener
    // hears of the submenu.
    rig.key(kVKeyRight);
    rig.key(kVKeyReturn);
    EXPECT_EQ(rig.overlay(), nullptr);
    EXPECT_EQ(rig.listener.last, sub);
    EXPECT_EQ(sub->getCurrent(), 1);
}
