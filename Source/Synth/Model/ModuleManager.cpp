/*
 * Loads, saves, copies, pastes and resets one parameter set of a part, or of a null-terminated
 * list of parts, as the chunks that Part_c::getChunk writes. File loads and saves only ask for a
 * dialog; the chosen path comes back later to a callback that imports or exports. Every chunk from
 * a file or clipboard passes ParaSet_c::readChunkHeader before it is allocated, and is applied
 * with the audio kept out, followed by postprocessParaChange and makeSure on the engine. The two
 * clipboards are touched only under the process-wide clipboardLock, and only for the copy in or
 * out.
 */
#include "ModuleManager.h"

#include "Capacities.h"
#include "Instrument.h"
#include "OsLib.h"
#include "ParaSet.h"
#include "Part.h"
#include "SaveFile.h"
#include "Synth.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Three int words: readChunk reads the header into int[3] and the body at buffer.get() + 3, so
// both rely on this being 12.
constexpr int ChunkHeaderBytes = 12;

// Every plug-in instance of the process shares the clipboards; this lock
// keeps a copy and a paste from meeting inside one.
std::mutex& clipboardLock()
{
    static std::mutex lock;
    return lock;
}

// Word-aligned scratch of at least n bytes, zero-filled (chunks are read and
// written through int pointers).
std::unique_ptr<int[]> wordBuffer(long long n)
{
    if (n < 0)
        return nullptr;
    // n / 4 + 1 words always covers n bytes: n = 12 gives 4 words (16 bytes), and n = 0 gives one
    // word. nothrow makes a failed allocation return null, which every caller treats as failure.
    return std::unique_ptr<int[]>(new (std::nothrow) int[static_cast<size_t>(n / 4 + 1)]());
}

// The part's set when it has set number `set`.
ParaSet_c* setOf(Part_c* part, int set)
{
    ParaSet_c* paraSet = part ? part->getParaSet() : nullptr;
    // Null when there is no part, no set, or no entry for this set number, so callers use it both
    // as the check and to get the set.
    return paraSet && paraSet->getParaPtr(set) ? paraSet : nullptr;
}

// Writes the part's chunk for the set into a new buffer; its length in *n
// (0 on failure).
std::unique_ptr<int[]> chunkOf(Part_c* part, int set, int* n)
{
    *n = 0;
    // A text a change left waiting goes with the chunk as that change made it.
    part->makeWaitingTexts();
    // Below 1 the buffer is null and *n stays 0; callers test n, not the pointer.
    const int size = part->getChunkSize(set);
    if (size < 1)
        return nullptr;
    auto buffer = wordBuffer(size);
    // The length reported is what getChunk returns, not the size that was asked for.
    if (buffer)
        *n = part->getChunk(buffer.get(), set);
    return buffer;
}

} // namespace

ModuleManager_c::ModuleManager_c(Synth* s, void*, unsigned char* clip1, unsigned char* clip2)
    : fileDialog(s), synth(s), clipboard1(clip1), clipboard2(clip2)
{
}

ModuleManager_c::~ModuleManager_c() = default;

// ---------------------------------------------------------------------------
// Menu actions

bool ModuleManager_c::prepareDialog(const char* name, const char* patterns)
{
    // Without a product string every mode fails, copy, paste and reset included, since
    // handlePartFileIO and handleGroupFileIO stop when this fails.
    if (!synth->getProductString(productString))
        return false;
    // The key joins the product and the module name, for example a name "Filter" gives
    // "<product>_MOD_Filter".
    const std::string key = std::string(productString) + "_MOD_" + name;
    fileDialog.setRegKey(key.c_str());
    // A member, not a local, so the pointer handed to fileDialog.title stays valid after this
    // returns.
    dialogTitle = std::string(name) + " Module Parameters";
    fileDialog.title = dialogTitle.c_str();
    fileDialog.setExtensions(patterns);
    return true;
}

FileDialog_c::Show_t ModuleManager_c::dialogFor(int mode, const char* name)
{
    fileDialog.mode = mode;
    std::string nameCopy(name); // the engine takes a writable text
    synth->checkRegForModPath(nameCopy.data());
    return fileDialog.snapshot();
}

void ModuleManager_c::loadOrSave(tpfioMode mode, const char* name, std::function<void(Tool::Disk::Path_c&)> load,
                                  std::function<bool(Tool::Disk::Path_c&)> save, std::function<void()> loaded)
{
    Synth* engine = synth;
    // Both branches return at once: the lambdas run after the user chooses, so they capture the
    // engine pointer and move the callbacks in. Any other mode does nothing.
    if (mode == tpfioLoad) {
        engine->chooseFileLater(dialogFor(FileDialog_c::ModeOpen, name),
                                [engine, load = std::move(load), loaded = std::move(loaded)](const Tool::Disk::Path_c& chosen) {
                                    // A copy, because load and save take a writable path while the
                                    // callback is given a const one.
                                    Tool::Disk::Path_c path = chosen;
                                    load(path);
                                    // The result of load is not looked at; the editor is refreshed
                                    // and loaded is called whether or not the import worked.
                                    engine->updateEditor();
                                    if (loaded)
                                        loaded();
                                });
    } else if (mode == tpfioSave) {
        engine->chooseFileLater(dialogFor(FileDialog_c::ModeSave, name),
                                [engine, save = std::move(save)](const Tool::Disk::Path_c& chosen) {
                                    Tool::Disk::Path_c path = chosen;
                                    // Through the engine's queue: the panel
                                    // thread shows it, nothing here waits.
                                    if (!path.empty() && !save(path))
                                        engine->holdUserMessage("File Error - Save failed", path.c_str());
                                });
    }
}

void ModuleManager_c::handlePartFileIO(Part_c* part, int set, tpfioMode mode, const char* name,
                                        std::function<void()> loaded)
{
    // The dialog is prepared for every mode, so a failed prepareDialog also stops copy, paste and
    // reset.
    if (!synth || !part || !name || !prepareDialog(name, "*.MOD"))
        return;
    switch (mode) {
    case tpfioLoad:
    case tpfioSave:
        // The manager and the part live as long as the engine, whose panel
        // queue is stopped (its answers dropped) before either goes.
        loadOrSave(mode, name, [this, part, set](Tool::Disk::Path_c& path) { importModule(part, path, set); },
                   [this, part, set](Tool::Disk::Path_c& path) { return exportModule(part, path, set); },
                   std::move(loaded));
        break;
    case tpfioCopy1:
        // Copies change nothing in the engine, so only paste and reset refresh the editor.
        copyModule(part, set);
        break;
    case tpfioCopy2:
        copyModule2(part, set);
        break;
    case tpfioPaste1:
        pasteModule(part, set);
        synth->updateEditor();
        break;
    case tpfioPaste2:
        pasteModule2(part, set);
        synth->updateEditor();
        break;
    case tpfioReset:
        // A range of one set, from set to set + 1.
        part->resetPara(set, set + 1);
        synth->updateEditor();
        break;
    default:
        break;
    }
}

void ModuleManager_c::handleGroupFileIO(Part_c** parts, int set, tpfioMode mode, const char* name)
{
    if (!synth || !parts || !name || !prepareDialog(name, "*.MGP"))
        return;
    switch (mode) {
    case tpfioLoad:
    case tpfioSave: {
        // The caller's list may be gone by the time the user chose.
        auto list = std::make_shared<std::vector<Part_c*>>();
        // Copies the pointers up to the null, then adds the null again, because importGroup and
        // exportGroup walk the list until they reach it.
        for (Part_c** p = parts; *p; ++p)
            list->push_back(*p);
        list->push_back(nullptr);
        loadOrSave(mode, name, [this, list, set](Tool::Disk::Path_c& path) { importGroup(list->data(), path, set); },
                   [this, list, set](Tool::Disk::Path_c& path) { return exportGroup(list->data(), path, set); }, {});
        break;
    }
    case tpfioCopy1:
        // Groups use only the first clipboard; the second clipboard's modes fall to default.
        copyGroup(parts, set);
        break;
    case tpfioPaste1:
        pasteGroup(parts, set);
        synth->updateEditor();
        break;
    case tpfioReset:
        resetGroup(parts, set);
        synth->updateEditor();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Files

std::unique_ptr<int[]> ModuleManager_c::readChunk(Part_c* part, long long bytesLeft, int* size)
{
    *size = 0;
    int header[3] = {};
    // A file shorter than the header fails before anything is read.
    if (bytesLeft < ChunkHeaderBytes || disk.readBuffer(header, ChunkHeaderBytes) != ChunkHeaderBytes)
        return nullptr;
    // The size word must cover at least the header and no more than the
    // file has left, so a hostile word never makes us allocate or read more.
    ParaChunkHeader_t h;
    // A chunk for another type of module is refused.
    if (!ParaSet_c::readChunkHeader(header, bytesLeft, &h) || h.typeCode != part->getTypeCode())
        return nullptr;
    auto buffer = wordBuffer(h.size);
    if (!buffer)
        return nullptr;
    // The buffer holds the whole chunk, header first, as getChunk wrote it. For h.size = 100,
    // wordBuffer gives 26 words (104 bytes) and 88 bytes are read in after the first three words.
    std::memcpy(buffer.get(), header, ChunkHeaderBytes);
    const int rest = h.size - ChunkHeaderBytes;
    if (rest > 0 && disk.readBuffer(buffer.get() + 3, rest) != rest)
        return nullptr;
    *size = h.size;
    return buffer;
}

void ModuleManager_c::applyChunk(Part_c* part, int set, int* chunk, int size)
{
    // The audio stays out until the return: notes are cut before the set is rewritten, and the
    // value copy and makeSure run before the locks are released.
    Synth::AudioKeptOut keptOut(*synth);
    synth->hardNoteOff(set);
    part->getParaSet()->setChunk(chunk, size, set);
    part->postprocessParaChange(set, -1);
    synth->doValueCopy(-1, 0.0f);
    synth->makeSure(set);
}

Instrument_c* ModuleManager_c::instrumentOf(int set)
{
    // The engine clamps the index it is given; only a set that is an
    // instrument's own counts.
    if (!synth || set < 0 || set >= synth->getNumInstruments())
        return nullptr;
    return synth->getInstPtr(set);
}

bool ModuleManager_c::importModule(Part_c* part, Tool::Disk::Path_c& path, int set)
{
    Instrument_c* instrument = instrumentOf(set);
    if (!part || !instrument || !synth->getProductString(productString) || path.empty())
        return false;
    // A file too small to hold a header fails before it is opened.
    const long long fileBytes = Tool::Disk::getSize(path);
    if (fileBytes < ChunkHeaderBytes || !disk.open(path, true, true))
        return false;
    // The whole file is checked before anything is silenced or changed.
    int size = 0;
    const auto chunk = readChunk(part, fileBytes, &size);
    // Closed before the check, so a bad file is closed too and is not held open while the chunk is
    // applied.
    disk.close();
    if (!chunk || !setOf(part, set))
        return false;
    // MIDI reception is off only around the apply; applyChunk always returns, so it is always
    // switched back on.
    instrument->ReceiveMIDI(false);
    applyChunk(part, set, chunk.get(), size);
    instrument->ReceiveMIDI(true);
    return true;
}

bool ModuleManager_c::importGroup(Part_c** parts, Tool::Disk::Path_c& path, int set)
{
    Instrument_c* instrument = instrumentOf(set);
    if (!parts || !parts[0] || !instrument || !synth->getProductString(productString) || path.empty())
        return false;
    const long long fileBytes = Tool::Disk::getSize(path);
    if (fileBytes < ChunkHeaderBytes || !disk.open(path, true, true))
        return false;
    instrument->ReceiveMIDI(false);
    // Each read gets what is left of the file: with a 300-byte file and a first chunk of 120, the
    // second read may use at most 180 bytes.
    long long position = 0;
    bool ok = true;
    // Stops at the first part whose chunk fails; parts before it keep what was applied.
    for (Part_c** p = parts; ok && *p; ++p) {
        int size = 0;
        const auto chunk = readChunk(*p, fileBytes - position, &size);
        ok = chunk && setOf(*p, set);
        if (ok)
            applyChunk(*p, set, chunk.get(), size);
        position += size;
    }
    instrument->ReceiveMIDI(true);
    disk.close();
    return ok;
}

size_t ModuleManager_c::writeBytes(std::FILE* file, const void* data, size_t n)
{
    return std::fwrite(data, 1, n, file);
}

bool ModuleManager_c::saveFile(const Tool::Disk::Path_c& path, const void* data, size_t n)
{
    if (path.empty())
        return false;
    SaveFile_c save;
    if (!save.open(path.getString(), SaveFile_c::Special::Refuse))
        return false;
    // The FILE gets its own descriptor, so fclose closes the copy and leaves SaveFile_c's
    // descriptor for commit. If fdopen fails, the copy is closed here.
    const int fd = ::dup(save.descriptor());
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = writeBytes(file, data, n) == n;
    // fclose is counted, since buffered bytes may only be written then; commit runs only when both
    // the write and the close succeed.
    ok = std::fclose(file) == 0 && ok;
    return ok && save.commit();
}

bool ModuleManager_c::exportModule(Part_c* part, Tool::Disk::Path_c& path, int set)
{
    if (!part || path.empty() || !setOf(part, set))
        return false;
    // A buffer of its own: the engine's chunk buffer may be in the host's
    // hands (getChunk) at this moment.
    int n = 0;
    const auto chunk = chunkOf(part, set, &n);
    return n >= 1 && saveFile(path, chunk.get(), static_cast<size_t>(n));
}

bool ModuleManager_c::exportGroup(Part_c** parts, Tool::Disk::Path_c& path, int set)
{
    if (!parts || !parts[0] || path.empty())
        return false;
    // The group file is the chunks joined in list order, the order importGroup reads them back. A
    // part without the set, or with an empty chunk, means no file is written.
    std::vector<unsigned char> bytes;
    for (Part_c** p = parts; *p; ++p) {
        if (!setOf(*p, set))
            return false;
        int n = 0;
        const auto chunk = chunkOf(*p, set, &n);
        if (n < 1)
            return false;
        const auto* first = reinterpret_cast<const unsigned char*>(chunk.get());
        bytes.insert(bytes.end(), first, first + n);
    }
    return saveFile(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// Clipboards

bool ModuleManager_c::copyTo(Part_c* part, int set, unsigned char* clipboard)
{
    if (!part || !clipboard || !setOf(part, set))
        return false;
    // Done before the size is asked, so the size counts the texts that were waiting.
    part->makeWaitingTexts();
    // A chunk larger than CopyBufferBytes - 1 fails and leaves the clipboard as it was.
    if (part->getChunkSize(set) > CopyBufferBytes - 1)
        return false;
    int n = 0;
    const auto chunk = chunkOf(part, set, &n);
    if (n < 1)
        return false;
    // The chunk is built outside the lock; only the copy into the clipboard is guarded.
    std::lock_guard<std::mutex> lock(clipboardLock());
    std::memcpy(clipboard, chunk.get(), static_cast<size_t>(n));
    return true;
}

bool ModuleManager_c::pasteFrom(Part_c* part, int set, unsigned char* clipboard)
{
    ParaSet_c* paraSet = setOf(part, set);
    if (!paraSet || !clipboard)
        return false;
    // Taken out under the lock, so a copy in another instance cannot change
    // it half-way; the chunk must lie inside the clipboard.
    std::unique_ptr<int[]> chunk;
    ParaChunkHeader_t h;
    {
        std::lock_guard<std::mutex> lock(clipboardLock());
        // The header is read with the clipboard's length as the limit, so h.size can never run
        // past it.
        if (!ParaSet_c::readChunkHeader(clipboard, CopyBufferBytes, &h) || h.typeCode != part->getTypeCode())
            return false;
        chunk = wordBuffer(h.size);
        if (!chunk)
            return false;
        std::memcpy(chunk.get(), clipboard, static_cast<size_t>(h.size));
    }
    // A block never reads the set half-pasted.
    std::optional<Synth::AudioKeptOut> keptOut;
    if (synth)
        keptOut.emplace(*synth);
    paraSet->setChunk(chunk.get(), h.size, set);
    // The module re-derives what it computes from its parameters, as after
    // a load.
    part->postprocessParaChange(set, -1);
    synth->makeSure(set);
    return true;
}

bool ModuleManager_c::copyModule(Part_c* part, int set)
{
    return copyTo(part, set, clipboard1);
}

bool ModuleManager_c::copyModule2(Part_c* part, int set)
{
    return copyTo(part, set, clipboard2);
}

bool ModuleManager_c::pasteModule(Part_c* part, int set)
{
    // synth is tested first because pasteFrom uses it without a check.
    return synth && pasteFrom(part, set, clipboard1);
}

bool ModuleManager_c::pasteModule2(Part_c* part, int set)
{
    return synth && pasteFrom(part, set, clipboard2);
}

// The Core variants copy to or paste from the caller's buffer, read and written within
// CopyBufferBytes by copyTo and pasteFrom.
bool ModuleManager_c::copyModuleCore(Part_c* part, int set, unsigned char* buffer)
{
    return copyTo(part, set, buffer);
}

bool ModuleManager_c::pasteModuleCore(Part_c* part, int set, unsigned char* buffer)
{
    return synth && pasteFrom(part, set, buffer);
}

bool ModuleManager_c::copyGroup(Part_c** parts, int set)
{
    if (!clipboard1)
        return false;
    {
        std::lock_guard<std::mutex> lock(clipboardLock());
        // Cleared before any check, so a failed group copy leaves the first clipboard zeroed
        // rather than holding an older copy.
        std::memset(clipboard1, 0, CopyBufferBytes);
    }
    if (!parts)
        return false;
    long long total = 0;
    for (Part_c** p = parts; *p; ++p) {
        if (!setOf(*p, set))
            return false;
        (*p)->makeWaitingTexts();
        total += (*p)->getChunkSize(set);
    }
    // Fails when the chunks add up to nothing or to more than ModuleGroupCopyLimit.
    if (total <= 0 || total > ModuleGroupCopyLimit)
        return false;
    std::vector<unsigned char> bytes;
    for (Part_c** p = parts; *p; ++p) {
        int n = 0;
        const auto chunk = chunkOf(*p, set, &n);
        const auto* first = reinterpret_cast<const unsigned char*>(chunk.get());
        if (first)
            bytes.insert(bytes.end(), first, first + n);
    }
    std::lock_guard<std::mutex> lock(clipboardLock());
    // Anything beyond CopyBufferBytes is cut off.
    std::memcpy(clipboard1, bytes.data(), std::min(bytes.size(), static_cast<size_t>(CopyBufferBytes)));
    return true;
}

bool ModuleManager_c::pasteGroup(Part_c** parts, int set)
{
    if (!synth || !parts || !clipboard1)
        return false;
    // The whole clipboard is copied into word-aligned memory under the lock, so the chunks are
    // parsed without holding it.
    auto copy = wordBuffer(CopyBufferBytes);
    if (!copy)
        return false;
    {
        std::lock_guard<std::mutex> lock(clipboardLock());
        std::memcpy(copy.get(), clipboard1, CopyBufferBytes);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(copy.get());
    // One keeping-out covers the whole group.
    Synth::AudioKeptOut keptOut(*synth);
    long long offset = 0;
    for (Part_c** p = parts; *p; ++p) {
        ParaSet_c* paraSet = setOf(*p, set);
        if (!paraSet)
            return false;
        // Each chunk must lie inside what is left of the clipboard.
        ParaChunkHeader_t h;
        // offset moves on by each h.size: after a first chunk of 200 bytes, the next header is
        // read at 200 with CopyBufferBytes - 200 bytes left. On a failure, the parts already
        // pasted stay pasted.
        if (!ParaSet_c::readChunkHeader(bytes + offset, CopyBufferBytes - offset, &h) ||
            h.typeCode != (*p)->getTypeCode())
            return false;
        auto chunk = wordBuffer(h.size);
        if (!chunk)
            return false;
        std::memcpy(chunk.get(), bytes + offset, static_cast<size_t>(h.size));
        paraSet->setChunk(chunk.get(), h.size, set);
        (*p)->postprocessParaChange(set, -1);
        synth->makeSure(set);
        offset += h.size;
    }
    return true;
}

bool ModuleManager_c::resetGroup(Part_c** parts, int set)
{
    if (!parts)
        return false;
    // With no synth, the sets are reset without keeping the audio out.
    std::optional<Synth::AudioKeptOut> keptOut;
    if (synth)
        keptOut.emplace(*synth);
    for (Part_c** p = parts; *p; ++p) {
        ParaSet_c* paraSet = setOf(*p, set);
        // Stops at the first part without the set; the parts before it are already reset.
        if (!paraSet)
            return false;
        paraSet->reset(set);
        (*p)->postprocessParaChange(set, -1);
    }
    return true;
}
