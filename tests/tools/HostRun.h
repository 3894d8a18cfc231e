// Runs the tessel-host program as a user runs it, for the tests that look
// at everything it writes on the terminal and at its exit status.
#pragma once

#include "TestSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace HostRunTest {

inline std::string stereoPlugin()
{
    return std::string(TESSEL_PLUGIN_DIR) + "/Tessel3-Stereo.so";
}

inline std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

#ifdef TESSEL_HOST_EXE
constexpr const char* HostExe = TESSEL_HOST_EXE;
#else
constexpr const char* HostExe = "";
#endif

// Why the tests cannot run; empty when they can.
inline std::string notBuilt()
{
    if (!*HostExe)
        return "tessel-host is not built";
    if (!std::filesystem::exists(stereoPlugin()))
        return stereoPlugin() + " is not built";
    return std::string();
}

struct HostRun
{
    int status = -1;
    std::string out, err;
};

// tessel-host with args, in dir, with environment assignments (NAME=VALUE)
// before it, started through launcher (a program and its words, such as
// xvfb-run -a) when one is given.
inline HostRun runHostProgram(const TestSupport::TempDir& dir, const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {},
                              const std::vector<std::string>& launcher = {})
{
    std::string command = "env";
    for (const std::string& e : env)
        command += " " + quoted(e);
    for (const std::string& l : launcher)
        command += " " + quoted(l);
    command += " " + quoted(HostExe);
    for (const std::string& a : args)
        command += " " + quoted(a);
    command += " >" + quoted(dir.file("out.txt")) + " 2>" + quoted(dir.file("err.txt")) + " </dev/null";
    HostRun r;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = TestSupport::readFile(dir.file("out.txt"));
    r.err = TestSupport::readFile(dir.file("err.txt"));
    return r;
}

// A run on a machine too busy to run the plug-in's idle side soon: the
// plug-in's first `rounds` idle rounds do nothing
// (TESSEL_TEST_HELD_IDLE_ROUNDS). The host's idle calls make them or, under
// --no-idle, the plug-in's timer, a round each 25 ms at the most: there
// they take rounds x 25 ms at least, however fast the machine.
struct HeldIdle
{
    const char* name;
    std::vector<std::string> options; // beside the run's own
    int rounds;

    // The environment assignment that holds them.
    std::string env() const { return "TESSEL_TEST_HELD_IDLE_ROUNDS=" + std::to_string(rounds); }
};

} // namespace HostRunTest
