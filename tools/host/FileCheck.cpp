/*
 * Checks files named on the command line before the host uses them, so each problem becomes a
 * one-line reason instead of a later failure. unreadableReason uses stat to turn away missing
 * files, folders and special files, then opens the file once. unwritableReason hands the question
 * to SaveFile_c's plan. sharedObjectProblem first asks unreadableReason, then reads the ELF header
 * and program headers to confirm that every extent they name lies within the file's size.
 */
#include "FileCheck.h"

#include "SaveFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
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
    // stat's mode bits do not say whether this process may read the file, so a real open does; its
    // errno gives the system's word, such as "Permission denied", and the descriptor is closed at
    // once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return std::string();
}

std::string unwritableReason(const std::string& path)
{
    // Only the plan's reason is used here; devices and pipes count as written straight, as the
    // host writes its results.
    return SaveFile_c::plan(path, SaveFile_c::Special::WriteStraight).reason;
}

std::string sharedObjectProblem(const std::string& path)
{
    if (std::string why = unreadableReason(path); !why.empty())
        return why;
    // Opening at the end makes tellg the file size; seekg(0) then goes back to read the header.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    Elf64_Ehdr header{};
    in.seekg(0);
    if (size < std::streamoff(sizeof header) || !in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not a shared object (no ELF header)";
    // Program headers are later read one sizeof(Elf64_Phdr) apart, so a different entry size is
    // refused here rather than misread.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return "not a 64-bit shared object";
    const uint64_t bytes = uint64_t(size);
    // For example, a segment at offset 4096 holding 8192 bytes in a 10000-byte file gives "cut
    // short: it reaches to byte 12288, the file holds 10000".
    auto cut = [&](uint64_t reach) {
        return "cut short: it reaches to byte " + std::to_string(reach) + ", the file holds " + std::to_string(bytes);
    };
    const uint64_t programHeaders = header.e_phoff + uint64_t(header.e_phnum) * sizeof(Elf64_Phdr);
    if (header.e_phoff > bytes || programHeaders > bytes)
        return cut(programHeaders);
    const uint64_t sectionHeaders = header.e_shoff + uint64_t(header.e_shnum) * header.e_shentsize;
    if (header.e_shoff > bytes || sectionHeaders > bytes)
        return cut(sectionHeaders);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.seekg(std::streamoff(header.e_phoff + uint64_t(i) * sizeof segment));
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment))
            return cut(programHeaders);
        // Only loadable segments are checked. The subtraction is done after p_offset is known to
        // be at most bytes, so it cannot wrap.
        if (segment.p_type == PT_LOAD && (segment.p_offset > bytes || segment.p_filesz > bytes - segment.p_offset))
            return cut(segment.p_offset + segment.p_filesz);
    }
    return std::string();
}

} // namespace Host
