// What tessel-host leaves when a write cannot end as planned. Stopped by
// SIGINT, SIGTERM or SIGHUP while it renders, or while it waits for the
// reader of a --chunk-out pipe, it removes its temporary file, leaves the
// old --out whole and ends by the signal (the shell sees 128+N). On a full
// disk every writer fails on a line that gives the system's reason.
//
// Each run is of the tessel-host program, as a user runs it.
#include "HostRun.h"
#include "SampleFileBytes.h"
#include "SaveNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace HostRunTest;
using TestSupport::eventually;
using TestSupport::hiddenIn;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// The temporary files a save to leaf made in folder (".<leaf>.XXXXXX"),
// with their sizes.
std::vector<std::pair<std::string, uintmax_t>> temporariesOf(const std::string& folder, const std::string& leaf)
{
    std::vector<std::pair<std::string, uintmax_t>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("." + leaf + ".", 0) == 0)
            found.emplace_back(name, entry.file_size(ec));
    }
    return found;
}

// tessel-host started as a shell starts a command: the signals at their
// default action and none blocked, whatever the test process has.
class HostProcess
{
public:
    HostProcess(const TempDir& dir, const std::vector<std::string>& args)
    {
        std::vector<std::string> words{HostExe};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dir.file("out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.file("err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, s);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        if (posix_spawn(&pid_, HostExe, &actions, &attributes, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~HostProcess()
    {
        if (running()) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether it still runs (it is reaped once it ended).
    bool running()
    {
        if (pid_ <= 0 || ended_)
            return false;
        ended_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
        return !ended_;
    }
    // Waits for its end (bounded: a host that never ends is killed); its
    // wait status.
    int wait()
    {
        if (!eventually([this] { return !running(); })) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            ended_ = true;
        }
        return status_;
    }
    // What the kernel says the host's main thread waits in.
    std::string waitsIn() const { return readFile("/proc/" + std::to_string(pid_) + "/wchan"); }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

} // namespace

TEST(HostSignals, AStoppedRunRemovesItsTemporaryAndLeavesTheOldFileWhole)
{
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    const struct
    {
        const char* what;
        bool waitsOnPipe;
    } moments[] = {
        // A render of single frames is far slower than the audio it makes:
        // twenty minutes of it never end before the signal.
        {"while it renders", false},
        // The --out file's temporary is there while the host waits for the
        // reader of the --chunk-out pipe, which never comes.
        {"while it waits for a --chunk-out pipe's reader", true},
    };
    const struct
    {
        int signal;
        const char* name;
    } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& m : moments) {
        for (const auto& s : signals) {
            SCOPED_TRACE(std::string(s.name) + " " + m.what);
            TempDir dir;
            const std::string out = dir.file("old.wav");
            const std::string old = "the old render, which must stay whole\n";
            writeFile(out, old);
            std::vector<std::string> args{"render", stereoPlugin(), "--out", out};
            if (m.waitsOnPipe) {
                ASSERT_TRUE(TestSupport::makeFifo(dir.file("bank.chunk")));
                for (const char* word : {"--seconds", "0.1", "--chunk-out"})
                    args.push_back(word);
                args.push_back(dir.file("bank.chunk"));
            } else {
                for (const char* word : {"--seconds", "1200", "--block", "1"})
                    args.push_back(word);
            }
            HostProcess host(dir, args);
            ASSERT_TRUE(host.started());
            // The moment: audio in the temporary file (past its header), or
            // the host's open of the pipe waiting for a partner.
            ASSERT_TRUE(eventually([&] {
                const auto temporaries = temporariesOf(dir.path(), "old.wav");
                const bool there = !temporaries.empty() && temporaries.front().second > 8192;
                return !host.running() ||
                       (m.waitsOnPipe ? !temporaries.empty() && host.waitsIn() == "wait_for_partner" : there);
            }));
            ASSERT_TRUE(host.running()) << "the host ended before the signal: " << readFile(dir.file("err.txt"));
            ASSERT_EQ(::kill(host.pid(), s.signal), 0);
            const int status = host.wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == s.signal)
                << "wait status " << status << ": " << readFile(dir.file("err.txt"));
            EXPECT_EQ(readFile(out), old);
            EXPECT_EQ(hiddenIn(dir.path()), std::set<std::string>{});
        }
    }
}

TEST(HostFullDisk, EveryWriterGivesTheSystemsReason)
{
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    const bool haveXvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
    struct Writer
    {
        const char* what;
        // The command line that writes to name (in folder, for pictures).
        std::function<std::vector<std::string>(const TempDir&, const std::string& name)> args;
        bool stream; // writes a single file, so /dev/full may be its name
        bool large;  // its result is larger than the 64 KB file system
        std::vector<std::string> launcher = {};
    };
    std::vector<Writer> writers = {
        {"render --out",
         [](const TempDir&, const std::string& name) {
             return std::vector<std::string>{"render", stereoPlugin(), "--seconds", "1", "--out", name};
         },
         true, true},
        {"render --chunk-out",
         [](const TempDir& d, const std::string& name) {
             return std::vector<std::string>{"render", stereoPlugin(), "--seconds", "0.1", "--out",
                                             d.file("plain.wav"), "--chunk-out", name};
         },
         true, false},
        {"sample --out",
         [](const TempDir& d, const std::string& name) {
             return std::vector<std::string>{"sample", d.file("in.wav"), "--out", name};
         },
         true, true},
        {"pictures",
         [](const TempDir&, const std::string& name) {
             return std::vector<std::string>{"pictures", stereoPlugin(), "--out", fs::path(name).parent_path()};
         },
         false, false},
    };
    if (haveXvfb)
        writers.push_back({"editor --out",
                           [](const TempDir&, const std::string& name) {
                               return std::vector<std::string>{"editor", stereoPlugin(), "--seconds", "0.2", "--out",
                                                               name};
                           },
                           true,
                           false,
                           {"xvfb-run", "-a"}});
    else
        std::cout << "[ skipped  ] editor --out: xvfb-run is not installed\n";

    // A sample for the sample command: a second of stereo 16-bit noise.
    std::string frames;
    for (int i = 0; i < 2 * 44100; ++i)
        frames += SampleBytes::le16(uint16_t(i * 7919));
    using namespace SampleBytes;
    const std::string sample = wavFile(riffChunk("fmt ", fmtBody(1, 2, 44100, 16)) + riffChunk("data", frames));
    struct stat full {};
    const bool haveDevFull = ::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode);
    if (!haveDevFull)
        std::cout << "[ skipped  ] /dev/full: not here\n";

    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        // A file system of 64 KB of the test's own holding an old file under
        // the name: filled before the run, or (for a writer whose result is
        // larger) filling up while the result is written. The write fails,
        // the old file stays.
        for (const bool filled : {true, false}) {
            if (!filled && !w.large)
                continue;
            SCOPED_TRACE(filled ? "a full file system" : "a file system that fills while it is written");
            TempDir dir;
            writeFile(dir.file("in.wav"), sample);
            const std::string folder = dir.file("full/out");
            // For pictures, a file beside those it writes.
            const std::string name = folder + "/old-result";
            const std::string old = "the old file, which must stay whole\n";
            HostRun r;
            std::string now;
            std::set<std::string> hidden;
            fs::create_directories(dir.file("full"));
            const std::string skip = TestSupport::withOwnMounts(
                [&] {
                    if (::mount("tessel-test", dir.file("full").c_str(), "tmpfs", 0, "size=64k") != 0)
                        return std::string("no tmpfs may be mounted here: ") + std::strerror(errno);
                    fs::create_directories(folder);
                    writeFile(name, old);
                    // Filled to the last block: every write from here on fails.
                    const std::string filler = dir.file("full/filler");
                    const int fd = filled ? ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
                    const std::string block(4096, 'f');
                    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
                    }
                    if (fd >= 0)
                        ::close(fd);
                    return std::string();
                },
                [&] {
                    r = runHostProgram(dir, w.args(dir, name), {}, w.launcher);
                    now = readFile(name);
                    hidden = hiddenIn(folder);
                });
            if (!skip.empty()) {
                std::cout << "[ skipped  ] " << w.what << " on a full file system: " << skip << "\n";
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.rfind("tessel-host: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
            EXPECT_EQ(now, old);
            EXPECT_EQ(hidden, std::set<std::string>{});
        }
        // A device that is always full, written straight.
        if (w.stream && haveDevFull) {
            TempDir dir;
            writeFile(dir.file("in.wav"), sample);
            const HostRun r = runHostProgram(dir, w.args(dir, "/dev/full"), {}, w.launcher);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        }
    }
}
