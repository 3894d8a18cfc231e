// Preset files: the FXP bytes an export writes, imports of good and hostile
// files, saves that fail half-way, stepping through the program list, the
// default and start-up presets, the bank root and the preset clipboard.
#include "SynthPresetTestEngine.h"

#include "Capacities.h"
#include "FileDialog.h"
#include "FileList.h"
#include "ModuleManager.h"
#include "OsLib.h"
#include "SaveNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace PresetTest;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;
using Tool::Disk::Path_c;
namespace fs = std::filesystem;

namespace {

// Seven 4-byte words (28 bytes), the 28-byte name and the 4-byte size word make 60. So the name
// field spans offsets 28 to 55, the size word sits at 56 (patched by putBigEndianAt(b, 56, ...)),
// and the program chunk starts at 60.
constexpr size_t HeaderBytes = 60;
constexpr int OscPara = 3;  // a parameter of the voice module the tests change
constexpr int GloPara = 2;  // one of the global program part

// Each test gets its own temporary folder, with the config and data homes pointed into it, a "Bank
// A" folder and one engine. Members are built in declaration order: dir comes before config, data
// and bank, which read dir.path(). The engine comes last, so it is constructed after both
// environment variables are set.
class PresetFiles : public ::testing::Test
{
protected:
    PresetFiles()
    {
        // The bank folder must exist before any save: an export into a missing folder fails, as
        // AnExportIntoAMissingFolderIsReportedAndCreatesNothing shows.
        fs::create_directories(bank);
        // The system settings are shared by every engine of the process:
        // each test starts from the same ones.
        sys().setParaVal(0, SysGloPara::JumpToSaveDir, 0);
        // The same value is set for each test; it is also the value with which getDefPreset falls
        // back to its argument.
        sys().setParaPath(0, SysGloPara::DefaultPresetPath, Path_c("empty"));
    }
    // One test installs a runner that captures its locals by reference. Clearing it here keeps any
    // later test from calling a lambda whose captures are gone.
    ~PresetFiles() override { FileDialog_c::setPanelRunner(nullptr); }

    SysGlo_c& sys() { return *engine.getSysGlo(); }
    std::string at(const std::string& name) const { return bank + "/" + name; }
    // One voice-oscillator value and one global-program value act as a fingerprint: reading them
    // back with osc and glo tells which program is loaded.
    void sound(PresetTestEngine& e, int osc, int glo)
    {
        e.setValue(e.rowVOSC, 0, OscPara, osc);
        e.setValue(e.rowPGLO, 0, GloPara, glo);
    }
    void sound(int osc, int glo) { sound(engine, osc, glo); }
    int osc(PresetTestEngine& e) { return e.value(e.rowVOSC, 0, OscPara); }
    int glo(PresetTestEngine& e) { return e.value(e.rowPGLO, 0, GloPara); }
    // Saves a preset with that sound.
    std::string save(const std::string& name, int oscValue, int gloValue = 50)
    {
        sound(oscValue, gloValue);
        engine.exportPatch(0, Path_c(at(name)));
        return at(name);
    }
    std::vector<std::string> filesIn(const std::string& folder)
    {
        // Names are sorted so a comparison does not depend on directory order; the tests use this
        // to see that no temporary file stays beside a preset.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    // Whatever the engine reads or writes through these two variables stays inside the temporary
    // folder; the start-up test builds its data folder under the data home.
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() + "/config").c_str()};
    ScopedEnv data{"XDG_DATA_HOME", (dir.path() + "/data").c_str()};
    const std::string bank = dir.path() + "/Bank A";
    PresetTestEngine engine;
};

// Most significant byte first, as FXP header words are stored: 1 gives 00 00 00 01, and 60 gives
// 00 00 00 3C.
std::vector<unsigned char> bigEndian(uint32_t v)
{
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

std::vector<unsigned char> text(const char* s)
{
    // No terminator is copied, so a four-character tag adds exactly four bytes.
    return std::vector<unsigned char>(s, s + std::strlen(s));
}

// ---------------------------------------------------------------------------
// Export

TEST_F(PresetFiles, ExportWritesTheFxpHeaderThenTheProgramMemory)
{
    // The sound (42, 7) goes into the program memory that engine.program() returns; that memory
    // must follow the header byte for byte.
    const std::string path = save("Warm.fxp", 42, 7);
    const std::vector<unsigned char> program = engine.program();
    ASSERT_GT(program.size(), 12u);

    std::vector<unsigned char> expected;
    auto add = [&](const std::vector<unsigned char>& b) { expected.insert(expected.end(), b.begin(), b.end()); };
    add(text("CcnK"));
    add(bigEndian(0)); // byte count: not written
    add(text("FPCh"));
    add(bigEndian(1)); // format version
    add(text("Tsx3"));
    add(bigEndian(1)); // plug-in version
    add(bigEndian(1)); // number of parameters
    // The name of the current program: with an empty program list, "unknown".
    std::vector<unsigned char> name(28, 0);
    std::memcpy(name.data(), "unknown", 7);
    add(name);
    // The size word equals the chunk length, so the chunk ends exactly at the end of the file.
    add(bigEndian(static_cast<uint32_t>(program.size())));
    add(program);

    EXPECT_EQ(fileBytes(path), expected);
    // A save that wrote a temporary file and then renamed it must leave only the final name.
    EXPECT_EQ(filesIn(bank), std::vector<std::string>{"Warm.fxp"}) << "no temporary file stays behind";
}

TEST_F(PresetFiles, ALongProgramNameIsStoredAsItsFirst27CharactersAndAZero)
{
    // The name is longer than the 28-byte field can hold with its terminator.
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"; // 33 characters
    const std::string path = save(longName + ".fxp", 1);
    // Refreshing the list from the file makes that file the current program, so the second export
    // writes its 33-character name into the header.
    engine.refreshPrgList(0, Path_c(path)); // the file becomes the current program
    engine.exportPatch(0, Path_c(path));

    const std::vector<unsigned char> bytes = fileBytes(path);
    ASSERT_GE(bytes.size(), HeaderBytes);
    // Offsets 28 to 54 hold 27 characters, and offset 55 holds the terminating zero.
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 55), longName.substr(0, 27));
    EXPECT_EQ(bytes[55], 0);
}

TEST_F(PresetFiles, AnExportKeepsTheModeOfTheFileItReplaces)
{
    const std::string path = save("Mode.fxp", 1);
    // The mode is changed after the first export, then the file is exported over; 0640 surviving
    // shows that the replacement takes the old file's mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    save("Mode.fxp", 2);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(PresetFiles, ASuccessfulExportMarksTheProgramSavedAndTellsTheHost)
{
    // With Jump To Save Dir on, a successful save also moves the program list to the saved file's
    // folder.
    sys().setParaVal(0, SysGloPara::JumpToSaveDir, 1);
    const std::string path = save("Saved.fxp", 5);

    EXPECT_TRUE(engine.isPresetSavedOrLoaded());
    // "Jump To Save Dir": the program list now shows the saved file's folder.
    EXPECT_EQ(engine.loadPath(), path);
    EXPECT_EQ(engine.getPrgList(0)->getFolder().getString(), bank);
    EXPECT_EQ(engine.getPrgList(0)->getCount(), 1u);
    // take() returns the recorded host notifications and clears them. Both notifications here are
    // on DirtyMarker: the first carries 1.0, the second a value in [0, 1).
    const std::vector<Automation> told = HostRecorder::take();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].index, PresetTestEngine::DirtyMarker);
    EXPECT_EQ(told[0].value, 1.0f);
    EXPECT_EQ(told[1].index, PresetTestEngine::DirtyMarker);
    EXPECT_GE(told[1].value, 0.0f);
    EXPECT_LT(told[1].value, 1.0f);
}

TEST_F(PresetFiles, WithoutJumpToSaveDirTheProgramListStays)
{
    save("Stay.fxp", 5);
    EXPECT_TRUE(engine.isPresetSavedOrLoaded());
    // Without the jump, nothing points the engine at the saved file: the load path stays empty and
    // the list keeps no entries.
    EXPECT_EQ(engine.loadPath(), "");
    EXPECT_EQ(engine.getPrgList(0)->getCount(), 0u);
}

// A save that fails at any write leaves the old preset as it was, leaves no
// temporary file, tells the user and marks nothing as saved.
TEST_F(PresetFiles, AFailingWriteLeavesTheOldPresetIntact)
{
    // As the case texts tell, failFrom picks the write that fails (0 the header, 1 the chunk).
    // shortBy, when nonzero, makes that write run short by that many bytes.
    struct Case
    {
        const char* what;
        int failFrom;
        size_t shortBy;
    };
    const Case cases[] = {
        {"the header write fails (disk full)", 0, 0},
        {"the chunk write fails (disk full)", 1, 0},
        {"the header write runs short, then nothing more is taken", 0, 7},
        {"the chunk write runs short, then nothing more is taken", 1, 5},
    };
    // The reference file is written once by the fixture engine. Each case tries to overwrite it
    // with a different sound (99, 98) from a separate engine.
    const std::string path = save("Keep.fxp", 10, 20);
    const std::vector<unsigned char> old = fileBytes(path);
    ASSERT_GT(old.size(), HeaderBytes);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresetTestEngine writer;
        // The jump is turned on so a save wrongly taken as successful would show in loadPath and
        // in the program list.
        sys().setParaVal(0, SysGloPara::JumpToSaveDir, 1);
        sound(writer, 99, 98);
        writer.failFrom = c.failFrom;
        writer.shortBy = c.shortBy;
        // Notifications from before the export are dropped, so the emptiness check below sees only
        // what the failed export caused.
        HostRecorder::take();

        writer.exportPatch(0, Path_c(path));

        EXPECT_EQ(fileBytes(path), old);
        EXPECT_EQ(filesIn(bank), std::vector<std::string>{"Keep.fxp"});
        const std::vector<Message> told = writer.takeMessages();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].title, "File Error - Save failed");
        EXPECT_EQ(told[0].text, path);
        EXPECT_FALSE(writer.isPresetSavedOrLoaded());
        EXPECT_EQ(writer.loadPath(), "") << "no jump to the folder of a file that was not saved";
        EXPECT_EQ(writer.getPrgList(0)->getCount(), 0u);
        EXPECT_TRUE(HostRecorder::take().empty()) << "the host is not told of a change";
        // The settings are shared with the fixture engine, so the jump is turned off again for the
        // next case.
        sys().setParaVal(0, SysGloPara::JumpToSaveDir, 0);
    }
}

TEST_F(PresetFiles, AnExportIntoAMissingFolderIsReportedAndCreatesNothing)
{
    const std::string path = dir.path() + "/missing/Nope.fxp";
    engine.exportPatch(0, Path_c(path));
    EXPECT_FALSE(fs::exists(dir.path() + "/missing"));
    const std::vector<Message> told = engine.takeMessages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "File Error - Save failed");
    EXPECT_FALSE(engine.isPresetSavedOrLoaded());
}

TEST_F(PresetFiles, AnExportFollowsALinkAndNeverReplacesWhatIsNotAFile)
{
    // The reference bytes come from an export whose sound differs from the fixture's other saves.
    // The helper is given a case name, a target inside a TempDir, a save callback returning true
    // when no error message came, and a check comparing written bytes with the reference.
    const std::vector<unsigned char> whole = fileBytes(save("Reference.fxp", 33, 44));
    ASSERT_TRUE(engine.takeMessages().empty());
    TestSupport::expectSavesNeverReplaceWhatIsNotARegularFile(
        {"program export", [](const TempDir& d) { return d.file("presets/Linked.fxp"); },
         [&](const TempDir&, const std::string& name) {
             engine.exportPatch(0, Path_c(name));
             const std::vector<Message> told = engine.takeMessages();
             if (told.empty())
                 return true;
             // A refusal reaches the user as every failed save does.
             EXPECT_EQ(told.size(), 1u);
             EXPECT_EQ(told[0].title, "File Error - Save failed");
             EXPECT_EQ(told[0].text, name);
             return false;
         },
         [&](const std::string& bytes) { return std::vector<unsigned char>(bytes.begin(), bytes.end()) == whole; }});
}

// ---------------------------------------------------------------------------
// Import

TEST_F(PresetFiles, AnImportRestoresTheSavedProgramAndSelectsItsFile)
{
    save("A.fxp", 10, 1);
    const std::string b = save("B.fxp", 20, 2);
    sound(77, 78);
    HostRecorder::take();

    // B sorts after A in the folder, so it becomes program 1 of a two-entry list.
    EXPECT_GT(engine.importPatch(0, Path_c(b)), 0);

    EXPECT_EQ(osc(engine), 20);
    EXPECT_EQ(glo(engine), 2);
    EXPECT_EQ(engine.loadPath(), b);
    EXPECT_EQ(engine.getPrgList(0)->getCount(), 2u);
    EXPECT_EQ(engine.getSynGloIns()->getParaVal(0, SynGloInsPara::Program), 1);
    EXPECT_TRUE(engine.isPresetSavedOrLoaded());
    const std::vector<Automation> told = HostRecorder::take();
    ASSERT_EQ(told.size(), 2u);
    // The host sees the dirty marker at 1.0, then a lower value once the load is done.
    EXPECT_EQ(told[0].value, 1.0f);
    EXPECT_LT(told[1].value, 0.9f);
}

// The identifier word sits at offsets 16 to 19 of the header; each case overwrites only those four
// bytes of a good file.
TEST_F(PresetFiles, TheIdentifierIsTakenInEitherByteOrder)
{
    struct Case
    {
        const char* id;
        bool loads;
    };
    const Case cases[] = {
        {"Tsx3", true},  {"3xsT", true},  // ours, and ours byte-reversed
        {"Tsy2", true},  {"2ysT", true},  // the other accepted identifier
        {"Tsx4", false}, {"sTx3", false}, // neither
    };
    const std::vector<unsigned char> good = fileBytes(save("Id.fxp", 30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<unsigned char> bytes = good;
        std::memcpy(bytes.data() + 16, c.id, 4);
        writeBytes(at("Id.fxp"), bytes);
        // The sound is reset to (1, 1) before every import, so a refused file shows as osc staying
        // 1.
        sound(1, 1);
        const int r = engine.importPatch(0, Path_c(at("Id.fxp")));
        EXPECT_EQ(r > 0, c.loads);
        EXPECT_EQ(osc(engine), c.loads ? 30 : 1);
    }
}

// Hostile files load nothing (0), and the sound, the remembered preset and
// the program lists stay as they were.
TEST_F(PresetFiles, HostileFilesLoadNothingAndChangeNothing)
{
    // n is the length of the good chunk, which follows the 60-byte header.
    const std::vector<unsigned char> good = fileBytes(save("Good.fxp", 40));
    const size_t n = good.size() - HeaderBytes;
    ASSERT_GT(n, 12u);
    const std::string other = save("Other.fxp", 41);
    // Loading Other makes it the remembered preset and the bank the list folder; every hostile
    // case checks that both survive.
    engine.importPatch(0, Path_c(other));
    ASSERT_EQ(engine.loadPath(), other);

    // Only the size word changes; the chunk bytes stay valid. With n + 1, for example, the header
    // claims one byte more than the file holds.
    auto withSize = [&](uint32_t size) {
        std::vector<unsigned char> b = good;
        putBigEndianAt(b, 56, size);
        return b;
    };
    // A good header with a size word of 64 and exactly 64 bytes of 0xA5 after it: the size matches
    // the file, so only the chunk's content can get it refused.
    std::vector<unsigned char> garbage(HeaderBytes + 64, 0xA5);
    std::memcpy(garbage.data(), good.data(), HeaderBytes);
    putBigEndianAt(garbage, 56, 64);
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"size word one past the end of the file", withSize(static_cast<uint32_t>(n + 1))},
        {"size word 0x7FFFFFFF", withSize(0x7FFFFFFFu)},
        {"size word 0x80000000 (negative as an int)", withSize(0x80000000u)},
        {"size word 0xFFFFFFFF", withSize(0xFFFFFFFFu)},
        {"size word 0", withSize(0)},
        {"a chunk of garbage blocks", garbage},
        {"an empty file", {}},
    };
    const std::string hostile = dir.path() + "/Hostile.fxp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(hostile, c.bytes);
        sound(3, 4);
        EXPECT_EQ(engine.importPatch(0, Path_c(hostile)), 0);
        EXPECT_EQ(osc(engine), 3);
        EXPECT_EQ(glo(engine), 4);
        EXPECT_EQ(engine.loadPath(), other);
        EXPECT_EQ(engine.getPrgList(0)->getFolder().getString(), bank);
        // Any error messages are drained so they do not pile up from case to case.
        engine.takeMessages();
    }
}

TEST_F(PresetFiles, ASizeWordAboveTheCapIsRefusedEvenWhenTheFileIsThatLarge)
{
    std::vector<unsigned char> bytes = fileBytes(save("Big.fxp", 40));
    // Four bytes over the cap, so the size word alone decides.
    const uint32_t over = static_cast<uint32_t>(FxpChunkMaxBytes) + 4;
    putBigEndianAt(bytes, 56, over);
    const std::string big = dir.path() + "/Big.fxp";
    writeBytes(big, bytes);
    // Sparse: the bytes are there as far as the file's size goes.
    fs::resize_file(big, HeaderBytes + over);
    sound(3, 4);
    EXPECT_EQ(engine.importPatch(0, Path_c(big)), 0);
    EXPECT_EQ(osc(engine), 3);
}

TEST_F(PresetFiles, AFileCutAtAnyLengthLoadsNothing)
{
    const std::vector<unsigned char> good = fileBytes(save("Cut.fxp", 40));
    const std::string cut = dir.path() + "/Cut.fxp";
    // Every prefix from 0 bytes up to one byte short of the whole file is tried; ASSERT stops at
    // the first length that loads.
    for (size_t length = 0; length < good.size(); ++length) {
        writeBytes(cut, std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(length)));
        sound(3, 4);
        ASSERT_EQ(engine.importPatch(0, Path_c(cut)), 0) << "cut at " << length;
        ASSERT_EQ(osc(engine), 3) << "cut at " << length;
    }
    writeBytes(cut, good);
    EXPECT_GT(engine.importPatch(0, Path_c(cut)), 0) << "the whole file loads";
}

TEST_F(PresetFiles, OnlyRegularFilesAreRead)
{
    const std::string fifo = dir.path() + "/Pipe.fxp";
    // Opening a FIFO for reading blocks until a writer appears. Together with the empty path, the
    // missing file and the folder named like a preset, this checks that only regular files are
    // opened.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir.path() + "/Folder.fxp");
    const std::string cases[] = {"", dir.path() + "/Missing.fxp", dir.path() + "/Folder.fxp", fifo};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        sound(3, 4);
        EXPECT_EQ(engine.importPatch(0, Path_c(path)), 0); // a FIFO must not hang the reader
        EXPECT_EQ(osc(engine), 3);
    }
}

TEST_F(PresetFiles, AMultiPresetKeepsTheTuningAndIsRememberedAsTheMultiLoad)
{
    const std::string path = save("Multi.fxp", 60);
    SynGlo_c* glo = engine.getSynGlo();
    // The tuning is set after the save, so keeping 4410 shows that a multi import does not take
    // the tuning from the file.
    glo->setParaVal(0, SynGloPara::GloTune, 4410);
    sound(1, 1);
    EXPECT_GT(engine.importMultiPatch(Path_c(path)), 0);
    EXPECT_EQ(osc(engine), 60);
    EXPECT_EQ(glo->getParaVal(0, SynGloPara::GloTune), 4410);
    Path_c multi;
    // The imported path is stored as the MultiLoad setting, and the in-progress flag is cleared
    // again before the call returns.
    glo->getParaPath(0, SynGloPara::MultiLoad, &multi);
    EXPECT_EQ(multi.getString(), path);
    EXPECT_FALSE(engine.isMultiLoadInProgress());
}

// ---------------------------------------------------------------------------
// Stepping through the program list

TEST_F(PresetFiles, NextPatchFileStepsWithinTheListAndStopsAtItsEnds)
{
    // The list is A, B, C in name order; importing A puts the position at 0.
    const std::string a = save("A.fxp", 10);
    const std::string b = save("B.fxp", 20);
    const std::string c = save("C.fxp", 30);
    ASSERT_GT(engine.importPatch(0, Path_c(a)), 0);

    // At the first file, backwards: nothing is loaded again.
    sound(5, 5);
    engine.nextPatchFile(0, false);
    EXPECT_EQ(osc(engine), 5);
    EXPECT_EQ(engine.loadPath(), a);

    engine.nextPatchFile(0, true);
    EXPECT_EQ(osc(engine), 20);
    EXPECT_EQ(engine.loadPath(), b);
    engine.nextPatchFile(0, true);
    EXPECT_EQ(osc(engine), 30);
    EXPECT_EQ(engine.getSynGloIns()->getParaVal(0, SynGloInsPara::Program), 2);

    // At the last file, forwards: nothing.
    sound(6, 6);
    engine.nextPatchFile(0, true);
    EXPECT_EQ(osc(engine), 6);
    EXPECT_EQ(engine.loadPath(), c);
    EXPECT_EQ(engine.getSynGloIns()->getParaVal(0, SynGloInsPara::Program), 2);

    // Stepping back from the last file loads B, so the end check stops only forward steps from
    // there.
    engine.nextPatchFile(0, false);
    EXPECT_EQ(osc(engine), 20);
}

TEST_F(PresetFiles, NextPatchFileWithAnEmptyListDoesNothing)
{
    sound(5, 5);
    // No file has been loaded, so the list is empty in both directions.
    engine.nextPatchFile(0, true);
    engine.nextPatchFile(0, false);
    EXPECT_EQ(osc(engine), 5);
    EXPECT_EQ(engine.loadPath(), "");
}

// ---------------------------------------------------------------------------
// Default preset, bank root, last loaded

TEST_F(PresetFiles, GetDefPresetWithAStoredEmptyTakesTheFallbackAndStoresIt)
{
    // The bank root is two folders above the preset: .../Root/Bank/First.fxp gives .../Root.
    const Path_c fallback(dir.path() + "/Root/Bank/First.fxp");
    EXPECT_EQ(engine.getDefPreset(fallback, true).getString(), fallback.getString());
    Path_c stored;
    sys().getParaPath(0, SysGloPara::DefaultPresetPath, &stored);
    EXPECT_EQ(stored.getString(), fallback.getString());
    EXPECT_EQ(engine.getBankRoot().getString(), dir.path() + "/Root");
}

TEST_F(PresetFiles, AStoredDefaultPresetIsKeptOnlyWhenAskedTo)
{
    const Path_c stored(dir.path() + "/Root/Bank/Stored.fxp");
    const Path_c fallback(dir.path() + "/Other/Bank/First.fxp");
    engine.setDefPreset(stored);

    // With true, the stored default wins and the root comes from it. With false, the fallback
    // replaces the stored value and the root moves to .../Other.
    EXPECT_EQ(engine.getDefPreset(fallback, true).getString(), stored.getString());
    EXPECT_EQ(engine.getBankRoot().getString(), dir.path() + "/Root");
    EXPECT_EQ(engine.getDefPreset(fallback, false).getString(), fallback.getString());
    EXPECT_EQ(engine.getBankRoot().getString(), dir.path() + "/Other");
    Path_c now;
    sys().getParaPath(0, SysGloPara::DefaultPresetPath, &now);
    EXPECT_EQ(now.getString(), fallback.getString());
}

TEST_F(PresetFiles, ForceBankPathFindsTheBankUnderThisMachinesRoot)
{
    Path_c path("/elsewhere/presets/Bank B/Pad.fxp");
    engine.ForceBankPath(path);
    // No default preset is stored yet, so no root is known.
    EXPECT_EQ(path.getString(), "/elsewhere/presets/Bank B/Pad.fxp") << "no root known: unchanged";

    // This default makes dir/Root the root. The path keeps its last two parts, "Bank B/Pad.fxp",
    // under that root.
    engine.setDefPreset(Path_c(dir.path() + "/Root/Bank A/Default.fxp"));
    engine.ForceBankPath(path);
    EXPECT_EQ(path.getString(), dir.path() + "/Root/Bank B/Pad.fxp");

    Path_c empty;
    engine.ForceBankPath(empty);
    EXPECT_TRUE(empty.empty());
}

TEST_F(PresetFiles, TheLastLoadedPresetIsTheLoadPathSetting)
{
    engine.setLastLoadedPreset(0, Path_c(""));
    EXPECT_EQ(engine.getLastLoadedPreset(0).getString(), "");
    engine.setLastLoadedPreset(0, Path_c(at("X.fxp")));
    EXPECT_EQ(engine.getLastLoadedPreset(0).getString(), at("X.fxp"));
    // Instrument 5 does not exist among this engine's instruments and is clamped, so it reads the
    // same setting as instrument 0.
    EXPECT_EQ(engine.getLastLoadedPreset(5).getString(), at("X.fxp")) << "the instrument is clamped";
}

// ---------------------------------------------------------------------------
// Start-up presets

TEST_F(PresetFiles, StartupLoadsTheFirstFileAndMakesItTheDefault)
{
    const std::string a = save("A.fxp", 10);
    save("B.fxp", 20);
    sound(1, 1);
    // A is the first file in name order. Because the stored default is the fixture's value, A is
    // loaded and also stored as the new default.
    engine.loadStartupPatchesFrom(Path_c(bank), true);
    EXPECT_EQ(osc(engine), 10);
    EXPECT_EQ(engine.loadPath(), a);
    EXPECT_TRUE(engine.isChunkLoaded());
    Path_c def;
    sys().getParaPath(0, SysGloPara::DefaultPresetPath, &def);
    EXPECT_EQ(def.getString(), a);
}

TEST_F(PresetFiles, StartupKeepsAStoredDefaultAndTakesARelativeFolderInTheDataFolder)
{
    // The data folder: $XDG_DATA_HOME/Vendrax.
    const std::string presets = dir.path() + "/data/Vendrax/Presets/Bank";
    fs::create_directories(presets);
    save("A.fxp", 10);
    const std::string b = save("B.fxp", 20);
    fs::copy_file(at("A.fxp"), presets + "/A.fxp");
    fs::copy_file(b, presets + "/B.fxp");
    // The stored default names B in the data folder. The fresh engine is given a relative folder,
    // resolves it there and loads B rather than the first file.
    engine.setDefPreset(Path_c(presets + "/B.fxp"));

    PresetTestEngine fresh;
    fresh.loadStartupPatchesFrom(Path_c("Presets/Bank"), true);
    EXPECT_EQ(osc(fresh), 20);
    EXPECT_EQ(fresh.loadPath(), presets + "/B.fxp");
    EXPECT_EQ(fresh.getPrgList(0)->getCount(), 2u);
}

TEST_F(PresetFiles, StartupFromAnEmptyFolderLoadsNothing)
{
    fs::create_directories(dir.path() + "/Empty");
    sound(1, 1);
    engine.loadStartupPatchesFrom(Path_c(dir.path() + "/Empty"), true);
    EXPECT_EQ(osc(engine), 1);
    EXPECT_EQ(engine.loadPath(), "");
    // The chunk-loaded flag is set even though no file was found.
    EXPECT_TRUE(engine.isChunkLoaded());
}

TEST_F(PresetFiles, ADamagedFirstStartupPresetIsReportedAndItsSlotDoesNotClaimTheSound)
{
    // The first file of the start-up folder does not load: the instrument
    // keeps its initial sound, the standard error stream says which file,
    // and the host is not shown the sound under that file's name. The panel
    // comes at most once for the whole process: a host scanning plug-ins
    // opens instance after instance.
    const std::string good = save("B.fxp", 20);
    // header holds the whole good file, not only its 60-byte header; the cases below cut or patch
    // it.
    std::string header;
    {
        std::ifstream in(good, std::ios::binary);
        header.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(header.size(), HeaderBytes);
    // Writes the size word at offset 56, most significant byte first, the same layout
    // putBigEndianAt produces.
    auto withSize = [&](uint32_t size) {
        std::string bytes = header;
        for (int i = 0; i < 4; ++i)
            bytes[56 + i] = static_cast<char>(size >> (24 - 8 * i));
        return bytes;
    };
    // A linear congruential step from the fixed seed 12345 gives the same bytes on every run; the
    // top byte of each state is kept.
    std::string noise(header.size(), '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated", header.substr(0, header.size() - 7)},
        {"a size field of 0x7fffffff", withSize(0x7fffffffu)},
        {"a WAV file renamed", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(64, '\1')},
        {"random bytes", noise},
    };
    size_t panels = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A.fxp sorts before B.fxp, so each damaged version is the first file start-up tries.
        TestSupport::writeFile(at("A.fxp"), c.bytes); // first in the folder
        PresetTestEngine fresh;
        // Each fresh engine gets the fixture's default value, so start-up takes the folder's first
        // file rather than a stored default.
        fresh.getSysGlo()->setParaPath(0, SysGloPara::DefaultPresetPath, Path_c("empty"));
        sound(fresh, 1, 1);
        testing::internal::CaptureStderr();
        // Unlike the other start-up tests, false is passed here; the checks below cover only the
        // sound, the load path, the error text and the list.
        fresh.loadStartupPatchesFrom(Path_c(bank), false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(osc(fresh), 1) << "the initial sound stays";
        EXPECT_EQ(fresh.loadPath(), "");
        EXPECT_NE(err.find(at("A.fxp") + " could not be read"), std::string::npos) << err;
        EXPECT_NE(err.find("nothing was changed"), std::string::npos) << err;
        char name[64] = {};
        // Reads the name the host would show for the current program.
        fresh.getProgramNameIndexed(0, fresh.getCurProgramIdx(false), name);
        EXPECT_STRNE(name, "A") << "the sound is not shown under the name of the file that did not load";
        EXPECT_EQ(fresh.getPrgList(0)->getCount(), 2u) << "the folder's programs stay offered";
        // Panels are counted over all cases, since the limit of one holds for the whole process.
        for (const Message& m : fresh.takeMessages()) {
            ++panels;
            EXPECT_EQ(m.title, "Vendrax Load Error");
            EXPECT_EQ(m.text.rfind("This preset could not be loaded!\n" + at("A.fxp"), 0), 0u) << m.text;
        }
    }
    EXPECT_LE(panels, 1u) << "one panel at most per process";
}

// ---------------------------------------------------------------------------
// The instrument's file menu

TEST_F(PresetFiles, TheClipboardCarriesAProgramFromOneEngineToAnother)
{
    // A writable array, because handleInstFileIO takes a non-const char pointer.
    char name[] = "Synth";
    PresetTestEngine other;
    sound(11, 22);
    engine.handleInstFileIO(0, tpfioCopy1, name);
    sound(other, 1, 2);
    // The paste goes into a second engine, so the copy must outlive the engine it came from.
    other.handleInstFileIO(0, tpfioPaste1, name);
    EXPECT_EQ(osc(other), 11);
    EXPECT_EQ(glo(other), 22);

    // A later copy replaces the clipboard; a paste does not empty it.
    sound(33, 44);
    engine.handleInstFileIO(0, tpfioCopy1, name);
    sound(other, 1, 2);
    other.handleInstFileIO(0, tpfioPaste1, name);
    EXPECT_EQ(osc(other), 33);
    sound(other, 1, 2);
    other.handleInstFileIO(0, tpfioPaste1, name);
    EXPECT_EQ(osc(other), 33);

    // A null name still pastes the held program.
    other.handleInstFileIO(0, tpfioPaste1, nullptr);
    EXPECT_EQ(osc(other), 33);
}

TEST_F(PresetFiles, TheFileMenuSavesAndLoadsThroughTheDialog)
{
    std::vector<std::vector<std::string>> asked;
    const std::string chosen = at("Menu.fxp");
    // The runner stands in for the real file panel: it records each panel's arguments and answers
    // every one with acceptance and the chosen path.
    FileDialog_c::setPanelRunner([&](const std::vector<std::string>& arguments) {
        asked.push_back(arguments);
        return FileDialog_c::PanelAnswer{true, chosen};
    });
    char name[] = "Synth";
    sound(12, 13);
    // The dialogs wait on the panel thread; the file is written and read
    // in the idle round that gets the answer.
    engine.handleInstFileIO(0, tpfioSave, name);
    // The save happens only once answerPanels returns true; the file's existence is the proof.
    ASSERT_TRUE(TestSupport::answerPanels(engine.getPanels()));
    ASSERT_TRUE(fs::exists(chosen));
    sound(1, 1);
    engine.handleInstFileIO(0, tpfioLoad, name);
    EXPECT_EQ(osc(engine), 1) << "nothing is read before the answer";
    ASSERT_TRUE(TestSupport::answerPanels(engine.getPanels()));
    EXPECT_EQ(osc(engine), 12);
    EXPECT_EQ(glo(engine), 13);

    ASSERT_EQ(asked.size(), 2u);
    for (const auto& arguments : asked) {
        std::string line;
        for (const std::string& a : arguments)
            line += a + " ";
        // Both dialogs carry the name passed to handleInstFileIO, here "Synth", in "Synth
        // Parameters".
        EXPECT_NE(line.find("Synth Parameters"), std::string::npos) << line;
    }
    Vdx::String_c folder;
    // The folder of the chosen file is remembered under a key built from the passed name, and it
    // equals the bank folder.
    EXPECT_TRUE(OsLib_c::recallStringCore("PstTest_FXP_Synth", &folder));
    EXPECT_EQ(folder, bank);
}

} // namespace
