#include "SaveFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The longest part of the target's name kept in a temporary name: with the
// dot before and the random tail after, it stays far below NAME_MAX.
constexpr size_t TemporaryLeafBytes = 200;
constexpr size_t CopyBlockBytes = 65536;

// Why a save that found its name taken at the rename failed.
constexpr const char* TakenMeanwhile =
    "the name was given to another file while this one was being written; that one stays as it is";
// The start of every failure that comes once the new file is in place.
constexpr const char* InPlace = "the new file is in place, but ";

std::string why(int error)
{
    return std::strerror(error);
}

std::string ownerRefused(const struct stat& old, int error)
{
    return "its owner " + std::to_string(old.st_uid) + ":" + std::to_string(old.st_gid) +
           " cannot be given to a new file by this user: " + why(error);
}

// The temporary files of the saves this process has open, for a program
// that removes them when a signal ends it. Each is made and renamed (or
// removed) under the lock, so whoever holds it sees them all.
struct Temporaries
{
    std::mutex lock;
    std::set<std::string> names;
};

Temporaries& temporaries()
{
    // Never destroyed, since a signal may come while the program's static
    // objects are: made in static storage rather than on the heap, so a
    // plug-in that is unloaded leaves nothing allocated (its list is empty
    // between saves).
    alignas(Temporaries) static unsigned char storage[sizeof(Temporaries)];
    static Temporaries* const t = new (storage) Temporaries;
    return *t;
}

std::atomic<const SaveFile_c::Seams*> seams{nullptr};

int syncDescriptor(int fd)
{
    const SaveFile_c::Seams* s = seams.load();
    return s && s->fsync ? s->fsync(fd) : ::fsync(fd);
}

int renameFlagged(const char* from, const char* to, unsigned flags)
{
    const SaveFile_c::Seams* s = seams.load();
    return s && s->renameat2 ? s->renameat2(from, to, flags) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// Gives the new file at fd the owner, group and permission bits of old;
// empty when done, else why not.
std::string keepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return "cannot read the new file's owner: " + why(errno);
    // Only a change is asked for: the owner of a file may always leave its
    // group as it is.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return ownerRefused(old, errno);
    // After the owner, whose change clears the set-user-ID and set-group-ID
    // bits; exactly the old bits (the umask does not apply to them).
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return "cannot give the new file the old one's permissions: " + why(errno);
    return std::string();
}

// Renames from to the free name to, never replacing a file that took it;
// empty when done, else why not.
std::string renameToNewName(const char* from, const char* to)
{
    if (renameFlagged(from, to, RENAME_NOREPLACE) == 0)
        return std::string();
    if (errno == EEXIST)
        return TakenMeanwhile;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return "cannot put the new file in place: " + why(errno);
    // The file system refuses the flag (a network file system): a hard link
    // never replaces either.
    if (::link(from, to) == 0) {
        if (::unlink(from) != 0)
            return InPlace + std::string("its temporary name ") + from + " stays: " + why(errno);
        return std::string();
    }
    if (errno == EEXIST)
        return TakenMeanwhile;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return "cannot put the new file in place: " + why(errno);
    // Nor hard links (FAT): the name is looked at, then renamed to.
    struct stat st;
    if (::lstat(to, &st) == 0)
        return TakenMeanwhile;
    if (errno != ENOENT)
        return "cannot put the new file in place: " + why(errno);
    if (renameFlagged(from, to, 0) != 0)
        return "cannot put the new file in place: " + why(errno);
    return std::string();
}

std::string folderOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string leafOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Why no new file can be made beside file; empty when one can.
std::string folderProblem(const std::string& file)
{
    const std::string folder = folderOf(file);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? "its folder " + folder + " does not exist" : "its folder " + folder + ": " + why(errno);
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (::access(folder.c_str(), W_OK) != 0)
        return "its folder " + folder + " cannot be written to: " + why(errno);
    return std::string();
}

// Why a new file beside old could not be given old's owner and group, as
// far as it can be told before trying: a user other than root may give a
// file only their own user, and a group they belong to or the one it has
// when made. Empty when it can (root: open() finds out for sure).
std::string ownerProblem(const struct stat& old, const std::string& file)
{
    const uid_t user = ::geteuid();
    if (user == 0)
        return std::string();
    if (old.st_uid != user)
        return ownerRefused(old, EPERM);
    // A new file takes its folder's group where the folder is set-group-ID.
    struct stat folder;
    gid_t made = ::getegid();
    if (::stat(folderOf(file).c_str(), &folder) == 0 && (folder.st_mode & S_ISGID))
        made = folder.st_gid;
    if (old.st_gid == made || old.st_gid == ::getegid())
        return std::string();
    std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(0, n)));
    const bool member = std::find(groups.begin(), groups.end(), old.st_gid) != groups.end();
    return member ? std::string() : ownerRefused(old, EPERM);
}

// What the link at name says, as it says it.
std::string linkText(const std::string& name)
{
    std::string text(4096, '\0');
    const ssize_t n = ::readlink(name.c_str(), text.data(), text.size());
    if (n < 0)
        return "?";
    text.resize(static_cast<size_t>(n));
    return text;
}

// A new file named prefix plus six random characters, opened for reading
// and writing with mode (less the umask); its name goes to name. -1 (errno
// set) when none could be made.
int createUnique(const std::string& prefix, mode_t mode, std::string& name)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::minstd_rand random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        for (int i = 0; i < 6; ++i)
            candidate += chars[random() % (sizeof(chars) - 1)];
        const int fd = openRetrying(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// A file without a name in the temporary folder, gone when closed: where a
// straight save gathers its bytes (a WAV writer seeks back to its header,
// which no pipe allows).
int createSpool()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
    int fd = openRetrying(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0)
        return fd;
    // Named for a moment only, under the lock of the temporaries: a program
    // ended by a signal never leaves it behind.
    std::lock_guard<std::mutex> hold(temporaries().lock);
    std::string name;
    fd = createUnique(folder + "/.tessel-save.", 0600, name);
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

int openRetrying(const char* name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

SaveFile_c::Plan SaveFile_c::plan(const std::string& name, Special special)
{
    Plan p;
    if (name.empty()) {
        p.reason = "no file name";
        return p;
    }
    if (name.find('\0') != std::string::npos) {
        p.reason = "a name holding a zero byte";
        return p;
    }
    if (name.back() == '/') {
        p.reason = "a folder, not a file";
        return p;
    }
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            p.reason = why(errno);
            return p;
        }
        p.reason = folderProblem(name);
        if (p.reason.empty()) {
            p.kind = Plan::Kind::Create;
            p.file = name;
        }
        return p;
    }
    p.file = name;
    if (S_ISLNK(st.st_mode)) {
        // The link stays: what it leads to is what is saved.
        char* real = ::realpath(name.c_str(), nullptr);
        if (!real) {
            const int error = errno;
            if (error == ENOENT)
                p.reason = "a link to " + linkText(name) + ", which does not exist";
            else if (error == ELOOP)
                p.reason = "a link that leads round in a loop";
            else
                p.reason = "a link that cannot be followed: " + why(error);
            p.file.clear();
            return p;
        }
        p.file = real;
        std::free(real);
        if (::stat(p.file.c_str(), &st) != 0) {
            p.reason = why(errno);
            p.file.clear();
            return p;
        }
    }
    if (S_ISREG(st.st_mode)) {
        p.reason = folderProblem(p.file);
        if (p.reason.empty())
            p.reason = ownerProblem(st, p.file);
        if (p.reason.empty())
            p.kind = Plan::Kind::Replace;
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        const std::string what = S_ISCHR(st.st_mode) ? "a device" : "a named pipe";
        if (special == Special::Refuse)
            p.reason = what + ", not a regular file";
        else if (::access(p.file.c_str(), W_OK) != 0)
            p.reason = what + " that cannot be written to: " + why(errno);
        else
            p.kind = Plan::Kind::Straight;
    } else if (S_ISDIR(st.st_mode)) {
        p.reason = "a folder, not a file";
    } else if (S_ISBLK(st.st_mode)) {
        // A disk: what a save would write there is never what was meant.
        p.reason = "a block device, which is never written";
    } else {
        p.reason = "not a regular file (a socket?)";
    }
    if (p.kind == Plan::Kind::Refused)
        p.file.clear();
    return p;
}

SaveFile_c::~SaveFile_c()
{
    abandon();
}

void SaveFile_c::abandon()
{
    dropTemporary();
}

std::string SaveFile_c::dropTemporary()
{
    if (fd_ >= 0)
        ::close(fd_);
    // A reader waiting on a pipe sees its end, with nothing sent.
    if (straightFd_ >= 0)
        ::close(straightFd_);
    fd_ = -1;
    straightFd_ = -1;
    file_.clear();
    replacing_ = false;
    if (temporary_.empty())
        return std::string();
    std::lock_guard<std::mutex> hold(temporaries().lock);
    std::string left;
    if (::unlink(temporary_.c_str()) != 0 && errno != ENOENT)
        left = "its temporary file " + temporary_ + " stays: " + why(errno);
    temporaries().names.erase(temporary_);
    temporary_.clear();
    return left;
}

bool SaveFile_c::fail(const std::string& reason)
{
    error_ = reason;
    if (const std::string left = dropTemporary(); !left.empty())
        error_ += "; " + left;
    return false;
}

bool SaveFile_c::open(const std::string& name, Special special, mode_t newMode)
{
    abandon();
    error_.clear();
    const Plan p = plan(name, special);
    switch (p.kind) {
    case Plan::Kind::Refused:
        return fail(p.reason);
    case Plan::Kind::Straight: {
        fd_ = createSpool();
        if (fd_ < 0)
            return fail("cannot make a temporary file: " + why(errno));
        // A pipe's open waits here for its reader, as any writer's does.
        straightFd_ = openRetrying(p.file.c_str(), O_WRONLY | O_NOCTTY);
        if (straightFd_ < 0)
            return fail(why(errno));
        struct stat st;
        if (::fstat(straightFd_, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
            return fail("it changed while it was being opened");
        file_ = p.file;
        return true;
    }
    case Plan::Kind::Create:
    case Plan::Kind::Replace:
        break;
    }
    // The file a replacement must find at the rename (plan() followed every
    // link to it); one gone meanwhile is made anew.
    struct stat old {};
    if (p.kind == Plan::Kind::Replace) {
        if (::lstat(p.file.c_str(), &old) == 0)
            replacing_ = true;
        else if (errno != ENOENT)
            return fail(why(errno));
        if (replacing_ && !S_ISREG(old.st_mode))
            return fail(TakenMeanwhile);
    }
    const std::string folder = folderOf(p.file);
    const std::string prefix = (folder == "/" ? "" : folder) + "/." + leafOf(p.file).substr(0, TemporaryLeafBytes) + ".";
    int error = 0;
    {
        std::lock_guard<std::mutex> hold(temporaries().lock);
        fd_ = createUnique(prefix, replacing_ ? 0600 : newMode, temporary_);
        error = errno;
        if (fd_ >= 0)
            temporaries().names.insert(temporary_);
    }
    if (fd_ < 0)
        return fail("cannot make a new file in " + folder + ": " + why(error));
    file_ = p.file;
    if (replacing_) {
        if (const std::string problem = keepOwnerAndMode(fd_, old); !problem.empty())
            return fail(problem);
        device_ = old.st_dev;
        inode_ = old.st_ino;
    }
    return true;
}

bool SaveFile_c::commit()
{
    if (fd_ < 0)
        return fail(error_.empty() ? "no save is open" : error_);
    if (straightFd_ >= 0) {
        if (::lseek(fd_, 0, SEEK_SET) != 0 || !copyAll(fd_, straightFd_))
            return fail("writing failed: " + why(errno));
        const int closed = ::close(straightFd_);
        straightFd_ = -1;
        if (closed != 0)
            return fail("writing failed: " + why(errno));
        abandon();
        return true;
    }
    if (syncDescriptor(fd_) != 0)
        return fail("writing to the disk failed: " + why(errno));
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        return fail("writing to the disk failed: " + why(errno));
    if (const std::string problem = putInPlace(); !problem.empty())
        return fail(problem);
    // The rename lasts only once the folder is on the disk too.
    if (const std::string problem = syncFolder(); !problem.empty())
        return fail(problem);
    abandon();
    return true;
}

std::string SaveFile_c::putInPlace()
{
    if (const Seams* s = seams.load(); s && s->beforeRename)
        s->beforeRename(temporary_, file_);
    std::lock_guard<std::mutex> hold(temporaries().lock);
    std::string problem;
    if (!replacing_) {
        problem = renameToNewName(temporary_.c_str(), file_.c_str());
    } else {
        // Still the very file planned: a link, or another file, put there
        // meanwhile is never replaced.
        struct stat now;
        if (::lstat(file_.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != device_ ||
            now.st_ino != inode_)
            problem = TakenMeanwhile;
        else if (renameFlagged(temporary_.c_str(), file_.c_str(), 0) != 0)
            problem = "cannot put the new file in place: " + why(errno);
    }
    // Once renamed, the temporary name is gone. After a failure it stays
    // listed until the save drops it (a hard link's second name too).
    if (problem.empty()) {
        temporaries().names.erase(temporary_);
        temporary_.clear();
    }
    return problem;
}

std::string SaveFile_c::syncFolder()
{
    const std::string folder = folderOf(file_);
    const int fd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder the saver may write to but not read (mode -wx) cannot be
    // opened to be synced; as where a file system cannot sync a folder
    // (EINVAL), the rename is as lasting as that system makes it.
    if (fd < 0 && errno == EACCES)
        return std::string();
    if (fd < 0)
        return InPlace + std::string("its folder cannot be opened to be synced: ") + why(errno);
    const int synced = syncDescriptor(fd);
    const int error = errno;
    const int closed = ::close(fd);
    if (synced != 0 && error != EINVAL)
        return InPlace + std::string("its folder could not be synced to the disk: ") + why(error);
    if (closed != 0)
        return InPlace + std::string("its folder could not be synced to the disk: ") + why(errno);
    return std::string();
}

void SaveFile_c::removeTemporariesAtExit()
{
    Temporaries& t = temporaries();
    // Never unlocked: a save that would make or rename a temporary file
    // waits here until the program ends.
    t.lock.lock();
    for (const std::string& name : t.names)
        ::unlink(name.c_str());
}

void SaveFile_c::setSeams(const Seams* s)
{
    seams = s;
}

bool SaveFile_c::saveWhole(const std::string& name, const void* data, size_t n, Special special, std::string* error,
                           mode_t newMode)
{
    SaveFile_c save;
    bool ok = save.open(name, special, newMode);
    if (ok && !writeAll(save.descriptor(), data, n))
        ok = save.fail("writing failed: " + why(errno));
    ok = ok && save.commit();
    if (!ok && error)
        *error = save.error();
    return ok;
}

bool SaveFile_c::writeAll(int fd, const void* data, size_t n)
{
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, at, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        at += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool SaveFile_c::copyAll(int in, int out)
{
    std::string block(CopyBlockBytes, '\0');
    for (;;) {
        const ssize_t r = ::read(in, block.data(), block.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            return true;
        if (!writeAll(out, block.data(), static_cast<size_t>(r)))
            return false;
    }
}
