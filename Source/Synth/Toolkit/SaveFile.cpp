#include "SaveFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest part of the target's name kept in a temporary name: with the
// dot before and the random tail after, it stays far below NAME_MAX.
constexpr size_t TemporaryLeafBytes = 200;
constexpr size_t CopyBlockBytes = 65536;

std::string why(int error)
{
    return std::strerror(error);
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
    std::string name;
    fd = createUnique(folder + "/.tessel-save.", 0600, name);
    if (fd >= 0)
        ::unlink(name.c_str());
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
    if (fd_ >= 0)
        ::close(fd_);
    // A reader waiting on a pipe sees its end, with nothing sent.
    if (straightFd_ >= 0)
        ::close(straightFd_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    fd_ = -1;
    straightFd_ = -1;
    temporary_.clear();
    file_.clear();
}

bool SaveFile_c::fail(const std::string& reason)
{
    error_ = reason;
    abandon();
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
    struct stat old {};
    const bool replacing = p.kind == Plan::Kind::Replace && ::stat(p.file.c_str(), &old) == 0;
    const std::string folder = folderOf(p.file);
    const std::string prefix = (folder == "/" ? "" : folder) + "/." + leafOf(p.file).substr(0, TemporaryLeafBytes) + ".";
    fd_ = createUnique(prefix, replacing ? 0600 : newMode, temporary_);
    if (fd_ < 0)
        return fail("cannot make a new file in " + folder + ": " + why(errno));
    // The replacement keeps the permission bits of the file it replaces,
    // exactly (the umask does not apply to them).
    if (replacing)
        ::fchmod(fd_, old.st_mode & 07777);
    file_ = p.file;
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
    if (::fsync(fd_) != 0)
        return fail("writing to the disk failed: " + why(errno));
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        return fail("writing to the disk failed: " + why(errno));
    if (::rename(temporary_.c_str(), file_.c_str()) != 0)
        return fail("cannot put the new file in place: " + why(errno));
    temporary_.clear();
    abandon();
    return true;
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
