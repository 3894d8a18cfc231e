// What the instrument's writers do with each kind of name the user may give
// them: the save of SaveFile_c (under the program, module and sample
// exports), Disk_c::copyFileTo (samples copied into a program's folder) and
// the preferences store. None of them ever replaces what is not a regular
// file: a link stays a link and the file it leads to is saved; a dangling
// link, a folder that takes no new file, a pipe and a device are refused.
#include "Disk.h"
#include "OsLib.h"
#include "SaveFile.h"
#include "SaveNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using TestSupport::kindOf;
using TestSupport::MadeName;
using TestSupport::NameKind;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
using Tool::Disk::Path_c;

namespace {

const std::string NewBytes = "the new bytes, whole\n";

Path_c sys(const std::string& text)
{
    return Path_c::fromSystem(Vdx::String_c(text));
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

const std::string PrefsLeaf = std::string(OsLib_c::BundleIdentifier) + ".prefs";

} // namespace

TEST(SaveNames, InstrumentWritersNeverReplaceWhatIsNotARegularFile)
{
    const TestSupport::SaveWriter writers[] = {
        {"the save under the program, module and sample exports",
         [](const TempDir& dir) { return dir.file("names/Saved.fxp"); },
         [](const TempDir&, const std::string& name) {
             return SaveFile_c::saveWhole(name, NewBytes.data(), NewBytes.size(), SaveFile_c::Special::Refuse);
         },
         [](const std::string& bytes) { return bytes == NewBytes; }},
        {"Disk_c::copyFileTo",
         [](const TempDir& dir) { return dir.file("names/kick.wav"); },
         [](const TempDir& dir, const std::string& name) {
             std::filesystem::create_directories(dir.file("source"));
             writeFile(dir.file("source/kick.wav"), NewBytes);
             Disk_c disk;
             const Path_c copied = disk.copyFileTo(sys(dir.file("source/kick.wav")),
                                                   sys(std::filesystem::path(name).parent_path().string()),
                                                   [](const Path_c&) { return true; });
             return !copied.empty();
         },
         [](const std::string& bytes) { return bytes == NewBytes; }},
        {"the preferences store",
         [](const TempDir& dir) { return dir.file("config/Vendrax/" + PrefsLeaf); },
         [](const TempDir&, const std::string&) { return OsLib_c::remindLong("SavedKind", 7); },
         [](const std::string& bytes) { return bytes.find("\nn SavedKind=7\n") != std::string::npos; },
         {PrefsLeaf + ".lock"}},
    };
    for (const TestSupport::SaveWriter& w : writers)
        TestSupport::expectSavesNeverReplaceWhatIsNotARegularFile(w);
}

TEST(SaveNames, RefusalsSayWhyInAFewWords)
{
    TempDir dir;
    const struct
    {
        NameKind kind;
        const char* words;
    } cases[] = {
        {NameKind::DanglingLink, "which does not exist"},
        {NameKind::LockedFolder, "/proc/"},
        {NameKind::Pipe, "a named pipe, not a regular file"},
        {NameKind::Device, "a device, not a regular file"},
    };
    int made = 0;
    for (const auto& c : cases) {
        const MadeName n = TestSupport::makeName(c.kind, dir.file("name" + std::to_string(made++)), dir.file("targets"));
        if (!n.skip.empty())
            continue;
        SCOPED_TRACE(n.name);
        std::string why;
        EXPECT_FALSE(SaveFile_c::saveWhole(n.name, "x", 1, SaveFile_c::Special::Refuse, &why));
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
    std::string why;
    EXPECT_FALSE(SaveFile_c::saveWhole(dir.file("no-folder/x"), "x", 1, SaveFile_c::Special::Refuse, &why));
    EXPECT_EQ(why, "its folder " + dir.file("no-folder") + " does not exist");
    EXPECT_FALSE(SaveFile_c::saveWhole(dir.path(), "x", 1, SaveFile_c::Special::Refuse, &why));
    EXPECT_EQ(why, "a folder, not a file");
}

TEST(SaveNames, TwoSavesToOneNameAtOnceEachLeaveAWholeFile)
{
    // Each save has a temporary file of its own: whichever renames last
    // wins, and the name never holds a mix of the two.
    TempDir dir;
    const std::string name = dir.file("Shared.fxp");
    const std::string a(1 << 18, 'a');
    const std::string b(3 << 16, 'b');
    constexpr int Rounds = 40;
    for (int round = 0; round < Rounds; ++round) {
        bool savedA = false, savedB = false;
        std::thread other([&] { savedB = SaveFile_c::saveWhole(name, b.data(), b.size(), SaveFile_c::Special::Refuse); });
        savedA = SaveFile_c::saveWhole(name, a.data(), a.size(), SaveFile_c::Special::Refuse);
        other.join();
        ASSERT_TRUE(savedA && savedB) << "round " << round;
        const std::string now = readFile(name);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " mixed bytes";
        ASSERT_EQ(namesIn(dir.path()), std::set<std::string>{"Shared.fxp"}) << "round " << round;
    }
}

TEST(SaveNames, AReplacementKeepsTheModeAndANewFileTakesTheUmask)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const struct
    {
        const char* what;
        bool exists;
        mode_t oldMode;
        mode_t newMode;
        mode_t expected;
    } cases[] = {
        {"private target stays private", true, 0600, 0666, 0600},
        {"group-writable target keeps its bits", true, 0664, 0600, 0664},
        {"a new file as any program makes one", false, 0, 0666, mode_t(0666 & ~mask)},
        {"a new private file", false, 0, 0600, mode_t(0600 & ~mask)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.file("preset.fxp");
        if (c.exists) {
            writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
        }
        ASSERT_TRUE(SaveFile_c::saveWhole(target, "new", 3, SaveFile_c::Special::Refuse, nullptr, c.newMode));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(readFile(target), "new");
    }
}

TEST(SaveNames, AnAbandonedSaveLeavesTheOldFileAndNothingElse)
{
    TempDir dir;
    const std::string target = dir.file("kept.fxp");
    writeFile(target, "old");
    {
        SaveFile_c save;
        ASSERT_TRUE(save.open(target, SaveFile_c::Special::Refuse));
        ASSERT_EQ(::write(save.descriptor(), "half", 4), 4);
    } // dropped before commit
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"kept.fxp"});
}
