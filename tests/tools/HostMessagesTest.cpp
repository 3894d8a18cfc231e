// What tessel-host says when it fails must say why, in the words a user
// acts on: a folder the pictures cannot be written to is not a plug-in
// without pictures; a sample of a bank program that is gone names the
// places it was looked for, not only the last of them, where it never was;
// a SoundFont that is gone is one file, however many zones read from it.
//
// Each row runs the tessel-host program, as a user runs it, and fails on
// one line with exit status 1.
#include "HostRun.h"
#include "HostTestFiles.h"
#include "SaveNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace HostRunTest;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

// The factory bank the build makes beside the plug-ins (docs/factory-bank.md).
fs::path builtBank()
{
    return fs::path(TESSEL_PLUGIN_DIR).parent_path() / "bank" / "Ambient Sounds";
}

struct MessageRow
{
    const char* what;
    // Runs the case in its own folder; sets skip to why it cannot run here.
    std::function<HostRun(const TempDir&, std::string& skip)> run;
    // What the one line says, and what it must not.
    std::function<std::vector<std::string>(const TempDir&)> says;
    std::vector<std::string> never = {};
};

} // namespace

TEST(HostMessages, AFailureSaysWhyInTheWordsAUserActsOn)
{
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    for (const char* program : {"Analog Poly Warm.fxp", "Bell Tubular.fxp"})
        if (!fs::exists(builtBank() / program))
            GTEST_SKIP() << builtBank() / program << " is not built (target bank)";

    // The start-up folder of a data folder in dir.
    auto startUpIn = [](const TempDir& dir) {
        return fs::path(dir.file("data")) / "Vendrax" / "Tessel 3 Banks" / "Ambient Sounds";
    };
    // A chunk whose loop sampler plays a SoundFont of two zones, or two
    // sample files, all gone since.
    auto chunkOfGoneFiles = [](const TempDir& dir, const std::vector<std::string>& settings,
                               const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, bytes] : files)
            TestSupport::writeFile(dir.file(name), bytes);
        std::vector<std::string> args = {"render",      stereoPlugin(), "--seconds", "0.1", "--out", dir.file("x.wav"),
                                         "--chunk-out", dir.file("gone.chunk")};
        args.insert(args.end(), settings.begin(), settings.end());
        const HostRun saved = runHostProgram(dir, args);
        EXPECT_EQ(saved.status, 0) << saved.out << saved.err;
        for (const auto& file : files)
            fs::remove(dir.file(file.first));
        return runHostProgram(dir, {"render", stereoPlugin(), "--seconds", "0.1", "--out", dir.file("x.wav"),
                                    "--chunk-in", dir.file("gone.chunk")});
    };
    const std::string soundFont = HostTestFiles::twoZoneSoundFont();
    const std::string sample = HostTestFiles::sampleFile(330);

    const std::vector<MessageRow> rows = {
        {"pictures to a folder that takes no file",
         [](const TempDir& dir, std::string& skip) {
             // A folder of the test's own that no one, root included, may
             // write while the host runs.
             TestSupport::MadeName locked;
             locked.locked = dir.file("pictures");
             fs::create_directory(locked.locked);
             HostRun r;
             skip = TestSupport::whileLocked(
                 locked, [&] { r = runHostProgram(dir, {"pictures", stereoPlugin(), "--out", dir.file("pictures")}); });
             return r;
         },
         [](const TempDir& dir) {
             return std::vector<std::string>{"pictures the plug-in paints could be written to " +
                                                 dir.file("pictures") + "; the first: cannot write " +
                                                 dir.file("pictures") + "/",
                                             "tessel-host: none of the "};
         },
         {"paints no pictures of its own"}},
        {"a bank program's sample that is gone",
         [&](const TempDir& dir, std::string&) {
             // Program 1 plays "Bell C3.D4U", which is not there.
             fs::create_directories(startUpIn(dir));
             for (const char* program : {"Analog Poly Warm.fxp", "Bell Tubular.fxp"})
                 fs::copy_file(builtBank() / program, startUpIn(dir) / program);
             return runHostProgram(dir, {"render", stereoPlugin(), "--seconds", "0.1", "--out", dir.file("x.wav"),
                                         "--program", "1"},
                                   {"XDG_DATA_HOME=" + dir.file("data"), "XDG_CONFIG_HOME=" + dir.file("config")});
         },
         [&](const TempDir& dir) {
             const fs::path startUp = startUpIn(dir);
             return std::vector<std::string>{
                 "File Error - Load failed: Bell C3.D4U was not found beside the program, in " + startUp.string() +
                     ", nor in the Samples folder, " + (startUp.parent_path() / "Samples").string() +
                     ". The program names it as " + (builtBank() / "Bell C3.D4U").string() + "\n"};
         },
         {"Samples/Bell C3.D4U"}},
        {"a SoundFont that is gone, read by two zones",
         [&](const TempDir& dir, std::string&) {
             return chunkOfGoneFiles(dir, {"--soundfont", "1=" + dir.file("font.sf2")}, {{"font.sf2", soundFont}});
         },
         [](const TempDir& dir) {
             return std::vector<std::string>{"Sample Missing: " + dir.file("font.sf2") + " not found\n"};
         },
         {"more"}},
        {"two zone files that are gone",
         [&](const TempDir& dir, std::string&) {
             return chunkOfGoneFiles(dir,
                                     {"--value", "769=3", "--text", "841=" + dir.file("a.wav"), "--text",
                                      "842=" + dir.file("b.wav")},
                                     {{"a.wav", sample}, {"b.wav", sample}});
         },
         [](const TempDir& dir) {
             return std::vector<std::string>{"Sample Missing: " + dir.file("a.wav") + " not found (and 1 more file)\n"};
         }},
    };
    for (const MessageRow& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        std::string skip;
        const HostRun r = row.run(dir, skip);
        if (!skip.empty()) {
            std::cout << "[ SKIPPED  ] " << row.what << ": " << skip << "\n";
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.err.rfind("tessel-host: ", 0), 0u) << r.err;
        for (const std::string& words : row.says(dir))
            EXPECT_NE(r.err.find(words), std::string::npos) << "missing \"" << words << "\" in " << r.err;
        for (const std::string& words : row.never)
            EXPECT_EQ(r.err.find(words), std::string::npos) << "\"" << words << "\" in " << r.err;
    }
}
