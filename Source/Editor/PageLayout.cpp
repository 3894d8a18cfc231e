/*
 * Turns a page's table of rows into the rectangles of the views to build, and maps the layout's
 * enums to names, colours and knob styles. placedViews walks each row once per repeat and calls
 * placeRow, which picks the repeat's index, height, label and picture and then adds the control,
 * plus a value display or a name label where the kind has one. Each Placed keeps a pointer to its
 * row, so the table must outlive the result.
 */
#include "PageLayout.h"

#include "EditorLook.h"
#include "EditorPictures.h"

namespace PageLayout {
namespace {
// The knob styles: width, height, frames and strip of each. Styles 7 to 14
// are the overview page's coloured knobs; 15 and 16 are the envelope
// sliders' bars, which no page builds as knobs.
constexpr KnobStyle Styles[KnobStyleCount] = {
    {33, 33, 71, EditorPictures::KnobSmall},
    {78, 38, 53, EditorPictures::KnobWide1},
    {73, 36, 51, EditorPictures::KnobWide2},
    {114, 114, 83, EditorPictures::KnobLarge},
    {120, 57, 41, EditorPictures::KnobCutoff},
    {120, 57, 41, EditorPictures::KnobResonance},
    {107, 107, 80, EditorPictures::KnobEndless},
    {58, 57, 42, EditorPictures::KnobGenerator1},
    {58, 57, 42, EditorPictures::KnobGenerator1 + 1},
    {58, 57, 42, EditorPictures::KnobGenerator1 + 2},
    {58, 57, 42, EditorPictures::KnobGenerator1 + 3},
    {58, 57, 42, EditorPictures::KnobFilter1Cutoff},
    {58, 57, 42, EditorPictures::KnobFilter1Resonance},
    {58, 57, 42, EditorPictures::KnobFilter2Cutoff},
    {58, 57, 42, EditorPictures::KnobFilter2Resonance},
    {15, 92, 83, EditorPictures::EnvelopeBar},
    {15, 76, 68, EditorPictures::EnvelopeBarSmall},
};

// Sizes of the views the builders add beside a control.
constexpr int KnobDisplayWidth = 36, KnobDisplayHeight = 8;
constexpr int BarDisplayWidth = 40, BarDisplayHeight = 11;
constexpr int BarDisplayDx = 87, BarDisplayDy = 6; // the value's centre from the bar's corner
constexpr int EnvDisplayWidth = 34, EnvDisplayHeight = 8;
constexpr int EnvDisplayDx = 6, EnvDisplayDy = -12; // the value's centre from the slider's point
// Effect-row names sit at this fixed left and right, whatever the row's x.
constexpr int FxNameLeft = 12, FxNameRight = 67, FxNameHeight = 11;

// A value display centred on (x, y), halves by integer division (an odd
// size loses its last pixel, as the displays are made).
CRect centred(int x, int y, int w, int h)
{
    // Example: centred(100, 50, 40, 11) gives (80, 45, 120, 55), so it is 10 pixels tall rather
    // than 11.
    return CRect(x - w / 2, y - h / 2, x + w / 2, y + h / 2);
}
} // namespace

// Every enumerator has its case; the "?" below is reached only for a value outside the enum.
const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Knob: return "knob";
    case Kind::ParaBar: return "parameter bar";
    case Kind::FxBar: return "effect bar";
    case Kind::FxOnOff: return "effect on/off";
    case Kind::FxName: return "effect row name";
    case Kind::OnOff: return "on/off";
    case Kind::Radio: return "radio";
    case Kind::Menu: return "menu";
    case Kind::SubMenu: return "submenu menu";
    case Kind::FileList: return "file-list menu";
    case Kind::Touch: return "touch area";
    case Kind::FileButton: return "file button";
    case Kind::PlusMinus: return "plus/minus display";
    case Kind::VarDisplay: return "value display";
    case Kind::Filename: return "file-name display";
    case Kind::TextDisplay: return "text display";
    case Kind::Depth: return "depth display";
    case Kind::XYPad: return "XY pad";
    case Kind::EnvSlider: return "envelope slider";
    case Kind::Slider: return "slider";
    case Kind::Map51: return "5.1 map";
    case Kind::Keyboard: return "keyboard";
    case Kind::StepGrid: return "step grid";
    case Kind::GateSteps: return "gate steps";
    case Kind::SampleDisplay: return "sample display";
    case Kind::ScrollBar: return "scroll bar";
    case Kind::ZoneLabel: return "zone label";
    }
    return "?";
}

// Values outside the enum fall back to the default text colour.
CColor colourOf(Colour colour)
{
    switch (colour) {
    case Colour::Default: return Look::Text;
    case Colour::Bright: return Look::TextBright;
    case Colour::Dim: return Look::TextDim;
    case Colour::Olive: return Look::TextOlive;
    case Colour::Black: return CColor{0, 0, 0, 255};
    }
    return Look::Text;
}

const KnobStyle& knobStyle(int style)
{
    // A style outside 0 to KnobStyleCount - 1 takes style 0, so a bad style still draws a small
    // knob instead of reading past the table.
    return Styles[style >= 0 && style < KnobStyleCount ? style : 0];
}

int pictureOf(const Row& row)
{
    // Knobs take their strip from their style and ignore the row's picture.
    return row.kind == Kind::Knob ? knobStyle(row.style).picture : row.picture;
}

CPoint pictureFrameSize(int picture)
{
    // Picture 0 or below means none, and an unknown number also gives a zero size. The main
    // background is tested first, then the strips' frame size, then the page sizes.
    if (picture <= 0)
        return {};
    if (picture == EditorPictures::MainBackground)
        return {EditorPictures::MainWidth, EditorPictures::MainHeight};
    if (const EditorPictures::Picture* p = EditorPictures::find(picture))
        return {p->frameWidth, p->frameHeight};
    if (const EditorPictures::PageSize* p = EditorPictures::findPage(picture))
        return {p->width, p->height};
    return {};
}

std::vector<Placed> placeRow(const Row& row, const Place& place, int repeat)
{
    const int index = indexAt(row, place, repeat);
    const int x = row.x;
    const int y = yAt(row, place, repeat);
    // With a labels array, each repeat has its own label, so the array needs one entry per repeat.
    const char* label = row.labels ? row.labels[repeat] : row.label;
    const int picture = pictureOf(row);
    const CPoint frameSize = pictureFrameSize(picture);
    std::vector<Placed> views;
    // at defaults to -2, which stands for the repeat's index; name labels pass -1 instead.
    auto add = [&](Part part, CRect rect, int pic, const char* text, int at = -2) {
        views.push_back({&row, part, at == -2 ? index : at, repeat, rect, pic, text});
    };
    auto sized = [&](int w, int h) { return CRect(x, y, x + w, y + h); };
    switch (row.kind) {
    case Kind::Knob: {
        // The whole strip frame, its corner at half its size up and left
        // of the centre.
        const KnobStyle& s = knobStyle(row.style);
        // The right and bottom edges add the full size to the corner, so an odd size keeps its
        // last pixel. Example: the 33-wide small knob centred on x 100 spans 84 to 117.
        add(Part::Control, CRect(x - s.width / 2, y - s.height / 2, x - s.width / 2 + s.width, y - s.height / 2 + s.height),
            picture, label);
        // A display offset of 0 means the knob has no value display.
        if (row.displayOffset != 0)
            add(Part::Display, centred(x, y + row.displayOffset, KnobDisplayWidth, KnobDisplayHeight), 0, nullptr);
        break;
    }
    case Kind::FxBar:
        add(Part::Label, CRect(FxNameLeft, y, FxNameRight, y + FxNameHeight), 0, label, -1);
        // An effect bar is a parameter bar with a name label in front, so it goes on to add the
        // bar and its display.
        [[fallthrough]];
    case Kind::ParaBar:
        add(Part::Control, sized(row.w, row.h), picture, label);
        // Example: a bar at (20, 40) centres its value on (107, 46), giving (87, 41, 107, 51).
        add(Part::Display, centred(x + BarDisplayDx, y + BarDisplayDy, BarDisplayWidth, BarDisplayHeight), 0,
            nullptr);
        break;
    case Kind::FxOnOff:
        // The on/off's name sits one pixel lower than an effect bar's.
        add(Part::Label, CRect(FxNameLeft, y + 1, FxNameRight, y + 1 + FxNameHeight), 0, label, -1);
        // Sized by the picture's frame, so an unknown picture gives an empty rectangle.
        add(Part::Control, sized(frameSize.h, frameSize.v), picture, label);
        break;
    case Kind::FxName:
        add(Part::Label, sized(row.w, row.h), 0, label, -1);
        break;
    case Kind::OnOff:
    case Kind::Radio:
        add(Part::Control, sized(frameSize.h, frameSize.v), picture, label);
        break;
    case Kind::Menu:
        // A menu with a picture takes the picture's frame size; without one it takes the row's
        // size and draws no picture.
        if (picture > 0)
            add(Part::Control, sized(frameSize.h, frameSize.v), picture, label);
        else
            add(Part::Control, sized(row.w, row.h), 0, label);
        break;
    case Kind::FileList:
        // The list is one pixel taller than the row gives it.
        add(Part::Control, sized(row.w, row.h + 1), 0, label);
        break;
    case Kind::EnvSlider:
        if (row.small) {
            // Both slider kinds use fixed sizes and pictures, ignoring the row's size and picture;
            // the large one starts 4 pixels left of x.
            add(Part::Control, CRect(x, y, x + 10, y + 73), EditorPictures::EnvelopeBarSmall, label);
        } else {
            add(Part::Control, CRect(x - 4, y, x + 15, y + 86), EditorPictures::EnvelopeBar, label);
        }
        if (row.display)
            add(Part::Display, centred(x + EnvDisplayDx, y + EnvDisplayDy, EnvDisplayWidth, EnvDisplayHeight), 0,
                nullptr);
        break;
    case Kind::GateSteps:
        // One frame per step in a row. Example: a 20-pixel frame with 16 columns is 320 wide.
        add(Part::Control, sized(frameSize.h * row.columns, frameSize.v), picture, label);
        break;
    default:
        add(Part::Control, sized(row.w, row.h), picture, label);
        break;
    }
    return views;
}

std::vector<Placed> placedViews(std::span<const Row> table, const Place& place)
{
    std::vector<Placed> all;
    for (const Row& row : table)
        for (int k = 0; k < row.count; ++k) {
            std::vector<Placed> views = placeRow(row, place, k);
            // Views come out in table order, then by repeat, then in the order placeRow adds them.
            all.insert(all.end(), views.begin(), views.end());
        }
    return all;
}

} // namespace PageLayout
