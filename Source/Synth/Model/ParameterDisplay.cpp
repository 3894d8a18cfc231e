// Parameter_c: the display text of a value, as the host's display, the
// editor and the tooling channel show it. A value a write will leave is
// shown the same way as the value the parameter holds (getDisplayOf), so a
// write that waits reads alike everywhere.
#include "Parameter.h"
#include "ParameterDetail.h"

#include <charconv>

using ParameterDetail::clampInt;
using ParameterDetail::copyCapped;

namespace {

constexpr const char* NoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* ErrorText = "Error!";

// printf's "%0<width>d", without the locale.
void appendInt(Vdx::String_c& out, long long v, int width = 0)
{
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, v < 0 ? -v : v);
    const int count = static_cast<int>(res.ptr - digits);
    if (v < 0) {
        out += '-';
        --width;
    }
    if (width > count)
        out.append(static_cast<size_t>(width - count), '0');
    out.append(digits, static_cast<size_t>(count));
}

// printf's "%0.2f", without the locale.
void appendFixed2(Vdx::String_c& out, double v)
{
    char text[48];
    const auto res = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    out.append(text, static_cast<size_t>(res.ptr - text));
}

} // namespace

Vdx::String_c Parameter_c::noteText(int v) const
{
    const int divisor = paraSpec->divisor > 0 ? paraSpec->divisor : 1;
    if (v == 128)
        return "all";
    const int n = v / divisor;
    const int octave = n / 12 - 2;
    const int nameIndex = clampInt(n - 12 * (n / 12), 0, 11);
    Vdx::String_c out;
    if (paraSpec->precision == 2) {
        out = NoteNames[nameIndex];
        appendInt(out, octave);
        out += ' ';
        appendInt(out, v % divisor, 2);
        out += 'c';
    } else if (paraSpec->precision == 0) {
        if (paraSpec->flags.isSet(pfNoteNames)) {
            out = NoteNames[nameIndex];
            appendInt(out, octave);
        } else {
            appendInt(out, v);
        }
    } else {
        out = ErrorText;
    }
    return out;
}

Vdx::String_c Parameter_c::volumeText(int v) const
{
    // Silence only where the range has a minus-infinity step; a plain floor
    // is a level like any other.
    if (v == paraSpec->lo && paraSpec->flags.isSet(pfInfiniteLo))
        return "-oo";
    const long long magnitude = v < 0 ? -static_cast<long long>(v) : v;
    Vdx::String_c out;
    if (v < 0)
        out += '-';
    appendInt(out, magnitude / 5);
    // Below -9.8 dB the tenths are dropped.
    if (v >= -49) {
        out += '.';
        appendInt(out, (magnitude % 5) * 2);
    }
    return out;
}

Vdx::String_c Parameter_c::stringText() const
{
    Vdx::String_c text;
    getString(&text);
    const bool leaf = paraSpec->flags.isSet(pfPathLeaf);
    const bool strip = paraSpec->flags.isSet(pfStripExtension);
    if (text.empty() || (!leaf && !strip))
        return text;
    Tool::Disk::Path_c path(text);
    if (leaf)
        path = path.getLeaf();
    if (strip)
        path = path.getExtStripped();
    return path.getString();
}

Vdx::String_c Parameter_c::numberText(int v) const
{
    const ParaSpec_c& s = *paraSpec;
    if (s.flags.isSet(pfInfiniteHi) && v == s.hi)
        return "oo";
    if (s.flags.isSet(pfInfiniteLo) && v == s.lo)
        return "-oo";
    Vdx::String_c out;
    const bool percent = s.precision == 2 && s.unit && s.unit[0] == '%';
    if (s.precision == 0 || percent) {
        // Percent parameters keep 0..100 in the value and the fraction in fl.
        appendInt(out, v);
    } else {
        const int divisor = s.divisor != 0 ? s.divisor : 1;
        const long long q = v / divisor;
        const long long r = v % divisor;
        if (r < 0) {
            out += '-';
            appendInt(out, -q);
            out += '.';
            appendInt(out, -r, s.precision);
        } else {
            appendInt(out, q);
            out += '.';
            appendInt(out, r, s.precision);
        }
    }
    if (s.cut >= 1) {
        const size_t keep = static_cast<size_t>(s.cut) + (v < 0 ? 1 : 0);
        if (out.size() > keep)
            out.resize(keep);
    }
    return out;
}

void Parameter_c::itemDisplay(int v, Vdx::String_c& out) const
{
    const ParaSpec_c& s = *paraSpec;
    if (s.flags.isSet(pfInfiniteHi) && v == s.hi) {
        out = "oo";
    } else if (s.flags.isSet(pfInfiniteLo) && v == s.lo) {
        out = "-oo";
    } else {
        int length = 0;
        const char* item = getEnuItemOf(v, &length);
        out.assign(item ? item : "", static_cast<size_t>(length));
    }
}

void Parameter_c::displayOf(int v, Vdx::String_c& out) const
{
    const ParaSpec_c& s = *paraSpec;
    switch (s.type) {
    case ptEnu:
    case ptOnOff:
        if (s.items)
            itemDisplay(clampInt(v, s.lo, s.hi), out);
        return;
    case ptChannel:
        if (v == 16) {
            out = "all";
        } else {
            out.clear();
            appendInt(out, static_cast<long long>(v) + 1, 2);
        }
        return;
    case ptNote:
        out = noteText(v);
        return;
    case ptVolume:
        out = volumeText(v);
        return;
    case ptCharPtr:
        out = stringText();
        return;
    case ptPan:
        out.clear();
        if (v < 0) {
            out = "L ";
            appendFixed2(out, -v * 0.01);
        } else if (v > 0) {
            out = "  ";
            appendFixed2(out, v * 0.01);
            out += " R";
        } else {
            out = "  < C >  ";
        }
        return;
    default:
        out = numberText(v);
        return;
    }
}

void Parameter_c::getDisplayOf(int v, Vdx::String_c& out)
{
    out = ErrorText;
    if (!paraSpec || paraSpec->precision < 0)
        return;
    displayOf(v, out);
}

void Parameter_c::getDisplay(Vdx::String_c& out)
{
    out = ErrorText;
    if (!paraSpec || paraSpec->precision < 0)
        return;
    const ParaSpec_c& s = *paraSpec;
    // One look at the value: a display is read while other threads write.
    const int raw = value;
    if (isItemType() && s.items) {
        // The clamped value is kept only over the value it was taken from,
        // never over a write made meanwhile (the derived forms stay as they
        // are).
        const int v = clampInt(raw, s.lo, s.hi);
        if (v != raw && value.replace(raw, v))
            noteWrite();
    }
    displayOf(raw, out);
}

void Parameter_c::printNote(char* dst) const
{
    copyCapped(dst, paraSpec ? noteText(value) : Vdx::String_c(ErrorText), ParaTextBufferBytes);
}

void Parameter_c::printVolume(char* dst) const
{
    copyCapped(dst, paraSpec ? volumeText(value) : Vdx::String_c(ErrorText), ParaTextBufferBytes);
}

void Parameter_c::printString(char* dst) const
{
    copyCapped(dst, paraSpec ? stringText() : Vdx::String_c(), ParaTextBufferBytes);
}
