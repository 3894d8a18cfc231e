#include "FileCheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Host {

std::string unreadableReason(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "a folder, not a file";
    // Opening a named pipe for reading would wait for a writer.
    if (!S_ISREG(st.st_mode))
        return "not a regular file (a pipe, a device, ...)";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return std::string();
}

} // namespace Host
