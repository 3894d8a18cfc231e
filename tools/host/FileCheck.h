// Why a file the command line names cannot be read, said before anything
// is done with it: each option that loads a file fails on one line naming
// the file and this reason, instead of a plug-in's "Load failed" or a render
// without the file.
#pragma once

#include <string>

namespace Host {

// Empty when path is a regular file this process may read; otherwise the
// reason in a few words: "no such file", "a folder, not a file", "not a
// regular file (a pipe, a device, ...)", or the system's word for it
// ("Permission denied").
std::string unreadableReason(const std::string& path);

// Empty when a file may be written at path as the host writes its results
// (SaveFile_c, devices and pipes written straight): its folder (the folder
// of the file a link leads to) exists and is writable, and path is no
// folder, dangling link or block device; otherwise the reason ("its folder
// /x does not exist", "a link to y, which does not exist", ...).
std::string unwritableReason(const std::string& path);

// Empty when path is a readable 64-bit ELF file whose headers and loadable
// segments all lie within it; otherwise the reason. A shared object cut
// short would otherwise be mapped by the dynamic loader and kill the host
// with a bus error the moment a missing page is touched.
std::string sharedObjectProblem(const std::string& path);

} // namespace Host
