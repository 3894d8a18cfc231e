// tessel-bench --audio-rules [DIR]
//
// Holds the plug-ins to the audio thread's rules as a host plays them: both
// builds play the phrase of the render comparison (the chord struck, half
// of it let go, re-struck and released into the effects' tails) with the
// default program, the heaviest patch and the default program with every
// 5.1 panner on, in blocks of 32 to 1024 frames, and the heaviest patch once
// more with the host's automation of routings, effect types, cutoffs and wet
// levels between blocks. While the plug-in has a block (its events and
// processReplacing) or a parameter write between blocks, which a host makes
// on the thread that renders, this process counts every call
// the plug-in makes, directly or through the C++ library, to the
// allocator (malloc and its kin, so every operator new), to a blocking
// mutex lock (a try-lock is allowed, and so is taking again a recursive
// mutex the thread holds), to a condition wait, a sleep or a yield. Each case must count none; the first call of a kind is reported
// with the place it came from (module and offset, for addr2line).
//
// A host with a pool of render threads may start one while it plays: a
// thread the plug-in has never seen makes its first call with an event
// list, a parameter write or a block, and the same rules hold for it (the
// plug-in's thread-local state is no block made on a thread's first use).
// That state sits in the loader's small static reserve, so its size is
// reported and held to StaticTlsBudget.
//
// The counting stands in front of the C library's own functions for the
// whole process, which a sanitizer's run-time also does: built with one,
// the mode says it cannot check and succeeds.
#include "BenchModes.h"
#include "BenchPlugin.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSEL_AUDIO_RULES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TESSEL_AUDIO_RULES 0
#endif
#endif
#ifndef TESSEL_AUDIO_RULES
#define TESSEL_AUDIO_RULES 1
#endif

namespace {

enum Kind { Allocation, Free, Lock, Wait, KindCount };
constexpr const char* KindNames[KindCount] = {"allocations", "frees", "blocking locks", "waits"};

// On the thread that has the plug-in's block, between the marks.
thread_local bool onAudioSide = false;
std::atomic<long> counted[KindCount];
std::atomic<void*> firstFrom[KindCount];

// A call of that kind from the audio side: counted, and where the first
// one came from kept.
[[gnu::always_inline]] inline void note(Kind kind, void* from)
{
    if (!onAudioSide)
        return;
    if (counted[kind].fetch_add(1, std::memory_order_relaxed) == 0)
        firstFrom[kind].store(from, std::memory_order_relaxed);
}

// The C library's own function of that name, behind this process's.
template <class Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace Bench {

void enterAudioSide()
{
    onAudioSide = true;
}

void leaveAudioSide()
{
    onAudioSide = false;
}

} // namespace Bench

#if TESSEL_AUDIO_RULES
// Seen by the plug-ins: exported (tools/bench/CMakeLists.txt) and visible,
// where the build hides symbols by default.
#pragma GCC visibility push(default)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
int __nanosleep(const struct timespec*, struct timespec*);
int __sched_yield();

void* malloc(size_t n)
{
    note(Allocation, __builtin_return_address(0));
    return __libc_malloc(n);
}

void* calloc(size_t count, size_t size)
{
    note(Allocation, __builtin_return_address(0));
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t n)
{
    note(Allocation, __builtin_return_address(0));
    return __libc_realloc(p, n);
}

void free(void* p)
{
    if (p)
        note(Free, __builtin_return_address(0));
    __libc_free(p);
}

void* memalign(size_t alignment, size_t n)
{
    note(Allocation, __builtin_return_address(0));
    return __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n)
{
    note(Allocation, __builtin_return_address(0));
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n)
{
    note(Allocation, __builtin_return_address(0));
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    // Resolved at its first use, which is before any plug-in plays.
    static const auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    // A recursive mutex this thread holds already is taken again at once:
    // that lock never waits.
    if (onAudioSide && m->__data.__owner != static_cast<int>(gettid()))
        note(Lock, __builtin_return_address(0));
    return real(m);
}

int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
    static const auto real = next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    note(Wait, __builtin_return_address(0));
    return real(c, m);
}

int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    static const auto real =
        next<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>("pthread_cond_timedwait");
    note(Wait, __builtin_return_address(0));
    return real(c, m, t);
}

int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    static const auto real =
        next<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*)>("pthread_cond_clockwait");
    note(Wait, __builtin_return_address(0));
    return real(c, m, clock, t);
}

int nanosleep(const struct timespec* t, struct timespec* left)
{
    note(Wait, __builtin_return_address(0));
    return __nanosleep(t, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* t, struct timespec* left)
{
    static const auto real =
        next<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    note(Wait, __builtin_return_address(0));
    return real(clock, flags, t, left);
}

int sched_yield()
{
    note(Wait, __builtin_return_address(0));
    return __sched_yield();
}
} // extern "C"
#pragma GCC visibility pop
#endif

namespace Bench {

namespace {

// Where a call came from: the module's file name and the offset in it.
std::string place(void* from)
{
    Dl_info info{};
    if (!from || !dladdr(from, &info) || !info.dli_fname)
        return "an unknown place";
    const char* slash = std::strrchr(info.dli_fname, '/');
    char text[256];
    std::snprintf(text, sizeof text, "%s+0x%zx", slash ? slash + 1 : info.dli_fname,
                  static_cast<size_t>(static_cast<char*>(from) - static_cast<char*>(info.dli_fbase)));
    return text;
}

// What a plug-in's thread-local state may take of the loader's static
// reserve (docs/threads.md).
constexpr size_t StaticTlsBudget = 64;

// The size of the thread-local block of the loaded module whose file is
// path; -1 when no such module is loaded.
long tlsBytes(const std::string& path)
{
    struct Search
    {
        const std::string* path;
        long bytes;
    } search{&path, -1};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || *s->path != info->dlpi_name)
                return 0;
            s->bytes = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_TLS)
                    s->bytes = static_cast<long>(info->dlpi_phdr[i].p_memsz);
            return 1;
        },
        &search);
    return search.bytes;
}

void resetCounts()
{
    for (int k = 0; k < KindCount; ++k) {
        counted[k] = 0;
        firstFrom[k] = nullptr;
    }
}

// What was counted since resetCounts(), "" when nothing.
std::string countedText()
{
    std::string result;
    for (int k = 0; k < KindCount; ++k) {
        const long count = counted[k].load();
        if (count == 0)
            continue;
        result += (result.empty() ? "" : "; ") + std::to_string(count) + " " + KindNames[k] +
                  ", the first from " + place(firstFrom[k].load());
    }
    return result;
}

// A render thread that a host starts while the plug-in plays: the plug-in
// plays a chord on this thread, then a new thread makes its first call of
// the kind given and plays on. The table's rows; false for a plug-in that
// does not load.
enum class FirstCall { Events, Parameter, Block };
bool newThreadRows(Build build, const std::string& dir, bool& clean)
{
    const std::string path = pluginPath(build, dir);
    for (FirstCall first : {FirstCall::Events, FirstCall::Parameter, FirstCall::Block}) {
        LoadedPlugin plugin(path, 256);
        if (!plugin.error.empty()) {
            std::fprintf(stderr, "tessel-bench: %s\n", plugin.error.c_str());
            return false;
        }
        plugin.chord(48, 4, 6, 100);
        for (int i = 0; i < 8; ++i)
            plugin.block();
        resetCounts();
        std::thread pool([&] {
            switch (first) {
            case FirstCall::Events:
                plugin.chord(50, 4, 6, 100); // handed on before the block's processReplacing
                plugin.block();
                break;
            case FirstCall::Parameter:
                automate(plugin, 3); // a routing or effect type and a plain entry
                break;
            case FirstCall::Block:
                plugin.block();
                break;
            }
            for (uint32_t i = 1; i <= 8; ++i) {
                automate(plugin, i);
                plugin.block();
            }
        });
        pool.join();
        std::string result = countedText();
        const long tls = tlsBytes(path);
        if (tls < 0 || static_cast<size_t>(tls) > StaticTlsBudget)
            result += std::string(result.empty() ? "" : "; ") + "thread-local state over " +
                      std::to_string(StaticTlsBudget) + " bytes";
        clean &= result.empty();
        const char* firstName = first == FirstCall::Events      ? "processEvents"
                                : first == FirstCall::Parameter ? "setParameter"
                                                                : "processReplacing";
        std::printf("| %s | a new thread, first call %s (thread-local state: %ld bytes) | 256 | %s |\n",
                    buildName(build), firstName, tls, result.empty() ? "none" : result.c_str());
    }
    return true;
}

} // namespace

int runAudioRules(int argc, char** argv)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: tessel-bench --audio-rules [PLUGIN_DIR]\n");
        return 2;
    }
    if (!TESSEL_AUDIO_RULES) {
        std::printf("built with a sanitizer, whose run-time stands in front of the allocator: not checked\n");
        return 0;
    }
    const std::string dir = argc == 1 ? argv[0] : "";
    {
        // The counting must see what the plug-in calls through the C++
        // library: a program saved within the marks allocates.
        LoadedPlugin plugin(pluginPath(Build::Stereo, dir), 256);
        enterAudioSide();
        const bool saved = plugin.error.empty() && plugin.saveProgram();
        leaveAudioSide();
        if (!saved || counted[Allocation].load() == 0) {
            std::fprintf(stderr, "tessel-bench: %s\n",
                         !plugin.error.empty() ? plugin.error.c_str()
                         : saved ? "the counting does not see the plug-in's allocations"
                                 : "the plug-in saved no program");
            return 1;
        }
    }
    std::printf("The audio side of the plug-ins in %s: calls while they have a block\n\n"
                "| build | patch | block | result |\n|---|---|---|---|\n",
                dir.empty() ? TESSEL_BENCH_PLUGIN_DIR : dir.c_str());
    bool clean = true;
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
                LoadedPlugin plugin(pluginPath(build, dir), frames);
                if (plugin.error.empty() && !loadPatch(plugin, patch))
                    plugin.error = std::string("the plug-in did not take ") + patchName(patch);
                if (!plugin.error.empty()) {
                    std::fprintf(stderr, "tessel-bench: %s\n", plugin.error.c_str());
                    return 1;
                }
                resetCounts();
                float peak = 0.0f;
                uint32_t blocks = 0;
                playPhrase(plugin, [&](int, int n) {
                    for (int i = 0; i < n; ++i)
                        peak = std::max(peak, std::fabs(plugin.output(0)[i]));
                    if (c.automate)
                        automate(plugin, ++blocks);
                });
                std::string result = countedText();
                if (peak == 0.0f)
                    result += std::string(result.empty() ? "" : "; ") + "SILENT";
                clean &= result.empty();
                std::printf("| %s | %s%s | %d | %s |\n", buildName(build), patchName(patch),
                            c.automate ? ", automated" : "", frames, result.empty() ? "none" : result.c_str());
            }
    for (Build build : {Build::Stereo, Build::Surround})
        if (!newThreadRows(build, dir, clean))
            return 1;
    return clean ? 0 : 1;
}

} // namespace Bench
