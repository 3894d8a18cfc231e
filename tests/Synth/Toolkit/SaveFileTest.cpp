// What the instrument's writers do with each kind of name the user may give
// them: the save of SaveFile_c (under the program, module and sample
// exports), Disk_c::copyFileTo (samples copied into a program's folder) and
// the preferences store. None of them ever replaces what is not a regular
// file: a link stays a link and the file it leads to is saved; a dangling
// link, a folder that takes no new file, a pipe and a device are refused.
// And how a save lasts: the folder synced after the rename, a replaced
// file's owner kept, a name taken at the last moment left as it is.
#include "Disk.h"
#include "OsLib.h"
#include "SaveFile.h"
#include "SaveNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <linux/capability.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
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
        {NameKind::LockedFolder, "cannot be written to: "},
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
        bool saved = true;
        ASSERT_EQ(TestSupport::whileLocked(n, [&] {
                      saved = SaveFile_c::saveWhole(n.name, "x", 1, SaveFile_c::Special::Refuse, &why);
                  }),
                  "");
        EXPECT_FALSE(saved);
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
        EXPECT_NE(why.find(n.locked), std::string::npos) << "names the folder: " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
    std::string why;
    EXPECT_FALSE(SaveFile_c::saveWhole(dir.file("no-folder/x"), "x", 1, SaveFile_c::Special::Refuse, &why));
    EXPECT_EQ(why, "its folder " + dir.file("no-folder") + " does not exist");
    EXPECT_FALSE(SaveFile_c::saveWhole(dir.path(), "x", 1, SaveFile_c::Special::Refuse, &why));
    EXPECT_EQ(why, "a folder, not a file");
}

TEST(SaveNames, TwoSavesToOneNameAtOnceNeverMixNorReplaceEachOther)
{
    // Each save has a temporary file of its own and puts it in place only
    // while the name still holds what it found there: the first to finish
    // wins, and a save begun before that fails saying so, instead of
    // replacing the other's file unseen. The name never holds a mix.
    TempDir dir;
    const std::string name = dir.file("Shared.fxp");
    const std::string a(1 << 18, 'a');
    const std::string b(3 << 16, 'b');
    constexpr int Rounds = 40;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool savedA = false, savedB = false;
        std::string whyA, whyB;
        std::thread other(
            [&] { savedB = SaveFile_c::saveWhole(name, b.data(), b.size(), SaveFile_c::Special::Refuse, &whyB); });
        savedA = SaveFile_c::saveWhole(name, a.data(), a.size(), SaveFile_c::Special::Refuse, &whyA);
        other.join();
        ASSERT_TRUE(savedA || savedB) << whyA << " / " << whyB;
        for (const std::string* why : {&whyA, &whyB}) {
            if (!why->empty()) {
                EXPECT_NE(why->find("while this one was being written"), std::string::npos) << *why;
            }
        }
        const std::string now = readFile(name);
        ASSERT_TRUE((now == a && savedA) || (now == b && savedB)) << now.size() << " bytes, not a saved file's";
        ASSERT_EQ(namesIn(dir.path()), std::set<std::string>{"Shared.fxp"});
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

namespace {

// Sets SaveFile_c's seams for the life of the object.
class SeamsInUse
{
public:
    explicit SeamsInUse(const SaveFile_c::Seams& seams) { SaveFile_c::setSeams(&seams); }
    ~SeamsInUse() { SaveFile_c::setSeams(nullptr); }
    SeamsInUse(const SeamsInUse&) = delete;
    SeamsInUse& operator=(const SeamsInUse&) = delete;
};

// What the counting sync saw, and what it makes a folder's sync answer.
struct SyncLog
{
    std::string target;       // the saved file's name
    std::string bytes;        // what the save writes
    int fileSyncs = 0;        // of the new file, before the rename
    int folderSyncs = 0;
    int folderSyncsEarly = 0; // of the folder while the name did not hold the new bytes yet
    int folderError = 0;      // errno a folder's sync fails with; 0: the system's sync
} syncLog;

int countingSync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ++syncLog.folderSyncs;
        syncLog.folderSyncsEarly += readFile(syncLog.target) != syncLog.bytes;
        if (syncLog.folderError) {
            errno = syncLog.folderError;
            return -1;
        }
    } else {
        ++syncLog.fileSyncs;
    }
    return ::fsync(fd);
}

// Called just before a commit's rename: what the case does to the name then.
std::function<void(const std::string& file)> lastMoment;

void atTheLastMoment(const std::string&, const std::string& file)
{
    lastMoment(file);
}

// A file system that takes no rename that never replaces (as a network
// file system may): the save falls back to a hard link.
int refuseNoReplace(const char* from, const char* to, unsigned flags)
{
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

} // namespace

TEST(SaveFile, TheFolderIsSyncedOnceTheNewFileIsInPlace)
{
    // Without the folder's sync a rename may be lost to a crash or a power
    // loss, and the name hold nothing, or the old file, again. A sync that
    // fails once the file is in place says so; a file system that cannot
    // sync a folder (EINVAL) is no failure.
    const struct
    {
        const char* what;
        bool exists;
        int folderError;
        bool saved;
        const char* error;
    } cases[] = {
        {"a new file", false, 0, true, ""},
        {"a replaced file", true, 0, true, ""},
        {"a folder whose sync fails", true, EIO,
         false, "the new file is in place, but its folder could not be synced to the disk: Input/output error"},
        {"a new file in a folder whose sync fails", false, EIO,
         false, "the new file is in place, but its folder could not be synced to the disk: Input/output error"},
        {"a file system that cannot sync a folder", true, EINVAL, true, ""},
    };
    SaveFile_c::Seams seams;
    seams.fsync = countingSync;
    const SeamsInUse inUse(seams);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        syncLog = SyncLog{dir.file("saved.fxp"), NewBytes};
        syncLog.folderError = c.folderError;
        if (c.exists)
            writeFile(syncLog.target, "old");
        std::string why;
        EXPECT_EQ(SaveFile_c::saveWhole(syncLog.target, NewBytes.data(), NewBytes.size(), SaveFile_c::Special::Refuse,
                                        &why),
                  c.saved);
        EXPECT_EQ(why, c.error);
        EXPECT_GE(syncLog.fileSyncs, 1) << "the new file went to the disk";
        EXPECT_EQ(syncLog.folderSyncs, 1);
        EXPECT_EQ(syncLog.folderSyncsEarly, 0) << "the folder was synced before the rename";
        EXPECT_EQ(readFile(syncLog.target), NewBytes);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"saved.fxp"});
    }
}

TEST(SaveFile, AReplacedFileKeepsItsOwnerGroupAndModeAndIsANewFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file another user's owner and group";
    const struct
    {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {
        {"another user's private file", 65534, 65534, 0640},
        {"set-group-ID bits survive the change of owner", 65534, 65534, 02750},
        {"root's file of another group", 0, 65534, 0604},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.file("shared.fxp");
        writeFile(target, "old");
        ASSERT_EQ(::chown(target.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        // A hard link to the old file keeps the old bytes: the saved name
        // is a new file.
        ASSERT_EQ(::link(target.c_str(), dir.file("hard-link").c_str()), 0);
        std::string why;
        ASSERT_TRUE(SaveFile_c::saveWhole(target, NewBytes.data(), NewBytes.size(), SaveFile_c::Special::Refuse,
                                          &why))
            << why;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(readFile(target), NewBytes);
        EXPECT_EQ(readFile(dir.file("hard-link")), "old");
    }
}

TEST(SaveFile, AnOwnerTheSaverMayNotGiveRefusesTheSaveBeforeAnythingIsWritten)
{
    // Seen by the plan (another user's file) or only once the new file's
    // owner is set (root without the right to give files away): either way
    // the old file and its owner stay, and the save says why.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need files of two users in a folder both may write to";
    const struct
    {
        const char* what;
        uid_t owner; // of the file the save would replace
        bool asNobody; // the save as user 65534; else as root without CAP_CHOWN
        const char* error;
    } cases[] = {
        {"another user's file", 0, true,
         "its owner 0:0 cannot be given to a new file by this user: Operation not permitted"},
        {"root that may not give a file away", 65534, false,
         "its owner 65534:65534 cannot be given to a new file by this user: Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.file("shared");
        const std::string target = folder + "/theirs.fxp";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        writeFile(target, "theirs");
        ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
        ASSERT_EQ(::chown(target.c_str(), c.owner, c.owner), 0);
        // On a thread of its own: the raw system calls change only the
        // calling thread's identity and rights, not the test process's.
        std::string skip, why;
        bool saved = true;
        std::thread saver([&] {
            if (c.asNobody) {
                if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
                    ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
                    skip = std::string("cannot become user 65534: ") + std::strerror(errno);
                else if (::access(folder.c_str(), W_OK | X_OK) != 0)
                    skip = "user 65534 cannot reach the test's folder " + folder + ": " + std::strerror(errno);
            } else {
                __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
                __user_cap_data_struct data[2] = {};
                if (::syscall(SYS_capget, &header, data) != 0)
                    skip = std::string("capget: ") + std::strerror(errno);
                data[0].effective &= ~(1u << CAP_CHOWN);
                if (skip.empty() && ::syscall(SYS_capset, &header, data) != 0)
                    skip = std::string("cannot give up CAP_CHOWN: ") + std::strerror(errno);
            }
            if (skip.empty())
                saved = SaveFile_c::saveWhole(target, NewBytes.data(), NewBytes.size(), SaveFile_c::Special::Refuse,
                                              &why);
        });
        saver.join();
        if (!skip.empty()) {
            std::cout << "[ skipped  ] " << c.what << ": " << skip << "\n";
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(why, c.error);
        EXPECT_EQ(readFile(target), "theirs");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"theirs.fxp"});
    }
}

TEST(SaveFile, ANameTakenJustBeforeTheRenameStaysAsItIs)
{
    // Just before the rename the name must still hold the file the save
    // found there (or nothing, for a new file). Whatever took it meanwhile
    // stays, a link above all (a rename would put a regular file in its
    // place), and the save fails saying so.
    const struct
    {
        const char* what;
        bool exists;
        bool refuseNoReplace; // the file system takes no rename that never replaces
        std::function<void(const std::string& file, const TempDir& dir)> take;
        const char* kind; // what the name is then, and stays
    } cases[] = {
        {"the file swapped for a link", true, false,
         [](const std::string& file, const TempDir& dir) {
             std::filesystem::remove(file);
             std::filesystem::create_symlink(dir.file("elsewhere"), file);
         },
         "link"},
        {"the file replaced by another file", true, false,
         [](const std::string& file, const TempDir& dir) {
             writeFile(dir.file("theirs"), "theirs");
             std::filesystem::rename(dir.file("theirs"), file);
         },
         "file"},
        {"the file removed", true, false,
         [](const std::string& file, const TempDir&) { std::filesystem::remove(file); }, "missing"},
        {"a new name taken by a file", false, false,
         [](const std::string& file, const TempDir&) { writeFile(file, "theirs"); }, "file"},
        {"a new name taken by a dangling link", false, false,
         [](const std::string& file, const TempDir& dir) {
             std::filesystem::create_symlink(dir.file("nowhere"), file);
         },
         "link"},
        {"a new name taken by a file, on a file system without the flag", false, true,
         [](const std::string& file, const TempDir&) { writeFile(file, "theirs"); }, "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.file("taken.fxp");
        writeFile(dir.file("elsewhere"), "elsewhere");
        if (c.exists)
            writeFile(target, "old");
        lastMoment = [&](const std::string& file) { c.take(file, dir); };
        SaveFile_c::Seams seams;
        seams.beforeRename = atTheLastMoment;
        if (c.refuseNoReplace)
            seams.renameat2 = refuseNoReplace;
        std::set<std::string> left;
        std::string why;
        {
            const SeamsInUse inUse(seams);
            EXPECT_FALSE(SaveFile_c::saveWhole(target, NewBytes.data(), NewBytes.size(), SaveFile_c::Special::Refuse,
                                               &why));
        }
        EXPECT_EQ(why, "the name was given to another file while this one was being written; that one stays as it is");
        EXPECT_EQ(kindOf(target), c.kind);
        if (std::string(c.kind) == "file") {
            EXPECT_EQ(readFile(target), "theirs");
        }
        EXPECT_EQ(readFile(dir.file("elsewhere")), "elsewhere") << "nothing was written where a link leads";
        for (const std::string& name : namesIn(dir.path()))
            EXPECT_NE(name[0], '.') << "a temporary file stayed: " << name;
    }
    lastMoment = nullptr;
}

TEST(SaveFile, AFileSystemWithoutARenameThatNeverReplacesStillMakesANewName)
{
    // The hard link it falls back to never replaces either; the temporary
    // name goes once the link is made.
    SaveFile_c::Seams seams;
    seams.renameat2 = refuseNoReplace;
    const SeamsInUse inUse(seams);
    TempDir dir;
    const std::string target = dir.file("new.fxp");
    std::string why;
    ASSERT_TRUE(SaveFile_c::saveWhole(target, NewBytes.data(), NewBytes.size(), SaveFile_c::Special::Refuse, &why))
        << why;
    EXPECT_EQ(readFile(target), NewBytes);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << "the temporary name is gone";
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"new.fxp"});
}
