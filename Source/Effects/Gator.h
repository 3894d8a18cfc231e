// Gator_c ("VGT1"), the instrument effect "GATOR": a 16-step stereo gate on
// the host tempo. Each channel follows its own on/off pattern (left pattern
// A, right pattern B); a closed step lowers the channel's gain by an amount
// set by "Wet", and every gain change is smoothed. The gate counts samples
// in steps of a note value and, while the host plays, re-aligns itself to the
// host's position in the bar at every block.
//
// The running position is kept modulo one pattern (16 steps), so hours of
// free running keep every step on its sample.
//
// GatorR_c is the serial variant: it stores its output instead of adding it,
// so it replaces the bus it reads.
//
// Threads: construction, create and resume while audio is stopped;
// postprocessParaChange and cachePara on the thread that changed a parameter
// (cachePara with the tempo reason on whichever thread reports the tempo);
// render on the audio thread. What crosses threads is held in atomics: the
// values as relaxed ones, the two patterns as bit masks (bit i: step i open)
// in one word that every store changes by compare-and-swap. Where nothing
// may wait (a block, a write setParameter makes) no text is read or
// written: a link switched on there makes the right mask follow the left one
// at once and leaves the right pattern's text waiting (makeWaitingTexts).
#pragma once

#include "Capacities.h"
#include "Parameter.h"
#include "SerialVariant.h"
#include "Variator.h"

#include <atomic>
#include <cstdint>

class Instrument_c;

constexpr int TypeCodeGator = 0x56475431; // 'VGT1'
constexpr int GatorSteps = 16;            // steps of a pattern

class Gator_c : public VariatorInst_c
{
public:
    enum Para_t : int {
        pVersion = 0,
        pPatternA = 1, // text, '1' opens a step: left channel
        pPatternB = 2, // right channel
        pNotes = 3,    // step note value, codes 1 (" 1/1 ") .. 17 ("1/32T")
        pSmooth = 4,
        pLink = 5,     // Link_t
        pWet = 6,      // 0..1; the instrument's remote wet level writes it
        ParaCount = 7
    };
    enum Link_t : int { linkOff = 0, linkSame = 1, linkInverse = 2 };

    Gator_c();
    ~Gator_c() override;

    using VariatorInst_c::render;
    using VariatorInst_c::getParaSetPtr;
    using VariatorInst_c::create;

    // Binds the instrument whose bar position the gate follows; the float
    // pointer is kept and not used. False, nothing changed, for a null
    // instrument. Audio stopped.
    bool create(Instrument_c* instrument, float* extra);
    // Audio stopped: the pattern starts again at step 0, with that step's
    // gain targets; the left gain and its increment go to 0.
    void resume() override;
    bool getParaSetPtr(ParaSet_c** shared, int nSets) override;
    int getTypeCode() const override { return TypeCodeGator; }
    // Input 0: the normalised "Wet"; others 0.
    float getModSampleDefault(int input) const override;
    bool isBPMDependent() const override { return true; }
    // After the part's handling: with "link" the other pattern becomes a copy
    // of the changed one, with "xlink" its inverse (for -1 both rules run,
    // A first; a change of the link mode itself makes B follow A). Where
    // nothing may wait, switching the link on leaves B's copy waiting;
    // elsewhere a copy that waits is written before anything else, and one
    // left while the rule rewrote a pattern after it. Parameter thread.
    void postprocessParaChange(int set, int idx) override;
    // Every reason: step length and steps per bar from the note value and the
    // tempo; every reason but a tempo change also the wet level, patterns,
    // link mode and smoothing. Only when ready. Where nothing may wait no
    // text is read: a link switched on (idx pLink) makes B's mask A's, or its
    // inverse over the steps A's text holds, as B's copy will decode. Either
    // store is made again from the newest masks when the other came between
    // its read and its store, so the masks always decode the texts as they
    // will be written.
    void cachePara(CacheReason_t reason, int set, int idx) override;
    // User interface: writes the copies of A into B that links switched on
    // where nothing may wait left waiting.
    void makeWaitingTexts() override;
    // The texts as they stand once what waits is written: B, while its copy
    // waits, answers A (inverted for "xlink"). User interface.
    void getParaCharPtr(int set, int idx, char* dst) const override;
    void getParaString(int set, int idx, Vdx::String_c* s) const override;
    void getDisplay(int set, int idx, Vdx::String_c& out) override;
    // A copy that waits is written before a pattern text changes (unless
    // the link rule is rewriting it: then after).
    void setParaCharPtr(int set, int idx, const char* text) override;
    void setParaString(int set, int idx, Vdx::String_c s) override;
    // Needs a sample rate above 22000 Hz: below it the smoothing diverges.
    void checkSetFlagReady() override;
    // Audio thread.
    void render(int n) override;
    // '1' becomes '0', every other character '1'. Null or empty: nothing.
    static void invert(char* text);

    // The mask of a pattern text: bit i set when character i (0..15) is '1';
    // characters past 16 count for nothing, missing ones are closed steps.
    static uint32_t patternMask(const char* text);
    // Bit i set when the text has a character i (0..15): the steps its
    // inverse opens where the text does not.
    static uint32_t stepsOf(const char* text);

    Instrument_c* getInstrument() const { return instrument; }

    // What the render gates with, as the last store left it: the masks of A
    // and B, and stepsOf(A's text). Any thread.
    uint32_t maskA() const;
    uint32_t maskB() const;
    uint32_t stepsA() const;

    // Test seam, null outside the tests: called with storeSeamContext between
    // reading what a store is made of and the store, for the masks (the
    // texts, or A's mask for B's follow) and for the link rule's rewrite of
    // a pattern (the other pattern's text), so that a test makes another
    // write exactly there. Set while no other thread uses the gate.
    void (*storeSeam)(void* context) = nullptr;
    void* storeSeamContext = nullptr;

    // Audio thread state, public for the tests.
    int currentStep = -1;
    float position = 0.0f; // samples since the pattern's start, 0 .. 16 steps
    float gain[2] = {};
    float increment[2] = {};
    float incrementTarget[2] = {};
    float gainTarget[2] = {};

    // Cached by cachePara.
    RelaxedAtomic_t<float> stepLength{0.0f}; // samples
    RelaxedAtomic_t<int32_t> stepsPerBar{16};
    RelaxedAtomic_t<float> wet{1.0f};
    RelaxedAtomic_t<int32_t> linkMode{linkOff};
    RelaxedAtomic_t<float> smoothing{0.025f};

protected:
    // Each channel's gain target for a step: 1 where its pattern opens the
    // step, (1 - wet)^2 + 1e-7 where it closes it.
    void setTargets(int step);
    // Moves the position to the host's step and offset in the bar.
    void alignToHost(float length);

    Instrument_c* instrument = nullptr;
    float* extra = nullptr;
    // A pattern is being rewritten by the link rule; a copy that waits is
    // left until the rewrite ends.
    std::atomic<bool> linking{false};

private:
    // The link mode (linkSame, linkInverse) whose copy of A into B waits, by
    // set; linkOff while none does. Marked where nothing may wait, taken by
    // the writer of the copy.
    std::atomic<int8_t> waitingLink[NumInstrumentSlots] = {};
    int waitingMode(int set, int idx) const;
    // The masks in one word: bits 0..15 A's mask, 16..31 B's, 32..36 the
    // number of steps A's text holds (0..16), from bit 37 a count of stores.
    // A text decoded on one thread and B's mask made to follow A's in the
    // audio role would otherwise interleave: the decode would store a B read
    // before the link's copy was marked waiting, or the follow a B made from
    // an A read before an edit. The count makes the swap fail after any
    // store between, even one that left the masks as they were.
    std::atomic<uint64_t> masks;
    // Stores make(word as read) as the masks, with the count moved on; when
    // another store came between the read and the swap, again from the word
    // it left. make reads what it decodes after the word is read; the
    // swapping itself never waits or allocates.
    template <class Make> void storeMasks(Make make);
    // Writes set's waiting copy, if any, under the engine lock, without
    // running the change's rule again: the sound took it when it was made.
    // Nothing while the link rule rewrites a pattern: the rewrite was read
    // before the switch that left the copy, so the copy comes after it.
    void makeWaitingLink(int set);
    void callStoreSeam() const;
    bool mayWait() const;
};

// The serial variant: stores where the plain class adds.
using GatorR_c = SerialVariant_c<Gator_c>;
