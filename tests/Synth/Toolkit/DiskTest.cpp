/*
 * Exercises Disk_c file objects and the Tool::Disk free functions against real files in a TempDir.
 * It covers line and binary reads, the refusal of pipes, devices and folders, existence and kind
 * queries, copy, compare and delete, folder trees, the per-object current folder, preference and
 * data folders, target names, copying into a folder, and unique temporary files. Each path enters
 * through sys, which converts the test string with Path_c::fromSystem. ScriptedPanels and Replies
 * play the user: the first answers OS panels through OsLib_c's hook for its lifetime, the second
 * gives copyFileTo a replace callback, and both record what was asked. Tests that change
 * privileges or the working folder do so in a forked child, so the test process keeps its own.
 */
#include "Disk.h"
#include "OsLib.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Tool::Disk::Extension_c;
using Tool::Disk::Path_c;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

// Every path given to the code under test goes through Path_c::fromSystem, as a path read from the
// system would.
Path_c sys(const std::string& text)
{
    return Path_c::fromSystem(Vdx::String_c(text));
}

// Lists a folder's entry names without "." and "..", sorted so the result does not depend on
// readdir's order. A folder that cannot be opened gives an empty list.
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Answers every panel with a fixed answer and records what was asked.
struct ScriptedPanels
{
    explicit ScriptedPanels(bool answer)
    {
        // The hook captures this, so the object must stay where it is while the hook is installed.
        // Each panel call appends its title, message and ask flag, and returns the fixed answer.
        OsLib_c::setPanelHook([this, answer](const std::string& title, const std::string& message, bool ask) {
            asked.push_back({title, message, ask});
            return answer;
        });
    }
    // Clearing the hook with an empty function keeps later panels from calling into a destroyed
    // object.
    ~ScriptedPanels() { OsLib_c::setPanelHook({}); }

    struct Panel { std::string title, message; bool ask; };
    std::vector<Panel> asked;
};

// The caller's answers to "replace this file?": each target asked is noted.
struct Replies
{
    explicit Replies(bool a) : answer(a) {}
    // The returned callback captures this, so the Replies must outlive every use of it. Each call
    // records the target's path and returns the fixed answer.
    Disk_c::ReplaceAnswers_t answers()
    {
        return [this](const Path_c& target) {
            asked.push_back(target.getString());
            return answer;
        };
    }
    bool answer;
    std::vector<std::string> asked;
};

} // namespace

TEST(DiskFile, ReadLineEndings)
{
    // Each case gives the file content, the buffer size passed to readLine, and the expected
    // length and text of each line. The length excludes the line ending.
    struct Case { const char* what; std::string content; int size; std::vector<std::pair<int, std::string>> lines; };
    // In the last case a size of 4 holds three characters and the terminator. "abc" fills it, then
    // "def" does, and the newline still unread after "def" comes back as an empty line of length 0
    // before the end.
    const Case cases[] = {
        {"CR LF", "abc\r\nx\r\n", 64, {{3, "abc"}, {1, "x"}}},
        {"LF", "abc\n\nz\n", 64, {{3, "abc"}, {0, ""}, {1, "z"}}},
        {"no final newline", "abc\nlast", 64, {{3, "abc"}, {4, "last"}}},
        {"lone CR at the end", "abc\r", 64, {{3, "abc"}}},
        {"bare line feed", "\n", 64, {{0, ""}}},
        {"empty file", "", 64, {}},
        {"line longer than the buffer", "abcdef\n", 4, {{3, "abc"}, {3, "def"}, {0, ""}}},
    };
    // One folder serves all cases. Each case rewrites lines.txt and opens it with a fresh Disk_c,
    // so no read position carries over.
    TempDir dir;
    for (const Case& c : cases) {
        writeFile(dir.file("lines.txt"), c.content);
        Disk_c disk;
        ASSERT_TRUE(disk.open(sys(dir.file("lines.txt")), true, false)) << c.what;
        char buffer[64];
        for (const auto& [length, text] : c.lines) {
            EXPECT_EQ(disk.readLine(buffer, c.size), length) << c.what;
            EXPECT_EQ(std::string(buffer), text) << c.what;
        }
        // End of file answers -2, which differs from the -1 for no open file, and a second call at
        // the end gives -2 again.
        EXPECT_EQ(disk.readLine(buffer, c.size), -2) << c.what << ": end of file";
        EXPECT_EQ(disk.readLine(buffer, c.size), -2) << c.what << ": stays at the end";
    }
}

TEST(DiskFile, ReadsAndWritesAndReportsNoFile)
{
    TempDir dir;
    const Path_c path = sys(dir.file("data.bin"));
    Disk_c disk;
    // Every read and write without an open file answers -1.
    char buffer[16];
    int value = 0;
    EXPECT_EQ(disk.readBuffer(buffer, 4), -1);
    EXPECT_EQ(disk.writeBuffer(buffer, 4), -1);
    EXPECT_EQ(disk.readInt(&value), -1);
    EXPECT_EQ(disk.readLong(&value), -1);
    EXPECT_EQ(disk.readLine(buffer, sizeof(buffer)), -1);
    // An empty path and a missing file are both refused for reading.
    EXPECT_FALSE(disk.open(Path_c(), true, true));
    EXPECT_FALSE(disk.open(sys(dir.file("missing")), true, true));
    // The name holds a NUL and is opened for writing (second argument false). The open must fail
    // rather than create a file named a.
    EXPECT_FALSE(disk.open(sys(dir.file("a") + std::string(1, '\0') + "b"), false, true)); // never a shorter name

    ASSERT_TRUE(disk.open(path, false, true));
    // Two ints make 8 bytes and "xy" adds 2 more, so the file holds the 10 bytes checked after
    // close.
    const int words[] = {0x01020304, -5};
    EXPECT_EQ(disk.writeBuffer(words, sizeof(words)), 8);
    EXPECT_EQ(disk.writeBuffer("xy", 2), 2);
    EXPECT_TRUE(disk.close());
    EXPECT_EQ(readFile(path.c_str()).size(), 10u);

    ASSERT_TRUE(disk.open(path, true, true));
    // readInt and readLong each consume 4 bytes here. Each returns that count and fills the int,
    // in the order the values were written.
    EXPECT_EQ(disk.readInt(&value), 4);
    EXPECT_EQ(value, 0x01020304);
    EXPECT_EQ(disk.readLong(&value), 4);
    EXPECT_EQ(value, -5);
    value = 77;
    // With two bytes left, a 4-byte read answers -2 and leaves value as it was, 77.
    EXPECT_EQ(disk.readInt(&value), -2); // two bytes left
    EXPECT_EQ(value, 77);
    // After that short read, readBuffer on the still open file answers 0.
    EXPECT_EQ(disk.readBuffer(buffer, 4), 0);
    disk.close();
    // close leaves the object closed but reusable, so reads answer -1 again.
    EXPECT_FALSE(disk.isOpen());
    EXPECT_EQ(disk.readBuffer(buffer, 4), -1);
}

TEST(DiskFile, OpenClosesTheFileOpenedBefore)
{
    TempDir dir;
    Disk_c disk;
    ASSERT_TRUE(disk.open(sys(dir.file("first.txt")), false, false));
    EXPECT_EQ(disk.writeBuffer("kept", 4), 4);
    // Opening the next file must close (and so flush) the first one.
    ASSERT_TRUE(disk.open(sys(dir.file("second.txt")), false, false));
    // first.txt is read while disk still has second.txt open, so the bytes must have reached the
    // file when the second open closed the first.
    EXPECT_EQ(readFile(dir.file("first.txt")), "kept");
}

TEST(DiskFile, OnlyRegularFilesAreOpenedAndNothingWaits)
{
    // A named pipe without a writer would keep a blocking open waiting for
    // ever; a device or a folder is no file either. Each is refused at once,
    // for reading and for writing, and stays what it was.
    TempDir dir;
    const std::string fifo = dir.file("pipe.wav");
    ASSERT_TRUE(TestSupport::makeFifo(fifo));
    ASSERT_EQ(::mkdir(dir.file("folder.wav").c_str(), 0700), 0);
    writeFile(dir.file("plain.wav"), "RIFF");
    // The three names cover a pipe, a folder named like a sound file and a character device.
    const std::string specials[] = {fifo, dir.file("folder.wav"), "/dev/null"};
    // The checks run inside returnsWithoutWaitingOn with the pipe's name. returned, checked after
    // the block, tells whether they came back without waiting on the pipe.
    const bool returned = TestSupport::returnsWithoutWaitingOn(fifo, [&] {
        for (const std::string& name : specials) {
            SCOPED_TRACE(name);
            const Path_c path = sys(name);
            EXPECT_TRUE(Tool::Disk::isSpecialFile(path));
            bool notRegular = false;
            // openRegularForReading answers -1 and also sets the out flag, marking the refusal as
            // one of a non-regular file.
            EXPECT_EQ(Tool::Disk::openRegularForReading(path, &notRegular), -1);
            EXPECT_TRUE(notRegular);
            Disk_c disk;
            for (const bool read : {true, false}) {
                // The same Disk_c is refused for reading and then for writing, and refusedSpecial
                // reports each refusal. A plain write open of /dev/null would otherwise succeed.
                EXPECT_FALSE(disk.open(path, read, true)) << (read ? "read" : "write");
                EXPECT_TRUE(disk.refusedSpecial());
            }
            // Streams, copy and compare refuse the special file too. createIFStream still returns
            // a stream object, just not an open one.
            EXPECT_FALSE(Tool::Disk::createIFStream(path, true)->is_open());
            EXPECT_FALSE(Tool::Disk::copy(path, sys(dir.file("copy"))));
            EXPECT_FALSE(Tool::Disk::compare(path, path));
        }
    });
    EXPECT_TRUE(returned) << "a reader waited on the pipe";
    // stat after the block shows the pipe was neither removed nor replaced by a regular file.
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is still a pipe";

    // A regular file opens as before.
    const Path_c plain = sys(dir.file("plain.wav"));
    EXPECT_FALSE(Tool::Disk::isSpecialFile(plain));
    // A missing path does not count as special.
    EXPECT_FALSE(Tool::Disk::isSpecialFile(sys(dir.file("missing"))));
    // Without the out pointer, the call returns a plain descriptor for a regular file, which the
    // caller must close.
    const int fd = Tool::Disk::openRegularForReading(plain);
    ASSERT_GE(fd, 0);
    char bytes[4] = {};
    EXPECT_EQ(::read(fd, bytes, 4), 4) << "reads block again after the open";
    ::close(fd);
    Disk_c disk;
    EXPECT_TRUE(disk.open(plain, true, true));
    EXPECT_FALSE(disk.refusedSpecial());
}

// exists is three-way: 1 for present, 0 for missing (an empty path included), and -2 for other
// failures, such as a path through a file or a name holding a NUL. getSize answers -1 for anything
// but an existing file.
TEST(DiskQuery, ExistsAndKinds)
{
    TempDir dir;
    writeFile(dir.file("file.wav"), "12345");
    mkdir(dir.file("folder").c_str(), 0755);
    struct Case { std::string path; int exists; bool file; bool folder; int64_t size; };
    const Case cases[] = {
        {dir.file("file.wav"), 1, true, false, 5},
        {dir.file("folder"), 1, false, true, -2}, // size of a folder not checked
        {dir.file("missing"), 0, false, false, -1},
        {dir.file("file.wav/inside"), -2, false, false, -1}, // a path through a file: other failure
        {dir.file("a") + std::string(1, '\0'), -2, false, false, -1},
        {"", 0, false, false, -1},
    };
    for (const Case& c : cases) {
        const Path_c p = sys(c.path);
        EXPECT_EQ(Tool::Disk::exists(p), c.exists) << c.path;
        EXPECT_EQ(Tool::Disk::isFile(p), c.file) << c.path;
        EXPECT_EQ(Tool::Disk::isDirectory(p), c.folder) << c.path;
        // A size of -2 in the table means the size is not checked.
        if (c.size != -2) {
            EXPECT_EQ(Tool::Disk::getSize(p), c.size) << c.path;
        }
    }
}

// Access denied must answer -1, never 0: a caller must not take a locked file
// for a missing one. Root passes every permission check, so as root the probe
// runs in a child that has given up its privileges.
TEST(DiskQuery, ExistsAnswersAccessDenied)
{
    TempDir dir;
    // Mode 0755 on the temporary folder lets the unprivileged child reach open.wav, so only locked
    // is closed to it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    writeFile(locked + "/kick.wav", "x");
    writeFile(dir.file("open.wav"), "x");

    // Packs both three-way answers into one exit status. Each answer is shifted by 2 into 0..3, so
    // denied -1 and visible 1 give 1*10 + 3 = 13.
    auto probe = [&] {
        const int denied = Tool::Disk::exists(sys(locked + "/kick.wav"));
        const int visible = Tool::Disk::exists(sys(dir.file("open.wav")));
        return (denied + 2) * 10 + (visible + 2);
    };
    if (geteuid() != 0) {
        // Mode 0 removes search permission on locked, so kick.wav can no longer be looked up. The
        // mode is restored before the check so the folder stays usable.
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        const int code = probe();
        chmod(locked.c_str(), 0700);
        EXPECT_EQ(code, 13); // denied -1, visible 1
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group must be dropped before the user, because once setuid leaves root, setgid is no
        // longer permitted. Exit code 99 marks a failed drop.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        _exit(probe());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "could not drop privileges to uid 65534";
    // 11 is 1*10 + 1, meaning both answers were -1. The child could not reach even the open file,
    // so the denied case would prove nothing.
    ASSERT_NE(WEXITSTATUS(status), 11) << "the unprivileged child cannot reach " << dir.path();
    EXPECT_EQ(WEXITSTATUS(status), 13); // denied -1, visible 1
}

TEST(DiskQuery, DeleteCopyAndCompare)
{
    TempDir dir;
    writeFile(dir.file("a.wav"), "same bytes");
    writeFile(dir.file("b.wav"), "same bytes");
    writeFile(dir.file("c.wav"), "diff bytes");   // same length, other bytes
    writeFile(dir.file("d.wav"), "longer bytes!");
    mkdir(dir.file("folder").c_str(), 0755);
    mkdir(dir.file("folder2").c_str(), 0755);

    struct Cmp { const char* a; const char* b; bool same; };
    // Only equal bytes compare equal. Equal length with other bytes, a missing file and two
    // folders all compare unequal.
    const Cmp cmps[] = {
        {"a.wav", "b.wav", true}, {"a.wav", "c.wav", false}, {"a.wav", "d.wav", false},
        {"a.wav", "missing", false}, {"folder", "folder2", false},
    };
    for (const Cmp& c : cmps)
        EXPECT_EQ(Tool::Disk::compare(sys(dir.file(c.a)), sys(dir.file(c.b))), c.same) << c.a << " " << c.b;

    // copy never overwrites and reports what it did.
    EXPECT_FALSE(Tool::Disk::copy(sys(dir.file("d.wav")), sys(dir.file("a.wav"))));
    EXPECT_EQ(readFile(dir.file("a.wav")), "same bytes");
    // A missing source and a folder as source both fail, and neither leaves new.wav behind.
    EXPECT_FALSE(Tool::Disk::copy(sys(dir.file("missing")), sys(dir.file("new.wav"))));
    EXPECT_FALSE(Tool::Disk::copy(sys(dir.file("folder")), sys(dir.file("new.wav"))));
    EXPECT_EQ(Tool::Disk::exists(sys(dir.file("new.wav"))), 0); // no partial file left
    EXPECT_TRUE(Tool::Disk::copy(sys(dir.file("d.wav")), sys(dir.file("new.wav"))));
    EXPECT_EQ(readFile(dir.file("new.wav")), "longer bytes!");

    // deleteFile refuses a folder, which stays (checked at the end), and answers false for a
    // missing file.
    EXPECT_FALSE(Tool::Disk::deleteFile(sys(dir.file("folder"))));
    EXPECT_FALSE(Tool::Disk::deleteFile(sys(dir.file("missing"))));
    EXPECT_TRUE(Tool::Disk::deleteFile(sys(dir.file("new.wav"))));
    EXPECT_EQ(Tool::Disk::exists(sys(dir.file("new.wav"))), 0);
    EXPECT_TRUE(Tool::Disk::isDirectory(sys(dir.file("folder"))));
}

TEST(DiskQuery, Streams)
{
    TempDir dir;
    // The stream comes back in an owning pointer. reset closes it, so "line" is on disk before it
    // is read back.
    auto out = Tool::Disk::createOFStream(sys(dir.file("s.txt")), true);
    ASSERT_TRUE(out->is_open());
    *out << "line";
    out.reset();
    auto in = Tool::Disk::createIFStream(sys(dir.file("s.txt")), false);
    std::string word;
    *in >> word;
    EXPECT_EQ(word, "line");
    // A missing file still yields a stream object, just not an open one, so is_open can be called
    // on it.
    EXPECT_FALSE(Tool::Disk::createIFStream(sys(dir.file("missing")), true)->is_open());
}

TEST(DiskFolders, CreateDirTree)
{
    TempDir dir;
    writeFile(dir.file("file"), "x");
    struct Case { std::string path; bool ok; bool made; };
    // The cases run in order, so the second x/y/z finds the tree already there and still succeeds.
    // A file in the way fails whether it is the target or a parent.
    const Case cases[] = {
        {dir.file("x/y/z"), true, true},
        {dir.file("x/y/z"), true, true},          // already there
        {dir.file("x//w/"), true, true},          // empty components are skipped
        {dir.file("file"), false, false},         // a file in the place of the folder
        {dir.file("file/sub"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tool::Disk::createDirTree(sys(c.path)), c.ok) << c.path;
        EXPECT_EQ(Tool::Disk::isDirectory(sys(c.path)), c.made) << c.path;
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("x/y").c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once. Folders are
    // made with 0775 less the mask; with umask 022 that is 0755.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0775 & ~mask);

    // An empty path made absolute is the root, which createDirTree refuses.
    EXPECT_FALSE(Tool::Disk::createDirTree(Path_c().convertToAbsolute())); // the root
    // A folder on a volume that is not there is never made.
    EXPECT_FALSE(Tool::Disk::createDirTree(Path_c("/Volumes/NoSuchVolume-Tessel3/a")));
    EXPECT_FALSE(Tool::Disk::isDirectory(Path_c("/Volumes/NoSuchVolume-Tessel3")));
}

// A relative tree is made below the working folder, never below "/". The
// working folder is checked in a child, which may change it freely.
TEST(DiskFolders, RelativeTreeStaysRelative)
{
    TempDir dir;
    // The child runs createDirTree with a relative path after chdir. Exit 2 means the chdir
    // failed, and exit 1 means the tree was not made.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0)
            _exit(2);
        _exit(Tool::Disk::createDirTree(Path_c("tessel-rel/a/b")) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Tool::Disk::isDirectory(sys(dir.file("tessel-rel/a/b"))));
    // The same relative path was not made below the root.
    EXPECT_FALSE(Tool::Disk::isDirectory(Path_c("/tessel-rel")));
}

TEST(DiskFolders, CurrentFolderBelongsToTheObject)
{
    TempDir dir;
    writeFile(dir.file("rel.txt"), "inside");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);

    // A new Disk_c starts in the process's working folder.
    Disk_c disk;
    EXPECT_EQ(disk.getCurDir().getString(), before);
    Path_c empty;
    // An empty path leaves the object's folder unchanged.
    disk.setCurDir(empty);
    EXPECT_EQ(disk.getCurDir().getString(), before);
    Path_c folder = sys(dir.path());
    disk.setCurDir(folder);
    EXPECT_EQ(disk.getCurDir().getString(), dir.path());
    Path_c sub("sub");
    // createDir resolves sub against the object's folder, not the process's.
    EXPECT_TRUE(disk.createDir(sub));
    EXPECT_TRUE(Tool::Disk::isDirectory(sys(dir.file("sub"))));
    disk.setCurDir(sub); // relative to the object's folder
    EXPECT_EQ(disk.getCurDir().getString(), dir.file("sub"));
    disk.setCurDir(folder);
    // A relative name opens below the object's folder. "inside" is 6 characters, hence the 6 read
    // below.
    ASSERT_TRUE(disk.open(Path_c("rel.txt"), true, false));
    char line[32];
    EXPECT_EQ(disk.readLine(line, sizeof(line)), 6);

    char after[4096];
    ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
    EXPECT_STREQ(after, before); // the process's folder is the host's
    EXPECT_EQ(Disk_c().getCurDir().getString(), before);
    // An empty path makes no folder.
    EXPECT_FALSE(disk.createDir(Path_c()));
}

TEST(DiskFolders, PreferenceAndDataFolders)
{
    TempDir dir;
    {
        // The trailing slash on XDG_CONFIG_HOME is dropped from the preference folder.
        TestSupport::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + "/config/").c_str());
        TestSupport::ScopedEnv data("XDG_DATA_HOME", dir.file("share").c_str());
        Disk_c disk;
        EXPECT_EQ(disk.getPrefDir().getString(), dir.file("config"));
        // getPlugDir creates its folder below XDG_DATA_HOME when it is missing, and the second
        // call finds the same path.
        const Path_c plug = disk.getPlugDir(nullptr);
        EXPECT_EQ(plug.getString(), dir.file("share/Vendrax"));
        EXPECT_TRUE(Tool::Disk::isDirectory(plug));
        EXPECT_EQ(disk.getPlugDir(nullptr).getString(), plug.getString()); // found the second time
    }
    {
        // A data folder that cannot be made: a warning and the empty path.
        writeFile(dir.file("blocker"), "x");
        // XDG_DATA_HOME names a file, so no folder can be made below it. getPlugDir prints one
        // warning line to stderr and answers the empty path.
        TestSupport::ScopedEnv data("XDG_DATA_HOME", dir.file("blocker").c_str());
        testing::internal::CaptureStderr();
        const Path_c plug = Disk_c().getPlugDir(nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(plug.empty());
        EXPECT_EQ(err, "Warning: could not create Vendrax folder in Application Support!\n");
    }
    {
        // A relative XDG folder is not a folder: the home's ".config" is.
        TestSupport::ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
        // With a relative XDG_CONFIG_HOME, the preference folder is .config in HOME.
        TestSupport::ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(Disk_c().getPrefDir().getString(), dir.file(".config"));
    }
}

TEST(DiskFolders, TargetNames)
{
    Disk_c disk;
    struct Full { const char* folder; const char* path; const char* expect; };
    // MakeFullPath puts the folder in front of a bare file name only. A path with a folder part,
    // an empty folder or an empty path is left as it is.
    const Full fulls[] = {
        {"/a", "kick.wav", "/a/kick.wav"},
        {"/a", "sub/kick.wav", "sub/kick.wav"},  // already has a folder part
        {"", "kick.wav", "kick.wav"},
        {"/a", "", ""},
    };
    for (const Full& f : fulls) {
        Path_c p(f.path);
        disk.MakeFullPath(Path_c(f.folder), p);
        EXPECT_EQ(p.getString(), f.expect) << f.folder << " + " << f.path;
    }
    struct Name { const char* source; const char* folder; const char* ext; const char* expect; };
    // newFileName keeps the source's leaf name, swaps its extension for ext (or drops it when ext
    // is empty), and places it in the folder without doubling a trailing slash. An empty source or
    // folder gives the empty path.
    const Name names[] = {
        {"/s/kick.wav", "/t", "aif", "/t/kick.aif"},
        {"/s/kick.wav", "/t/", "", "/t/kick"},   // empty ext: no extension
        {"kick", "/t", "d4t", "/t/kick.d4t"},
        {"", "/t", "aif", ""},
        {"/s/kick.wav", "", "aif", ""},
    };
    for (const Name& n : names)
        EXPECT_EQ(disk.newFileName(Path_c(n.source), Path_c(n.folder), n.ext).getString(), n.expect) << n.source;
}

TEST(DiskCopy, CopiesIntoFolderAndReplacesOnlyWithTheCallersYes)
{
    TempDir dir;
    mkdir(dir.file("src").c_str(), 0755);
    mkdir(dir.file("dst").c_str(), 0755);
    writeFile(dir.file("src/kick.wav"), "new kick");
    const Path_c source = sys(dir.file("src/kick.wav"));
    const Path_c target = sys(dir.file("dst/kick.wav"));
    Disk_c disk;

    // copyFileTo answers the target path, or the empty path when nothing was copied. An empty
    // source or folder copies nothing.
    EXPECT_TRUE(disk.copyFileTo(Path_c(), sys(dir.file("dst"))).empty());
    EXPECT_TRUE(disk.copyFileTo(source, Path_c()).empty());
    // The copy never asks the user itself (it may run under a lock): the
    // caller's answers decide.
    ScriptedPanels panels(true);
    {
        // Onto itself: nothing is copied, nothing asked, the path is the answer.
        Replies replies(false);
        // Copying into the source's own folder returns the source without asking and without
        // touching its bytes.
        EXPECT_EQ(disk.copyFileTo(source, sys(dir.file("src")), replies.answers()).getString(), source.getString());
        EXPECT_TRUE(replies.asked.empty());
        EXPECT_EQ(readFile(source.c_str()), "new kick");
    }
    {
        Replies replies(false);
        // replacedBy names the file a copy would replace; before the first copy there is none.
        EXPECT_TRUE(disk.replacedBy(source, sys(dir.file("dst"))).empty()) << "nothing to replace";
        EXPECT_EQ(disk.copyFileTo(source, sys(dir.file("dst")), replies.answers()).getString(), target.getString());
        EXPECT_TRUE(replies.asked.empty());
        EXPECT_EQ(readFile(target.c_str()), "new kick");
        // The same bytes there already: that file is the answer, unasked.
        EXPECT_TRUE(disk.replacedBy(source, sys(dir.file("dst"))).empty());
        // replacedBy is empty because the bytes match, and copyFileTo answers the existing target
        // without calling the callback.
        EXPECT_EQ(disk.copyFileTo(source, sys(dir.file("dst")), replies.answers()).getString(), target.getString());
        EXPECT_TRUE(replies.asked.empty());
    }
    writeFile(target.c_str(), "old kick");
    // With other bytes in place, replacedBy now names the target.
    EXPECT_EQ(disk.replacedBy(source, sys(dir.file("dst"))).getString(), target.getString());
    {
        Replies replies(false); // No
        // On a No answer, the callback is called once with the target, the copy answers empty and
        // the old bytes stay.
        EXPECT_TRUE(disk.copyFileTo(source, sys(dir.file("dst")), replies.answers()).empty());
        EXPECT_EQ(replies.asked, std::vector<std::string>{target.getString()});
        EXPECT_EQ(readFile(target.c_str()), "old kick");
    }
    // Without answers the old file stays, as after a No.
    EXPECT_TRUE(disk.copyFileTo(source, sys(dir.file("dst"))).empty());
    EXPECT_EQ(readFile(target.c_str()), "old kick");
    {
        Replies replies(true); // Yes
        // A Yes answer replaces the old bytes.
        EXPECT_EQ(disk.copyFileTo(source, sys(dir.file("dst")), replies.answers()).getString(), target.getString());
        EXPECT_EQ(readFile(target.c_str()), "new kick");
    }
    // Kick.wav and kick.wav are two files: copying one next to the other
    // neither asks nor replaces.
    writeFile(dir.file("src/Kick.wav"), "capital");
    {
        Replies replies(false);
        // Kick.wav is a new name in dst, distinct from kick.wav, so it is copied without a
        // question.
        EXPECT_FALSE(disk.copyFileTo(sys(dir.file("src/Kick.wav")), sys(dir.file("dst")), replies.answers()).empty());
        EXPECT_TRUE(replies.asked.empty());
    }
    // The panel hook, set to answer yes, was never reached: every decision came from the Replies
    // callbacks.
    EXPECT_TRUE(panels.asked.empty());
    EXPECT_EQ(readFile(dir.file("dst/kick.wav")), "new kick");
    EXPECT_EQ(readFile(dir.file("dst/Kick.wav")), "capital");
    // Both names exist side by side. Sorted, "Kick.wav" comes first because uppercase letters sort
    // before lowercase in byte order.
    EXPECT_EQ(folderNames(dir.file("dst")), (std::vector<std::string>{"Kick.wav", "kick.wav"}));
}

TEST(DiskCopy, FailedCopyLeavesTargetIntact)
{
    TempDir dir;
    Disk_c disk;
    // A source that is there but cannot be copied: /proc/self/mem is a
    // regular file whose first bytes never read (address 0 is not mapped).
    const Path_c unreadable("/proc/self/mem");
    // isFile must accept this path, or the failure below would come from the kind check instead of
    // the copy itself.
    ASSERT_TRUE(Tool::Disk::isFile(unreadable));
    writeFile(dir.file("mem"), "precious");
    {
        Replies replies(true); // the user agreed to replace it
        // The target mem exists with other bytes, so the callback is asked once and says yes; the
        // copy still answers empty.
        EXPECT_TRUE(disk.copyFileTo(unreadable, sys(dir.path()), replies.answers()).empty());
        EXPECT_EQ(replies.asked.size(), 1u);
    }
    EXPECT_EQ(readFile(dir.file("mem")), "precious");
    // Only mem remains: the failed copy left no other entry in the folder.
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"mem"}); // no temporary file left

    // A missing source or a missing folder copies nothing and asks nothing.
    Replies replies(true);
    mkdir(dir.file("dst").c_str(), 0755);
    // Neither a missing source nor a missing target folder reaches the question.
    EXPECT_TRUE(disk.copyFileTo(sys(dir.file("missing.wav")), sys(dir.file("dst")), replies.answers()).empty());
    writeFile(dir.file("a.wav"), "a");
    EXPECT_TRUE(disk.copyFileTo(sys(dir.file("a.wav")), sys(dir.file("nofolder")), replies.answers()).empty());
    EXPECT_TRUE(replies.asked.empty());
}

TEST(DiskTemp, WritesUniquelyNamedFile)
{
    TempDir dir;
    TestSupport::ScopedEnv tmp("TMPDIR", dir.path().c_str());
    Disk_c disk;
    Path_c name("midiXXXXXX.mid");
    // writeTemp replaces the six X with unique characters, writes the bytes, answers their count
    // and rewrites name to the full path in TMPDIR.
    EXPECT_EQ(disk.writeTemp("MThd", 4, name), 4);
    const std::string full = name.getString();
    // rfind with position 0 can only match at the start, so this checks that the path begins with
    // the folder and a slash.
    ASSERT_EQ(full.rfind(dir.path() + "/", 0), 0u) << full;
    const std::string leaf = name.getLeaf().getString();
    EXPECT_EQ(leaf.size(), std::string("midiXXXXXX.mid").size());
    // The prefix "midi" is bytes 0..3, the filled part is 4..9, and the suffix ".mid" starts at
    // byte 10.
    EXPECT_EQ(leaf.substr(0, 4), "midi");
    EXPECT_EQ(leaf.substr(10), ".mid");
    EXPECT_NE(leaf.substr(4, 6), "XXXXXX");
    EXPECT_EQ(readFile(full), "MThd");

    Path_c second("midiXXXXXX.mid");
    // Zero bytes still make a file with a new unique name, and the call answers 0.
    EXPECT_EQ(disk.writeTemp("", 0, second), 0);
    EXPECT_NE(second.getString(), name.getString());

    Path_c bad("midi.mid"); // no six X: the file cannot be made
    // A failed writeTemp answers -1 and leaves the name as given. A negative length fails the same
    // way.
    EXPECT_EQ(disk.writeTemp("x", 1, bad), -1);
    EXPECT_EQ(bad.getString(), "midi.mid");
    Path_c negative("midiXXXXXX.mid");
    EXPECT_EQ(disk.writeTemp("x", -1, negative), -1);
    EXPECT_EQ(negative.getString(), "midiXXXXXX.mid");
}

TEST(DiskTemp, DefaultFolderIsTmp)
{
    // An empty TMPDIR falls back to /tmp, and the file is deleted afterwards so nothing stays
    // there.
    TestSupport::ScopedEnv tmp("TMPDIR", "");
    Path_c name("tessel3testXXXXXX");
    ASSERT_EQ(Disk_c().writeTemp("x", 1, name), 1);
    EXPECT_EQ(name.getParent().getString(), "/tmp");
    EXPECT_TRUE(Tool::Disk::deleteFile(name));
}
