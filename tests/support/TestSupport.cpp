#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

TempDir::TempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessel-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return path_ + "/" + name;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    if (const char* old = std::getenv(name)) {
        old_ = old;
        hadOld_ = true;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (hadOld_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool makeFifo(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0600) == 0;
}

bool returnsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& work, double seconds)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
    // A reader stuck in its open gets a writer (which closes at once, so its
    // reads end); repeated until the work is over.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    runner.join();
    return inTime;
}

namespace {
// One pass over /proc: the list of processes first, then each one's state.
std::vector<int> scanLiveMembers(int pgid)
{
    std::vector<int> live;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return live;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        char state = 0;
        int ppid = 0;
        int pgrp = 0;
        if (fields >> state >> ppid >> pgrp && pgrp == pgid && state != 'Z' && state != 'X')
            live.push_back(pid);
    }
    ::closedir(proc);
    return live;
}
} // namespace

std::vector<int> liveMembers(int pgid)
{
    std::vector<int> live = scanLiveMembers(pgid);
    // A member that forks after the pass took its list and is reaped before
    // the pass reads it leaves its child out of the pass: a dialog's shell
    // killed as it starts a command does. The kernel knows the whole group
    // (zombies too): while it still has members, a pass that found none is
    // made again, and that child, older than the new list, is in it (it
    // took the group's kill with its fork, so it starts no other).
    if (live.empty() && ::kill(-pgid, 0) == 0)
        live = scanLiveMembers(pgid);
    return live;
}

double chaosSeconds()
{
    const char* s = std::getenv("TESSEL_CHAOS_SECONDS");
    return s ? std::max(0.0, std::atof(s)) : 0.0;
}

} // namespace TestSupport
