// Every option of tessel-host render that loads a file fails the same way
// when the file does not load: exit status 1, one line on the error stream
// naming the option, the file and the reason, nothing but text on the
// terminal (no bytes of a damaged file), and the --out file as it was. The
// instrument itself only says "Load failed" and plays on without the file,
// which a tool must not take for success.
//
// Each case runs the tessel-host program, as a user runs it, so what reaches
// the terminal is everything the host and the plug-in wrote.
#include "HostRun.h"
#include "HostTestFiles.h"
#include "SampleFileBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace HostRunTest;
using HostTestFiles::sampleFile;

namespace {

// Only text: printable ASCII, tabs and line ends.
bool onlyText(const std::string& s)
{
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n' && c != '\t') || c >= 0x7F)
            return false;
    return true;
}

// A render that failed as every load failure must: status 1, one line on
// the error stream holding each of words, nothing but text on the
// terminal, and the --out file wav as it was ("an earlier render").
void expectOneLineFailure(const HostRun& r, const std::string& wav, const std::vector<std::string>& words)
{
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(TestSupport::readFile(wav), "an earlier render");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("tessel-host: ", 0), 0u) << r.err;
    for (const std::string& w : words)
        EXPECT_NE(r.err.find(w), std::string::npos) << "missing \"" << w << "\" in " << r.err;
    EXPECT_TRUE(onlyText(r.out + r.err)) << r.out << r.err;
}

} // namespace

TEST(HostLoading, EveryOptionThatLoadsAFileFailsOnOneLineNamingItAndWhy)
{
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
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
        {{"--value", "769=1", "--text", "702=" + text}, text, "is no AIFF or AIFC file (no FORM header)"},
        {{"--value", "769=1", "--text", "714=" + folder}, folder, "a folder, not a file"},
        {{"--value", "769=2", "--text", "746=" + text}, text, "is not a sample file the instrument reads"},
        {{"--value", "769=3", "--text", "841=" + missing}, missing, "no such file"},
        {{"--value", "769=3", "--text", "841=" + text}, text, "is not a sample file the instrument reads"},
        // The tuning file, by the tuning table's load command.
        {{"--text", "701=" + missing}, missing, "no such file"},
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
        std::vector<std::string> args = {"render", stereoPlugin(), "--seconds", "0.2", "--out", wav};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // One line: the host's, naming the option, the file and the reason.
        expectOneLineFailure(runHostProgram(dir, args), wav,
                             {"tessel-host: " + c.options[c.options.size() - 2], c.file, c.reason});
    }
}

TEST(HostLoading, WhatTheInstrumentReportsAsALoadFailureFailsTheRender)
{
    // Files the host cannot check before the plug-in reads them: samples
    // named inside a chunk and cut since, a program block of a tag the
    // reader does not know, a damaged start-up program; and the files whose
    // check now reads them as the instrument does: tuning files from which
    // no note line counts, SoundFonts cut short (in their header and in
    // their sample data), a plug-in file cut short. Each used to render
    // (silent or unchanged) and pass.
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    TestSupport::TempDir dir;
    const std::string wav = dir.file("kept.wav");

    // A sample of a second of sine, named by chunks of a time sampler, a
    // wavetable and a loop sampler zone, then cut in its data.
    const std::string sample = dir.file("tone.wav");
    {
        std::string points;
        for (int i = 0; i < 48000; ++i)
            points += SampleBytes::le16(uint16_t(int16_t(std::lround(16000 * std::sin(i * 0.0576)))));
        TestSupport::writeFile(sample, SampleBytes::wavFile(SampleBytes::riffChunk("fmt ", SampleBytes::fmtBody(1, 1, 48000, 16)) +
                                                            SampleBytes::riffChunk("data", points)));
    }
    auto saveChunk = [&](const std::string& name, std::vector<std::string> settings) {
        const std::string chunk = dir.file(name);
        std::vector<std::string> args = {"render", stereoPlugin(), "--seconds", "0.1", "--out", dir.file("x.wav"),
                                         "--chunk-out", chunk};
        args.insert(args.end(), settings.begin(), settings.end());
        const HostRun r = runHostProgram(dir, args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return chunk;
    };
    const std::string slotChunk = saveChunk("slot.bin", {"--value", "769=1", "--text", "702=" + sample});
    const std::string tableChunk = saveChunk("table.bin", {"--value", "769=2", "--text", "746=" + sample});
    const std::string zoneChunk = saveChunk("zone.bin", {"--value", "769=3", "--text", "841=" + sample});
    const std::string whole = TestSupport::readFile(sample);
    TestSupport::writeFile(sample, whole.substr(0, whole.size() / 2));

    // The default program's chunk with its fourth program block under a tag
    // no reader knows (a tag is stored backwards: "PROG" as "GORP").
    const std::string unknownBlock = dir.file("unknown.bin");
    {
        std::string bank = TestSupport::readFile(saveChunk("plain.bin", {}));
        const size_t program = bank.find("GORP");
        ASSERT_NE(program, std::string::npos);
        auto sizeAt = [&](size_t at) {
            uint32_t size = 0;
            std::memcpy(&size, bank.data() + at + 4, 4);
            return size_t(size);
        };
        size_t block = program + 12;
        for (int skip = 0; skip < 3; ++skip)
            block += sizeAt(block);
        ASSERT_LT(block + 12, program + sizeAt(program));
        bank.replace(block, 4, "ZZZZ");
        TestSupport::writeFile(unknownBlock, bank);
    }

    // A start-up folder whose first program is damaged.
    const std::vector<std::string> damagedHome = {"XDG_CONFIG_HOME=" + dir.file("home/config"),
                                                  "XDG_DATA_HOME=" + dir.file("home/data")};
    const std::string startup = dir.file("home/data/Vendrax/Tessel 3 Banks/Ambient Sounds");
    std::filesystem::create_directories(startup);
    TestSupport::writeFile(startup + "/A Damaged.fxp", std::string("CcnK\0\0\x01\0FPCh", 12) + "cut short");

    const std::string noNotes = dir.file("header.tun");
    TestSupport::writeFile(noNotes, "[Scale Begin]\nFormat = \"AnaMark-TUN\"\n[Exact Tuning]\n");
    const std::string cutAfterWord = dir.file("cut.tun");
    TestSupport::writeFile(cutAfterWord, "[Exact Tuning]\nnote");

    const std::string cutPlugin = dir.file("Tessel3-Stereo.so");
    TestSupport::writeFile(cutPlugin, TestSupport::readFile(stereoPlugin()).substr(0, 200000));

    struct Case
    {
        std::vector<std::string> options;
        std::vector<std::string> words; // what the one line names
        std::vector<std::string> env = {};
        std::string plugin = stereoPlugin();
    };
    std::vector<Case> cases = {
        {{"--chunk-in", slotChunk}, {"--chunk-in " + slotChunk, "Load failed", sample}},
        {{"--chunk-in", tableChunk}, {"--chunk-in " + tableChunk, "Load failed", sample}},
        {{"--chunk-in", zoneChunk}, {"--chunk-in " + zoneChunk, "Load failed", sample}},
        {{"--chunk-in", unknownBlock}, {"--chunk-in " + unknownBlock, "Part of the program could not be read"}},
        {{}, {"could not be loaded", "A Damaged.fxp"}, damagedHome},
        {{"--program", "0"}, {"could not be loaded", "A Damaged.fxp"}, damagedHome},
        {{"--text", "701=" + noNotes}, {"--text 701=", noNotes, "no \"note N=CENTS\" line"}},
        {{"--text", "701=" + cutAfterWord}, {"--text 701=", cutAfterWord, "no \"note N=CENTS\" line"}},
        {{}, {"cannot load " + cutPlugin, "cut short"}, {}, cutPlugin},
    };
    if (std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
        const std::string font = TestSupport::readFile("/usr/share/sounds/sf2/TimGM6mb.sf2");
        for (size_t cut : {size_t(3000), size_t(3000000)}) {
            const std::string sf2 = dir.file("cut-" + std::to_string(cut) + ".sf2");
            TestSupport::writeFile(sf2, font.substr(0, cut));
            cases.push_back({{"--soundfont", "1=" + sf2}, {"--soundfont 1=", sf2, "cut short"}});
            cases.push_back({{"--value", "769=3", "--text", "813=" + sf2}, {"--text 813=", sf2, "cut short"}});
        }
    }
    for (const Case& c : cases) {
        std::string shown = c.plugin;
        for (const std::string& o : c.options)
            shown += " " + o;
        SCOPED_TRACE(shown);
        TestSupport::writeFile(wav, "an earlier render");
        std::vector<std::string> args = {"render", c.plugin, "--seconds", "0.5", "--out", wav};
        args.insert(args.end(), c.options.begin(), c.options.end());
        expectOneLineFailure(runHostProgram(dir, args, c.env), wav, c.words);
    }

    // Whole files render as before.
    TestSupport::writeFile(sample, whole);
    const HostRun r = runHostProgram(dir, {"render", stereoPlugin(), "--seconds", "0.1", "--out", wav, "--chunk-in", slotChunk});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(HostLoading, AFileAChunkNamesFailsTheRenderWhateverBecameOfIt)
{
    // Each generator kind that plays a file, saved in a chunk; then the file
    // is gone, cut, empty or of another kind. Whatever the instrument tells
    // its user about it (a gone loop sampler zone is asked about, and after
    // a No to asking about other missing samples later ones are not even
    // asked about), the render fails on one line naming the chunk and the
    // file, with --out as it was.
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    TestSupport::TempDir dir;
    const std::string wav = dir.file("kept.wav");
    const std::string soundFont = HostTestFiles::twoZoneSoundFont();
    struct Kind
    {
        const char* name;
        std::vector<std::string> files; // each with its whole content
        std::vector<std::string> contents;
        std::vector<std::string> settings; // the generator playing them
        std::string chunk = {};
    };
    const std::string slot = dir.file("slot.wav"), table = dir.file("table.wav"), zone = dir.file("zone.wav"),
                      font = dir.file("font.sf2"), z1 = dir.file("z1.wav"), z2 = dir.file("z2.wav");
    std::vector<Kind> kinds = {
        {"time-stretch sample", {slot}, {sampleFile(440)}, {"--value", "769=1", "--text", "702=" + slot}},
        {"wavetable", {table}, {sampleFile(220)}, {"--value", "769=2", "--text", "746=" + table}},
        {"loop sampler zone", {zone}, {sampleFile(330)}, {"--value", "769=3", "--text", "841=" + zone}},
        {"SoundFont", {font}, {soundFont}, {"--soundfont", "1=" + font}},
        {"two loop sampler zones",
         {z1, z2},
         {sampleFile(330), sampleFile(660)},
         {"--value", "769=3", "--text", "841=" + z1, "--text", "842=" + z2}},
    };
    for (Kind& kind : kinds) {
        for (size_t f = 0; f < kind.files.size(); ++f)
            TestSupport::writeFile(kind.files[f], kind.contents[f]);
        kind.chunk = kind.files[0] + ".chunk";
        std::vector<std::string> args = {"render", stereoPlugin(), "--seconds", "0.1", "--out", dir.file("x.wav"),
                                         "--chunk-out", kind.chunk};
        args.insert(args.end(), kind.settings.begin(), kind.settings.end());
        const HostRun saved = runHostProgram(dir, args);
        ASSERT_EQ(saved.status, 0) << kind.name << ": " << saved.out << saved.err;
    }

    // What becomes of each file (no bytes at all: it is gone).
    const struct
    {
        const char* name;
        std::function<std::optional<std::string>(const std::string& whole)> make;
    } damages[] = {
        {"gone", [](const std::string&) { return std::optional<std::string>(); }},
        {"cut", [](const std::string& whole) { return std::optional(whole.substr(0, whole.size() / 2)); }},
        {"empty", [](const std::string&) { return std::optional(std::string()); }},
        {"of another kind", [](const std::string&) { return std::optional(std::string("a shopping list\n")); }},
    };
    for (const Kind& kind : kinds) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(kind.name) + ", " + damage.name);
            for (size_t f = 0; f < kind.files.size(); ++f) {
                std::filesystem::remove(kind.files[f]);
                if (const auto bytes = damage.make(kind.contents[f]))
                    TestSupport::writeFile(kind.files[f], *bytes);
            }
            TestSupport::writeFile(wav, "an earlier render");
            const HostRun r = runHostProgram(
                dir, {"render", stereoPlugin(), "--seconds", "0.1", "--out", wav, "--chunk-in", kind.chunk});
            expectOneLineFailure(r, wav, {"tessel-host: --chunk-in " + kind.chunk, "could not load", kind.files[0]});
        }
        // Whole again, it renders.
        for (size_t f = 0; f < kind.files.size(); ++f)
            TestSupport::writeFile(kind.files[f], kind.contents[f]);
        const HostRun r =
            runHostProgram(dir, {"render", stereoPlugin(), "--seconds", "0.1", "--out", wav, "--chunk-in", kind.chunk});
        EXPECT_EQ(r.status, 0) << kind.name << ": " << r.out << r.err;
        EXPECT_EQ(r.err, "") << kind.name;
    }

    // Both zones gone: the line names the first and counts the other, which
    // was not asked about.
    const Kind& two = kinds.back();
    for (const std::string& f : two.files)
        std::filesystem::remove(f);
    TestSupport::writeFile(wav, "an earlier render");
    const HostRun r =
        runHostProgram(dir, {"render", stereoPlugin(), "--seconds", "0.1", "--out", wav, "--chunk-in", two.chunk});
    expectOneLineFailure(r, wav, {"Sample Missing: " + two.files[0] + " not found (and 1 more file)"});
}

TEST(HostLoading, AZoneSearchTheIdleSideHoldsFailsTheRenderHoweverLongItWaits)
{
    // A machine too busy to run the plug-in's idle side (HeldIdle): the
    // search for a loop sampler zone whose file is gone waits for a counted
    // number of rounds. Whatever the rounds take, the render fails on the
    // zone.
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    TestSupport::TempDir dir;
    const std::string zone = dir.file("zone.wav");
    TestSupport::writeFile(zone, sampleFile(330));
    const std::string chunk = dir.file("zone.chunk");
    const HostRun saved = runHostProgram(dir, {"render", stereoPlugin(), "--seconds", "0.1", "--out", dir.file("x.wav"),
                                               "--chunk-out", chunk, "--value", "769=3", "--text", "841=" + zone});
    ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
    std::filesystem::remove(zone);

    const HeldIdle rows[] = {
        {"the host's idle calls", {}, 2000},
        {"the plug-in's timer (--no-idle)", {"--no-idle"}, 280},
    };
    struct Run
    {
        std::unique_ptr<TestSupport::TempDir> dir = std::make_unique<TestSupport::TempDir>();
        std::future<HostRun> result;
    };
    // Made whole before any run starts: each run holds its own row.
    std::vector<Run> runs(std::size(rows));
    for (size_t k = 0; k < runs.size(); ++k) {
        const auto& row = rows[k];
        Run& run = runs[k];
        TestSupport::writeFile(run.dir->file("kept.wav"), "an earlier render");
        std::vector<std::string> args = {"render", stereoPlugin(), "--seconds", "0.1", "--out",
                                         run.dir->file("kept.wav"), "--chunk-in", chunk};
        args.insert(args.end(), row.options.begin(), row.options.end());
        run.result = std::async(std::launch::async,
                                [&run, args, env = row.env()] { return runHostProgram(*run.dir, args, {env}); });
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(rows[k].name);
        expectOneLineFailure(runs[k].result.get(), runs[k].dir->file("kept.wav"),
                             {"tessel-host: --chunk-in " + chunk, "could not load", zone});
    }
}

TEST(HostLoading, AResultThatCannotBeWrittenFailsBeforeTheRender)
{
    if (const std::string why = notBuilt(); !why.empty())
        GTEST_SKIP() << why;
    TestSupport::TempDir dir;
    const std::string missing = dir.file("no-such-folder");
    const struct
    {
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {{"--out", missing + "/x.wav"}, "--out"},
        {{"--out", dir.file("x.wav"), "--chunk-out", missing + "/c.bin"}, "--chunk-out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> args = {"render", stereoPlugin(), "--seconds", "0.1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const HostRun r = runHostProgram(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "rendered first";
        EXPECT_EQ(r.err, "tessel-host: " + std::string(c.reason) + " " + c.options.back() +
                             ": cannot write there: its folder " + missing + " does not exist\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
}
