/*
 * Keeps three kinds of global settings as parameter sets: system-wide (SysGlo_c), engine-wide
 * (SynGlo_c) and per-instrument (SynGloIns_c), and persists the system set through OsLib_c under a
 * key of name plus suffix. SysGloBase_c records which parameters changed in a 64-bit mask, or as a
 * whole. On each change it recalls the stored chunk once, keeping its own unstored changes. It
 * then writes a merged chunk: what is stored, with this instance's changed parameters on top.
 * Where the engine says nothing may wait, it only raises a pending flag, and storePending writes
 * later under the same mutex.
 */
#include "SysGlo.h"

#include "OsLib.h"
#include "ParaRow.h"
#include "Synth.h"
#include "ThreadCheck.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

// Each index enumeration must end at the parameter before its count, so a parameter added to an
// enumeration without raising its count fails to compile rather than overrunning the set.
static_assert(SysGloPara::EcsFollowsEditIns + 1 == SysGloParaCount);
static_assert(SynGloPara::CCMode + 1 == SynGloParaCount);
static_assert(SynGloInsPara::ModWheel + 1 == SynGloInsParaCount);

namespace {

// Output names carry two decimal digits.
constexpr int MaxNamedOutputs = 99;

// Frees what OsLib_c::recallChunk allocated.
struct FreeDeleter_t
{
    void operator()(void* p) const { std::free(p); }
};
using RecalledChunk_t = std::unique_ptr<void, FreeDeleter_t>;

// The stored chunk under key when it is one of set's chunks and its size
// word is exactly the number of bytes stored; null otherwise.
RecalledChunk_t readStoredChunk(const Vdx::String_c& key, const ParaSet_c& set, int* size)
{
    void* data = nullptr;
    int n = 0;
    const bool found = OsLib_c::recallChunk(key, &data, &n);
    // The buffer is wrapped before any test, so one handed back together with a failed lookup is
    // still freed.
    RecalledChunk_t chunk(data);
    if (!found || !chunk)
        return nullptr;
    ParaChunkHeader_t header;
    // A chunk of another set, or one whose size word disagrees with the byte count actually
    // stored, is dropped here rather than handed to setChunk.
    if (!set.matchesChunk(chunk.get(), n, &header) || header.size != n)
        return nullptr;
    *size = n;
    return chunk;
}

// A text that lasts as long as the plug-in is loaded, one copy per distinct
// content. Enumeration items are not owned by the definitions that point
// to them, and a shared set may outlive the part that defined it.
const char* lastingText(const std::string& text)
{
    static std::mutex mutex;
    // Freed when the plug-in is unloaded; every engine, and with it every
    // definition pointing here, is gone by then.
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    // Inserting an existing text returns the element already held, so equal contents share one
    // pointer; set nodes never move, so a pointer stays valid while later texts are inserted.
    return texts.insert(text).first->c_str();
}

// The eight-character knob movement items of 'SYG0' SynGloPara::KnobMovement.
constexpr const char* KnobMovementItems = "CircularLinear  Relative";
// Pitch bend down: -1 links to the up amount.
constexpr const char* BendDownItems =
    "link  0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20  21  22  23  24 ";
// Older stored texts of the choke groups, still recognised when read.
constexpr const char* const ChokeAltLists[] = {"0  X  P  N  1  2  3  4  5xx6xx7xx8xx9xx", nullptr};

} // namespace

// ---------------------------------------------------------------------------
// SysGloBase_c

SysGloBase_c::SysGloBase_c(const char* name, const char* suffix)
{
    // With either argument null the key stays empty, and recall and store then do nothing at all.
    if (name && suffix)
        key = Vdx::String_c(name) + suffix;
}

// Runs storePending, so it is not meant for the audio thread.
SysGloBase_c::~SysGloBase_c()
{
    // A change the audio thread made since the last idle round is not lost
    // when the plug-in closes.
    if (isStorePending())
        storePending();
}

bool SysGloBase_c::mustDeferStore() const
{
    // True where the engine forbids waiting, so the store's mutex, file access and allocation are
    // skipped there.
    return Synth::mustNotWait();
}

bool SysGloBase_c::isRecalled()
{
    return recalled.load();
}

bool SysGloBase_c::recall()
{
    // Callers outside the change path go through the mutex that storeChanges also takes, so a
    // recall never interleaves with a store.
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    std::lock_guard<std::mutex> lock(storeMutex);
    return recallKeepingChanges();
}

void SysGloBase_c::markChanged(int idx)
{
    // Only indices 0..63 fit the mask; -1 (all) or any index outside that marks the whole set, and
    // the next store then writes every live value without merging the stored chunk.
    if (idx < 0 || idx >= 64)
        allChanged.store(true);
    else
        changedMask.fetch_or(uint64_t{1} << idx);
}

namespace {

// Puts a kept value back into a live parameter. The audio thread may be
// writing number-like parameters at this moment, so those get only their
// value back (atomic fields); replacing their definition under the audio
// thread would race. Texts are only ever written off the audio thread.
void restoreKept(Parameter_c& live, const Parameter_c& kept)
{
    // Number-like types get only their value back through setValue; the three text-like types are
    // copied whole.
    switch (kept.getType()) {
    case ptCharPtr:
    case ptFloatArray:
    case ptString:
        live.copyDeep(kept);
        break;
    default:
        live.setValue(kept.value);
        break;
    }
}

} // namespace

bool SysGloBase_c::recallKeepingChanges()
{
    // Without a set or a key the recalled flag is left as it was, so a later change tries the
    // recall again.
    Parameter_c* live = paraSet ? paraSet->getParaPtr(0) : nullptr;
    if (!live || key.empty())
        return recalled.load();
    int size = 0;
    RecalledChunk_t chunk = readStoredChunk(key, *paraSet, &size);
    if (!chunk)
        return recalled.load();

    // Parameters changed here but not stored yet are newer than what is
    // stored: they survive the read.
    const int n = paraSet->getParaCount();
    // When the whole set is marked changed, no parameter of the stored chunk is applied, yet
    // recalled becomes true: every live value is newer than anything stored.
    const bool all = allChanged.load();
    const uint64_t mask = changedMask.load();
    if (!all) {
        // A failed allocation gives up before setChunk, so unstored changes are never overwritten
        // by the stored values.
        std::unique_ptr<Parameter_c[]> kept(new (std::nothrow) Parameter_c[static_cast<size_t>(n)]);
        if (!kept)
            return recalled.load();
        // Parameters from index 64 up cannot appear in the mask, so the stored chunk always
        // replaces them here.
        for (int i = 0; i < n && i < 64; ++i)
            if (mask & (uint64_t{1} << i))
                kept[i].copyDeep(live[i]);
        // The stored chunk goes into set 0, the only set a SysGlo_c defines.
        paraSet->setChunk(chunk.get(), size, 0);
        for (int i = 0; i < n && i < 64; ++i)
            if (mask & (uint64_t{1} << i))
                restoreKept(live[i], kept[i]);
    }
    recalled.store(true);
    return true;
}

// Callers hold storeMutex. Returns true when there was nothing to store or the chunk was written.
bool SysGloBase_c::storeChanges()
{
    // Recalls first, so live values that were never changed here do not keep their defaults while
    // the stored chunk is merged.
    if (!recalled.load())
        recallKeepingChanges();

    // The bits are taken and cleared at once; a change marked while this store runs survives into
    // the next one.
    const uint64_t mask = changedMask.exchange(0);
    const bool all = allChanged.exchange(false);
    if (mask == 0 && !all)
        return true;
    Parameter_c* live = paraSet ? paraSet->getParaPtr(0) : nullptr;
    // The cleared bits are not restored: without a set or a key no store could ever succeed.
    if (!live || key.empty())
        return true; // nowhere to store: nothing will ever wait

    // What is stored, with this instance's changes written over it; other
    // instances' changes to other parameters stay.
    const int n = paraSet->getParaCount();
    // The scratch set has the live set's type code, count and order, so its chunk is one that
    // readStoredChunk will later accept for this set.
    ParaSet_c merged(paraSet->getTypeCode(), 1, n);
    merged.setOrder(paraSet->getOrder());
    Parameter_c* m = merged.getParaPtr(0);
    bool ok = m != nullptr;
    if (ok) {
        // The merge in steps: all live values, then the stored chunk over them, then the masked
        // live values again. Example: mask bit 3 set, another instance stored a new value of
        // parameter 5; the written chunk has this instance's 3 and the other's 5.
        for (int i = 0; i < n; ++i)
            m[i].copyDeep(live[i]);
        int size = 0;
        // When all parameters changed, the stored chunk is not read and the live set is written
        // whole.
        RecalledChunk_t stored = all ? nullptr : readStoredChunk(key, *paraSet, &size);
        if (stored) {
            merged.setChunk(stored.get(), size, 0);
            for (int i = 0; i < n && i < 64; ++i)
                if (mask & (uint64_t{1} << i))
                    m[i].copyDeep(live[i]);
        }
        const int bytes = merged.getChunkSize(0);
        // One int more than bytes / 4 covers a size that is not a multiple of four: 10 bytes give
        // 3 ints, 12 bytes.
        std::unique_ptr<int[]> buffer(new (std::nothrow) int[static_cast<size_t>(bytes) / 4 + 1]);
        // A chunk size of zero or less counts as a failed store.
        ok = buffer && bytes > 0;
        if (ok) {
            const int written = merged.getChunk(buffer.get(), 0);
            ok = OsLib_c::remindChunk(key, buffer.get(), written);
        }
    }
    // The taken bits go back into the mask, so a failed write is repeated at the next store.
    if (!ok) {
        // Kept for the next store.
        changedMask.fetch_or(mask);
        if (all)
            allChanged.store(true);
    }
    return ok;
}

void SysGloBase_c::postprocessParaChange(int set, int idx)
{
    // Marking comes first, so the deferred path and a store running on another thread both see the
    // change.
    markChanged(idx);
    // The engine is still told of the change at once; only the store waits for storePending.
    if (mustDeferStore()) {
        Part_c::postprocessParaChange(set, idx);
        storePendingFlag.store(true);
        return;
    }
    {
        // The recall runs before the engine re-caches, so the modules see the recalled settings
        // with this change kept on top.
        std::lock_guard<std::mutex> lock(storeMutex);
        if (!recalled.load())
            recallKeepingChanges();
    }
    // Runs without storeMutex held; the lock is taken again afterwards for the store.
    Part_c::postprocessParaChange(set, idx);
    std::lock_guard<std::mutex> lock(storeMutex);
    storeChanges();
}

bool SysGloBase_c::storePending()
{
    TESSEL_ASSERT_NOT_AUDIO_THREAD();
    // The flag is taken before the changes: a change marked after this point
    // either goes into this store or raises the flag again.
    if (!storePendingFlag.exchange(false))
        return true;
    std::lock_guard<std::mutex> lock(storeMutex);
    return storeChanges();
}

// ---------------------------------------------------------------------------
// SysGlo_c

SysGlo_c::SysGlo_c(const char* name) : SysGloBase_c(name, "SysGlo")
{
}

bool SysGlo_c::getParaSetPtr(ParaSet_c** shared)
{
    bool defined = false;
    // Order 0 is given to this set. A null result means another instance defined the set already,
    // and its answer is returned.
    Parameter_c* p = beginParaDefinition(shared, 1, SysGloParaCount, &defined, 0);
    if (!p)
        return defined;
    createParas(p, {
        {.index = SysGloPara::KnobMovement, .kind = ParaKind::Enu, .name = "Cir/Lin Knob Movement", .lo = 0, .hi = 1,
         .def = 1, .width = 8, .items = "Circular Linear "},
        {.index = SysGloPara::NoteDisplayType, .kind = ParaKind::OnOff, .name = "NoteDisplayType", .def = 0},
        {.index = SysGloPara::PadVelocity, .kind = ParaKind::OnOff, .name = "Pad Velocity", .def = 1},
        {.index = SysGloPara::PanMode, .kind = ParaKind::Enu, .name = "PanMode", .lo = 0, .hi = 1, .def = 1,
         .width = 5, .items = "EqVolEqPow"},
        {.index = SysGloPara::JumpToSaveDir, .kind = ParaKind::OnOff, .name = "Jump To Save Dir", .def = 1},
        {.index = SysGloPara::FontColor, .kind = ParaKind::Enu, .name = "Font Color", .lo = 0, .hi = 2, .def = 0,
         .width = 8, .items = "Red     LightRedWhite   "},
        {.index = SysGloPara::DefaultPresetPath, .kind = ParaKind::CharPtr, .name = "Default Preset Path",
         .pathLeaf = true, .stripExtension = true},
        {.index = SysGloPara::Unused10, .name = "unused", .lo = 0, .hi = 9, .precision = 0, .def = 0},
        {.index = SysGloPara::DataPath, .kind = ParaKind::CharPtr, .name = "Data Path", .pathLeaf = true,
         .stripExtension = true},
        {.index = SysGloPara::VersionString, .kind = ParaKind::CharPtr, .name = "Version string to display"},
        {.index = SysGloPara::EditInsFollowsMorph, .kind = ParaKind::OnOff, .name = "EditIns follows Morp", .def = 0},
        {.index = SysGloPara::EcsFollowsEditIns, .kind = ParaKind::OnOff, .name = "ECS follows EditIns", .def = 0},
    });
    // The result of completing the definition is what getParaSetPtr answers.
    return paraSet->spreadPara();
}

void SysGlo_c::postprocessParaChange(int set, int idx)
{
    // The recall that must come first happens in the base, which keeps the
    // change on top of the recalled settings.
    SysGloBase_c::postprocessParaChange(set, idx);
}

// ---------------------------------------------------------------------------
// SynGlo_c

SynGlo_c::SynGlo_c(int outputs) : outputCount(outputs < 0 ? 0 : outputs)
{
}

// The set count is ignored: the engine-wide settings are always one set.
bool SynGlo_c::getParaSetPtr(ParaSet_c** shared, int)
{
    return getParaSetPtr(shared);
}

bool SynGlo_c::getParaSetPtr(ParaSet_c** shared)
{
    // The output ranges use this instance's outputCount; because the set is shared, only the
    // instance that defines it sets those ranges.
    return defineParas(shared, 1, SynGloParaCount, {
        {.index = SynGloPara::EditIns, .name = "Edit Ins", .lo = 0, .hi = 64, .precision = 0, .def = 0},
        {.index = SynGloPara::UndoRedo, .kind = ParaKind::OnOff, .name = "Undo/Redo", .def = 0},
        {.index = SynGloPara::GloTune, .name = "Glo Tune", .lo = 4153, .hi = 4662, .precision = 1, .def = 4400},
        {.index = SynGloPara::CCAssignActive, .kind = ParaKind::OnOff, .name = "CCAssignActive", .def = 0},
        {.index = SynGloPara::SavedOrLoaded, .kind = ParaKind::OnOff, .name = "Saved or Loaded Presets", .def = 0},
        {.index = SynGloPara::CpuLoad, .name = "CPU Load", .unit = "%", .lo = 0, .hi = 1000, .precision = 1, .def = 0},
        {.index = SynGloPara::SRFactor, .name = "SRFactor", .lo = 10, .hi = 100, .precision = 2, .def = 100},
        {.index = SynGloPara::VelCurve, .name = "VelCurve", .lo = 0, .hi = 9, .precision = 0, .def = 5},
        {.index = SynGloPara::Automatik1, .kind = ParaKind::OnOff, .name = "Automatik 1", .def = 0},
        {.index = SynGloPara::Keyboard, .name = "keyboard", .lo = 0, .hi = 1000000, .precision = 0, .def = 0},
        {.index = SynGloPara::StereoOuts, .name = "Stereo Outs", .lo = 0, .hi = outputCount, .precision = 0, .def = 1},
        {.index = SynGloPara::MonoOuts, .name = "Mono Outs", .lo = 0, .hi = outputCount, .precision = 0, .def = 0},
        {.index = SynGloPara::WheelTarget, .kind = ParaKind::Enu, .name = "Wheel Target", .lo = 0, .hi = 2, .def = 0,
         .width = 5, .items = "Pan  LevelTune "},
        {.index = SynGloPara::KnobMovement, .kind = ParaKind::Enu, .name = "", .lo = 0, .hi = 2, .def = 0,
         .width = 8, .items = KnobMovementItems},
        {.index = SynGloPara::Unnamed15, .kind = ParaKind::OnOff, .name = "", .def = 0},
        {.index = SynGloPara::GenerationRange, .name = "Generation Range", .unit = "%", .lo = 0, .hi = 100,
         .precision = 2, .def = 5},
        {.index = SynGloPara::EcsSavePath, .kind = ParaKind::CharPtr, .name = "ECS Save Path"},
        {.index = SynGloPara::EcsLoadPath, .kind = ParaKind::CharPtr, .name = "ECS Load Path"},
        {.index = SynGloPara::VersionString, .kind = ParaKind::CharPtr, .name = "Version string to display"},
        {.index = SynGloPara::SystemErrorCode, .name = "System Error Code", .lo = 0, .hi = 65535, .precision = 0,
         .def = 0},
        {.index = SynGloPara::SynthEdited, .kind = ParaKind::OnOff, .name = "SynthEdited", .def = 0},
        {.index = SynGloPara::Choke, .kind = ParaKind::OnOff, .name = "Choke", .def = 1},
        {.index = SynGloPara::SampleDisplay, .kind = ParaKind::Enu, .name = "Sample Display", .lo = 0, .hi = 1,
         .def = 0, .width = 4, .items = "Off Norm"},
        {.index = SynGloPara::KitNameDisplay, .kind = ParaKind::CharPtr, .name = "Kit Name Display",
         .pathLeaf = true, .stripExtension = true},
        {.index = SynGloPara::EditPage, .name = "Edit Page", .lo = 0, .hi = 99, .precision = 0, .def = 0},
        {.index = SynGloPara::MultiProgram, .name = "Program", .lo = 0, .hi = 207, .precision = 0, .def = 0},
        {.index = SynGloPara::MultiBank, .name = "Bank", .lo = 0, .hi = 207, .precision = 0, .def = 0},
        {.index = SynGloPara::MasterVol, .kind = ParaKind::Volume, .name = "Master Vol", .lo = -24, .hi = 6,
         .def = 0, .minusInfinity = true},
        {.index = SynGloPara::MultiSave, .kind = ParaKind::CharPtr, .name = "Multi Save"},
        {.index = SynGloPara::MultiLoad, .kind = ParaKind::CharPtr, .name = "Multi Load"},
        {.index = SynGloPara::BendUp, .name = "Pitch Bend Up Amount", .unit = "semitones", .lo = 0, .hi = 24,
         .precision = 0, .def = 2},
        {.index = SynGloPara::BendDown, .kind = ParaKind::Enu, .name = "Pitch Bend Down Amount", .unit = "semitones",
         .lo = -1, .hi = 24, .def = -1, .width = 4, .items = BendDownItems},
        {.index = SynGloPara::CCMode, .kind = ParaKind::Enu, .name = "MIDI CC Mode", .lo = 0, .hi = 1, .def = 1,
         .width = 12, .items = "receive onlyreceive+send"},
    });
}

// ---------------------------------------------------------------------------
// SynGloIns_c

SynGloIns_c::SynGloIns_c(int programs, int stereo, int mono)
    : programCount(programs < 0 ? 0 : programs), stereoOutputs(std::clamp(stereo, 0, MaxNamedOutputs)),
      monoOutputs(std::clamp(mono, 0, MaxNamedOutputs))
{
    // Each count is clamped to 0..99 first, so outputCount is at most 198.
    outputCount = stereoOutputs + monoOutputs;
}

SynGloIns_c::~SynGloIns_c() = default;

const char* SynGloIns_c::getOutSelStr()
{
    // Built once and then cached for the life of the part.
    if (outputSelectionText)
        return outputSelectionText.get();
    const size_t bytes = static_cast<size_t>(outputCount) * 3 + 1;
    outputSelectionText.reset(new (std::nothrow) char[bytes]);
    // An allocation failure gives an empty text, and the next call tries to build it again.
    if (!outputSelectionText)
        return "";
    char* out = outputSelectionText.get();
    // Writes a kind letter and a two-digit number per output; the clamp to 99 keeps the number at
    // two digits. Example: two stereo and one mono output give "S01S02M01", 10 bytes with the
    // zero.
    auto name = [&out](char kind, int number) {
        *out++ = kind;
        *out++ = static_cast<char>('0' + number / 10);
        *out++ = static_cast<char>('0' + number % 10);
    };
    for (int i = 0; i < stereoOutputs; ++i)
        name('S', i + 1);
    for (int i = 0; i < monoOutputs; ++i)
        name('M', i + 1);
    *out = 0;
    return outputSelectionText.get();
}

bool SynGloIns_c::getParaSetPtr(ParaSet_c** shared, int nSets)
{
    bool defined = false;
    // No order is passed, unlike the system set; a null result means the set exists already and
    // its answer is returned.
    Parameter_c* p = beginParaDefinition(shared, nSets, SynGloInsParaCount, &defined);
    if (!p)
        return defined;
    // With no outputs the range of the output parameters becomes 0..0 rather than 0..-1.
    const int lastOutput = std::max(0, outputCount - 1);
    createParas(p, {
        {.index = SynGloInsPara::Program, .name = "Program", .lo = 0, .hi = std::max(0, programCount - 1),
         .precision = 0, .def = 0},
        {.index = SynGloInsPara::Unused2, .kind = ParaKind::OnOff, .name = "Unused", .def = 1},
        {.index = SynGloInsPara::Unused3, .name = "unused ", .lo = 0, .hi = lastOutput, .precision = 0, .def = 0},
        {.index = SynGloInsPara::Mute, .kind = ParaKind::OnOff, .name = "Mute", .def = 0},
        {.index = SynGloInsPara::Solo, .kind = ParaKind::OnOff, .name = "Solo", .def = 0},
        {.index = SynGloInsPara::NotesOn, .name = "NotesOn", .lo = 0, .hi = 8, .precision = 0, .def = 0},
        {.index = SynGloInsPara::Choke, .kind = ParaKind::Enu, .name = "Choke", .lo = 0, .hi = 12, .def = 0,
         .width = 3, .items = " - me prvnxt 1  2  3  4  5  6  7  8  9 ", .altLists = ChokeAltLists},
    });
    // This parameter is a channel, which is no table row, so it sits between the two tables.
    p[SynGloInsPara::InsChIdx].createChannel("InsChIdx", 0, 16, 16);
    createParas(p, {
        {.index = SynGloInsPara::Unnamed9, .name = "", .lo = -99999999, .hi = 99999999, .precision = 0, .def = 0},
        {.index = SynGloInsPara::Edited, .kind = ParaKind::OnOff, .name = "Edited", .def = 0},
        {.index = SynGloInsPara::Legato, .kind = ParaKind::OnOff, .name = "Legato", .def = 0},
        {.index = SynGloInsPara::BendUp, .name = "Pitch Bend Up Amount", .unit = "semitones", .lo = 0, .hi = 24,
         .precision = 0, .def = 2},
        {.index = SynGloInsPara::Unused13, .kind = ParaKind::CharPtr, .name = "Unused"},
        {.index = SynGloInsPara::LoadPath, .kind = ParaKind::CharPtr, .name = "Preset Load Path"},
        {.index = SynGloInsPara::SavePath, .kind = ParaKind::CharPtr, .name = "Preset Save Path"},
        {.index = SynGloInsPara::GlobalDisplay, .kind = ParaKind::CharPtr, .name = "Global Display"},
        {.index = SynGloInsPara::Trigger, .kind = ParaKind::Note, .name = "Trigger", .lo = 0, .hi = 127,
         .precision = 0, .def = 36},
        {.index = SynGloInsPara::Bank, .name = "Bank", .lo = 0, .hi = 207, .precision = 0, .def = 0},
        {.index = SynGloInsPara::NoteLo, .kind = ParaKind::Note, .name = "Note Lo", .lo = 0, .hi = 127,
         .precision = 0, .def = 0},
        {.index = SynGloInsPara::NoteHi, .kind = ParaKind::Note, .name = "Note Hi", .lo = 0, .hi = 127,
         .precision = 0, .def = 127},
        {.index = SynGloInsPara::VeloLo, .name = "Velo Lo", .lo = 1, .hi = 127, .precision = 0, .def = 1},
        {.index = SynGloInsPara::VeloHi, .name = "Velo Hi", .lo = 1, .hi = 127, .precision = 0, .def = 127},
        {.index = SynGloInsPara::NoteFade, .name = "Note Fade", .lo = -24, .hi = 24, .precision = 0, .def = 0},
        {.index = SynGloInsPara::VeloFade, .name = "Velo Fade", .lo = -127, .hi = 127, .precision = 0, .def = 0},
        {.index = SynGloInsPara::BendDown, .kind = ParaKind::Enu, .name = "Pitch Bend Down Amount",
         .unit = "semitones", .lo = -1, .hi = 24, .def = -1, .width = 4, .items = BendDownItems},
        {.index = SynGloInsPara::ReceiveMW, .kind = ParaKind::OnOff, .name = "Receive Mod Wheel", .def = 1},
        {.index = SynGloInsPara::ReceivePW, .kind = ParaKind::OnOff, .name = "Receive Pitchwheel", .def = 1},
        {.index = SynGloInsPara::ReceiveAT, .kind = ParaKind::OnOff, .name = "Receive Aftertouch", .def = 1},
        {.index = SynGloInsPara::ReceiveSP, .kind = ParaKind::OnOff, .name = "Receive SustainPed", .def = 1},
        {.index = SynGloInsPara::MasterVol, .kind = ParaKind::Volume, .name = "Master Vol", .lo = -24, .hi = 6,
         .def = 0, .minusInfinity = true},
    });
    // The set may outlive this part (another user may hold it), so its items
    // must last for the process.
    p[SynGloInsPara::OutputSelection].createEnu("Output Selection", "", 0, lastOutput, 3, 0, lastingText(getOutSelStr()), nullptr);
    p[SynGloInsPara::ModWheel].createNum("MIDI Mod Wheel", "", 0.0f, 0, 127, 0, 0, 0);
    // The set's completion result is returned once every parameter of set 0 is defined.
    return paraSet->spreadPara();
}
