// Names of every kind a writer may be told to save to, made in a test's own
// folders, for the tables that check what each writer does with each kind:
// a regular file, a link, a dangling link, a link into a folder no one may
// add a file to, a named pipe and (only as root) a character device. And a
// thread of a test's own whose mounts are its own, for a folder that cannot
// be written and a full disk without touching anything of the system's.
#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

enum class NameKind
{
    Regular,      // a file holding old bytes
    Link,         // a link to such a file in another folder
    DanglingLink, // a link to a file that does not exist
    LockedFolder, // a link to a file in a folder of the test's where no one, root included, makes a file
    Pipe,         // a named pipe
    Device,       // a character device that discards what it gets, as /dev/null does
};

struct NameCase
{
    NameKind kind;
    const char* what;
};
// Every kind, in the order the tables list them.
const std::vector<NameCase>& nameKinds();

struct MadeName
{
    std::string name;   // what the writer is given
    std::string target; // what the name stands for: a link's target, else the name
    std::string link;   // what a link says (empty for the other kinds)
    std::string old;    // what target holds before the save (a regular file's bytes)
    std::string locked; // the folder whileLocked keeps from being written (LockedFolder only)
    std::string skip;   // why this kind cannot be made here; empty when it was
};
// Makes name as kind; a link's target goes into targetFolder (made when
// missing) under the name's leaf. A device is made only when the test runs
// as root (mknod, major 1 minor 3 as /dev/null), in the test's own folder.
// A locked folder is targetFolder: mode 0555 while whileLocked runs and, as
// root (whom mode bits do not stop), mounted read-only in a mount namespace
// of its own; where root may not make one, it is skipped.
MadeName makeName(NameKind kind, const std::string& name, const std::string& targetFolder);

// Runs work on a thread of its own that first gets a mount namespace of its
// own (private: nothing it mounts reaches the system) and in it calls mount
// (why it could not mount, empty when it did). The test's other threads
// keep the mounts as they were; a program work starts sees work's. Only
// root may make one: where it cannot be made, or mount fails, work does not
// run and the reason comes back; empty when work ran.
std::string withOwnMounts(const std::function<std::string()>& mount, const std::function<void()>& work);

// Runs work while made.locked (when it has one) cannot be written to, as
// makeName says; empty when work ran, else why not.
std::string whileLocked(const MadeName& made, const std::function<void()>& work);

// The names in folder that start with '.': temporary files that stayed
// behind.
std::set<std::string> hiddenIn(const std::string& folder);

// What path is now, not following a link: "missing", "file", "link",
// "pipe", "device", "folder" or "other".
std::string kindOf(const std::string& path);

// Reads everything a writer sends through a named pipe, on a thread of its
// own, from its construction on: a writer that opens the pipe never waits
// for a reader, and one that never opens it keeps no one waiting.
class PipeReader
{
public:
    explicit PipeReader(std::string fifo);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    // Once the writer is done: all it sent (nothing when it never opened
    // the pipe).
    std::string finish();

private:
    int fd_ = -1;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TempDir;

// One of the instrument's writers, as the table below runs it.
struct SaveWriter
{
    const char* what;
    // The name it saves to, in the test's folder.
    std::function<std::string(const TempDir&)> nameIn;
    // Saves to name; whether it says it saved.
    std::function<bool(const TempDir&, const std::string& name)> save;
    // Whether bytes are what a complete save leaves.
    std::function<bool(const std::string& bytes)> complete;
    // Files that may stay beside the name (a lock file).
    std::set<std::string> besides = {};
};

// Runs the writer once on every kind of name (each in a fresh folder, with
// XDG_CONFIG_HOME at its "config"), and checks what every writer of the
// instrument must do: a regular file is replaced whole; a link stays the
// same link and the file it leads to is replaced whole; a dangling link, a
// link into a folder that takes no new file, a named pipe and a device are
// refused and stay as they were, nothing is made where a link leads, and
// the pipe is neither waited on nor sent anything. No temporary file stays
// behind.
void expectSavesNeverReplaceWhatIsNotARegularFile(const SaveWriter& writer);

} // namespace TestSupport
