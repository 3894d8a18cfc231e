// The main of every test program, however it is started: by ctest, by
// tools/test.sh under Xvfb, or by hand from a developer's desktop.
//
// Before any test runs, the configuration and data homes move into a fresh
// folder of this process's own, so no test reads the preferences, banks and
// samples of whoever runs it, and none writes there (a file button test
// storing its last folder, a program test its start-up path). It is done
// always, not only when the homes look unset: desktops often set
// XDG_CONFIG_HOME themselves, so a caller's value cannot be told from an
// isolated one. DISPLAY stays as the runner gave it: the window tests need
// the Xvfb display tools/test.sh gives them, and ctest gives none.
#include "OsLib.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace TestSupport {

namespace {

std::string home;
RunnerDisplay display = RunnerDisplay::Unknown;

// The homes as the process was started with them, for the test below.
std::string startedConfig;
std::string startedData;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void makeHome()
{
    startedConfig = variable("XDG_CONFIG_HOME");
    startedData = variable("XDG_DATA_HOME");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tessel-test-home-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a test home from " + pattern);
    home = pattern;
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
}

// Takes --runner-display=VALUE out of the arguments, so Google Test sees
// only its own.
void takeRunnerDisplay(int& argc, char** argv)
{
    constexpr const char* kFlag = "--runner-display=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string value = argv[i] + std::strlen(kFlag);
        if (value == "none")
            display = RunnerDisplay::None;
        else if (value == "xvfb")
            display = RunnerDisplay::Xvfb;
        else
            throw std::runtime_error("--runner-display takes none or xvfb, not " + value);
    }
    argc = kept;
    argv[argc] = nullptr;
}

bool empty(const char* name)
{
    return variable(name).empty();
}

} // namespace

const std::string& processHome()
{
    return home;
}

RunnerDisplay runnerDisplay()
{
    return display;
}

} // namespace TestSupport

namespace {

// Every test program carries this check of what its tests see, under a
// name of its own ("TestProcessEditor" in test_Editor), as ctest needs each
// test's name once.
class TestProcessCheck : public testing::Test
{
    void TestBody() override
    {
        using namespace TestSupport;
        const std::string& own = processHome();
        ASSERT_FALSE(own.empty());
        EXPECT_TRUE(std::filesystem::is_directory(own)) << own;
        // The instrument's own look-ups land there, whatever the caller set.
        EXPECT_EQ(OsLib_c::getConfigHome(), own + "/config");
        EXPECT_EQ(OsLib_c::getDataHome(), own + "/data");
        EXPECT_EQ(OsLib_c::getPreferencesFile().rfind(own + "/config/", 0), 0u) << OsLib_c::getPreferencesFile();
        EXPECT_NE(OsLib_c::getConfigHome(), startedConfig);
        EXPECT_NE(OsLib_c::getDataHome(), startedData);

        switch (runnerDisplay()) {
        case RunnerDisplay::None:
            EXPECT_TRUE(empty("DISPLAY")) << "DISPLAY=" << variable("DISPLAY");
            EXPECT_TRUE(empty("WAYLAND_DISPLAY")) << "WAYLAND_DISPLAY=" << variable("WAYLAND_DISPLAY");
            break;
        case RunnerDisplay::Xvfb:
            EXPECT_FALSE(empty("DISPLAY"));
            EXPECT_TRUE(empty("WAYLAND_DISPLAY")) << "WAYLAND_DISPLAY=" << variable("WAYLAND_DISPLAY");
            break;
        case RunnerDisplay::Unknown:
            break; // started by hand: the display is the caller's to give
        }
    }
};

void registerCheck(const char* program)
{
    std::string name = std::filesystem::path(program).filename().string();
    if (name.rfind("test_", 0) == 0)
        name.erase(0, 5);
    static const std::string suite = "TestProcess" + name;
    testing::RegisterTest(suite.c_str(), "SeesOnlyFoldersOfItsOwnAndTheDisplayItsRunnerGives", nullptr, nullptr,
                          __FILE__, __LINE__, []() -> testing::Test* { return new TestProcessCheck; });
}

} // namespace

int main(int argc, char** argv)
{
    try {
        TestSupport::makeHome();
        TestSupport::takeRunnerDisplay(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 2;
    }
    registerCheck(argv[0]);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(TestSupport::home, ec);
    return status;
}
