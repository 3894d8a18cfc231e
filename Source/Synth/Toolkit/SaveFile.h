// SaveFile_c: writes a whole file to a name the user chose without ever
// destroying what that name stands for. Every writer of the system and of
// its tools saves through it.
//
// What a name may hold, and what a save does with it:
// - nothing yet: a new file is made under a unique temporary name in the
//   same folder and renamed to the name once it is complete;
// - a regular file: the same, and the new file takes the old one's
//   permission bits, so a failed save leaves the old file as it was;
// - a symbolic link: it is followed to the end; the file it leads to is
//   saved as above, beside itself, so the link stays a link. A link that
//   leads nowhere (dangling) or into a loop is refused: nothing is made;
// - a character device or a named pipe: never replaced; refused, or written
//   straight (as `cat > name` would) when the writer asks for that. The
//   bytes go in only at commit, so a save that fails before sends nothing;
// - a folder, a block device or a socket: refused.
// A folder that cannot be written to refuses the save before anything is
// written. Temporary names are unique, so two saves to one name at once
// each end with their own whole file in place; the last rename wins.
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
    // Puts what was written in place: flushed to the disk and renamed over
    // the file, or copied into the device or pipe. False (error() says why)
    // when any of it failed; a file replaced is then as it was before.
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

private:
    bool fail(const std::string& why);

    int fd_ = -1;
    // The device or pipe a straight save copies into at commit; -1 otherwise.
    int straightFd_ = -1;
    std::string temporary_;
    std::string file_;
    std::string error_;
};
