// tessel-bench --compare DIR [--tolerance DB]
//
// Holds a change to the engine's speed to what it promised about the sound:
// both builds play the default program, the heaviest patch and the default
// program with every 5.1 panner on (the paths' panners read the voices' path
// buses) through the plug-ins in DIR (built from the commit before the
// change) and through those built beside this tool, at
// block sizes from 32 frames to 1024 (and 100, which no control step
// divides). The phrase strikes the chord, lets half of it go, re-strikes it
// and releases it into the effects' tails, every event at a frame inside a
// block, so a moved event shows as a difference. The heaviest patch plays it
// once more with its routings, effect types, cutoffs and wet levels
// automated between blocks, as a host plays automation on the thread that
// renders. Each case reports
// "identical" (every sample bit for bit) or the largest difference relative
// to the output's peak in dB; a case above the tolerance (default -100 dB)
// fails the run.
#include "BenchModes.h"
#include "BenchPlugin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Bench {

namespace {

// Every output channel of the phrase, channel after channel; empty with the
// reason in error when the plug-in did not play. With automate, the host's
// automation plays beside it.
std::vector<float> renderPhrase(const std::string& path, Patch patch, int frames, bool automate, std::string& error)
{
    LoadedPlugin plugin(path, frames);
    if (!plugin.error.empty()) {
        error = plugin.error;
        return {};
    }
    if (!loadPatch(plugin, patch)) {
        error = path + " did not take " + patchName(patch);
        return {};
    }
    const int channels = plugin.outputCount();
    std::vector<float> out(static_cast<size_t>(channels) * PhraseFrames);
    uint32_t blocks = 0;
    playPhrase(plugin, [&](int at, int n) {
        for (int c = 0; c < channels; ++c)
            std::copy_n(plugin.output(c), n, out.begin() + static_cast<long>(c) * PhraseFrames + at);
        if (automate)
            Bench::automate(plugin, ++blocks);
    });
    return out;
}

bool readDecibels(const char* text, double& out)
{
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, out);
    return result.ec == std::errc() && result.ptr == end;
}

} // namespace

int runCompare(int argc, char** argv)
{
    double toleranceDb = -100.0;
    std::string baseline;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tolerance") == 0 && i + 1 < argc && readDecibels(argv[i + 1], toleranceDb))
            ++i;
        else if (baseline.empty() && argv[i][0] != '-')
            baseline = argv[i];
        else
            baseline.clear(), i = argc;
    }
    if (baseline.empty()) {
        std::fprintf(stderr, "usage: tessel-bench --compare BASELINE_PLUGIN_DIR [--tolerance DB]\n");
        return 2;
    }
    std::printf("%s against %s, tolerance %.1f dB of the peak\n\n| build | patch | block | result |\n"
                "|---|---|---|---|\n",
                TESSEL_BENCH_PLUGIN_DIR, baseline.c_str(), toleranceDb);
    bool allWithin = true;
    struct Case
    {
        Patch patch;
        bool automate;
    };
    constexpr Case Cases[] = {
        {Patch::Default, false}, {Patch::Heaviest, false}, {Patch::Panned, false}, {Patch::Heaviest, true}};
    for (Build build : {Build::Stereo, Build::Surround})
        for (const Case& c : Cases)
            for (int frames : PhraseBlocks) {
                const Patch patch = c.patch;
                std::string error;
                const std::vector<float> before =
                    renderPhrase(pluginPath(build, baseline), patch, frames, c.automate, error);
                const std::vector<float> after =
                    before.empty() ? before : renderPhrase(pluginPath(build), patch, frames, c.automate, error);
                if (!error.empty() || before.size() != after.size()) {
                    std::fprintf(stderr, "tessel-bench: %s\n", error.empty() ? "the builds differ in outputs" : error.c_str());
                    return 1;
                }
                double peak = 0.0, largest = 0.0;
                size_t differing = 0;
                for (size_t k = 0; k < before.size(); ++k) {
                    peak = std::max(peak, std::fabs(static_cast<double>(before[k])));
                    const double d = std::fabs(static_cast<double>(after[k]) - before[k]);
                    largest = std::max(largest, d);
                    differing += std::memcmp(&before[k], &after[k], sizeof(float)) != 0;
                }
                std::string result = "identical";
                if (differing > 0) {
                    const double db = largest > 0.0 && peak > 0.0 ? 20.0 * std::log10(largest / peak) : 0.0;
                    char text[128];
                    std::snprintf(text, sizeof text, "%zu of %zu samples differ, at most %.1f dB of the peak%s",
                                  differing, before.size(), db, db > toleranceDb ? " (ABOVE TOLERANCE)" : "");
                    result = text;
                    allWithin &= db <= toleranceDb;
                }
                if (peak == 0.0) {
                    result += " (SILENT)";
                    allWithin = false;
                }
                std::printf("| %s | %s%s | %d | %s |\n", buildName(build), patchName(patch),
                            c.automate ? ", automated" : "", frames, result.c_str());
            }
    return allWithin ? 0 : 1;
}

} // namespace Bench
