// What a block costs when it makes a burst of routings and effect types the
// host wrote before it: such writes wait and the next block makes them at
// its start, so that block carries the rebuilt routes and the effects
// switched on with fresh lines. The heaviest patch at 256 frames, 32 notes
// held; each iteration writes 1024 values over the two routings and the six
// effect types (both entries of each) and renders one block. PlainBlock is
// the same block without the writes, for comparison.
#include "BenchPlugin.h"

#include <benchmark/benchmark.h>

#include <iterator>

namespace {

constexpr int BurstWrites = 1024;

void blocks(benchmark::State& state, bool burst)
{
    Bench::ChordPlayer player(Bench::Build::Stereo, Bench::Patch::Heaviest, 256, {}, false);
    if (!player.error.empty()) {
        state.SkipWithError(player.error.c_str());
        return;
    }
    Bench::LoadedPlugin& plugin = player.plugin;
    using Bench::StructureEntries;
    uint32_t step = 0;
    for (auto _ : state) {
        if (burst)
            for (int w = 0; w < BurstWrites; ++w) {
                const int entry = StructureEntries[static_cast<size_t>(w) % std::size(StructureEntries)];
                // Every iteration ends each entry on another value, so each
                // block switches every slot.
                plugin.setParameter(entry, static_cast<float>((step + static_cast<uint32_t>(w)) % 12) / 11.0f);
            }
        plugin.block();
        benchmark::DoNotOptimize(plugin.output(0)[0]);
        ++step;
    }
}

void PlainBlock(benchmark::State& state)
{
    blocks(state, false);
}
void BlockAfterStructureBurst(benchmark::State& state)
{
    blocks(state, true);
}

} // namespace

BENCHMARK(PlainBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlockAfterStructureBurst)->Unit(benchmark::kMicrosecond);
