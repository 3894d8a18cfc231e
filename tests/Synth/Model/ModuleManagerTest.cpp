/*
 * Tests ModuleManager_c against test doubles. The areas covered are clipboard copy and paste of
 * one module set, module file import and export, and group files and the group clipboard. Both
 * clipboards are the static Synth::CopyBuffer0 and Synth::CopyBuffer1, which every Instance
 * shares, so a copy made in one instance can be pasted in another. The fixture points both XDG
 * folders at a temporary directory. It also swaps the file dialog runner and the OS panel hook for
 * lambdas that answer with chosenPath and record what was asked. Saves and loads started through
 * handlePartFileIO only finish once TestSupport::answerPanels has run the idle round that collects
 * the dialog's answer.
 */
#include "ModuleManager.h"

#include "ModuleManagerDoubles.h"
#include "OsLib.h"
#include "SaveNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ModuleTest;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// Copies only the first `bytes` bytes of the words, so a caller can cut a file short (8 or 0 bytes
// in the header cases); `bytes` must not exceed words.size() * 4.
std::string bytesOf(const std::vector<int32_t>& words, size_t bytes)
{
    return std::string(reinterpret_cast<const char*>(words.data()), bytes);
}

// The word count is getChunkSize(set) / 4, so the chunk is read whole only while its size is a
// multiple of four.
std::vector<int32_t> chunkWords(Part_c& part, int set)
{
    std::vector<int32_t> words(static_cast<size_t>(part.getChunkSize(set)) / 4);
    part.getChunk(words.data(), set);
    return words;
}

// The chunk of the set as the bytes a module file holds.
std::string chunkBytes(Part_c& part, int set)
{
    const std::vector<int32_t> words = chunkWords(part, set);
    return bytesOf(words, words.size() * 4);
}

// Names are sorted so results do not depend on directory order; directory_iterator throws if the
// folder is missing.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A manager whose file writes stop half-way, as on a full disk.
class FailingWriterManager : public ModuleManager_c
{
public:
    using ModuleManager_c::ModuleManager_c;

protected:
    // Hands the base only half of n and returns its short count, so every write the manager checks
    // comes up short.
    size_t writeBytes(std::FILE* file, const void* data, size_t n) override
    {
        return ModuleManager_c::writeBytes(file, data, n / 2);
    }
};

class ModuleManagerTest : public ::testing::Test
{
protected:
    // The clipboards are static and outlive each test, so they are zeroed here; otherwise a copy
    // from an earlier test could be pasted.
    void SetUp() override
    {
        std::memset(Synth::CopyBuffer0, 0, sizeof Synth::CopyBuffer0);
        std::memset(Synth::CopyBuffer1, 0, sizeof Synth::CopyBuffer1);
        // Dialogs answer with chosenPath (empty: cancelled) and are counted.
        FileDialog_c::setPanelRunner([this](const std::vector<std::string>& arguments) {
            dialogArguments = arguments;
            ++dialogs;
            return FileDialog_c::PanelAnswer{!chosenPath.empty(), chosenPath};
        });
        // The "title: message" form is what FailedSaveLeavesTheOldFileAndTellsTheUser compares
        // against; returning true answers the panel.
        OsLib_c::setPanelHook([this](const std::string& title, const std::string& message, bool) {
            panels.push_back(title + ": " + message);
            return true;
        });
    }
    void TearDown() override
    {
        // The hooks capture this, so they must be removed before the fixture is destroyed.
        FileDialog_c::setPanelRunner(nullptr);
        OsLib_c::setPanelHook(nullptr);
    }

    // dir is declared before config and data because members initialise in declaration order and
    // both ScopedEnv objects read dir.path().
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.path().c_str()};
    ScopedEnv data{"XDG_DATA_HOME", dir.path().c_str()};
    std::string chosenPath;
    std::vector<std::string> dialogArguments;
    int dialogs = 0;
    std::vector<std::string> panels;
};

} // namespace

// ---------------------------------------------------------------------------
// Clipboards

TEST_F(ModuleManagerTest, CopyInOneInstancePasteInAnotherWithBothClipboards)
{
    // Two instances show the clipboards cross instance boundaries, since both use the same static
    // buffers.
    Instance first;
    Instance second;
    first.moduleA.setState(0, 11, "one");
    first.moduleA.setState(1, 22, "two");
    // Set 0 goes to clipboard one and set 1 to clipboard two; pasting them back in the opposite
    // order shows the two clipboards do not overwrite each other.
    first.manager.handlePartFileIO(&first.moduleA, 0, tpfioCopy1, "Oscillator");
    first.manager.handlePartFileIO(&first.moduleA, 1, tpfioCopy2, "Oscillator");

    second.manager.handlePartFileIO(&second.moduleA, 1, tpfioPaste2, "Oscillator");
    EXPECT_EQ(second.moduleA.level(1), 22);
    EXPECT_EQ(second.moduleA.name(1), "two");
    second.manager.handlePartFileIO(&second.moduleA, 0, tpfioPaste1, "Oscillator");
    EXPECT_EQ(second.moduleA.level(0), 11);
    EXPECT_EQ(second.moduleA.name(0), "one");
    // Each paste counts one whole-set change and logs makeSure with its set, then updateEditor.
    EXPECT_EQ(second.moduleA.wholeSetChanges, 2);
    EXPECT_EQ(second.synth.log, (CallLog{"makeSure 1", "updateEditor", "makeSure 0", "updateEditor"}));
    EXPECT_EQ(dialogs, 0);
    // The copying instance's engine was not asked for anything.
    EXPECT_TRUE(first.synth.log.empty());
}

TEST_F(ModuleManagerTest, PasteIntoAnotherModuleTypeChangesNothingButRefreshesTheEditor)
{
    Instance instance;
    instance.moduleA.setState(0, 77, "a");
    instance.moduleB.setState(0, 33, "b");
    instance.manager.handlePartFileIO(&instance.moduleA, 0, tpfioCopy1, "A");
    // A chunk copied from module A does not match module B's type, so B keeps 33 and "b"; only the
    // editor refresh is logged.
    instance.manager.handlePartFileIO(&instance.moduleB, 0, tpfioPaste1, "B");
    EXPECT_EQ(instance.moduleB.level(0), 33);
    EXPECT_EQ(instance.moduleB.name(0), "b");
    EXPECT_EQ(instance.synth.log, (CallLog{"updateEditor"}));
    EXPECT_FALSE(instance.manager.pasteModule(&instance.moduleB, 0));
}

TEST_F(ModuleManagerTest, ClipboardTakesChunksUpTo16383Bytes)
{
    struct Case
    {
        int chunkBytes;
        bool copied;
    };
    // 16380 fits and 16384 does not, so the bound falls between them; chunk sizes step by four. 32
    // is an ordinary small chunk.
    for (const Case c : {Case{16380, true}, Case{16384, false}, Case{32, true}}) {
        SCOPED_TRACE(c.chunkBytes);
        // Each case starts with an empty clipboard, so a refused copy cannot fall back on the
        // previous case's data.
        std::memset(Synth::CopyBuffer0, 0, sizeof Synth::CopyBuffer0);
        Instance instance;
        // nameLengthForChunk picks a name length that yields the wanted chunk size; the ASSERT
        // checks that it did.
        instance.moduleA.setState(0, 5, std::string(nameLengthForChunk(c.chunkBytes), 'n'));
        ASSERT_EQ(instance.moduleA.getChunkSize(0), c.chunkBytes);
        EXPECT_EQ(instance.manager.copyModule(&instance.moduleA, 0), c.copied);
        EXPECT_EQ(instance.manager.pasteModule(&instance.moduleA, 1), c.copied);
        // When the copy is refused, set 1 keeps 50, the level an untouched set has.
        EXPECT_EQ(instance.moduleA.level(1), c.copied ? 5 : 50);
    }
}

TEST_F(ModuleManagerTest, DamagedClipboardIsNotPasted)
{
    Instance instance;
    instance.moduleA.setState(0, 9, "x");
    ASSERT_TRUE(instance.manager.copyModule(&instance.moduleA, 0));
    int32_t size = 0;
    // The word at byte offset 4 is the size the paste checks; it is saved so it can be restored
    // below.
    std::memcpy(&size, Synth::CopyBuffer0 + 4, 4);
    // Zero, sizes that are not a multiple of four, a size past the 16383-byte limit and a negative
    // size must each be refused without touching set 1.
    for (int32_t word : {0, 11, 13, 16388, -16}) {
        SCOPED_TRACE(word);
        std::memcpy(Synth::CopyBuffer0 + 4, &word, 4);
        EXPECT_FALSE(instance.manager.pasteModule(&instance.moduleA, 1));
        EXPECT_EQ(instance.moduleA.level(1), 50);
    }
    // Putting the saved size back makes the paste work, so only that word was at fault.
    std::memcpy(Synth::CopyBuffer0 + 4, &size, 4);
    EXPECT_TRUE(instance.manager.pasteModule(&instance.moduleA, 1));
    EXPECT_EQ(instance.moduleA.level(1), 9);
}

TEST_F(ModuleManagerTest, ActionsWithoutAPartOrSetAndActionSevenDoNothing)
{
    Instance instance;
    instance.moduleA.setState(0, 12, "kept");
    // Mode 7 is not an action, and a null part, null name or null group list each make the call
    // return before any dialog or engine call.
    instance.manager.handlePartFileIO(&instance.moduleA, 0, static_cast<tpfioMode>(7), "Oscillator");
    instance.manager.handlePartFileIO(nullptr, 0, tpfioLoad, "Oscillator");
    instance.manager.handlePartFileIO(&instance.moduleA, 0, tpfioLoad, nullptr);
    instance.manager.handleGroupFileIO(nullptr, 0, tpfioLoad, "Group");
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(instance.synth.log.empty());
    EXPECT_EQ(instance.moduleA.level(0), 12);
    // Set 5 does not exist in a two-set class.
    EXPECT_FALSE(instance.manager.copyModule(&instance.moduleA, 5));
    EXPECT_FALSE(instance.manager.pasteModule(&instance.moduleA, 5));
}

TEST_F(ModuleManagerTest, ResetActionRestoresDefaultsAndRefreshes)
{
    Instance instance;
    instance.moduleA.setState(1, 3, "gone");
    instance.moduleA.setState(0, 4, "stays");
    // Only set 1 returns to its defaults (level 50, empty name); the refresh is logged with no
    // makeSure.
    instance.manager.handlePartFileIO(&instance.moduleA, 1, tpfioReset, "Oscillator");
    EXPECT_EQ(instance.moduleA.level(1), 50);
    EXPECT_EQ(instance.moduleA.name(1), "");
    EXPECT_EQ(instance.moduleA.level(0), 4);
    EXPECT_EQ(instance.synth.log, (CallLog{"updateEditor"}));
}

// ---------------------------------------------------------------------------
// Module files

TEST_F(ModuleManagerTest, SavedModuleLoadsIntoAnotherInstanceThroughTheDialogs)
{
    Instance first;
    Instance second;
    first.moduleA.setState(1, 66, "saved");
    // The stubbed dialog answers with this path; the save itself waits for the idle round.
    chosenPath = dir.file("Lead.MOD");
    first.manager.handlePartFileIO(&first.moduleA, 1, tpfioSave, "Oscillator");
    // The dialog waits on the panel thread; the idle round that gets its
    // answer writes the file.
    ASSERT_TRUE(TestSupport::answerPanels(first.synth.getPanels()));
    // The file holds exactly the chunk bytes, with nothing before or after them.
    EXPECT_EQ(TestSupport::readFile(chosenPath), chunkBytes(first.moduleA, 1));
    EXPECT_EQ(first.synth.log, (CallLog{"checkRegForModPath Oscillator"}));
    // The registry key and dialog title are built from the module name passed in, "Oscillator".
    EXPECT_STREQ(first.manager.getFileDialog().getRegKey(), "Tessel3_MOD_Oscillator");
    EXPECT_NE(std::find(dialogArguments.begin(), dialogArguments.end(), "--title=Oscillator Module Parameters"),
              dialogArguments.end());

    // Loading uses the same dialog path; no parameter changes until the panel answer arrives.
    second.manager.handlePartFileIO(&second.moduleA, 1, tpfioLoad, "Oscillator");
    EXPECT_EQ(second.moduleA.level(1), 50) << "nothing is read before the answer";
    ASSERT_TRUE(TestSupport::answerPanels(second.synth.getPanels()));
    EXPECT_EQ(second.moduleA.level(1), 66);
    EXPECT_EQ(second.moduleA.name(1), "saved");
    EXPECT_EQ(second.moduleA.level(0), 50);
    // MIDI off and the voices stopped before the parameters change.
    EXPECT_EQ(second.synth.log,
              (CallLog{"checkRegForModPath Oscillator", "ReceiveMIDI off", "hardNoteOff 1", "doValueCopy -1",
                       "makeSure 1", "ReceiveMIDI on", "updateEditor"}));
    EXPECT_EQ(second.moduleA.wholeSetChanges, 1);
    EXPECT_TRUE(panels.empty());
}

TEST_F(ModuleManagerTest, ModuleFileWithABadHeaderIsRefusedWhole)
{
    Instance source;
    source.moduleA.setState(0, 1, "abc");
    const std::vector<int32_t> good = chunkWords(source.moduleA, 0);
    // The last two cases write this value, the chunk's own length, back into the size word, so
    // only the cut file length is wrong.
    const int32_t bytes = static_cast<int32_t>(good.size() * 4);
    struct Case
    {
        const char* what;
        int word;     // which word to change
        int32_t value;
        size_t fileBytes;
    };
    // word 0 is the type code and word 1 the size word; fileBytes below the chunk length cuts the
    // file.
    const Case cases[] = {
        {"size word 0", 1, 0, good.size() * 4},
        {"size word 11", 1, 11, good.size() * 4},
        {"size word not a multiple of 4", 1, bytes - 2, good.size() * 4},
        {"size word beyond the file", 1, bytes + 4, good.size() * 4},
        {"size word far beyond the file", 1, 0x7FFFFFF0, good.size() * 4},
        {"size word negative", 1, -bytes, good.size() * 4},
        {"type code of another module", 0, CodeB, good.size() * 4},
        {"file shorter than a header", 1, bytes, 8},
        {"empty file", 1, bytes, 0},
    };
    // One target serves all cases, and its log is cleared each time so every case must leave it
    // empty.
    Instance target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> words = good;
        words[static_cast<size_t>(c.word)] = c.value;
        TestSupport::writeFile(dir.file("bad.MOD"), bytesOf(words, c.fileBytes));
        Tool::Disk::Path_c path(dir.file("bad.MOD").c_str());
        target.synth.log.clear();
        EXPECT_FALSE(target.manager.importModule(&target.moduleA, path, 0));
        EXPECT_EQ(target.moduleA.level(0), 50);
        EXPECT_EQ(target.moduleA.name(0), "");
        // Refused before anything happens: MIDI stays on, notes play on.
        EXPECT_TRUE(target.synth.log.empty());
    }
}

TEST_F(ModuleManagerTest, ImportChecksPathInstrumentAndSet)
{
    Instance source;
    source.moduleA.setState(0, 7, "z");
    std::vector<int32_t> words = chunkWords(source.moduleA, 0);
    // Bytes after the chunk do not matter: the size word may be below the file size.
    words.push_back(0x01020304);
    TestSupport::writeFile(dir.file("m.MOD"), bytesOf(words, words.size() * 4));
    Tool::Disk::Path_c path(dir.file("m.MOD").c_str());
    Tool::Disk::Path_c missing(dir.file("missing.MOD").c_str());
    Tool::Disk::Path_c empty;
    Instance target;
    // An empty path, a missing file, instrument 2, instrument -1 and a null part all fail and
    // leave set 0 at 50.
    EXPECT_FALSE(target.manager.importModule(&target.moduleA, empty, 0));
    EXPECT_FALSE(target.manager.importModule(&target.moduleA, missing, 0));
    EXPECT_FALSE(target.manager.importModule(&target.moduleA, path, 2)); // no instrument 2
    EXPECT_FALSE(target.manager.importModule(&target.moduleA, path, -1));
    EXPECT_FALSE(target.manager.importModule(nullptr, path, 0));
    EXPECT_EQ(target.moduleA.level(0), 50);
    EXPECT_TRUE(target.manager.importModule(&target.moduleA, path, 0));
    EXPECT_EQ(target.moduleA.level(0), 7);
}

TEST_F(ModuleManagerTest, FailedSaveLeavesTheOldFileAndTellsTheUser)
{
    Instance instance;
    // The failing manager shares the instance's engine and clipboards but passes nullptr as the
    // engine chunk buffer.
    FailingWriterManager failing(&instance.synth, nullptr, Synth::CopyBuffer0, Synth::CopyBuffer1);
    instance.moduleA.setState(0, 42, "new");
    const std::string target = dir.file("Keep.MOD");
    TestSupport::writeFile(target, "old contents");
    Tool::Disk::Path_c path(target.c_str());

    // Both the module save and the group save fail on the short write, and the old contents
    // survive each.
    EXPECT_FALSE(failing.exportModule(&instance.moduleA, path, 0));
    EXPECT_EQ(TestSupport::readFile(target), "old contents");
    Part_c* group[] = {&instance.moduleA, &instance.moduleB, nullptr};
    EXPECT_FALSE(failing.exportGroup(group, path, 0));
    EXPECT_EQ(TestSupport::readFile(target), "old contents");

    // Through the dialogs the failure is not reported at once; the error reaches the panel hook
    // only after drainGUICmds hands it on and waitShown sees it.
    chosenPath = target;
    failing.handlePartFileIO(&instance.moduleA, 0, tpfioSave, "Oscillator");
    ASSERT_TRUE(TestSupport::answerPanels(instance.synth.getPanels()));
    EXPECT_EQ(TestSupport::readFile(target), "old contents");
    // Queued for the idle round, which hands it to the panel thread.
    EXPECT_TRUE(panels.empty());
    instance.synth.drainGUICmds();
    ASSERT_TRUE(instance.synth.getPanels().waitShown(5000));
    EXPECT_EQ(panels, (std::vector<std::string>{"File Error - Save failed: " + target}));
    // No temporary file is left behind.
    const std::vector<std::string> names = filesIn(dir.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("Keep", 0) == 0; }),
              1);

    // A save that works replaces the old file whole.
    EXPECT_TRUE(instance.manager.exportModule(&instance.moduleA, path, 0));
    EXPECT_EQ(TestSupport::readFile(target), chunkBytes(instance.moduleA, 0));
    // A folder that does not exist cannot be written.
    Tool::Disk::Path_c nowhere(dir.file("no/such/folder/x.MOD").c_str());
    EXPECT_FALSE(instance.manager.exportModule(&instance.moduleA, nowhere, 0));
}

TEST_F(ModuleManagerTest, ExportsFollowALinkAndNeverReplaceWhatIsNotAFile)
{
    Instance instance;
    instance.moduleA.setState(0, 42, "linked");
    const std::string chunk = chunkBytes(instance.moduleA, 0);
    // The helper receives a label, the path to save to, a save function, and a check that the
    // saved bytes equal the chunk.
    TestSupport::expectSavesNeverReplaceWhatIsNotARegularFile(
        {"module export", [](const TempDir& d) { return d.file("modules/Osc.MOD"); },
         [&](const TempDir&, const std::string& name) {
             Tool::Disk::Path_c path(name.c_str());
             return instance.manager.exportModule(&instance.moduleA, path, 0);
         },
         [&](const std::string& bytes) { return bytes == chunk; }});
}

TEST_F(ModuleManagerTest, ExportUsesItsOwnBufferNotTheEnginesChunkBuffer)
{
    // Every byte is 0xAB, so any write through this buffer during export would show up in the
    // check below.
    std::vector<unsigned char> engineChunkBuffer(4096, 0xAB);
    Instance instance;
    ModuleManager_c manager(&instance.synth, engineChunkBuffer.data(), Synth::CopyBuffer0, Synth::CopyBuffer1);
    instance.moduleA.setState(0, 3, "abc");
    Tool::Disk::Path_c path(dir.file("own.MOD").c_str());
    ASSERT_TRUE(manager.exportModule(&instance.moduleA, path, 0));
    EXPECT_TRUE(std::all_of(engineChunkBuffer.begin(), engineChunkBuffer.end(), [](unsigned char b) { return b == 0xAB; }));
}

// ---------------------------------------------------------------------------
// Groups

TEST_F(ModuleManagerTest, GroupFileRoundTripAndTruncatedGroupFile)
{
    Instance source;
    source.moduleA.setState(1, 10, "first");
    source.moduleB.setState(1, 20, "second");
    Part_c* sourceGroup[] = {&source.moduleA, &source.moduleB, nullptr};
    Tool::Disk::Path_c path(dir.file("g.MGP").c_str());
    // Set 1 of both modules goes into one group file, in list order, ending at the nullptr.
    ASSERT_TRUE(source.manager.exportGroup(sourceGroup, path, 1));

    Instance target;
    Part_c* targetGroup[] = {&target.moduleA, &target.moduleB, nullptr};
    EXPECT_TRUE(target.manager.importGroup(targetGroup, path, 1));
    EXPECT_EQ(target.moduleA.level(1), 10);
    EXPECT_EQ(target.moduleB.name(1), "second");
    // Import turns MIDI reception off first and back on last.
    EXPECT_EQ(target.synth.log.front(), "ReceiveMIDI off");
    EXPECT_EQ(target.synth.log.back(), "ReceiveMIDI on");

    // The second chunk's size word points past the end of a cut file: the
    // first module loads, the second stays as it was, and the result is false.
    const std::string whole = TestSupport::readFile(dir.file("g.MGP"));
    // Dropping the last four bytes leaves the second size word pointing past the end, which gives
    // the partial load checked below.
    TestSupport::writeFile(dir.file("cut.MGP"), whole.substr(0, whole.size() - 4));
    Instance cut;
    Part_c* cutGroup[] = {&cut.moduleA, &cut.moduleB, nullptr};
    Tool::Disk::Path_c cutPath(dir.file("cut.MGP").c_str());
    EXPECT_FALSE(cut.manager.importGroup(cutGroup, cutPath, 1));
    EXPECT_EQ(cut.moduleA.level(1), 10);
    EXPECT_EQ(cut.moduleB.level(1), 50);
    // A list holding only the terminator is refused for both import and export.
    Part_c* emptyGroup[] = {nullptr};
    EXPECT_FALSE(cut.manager.importGroup(emptyGroup, path, 1));
    EXPECT_FALSE(cut.manager.exportGroup(emptyGroup, path, 1));
}

TEST_F(ModuleManagerTest, GroupCopyPasteAcrossInstancesAndItsLimits)
{
    Instance first;
    Instance second;
    first.moduleA.setState(0, 1, "a");
    first.moduleB.setState(0, 2, "b");
    Part_c* group[] = {&first.moduleA, &first.moduleB, nullptr};
    ASSERT_TRUE(first.manager.copyGroup(group, 0));
    Part_c* target[] = {&second.moduleA, &second.moduleB, nullptr};
    EXPECT_TRUE(second.manager.pasteGroup(target, 0));
    EXPECT_EQ(second.moduleA.level(0), 1);
    EXPECT_EQ(second.moduleB.level(0), 2);
    // A group paste logs makeSure once per module and, unlike a single paste, no updateEditor.
    EXPECT_EQ(second.synth.log, (CallLog{"makeSure 0", "makeSure 0"}));

    // The list in another order: the first type does not match, nothing pasted.
    Part_c* swapped[] = {&second.moduleB, &second.moduleA, nullptr};
    EXPECT_FALSE(second.manager.pasteGroup(swapped, 1));
    EXPECT_EQ(second.moduleB.level(1), 50);

    // Over 12287 bytes the group is not copied and clipboard 1 is left empty.
    const int rest = first.moduleB.getChunkSize(0);
    first.moduleA.setState(0, 1, std::string(nameLengthForChunk(12288 - rest), 'x'));
    EXPECT_EQ(first.moduleA.getChunkSize(0) + first.moduleB.getChunkSize(0), 12288);
    EXPECT_FALSE(first.manager.copyGroup(group, 0));
    EXPECT_FALSE(second.manager.pasteGroup(target, 0));
    first.moduleA.setState(0, 1, std::string(nameLengthForChunk(12284 - rest), 'x'));
    EXPECT_TRUE(first.manager.copyGroup(group, 0));

    // resetGroup returns each module's set to level 50; set 7 does not exist, so that reset
    // returns false.
    EXPECT_TRUE(second.manager.resetGroup(target, 0));
    EXPECT_EQ(second.moduleA.level(0), 50);
    Part_c* withoutSet[] = {&second.moduleA, nullptr};
    EXPECT_FALSE(second.manager.resetGroup(withoutSet, 7));
}
