// tessel-bench --write-cost [--calls N] [--repetitions R] [DIR ...]
//
// What a host's parameter write costs the thread that makes it. A routing
// or an effect type (a structural write: it waits for the next block) is
// set against a filter cutoff or an effect's wet level (a plain write, made
// at once), from a host thread of its own beside a thread that renders
// blocks of 256 frames back to back (the default program, 32 notes held),
// while the host's user-interface thread gives the idle calls every 25 ms.
// The writer makes one write of each kind per block, in turns of which
// comes first, N of each per case: over both routings and the six effect
// types through both of their entries, and over two cutoffs and two wet
// levels. Each case runs with the editor closed and with it open
// (effEditOpen on an X window: without a display "open" is not measured;
// run it under xvfb-run).
//
// The plug-ins pluginPath() finds (built beside the tool, or in the folder
// TESSEL_BENCH_PLUGIN_DIR names) and those of every DIR take turns within
// each of R repetitions, both builds of each, so a busy machine weighs on
// all of them alike. Per call: the writing thread's CPU time and the wall
// time, mean and worst over every repetition, and how many calls took
// longer than 0.5 ms of wall time. The clock reads themselves (about a
// microsecond) are in every figure alike.
#include "BenchModes.h"
#include "BenchPlugin.h"

#include "VelaExtTable.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>

namespace Bench {

namespace {

constexpr int Frames = 256;
constexpr auto IdleGap = std::chrono::milliseconds(25); // a host's idle rhythm
constexpr double SlowCallUs = 500.0;
constexpr int PlainEntries[] = {VelaExt::FilterCutoffEntry0, VelaExt::FilterCutoffEntry0 + 1, VelaExt::FxWetEntry0,
                                VelaExt::FxWetEntry0 + 2};

int64_t nanos(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Calls of one kind: sums and worst in microseconds.
struct Cost
{
    long calls = 0;
    double cpuSum = 0.0;
    double cpuWorst = 0.0;
    double wallSum = 0.0;
    double wallWorst = 0.0;
    long slow = 0;

    template <class Call>
    void time(Call&& call)
    {
        const int64_t cpu0 = nanos(CLOCK_THREAD_CPUTIME_ID);
        const int64_t wall0 = nanos(CLOCK_MONOTONIC);
        call();
        const double wall = static_cast<double>(nanos(CLOCK_MONOTONIC) - wall0) * 1e-3;
        const double cpu = static_cast<double>(nanos(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1e-3;
        ++calls;
        cpuSum += cpu;
        wallSum += wall;
        cpuWorst = std::max(cpuWorst, cpu);
        wallWorst = std::max(wallWorst, wall);
        slow += wall > SlowCallUs ? 1 : 0;
    }
};

struct Case
{
    int dir = 0;
    Build build = Build::Stereo;
    bool open = false;
    Cost structural;
    Cost plain;
};

int xErrors = 0;
int countXError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

// An X window as a host gives the editor, mapped; destroyed with it.
struct HostWindow
{
    Display* display;
    Window window;
    explicit HostWindow(Display* d)
        : display(d), window(XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 800, 480, 0, 0, 0))
    {
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
};

// One case: the plug-in at path plays, the writer writes `calls` of each
// kind, one pair per block; display null: the editor stays closed.
bool measure(const std::string& path, Display* display, int calls, Case& c, std::string& error)
{
    LoadedPlugin plugin(path, Frames);
    if (!plugin.error.empty()) {
        error = plugin.error;
        return false;
    }
    std::optional<HostWindow> window;
    if (display) {
        window.emplace(display);
        if (!plugin.call(effEditOpen, 0, 0, reinterpret_cast<void*>(window->window))) {
            error = path + ": the editor did not open";
            return false;
        }
        plugin.call(effEditIdle); // the first pass draws the whole window
    }
    plugin.chord(36, 2, HeldNotes, 100);
    std::atomic<uint64_t> blocks{0};
    std::atomic<bool> written{false};
    std::thread audio([&] {
        while (!written.load()) {
            plugin.block();
            blocks.fetch_add(1);
        }
    });
    std::thread host([&] {
        uint64_t seen = blocks.load();
        for (int k = 0; k < calls; ++k) {
            // A host's automation: a value or two per block.
            while (blocks.load() == seen)
                std::this_thread::yield();
            seen = blocks.load();
            const auto n = static_cast<uint32_t>(k);
            const int structural = StructureEntries[n % std::size(StructureEntries)];
            const int plain = PlainEntries[n % std::size(PlainEntries)];
            const auto writeStructural = [&] { plugin.setParameter(structural, static_cast<float>(n * 7 % 12) / 11.0f); };
            const auto writePlain = [&] { plugin.setParameter(plain, static_cast<float>(n * 37 % 100) / 99.0f); };
            if (k % 2) {
                c.plain.time(writePlain);
                c.structural.time(writeStructural);
            } else {
                c.structural.time(writeStructural);
                c.plain.time(writePlain);
            }
        }
        written = true;
    });
    // The host's user-interface thread until the writer is done.
    while (!written.load()) {
        if (display)
            plugin.call(effEditIdle);
        plugin.call(effIdle);
        std::this_thread::sleep_for(IdleGap);
    }
    host.join();
    audio.join();
    if (display)
        plugin.call(effEditClose);
    return true;
}

bool readCount(const char* text, int& out)
{
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, out);
    return result.ec == std::errc() && result.ptr == end && out > 0;
}

void printRow(const Case& c, const char* kind, const Cost& cost)
{
    const double n = static_cast<double>(std::max(cost.calls, 1L));
    std::printf("| %c | %s | %s | %s | %ld | %.2f | %.1f | %.2f | %.1f | %ld |\n", 'A' + c.dir,
                c.build == Build::Stereo ? "Stereo" : "5.1", c.open ? "open" : "closed", kind, cost.calls,
                cost.cpuSum / n, cost.cpuWorst, cost.wallSum / n, cost.wallWorst, cost.slow);
}

} // namespace

int runWriteCost(int argc, char** argv)
{
    int calls = 4200, repetitions = 3;
    std::vector<std::string> dirs{std::string()};
    for (int i = 0; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--calls") == 0 && hasValue && readCount(argv[i + 1], calls)) {
            ++i;
        } else if (std::strcmp(argv[i], "--repetitions") == 0 && hasValue && readCount(argv[i + 1], repetitions)) {
            ++i;
        } else if (argv[i][0] != '-') {
            dirs.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "usage: tessel-bench --write-cost [--calls N] [--repetitions R] [DIR ...]\n");
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (display)
        XSetErrorHandler(countXError);
    std::vector<Case> cases;
    for (int d = 0; d < static_cast<int>(dirs.size()); ++d)
        for (Build build : {Build::Stereo, Build::Surround})
            for (bool open : {false, true})
                if (!open || display) {
                    Case c;
                    c.dir = d;
                    c.build = build;
                    c.open = open;
                    cases.push_back(c);
                }
    for (int r = 0; r < repetitions; ++r)
        for (Case& c : cases) {
            std::string error;
            if (!measure(pluginPath(c.build, dirs[static_cast<size_t>(c.dir)]), c.open ? display : nullptr, calls,
                         c, error)) {
                std::fprintf(stderr, "tessel-bench: %s\n", error.c_str());
                return 1;
            }
        }
    std::printf("A host's parameter writes from a thread of its own beside blocks of %d frames rendered back to "
                "back (default program, 32 notes held), idle calls every %d ms; one structural and one plain write "
                "per block, %d of each per case, %d repetitions taking turns; microseconds per call%s\n\n",
                Frames, static_cast<int>(IdleGap.count()), calls, repetitions,
                display ? "" : "; editor open not measured: no X display (run it under xvfb-run)");
    for (int d = 0; d < static_cast<int>(dirs.size()); ++d) {
        const std::string path = pluginPath(Build::Stereo, dirs[static_cast<size_t>(d)]);
        std::printf("%c: the plug-ins in %s\n", 'A' + d, path.substr(0, path.rfind('/')).c_str());
    }
    std::printf("\n| build | plug-in | editor | write | calls | CPU mean | CPU worst | wall mean | wall worst | "
                "wall > 0.5 ms |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        printRow(c, "structural", c.structural);
        printRow(c, "plain", c.plain);
    }
    if (xErrors)
        std::printf("\n%d X errors\n", xErrors);
    if (display)
        XCloseDisplay(display);
    return 0;
}

} // namespace Bench
