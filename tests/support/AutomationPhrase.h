// A phrase with its automation, as a host plays it on the thread that
// renders: between blocks it writes routings, effect types (both entries of
// each) and plain values, inside blocks a MIDI controller moves an effect
// type, and a chord and a melody play through every effect slot. The same
// phrase must render the same samples however the rest of the host behaves.
#pragma once

#include "ECS2.h"
#include "Parameter.h"
#include "VdxString.h"
#include "VelaExtTable.h"
#include "VelaGlo.h"
#include "VelaPlayer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace AutomationPhrase {

constexpr int Blocks = 480;
// The controller bound to the first serial slot's type.
constexpr int TypeController = 21;

// The entries written between blocks: the two routings, the six effect
// types through both of their entries, then plain values (cutoffs, wet
// levels).
constexpr int Structure[] = {VelaExt::RoutingEntry0,           VelaExt::RoutingEntry0 + 1,
                             VelaExt::EffectTypeEntry0,        VelaExt::EffectTypeEntry0 + 1,
                             VelaExt::EffectTypeEntry0 + 2,    VelaExt::EffectTypeEntry0 + 3,
                             VelaExt::EffectTypeEntry0 + 4,    VelaExt::EffectTypeEntry0 + 5,
                             VelaExt::EffectTypeTwinEntry0,    VelaExt::EffectTypeTwinEntry0 + 1,
                             VelaExt::EffectTypeTwinEntry0 + 2, VelaExt::EffectTypeTwinEntry0 + 3,
                             VelaExt::EffectTypeTwinEntry0 + 4, VelaExt::EffectTypeTwinEntry0 + 5};
constexpr int Plain[] = {VelaExt::FilterCutoffEntry0, VelaExt::FilterCutoffEntry0 + 1, VelaExt::FxWetEntry0,
                         VelaExt::FxWetEntry0 + 2, VelaExt::FxWetEntry0 + 5};

// Every effect slot on, the controller bound; made through the editor's
// entries before the phrase, on the thread that will render.
inline void prepare(VelaPlayer& p)
{
    for (int k = 0; k < VelaInst_c::NumSerialSlots; ++k)
        p.setGlobal(VelaGlo_c::gpEffXOn0 + 2 * k, 1);
    p.setGlobal(VelaGlo_c::gpEffOn0, 1);
    p.setGlobal(VelaGlo_c::gpEffOn1, 1);
    p.plugin().getECS()->assignCC(0, TypeController, 0, VelaExt::EffectTypeEntry0 + 2, false, 0);
}

// Renders the phrase from the player's next block; both channels, block
// after block. between(b) runs before block b on the rendering thread,
// after the phrase's own writes (a test's probes).
template <class Between>
std::vector<float> render(VelaPlayer& p, Between between)
{
    AEffect* e = p.effect();
    std::vector<float> out;
    uint32_t r = 0x5EED;
    const uint64_t waits = ThreadWaits::count();
    std::array<std::vector<float>, 2> block;
    for (int b = 0; b < Blocks; ++b) {
        if (b % 3 == 0) {
            const int entry = Structure[xorshift32(r) % std::size(Structure)];
            e->setParameter(e, entry, static_cast<float>(xorshift32(r) % 12) / 11.0f);
        }
        const int plain = Plain[xorshift32(r) % std::size(Plain)];
        e->setParameter(e, plain, static_cast<float>(xorshift32(r) % 1000) / 999.0f);
        if (b % 32 == 0)
            p.midi({{0x90, 48 + b / 32 % 12, 100}, {0x90, 60 + b / 32 % 7, 90, 40}});
        if (b % 32 == 20)
            p.midi({{0x80, 48 + b / 32 % 12, 0, 10}, {0x80, 60 + b / 32 % 7, 0, 200}});
        if (b % 40 == 25)
            p.midi(0xB0, TypeController, static_cast<int>(xorshift32(r) % 128), 100);
        between(b);
        block[0].clear();
        block[1].clear();
        p.render(static_cast<double>(VelaPlayer::Block) / VelaPlayer::Rate, block);
        out.insert(out.end(), block[0].begin(), block[0].end());
        out.insert(out.end(), block[1].begin(), block[1].end());
    }
    // The thread that renders never waited, whatever the others did.
    EXPECT_EQ(ThreadWaits::count(), waits);
    return out;
}

inline std::vector<float> render(VelaPlayer& p)
{
    return render(p, [](int) {});
}

// How two renders of the phrase differ: empty when bit for bit the same,
// else how many samples differ and the block of the first.
inline std::string differences(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    size_t n = 0;
    size_t first = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && n++ == 0)
            first = i;
    if (n == 0)
        return std::string();
    return std::to_string(n) + " samples, the first in block " + std::to_string(first / (2 * VelaPlayer::Block));
}

// The plug-in with the engine's timer stopped (no idle work at all), or
// with a host that gives no idle calls, so that the timer does the idle
// work every 25 ms.
enum class Idle
{
    None,
    Timer,
};
inline VelaPlayer::Make idleAs(Idle idle)
{
    return [idle](bool is51) -> std::unique_ptr<Vela_c> {
        EngineTestHost::current.load()->suppliesIdle = idle == Idle::None;
        if (idle == Idle::None)
            return VelaPlayer::withoutTimer()(is51);
        return std::make_unique<Vela_c>(&EngineTestHost::callback, is51);
    };
}

// A host thread that only asks while the phrase plays, as hosts poll:
// displays, names and values of the entries the phrase automates, idle
// calls, and with editor the editor's idle pass, until it goes.
class Asker
{
public:
    explicit Asker(VelaPlayer& p, bool editor = false)
        : thread([this, &p, editor] {
              AEffect* e = p.effect();
              char text[ParameterTextAnswerSize];
              for (uint32_t r = 3; !stop.load(); ++asked) {
                  const int entry = Structure[xorshift32(r) % std::size(Structure)];
                  p.call(effGetParamDisplay, entry, 0, text);
                  p.call(effGetParamName, entry, 0, text);
                  e->getParameter(e, entry);
                  p.call(editor ? effEditIdle : effIdle);
              }
          })
    {
    }
    ~Asker()
    {
        // At least a few calls met the phrase.
        EXPECT_TRUE(TestSupport::eventually([this] { return asked.load() > 20; }));
        stop = true;
        thread.join();
    }
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;

private:
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread thread;
};

} // namespace AutomationPhrase
