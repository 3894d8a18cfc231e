// Small helpers shared by the tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// A fresh folder under $TMPDIR (or /tmp) that is removed with everything in it
// when the object goes out of scope.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Sets (or, with a null value, unsets) an environment variable for the
// object's lifetime and restores the previous state afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// The folder this test process's main made for it: XDG_CONFIG_HOME and
// XDG_DATA_HOME point at its "config" and "data" folders from the start, so
// no test reads or writes the preferences, banks or samples of whoever runs
// it (TestMain.cpp). Empty only in a program with another main.
const std::string& processHome();

// The display the runner of a test program says it gives, with
// --runner-display=none (ctest: no display at all) or --runner-display=xvfb
// (tools/test.sh: an X server of the run's own, no Wayland); Unknown when
// the program was started without it, by hand.
enum class RunnerDisplay
{
    Unknown,
    None,
    Xvfb,
};
RunnerDisplay runnerDisplay();

// Whole-file helpers for fixtures.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Makes a named pipe at path (true when made). Opening it for reading waits
// for a writer for ever: the readers under test must never do that.
bool makeFifo(const std::string& path);
// Runs work on a thread of its own and answers whether it returned within
// seconds. When it did not (it hangs in an open of the pipe at fifo), the
// pipe is given a writer until the work ends, so a failing test still
// finishes, and the answer is false.
bool returnsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& work, double seconds = 5.0);

// The processes of group pgid that still run (zombies waiting for a
// parent's wait count as gone), from /proc.
std::vector<int> liveMembers(int pgid);

// Lets a panel queue (PanelQueue_c) show what was queued and runs what the
// answers do, as the engine's idle rounds do, until nothing is left (answers
// may queue further panels). False when the panels did not close in time.
template <class Panels>
bool answerPanels(Panels& panels, int rounds = 20)
{
    for (int i = 0; i < rounds && panels.busy(); ++i) {
        if (!panels.waitShown(5000))
            return false;
        panels.deliverAnswers();
    }
    return !panels.busy();
}

// Waits until condition() holds, looking every millisecond: true when it
// did. The limit only keeps a fault from hanging the run (sanitizers and busy
// machines make everything slower); a test waits for what it asserts, never
// for a time.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What another host thread holds meanwhile (a lock, a hold keeping the
// audio out) until release() or the end of the object: take() runs on a
// thread of its own and gives what lets go when it ends (a guard, a hold).
// began tells whether it was taken (within eventually's limit).
class HeldElsewhere
{
public:
    template <class Take>
    explicit HeldElsewhere(Take take)
        : thread([this, take] {
              const auto held = take();
              holding = true;
              eventually([this] { return released.load(); });
          })
    {
        began = eventually([this] { return holding.load(); });
    }
    ~HeldElsewhere() { release(); }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    void release()
    {
        released = true;
        if (thread.joinable())
            thread.join();
    }
    bool began = false;

private:
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread thread;
};

// Whether this build runs under a sanitizer: the thread and chaos tests do
// less work there, where everything runs several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// The seconds that TESSEL_CHAOS_SECONDS asks the bounded thread tests to go
// on with further rounds (0 without it): a longer hunt on demand.
double chaosSeconds();

} // namespace TestSupport
