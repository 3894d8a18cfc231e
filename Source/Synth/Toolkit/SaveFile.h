// SaveFile_c: writes a whole file to a name the user chose without ever
// destroying what that name stands for. Every writer of the system and of
// its tools saves through it.
//
// What a name may hold, and what a save does with it:
// - nothing yet: a new file is made under a unique temporary name in the
//   same folder and, once it is complete and on the disk, renamed to the
//   name by a rename that never replaces: a file that took the name
//   meanwhile stays, and the save fails;
// - a regular file: the same, and the new file takes the old one's owner,
//   group and permission bits. Just before the rename the name must still
//   hold that very file (same device and inode): one replaced meanwhile (by
//   another save, or swapped for a link) stays, and the save fails. Where
//   the saver may not give a new file the old one's owner and group (a user
//   replacing another user's file), the save is refused before anything is
//   written. The new file is a new file: a hard link to the old one keeps
//   the old bytes;
// - a symbolic link: it is followed to the end; the file it leads to is
//   saved as above, beside itself, so the link stays a link. A link that
//   leads nowhere (dangling) or into a loop is refused: nothing is made;
// - a character device or a named pipe: never replaced; refused, or written
//   straight (as `cat > name` would) when the writer asks for that. The
//   bytes go in only at commit, so a save that fails before sends nothing;
// - a folder, a block device or a socket: refused.
// A folder that cannot be written to refuses the save before anything is
// written. After the rename the folder is synced too, so a save reported
// done survives a crash or a power loss. Two saves to one name at once never
// mix: the first to finish puts its file in place, the other fails saying
// so.
//
// The window that is left: the check that the name still holds the planned
// file, and the rename after it, are two steps; a file put there between
// them (microseconds) is replaced. On a file system that takes neither a
// rename that never replaces nor a hard link (FAT), a new name is looked at
// and then renamed to in the same two steps.
//
// A process killed outright (SIGKILL, a crash) leaves the temporary file
// of a save it had open, ".<name>.XXXXXX" beside the file, and the old
// file as it was. A program that ends on a signal it can take removes them
// first (removeTemporariesAtExit).
//
// Threads: any thread except the audio thread; one object per save.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// open(2) with close-on-exec, again while a signal interrupts it; -1 with
// errno as open leaves it.
int openRetrying(const char* name, int flags, mode_t mode = 0);

class SaveFile_c
{
public:
    // What a save does with a name that holds a character device or a named
    // pipe.
    enum class Special
    {
        Refuse,        // fails at once; the device or pipe is not even opened
        WriteStraight, // the bytes go into it (a pipe waits for its reader)
    };

    // Where a save to a name would go, worked out before anything is written.
    struct Plan
    {
        enum class Kind
        {
            Refused,  // reason says why
            Create,   // a new file at file
            Replace,  // the regular file at file is replaced whole
            Straight, // the device or pipe at file is written into
        };
        Kind kind = Kind::Refused;
        // What is written: the name itself, or what its links lead to.
        std::string file;
        // For Refused: a few words, without the name ("a link to x, which
        // does not exist", "its folder /x cannot be written to: ...").
        std::string reason;
    };
    static Plan plan(const std::string& name, Special special);

    SaveFile_c() = default;
    ~SaveFile_c(); // abandons a save not committed
    SaveFile_c(const SaveFile_c&) = delete;
    SaveFile_c& operator=(const SaveFile_c&) = delete;

    // Starts a save to name. A file made anew gets mode newMode less the
    // process's umask. False (error() says why, nothing is left behind) when
    // the name may not or cannot be written. A save started before is
    // abandoned first.
    bool open(const std::string& name, Special special, mode_t newMode = 0666);
    // Where the whole content is written: always a new regular file of the
    // save's own, readable and seekable; -1 when no save is open. The
    // descriptor stays the object's (a writer that wants a FILE* opens one
    // on a dup of it and closes that before commit).
    int descriptor() const { return fd_; }
    // Puts what was written in place: flushed to the disk, renamed over the
    // file and the folder flushed, or copied into the device or pipe. False
    // (error() says why) when any of it failed. A failure before the rename
    // leaves a file replaced as it was before; a failure after it (the
    // folder's sync) says that the new file is in place.
    bool commit();
    // Drops the save: the temporary file goes, the file stays as it was.
    void abandon();
    // Why the last open or commit failed, in a few words without the name.
    const std::string& error() const { return error_; }

    // The whole of a save of n bytes. False with the reason in *error.
    static bool saveWhole(const std::string& name, const void* data, size_t n, Special special,
                          std::string* error = nullptr, mode_t newMode = 0666);

    // All n bytes to fd, written again after a signal; false (errno set) at
    // the first failure.
    static bool writeAll(int fd, const void* data, size_t n);
    // Everything from in's position to its end, written to out; false (errno
    // set) at the first failed read or write.
    static bool copyAll(int in, int out);

    // Removes the temporary file of every save this process has open and
    // holds every save where it is, never to finish: for a program about to
    // end on a signal (SIGINT, SIGTERM, SIGHUP), right before it ends. It
    // takes the lock under which saves make and rename their temporary
    // files, so no temporary escapes it; for that reason it is called from a
    // thread that waited for the signal, never from a signal handler.
    static void removeTemporariesAtExit();

    // Test seam: the system calls a commit makes, and a call just before
    // its rename, replaced while set (a null member keeps the system's
    // call). Tests count the syncs, make them fail and swap the name for
    // something else at the last moment. Nothing but tests sets it; nullptr
    // restores the system's calls.
    struct Seams
    {
        int (*fsync)(int fd) = nullptr;
        // renameat2(AT_FDCWD, from, AT_FDCWD, to, flags)
        int (*renameat2)(const char* from, const char* to, unsigned flags) = nullptr;
        void (*beforeRename)(const std::string& temporary, const std::string& file) = nullptr;
    };
    static void setSeams(const Seams* seams);

private:
    // Sets error_ to why (with a note when the temporary file could not be
    // removed) and drops the save; always false.
    bool fail(const std::string& why);
    // Closes and removes what the save made; a note when the temporary file
    // could not be removed, else empty.
    std::string dropTemporary();
    // Under the lock of the temporaries: the rename, after the check that
    // the name still holds the planned file. Empty when done, else why not.
    std::string putInPlace();
    // The folder's sync after the rename; empty when done (or when its file
    // system cannot sync a folder), else why not.
    std::string syncFolder();

    int fd_ = -1;
    // The device or pipe a straight save copies into at commit; -1 otherwise.
    int straightFd_ = -1;
    std::string temporary_;
    std::string file_;
    std::string error_;
    // A replacement: the regular file the name must still hold at the rename.
    bool replacing_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
