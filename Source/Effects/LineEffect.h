// LineEffect_c: the frame of the instrument effects built on delay lines whose
// times may follow the host tempo (the modulated, stereo and ping-pong delays,
// the flanger and the reverb): one parameter set unless asked for more, tempo
// changes reach them, and they read the set their route last played.
//
// SwitchedLineEffect_c is the form whose effect is switched on and off as
// slots take it: its lines are made when the sample rate is known, whether
// the effect is on or not, so switching it on (at the start of a block, where
// nothing may allocate or wait) only makes them fresh. Switched off, it is
// not ready and renders nothing; its lines stay for the next time.
//
// Threads: construction, setSampleRate and the destructor while audio is
// stopped; setActive and setInactive with the audio kept out of the
// instrument (inside a block, or under the engine's AudioKeptOut);
// getParaSetPtr on the user-interface thread.
#pragma once

#include "Parameter.h"
#include "Variator.h"

class LineEffect_c : public VariatorInst_c
{
public:
    using VariatorInst_c::render;

    bool isBPMDependent() const override { return true; }

protected:
    // A time in seconds set by a pair of parameters: the note value in
    // syncPara at the recorded tempo when its code is above syncOff, else
    // the milliseconds in timePara. Any thread.
    static double syncedSeconds(const Parameter_c* p, int syncPara, int timePara, int syncOff);
};

class SwitchedLineEffect_c : public LineEffect_c
{
public:
    static constexpr float MinAllocRate = 11000.0f; // Hz, lines exist above

    // While audio is stopped: lines for the new rate (none at or below
    // MinAllocRate), fresh and ready when the effect is on; then the part's
    // own handling.
    void setSampleRate(float rate) override;
    // On: the lines made for the rate become fresh ones and the part ready.
    // A part never given a rate makes its lines here, where that may wait.
    void setActive() override;
    // Off: not ready, then the part's own handling (which waits for a render
    // under way to leave); the lines stay.
    void setInactive() override;

protected:
    // Makes the lines for the current rate (the old ones go first), then
    // freshenLines.
    virtual void allocateBuffer() = 0;
    // The lines as new ones (the state a fresh allocation starts from), then
    // ready and refreshed.
    virtual void freshenLines() = 0;
    // Every line is there.
    virtual bool hasLines() const = 0;
    // Frees the lines; the render has left them.
    virtual void releaseLines() = 0;
    // Not ready, waits for the render to leave, then releaseLines.
    void freeBuffer();

private:
    float linesRate = 0.0f; // the rate the lines were made for
};
