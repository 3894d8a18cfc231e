/*
 * Part_c and PartGroup_c link parts, parameter sets and the engine. A group passes sample rate,
 * suspend and resume, resets, change notices and note events on to the parts in its child slots. A
 * part binds to a parameter set that all parts of its class share, holding it with retain and
 * release, and fills in its definitions once. Every write goes through the set and then through
 * postprocessParaChange, so the engine can cache what the audio code needs. A note start works out
 * key tracking and a velocity gain and picks the parameter row for the instrument slot. The morph
 * helpers copy, hold and restore values between pairs of parameters named in a list.
 */
#include "Part.h"

#include "NoteFreqTable.h"
#include "OsLib.h"
#include "SafeDiv.h"
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace {

// Texts are freed and made anew by their writers: every text write (and
// every reset, which writes them too) holds the engine lock for the write
// itself (not for what the change sets off), as the threads that read texts
// do; the audio thread reads no text at all (docs/threads.md), so no block
// is kept out for a text.
class TextWriteScope
{
public:
    // Takes the engine's host-call scope only when there is an engine; with a null synth the text
    // write runs without a lock.
    explicit TextWriteScope(Synth* synth)
    {
        if (synth)
            engine.emplace(*synth);
    }

private:
    // Stays empty without an engine; when engaged, the scope is held until this object is
    // destroyed.
    std::optional<Synth::HostCallScope> engine;
};

} // namespace

namespace {

int clampSlot(int i)
{
    // Out-of-range slots fall on the nearest edge rather than failing: -3 gives slot 0, and any
    // index past the end gives slot NumPartChildren - 1.
    return std::clamp(i, 0, NumPartChildren - 1);
}

// How long setInactive sleeps between looks at the rendering flag (ms).
constexpr int InactiveWaitStepMs = 5;

} // namespace

// ---------------------------------------------------------------------------
// PartGroup_c

void PartGroup_c::setSampleRate(float rate)
{
    sampleRate = rate;
    inverseSampleRate = so_fdiv(1.0f, rate);
    // The group's own rate and its inverse are stored first, then the rate goes to each filled
    // slot; empty slots are skipped here and in every loop below.
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->setSampleRate(rate);
}

void PartGroup_c::suspend()
{
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->suspend();
}

void PartGroup_c::resume()
{
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->resume();
}

void PartGroup_c::resetPara()
{
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->resetPara();
}

void PartGroup_c::postprocessParaChangeGroup(int set)
{
    // Index -1 means the whole set. Each child's postprocessParaChange then notifies its own
    // children, so the notice runs down the whole tree.
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->postprocessParaChange(set, -1);
}

void PartGroup_c::prepProc(int instrument, Note_c note, bool legato, bool flag2)
{
    // Only active children receive note events; inactive ones are left as they are.
    for (int i = 0; i < childCount; ++i)
        if (children[i] && children[i]->active)
            children[i]->prepProc(instrument, note, legato, flag2);
}

void PartGroup_c::NoteOff(int instrument, Note_c note)
{
    for (int i = 0; i < childCount; ++i)
        if (children[i] && children[i]->active)
            children[i]->NoteOff(instrument, note);
}

void PartGroup_c::quickFadeOut()
{
    for (int i = 0; i < childCount; ++i)
        if (children[i] && children[i]->active)
            children[i]->quickFadeOut();
}

void PartGroup_c::definePart(int i, Part_c* part)
{
    i = clampSlot(i);
    children[i] = part;
    // childCount grows to cover the highest slot filled: defining slot 3 in an empty group gives
    // childCount 4, and the null slots 0..2 are skipped by the loops.
    if (childCount < i + 1)
        childCount = i + 1;
}

Part_c* PartGroup_c::getPart(int i) const
{
    return children[clampSlot(i)];
}

void PartGroup_c::undefinePart(int i)
{
    i = clampSlot(i);
    children[i] = nullptr;
    // childCount falls to i, so every slot from i upward drops out of the loops until definePart
    // raises the count again.
    if (childCount > i)
        childCount = i;
}

// ---------------------------------------------------------------------------
// Part_c: lifecycle

Part_c::~Part_c()
{
    // Binding to null releases this part's hold on its set.
    bindParaSet(nullptr);
}

void Part_c::setSampleRate(float rate)
{
    PartGroup_c::setSampleRate(rate);
    // At 48000 Hz this is 2/48000, about 41.7 microseconds.
    twoSamplePeriods = so_fdiv(2.0f, rate);
    // rateFactor is 1 at 44100 Hz and about 0.459 at 96000 Hz; rates below 44100 are capped at 1.
    rateFactor = std::min(1.0f, so_fdiv(44100.0f, rate));
    // The part is marked ready and then asked to cache with the sample-rate reason.
    ReadyThenCache(crSampleRate);
}

void Part_c::suspend()
{
    PartGroup_c::suspend();
    // The buffer is set up again only for a part that is already ready.
    if (ready)
        initBuffer();
}

void Part_c::resetPara()
{
    // A reset writes texts too, so the engine scope covers resetAll.
    TextWriteScope scope(synth);
    if (paraSet)
        paraSet->resetAll();
}

void Part_c::prepProc(int instrument, Note_c n, bool legato, bool flag2)
{
    PartGroup_c::prepProc(instrument, n, legato, flag2);
    // The children go first; then the three-argument overload sets up this part and marks it
    // prepared.
    prepProc(instrument, n, legato);
}

void Part_c::NoteOff(int instrument, Note_c n)
{
    PartGroup_c::NoteOff(instrument, n);
    // prepared is cleared only after the children have had the note-off.
    prepared = false;
}

// ---------------------------------------------------------------------------
// Engine, tuning and parameter set

void Part_c::setSynth(Synth* s)
{
    synth = s;
}

void Part_c::create(Synth* s, NoteFreqTable_c* tuningTable)
{
    // Without an engine nothing is stored, not even the tuning table.
    if (!s)
        return;
    synth = s;
    tuning = tuningTable;
    const uint32_t code = static_cast<uint32_t>(getTypeCode());
    typeCodeText.reset(new (std::nothrow) char[5]);
    // If the allocation fails, typeCodeText stays null and the type code has no text.
    if (!typeCodeText)
        return;
    // Packs the code most significant byte first, so the code 0x41424344 gives the text "ABCD".
    for (int i = 0; i < 4; ++i)
        typeCodeText[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    typeCodeText[4] = 0;
}

void Part_c::bindParaSet(ParaSet_c* set)
{
    // Rebinding the same set returns at once, so its hold is neither added twice nor released.
    if (set == paraSet)
        return;
    // The new set is retained before the old one is released, and the old one goes last, after the
    // swap. Without this order a set shared by both could be freed while still bound.
    if (set)
        set->retain();
    ParaSet_c* old = paraSet;
    paraSet = set;
    // Values read from here on are another set's.
    Parameter_c::noteWrite();
    ParaSet_c::release(old);
}

template <typename SetT>
ParaSet_c* Part_c::bindShared(ParaSet_c** shared, int nSets, int nParas, bool* created)
{
    *created = false;
    if (!shared)
        return nullptr;
    // Only the first part of a class creates the set; every later one binds to the same pointer.
    // *created reports whether this call made it.
    if (!*shared) {
        // SetT lets createParaSet build a plain ParaSet_c and allocPara a ParaSetMCFACT_c from the
        // same arguments.
        ParaSet_c* set = new (std::nothrow) SetT(getTypeCode(), nSets, nParas);
        if (!set)
            return nullptr;
        *shared = set;
        *created = true;
    }
    bindParaSet(*shared);
    return paraSet;
}

ParaSet_c* Part_c::createParaSet(ParaSet_c** shared, int nSets, int nParas)
{
    bool created = false;
    ParaSet_c* set = bindShared<ParaSet_c>(shared, nSets, nParas, &created);
    // ownsSet is only ever set here, never cleared.
    if (created)
        ownsSet = true;
    return set;
}

bool Part_c::allocPara(ParaSet_c** shared, int nSets, int nParas)
{
    bool created = false;
    bindShared<ParaSetMCFACT_c>(shared, nSets, nParas, &created);
    // Returns whether this call created the set, not whether a set is bound.
    return created;
}

void Part_c::resetPara(int first, int end)
{
    if (!paraSet)
        return;
    {
        // The scope covers the children's resets and this set's reset, and it ends before the
        // notices below, which run without the lock.
        TextWriteScope scope(synth);
        PartGroup_c::resetPara();
        paraSet->resetSE(first, end);
    }
    // Only sets that exist are announced: the engine indexes its instance
    // lists with them.
    const int from = std::max(first, 0);
    // With first -2, end 10 and 4 sets, s runs from 0 to 3.
    const int to = std::min(end, paraSet->getSetCount());
    for (int s = from; s < to; ++s)
        postprocessParaChange(s, -1);
}

bool Part_c::getParaSetPtr(ParaSet_c** shared)
{
    return getParaSetPtr(shared, 1);
}

bool Part_c::getParaSetPtr(ParaSet_c**, int)
{
    // The base class has no set to give back.
    return false;
}

Parameter_c* Part_c::beginParaDefinition(ParaSet_c** shared, int nSets, int nParas, bool* result, int order)
{
    Parameter_c* p = beginUnversionedParaDefinition(shared, nSets, nParas, result, order);
    // Slot 0 of every class is a Version number: range 200..9900, precision 2, default 200. It is
    // defined only on a fresh definition.
    if (p)
        p[0].createNum("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    return p;
}

bool Part_c::defineParas(ParaSet_c** shared, int nSets, int nParas, const ParaRow_s* rows, int nRows)
{
    bool defined = false;
    Parameter_c* p = beginParaDefinition(shared, nSets, nParas, &defined);
    // p is null when the set could not be made (defined is false) or when it was already defined
    // (defined is true).
    if (!p)
        return defined;
    createParas(p, rows, nRows);
    return paraSet->spreadPara();
}

Parameter_c* Part_c::beginUnversionedParaDefinition(ParaSet_c** shared, int nSets, int nParas, bool* result,
                                                    int order)
{
    *result = false;
    if (!createParaSet(shared, nSets, nParas))
        return nullptr;
    // A negative order leaves the set's order as it is.
    if (order >= 0)
        paraSet->setOrder(order);
    // An already defined set reports true and returns null, so the caller skips its create calls.
    // Otherwise the caller gets the first parameter of set 0 to define.
    if (paraSet->getParaDefined()) {
        *result = true;
        return nullptr;
    }
    return paraSet->getParaPtr(0);
}

void Part_c::initBuffer() {}

// ---------------------------------------------------------------------------
// Parameter access

int Part_c::getChunkSize(int set) const
{
    return paraSet ? paraSet->getChunkSize(set) : 0;
}

int Part_c::getChunk(int* buf, int set) const
{
    return paraSet ? paraSet->getChunk(buf, set) : 0;
}

Parameter_c* Part_c::getParaPtr(int set, int idx) const
{
    // idx is checked against the parameter count; set is not checked here, and a null row gives
    // null.
    if (!paraSet || idx < 0 || idx >= paraSet->getParaCount())
        return nullptr;
    Parameter_c* first = paraSet->getParaPtr(set);
    return first ? first + idx : nullptr;
}

template <typename Change> void Part_c::changeThenNotify(int set, int idx, Change change)
{
    if (!paraSet)
        return;
    change(*paraSet);
    // Every write through the set is followed by the change notice for that parameter.
    postprocessParaChange(set, idx);
}

void Part_c::setPara01(int set, int idx, float x)
{
    changeThenNotify(set, idx, [&](ParaSet_c& paras) { paras.setPara01(set, idx, x); });
}

float Part_c::getPara01(int set, int idx) const
{
    return paraSet ? paraSet->getPara01(set, idx) : 0.0f;
}

void Part_c::setParaVal(int set, int idx, int v)
{
    changeThenNotify(set, idx, [&](ParaSet_c& paras) { paras.setParaVal(set, idx, v); });
}

void Part_c::setParaHiVal(int set, int idx, int v)
{
    if (paraSet)
        paraSet->setParaHiVal(set, idx, v);
}

void Part_c::setParaLoVal(int set, int idx, int v)
{
    if (paraSet)
        paraSet->setParaLoVal(set, idx, v);
}

float Part_c::getParaFl(int set, int idx) const
{
    return paraSet ? paraSet->getParaFl(set, idx) : 0.0f;
}

int Part_c::getParaVal(int set, int idx) const
{
    return paraSet ? paraSet->getParaVal(set, idx) : 0;
}

bool Part_c::getParaOn(int set, int idx) const
{
    return paraSet ? paraSet->getParaOn(set, idx) : false;
}

void Part_c::setParaOn(int set, int idx, bool on)
{
    changeThenNotify(set, idx, [&](ParaSet_c& paras) { paras.setParaOn(set, idx, on); });
}

float Part_c::getParaDef(int set, int idx) const
{
    return paraSet ? paraSet->getParaDef(set, idx) : 0.0f;
}

int Part_c::getEnuIdx(int set, int idx, const char* text) const
{
    return paraSet ? paraSet->getEnuIdx(set, idx, text) : 0;
}

float Part_c::getParaVol(int set, int idx) const
{
    return paraSet ? paraSet->getParaVol(set, idx) : 0.0f;
}

void Part_c::setParaCharPtr(int set, int idx, const char* text)
{
    changeThenNotify(set, idx, [&](ParaSet_c& paras) {
        // The scope is built inside the lambda, so the lock covers only the set's write and is
        // released before postprocessParaChange runs.
        TextWriteScope scope(synth);
        paras.setParaCharPtr(set, idx, text);
    });
}

void Part_c::setParaString(int set, int idx, Vdx::String_c s)
{
    changeThenNotify(set, idx, [&](ParaSet_c& paras) {
        TextWriteScope scope(synth);
        paras.setParaString(set, idx, std::move(s));
    });
}

void Part_c::setParaPath(int set, int idx, Tool::Disk::Path_c p)
{
    changeThenNotify(set, idx, [&](ParaSet_c& paras) {
        TextWriteScope scope(synth);
        paras.setParaPath(set, idx, std::move(p));
    });
}

template <typename Read> void Part_c::readTextOrEmpty(char* dst, Read read) const
{
    // Without a set, dst is emptied when it is not null; with a set, filling dst is left to the
    // set.
    if (paraSet)
        read(*paraSet);
    else if (dst)
        dst[0] = 0;
}

void Part_c::getParaCharPtr(int set, int idx, char* dst) const
{
    readTextOrEmpty(dst, [&](const ParaSet_c& paras) { paras.getParaCharPtr(set, idx, dst); });
}

void Part_c::getParaString(int set, int idx, Vdx::String_c* s) const
{
    // Without a set, *s is left untouched, unlike the char readers, which empty dst.
    if (paraSet)
        paraSet->getParaString(set, idx, s);
}

void Part_c::getParaPath(int set, int idx, Tool::Disk::Path_c* p) const
{
    if (paraSet)
        paraSet->getParaPath(set, idx, p);
}

void Part_c::getParaUnit(int set, int idx, char* dst) const
{
    readTextOrEmpty(dst, [&](const ParaSet_c& paras) { paras.getParaUnit(set, idx, dst); });
}

void Part_c::getDisplay(int set, int idx, Vdx::String_c& out)
{
    if (paraSet)
        paraSet->getDisplay(set, idx, out);
}

void Part_c::getParaName(int set, int idx, char* dst) const
{
    readTextOrEmpty(dst, [&](const ParaSet_c& paras) { paras.getParaName(set, idx, dst); });
}

float Part_c::getParaStepChangeFl(int idx, int dir) const
{
    return paraSet ? paraSet->getParaStepChangeFl(idx, dir) : 0.0f;
}

void Part_c::dupPara(int set, int changedIdx, int srcIdx, Part_c* target, int dstIdx)
{
    if (!target)
        return;
    // Copies only when changedIdx is -1, srcIdx is -1, or the two are equal. changedIdx 5 with
    // srcIdx 7 copies nothing.
    if (changedIdx != -1 && srcIdx != -1 && changedIdx != srcIdx)
        return;
    // The normalised form is copied, so parameters with different ranges match by position in the
    // range, not by raw value.
    target->setPara01(set, dstIdx, getPara01(set, srcIdx));
}

// ---------------------------------------------------------------------------
// What the class is

int Part_c::getTypeCode() const
{
    return 0;
}

void Part_c::lockPara(bool locked)
{
    if (paraSet)
        paraSet->lockPara(locked);
}

float Part_c::getModSampleDefault(int) const
{
    return 0.0f;
}

bool Part_c::isBPMDependent() const
{
    return false;
}

bool Part_c::isReady() const
{
    return ready;
}

void Part_c::handlePrgChanged() {}

// ---------------------------------------------------------------------------
// Change handling

void Part_c::postprocessParaChange(int set, int idx)
{
    if (idx == -1)
        postprocessParaChangeGroup(set);
    // The engine caches only for a ready part with an engine, after any group notice.
    if (ready && synth)
        synth->cachePara(crParaChange, set, this, idx);
}

void Part_c::cachePara(CacheReason_t, int, int) {}

void Part_c::makeWaitingTexts() {}

// ---------------------------------------------------------------------------
// Morphing

void Part_c::defineMorphParaList(const int* list)
{
    // Held values belong to the list they were taken with.
    heldMorphValues.reset();
    // Held values are dropped together with the old list.
    heldMorphCount = 0;
    morphList.reset();
    if (!list)
        return;
    size_t n = 0;
    // Counts the entries before the first negative one; the copy includes that terminator, so n +
    // 1 ints. If allocation fails, there is no list and every morph call does nothing.
    while (list[n] >= 0)
        ++n;
    morphList.reset(new (std::nothrow) int[n + 1]);
    if (morphList)
        std::copy(list, list + n + 1, morphList.get());
}

namespace {

// Parameter idx of a set's array, or null when idx lies outside the set.
Parameter_c* morphTarget(Parameter_c* first, const ParaSet_c& set, int idx)
{
    // Index idx of the set's row, or null when it is outside the set's parameter count.
    return idx >= 0 && idx < set.getParaCount() ? first + idx : nullptr;
}

} // namespace

void Part_c::copyMorphPara(int set, bool b)
{
    Parameter_c* p = paraSet ? paraSet->getParaPtr(set) : nullptr;
    if (!p || !morphList)
        return;
    // Each list entry i names the pair i and i + 1. With b false, the value of i + 1 is copied to
    // i; with b true, i is copied to i + 1. Writes go through setVal, so they are clamped.
    const int o = b ? 1 : 0;
    for (const int* idx = morphList.get(); *idx >= 0; ++idx) {
        Parameter_c* dst = morphTarget(p, *paraSet, *idx + o);
        Parameter_c* src = morphTarget(p, *paraSet, *idx + 1 - o);
        if (dst && src)
            dst->setVal(src->value);
    }
}

void Part_c::holdMorphPara(int set, bool b)
{
    heldMorphValues.reset();
    heldMorphCount = 0;
    Parameter_c* p = paraSet ? paraSet->getParaPtr(set) : nullptr;
    if (!p || !morphList)
        return;
    int n = 0;
    while (morphList[n] >= 0)
        ++n;
    // Any earlier held values are already gone; if allocation fails here, nothing is held.
    heldMorphValues.reset(new (std::nothrow) int[static_cast<size_t>(n) + 1]);
    if (!heldMorphValues)
        return;
    heldMorphCount = n;
    const int o = b ? 1 : 0;
    for (int k = 0; k < n; ++k) {
        // Reads side o of each pair; an entry whose index lies outside the set is held as 0.
        const Parameter_c* src = morphTarget(p, *paraSet, morphList[k] + o);
        heldMorphValues[k] = src ? static_cast<int>(src->value) : 0;
    }
}

void Part_c::unholdMorphPara(int set, bool b)
{
    Parameter_c* p = paraSet ? paraSet->getParaPtr(set) : nullptr;
    if (!heldMorphValues || !p || !morphList)
        return;
    const int o = b ? 1 : 0;
    // Writes back to the same side it was held from, through setVal (so clamped), and stops at the
    // held count or the list's terminator.
    for (int k = 0; k < heldMorphCount && morphList[k] >= 0; ++k) {
        Parameter_c* dst = morphTarget(p, *paraSet, morphList[k] + o);
        if (dst)
            dst->setVal(heldMorphValues[k]);
    }
}

// ---------------------------------------------------------------------------
// Note start

void Part_c::prepProc(int instrument, Note_c n, bool)
{
    // Cleared first, so any return without a set leaves no render parameters; the note is limited
    // before anything reads it.
    renderParameters = nullptr;
    n.limit();
    if (!paraSet)
        return;
    // Out-of-range instrument numbers fall on the first or last slot.
    routeIndex = std::clamp(instrument, 0, NumInstrumentSlots - 1);
    note = n;
    // 0.010416667 is 1/96 as the single-precision constant the key tracking
    // was tuned with.
    keyTrack = static_cast<float>(n.note - centreKey) * 0.010416667f;
    // Velocity curve: x runs from -2 to 2 over velocities 0..127 (single
    // precision, as tuned), the cubic and its fourth power in double.
    const float x = static_cast<float>(n.velocity) * 0.031496f - 2.0f;
    // Velocity 0 gives x = -2, and velocity 127 gives x = 1.99999, practically 2.
    const double xd = x;
    const double p = 1.0 + 0.173804692740267 * xd + 0.0155045803798573 * xd * xd +
                     0.000837907344980747 * xd * xd * xd;
    // At x = 2, p is about 1.4163 and the gain about 4.02. At x = -2, p is about 0.7077 and the
    // gain about 0.25. Velocity 64 gives about 1.011.
    velocityGain = static_cast<float>(p * p * p * p);
    // The row of parameters for this instrument's slot becomes the one rendering reads.
    renderParameters = paraSet->getParaPtr(routeIndex);
    // Only a part whose outputs are not fixed asks the engine for the route, and only when
    // routeOnStart is set.
    if (!outputFixed && routeOnStart && synth)
        synth->setRoute(this, routeIndex);
    // Modulation inputs start at zero on every note.
    std::fill(std::begin(modulation), std::end(modulation), 0.0f);
    prepared = true;
}

// ---------------------------------------------------------------------------
// Activation

void Part_c::setActive()
{
    active = true;
    // The base cachePara does nothing; the activation reason reaches overrides.
    cachePara(crActivate, -1, -1);
}

void Part_c::setInactive()
{
    active = false;
    // active is cleared first; then the caller sleeps in 5 ms steps until rendering reads false.
    waitForRenderToLeave();
}

const Parameter_c* Part_c::refreshParameters(int& set) const
{
    // A negative set means the part's own route, at least 0; set is written back to the caller.
    if (set < 0)
        set = std::max<int>(routeIndex, 0);
    return getRenderParaPtr(set);
}

const Parameter_c* Part_c::ownParameters() const
{
    return getRenderParaPtr(std::max<int>(routeIndex, 0));
}

const Parameter_c* Part_c::refreshParameters(int& set, bool usable) const
{
    return usable ? refreshParameters(set) : nullptr;
}

const Parameter_c* Part_c::refreshParameters(CacheReason_t reason, int& set, bool usable) const
{
    // A tempo change never yields parameters here.
    return refreshParameters(set, usable && reason != crTempoChange);
}

void Part_c::waitForRenderToLeave() const
{
    while (rendering)
        OsLib_c::xSleep(InactiveWaitStepMs);
}

void Part_c::notifyBPMChange()
{
    // Tempo changes are cached only for parts that are active and ready.
    if (active && ready)
        cachePara(crTempoChange, -1, -1);
}

// ---------------------------------------------------------------------------
// Keyboard and velocity scaling

void Part_c::setCenterKey(int k)
{
    // The centre key stays within 24..96.
    centreKey = std::clamp(k, 24, 96);
}

void Part_c::applyKeyboardScaling(float* v, float amount) const
{
    // With centre key 60 and note 72, keyTrack is 0.125; at amount 1 the factor is exp2(1) = 2.
    if (v)
        *v *= std::exp2(keyTrack * amount * 8.0f);
}

void Part_c::applyVelocityScaling(float* v, float amount) const
{
    if (!v)
        return;
    // With gain 4 and amount 0.5, v grows 2.5 times. With amount -0.5, v is divided by 2.5
    // instead. With gain 0.25 and amount -1, the divisor is 0.25, so soft notes become four times
    // louder.
    if (amount > 0.0f)
        *v *= (velocityGain - 1.0f) * amount + 1.0f;
    else
        *v = so_fdiv(*v, 1.0f - (velocityGain - 1.0f) * amount);
    // NaN and negative results become 0, and large ones are capped at 1e9.
    if (!(*v >= 0.0f))
        *v = 0.0f;
    else if (*v > 1e9f)
        *v = 1e9f;
}

// ---------------------------------------------------------------------------
// Buses

void Part_c::setInBuf(InBuffer2_c* bus)
{
    inputBus = bus;
}

void Part_c::setInAlt(InBuffer2_c* bus)
{
    alternativeInputBus = bus;
}

void Part_c::setOutBufFixed(InBuffer2_c* a, InBuffer2_c* b)
{
    outputBusA = a;
    outputBusB = b;
    outputFixed = true;
}

void Part_c::setOutBuf(int route, InBuffer2_c* a, InBuffer2_c* b)
{
    // Buses for any route other than the current one are ignored.
    if (route != routeIndex)
        return;
    outputBusA = a;
    outputBusB = b;
}

InBuffer2_c* Part_c::getInBuf(bool main) const
{
    return main ? inputBus : alternativeInputBus;
}

InBuffer2_c* Part_c::getOutBuf(bool first) const
{
    return first ? outputBusA : outputBusB;
}

InBuffer2_c* Part_c::getInBuf() const
{
    return inputBus;
}

void Part_c::findMirror(float*, float) {}

void Part_c::mixSample(float** p, float v)
{
    **p += v;
    // Both sample writers advance the caller's pointer by one; mixSample adds and writeSample
    // overwrites.
    ++*p;
}

void Part_c::writeSample(float** p, float v)
{
    **p = v;
    ++*p;
}

void Part_c::checkSetFlagReady()
{
    // The base class is ready at once, so ReadyThenCache always caches here.
    ready = true;
}

void Part_c::ReadyThenCache(CacheReason_t reason)
{
    checkSetFlagReady();
    if (ready)
        cachePara(reason, -1, -1);
}

// ---------------------------------------------------------------------------
// Non-virtual

float* Part_c::getModVectorAdr(int i)
{
    // Out-of-range inputs give null, not an address.
    return i >= 0 && i < NumModInputs ? &modulation[i] : nullptr;
}

float Part_c::MidiFrequency(float n) const
{
    // Without a tuning table, the fallbacks are 440 Hz and note 60.
    return tuning ? tuning->get(n) : 440.0f;
}

int Part_c::FrequencyNote(float hz) const
{
    return tuning ? tuning->getNoteNr(hz) : 60;
}

float* allocSampleMem(int n)
{
    if (n < 0 || n > SampleMemMaxFrames)
        return nullptr;
    // In size_t: 4n no longer wraps for large frame counts.
    const size_t bytes = ((4 * static_cast<size_t>(n)) & ~static_cast<size_t>(15)) + 80;
    // 4n is rounded down to a multiple of 16, 80 is added, and bit 16 is forced, zero-filled. n =
    // 10 gives 32 + 80 = 112 bytes, and n = 12 gives 48 + 80 = 128, which becomes 144.
    return static_cast<float*>(std::calloc(bytes | 16, 1));
}
