// LadderLanes_c's way out: the stashes the lanes filled (LadderLanes.cpp)
// added into their filters' output buses (mixOut), or, for a voice bus that
// only passes its sum on, straight into the buses it sends to (the sends).
#include "LadderLanes.h"

#include "InBuffer2.h"

#include <immintrin.h>

void LadderLanes_c::mixOut(int k)
{
    if (k < 0 || k >= filterCount || !held[k].live)
        return;
    FilterMoogSI_c& f = *held[k].filter;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!f.outputBusA || !f.outputBusA->wantWriteStereo(&outL, &outR))
        return;
    // A mono input's lane feeds both sides; a stereo input's two lanes one
    // side each (the other products go unused).
    const Held_t& h = held[k];
    addInto(outL, outR, productL[h.lane], productR[h.lane + h.channels - 1]);
    f.outputBusA->doneWriteStereo();
}

namespace {

// What a held filter's output bus passes on besides its stash: at the start
// of its cycle its silence block, if it has one and is index-aligned
// (offset 0: a voice bus); null otherwise, and the filter sends nothing.
const float* sendSilence(const InBuffer2_c* out)
{
    return out && out->getOffset() == 0 ? out->getDefault() : nullptr;
}

} // namespace

bool LadderLanes_c::sendOf(int k, Send_t& send) const
{
    if (k < 0 || k >= filterCount || !held[k].live)
        return false;
    const Held_t& h = held[k];
    const float* silence = sendSilence(h.filter->outputBusA);
    if (!silence)
        return false;
    send = {silence, productL[h.lane], productR[h.lane + h.channels - 1]};
    return true;
}

void LadderLanes_c::sendOut(int k, InBuffer2_c& to)
{
    // A mixOut would add the stash to the output bus's silence, and the send
    // would add that sum into `to`.
    Send_t send;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!sendOf(k, send) || !to.wantWriteStereo(&outL, &outR))
        return;
    addInto(outL, outR, send.silence, send.left, send.right);
    to.doneWriteStereo();
}


void LadderLanes_c::sendList(InBuffer2_c& to, const Send_t* list, int count) const
{
    // A bus fails or succeeds to open the same way every time, and opened
    // once (content not 5.1, so written in place) it stays as a run of
    // sendOut calls would leave it. A 5.1 bus takes each send through its
    // scratch channels: those go one by one.
    float* outL = nullptr;
    float* outR = nullptr;
    if (count == 0 || !to.wantWriteStereo(&outL, &outR))
        return;
    if (!to.is51()) {
        addSends(outL, outR, list, count);
        to.doneWriteStereo();
        return;
    }
    for (int j = 0; j < count; ++j) {
        if (j > 0 && !to.wantWriteStereo(&outL, &outR))
            continue;
        addSends(outL, outR, list + j, 1);
        to.doneWriteStereo();
    }
}

void LadderLanes_c::flushSends()
{
    // Each bus (in the order queueSend first met them) with its sends in the
    // order they came: the sums of every frame are sendOut's, one after
    // another (the buses are apart, so the order between them does not
    // matter).
    for (int b = 0; b < busCount; ++b) {
        Send_t list[MaxLanes];
        int count = 0;
        for (unsigned m = busSends[b]; m != 0; m &= m - 1)
            count += sendOf(queued[__builtin_ctz(m)], list[count]) ? 1 : 0;
        sendList(*sendBus[b], list, count);
    }
    sendCount = 0;
    busCount = 0;
}

void LadderLanes_c::sendPairs(InBuffer2_c* const to[2])
{
    flushSends();
    if (to[0] == to[1]) {
        // One bus for both paths: their sends take turns on it.
        for (int k = 0; k < filterCount; ++k)
            if (to[k % 2])
                queueSend(k, *to[k % 2]);
        flushSends();
        return;
    }
    // Each path's list on its own: the counts stay in registers. The
    // filters of a path share their output bus: its checks hold for the
    // next filter too.
    for (int q = 0; q < 2; ++q) {
        if (!to[q])
            continue;
        Send_t list[MaxLanes / 2];
        int count = 0;
        const InBuffer2_c* out = nullptr;
        const float* silence = nullptr;
        for (int k = q; k < filterCount; k += 2) {
            const Held_t& h = held[k];
            if (!h.live)
                continue;
            if (h.filter->outputBusA != out) {
                out = h.filter->outputBusA;
                silence = sendSilence(out);
            }
            if (silence)
                list[count++] = {silence, productL[h.lane], productR[h.lane + h.channels - 1]};
        }
        sendList(*to[q], list, count);
    }
}

void LadderLanes_c::addSends(float* outL, float* outR, const Send_t* list, int count) const
{
    const int n = frames;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 left = _mm256_loadu_ps(outL + i);
        __m256 right = _mm256_loadu_ps(outR + i);
        for (int j = 0; j < count; ++j) {
            const Send_t& s = list[j];
            const __m256 quiet = _mm256_loadu_ps(s.silence + i);
            left = _mm256_add_ps(left, _mm256_add_ps(quiet, _mm256_load_ps(s.left + i)));
            right = _mm256_add_ps(right, _mm256_add_ps(quiet, _mm256_load_ps(s.right + i)));
        }
        _mm256_storeu_ps(outL + i, left);
        _mm256_storeu_ps(outR + i, right);
    }
    for (; i < n; ++i) {
        float left = outL[i];
        float right = outR[i];
        for (int j = 0; j < count; ++j) {
            const Send_t& s = list[j];
            left += s.silence[i] + s.left[i];
            right += s.silence[i] + s.right[i];
        }
        outL[i] = left;
        outR[i] = right;
    }
}

void LadderLanes_c::addInto(float* outL, float* outR, const float* silence, const float* productsL,
                            const float* productsR) const
{
    const int n = frames;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 quiet = _mm256_loadu_ps(silence + i);
        _mm256_storeu_ps(outL + i,
                         _mm256_add_ps(_mm256_loadu_ps(outL + i), _mm256_add_ps(quiet, _mm256_load_ps(productsL + i))));
        _mm256_storeu_ps(outR + i,
                         _mm256_add_ps(_mm256_loadu_ps(outR + i), _mm256_add_ps(quiet, _mm256_load_ps(productsR + i))));
    }
    for (; i < n; ++i) {
        outL[i] += silence[i] + productsL[i];
        outR[i] += silence[i] + productsR[i];
    }
}

void LadderLanes_c::addInto(float* outL, float* outR, const float* productsL, const float* productsR) const
{
    const int n = frames;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(outL + i, _mm256_add_ps(_mm256_loadu_ps(outL + i), _mm256_load_ps(productsL + i)));
        _mm256_storeu_ps(outR + i, _mm256_add_ps(_mm256_loadu_ps(outR + i), _mm256_load_ps(productsR + i)));
    }
    for (; i < n; ++i) {
        outL[i] += productsL[i];
        outR[i] += productsR[i];
    }
}
