/*
 * Implements the editor's own control base. Each edit slot keeps a user value in parameter
 * direction and a shown value in drawing direction, plus "old" copies that record what the
 * listener last took and what the last draw showed. A press runs through onMouseDown, onMouseMoved
 * and onMouseUp, which set the step, reset and right-button flags and call the listener's
 * valueChanged. The listener then reads the change back through getValue. A double-click timer can
 * hold a single press until its interval ends; onMouseUp, releaseMouse and notify share
 * releasedDuringTimer to complete it. openGesture and closeGesture keep the frame's beginEdit and
 * endEdit paired through gestureOpen.
 */
#include "CControlVx.h"

#include "CFrame.h"
#include "CVSTGUITimer.h"
#include "OsLib.h"

#include <algorithm>
#include <cstring>

namespace {
// Milliseconds between firings of the timer an Alt-click starts; each firing sends the same step
// to the listener again.
constexpr int RepeatMs = 200; // option-click step repeat
// Either mouse button. A press with neither skips the drag, step and double-click paths.
constexpr long AnyButton = kLButton | kRButton;

// Limits v to 0..1, so 1.5 gives 1 and -0.2 gives 0.
float clamp01(float v)
{
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}
} // namespace

// Builds a single-slot control. Slot 0 edits the parameter given by tag, and getTag reads it back
// from that slot.
CControlVx::CControlVx(const CRect& s, CControlListenerVx* l, int tag)
    : CControl(s, l, tag), listenerVx(l)
{
    init(1);
    slots[0].editIdx = tag;
}

// Builds a control with count slots, at least one. Slot 0 takes tag and the others keep editIdx -1
// until setEditIdx. The multi kind is not among the kinds onWheel refuses.
CControlVx::CControlVx(const CRect& s, CControlListenerVx* l, int tag, int count)
    : CControl(s, l, tag), listenerVx(l)
{
    init(count);
    slots[0].editIdx = tag;
    controlKind = kControlKindMulti;
}

CControlVx::CControlVx(const CControlVx& o)
    : CControl(o), stepDown(o.stepDown), stepUp(o.stepUp), textMode(o.textMode), textDrag(o.textDrag),
      showsText(o.showsText), derivedFlag(o.derivedFlag), optionFlag(o.optionFlag), inverted(o.inverted),
      rightButton(o.rightButton), resetToDefault(o.resetToDefault), circularMode(o.circularMode),
      modeLocked(o.modeLocked), doubleClickEnabled(o.doubleClickEnabled), valueAtPress(o.valueAtPress),
      userText(o.userText), displayText(o.displayText), drawColor(o.drawColor),
      slots(new EditSlot[static_cast<size_t>(o.slotCount)]), listenerVx(o.listenerVx), pressPoint(o.pressPoint),
      lastPoint(o.lastPoint), storedPoint(o.storedPoint), storedButtons(o.storedButtons), slotCount(o.slotCount),
      controlKind(o.controlKind)
{
    // The copy has its own slots and no running timer or press.
    std::copy(o.slots.get(), o.slots.get() + slotCount, slots.get());
}

// Stops and forgets any timer still pending when the control goes.
CControlVx::~CControlVx()
{
    dropTimer(repeatTimer);
    dropTimer(doubleClickTimer);
}

// Gives slotCount a floor of one, so count 0 or less still gives one slot and slots[0] is valid
// everywhere. Reallocating drops any earlier slot contents.
void CControlVx::init(int count)
{
    slotCount = std::max(1, count);
    slots.reset(new EditSlot[static_cast<size_t>(slotCount)]);
}

// Clears the caller's pointer first, so checks such as "if (doubleClickTimer)" read null from here
// on; only then is the timer stopped and forgotten. A null timer does nothing.
void CControlVx::dropTimer(CVSTGUITimer*& timer)
{
    if (!timer)
        return;
    CVSTGUITimer* t = timer;
    timer = nullptr;
    t->stop();
    t->forget();
}

// Answers true for its own class name and otherwise asks the base chain. A null name only reaches
// the base.
bool CControlVx::isTypeOf(const char* name) const
{
    return (name && (std::strcmp(name, "CControlVx") == 0)) || CControl::isTypeOf(name);
}

// ----------------------------------------------------------------- values

void CControlVx::setValue(float v)
{
    // Single-value path: only slot 0 changes, and unlike the indexed setValue the value is not
    // clamped.
    EditSlot& s = slots[0];
    s.dispValue = inverted ? 1.f - v : v;
    // Redraws only when the shown value differs from what the last draw showed, because draw
    // copies dispValue into oldDispValue.
    if (s.dispValue != s.oldDispValue)
        setDirty(true);
}

float CControlVx::getValue()
{
    // Reading marks slot 0's change as taken, so a later indexed getValue does not report it
    // again.
    slots[0].oldUserValue = slots[0].userValue;
    return slots[0].userValue;
}

void CControlVx::setDefaultValue(float v)
{
    slots[0].defaultValue = clamp01(v);
}

void CControlVx::setCircularLinearMode(bool circular)
{
    // While the mode is locked, later calls leave the circular/linear choice as it is.
    if (!modeLocked)
        circularMode = circular;
}

void CControlVx::setEditIdx(int slot, int editIndex)
{
    // Out-of-range slots are ignored. Setting slot 0 also sets the library tag, so getTag and the
    // base tag agree.
    if (slot < 0 || slot >= slotCount)
        return;
    slots[slot].editIdx = editIndex;
    if (slot == 0)
        tag = editIndex;
}

// Engine-to-control path. v is clamped and turned into drawing direction, then stored in the first
// slot that edits editIndex; later slots with the same index stay as they are. Example: when
// inverted, 0.3 is shown as 0.7.
void CControlVx::setValue(int editIndex, float v)
{
    v = clamp01(v);
    if (inverted)
        v = 1.f - v;
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].editIdx != editIndex)
            continue;
        slots[i].dispValue = v;
        if (v != slots[i].oldDispValue)
            setDirty(true);
        return;
    }
}

// Returns one changed slot per call, in slot order, and marks it taken, so callers loop until
// false to drain every change. Example: with slots 1 and 2 changed, the calls give slot 1, then
// slot 2, then false.
bool CControlVx::getValue(int* editIndex, float* v)
{
    for (int i = 0; i < slotCount; ++i) {
        EditSlot& s = slots[i];
        if (s.userValue == s.oldUserValue)
            continue;
        if (editIndex)
            *editIndex = s.editIdx;
        if (v)
            *v = s.userValue;
        s.oldUserValue = s.userValue;
        return true;
    }
    return false;
}

void CControlVx::setDefault(int editIndex, float v)
{
    for (int i = 0; i < slotCount; ++i)
        if (slots[i].editIdx == editIndex) {
            slots[i].defaultValue = clamp01(v);
            return;
        }
}

void CControlVx::setText(const Vdx::String_c& text)
{
    // Only controls in text mode, or ones set to show text, keep text; others ignore it. Equal
    // text causes no redraw.
    if (!textMode && !showsText)
        return;
    if (text == displayText)
        return;
    displayText = text;
    setDirty(true);
}

void CControlVx::setDrawColor(CColor colour)
{
    // Compares before storing, while the old colour is still there to compare against.
    if (colour != drawColor)
        setDirty(true);
    drawColor = colour;
}

// Unlike setValue, this sets every slot that edits editIndex, with no clamping, no inversion and
// no notification.
void CControlVx::setUserValue(int editIndex, float v)
{
    for (int i = 0; i < slotCount; ++i)
        if (slots[i].editIdx == editIndex)
            slots[i].userValue = v;
}

void CControlVx::newUserVal01(int slot, float v)
{
    // Out-of-range slot numbers go to the nearest slot, and the listener is told at once.
    slots[clampSlot(slot)].userValue = v;
    if (listener)
        listener->valueChanged(this);
}

void CControlVx::initOldUserValue()
{
    // Sets each slot's reported value to what it shows, so getValue finds no change until the user
    // moves that slot.
    for (int i = 0; i < slotCount; ++i)
        slots[i].oldUserValue = slots[i].dispValue;
}

// Records what was drawn: oldDispValue catches up with dispValue and the dirty flag clears, so
// setValue redraws only on a later change. Derived controls do the painting.
void CControlVx::draw(CDrawContext*)
{
    for (int i = 0; i < slotCount; ++i)
        slots[i].oldDispValue = slots[i].dispValue;
    dirty = false;
}

// -------------------------------------------------------------- gestures

void CControlVx::beginEdit(int index)
{
    // Without a frame no gesture is sent at all. Focus moves to this control before the host hears
    // beginEdit.
    if (!frame)
        return;
    frame->setFocusView(this);
    frame->beginEdit(index);
}

void CControlVx::endEdit(int index)
{
    if (frame)
        frame->endEdit(index);
}

void CControlVx::openGesture()
{
    if (gestureOpen)
        return; // a double click's second press stays in the first's gesture
    // The flag pairs this beginEdit with exactly one endEdit from closeGesture.
    gestureOpen = true;
    beginEdit(getTag());
}

void CControlVx::closeGesture()
{
    // Closing a gesture that is not open does nothing, so the release, timer completion and
    // finishPress may each call this.
    if (!gestureOpen)
        return;
    gestureOpen = false;
    endEdit(getTag());
}

bool CControlVx::PointInRect(int x, int y, int left, int top, int right, int bottom)
{
    // Edges count as inside, so a point exactly on right or bottom is in the rectangle.
    return x >= left && x <= right && y >= top && y <= bottom;
}

void CControlVx::xSleep(int ms)
{
    OsLib_c::xSleep(ms);
}

// ------------------------------------------------------------------ mouse

CMouseEventResult CControlVx::finishPress()
{
    // Ends a press that needs no further events. Text-mode presses opened no gesture; others close
    // theirs. mouseDown clears, so later moves and ups are not handled.
    redrawIfDirty();
    if (!textMode)
        closeGesture();
    mouseDown = false;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CControlVx::onMouseDown(CPoint& where, const long& buttons)
{
    // A new down while a press is still open first releases the earlier press at its last point,
    // ending its gesture and repeat timer.
    if (mouseDown) {
        CPoint p = lastPoint;
        onMouseUp(p, 0);
    }
    mouseDown = true;
    // touched comes before any value change and says whether the right button is down.
    if (listenerVx)
        listenerVx->touched(this, (buttons & kRButton) != 0);

    // Every slot starts the press unchanged: its user value is what it shows
    // (in parameter direction), so a slot the press does not move reports
    // nothing, rather than the value it held before.
    for (int i = 0; i < slotCount; ++i)
        slots[i].userValue = slots[i].oldUserValue = toParameterDirection(slots[i].dispValue);
    // Slot 0's starting value is kept as valueAtPress. Example: inverted and showing 0.8, it is
    // 0.2.
    const float atPress = toParameterDirection(slots[0].dispValue);
    slots[0].userValue = slots[0].oldUserValue = atPress;
    valueAtPress = atPress;
    // Clears the previous press's flags, so the listener reads only this press's mode.
    stepUp = stepDown = resetToDefault = rightButton = false;
    pressPoint = lastPoint = where;

    // Text-mode controls open no gesture for a press.
    if (!textMode)
        openGesture();

    bool isDoubleClick = false;
    // Double-click handling applies only when it is enabled, a button is down and neither Control
    // nor Alt is held; those modifiers act at once.
    if (doubleClickEnabled && !(buttons & (kControl | kAlt)) && (buttons & AnyButton)) {
        // First press: the point and buttons are stored and nothing else happens until the timer
        // fires (a single click) or a second press arrives.
        if (!(buttons & kDoubleClick) && !doubleClickTimer) {
            storedPoint = where;
            storedButtons = buttons;
            releasedDuringTimer = false;
            doubleClickTimer = new CVSTGUITimer(this, OsLib_c::getDoubleClickTreshold());
            doubleClickTimer->start();
            return kMouseEventHandled;
        }
        // A second press inside the interval, or a press flagged as double: the stored single
        // press is dropped, and the gesture opened by the first press stays open.
        dropTimer(doubleClickTimer);
        releasedDuringTimer = false;
        isDoubleClick = true;
    }

    // A text drag follows the pointer at once. Plain text mode reports only when TextFromPoint
    // says the point chose something.
    if (textMode && textDrag) {
        if (buttons & AnyButton)
            return onMouseMoved(where, buttons);
    } else if (textMode) {
        if (TextFromPoint(where)) {
            rightButton = (buttons & kRButton) != 0;
            if (listener)
                listener->valueChanged(this);
        }
    } else if (buttons & kControl) {
        // Control-click restores slot 0's default and sets resetToDefault, so groupStep sends the
        // group no delta payload.
        slots[0].userValue = slots[0].defaultValue;
        resetToDefault = true;
        rightButton = true;
        if (listener)
            listener->valueChanged(this);
    } else if ((buttons & kAlt) && (buttons & AnyButton)) {
        // A press in the upper half steps up and one in the lower half steps down. The repeat
        // timer then resends the step every RepeatMs until release.
        if (where.v < (size.top + size.bottom) / 2)
            stepUp = true;
        else
            stepDown = true;
        rightButton = true;
        if (listener)
            listener->valueChanged(this);
        dropTimer(repeatTimer);
        repeatTimer = new CVSTGUITimer(this, RepeatMs);
        repeatTimer->start();
        redrawIfDirty();
        // Returns handled rather than going through finishPress, so the up event still arrives and
        // stops the repeat.
        return kMouseEventHandled;
    } else if (isDoubleClick) {
        handleDoubleClick();
        rightButton = true;
        if (listener)
            listener->valueChanged(this);
    } else if (buttons & AnyButton) {
        // A plain press acts as a drag's first point: the value jumps to where the press is.
        return onMouseMoved(where, buttons);
    }
    // Every other press completes at once.
    return finishPress();
}

CMouseEventResult CControlVx::onMouseMoved(CPoint& where, const long& buttons)
{
    // Moves outside a press, including after finishPress, are not handled.
    if (!mouseDown)
        return kMouseEventNotHandled;
    if (doubleClickTimer) {
        // A drag within the double-click interval begins at the stored press.
        dropTimer(doubleClickTimer);
        CPoint p = storedPoint;
        // The inner call sees no timer and applies the stored press; the current point is then
        // applied below it.
        onMouseMoved(p, storedButtons);
    }
    if (!textMode) {
        // While a step repeats, dragging changes nothing.
        if (repeatTimer) {
            if (buttons & AnyButton)
                return kMouseEventHandled;
        } else if (buttons & AnyButton) {
            // Shift asks the derived geometry for fine movement. The result is clamped and turned
            // into parameter direction; example: inverted, 0.25 from the point becomes 0.75.
            float v = clamp01(valueFromPoint(where, (buttons & kShift) != 0));
            if (inverted)
                v = 1.f - v;
            slots[0].userValue = v;
            rightButton = (buttons & kRButton) != 0;
            // The listener is told only of a real change against what it last took, or of a step.
            if ((slots[0].userValue != slots[0].oldUserValue || stepUp || stepDown) && listener)
                listener->valueChanged(this);
            lastPoint = where;
        }
    } else if (textDrag && (buttons & AnyButton)) {
        TextFromPoint(where);
        rightButton = (buttons & kRButton) != 0;
        if (listener)
            listener->valueChanged(this);
    }
    redrawIfDirty();
    return kMouseEventHandled;
}

CMouseEventResult CControlVx::onMouseUp(CPoint&, const long&)
{
    if (!mouseDown)
        return kMouseEventNotHandled;
    // A release during the double-click interval only records itself; the timer's firing then
    // applies the press and closes the gesture.
    if (!doubleClickTimer) {
        dropTimer(repeatTimer);
        if (!textMode)
            closeGesture();
    } else {
        releasedDuringTimer = true;
    }
    mouseDown = false;
    return kMouseEventHandled;
}

void CControlVx::releaseMouse()
{
    CPoint origin(0, 0);
    onMouseUp(origin, 0);
    // A click still waiting out the double-click interval is complete now,
    // as the interval's end would complete it: it acts and its gesture ends
    // (the timer would never fire once the frame is gone).
    if (doubleClickTimer && releasedDuringTimer)
        notify(doubleClickTimer, kMsgTimer);
}

CMessageResult CControlVx::notify(CBaseObject* sender, const char* message)
{
    // Only timer messages are answered.
    if (!message || std::strcmp(message, kMsgTimer) != 0)
        return kMessageUnknown;
    if (sender && sender == doubleClickTimer) {
        // The interval passed without a second press: a single click, acting
        // as a press at the stored point.
        dropTimer(doubleClickTimer);
        // mouseDown is set again because onMouseMoved ignores moves outside a press, and onMouseUp
        // may have cleared it.
        mouseDown = true;
        CPoint p = storedPoint;
        // Applies the held press: a drag value, or text taken from the point.
        onMouseMoved(p, storedButtons);
        if (releasedDuringTimer) {
            // The button went up meanwhile: the press is complete now.
            releasedDuringTimer = false;
            dropTimer(repeatTimer);
            if (!textMode)
                closeGesture();
            mouseDown = false;
        }
        return kMessageNotified;
    }
    // Each firing resends the step flags the Alt-click set.
    if (sender && sender == repeatTimer) {
        if (listener)
            listener->valueChanged(this);
        redrawIfDirty();
        return kMessageNotified;
    }
    return kMessageUnknown;
}

bool CControlVx::onWheel(const CPoint&, const float& distance, const long&)
{
    // Pads and keyboards, and controls of no kind, take no wheel steps.
    if (controlKind == kControlKindNone || controlKind == kControlKindPad || controlKind == kControlKindKeyboard)
        return true;
    // A positive distance steps up, a negative one steps down and zero sets neither. Inversion
    // swaps the two.
    stepUp = distance > 0;
    stepDown = distance < 0;
    if (inverted)
        std::swap(stepUp, stepDown);
    // Each wheel event is a whole gesture of its own (beginEdit, change, endEdit) and does not go
    // through gestureOpen.
    if (frame) {
        frame->setFocusView(this);
        frame->beginEdit(getTag());
    }
    if (listener)
        listener->valueChanged(this);
    redrawIfDirty();
    if (frame)
        frame->endEdit(getTag());
    return true;
}
