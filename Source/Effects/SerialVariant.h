// SerialVariant_c<Fx>: the serial variant of an instrument effect. It stores
// its output where the plain class adds it, so it replaces the bus it reads
// (the serial effect slots). mixSum goes through mixSample, so sums are
// stored too.
//
// An effect that works out a stretch of samples before it sends them asks
// outputFormOf how they reach the bus: added for the plain class, stored for
// its serial variant, and through mixSample or mixSum sample by sample for
// any other subclass (which may route mixSample a way of its own, as a
// test's does).
//
// Threads: the audio thread.
#pragma once

#include "Variator.h"

#include <emmintrin.h>

#include <typeinfo>
#include <utility>

template <class Fx>
class SerialVariant_c : public Fx
{
public:
    using Fx::Fx;
    void mixSample(float** p, float v) override { this->writeSample(p, v); }
};

enum class OutputForm { Add, Store, EachSample };

template <class Fx>
OutputForm outputFormOf(const Fx& fx)
{
    if (typeid(fx) == typeid(Fx))
        return OutputForm::Add;
    if (typeid(fx) == typeid(SerialVariant_c<Fx>))
        return OutputForm::Store;
    return OutputForm::EachSample;
}

// The Add and Store forms of the sends below: four(j) gives four samples
// of each side from j on, one(j) a sample of each; both sides are formed
// before either is stored.
template <typename Four, typename One>
inline void sendStretch(bool add, float* outL, float* outR, int n, Four four, One one)
{
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        auto [l, r] = four(j);
        if (add) {
            l = _mm_add_ps(_mm_loadu_ps(outL + j), l);
            r = _mm_add_ps(_mm_loadu_ps(outR + j), r);
        }
        _mm_storeu_ps(outL + j, l);
        _mm_storeu_ps(outR + j, r);
    }
    for (; j < n; ++j) {
        const auto [l, r] = one(j);
        outL[j] = add ? outL[j] + l : l;
        outR[j] = add ? outR[j] + r : r;
    }
}

// dry[j] + wet[j] for j < n into both channels of the output, in the form
// given; sample by sample it goes left then right, as pairs of mixSum calls.
// Both sums of four samples are formed before either is sent: on a bus read
// and written in place, an output may share its samples with either input.
inline void sendSums(VariatorInst_c& fx, OutputForm form, float* outL, float* outR, const float* dryL,
                     const float* wetL, const float* dryR, const float* wetR, int n)
{
    if (form == OutputForm::EachSample) {
        for (int j = 0; j < n; ++j) {
            const float l = dryL[j];
            const float r = dryR[j];
            fx.mixSum(&outL, l, wetL[j]);
            fx.mixSum(&outR, r, wetR[j]);
        }
        return;
    }
    sendStretch(
        form == OutputForm::Add, outL, outR, n,
        [&](int j) {
            return std::pair{_mm_add_ps(_mm_loadu_ps(dryL + j), _mm_loadu_ps(wetL + j)),
                             _mm_add_ps(_mm_loadu_ps(dryR + j), _mm_loadu_ps(wetR + j))};
        },
        [&](int j) { return std::pair{dryL[j] + wetL[j], dryR[j] + wetR[j]}; });
}

// v[j] for j < n into both channels of the output, in the form given; sample
// by sample it goes left then right, as pairs of mixSample calls.
inline void sendSamples(VariatorInst_c& fx, OutputForm form, float* outL, float* outR, const float* vL,
                        const float* vR, int n)
{
    if (form == OutputForm::EachSample) {
        for (int j = 0; j < n; ++j) {
            fx.mixSample(&outL, vL[j]);
            fx.mixSample(&outR, vR[j]);
        }
        return;
    }
    sendStretch(
        form == OutputForm::Add, outL, outR, n,
        [&](int j) { return std::pair{_mm_loadu_ps(vL + j), _mm_loadu_ps(vR + j)}; },
        [&](int j) { return std::pair{vL[j], vR[j]}; });
}
