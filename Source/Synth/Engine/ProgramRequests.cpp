#include "ProgramRequests.h"

namespace {

// Moves place to mark when mark comes after it.
void advance(std::atomic<uint32_t>& place, uint32_t mark)
{
    uint32_t now = place.load();
    while (LatestValues_c::postedBefore(now, mark) && !place.compare_exchange_weak(now, mark)) {
    }
}

} // namespace

ProgramRequests_c::ProgramRequests_c(int keys) : kept(keys)
{
    // Places start after 0, the place both marks hold while no request
    // was ever queued.
    kept.reserve();
}

void ProgramRequests_c::queued(uint32_t mark)
{
    advance(newest, mark);
}

bool ProgramRequests_c::outstanding() const
{
    return LatestValues_c::postedBefore(done.load(), newest.load());
}

void ProgramRequests_c::keep(int key, uint32_t value, bool inSteps)
{
    if (outstanding())
        kept.post(key, value, inSteps);
}

void ProgramRequests_c::made(uint32_t mark)
{
    // A place taken now comes before every write kept after a request
    // queued from here on: with no later request queued at the look below,
    // everything kept before that place goes, and nothing a later request
    // needs.
    const uint32_t now = kept.reserve();
    kept.dropBefore(newest.load() == mark ? now : mark);
    advance(done, mark);
}
