// What tessel-host does with each kind of name it is told to write to, for
// every file it writes: render --out and --chunk-out, the pictures
// command's PNG files and the editor command's PNG. A regular file is
// replaced whole; a link stays the same link and the file it leads to is
// replaced whole; a named pipe gets the whole file's bytes and a device
// (only as root) is written straight, both staying what they were; a
// dangling link or a link into a folder that takes no new file fails on one
// line with exit status 1 and leaves everything as it was. Two runs to one
// name at once never leave a mix: the first to finish puts its result in
// place, and the other fails saying so or (when it began after that) puts
// its own whole result there.
//
// Each run is of the tessel-host program, as a user runs it.
#include "HostRun.h"
#include "SaveNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace HostRunTest;
using TestSupport::hiddenIn;
using TestSupport::kindOf;
using TestSupport::MadeName;
using TestSupport::NameKind;
using TestSupport::readFile;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

struct HostWriter
{
    const char* what;
    // The name the run writes to, in the test's folder.
    std::function<std::string(const TempDir&)> nameIn;
    // The command line that writes to name.
    std::function<std::vector<std::string>(const TempDir&, const std::string& name)> args;
    // A program the host runs under (xvfb-run for the editor).
    std::vector<std::string> launcher = {};
};

// Whether two WAV files hold the same bytes but for the time stamp that
// libsndfile writes into its PEAK chunk (seconds of the wall clock).
bool sameWav(std::string a, std::string b)
{
    for (std::string* wav : {&a, &b}) {
        const size_t peak = wav->find("PEAK");
        if (peak != std::string::npos && peak < 100 && wav->size() >= peak + 16)
            wav->replace(peak + 12, 4, 4, '\0');
    }
    return a == b;
}

bool isWholePng(const std::string& bytes)
{
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    static const std::string end = std::string("IEND\xae\x42\x60\x82", 8);
    return bytes.size() > signature.size() + end.size() && bytes.compare(0, signature.size(), signature) == 0 &&
           bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
}

// The first picture file a pictures run writes into a fresh folder: the
// name the table's pictures cases take.
std::string firstPictureLeaf()
{
    TempDir dir;
    const HostRun r = runHostProgram(dir, {"pictures", stereoPlugin(), "--out", dir.file("pictures")});
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.file("pictures")))
        names.insert(entry.path().filename().string());
    return r.status == 0 && !names.empty() ? *names.begin() : std::string();
}

} // namespace

TEST(HostSaveNames, EveryFileTheHostWritesLeavesWhatIsNotARegularFileAsItWas)
{
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    const std::string picture = firstPictureLeaf();
    ASSERT_FALSE(picture.empty()) << "the pictures command wrote nothing";
    const bool haveXvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
    std::vector<HostWriter> writers = {
        {"render --out", [](const TempDir& d) { return d.file("out/render.wav"); },
         [](const TempDir&, const std::string& name) {
             return std::vector<std::string>{"render", stereoPlugin(), "--seconds", "0.2", "--out", name};
         }},
        {"render --chunk-out", [](const TempDir& d) { return d.file("out/bank.chunk"); },
         [](const TempDir& d, const std::string& name) {
             return std::vector<std::string>{"render", stereoPlugin(), "--seconds", "0.1",
                                             "--out", d.file("plain.wav"), "--chunk-out", name};
         }},
        {"pictures", [&](const TempDir& d) { return d.file("out/" + picture); },
         [](const TempDir& d, const std::string&) {
             return std::vector<std::string>{"pictures", stereoPlugin(), "--out", d.file("out")};
         }},
    };
    if (haveXvfb)
        writers.push_back({"editor --out", [](const TempDir& d) { return d.file("out/editor.png"); },
                           [](const TempDir&, const std::string& name) {
                               return std::vector<std::string>{"editor", stereoPlugin(), "--seconds", "0.2",
                                                               "--out", name};
                           },
                           {"xvfb-run", "-a"}});
    else
        std::cout << "[ skipped  ] editor --out: xvfb-run is not installed\n";

    for (const HostWriter& w : writers) {
        // What a run writes to a new regular file: the whole result (the
        // editor's picture may differ from run to run, and is checked as a
        // whole PNG instead).
        TempDir reference;
        const std::string plain = w.nameIn(reference);
        fs::create_directories(fs::path(plain).parent_path());
        const HostRun first = runHostProgram(reference, w.args(reference, plain), {}, w.launcher);
        ASSERT_EQ(first.status, 0) << w.what << ": " << first.err;
        const std::string whole = readFile(plain);
        const std::string what = w.what;
        auto complete = [&](const std::string& bytes) {
            if (what.rfind("editor", 0) == 0)
                return isWholePng(bytes);
            return what == "render --out" ? sameWav(bytes, whole) : bytes == whole;
        };
        ASSERT_TRUE(complete(whole)) << w.what;

        for (const TestSupport::NameCase& c : TestSupport::nameKinds()) {
            SCOPED_TRACE(std::string(w.what) + ", " + c.what);
            TempDir dir;
            const MadeName n = TestSupport::makeName(c.kind, w.nameIn(dir), dir.file("targets"));
            if (!n.skip.empty()) {
                std::cout << "[ skipped  ] " << w.what << ", " << c.what << ": " << n.skip << "\n";
                continue;
            }
            const std::string before = kindOf(n.name);
            HostRun r;
            std::string received;
            {
                // The pipe's reader is there from the start, as a user's
                // `cat` or player would be.
                std::optional<TestSupport::PipeReader> reader;
                if (c.kind == NameKind::Pipe)
                    reader.emplace(n.name);
                ASSERT_EQ(TestSupport::whileLocked(
                              n, [&] { r = runHostProgram(dir, w.args(dir, n.name), {}, w.launcher); }),
                          "");
                if (reader)
                    received = reader->finish();
            }
            EXPECT_EQ(kindOf(n.name), before) << "the name is what it was";
            if (!n.link.empty()) {
                std::error_code ec;
                EXPECT_EQ(fs::read_symlink(n.name, ec).string(), n.link) << "the link leads where it did";
            }
            switch (c.kind) {
            case NameKind::Regular:
            case NameKind::Link:
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(complete(readFile(n.target))) << "not the whole result";
                break;
            case NameKind::Pipe:
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(complete(received)) << "the reader got " << received.size() << " bytes";
                break;
            case NameKind::Device:
                EXPECT_EQ(r.status, 0) << r.err;
                break;
            case NameKind::DanglingLink:
            case NameKind::LockedFolder:
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                // One line, naming the file and why.
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
                EXPECT_EQ(r.err.rfind("tessel-host: ", 0), 0u) << r.err;
                EXPECT_NE(r.err.find(n.name), std::string::npos) << r.err;
                const std::string why = c.kind == NameKind::DanglingLink
                                            ? "which does not exist"
                                            : "its folder " + n.locked + " cannot be written to";
                EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
                if (c.kind == NameKind::DanglingLink) {
                    EXPECT_EQ(kindOf(n.target), "missing") << "nothing was made where the link leads";
                } else {
                    EXPECT_EQ(readFile(n.target), n.old);
                }
                break;
            }
            EXPECT_EQ(hiddenIn(fs::path(n.name).parent_path().string()), std::set<std::string>{})
                << "a temporary file stayed beside the name";
            EXPECT_EQ(hiddenIn(dir.file("targets")), std::set<std::string>{})
                << "a temporary file stayed beside the link's target";
        }
    }
}

TEST(HostSaveNames, TwoRendersToOneNameAtOnceNeverMixNorReplaceEachOther)
{
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    // Two renders that differ in length and in one setting, so their WAV
    // files and their chunks differ.
    const std::vector<std::vector<std::string>> settings = {
        {"--seconds", "1.5"},
        {"--seconds", "1", "--param", "4=0.3"},
    };
    auto commandLine = [&](const TempDir& dir, size_t which, const std::string& wav, const std::string& chunk) {
        std::string line = quoted(HostExe) + " render " + quoted(stereoPlugin());
        for (const std::string& word : settings[which])
            line += " " + quoted(word);
        line += " --out " + quoted(wav) + " --chunk-out " + quoted(chunk);
        line += " >" + quoted(dir.file("out" + std::to_string(which) + ".txt")) + " 2>&1";
        return line;
    };
    TempDir reference;
    std::vector<std::string> wavs, chunks;
    for (size_t which = 0; which < settings.size(); ++which) {
        const std::string wav = reference.file("r" + std::to_string(which) + ".wav");
        const std::string chunk = reference.file("r" + std::to_string(which) + ".chunk");
        ASSERT_EQ(std::system(commandLine(reference, which, wav, chunk).c_str()), 0)
            << readFile(reference.file("out" + std::to_string(which) + ".txt"));
        wavs.push_back(readFile(wav));
        chunks.push_back(readFile(chunk));
    }
    ASSERT_FALSE(sameWav(wavs[0], wavs[1]));
    ASSERT_NE(chunks[0], chunks[1]);

    constexpr int Rounds = 3;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string wav = dir.file("shared.wav");
        const std::string chunk = dir.file("shared.chunk");
        // Both at once; each one's exit status into a file of its own.
        const std::string both = "(" + commandLine(dir, 0, wav, chunk) + "; echo $? >" + quoted(dir.file("s0")) +
                                 ") & (" + commandLine(dir, 1, wav, chunk) + "; echo $? >" +
                                 quoted(dir.file("s1")) + ") & wait";
        ASSERT_EQ(std::system(("sh -c " + quoted(both)).c_str()), 0);
        // A run fails only where the other took a name first, and says so.
        bool succeeded[2] = {};
        for (size_t which = 0; which < settings.size(); ++which) {
            const std::string status = readFile(dir.file("s" + std::to_string(which)));
            const std::string said = readFile(dir.file("out" + std::to_string(which) + ".txt"));
            succeeded[which] = status == "0\n";
            if (!succeeded[which]) {
                EXPECT_EQ(status, "1\n") << said;
                EXPECT_NE(said.find("while this one was being written"), std::string::npos) << said;
            }
        }
        EXPECT_TRUE(succeeded[0] || succeeded[1]);
        const std::string nowWav = readFile(wav);
        const std::string nowChunk = readFile(chunk);
        EXPECT_TRUE(sameWav(nowWav, wavs[0]) || sameWav(nowWav, wavs[1])) << "a WAV of mixed bytes, " << nowWav.size();
        EXPECT_TRUE(nowChunk == chunks[0] || nowChunk == chunks[1]) << "a chunk of mixed bytes";
        EXPECT_EQ(hiddenIn(dir.path()), std::set<std::string>{});
    }
}
