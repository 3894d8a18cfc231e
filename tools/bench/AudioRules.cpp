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
// The counting stands in front of the C library's own functions for the
// whole process, which a sanitizer's run-time also does: built with one,
// the mode says it cannot check and succeeds.
#include "BenchModes.h"
#include "BenchPlugin.h"

#include <dlfcn.h>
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
                for (int k = 0; k < KindCount; ++k) {
                    counted[k] = 0;
                    firstFrom[k] = nullptr;
                }
                float peak = 0.0f;
                uint32_t blocks = 0;
                playPhrase(plugin, [&](int, int n) {
                    for (int i = 0; i < n; ++i)
                        peak = std::max(peak, std::fabs(plugin.output(0)[i]));
                    if (c.automate)
                        automate(plugin, ++blocks);
                });
                std::string result;
                for (int k = 0; k < KindCount; ++k) {
                    const long count = counted[k].load();
                    if (count == 0)
                        continue;
                    result += (result.empty() ? "" : "; ") + std::to_string(count) + " " + KindNames[k] +
                              ", the first from " + place(firstFrom[k].load());
                }
                if (peak == 0.0f)
                    result += std::string(result.empty() ? "" : "; ") + "SILENT";
                clean &= result.empty();
                std::printf("| %s | %s%s | %d | %s |\n", buildName(build), patchName(patch),
                            c.automate ? ", automated" : "", frames, result.empty() ? "none" : result.c_str());
            }
    return clean ? 0 : 1;
}

} // namespace Bench
