#include "LineEffect.h"

#include "Synth.h"
#include "TempoSync.h"

#include <algorithm>

double LineEffect_c::syncedSeconds(const Parameter_c* p, int syncPara, int timePara, int syncOff)
{
    const int sync = p[syncPara].value;
    return sync > syncOff ? FractToQuarterMultiple::periodSeconds(sync, RecBpm.load()) : p[timePara].fl * 0.001;
}

void SwitchedLineEffect_c::setSampleRate(float rate)
{
    sampleRate = rate;
    if (rate > MinAllocRate)
        allocateBuffer();
    else
        freeBuffer();
    linesRate = hasLines() ? rate : 0.0f;
    VariatorInst_c::setSampleRate(rate);
}

void SwitchedLineEffect_c::setActive()
{
    VariatorInst_c::setActive();
    if (!(sampleRate > MinAllocRate))
        return;
    if (hasLines() && linesRate == sampleRate) {
        // Where a render may run beside it (a caller that may wait), it
        // leaves the lines first; a block switching it has none beside it.
        if (!Synth::mustNotWait()) {
            ready = false;
            waitForRenderToLeave();
        }
        freshenLines();
    } else if (!Synth::mustNotWait()) {
        allocateBuffer();
        linesRate = hasLines() ? sampleRate : 0.0f;
    }
}

void SwitchedLineEffect_c::setInactive()
{
    ready = false;
    VariatorInst_c::setInactive();
}

void SwitchedLineEffect_c::freeBuffer()
{
    ready = false;
    // A render that saw the part ready before may still be reading the lines.
    waitForRenderToLeave();
    releaseLines();
}
