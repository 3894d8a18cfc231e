/*
 * Implements a single parameter: its definition through the create calls on a ParaSpec_c that
 * other parameters may share, its integer value with the derived fl, norm and gain, its text,
 * string or float-array payload, and edits of its range. Value writes in this file, apart from
 * copyDeep, which copies the four fields, go through setValue. setValue computes norm (the
 * position in lo..hi, bent by the logarithmic warp), fl (value over the divisor) and gain (volume
 * only) before storing them. Range and default changes first make the definition private
 * (makeSpecPrivate), so parameters sharing the old one keep it. deleteParaSpecPtrDerived frees the
 * payload and a private definition, and copyDeep duplicates both. Enumeration and on/off items are
 * fixed-width slices of one text, found at offset (value - lo) * width.
 */
#include "Parameter.h"
#include "ParameterDetail.h"

#include "SafeDiv.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

using ParameterDetail::clampInt;
using ParameterDetail::copyCapped;

namespace {

// One volume step is 0.2 dB with 6 dB counted as a doubling, so 30 steps
// double the gain: the single-precision value of 2^(1/30), raised in double.
constexpr double VolumeStepGain = 1.0233738422393799;
// The step size answer is stretched a little so that a host stepping by it
// always crosses into the next integer value.
constexpr float StepChangeStretch = 1.0010000467300415f;
// Added before truncation so that a normalised value that lands a rounding
// error below an integer still reaches it.
constexpr float Fl01Rounding = 0.1f;

// Eleven items of four characters each for the values 0 to 10 of createZoom, laid end to end with
// no separator, so item v starts at byte 4 * v and the last one, at byte 40, ends at the
// terminator.
constexpr const char* ZoomItems = "  1   2   4   8   16  32  64 128 256 5121024";
// Two items three characters wide, value 0 at byte 0 and value 1 at byte 3; the trailing space
// pads the second item to the width.
constexpr const char* OnOffItems = "OffOn ";

// A heap copy of a text as text parameters hold it: length + 2 bytes, the
// text and its terminator. Null for an empty text or when memory runs out.
char* copyText(const char* text)
{
    if (!text || !*text)
        return nullptr;
    const size_t len = std::strlen(text);
    char* fresh = static_cast<char*>(std::malloc(len + 2));
    if (fresh) {
        std::memcpy(fresh, text, len + 1);
        // The second zero byte after the terminator; when malloc fails, fresh stays null, the same
        // result an empty text gives.
        fresh[len + 1] = 0;
    }
    return fresh;
}

// The offset of the first occurrence of text in list when it starts an item
// (a multiple of the width); -1 otherwise. Only the first occurrence counts.
long long alignedItemOffset(const char* list, const char* text, int width)
{
    if (!list)
        return -1;
    const char* found = std::strstr(list, text);
    if (!found)
        return -1;
    const long long offset = found - list;
    // Example with width 3 and the list "OffOn ": the text "On" is found at offset 3 and gives 3;
    // the text "n" is first found at offset 4, not a multiple of 3, so -1, and no later occurrence
    // is searched for.
    return offset % width == 0 ? offset : -1;
}

void setFlag(Flags_c& flags, int mask, bool on)
{
    if (on)
        flags.set(mask);
    else
        flags.clear(mask);
}

// The two display flags of text and string parameters.
void setTextFlags(ParaSpec_c& paraSpec, bool pathLeaf, bool stripExtension)
{
    setFlag(paraSpec.flags, pfPathLeaf, pathLeaf);
    setFlag(paraSpec.flags, pfStripExtension, stripExtension);
}

} // namespace

Parameter_c::~Parameter_c()
{
    Parameter_c::deleteParaSpecPtrDerived();
    noteWrite();
}

void Parameter_c::freePayload()
{
    if (!payload)
        return;
    // A string parameter's payload is a Vdx::String_c made with new, and every other payload comes
    // from malloc or calloc, so the definition's type must still be readable here.
    if (paraSpec && paraSpec->type == ptString)
        delete static_cast<Vdx::String_c*>(payload);
    else
        std::free(payload);
    payload = nullptr;
}

void Parameter_c::deleteParaSpecPtrDerived()
{
    // The payload goes first because freePayload reads the type from the definition that may be
    // deleted on the next line.
    freePayload();
    if (paraSpec && paraSpec->isPrivate())
        delete paraSpec;
    // The parameter's life ends here; forgetting the shared definition too
    // keeps a later destructor from reading it after the set has freed it.
    paraSpec = nullptr;
}

void Parameter_c::setParaSpecPtr(ParaSpec_c* newSpec)
{
    paraSpec = newSpec;
}

void Parameter_c::copyDeep(const Parameter_c& src)
{
    // Without this guard the call below would free the very payload and private definition it is
    // about to copy.
    if (&src == this)
        return;
    deleteParaSpecPtrDerived();
    paraSpec = src.paraSpec;
    if (src.paraSpec && src.paraSpec->isPrivate()) {
        // Its own private copy; it names the shared definition as its
        // origin, which outlives every private copy.
        ParaSpec_c* own = new (std::nothrow) ParaSpec_c(*src.paraSpec);
        // When the copy cannot be allocated, the parameter falls back to the shared definition the
        // private one was copied from, so it still has a definition.
        paraSpec = own ? own : const_cast<ParaSpec_c*>(src.paraSpec->copiedFrom);
    }
    fl = src.fl;
    norm = src.norm;
    gain = src.gain;
    value = src.value;
    noteWrite();
    // The old payload was freed by deleteParaSpecPtrDerived above, so without a source payload or
    // a definition this one stays null.
    if (!src.payload || !paraSpec)
        return;
    switch (src.paraSpec->type) {
    case ptString:
        payload = new (std::nothrow) Vdx::String_c(*static_cast<const Vdx::String_c*>(src.payload));
        break;
    case ptFloatArray: {
        // precision holds the element count n for float arrays; n + 1 floats matches what
        // createFloatArray allocates, e.g. 12 elements copy 52 bytes.
        const size_t bytes = (static_cast<size_t>(std::max<int>(src.paraSpec->precision, 0)) + 1) * sizeof(float);
        payload = std::malloc(bytes);
        if (payload)
            std::memcpy(payload, src.payload, bytes);
        break;
    }
    default:
        // Enumeration and text payloads are copied as text; copyText gives null for an empty one.
        payload = copyText(static_cast<const char*>(src.payload));
        break;
    }
}

// ---------------------------------------------------------------------------
// Definition

// A payload held under another type would later be released the wrong way.
void Parameter_c::beginDefinition(ParaType_t newType)
{
    // Only a change of type frees it: redefining a text parameter as text keeps its current text.
    if (payload && paraSpec && paraSpec->type != newType)
        freePayload();
}

void Parameter_c::createNum(const char* name, const char* unit, float logFactor, int lo, int hi, int precision,
                            int def, int cut)
{
    if (!paraSpec)
        return;
    beginDefinition(ptNumber);
    // The default is clamped into the range first, e.g. lo 0, hi 127 and def 200 store 127 as the
    // default and as the starting value.
    paraSpec->def(name, unit, ptNumber, lo, hi, clampInt(def, lo, hi), precision);
    paraSpec->logFactor = logFactor;
    paraSpec->cut = static_cast<int16_t>(cut);
    paraSpec->setPrecisionDivisors();
    setValue(paraSpec->defValue);
}

void Parameter_c::createEnu(const char* name, const char* unit, int lo, int hi, int width, int def,
                            const char* items, const char* const* altLists)
{
    // A width of 0 would divide by zero in every item lookup.
    if (!paraSpec || !items || width < 1 || width >= EnuItemWidthLimit)
        return;
    beginDefinition(ptEnu);
    paraSpec->def(name, unit, ptEnu, lo, hi, clampInt(def, lo, hi), width);
    paraSpec->items = items;
    paraSpec->altLists = altLists;
    setValue(paraSpec->defValue);
}

void Parameter_c::createZoom(const char* name)
{
    // Values 0 to 10 with four-character items from ZoomItems; the value is the index of its item.
    createEnu(name, ":1", 0, 10, 4, 0, ZoomItems, nullptr);
}

void Parameter_c::createChannel(const char* name, int lo, int hi, int def)
{
    if (!paraSpec)
        return;
    beginDefinition(ptChannel);
    paraSpec->def(name, "", ptChannel, lo, hi, clampInt(def, lo, hi), 0);
    // A divisor of 1 makes fl equal to the integer value.
    paraSpec->divisor = 1;
    setValue(paraSpec->defValue);
}

void Parameter_c::createNote(const char* name, int lo, int hi, int precision, int def)
{
    if (!paraSpec)
        return;
    beginDefinition(ptNote);
    paraSpec->def(name, "", ptNote, lo, hi, clampInt(def, lo, hi), precision);
    paraSpec->flags.set(pfNoteNames);
    paraSpec->items = nullptr;
    paraSpec->setPrecisionDivisors();
    setValue(paraSpec->defValue);
}

void Parameter_c::createVolume(const char* name, int loDb, int hiDb, int def, bool minusInfinity)
{
    if (!paraSpec)
        return;
    beginDefinition(ptVolume);
    // Five steps per dB, widened to 64 bits before clamping: loDb -60 and hiDb 12 give -300 and
    // 60, and with minusInfinity the range starts at -301, a value setValue turns into gain 0.
    const long long lo = static_cast<long long>(loDb) * 5 - (minusInfinity ? 1 : 0);
    const long long hi = static_cast<long long>(hiDb) * 5;
    const int loClamped = clampInt(lo, INT32_MIN, INT32_MAX);
    const int hiClamped = clampInt(hi, INT32_MIN, INT32_MAX);
    paraSpec->def(name, "dB", ptVolume, loClamped, hiClamped, clampInt(def, loClamped, hiClamped), 0);
    paraSpec->logFactor = 0.0f;
    paraSpec->items = nullptr;
    // Read by setValue for the zero gain at lo and by getInfinite.
    setFlag(paraSpec->flags, pfInfiniteLo, minusInfinity);
    paraSpec->flags.clear(pfInfiniteHi);
    paraSpec->setPrecisionDivisors();
    setValue(paraSpec->defValue);
}

void Parameter_c::createOnOff(const char* name, int def)
{
    if (!paraSpec)
        return;
    beginDefinition(ptOnOff);
    // Width 3 matches the three-character items of OnOffItems.
    paraSpec->def(name, "", ptOnOff, 0, 1, clampInt(def, 0, 1), 3);
    paraSpec->items = OnOffItems;
    setValue(paraSpec->defValue);
}

void Parameter_c::createCharPtr(const char* name, bool pathLeaf, bool stripExtension, const char* defaultText)
{
    if (!paraSpec)
        return;
    beginDefinition(ptCharPtr);
    paraSpec->def(name, "", ptCharPtr, 0, 0, 0, 0);
    // For text parameters items holds the default text rather than a list; reset copies it back
    // into the payload.
    paraSpec->items = defaultText;
    setTextFlags(*paraSpec, pathLeaf, stripExtension);
    setValue(0);
    if (defaultText)
        setCharPtr(defaultText);
}

void Parameter_c::createFloatArray(const char* name, int n)
{
    // No elements would make the last index -1; the count must fit the
    // definition's 16-bit field.
    if (!paraSpec || n < 1 || n > std::numeric_limits<int16_t>::max())
        return;
    // Freed even when the parameter already holds a float array, since the new count may differ;
    // the allocation below holds n + 1 floats.
    freePayload();
    paraSpec->def(name, "", ptFloatArray, 0, 0, 0, n);
    paraSpec->flags.clear(pfPathLeaf);
    setValue(0);
    // Zero-filled, so a chunk written before any element is set carries
    // zeros rather than whatever the heap held.
    payload = std::calloc(static_cast<size_t>(n) + 1, sizeof(float));
}

void Parameter_c::createPan(const char* name)
{
    if (!paraSpec)
        return;
    beginDefinition(ptPan);
    // Range -100 to 100 with default 0, which setValue turns into norm 0.5 since pan has no warp.
    paraSpec->def(name, "", ptPan, -100, 100, 0, 2);
    paraSpec->logFactor = 0.0f;
    paraSpec->cut = 0;
    paraSpec->setPrecisionDivisors();
    setValue(paraSpec->defValue);
}

void Parameter_c::createSel(const char* name, int lo, int hi, int def)
{
    if (!paraSpec)
        return;
    beginDefinition(ptSel);
    paraSpec->def(name, "", ptSel, lo, hi, clampInt(def, lo, hi), 0);
    paraSpec->logFactor = 0.0f;
    paraSpec->cut = 0;
    // As for channels, fl equals the integer value.
    paraSpec->divisor = 1;
    setValue(paraSpec->defValue);
}

void Parameter_c::createString(const char* name, bool pathLeaf, bool stripExtension)
{
    if (!paraSpec)
        return;
    beginDefinition(ptString);
    paraSpec->def(name, "", ptString, 0, 0, 0, 0);
    setTextFlags(*paraSpec, pathLeaf, stripExtension);
    // No payload is made here; setRealString creates the string on its first write.
    setValue(0);
}

// ---------------------------------------------------------------------------
// Values

namespace {

// The logarithmic warp of a linear 0..1 position: ln(e^k x - x + 1) / k in
// double. A position far outside 0..1 (values are not clamped by setValue)
// could leave the logarithm's domain; it keeps its linear form then.
float warp(float x, float k)
{
    // Near-zero factors give the plain linear position. For warp(0.5, 2) the argument is e^2 * 0.5
    // - 0.5 + 1, about 4.19, and its logarithm over 2 gives about 0.717, so the middle moves up.
    if (std::fabs(k) <= 0.01f)
        return x;
    const double xd = x;
    const double kd = k;
    const double arg = std::exp(kd) * xd - xd + 1.0;
    const double warped = std::log(arg) / kd;
    return std::isfinite(warped) ? static_cast<float>(warped) : x;
}

} // namespace

bool Parameter_c::isItemType() const
{
    // Only these two types carry fixed-width item lists that the enumeration helpers index.
    return paraSpec && (paraSpec->type == ptEnu || paraSpec->type == ptOnOff);
}

float Parameter_c::normOf(int v) const
{
    // In 64 bits, so hi - lo cannot overflow; a range of 0 (lo equal to hi) gives position 0.
    // Example: lo 0, hi 100, v 25 give 0.25 before warping.
    const long long range = static_cast<long long>(paraSpec->hi) - paraSpec->lo;
    const float linear =
        range >= 1 ? static_cast<float>(static_cast<long long>(v) - paraSpec->lo) / static_cast<float>(range) : 0.0f;
    return warp(linear, paraSpec->logFactor);
}

void Parameter_c::setValue(int v)
{
    if (!paraSpec)
        return;
    // All four fields are computed before any is stored. v is not clamped here: callers that need
    // it clamped use setVal, setFl01 or valueOf01.
    const float newNorm = normOf(v);
    const float newFl = so_fdiv(static_cast<float>(v), static_cast<float>(paraSpec->divisor));
    float newGain = 0.0f;
    if (paraSpec->type == ptVolume) {
        // Gain is VolumeStepGain raised to v: v 30 gives about 2.0 and v -30 about 0.5; the lowest
        // value of a range marked infinite gives 0, and every type other than volume keeps 0.
        if (!(v == paraSpec->lo && paraSpec->flags.isSet(pfInfiniteLo)))
            newGain = static_cast<float>(std::pow(VolumeStepGain, static_cast<double>(v)));
    }
    fl = newFl;
    norm = newNorm;
    gain = newGain;
    value = v;
    noteWrite();
}

void Parameter_c::setVal(int v)
{
    if (!paraSpec)
        return;
    setValue(clampInt(v, paraSpec->lo, paraSpec->hi));
}

void Parameter_c::setFl01(float x)
{
    if (!paraSpec)
        return;
    setValue(valueOf01(x));
}

float Parameter_c::normAfterWrite(float x, int steps, bool inSteps) const
{
    if (!paraSpec)
        return 0.0f;
    // Predicts what a write would leave without changing the parameter: a step write clamps steps
    // into the range, a normalised write goes through valueOf01.
    return normOf(valueAfterWrite(x, steps, inSteps));
}

int Parameter_c::valueAfterWrite(float x, int steps, bool inSteps) const
{
    if (!paraSpec)
        return 0;
    return inSteps ? clampInt(steps, paraSpec->lo, paraSpec->hi) : valueOf01(x);
}

float Parameter_c::normOfValue(int v) const
{
    if (!paraSpec)
        return 0.0f;
    return normOf(clampInt(v, paraSpec->lo, paraSpec->hi));
}

int Parameter_c::valueOf01(float x) const
{
    if (!paraSpec)
        return 0;
    // NaN and anything below 0 mean the bottom of the range.
    if (!(x >= 0.0f))
        x = 0.0f;
    if (x > 1.0f)
        x = 1.0f;
    const float k = paraSpec->logFactor;
    if (std::fabs(k) > 0.01f) {
        // The inverse of warp: with k 2, a position of about 0.717 becomes (e^(2 * 0.717) - 1) /
        // (e^2 - 1), about 0.5, the linear position it came from.
        const double unwarped = (std::exp(static_cast<double>(k) * x) - 1.0) / (std::exp(static_cast<double>(k)) - 1.0);
        x = static_cast<float>(unwarped);
        if (!(x >= 0.0f))
            x = 0.0f;
        if (x > 1.0f)
            x = 1.0f;
    }
    const int lo = paraSpec->lo;
    const int hi = paraSpec->hi;
    int v = lo;
    if (lo < hi) {
        // Range 0 to 100 at x 0.5: t is 50.1 and truncates to 50.
        float t = static_cast<float>(static_cast<long long>(hi) - lo) * x + Fl01Rounding + static_cast<float>(lo);
        // Truncation goes toward zero, so below zero t is moved down first: for the pan range -100
        // to 100 at x 0.25, t is -49.9, becomes -50.1 and truncates to -50 rather than -49.
        if (t < 0.0f)
            t -= 0.2f;
        // Float rounding of a wide range can land beyond either end.
        v = clampInt(static_cast<long long>(std::trunc(static_cast<double>(t))), lo, hi);
    }
    return v;
}

void Parameter_c::setSwOn(bool on)
{
    // Writes 0 or 1 directly through setValue, with no clamping into the range.
    setValue(on ? 1 : 0);
}

void Parameter_c::reset()
{
    if (!paraSpec)
        return;
    setValue(paraSpec->defValue);
    if (!payload)
        return;
    if (paraSpec->type == ptCharPtr) {
        // A text parameter returns to its default text, or is emptied in place when it has none; a
        // string payload is left as it is.
        if (paraSpec->items)
            setCharPtr(paraSpec->items);
        else
            static_cast<char*>(payload)[0] = 0;
    } else if (paraSpec->type == ptFloatArray) {
        // Elements are read on the audio thread (the tuning table) while a
        // load rewrites them: each is one relaxed atomic store.
        float* elements = static_cast<float*>(payload);
        // Only the n counted elements are zeroed, not the spare float after them.
        for (int i = 0; i < paraSpec->precision; ++i)
            std::atomic_ref<float>(elements[i]).store(0.0f, std::memory_order_relaxed);
    }
}

bool Parameter_c::getSwOn() const
{
    return paraSpec && value != 0;
}

float Parameter_c::getVol() const
{
    // Without a definition, unity gain; with one, the gain setValue stored, which is 0 for types
    // other than volume.
    return paraSpec ? static_cast<float>(gain) : 1.0f;
}

float Parameter_c::getDef() const
{
    if (!paraSpec)
        return 0.5f;
    const ParaSpec_c& s = *paraSpec;
    // A single-value range gives 0.5 here, where normOf would give 0.
    const float linear = s.lo < s.hi ? static_cast<float>(static_cast<long long>(s.defValue) - s.lo) /
                                           static_cast<float>(static_cast<long long>(s.hi) - s.lo)
                                     : 0.5f;
    return warp(linear, s.logFactor);
}

float Parameter_c::getStepChangeFl(int dir) const
{
    if (!paraSpec)
        return 0.0f;
    // Computed aside: the audio thread reads this parameter's live value.
    const int lo = paraSpec->lo;
    // One step is the norm distance from lo to lo + 1: for 0 to 100 without warping that is 0.01,
    // stretched to about 0.01001. With a warp it is the size of the bottom step only.
    const float a = normOf(lo);
    const float b = lo < std::numeric_limits<int>::max() ? normOf(lo + 1) : a;
    const float step = (b - a) * StepChangeStretch;
    return dir > 0 ? step : -step;
}

bool Parameter_c::getInfinite() const
{
    if (!paraSpec)
        return false;
    const int v = value;
    return (paraSpec->flags.isSet(pfInfiniteHi) && v == paraSpec->hi) ||
           (paraSpec->flags.isSet(pfInfiniteLo) && v == paraSpec->lo);
}

// Without a definition these give 0, 0.0 and ptUndefined.
int Parameter_c::getLowValue() const { return paraSpec ? paraSpec->lo : 0; }
int Parameter_c::getHighValue() const { return paraSpec ? paraSpec->hi : 0; }
int Parameter_c::getDefValue() const { return paraSpec ? paraSpec->defValue : 0; }
float Parameter_c::getLogFactor() const { return paraSpec ? paraSpec->logFactor : 0.0f; }
int Parameter_c::getPrecision() const { return paraSpec ? paraSpec->precision : 0; }
ParaType_t Parameter_c::getType() const { return paraSpec ? paraSpec->type : ptUndefined; }

void Parameter_c::setLogFactor(float k)
{
    // Writes the definition in place without making it private, so every parameter sharing it sees
    // the new factor; norm values already stored are not recomputed.
    if (paraSpec)
        paraSpec->logFactor = k;
}

// ---------------------------------------------------------------------------
// Texts and items

void Parameter_c::getName(char* dst, short size) const
{
    if (!dst || size < 1)
        return;
    // A missing name copies an empty text, while getUnit below leaves dst untouched when there is
    // no unit.
    copyCapped(dst, Vdx::String_c(paraSpec && paraSpec->name ? paraSpec->name : ""), static_cast<size_t>(size));
}

void Parameter_c::getUnit(char* dst, short size) const
{
    if (!dst || size < 1 || !paraSpec || !paraSpec->unit)
        return;
    copyCapped(dst, Vdx::String_c(paraSpec->unit), static_cast<size_t>(size));
}

const char* Parameter_c::getEnuItem(int* length) const
{
    return getEnuItemOf(value, length);
}

const char* Parameter_c::getEnuItemOf(int v, int* length) const
{
    if (length)
        *length = 0;
    if (!isItemType() || !paraSpec->items || paraSpec->precision < 1)
        return nullptr;
    const long long index = static_cast<long long>(v) - paraSpec->lo;
    if (index < 0)
        return nullptr;
    const size_t total = std::strlen(paraSpec->items);
    const unsigned long long offset = static_cast<unsigned long long>(index) * paraSpec->precision;
    // An offset equal to the list length is still accepted and gives a pointer to the terminator
    // with length 0.
    if (offset > total)
        return nullptr;
    const char* item = paraSpec->items + offset;
    // Capped at the width, since items are not terminated: for "OffOn " value 1 gives "On " with
    // length 3.
    if (length)
        *length = static_cast<int>(strnlen(item, static_cast<size_t>(paraSpec->precision)));
    return item;
}

void Parameter_c::getEnuVal(char* dst) const
{
    if (!dst)
        return;
    int length = 0;
    const char* item = getEnuItem(&length);
    if (item)
        std::memcpy(dst, item, static_cast<size_t>(length));
    // dst receives at most width + 1 bytes; without an item it becomes empty.
    dst[length] = 0;
}

int Parameter_c::getEnuIdx(const char* text) const
{
    if (!paraSpec || paraSpec->type == ptUndefined || !paraSpec->items || !text || paraSpec->precision < 1)
        return 0;
    // Only an occurrence aligned to the width counts: "16" is first found in ZoomItems at offset
    // 18, unaligned, so 0 is returned, while "  16" at offset 16 gives index 4.
    const long long offset = alignedItemOffset(paraSpec->items, text, paraSpec->precision);
    if (offset < 0)
        return 0;
    return clampInt(offset / paraSpec->precision + paraSpec->lo, INT32_MIN, INT32_MAX);
}

void Parameter_c::setEnuVal(const char* text)
{
    if (!isItemType() || !paraSpec->items || paraSpec->precision < 1 || !text)
        return;
    const ParaSpec_c& s = *paraSpec;
    const int width = s.precision;
    long long offset = alignedItemOffset(s.items, text, width);
    // The main list comes first; the result is clamped, so an item found past hi still gives a
    // value in range.
    if (offset >= 0) {
        setValue(clampInt(s.lo + offset / width, s.lo, s.hi));
        return;
    }
    // Without alternative lists an unknown text sets the default.
    if (!s.altLists || !s.altLists[0]) {
        setValue(clampInt(s.defValue, s.lo, s.hi));
        return;
    }
    // Each alternative list is read with the same width and lo; a text found in none of them
    // leaves the value unchanged.
    for (const char* const* list = s.altLists; *list; ++list) {
        offset = alignedItemOffset(*list, text, width);
        if (offset >= 0) {
            setValue(clampInt(s.lo + offset / width, s.lo, s.hi));
            return;
        }
    }
}

const char* Parameter_c::getEnuValPtr() const
{
    // For text parameters this is the default text that createCharPtr stored.
    return paraSpec ? paraSpec->items : nullptr;
}

bool Parameter_c::makeSpecPrivate()
{
    if (!paraSpec)
        return false;
    if (paraSpec->isPrivate())
        return true;
    // Uses the constructor that takes a pointer to the shared definition; the parameter owns the
    // new one, and deleteParaSpecPtrDerived frees it.
    ParaSpec_c* own = new (std::nothrow) ParaSpec_c(paraSpec);
    // On failure the shared definition stays in place and callers change nothing.
    if (!own)
        return false;
    paraSpec = own;
    return true;
}

void Parameter_c::redefineEnu(int lo, const char* items)
{
    if (!paraSpec || paraSpec->type != ptEnu || !items || paraSpec->precision < 1)
        return;
    // The item count is the list length over the width, e.g. 12 characters at width 4 give 3
    // items, and with lo 5 the range becomes 5 to 7.
    const size_t count = std::strlen(items) / static_cast<size_t>(paraSpec->precision);
    // A text shorter than one item would leave an empty range.
    if (count < 1 || !makeSpecPrivate())
        return;
    ParaSpec_c& s = *paraSpec;
    s.lo = lo;
    s.items = items;
    s.hi = clampInt(static_cast<long long>(lo) + static_cast<long long>(count) - 1, INT32_MIN, INT32_MAX);
    const int v = value;
    // The value is rewritten only when it falls outside the new range, and then it goes to the
    // nearer end.
    if (v < s.lo || v > s.hi)
        setValue(clampInt(v, s.lo, s.hi));
    s.defValue = clampInt(s.defValue, s.lo, s.hi);
}

void Parameter_c::getCharPtr(char* dst) const
{
    if (!dst)
        return;
    // Without a definition dst becomes empty, for ptUndefined it is left untouched, and every type
    // other than text gives an empty text.
    if (!paraSpec) {
        dst[0] = 0;
        return;
    }
    if (paraSpec->type == ptUndefined)
        return;
    const char* text = paraSpec->type == ptCharPtr && payload ? static_cast<const char*>(payload) : "";
    copyCapped(dst, Vdx::String_c(text), ParaTextBufferBytes);
}

void Parameter_c::setCharPtr(const char* text)
{
    if (!paraSpec)
        return;
    // A null or empty text leaves no payload, which getCharPtr reads as an empty text.
    if (paraSpec->type == ptCharPtr) {
        // Copied before the old text goes: text may point into it.
        char* fresh = copyText(text);
        std::free(payload);
        payload = fresh;
    } else if (paraSpec->type == ptEnu && text) {
        // Enumerations take the text as an item name through setEnuVal; other types ignore it.
        setEnuVal(text);
    }
}

void Parameter_c::getString(Vdx::String_c* s) const
{
    if (!s)
        return;
    // Cleared first, so s stays empty for a missing definition or payload and for types without
    // text.
    s->clear();
    if (!paraSpec || !payload)
        return;
    if (paraSpec->type == ptString)
        *s = *static_cast<const Vdx::String_c*>(payload);
    else if (paraSpec->type == ptCharPtr)
        *s = static_cast<const char*>(payload);
}

void Parameter_c::setString(const Vdx::String_c& s)
{
    if (!paraSpec)
        return;
    // Types other than string take the text through setCharPtr, so an enumeration sets its item.
    if (paraSpec->type == ptString)
        setRealString(s);
    else
        setCharPtr(s.c_str());
}

void Parameter_c::setRealString(const Vdx::String_c& s)
{
    if (!paraSpec || paraSpec->type != ptString)
        return;
    // Built before the old string goes: s may be that very string.
    Vdx::String_c* fresh = new (std::nothrow) Vdx::String_c(s);
    // When new fails, the old string is still deleted and the payload becomes null.
    delete static_cast<Vdx::String_c*>(payload);
    payload = fresh;
}

void Parameter_c::getPath(Tool::Disk::Path_c* p) const
{
    if (!p)
        return;
    Vdx::String_c text;
    // Through getString, so a text parameter gives a path as well as a string parameter does.
    getString(&text);
    *p = Tool::Disk::Path_c(text);
}

void Parameter_c::setPath(const Tool::Disk::Path_c& p)
{
    if (!paraSpec)
        return;
    if (paraSpec->type == ptString)
        setRealString(p.getString());
    else
        setCharPtr(p.c_str());
}

void Parameter_c::spreadString()
{
    if (!paraSpec || paraSpec->type != ptCharPtr || !payload)
        return;
    // The old pointer is not freed: the parameter only takes its own copy of the text it points
    // to, or null when memory runs out.
    payload = copyText(static_cast<const char*>(payload));
}

float Parameter_c::getFloatArray(int i) const
{
    if (!paraSpec || paraSpec->type != ptFloatArray || !payload || paraSpec->precision < 1)
        return 0.0f;
    // The index is clamped, e.g. 12 elements and i 20 read element 11; each access is one relaxed
    // atomic load, matching the stores below and in reset.
    float& element = static_cast<float*>(payload)[clampInt(i, 0, paraSpec->precision - 1)];
    return std::atomic_ref<float>(element).load(std::memory_order_relaxed);
}

void Parameter_c::setFloatArray(int i, float v)
{
    if (!paraSpec || paraSpec->type != ptFloatArray || !payload || paraSpec->precision < 1)
        return;
    float& element = static_cast<float*>(payload)[clampInt(i, 0, paraSpec->precision - 1)];
    std::atomic_ref<float>(element).store(v, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Range changes

void Parameter_c::setLoVal(int v)
{
    // Only a new lo inside the current range is taken, e.g. with hi 10 a v of 12 does nothing.
    if (!paraSpec || v == paraSpec->lo || v > paraSpec->hi)
        return;
    const bool items = isItemType();
    // Items can only be dropped from the front; there are none to add.
    if (items && v < paraSpec->lo)
        return;
    if (!makeSpecPrivate())
        return;
    ParaSpec_c& s = *paraSpec;
    if (items && s.items && s.precision > 0) {
        // Keeps the item shown for every remaining value the same.
        const unsigned long long shift = (static_cast<unsigned long long>(static_cast<long long>(v) - s.lo)) *
                                         static_cast<unsigned long long>(s.precision);
        const size_t total = std::strlen(s.items);
        // Example: on/off items "OffOn " with lo raised from 0 to 1 move 3 bytes on to "On ", so
        // value 1 still shows On; the shift is capped at the end of the list.
        s.items += shift < total ? shift : total;
    }
    s.lo = v;
    // The default and the value are raised to the new lo when below it.
    s.defValue = std::max(s.defValue, v);
    setValue(std::max(static_cast<int>(value), v));
}

void Parameter_c::setHiVal(int v)
{
    // Lowering hi needs no change to the items, since they are counted from lo.
    if (!paraSpec || v == paraSpec->hi || v < paraSpec->lo)
        return;
    if (!makeSpecPrivate())
        return;
    ParaSpec_c& s = *paraSpec;
    s.hi = v;
    s.defValue = std::min(s.defValue, v);
    setValue(std::min(static_cast<int>(value), v));
}

void Parameter_c::setDefVal(int v)
{
    // Only defaults inside the current range are taken.
    if (!paraSpec || v < paraSpec->lo || v > paraSpec->hi)
        return;
    if (!makeSpecPrivate())
        return;
    paraSpec->defValue = v;
}

void Parameter_c::setFlagDisplayNote(bool on)
{
    // These flag setters write the definition in place, like setLogFactor, without making it
    // private.
    if (paraSpec)
        setFlag(paraSpec->flags, pfNoteNames, on);
}

void Parameter_c::setInfiniteLo(bool on)
{
    if (paraSpec)
        setFlag(paraSpec->flags, pfInfiniteLo, on);
}

void Parameter_c::setInfiniteHi(bool on)
{
    if (paraSpec)
        setFlag(paraSpec->flags, pfInfiniteHi, on);
}
