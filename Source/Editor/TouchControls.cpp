/*
 * Three touch controls of the editor: a touch area that sends an instrument command when pressed,
 * an XY pad that drags two slots with the mouse, and a map of channel dots, each moved by its own
 * x and y slots. The touch area either sends once and shows its pressed face until a release timer
 * fires, or repeats while held on a timer whose period shrinks with each repeat. The pad and the
 * map wrap each press in beginEdit/endEdit for every bound slot they change, so the host sees one
 * gesture per press. A press that arrives while another is still in progress first ends the old
 * one through its own release. All positions are kept in 0..1 by clamp01.
 */
#include "TouchControls.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CVSTGUITimer.h"
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Either button counts as held; a move with neither button held is taken but changes nothing.
constexpr long AnyButton = kLButton | kRButton;

// For example, 1.3 gives 1 and -0.2 gives 0.
float clamp01(float v)
{
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

// A null message is not a timer message.
bool isTimer(const char* message)
{
    return message && std::strcmp(message, kMsgTimer) == 0;
}
} // namespace

// ------------------------------------------------------------- touch area

CTouchAreaVx::CTouchAreaVx(const CRect& s, CControlListenerVx* l, int tag, Synth* synth, int cmd, int idx, int val,
                           bool repeats, CBitmap* picture)
    : CControlVx(s, l, tag), engine(synth), bitmap(picture), command(cmd), index(idx), value(val),
      releaseTimer(new CVSTGUITimer(this, ReleaseMs)), repeat(repeats)
{
}

CTouchAreaVx::~CTouchAreaVx()
{
    dropTimer(releaseTimer);
}

void CTouchAreaVx::send()
{
    // Without an engine a press only shows its pressed face.
    if (engine)
        engine->processGUICmd(command, index, value, nullptr);
}

// A repeating area keeps its move and up events so the release can stop the repeat; a one-shot
// area wants no more events, and its release timer clears the pressed face after ReleaseMs.
CMouseEventResult CTouchAreaVx::onMouseDown(CPoint&, const long&)
{
    mouseHeld = true;
    send();
    pressed = true;
    setDirty(true);
    if (repeat) {
        period = FirstRepeatMs;
        // A repeat timer left over from an earlier press goes first, so only one timer repeats.
        dropTimer(repeatTimer);
        repeatTimer = new CVSTGUITimer(this, period);
        repeatTimer->start();
        return kMouseEventHandled;
    }
    releaseTimer->start();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMessageResult CTouchAreaVx::notify(CBaseObject* sender, const char* message)
{
    // While repeatTimer exists a repeating press is in progress, and only that timer's ticks
    // count; otherwise only the release timer's tick is answered.
    if (!isTimer(message))
        return kMessageUnknown;
    if (repeatTimer) {
        if (sender != repeatTimer)
            return kMessageUnknown;
        // Each repeat shortens the period by RepeatStepMs, down to FastestRepeatMs, so holding the
        // press speeds up the repeats until they reach that floor.
        send();
        // The layer's timer takes a new period by being started anew: the
        // next repeat comes one new period after this one.
        period = std::max(period - RepeatStepMs, FastestRepeatMs);
        dropTimer(repeatTimer);
        repeatTimer = new CVSTGUITimer(this, period);
        repeatTimer->start();
        return kMessageNotified;
    }
    if (sender != releaseTimer)
        return kMessageUnknown;
    // The release timer is stopped on its first tick, so the face is cleared once per press.
    releaseTimer->stop();
    pressed = false;
    setDirty(true);
    return kMessageNotified;
}

CMouseEventResult CTouchAreaVx::onMouseMoved(CPoint&, const long&)
{
    // Only a repeating press asked for moves.
    return repeatTimer ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseEventResult CTouchAreaVx::onMouseUp(CPoint&, const long&)
{
    // Ends a repeating press: no more commands are sent once the repeat timer is dropped.
    mouseHeld = false;
    dropTimer(repeatTimer);
    pressed = false;
    setDirty(true);
    return kMouseEventHandled;
}

void CTouchAreaVx::draw(CDrawContext* context)
{
    CControlVx::draw(context);
    if (bitmap)
        bitmap->draw(context, size, CPoint(0, pressed ? size.height() : 0));
}

// ----------------------------------------------------------------- XY pad

CXYVx::CXYVx(const CRect& s, CControlListenerVx* l, int tag, CBitmap* back, CColor line, CColor fade)
    : CControlVx(s, l, tag, 2), background(back), usableHeight(static_cast<float>(s.height()) * 0.9999f),
      usableWidth(static_cast<float>(s.width()) * 0.9999f), lineColour(line), fadeColour(fade)
{
    // The two slots hold x (slot 0) and y (slot 1).
    controlKind = kControlKindPad;
}

void CXYVx::editBoth(bool begin)
{
    for (int slot = 0; slot < 2; ++slot) {
        const int idx = getEditIdx(slot);
        // This keeps begin and end paired on exactly the slots that are bound.
        if (idx < 0)
            continue; // an unbound slot has no gesture
        if (begin)
            beginEdit(idx);
        else
            endEdit(idx);
    }
}

CMouseEventResult CXYVx::onMouseDown(CPoint& where, const long& buttons)
{
    // A second press without a release first ends the old gesture at its last point.
    if (mouseDown) {
        CPoint p = lastPoint;
        onMouseUp(p, 0);
    }
    mouseDown = true;
    initOldUserValue();
    stepUp = stepDown = false;
    editBoth(true);
    downPoint = lastPoint = where;
    // The drag starts from the displayed values, so the cross moves by the mouse's offset and does
    // not jump to the mouse.
    slots[0].userValue = startX = slots[0].dispValue;
    slots[1].userValue = startY = slots[1].dispValue;
    // At zero offset the values equal their start, so nothing is sent until the mouse moves.
    return onMouseMoved(where, buttons);
}

CMouseEventResult CXYVx::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!mouseDown)
        return kMouseEventNotHandled;
    if (!(buttons & AnyButton))
        return kMouseEventHandled;
    // Right raises x, up raises y.
    const float x = clamp01(startX + static_cast<float>(where.h - downPoint.h) * PerPixel);
    // Screen rows grow downwards, so subtracting where.v from downPoint.v makes an upward drag
    // positive: 10 pixels up adds 10 * PerPixel to y.
    const float y = clamp01(startY + static_cast<float>(downPoint.v - where.v) * PerPixel);
    rightButton = (buttons & kRButton) != 0;
    lastPoint = where;
    // Only a slot whose value changed is reported.
    if (slots[0].userValue != x)
        newUserVal01(0, x);
    if (slots[1].userValue != y)
        newUserVal01(1, y);
    redrawIfDirty();
    return kMouseEventHandled;
}

CMouseEventResult CXYVx::onMouseUp(CPoint&, const long&)
{
    if (!mouseDown)
        return kMouseEventNotHandled;
    mouseDown = false;
    editBoth(false);
    return kMouseEventHandled;
}

CPoint CXYVx::crossPoint() const
{
    // The usable sizes are 0.9999 of the control, so 1 lands just inside: in a width of 100, 1
    // maps to left + 99. The y axis counts up from bottom - 1.
    return CPoint(size.left + static_cast<int>(slots[0].dispValue * usableWidth),
                  size.bottom - static_cast<int>(slots[1].dispValue * usableHeight) - 1);
}

void CXYVx::fadeColours(CColor (&out)[4]) const
{
    // Shares of the line colour and of the fade colour, faintest first.
    const float line[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    // Each pair of shares sums to 1, so no channel passes 255; a line of 255 over a fade of 0
    // gives 51, 102, 153, 204.
    const float fade[4] = {0.8f, 0.6f, 0.4f, 0.2f};
    auto mix = [&](uint8_t c, uint8_t f, int i) {
        return static_cast<uint8_t>(line[i] * static_cast<float>(c) + fade[i] * static_cast<float>(f));
    };
    for (int i = 0; i < 4; ++i)
        out[i] = CColor{mix(lineColour.red, fadeColour.red, i), mix(lineColour.green, fadeColour.green, i),
                        mix(lineColour.blue, fadeColour.blue, i), 255};
}

void CXYVx::lineCore(CDrawContext* context, int x1, int x2, int y1, int y2, CColor colour)
{
    // The ends are clamped to the control, so strokes near an edge stay inside it.
    x1 = std::clamp(x1, size.left, size.right);
    x2 = std::clamp(x2, size.left, size.right);
    y1 = std::clamp(y1, size.top, size.bottom);
    y2 = std::clamp(y2, size.top, size.bottom);
    context->setFrameColor(colour);
    context->drawLine(CPoint(x1, y1), CPoint(x2, y2));
}

void CXYVx::drawLine(CDrawContext* context, int x, int y, bool vertical)
{
    CColor fades[4];
    fadeColours(fades);
    // Half-lengths of five strokes, from the widest and faintest stroke to the shortest one in the
    // full line colour. Each stroke is drawn over the one before, so the line brightens towards
    // the cross.
    const int halves[5] = {28, 25, 22, 18, 14};
    for (int i = 0; i < 5; ++i) {
        const CColor c = i < 4 ? fades[i] : lineColour;
        const int h = halves[i];
        if (vertical)
            lineCore(context, x, x, y - h, y + h, c);
        else
            lineCore(context, x - h, x + h, y, y, c);
    }
}

void CXYVx::draw(CDrawContext* context)
{
    CControlVx::draw(context);
    if (!background)
        return;
    // The opaque background covers the previous cross before the new one is drawn.
    background->drawOpaque(context, size, size.getTopLeft());
    context->setLineWidth(1);
    const CPoint p = crossPoint();
    drawLine(context, p.h, p.v, true);
    drawLine(context, p.h, p.v, false);
}

// ---------------------------------------------------------------- 5.1 map

C51Map::C51Map(const CRect& s, CControlListenerVx* l, int tag, CBitmap* picture, int count)
    : CControlVx(s, l, tag, 3 * std::max(1, count)), dots(picture), channels(std::max(1, count))
{
    if (!picture)
        return;
    // The picture stacks one dot per channel, so each dot is the picture's height divided by
    // channels.
    dotWidth = picture->getWidth();
    dotHeight = picture->getHeight() / channels;
    // Travel is how far the dot's corner can move: a field 200 wide with a dot 20 wide gives 180,
    // and 1/180 per pixel.
    xTravel = s.width() - dotWidth;
    yTravel = s.height() - dotHeight;
    // A field no larger than a dot has no travel: the dot stays put.
    xReciprocal = xTravel > 0 ? 1.f / static_cast<float>(xTravel) : 0.f;
    yReciprocal = yTravel > 0 ? 1.f / static_cast<float>(yTravel) : 0.f;
}

bool C51Map::anyOn() const
{
    // Only dots that are on are shown and can be picked.
    for (int k = 0; k < channels; ++k)
        if (isOn(k))
            return true;
    return false;
}

CRect C51Map::dotRect(int k) const
{
    // For example, a travel of 180 at value 0.5 puts the dot's left edge at left + 90.
    const int x = size.left + static_cast<int>(static_cast<float>(xTravel) * DispValue(xSlot(k)));
    const int y = size.top + static_cast<int>(static_cast<float>(yTravel) * DispValue(ySlot(k)));
    return CRect(x, y, x + dotWidth, y + dotHeight);
}

void C51Map::detectChannel(CPoint& where, int* channel)
{
    // Distances are measured to each dot's top-left offset. Dots that are off are skipped, and a
    // tie keeps the lower channel because the comparison is strict.
    const double px = where.h - size.left;
    const double py = where.v - size.top;
    double best = 99999.9;
    for (int k = 0; k < channels; ++k) {
        if (!isOn(k))
            continue;
        const double dx = px - static_cast<double>(xTravel) * DispValue(xSlot(k));
        const double dy = py - static_cast<double>(yTravel) * DispValue(ySlot(k));
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < best) {
            best = d;
            *channel = k;
        }
    }
    *channel = clampChannel(*channel);
}

bool C51Map::trackMouse(CPoint& where, int channel)
{
    const int k = clampChannel(channel);
    // The mouse is taken as the dot's centre, and the grab offset keeps the point where the dot
    // was first taken under it.
    const float x = clamp01(static_cast<float>(where.h - dotWidth / 2 - size.left) * xReciprocal + grabX);
    const float y = clamp01(static_cast<float>(where.v - dotHeight / 2 - size.top) * yReciprocal + grabY);
    slots[xSlot(k)].userValue = x;
    slots[ySlot(k)].userValue = y;
    // A change smaller than 0.001 on both axes counts as no move, so no change is reported.
    return std::fabs(x - DispValue(xSlot(k))) > 0.001f || std::fabs(y - DispValue(ySlot(k))) > 0.001f;
}

void C51Map::editPosition(int k, bool begin)
{
    // Only the two position slots of channel k take part in the gesture.
    for (const int slot : {xSlot(k), ySlot(k)}) {
        const int idx = getEditIdx(slot);
        if (idx < 0)
            continue;
        if (begin)
            beginEdit(idx);
        else
            endEdit(idx);
    }
}

CMouseEventResult C51Map::onMouseDown(CPoint& where, const long& buttons)
{
    if (tracking) {
        CPoint p = lastPoint;
        onMouseUp(p, 0);
    }
    tracking = true;
    initOldUserValue();
    stepUp = stepDown = false;
    // No dot is taken until the first move picks one.
    active = -1;
    lastPoint = where;
    if (buttons & kControl) {
        // Command-click centres the nearest dot, in one gesture of its two
        // positions; the press needs no release, so it ends here (the map
        // must not stay tracking).
        if (anyOn()) {
            int k = -1;
            detectChannel(where, &k);
            editPosition(k, true);
            slots[xSlot(k)].userValue = 0.5f;
            slots[ySlot(k)].userValue = 0.5f;
            if (listener)
                listener->valueChanged(this);
            redrawIfDirty();
            editPosition(k, false);
        }
        tracking = false;
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult C51Map::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!tracking)
        return kMouseEventNotHandled;
    if (!(buttons & AnyButton))
        return kMouseEventHandled;
    lastPoint = where;
    // The dot nearest the first move is held for the rest of the drag.
    if (active < 0) {
        // Only a dot that is shown can be taken; on an empty field the drag
        // moves nothing.
        if (!anyOn())
            return kMouseEventHandled;
        detectChannel(where, &active);
        editPosition(active, true);
        // Keep the grab point under the mouse: the dot does not jump.
        grabX = DispValue(xSlot(active)) - static_cast<float>(where.h - dotWidth / 2 - size.left) * xReciprocal;
        grabY = DispValue(ySlot(active)) - static_cast<float>(where.v - dotHeight / 2 - size.top) * yReciprocal;
    }
    rightButton = (buttons & kRButton) != 0;
    if (trackMouse(where, active)) {
        if (listener)
            listener->valueChanged(this);
        redrawIfDirty();
    }
    return kMouseEventHandled;
}

CMouseEventResult C51Map::onMouseUp(CPoint&, const long&)
{
    if (!tracking)
        return kMouseEventNotHandled;
    // A press on an empty field began no gesture, so it ends none.
    if (active >= 0)
        editPosition(active, false);
    active = -1;
    tracking = false;
    return kMouseEventHandled;
}

void C51Map::setValue(int editIndex, float v)
{
    CControlVx::setValue(editIndex, v);
    // During a drag the user value stays the drag's own, so engine updates do not pull the dot
    // away from the mouse.
    if (!tracking)
        setUserValue(editIndex, clamp01(v));
    setDirty(true);
}

bool C51Map::onWheel(const CPoint&, const float&, const long&)
{
    // Answers true and changes nothing.
    return true;
}

void C51Map::draw(CDrawContext* context)
{
    // Dots are drawn in channel order, so a later channel covers an earlier one, and dot k is the
    // picture's row k.
    if (dots)
        for (int k = 0; k < channels; ++k)
            if (isOn(k))
                dots->draw(context, dotRect(k), CPoint(0, k * dotHeight));
    CControlVx::draw(context);
}
