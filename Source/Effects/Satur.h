// Satur_c ("VD01"): the saturation stage at the head of each of a voice's two
// filter paths. It shapes the path's signal sample by sample with a soft clip
// whose hardness follows "Intense", before the path's filter runs on the same
// bus. It keeps no signal state.
//
// Threads: create and parameter definition while audio is stopped; note
// start and render on the audio thread; cachePara also on the thread that
// changed a parameter (it writes two floats with no lock, so a block may see
// a new numerator with an old offset).
#pragma once

#include "InBuffer2.h"
#include "ParaRow.h"
#include "Variator.h"

#include <array>
#include <cmath>

// The soft clip a saturator would apply to its bus in place, taken instead
// by whoever copies the bus's samples next (the voices' ladder lanes): one
// pass over the samples instead of two, and no bus protocol for the
// saturator. Off: the samples pass unchanged.
struct SaturShape_t
{
    float a = 0.0f;
    float b = 1.0f;
    bool on = false;
};

// The parameter table that the saturator and the never-rendered distortion
// share; only the name of parameter 3 differs ("Unused" and "Type ").
namespace SaturParas {
enum Para_t : int { pVersion = 0, pOnOff = 1, pIntense = 2, pMode = 3 };
constexpr int ParaCount = 4;
// The rows of parameters 1..3 (the opening defines "Version").
std::array<ParaRow_s, 3> rows(const char* modeName);
// The scaled "Intense" (0.00..1.00) of the part's current set; 0 without a
// parameter set.
float intense(const Part_c& part);
} // namespace SaturParas

class Satur_c : public VariatorTone_c
{
public:
    using VariatorTone_c::getParaSetPtr;
    using VariatorTone_c::prepProc;
    using VariatorTone_c::render;

    Satur_c() = default;
    ~Satur_c() override;

    // While audio is stopped: binds (creating it when *shared is empty) the
    // class's set of 4 parameters and defines them once.
    bool getParaSetPtr(ParaSet_c** shared, int nSets) override;
    int getTypeCode() const override;
    // Input 0 rests at the scaled "Intense"; all others at 0.
    float getModSampleDefault(int input) const override;
    // Any thread that changes a parameter, and the audio thread at note
    // start: a = sqrt(Intense), b = 1.001 - a. Tempo changes are ignored.
    void cachePara(CacheReason_t reason, int set, int idx) override;
    // Audio thread: n samples of the input bus through the soft clip,
    // overwritten in place when input and output are the same buffer, added
    // to the output otherwise. A bus without mono or stereo content is left
    // alone.
    void render(int n) override;

    // y = x (a / (|x| + b) + b), in double: a gain of 1.001 at "Intense" 0,
    // close to sign(x) at 1.00. Odd and monotonic.
    static float shape(float x, float a, float b)
    {
        const double xd = x;
        return static_cast<float>(xd * (a / (std::fabs(xd) + b) + b));
    }
    // out[i] = shape(in[i], a, b) over n samples, out and in apart: the
    // floats render(n) would leave in place. Only for the curve (a != 0):
    // the straight line at a = 0 is a float product, in[i] x b, which the
    // caller makes in its own copy.
    static void shapeCopy(float* out, const float* in, int n, float a, float b);

    // Audio thread, with the rendering flag up: whether render(n) now would
    // do nothing but shape `bus` in place (or leave everything alone), and
    // then how (`shape`). A caller that takes the shape over copies the bus
    // through it instead of calling render; it must do so before anything
    // else reads the bus, and nothing may read the bus's own samples after.
    // (In line: every voice asks for both paths, every block.)
    bool inPlaceShape(const InBuffer2_c* bus, SaturShape_t& shape) const
    {
        // render's tests, in its order: a stage that is off, unbound or
        // finds neither mono nor stereo content does nothing.
        shape = SaturShape_t{};
        if (!active || !paraSet || !inputBus || !outputBusA)
            return true;
        if (inputBus != bus || outputBusA != bus)
            return false;
        if (!bus->isMono() && !bus->isStereo())
            return true;
        // Both channels with the same coefficients, as render takes them.
        shape = {a, b, true};
        return true;
    }

    RelaxedAtomic_t<float> a{0.0f}; // soft-clip numerator
    RelaxedAtomic_t<float> b{1.0f}; // soft-clip offset

private:
    void renderMono(int n);
    void renderStereo(int n);
};
