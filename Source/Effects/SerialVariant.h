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

#include <typeinfo>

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

// dry[j] + wet[j] for j < n into both channels of the output, in the form
// given; sample by sample it goes left then right, as pairs of mixSum calls.
// Both sums of a sample are formed before either is sent: on a bus read and
// written in place, an output may share its samples with either input.
inline void sendSums(VariatorInst_c& fx, OutputForm form, float* outL, float* outR, const float* dryL,
                     const float* wetL, const float* dryR, const float* wetR, int n)
{
    switch (form) {
    case OutputForm::Add:
        for (int j = 0; j < n; ++j) {
            const float l = dryL[j] + wetL[j];
            const float r = dryR[j] + wetR[j];
            outL[j] += l;
            outR[j] += r;
        }
        break;
    case OutputForm::Store:
        for (int j = 0; j < n; ++j) {
            const float l = dryL[j] + wetL[j];
            const float r = dryR[j] + wetR[j];
            outL[j] = l;
            outR[j] = r;
        }
        break;
    case OutputForm::EachSample:
        for (int j = 0; j < n; ++j) {
            const float l = dryL[j];
            const float r = dryR[j];
            fx.mixSum(&outL, l, wetL[j]);
            fx.mixSum(&outR, r, wetR[j]);
        }
        break;
    }
}

// v[j] for j < n into both channels of the output, in the form given; sample
// by sample it goes left then right, as pairs of mixSample calls.
inline void sendSamples(VariatorInst_c& fx, OutputForm form, float* outL, float* outR, const float* vL,
                        const float* vR, int n)
{
    switch (form) {
    case OutputForm::Add:
        for (int j = 0; j < n; ++j) {
            outL[j] += vL[j];
            outR[j] += vR[j];
        }
        break;
    case OutputForm::Store:
        for (int j = 0; j < n; ++j) {
            outL[j] = vL[j];
            outR[j] = vR[j];
        }
        break;
    case OutputForm::EachSample:
        for (int j = 0; j < n; ++j) {
            fx.mixSample(&outL, vL[j]);
            fx.mixSample(&outR, vR[j]);
        }
        break;
    }
}
