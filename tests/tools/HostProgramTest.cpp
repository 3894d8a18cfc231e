// tessel-host render --program: the host switches the plug-in on (its
// start-up programs load), then chooses the program and waits until the
// plug-in answers it, so the render plays that program: the same sound and
// the same chunk as the program chosen by a MIDI program change before the
// first note, and a sound of its own beside the other programs. A program
// the plug-in's list does not hold fails the render with the reason.
//
// Each render is a run of the tessel-host program, as a user runs it: a
// plug-in instance's random start phases depend on how many instances the
// process made before it, so renders in one process would not compare bit
// for bit.
#include "HostRun.h"
#include "SmfBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

std::string stereoPlugin()
{
    return std::string(TESSEL_PLUGIN_DIR) + "/Tessel3-Stereo.so";
}

std::string hostProgram()
{
#ifdef TESSEL_HOST_EXE
    return TESSEL_HOST_EXE;
#else
    return {};
#endif
}

std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The factory bank the build makes beside the plug-ins (docs/factory-bank.md).
fs::path builtBank()
{
    return fs::path(TESSEL_PLUGIN_DIR).parent_path() / "bank" / "Ambient Sounds";
}

// Factory programs that play without samples, in the order the plug-in
// lists its start-up folder (by name).
const std::vector<std::string> Programs = {"Analog Poly Warm", "Bass Round Mono", "Lead Unison Saw"};

// Keys 48 and 55 from 0.25 s, half a second each (480 ticks a quarter at the
// default 120 bpm); a program change at the very start when program >= 0.
SmfBytes::Bytes phrase(int program)
{
    using namespace SmfBytes;
    Bytes body;
    if (program >= 0)
        body = {0x00, 0xC0, uint8_t(program)};
    const Bytes notes = {0x81, 0x70, 0x90, 48, 100, // 240 ticks
                         0x83, 0x60, 0x90, 55, 100, // 480 ticks
                         0x83, 0x60, 0x80, 48, 0,   0x00, 0x80, 55, 0};
    body.insert(body.end(), notes.begin(), notes.end());
    body.insert(body.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return join({header(0, 1, 480), track(body)});
}

struct Rendered
{
    int status = 0;
    std::string out, err;
    std::vector<float> audio; // interleaved
    std::string chunk;
};

// A render with options, the environment assignments env (NAME=VALUE)
// before it.
Rendered render(const TempDir& dir, const std::string& name, const std::vector<std::string>& options,
                const std::vector<std::string>& env = {})
{
    const std::string wav = dir.file(name + ".wav");
    const std::string chunk = dir.file(name + ".chunk");
    std::string command = "env";
    for (const std::string& e : env)
        command += " " + quoted(e);
    command += " " + quoted(hostProgram()) + " render " + quoted(stereoPlugin()) +
                          " --seconds 1.5 --out " + quoted(wav) + " --chunk-out " + quoted(chunk);
    for (const std::string& option : options)
        command += " " + quoted(option);
    const std::string out = dir.file(name + ".out");
    const std::string err = dir.file(name + ".err");
    command += " >" + quoted(out) + " 2>" + quoted(err);
    Rendered r;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = TestSupport::readFile(out);
    r.err = TestSupport::readFile(err);
    if (r.status != 0)
        return r;
    SF_INFO info{};
    if (SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info)) {
        r.audio.resize(size_t(info.frames * info.channels));
        sf_readf_float(file, r.audio.data(), info.frames);
        sf_close(file);
    }
    r.chunk = TestSupport::readFile(chunk);
    return r;
}

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

// The level of what tells b from a, relative to a, in dB.
double differenceDb(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    std::vector<float> d(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return 20.0 * std::log10(std::max(rms(d), 1e-30) / std::max(rms(a), 1e-30));
}

// A data folder whose start-up folder holds the programs above.
class HostProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(stereoPlugin()))
            GTEST_SKIP() << stereoPlugin() << " is not built";
        if (hostProgram().empty() || !fs::exists(hostProgram()))
            GTEST_SKIP() << "tessel-host is not built";
        const fs::path startUp = fs::path(dir.file("data")) / "Vendrax" / "Tessel 3 Banks" / "Ambient Sounds";
        fs::create_directories(startUp);
        for (const std::string& name : Programs) {
            const fs::path preset = builtBank() / (name + ".fxp");
            if (!fs::exists(preset))
                GTEST_SKIP() << preset << " is not built (target bank)";
            fs::copy_file(preset, startUp / preset.filename());
        }
        plain = dir.file("plain.mid");
        const SmfBytes::Bytes bytes = phrase(-1);
        TestSupport::writeFile(plain, std::string(bytes.begin(), bytes.end()));
    }

    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    ScopedEnv data{"XDG_DATA_HOME", dir.file("data").c_str()};
    std::string plain;
};

} // namespace

TEST_F(HostProgram, RenderPlaysTheChosenProgramAsAProgramChangeBeforeTheFirstNoteWould)
{
    std::vector<std::vector<float>> sounds;
    std::vector<std::string> chunks;
    for (int program = 0; program < int(Programs.size()); ++program) {
        SCOPED_TRACE(Programs[size_t(program)]);
        const std::string withChange = dir.file("change-" + std::to_string(program) + ".mid");
        const SmfBytes::Bytes bytes = phrase(program);
        TestSupport::writeFile(withChange, std::string(bytes.begin(), bytes.end()));

        const Rendered chosen = render(dir, "chosen", {"--midi", plain, "--program", std::to_string(program)});
        const Rendered changed = render(dir, "changed", {"--midi", withChange});
        ASSERT_EQ(chosen.status, 0) << chosen.err;
        ASSERT_EQ(changed.status, 0) << changed.err;
        EXPECT_NE(chosen.out.find("program: " + std::to_string(program) + " \"" + Programs[size_t(program)] + "\""),
                  std::string::npos)
            << chosen.out;
        EXPECT_GT(rms(chosen.audio), 0.01) << "the phrase sounds";
        EXPECT_LT(differenceDb(chosen.audio, changed.audio), -60.0) << "the program change's sound";
        EXPECT_FALSE(chosen.chunk.empty());
        EXPECT_TRUE(chosen.chunk == changed.chunk) << "the program change's chunk";
        sounds.push_back(chosen.audio);
        chunks.push_back(chosen.chunk);
    }
    // Without the host's idle calls the plug-in's own idle takes the program.
    const Rendered alone = render(dir, "alone", {"--midi", plain, "--program", "2", "--no-idle"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_LT(differenceDb(sounds[2], alone.audio), -60.0);
    // Each program its own sound and chunk (the first never stands in).
    for (size_t a = 0; a < sounds.size(); ++a)
        for (size_t b = a + 1; b < sounds.size(); ++b) {
            EXPECT_GT(differenceDb(sounds[a], sounds[b]), -10.0) << Programs[a] << " and " << Programs[b];
            EXPECT_FALSE(chunks[a] == chunks[b]) << Programs[a] << " and " << Programs[b];
        }
}

TEST_F(HostProgram, AProgramTheListDoesNotHoldFailsTheRender)
{
    const std::string missing = std::to_string(Programs.size());
    const Rendered r = render(dir, "missing", {"--midi", plain, "--program", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--program " + missing + ": the plug-in stays at program 0"), std::string::npos) << r.err;
}

TEST_F(HostProgram, AProgramTheIdleSideTakesLateIsStillChosen)
{
    // A machine too busy to run the plug-in's idle side (HeldIdle), which
    // takes a program change. The host waits for the round that takes the
    // program, and the render plays it as without the hold.
    const Rendered unheld = render(dir, "unheld", {"--midi", plain, "--program", "2"});
    ASSERT_EQ(unheld.status, 0) << unheld.err;
    const HostRunTest::HeldIdle rows[] = {
        {"held", {}, 1000},
        {"heldNoIdle", {"--no-idle"}, 160},
    };
    std::vector<std::future<Rendered>> renders;
    for (const auto& row : rows) {
        std::vector<std::string> options = {"--midi", plain, "--program", "2"};
        options.insert(options.end(), row.options.begin(), row.options.end());
        renders.push_back(std::async(std::launch::async, [this, name = row.name, options, env = row.env()] {
            return render(dir, name, options, {env});
        }));
    }
    for (size_t k = 0; k < renders.size(); ++k) {
        SCOPED_TRACE(rows[k].name);
        const Rendered held = renders[k].get();
        ASSERT_EQ(held.status, 0) << held.err;
        EXPECT_NE(held.out.find("program: 2 \"" + Programs[2] + "\""), std::string::npos) << held.out;
        EXPECT_LT(differenceDb(unheld.audio, held.audio), -60.0) << "the program's sound";
    }
}
