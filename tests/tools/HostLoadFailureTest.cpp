// Every option of tessel-host render that loads a file fails the same way
// when the file does not load: exit status 1, one line on the error stream
// naming the option, the file and the reason, nothing but text on the
// terminal (no bytes of a damaged file), and the --out file as it was. The
// instrument itself only says "Load failed" and plays on without the file,
// which a tool must not take for success.
//
// Each case runs the tessel-host program, as a user runs it, so what reaches
// the terminal is everything the host and the plug-in wrote.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::string stereoPlugin()
{
    return std::string(TESSEL_PLUGIN_DIR) + "/Tessel3-Stereo.so";
}

std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Only text: printable ASCII, tabs and line ends.
bool onlyText(const std::string& s)
{
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n' && c != '\t') || c >= 0x7F)
            return false;
    return true;
}

} // namespace

TEST(HostLoading, EveryOptionThatLoadsAFileFailsOnOneLineNamingItAndWhy)
{
#ifndef TESSEL_HOST_EXE
    GTEST_SKIP() << "tessel-host is not built";
#else
    if (!std::filesystem::exists(stereoPlugin()))
        GTEST_SKIP() << stereoPlugin() << " is not built";
    TestSupport::TempDir dir;
    const std::string missing = dir.file("no-such-file");
    const std::string text = dir.file("notes.txt");
    TestSupport::writeFile(text, "not a sample, a SoundFont, a MIDI file or a tuning\n");
    const std::string folder = dir.file("a-folder");
    std::filesystem::create_directory(folder);
    // A damaged song chunk: bytes that look like nothing, some of them
    // printable and most not.
    const std::string noise = dir.file("noise.bin");
    {
        std::mt19937 random(49);
        std::string bytes(5000, 0);
        for (char& c : bytes)
            c = char(random() & 0xFF);
        TestSupport::writeFile(noise, bytes);
    }
    const struct
    {
        std::vector<std::string> options;
        std::string file;
        const char* reason;
    } cases[] = {
        {{"--midi", missing}, missing, "no such file"},
        {{"--midi", text}, text, "not a MIDI file"},
        {{"--chunk-in", missing}, missing, "no such file"},
        {{"--chunk-in", folder}, folder, "a folder, not a file"},
        {{"--chunk-in", noise}, noise, "the plug-in refused it"},
        // A time sampler's sample, a wavetable's source and a loop
        // sampler's zone.
        {{"--value", "769=1", "--text", "702=" + missing}, missing, "no such file"},
        {{"--value", "769=1", "--text", "702=" + text}, text, "is not a sample file the instrument reads"},
        {{"--value", "769=1", "--text", "714=" + folder}, folder, "a folder, not a file"},
        {{"--value", "769=2", "--text", "746=" + text}, text, "is not a sample file the instrument reads"},
        {{"--value", "769=3", "--text", "841=" + missing}, missing, "no such file"},
        {{"--value", "769=3", "--text", "841=" + text}, text, "is not a sample file the instrument reads"},
        // The tuning file, by its path and by the load command.
        {{"--text", "700=" + missing}, missing, "no such file"},
        {{"--text", "701=" + text}, text, "is not a tuning file"},
        {{"--soundfont", "1=" + missing}, missing, "no such file"},
        {{"--soundfont", "2=" + text}, text, "is not a SoundFont 2 file"},
        {{"--value", "769=3", "--text", "813=" + text}, text, "is not a SoundFont 2 file"},
    };
    const std::string wav = dir.file("kept.wav");
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& o : c.options)
            shown += " " + o;
        SCOPED_TRACE(shown);
        TestSupport::writeFile(wav, "an earlier render");
        std::string command = quoted(TESSEL_HOST_EXE) + " render " + quoted(stereoPlugin()) + " --seconds 0.2 --out " +
                              quoted(wav);
        for (const std::string& o : c.options)
            command += " " + quoted(o);
        command += " >" + quoted(dir.file("out.txt")) + " 2>" + quoted(dir.file("err.txt"));
        const int status = std::system(command.c_str());
        const std::string out = TestSupport::readFile(dir.file("out.txt"));
        const std::string err = TestSupport::readFile(dir.file("err.txt"));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << out << err;
        EXPECT_EQ(TestSupport::readFile(wav), "an earlier render");
        // One line: the host's, naming the option, the file and the reason.
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_EQ(err.rfind("tessel-host: " + c.options[c.options.size() - 2], 0), 0u) << err;
        EXPECT_NE(err.find(c.file), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_TRUE(onlyText(out + err)) << out << err;
    }
#endif
}
