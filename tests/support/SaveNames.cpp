/*
 * Builds every kind of name a writer may be told to save to, runs one writer against each kind,
 * and checks what is left afterwards. makeName creates the name and, for links, a target in a
 * separate folder. whileLocked and withOwnMounts keep the locked folder from taking new files:
 * mode 0555 for everyone, plus, for root, a read-only mount on a thread with its own mount
 * namespace. PipeReader drains a named pipe on its own thread, so a writer that opens it never
 * blocks. expectSavesNeverReplaceWhatIsNotARegularFile runs these steps in order for each kind, in
 * a fresh TempDir.
 */
#include "SaveNames.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string failed(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Why a locked folder cannot be had here; empty when it can. Only root
// needs a mount namespace for it, and may be refused one (a container).
const std::string& lockedFolderSkip()
{
    // Computed once per process, on the first call. For root, it probes withOwnMounts with a mount
    // step that does nothing, so only unshare and the private remount are tried. A non-root user
    // gets an empty string, because mode 0555 already stops them.
    static const std::string skip =
        ::geteuid() != 0 ? std::string()
                         : withOwnMounts([] { return std::string(); }, [] {}).empty()
                               ? std::string()
                               : "root, whom a folder's mode does not stop, may make no mount namespace here to "
                                 "mount it read-only";
    return skip;
}

std::string leafOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    // With an error_code, a missing folder gives an empty set instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

const std::vector<NameCase>& nameKinds()
{
    static const std::vector<NameCase> kinds = {
        {NameKind::Regular, "a regular file"},
        {NameKind::Link, "a link to a regular file"},
        {NameKind::DanglingLink, "a dangling link"},
        {NameKind::LockedFolder, "a link into a folder that cannot be written"},
        {NameKind::Pipe, "a named pipe"},
        {NameKind::Device, "a character device"},
    };
    return kinds;
}

MadeName makeName(NameKind kind, const std::string& name, const std::string& targetFolder)
{
    MadeName made;
    made.name = name;
    // The name stands for itself unless a link kind below points it elsewhere.
    made.target = name;
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    switch (kind) {
    case NameKind::Regular:
        made.old = "old bytes of " + leafOf(name) + "\n";
        writeFile(name, made.old);
        break;
    case NameKind::Link:
    case NameKind::DanglingLink:
        std::filesystem::create_directories(targetFolder);
        // The target keeps the name's leaf, e.g. ".../config/x.fxp" leads to
        // "<targetFolder>/x.fxp".
        made.target = targetFolder + "/" + leafOf(name);
        if (kind == NameKind::Link) {
            made.old = "old bytes of the target\n";
            writeFile(made.target, made.old);
        }
        // The link holds the target string exactly as written, which is what read_symlink must
        // give back after the save.
        made.link = made.target;
        std::filesystem::create_symlink(made.link, name);
        break;
    case NameKind::LockedFolder:
        // The folder and link are still made when skip is set; the caller checks skip and moves
        // on.
        made.skip = lockedFolderSkip();
        std::filesystem::create_directories(targetFolder);
        made.locked = targetFolder;
        made.target = targetFolder + "/" + leafOf(name);
        made.old = "old bytes of the target in a locked folder\n";
        writeFile(made.target, made.old);
        made.link = made.target;
        std::filesystem::create_symlink(made.link, name);
        break;
    case NameKind::Pipe:
        if (!makeFifo(name))
            made.skip = "mkfifo failed";
        break;
    case NameKind::Device:
        if (::geteuid() != 0) {
            made.skip = "only root makes a device";
        } else if (::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
            made.skip = "mknod failed";
        } else if (const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC); fd < 0) {
            made.skip = "the device cannot be opened here (a file system mounted nodev?)";
        } else {
            ::close(fd);
        }
        break;
    }
    return made;
}

std::set<std::string> hiddenIn(const std::string& folder)
{
    std::set<std::string> hidden;
    for (const std::string& name : namesIn(folder))
        if (name[0] == '.')
            hidden.insert(name);
    return hidden;
}

std::string kindOf(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so both a link and a dangling link report "link".
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    if (S_ISREG(st.st_mode))
        return "file";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (S_ISFIFO(st.st_mode))
        return "pipe";
    if (S_ISCHR(st.st_mode))
        return "device";
    if (S_ISDIR(st.st_mode))
        return "folder";
    return "other";
}

std::string withOwnMounts(const std::function<std::string()>& mount, const std::function<void()>& work)
{
    // The thread writes skip by reference, and the join below makes that value visible before it
    // is returned.
    std::string skip;
    // A thread's mount namespace is its own once it leaves the process's
    // (unshare), so the rest of the test process never sees these mounts,
    // and they go when the thread ends.
    std::thread own([&] {
        if (::unshare(CLONE_NEWNS) != 0)
            skip = failed("no mount namespace of the test's own (unshare)");
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            skip = failed("the test's mounts cannot be kept private");
        else if (mount)
            skip = mount();
        // work runs only when unshare, the private remount and mount all succeeded.
        if (skip.empty())
            work();
    });
    own.join();
    return skip;
}

std::string whileLocked(const MadeName& made, const std::function<void()>& work)
{
    if (made.locked.empty()) {
        work();
        return std::string();
    }
    const char* folder = made.locked.c_str();
    // If chmod fails, work does not run and the reason is returned.
    if (::chmod(folder, 0555) != 0)
        return failed("chmod");
    std::string skip;
    if (::geteuid() != 0)
        work();
    else
        skip = withOwnMounts(
            [folder] {
                // Root ignores mode bits, so the folder is bind-mounted onto itself and that bind
                // is then remounted read-only. This takes two calls.
                if (::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                    return failed("the folder cannot be mounted read-only");
                return std::string();
            },
            work);
    // Writable again, so the test's folder can be removed.
    ::chmod(folder, 0755);
    return skip;
}

// thread_ is declared after fd_, received_ and stop_, so the thread starts with fd_ already open.
// If the open fails, fd_ is -1, the loop never runs and finish returns an empty string.
PipeReader::PipeReader(std::string fifo)
    // Opened at once, without waiting for a writer: the reader holds this
    // pipe even when the name is later given to something else, and a
    // writer's open finds it there.
    : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), thread_([this] {
          while (fd_ >= 0) {
              pollfd p{fd_, POLLIN, 0};
              // The 20 ms timeout lets stop_ be checked regularly while no data arrives.
              const int ready = ::poll(&p, 1, 20);
              if (ready < 0 && errno != EINTR)
                  break;
              if (ready <= 0) {
                  // stop_ is honoured only after a quiet poll or a read that found nothing, so
                  // bytes still arriving are read first.
                  if (stop_)
                      break;
                  continue;
              }
              char block[65536];
              const ssize_t n = ::read(fd_, block, sizeof block);
              // Only this thread touches received_; finish reads it after the join.
              if (n > 0)
                  received_.append(block, static_cast<size_t>(n));
              else if (n == 0 && (p.revents & POLLHUP))
                  break; // a writer came, wrote and went: all is read
              else if (n < 0 && errno != EAGAIN && errno != EINTR)
                  break;
              else if (stop_)
                  break;
          }
      })
{
}

PipeReader::~PipeReader()
{
    // finish can safely run twice: the join is guarded by joinable, and fd_ is already -1 the
    // second time.
    finish();
}

std::string PipeReader::finish()
{
    // The writer is done: the reader ends at the end of what it sent, or at
    // once when it never came.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    // The fd is closed only after the join, so the thread never reads a closed descriptor.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    return received_;
}

void expectSavesNeverReplaceWhatIsNotARegularFile(const SaveWriter& w)
{
    for (const NameCase& c : nameKinds()) {
        SCOPED_TRACE(std::string(w.what) + ", " + c.what);
        // Each kind gets a fresh folder, so namesIn below sees only what this save left behind.
        TempDir dir;
        ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());
        const MadeName n = makeName(c.kind, w.nameIn(dir), dir.file("targets"));
        // A kind that cannot be made here prints a skip line and is not counted as a failure.
        if (!n.skip.empty()) {
            std::cout << "[ skipped  ] " << w.what << ", " << c.what << ": " << n.skip << "\n";
            continue;
        }
        // Recorded before the save so the check after it can show the name's kind did not change.
        const std::string before = kindOf(n.name);
        bool saved = false;
        std::string received;
        {
            // A writer that opened the pipe to write finds a reader; one
            // that opened it to read is let go too.
            std::optional<PipeReader> reader;
            // The reader exists before the save, so a writer that opens the pipe for writing finds
            // it there.
            if (c.kind == NameKind::Pipe)
                reader.emplace(n.name);
            std::string skip;
            EXPECT_TRUE(returnsWithoutWaitingOn(n.name, [&] {
                skip = whileLocked(n, [&] { saved = w.save(dir, n.name); });
            })) << "the writer waited on the pipe";
            // ASSERT leaves the whole function, so no later kind is tried once locking fails.
            ASSERT_EQ(skip, "") << "the locked folder could not be locked";
            if (reader)
                received = reader->finish();
        }
        EXPECT_EQ(kindOf(n.name), before) << "the name is what it was";
        if (!n.link.empty()) {
            std::error_code ec;
            EXPECT_EQ(std::filesystem::read_symlink(n.name, ec).string(), n.link) << "the link leads where it did";
        }
        switch (c.kind) {
        case NameKind::Regular:
        case NameKind::Link:
            EXPECT_TRUE(saved);
            // complete judges the bytes at target, which for a link is the file the link leads to.
            EXPECT_TRUE(w.complete(readFile(n.target))) << "not what a whole save leaves: " << readFile(n.target);
            break;
        case NameKind::DanglingLink:
            EXPECT_FALSE(saved);
            EXPECT_EQ(kindOf(n.target), "missing") << "nothing was made where the link leads";
            break;
        case NameKind::LockedFolder:
            EXPECT_FALSE(saved);
            EXPECT_EQ(readFile(n.target), n.old);
            break;
        case NameKind::Pipe:
            EXPECT_FALSE(saved);
            EXPECT_EQ(received, "") << "nothing went into the pipe";
            break;
        case NameKind::Device:
            EXPECT_FALSE(saved);
            break;
        }
        // Any name in the folder other than the saved leaf and the allowed extras (such as a lock
        // file) is a temporary file left behind.
        std::set<std::string> expected = w.besides;
        expected.insert(leafOf(n.name));
        EXPECT_EQ(namesIn(std::filesystem::path(n.name).parent_path().string()), expected)
            << "a temporary file stayed beside the name";
        if (!n.link.empty()) {
            // Only link kinds reach this check. The targets folder must stay empty for a dangling
            // link and hold exactly one file otherwise.
            EXPECT_EQ(namesIn(dir.file("targets")).size(), c.kind == NameKind::DanglingLink ? 0u : 1u)
                << "a temporary file stayed beside the link's target";
        }
    }
}

} // namespace TestSupport
