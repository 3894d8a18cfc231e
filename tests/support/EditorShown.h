// What the instrument's editor shows, read from its controls and frames
// without drawing: every control's values and texts by edit index, and where
// each exchangeable frame stands. Two readings of one editor are equal when
// it shows the same. A reading after the editor's idle passes is compared
// with one after the same editor was brought up to date in full
// (updateAllEdits, what a fresh open shows): whatever differs was left stale.
// Thread: the editor's (the user-interface thread), while no other thread
// marks it.
#pragma once

#include "CControl.h"
#include "ButtonsAndDisplays.h"
#include "COptionMenu.h"
#include "VelaEditor.h"

#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace EditorShown {

// Key: an edit index (its controls), or minus a frame number (where the
// frame stands).
using Reading = std::map<int, std::string>;

inline void describeControl(std::ostream& s, CControlVx* c)
{
    for (int k = 0; k < c->getSlotCount(); ++k)
        s << " [" << c->getEditIdx(k) << "]=" << c->DispValue(k);
    s << " '" << c->getDisplayText().c_str() << "'";
}

inline Reading read(VelaEditor_c& editor)
{
    Reading reading;
    for (int i = 0; i < editor.getEditCount(); ++i) {
        std::ostringstream s;
        s << std::setprecision(9);
        const Edit& binder = editor.getEdit(i);
        if (binder.mainControl) {
            s << "main";
            describeControl(s, binder.mainControl);
        }
        if (binder.display) {
            s << " display";
            describeControl(s, binder.display);
        }
        const SynthEditor_c::ControlRecord& record = editor.getRecord(i);
        if (record.control) {
            s << " control";
            describeControl(s, record.control);
        }
        if (record.secondView) {
            s << " view";
            if (auto* control = dynamic_cast<CControl*>(record.secondView))
                s << " " << control->getValue();
            if (auto* display = dynamic_cast<CParamDisplay*>(record.secondView))
                s << " '" << display->getText() << "'";
            if (auto* menu = dynamic_cast<COptionMenu*>(record.secondView))
                s << " item " << menu->getCurrent();
        }
        if (!s.str().empty())
            reading[i] = s.str();
    }
    // A frame by the number of the frame that holds it (0 the window's
    // panel, -1 none) and its rectangle.
    auto numberOf = [&editor](const CView* view) {
        if (!view)
            return -1;
        for (int n = 1; n < SynthEditor_c::MaxExchFrames; ++n)
            if (editor.getExchFrame(n) == view)
                return n;
        return view == editor.getEditFrame() ? 0 : -2;
    };
    for (int n = 1; n < SynthEditor_c::MaxExchFrames; ++n)
        if (CModulFrameVx* f = editor.getExchFrame(n)) {
            const CRect& r = f->getViewSize();
            std::ostringstream s;
            s << "in " << numberOf(f->getParentView()) << " at " << r.left << "," << r.top;
            reading[-n] = s.str();
        }
    return reading;
}

// The keys whose readings differ (or stand in one reading only).
inline std::set<int> differences(const Reading& a, const Reading& b)
{
    std::set<int> keys;
    for (const auto& [key, text] : a)
        if (auto it = b.find(key); it == b.end() || it->second != text)
            keys.insert(key);
    for (const auto& [key, text] : b)
        if (!a.count(key))
            keys.insert(key);
    return keys;
}

// What the editor left stale: its reading now against its reading once
// brought up to date in full (which it then shows). Bringing it up to date
// asks for a full pass (the insert slots redraw the window), which idle()
// then makes, so that no later change rides on a full pass it did not ask
// for.
template <class Idle>
std::set<int> stale(VelaEditor_c& editor, Idle idle)
{
    const Reading shown = read(editor);
    editor.updateAllEdits();
    const std::set<int> left = differences(shown, read(editor));
    idle();
    return left;
}

} // namespace EditorShown
