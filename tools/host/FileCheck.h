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

} // namespace Host
