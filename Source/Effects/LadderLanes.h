#pragma once

#include "Capacities.h"
#include "FilterMoogSI.h"

class InBuffer2_c;
struct SaturShape_t;

// LadderLanes_c: the ladders of several voices in one loop. Each ladder is a
// long chain of dependent arithmetic that leaves most of a wide vector unit
// idle; several voices' ladders side by side in the lanes of one vector
// cost little more than one. The voices render one after another through
// shared buses, so a voice that puts its pair of ladders here leaves a copy
// of their input and control values behind; once the lanes are full (or the
// instrument has rendered its last voice) run() filters them all together
// into stashes, and mixOut adds each one's stash into its output bus. The
// per-lane arithmetic is renderPair's, operation for operation, so the sound
// is the same to the last bit.
//
// A held filter's rendering flag stays raised from the render that left it
// here until clear(): its state changes in run() and its output bus is
// written in mixOut, and a filter switched off meanwhile (active clear when
// run() looks) is left alone.
//
// Between blocks each ladder's state stays in the lanes it ran in: a voice
// renders in the same place of the voice loop block after block, so the
// same run of the next piece (banks[k] serves the k-th run since rewind())
// finds it in the same lanes and needs neither a load nor a store. A filter
// whose state the lanes keep points at them (FilterMoogSI_c::laneHome);
// whatever reads or writes its state outside the lanes takes it back into
// the filter's fields first (FilterMoogSI_c::takeStateBack), and a filter
// that comes to other lanes, or to lanes another filter held, is moved
// through its fields. The per-block settling of the states runs in the
// lanes.
//
// Threads: everything on the audio thread (the destructor, and a filter's
// taking back while audio is stopped, elsewhere); the stashes and the banks
// are members, so nothing allocates.
class LadderLanes_c
{
public:
    LadderLanes_c() = default;
    // Every filter whose state the lanes keep takes it back.
    ~LadderLanes_c();
    LadderLanes_c(const LadderLanes_c&) = delete;
    LadderLanes_c& operator=(const LadderLanes_c&) = delete;

    static constexpr int MaxLanes = 16;
    // The lanes share one AVX-512 vector (or two AVX2 ones) eight at a time.
    static constexpr int HalfLanes = 8;

    // The lanes this processor runs together: 16 with AVX2 and fused
    // multiply-add, 0 (no batching) otherwise or while fused multiply-add
    // is not allowed.
    static int width() { return FilterMoogSI_c::fusedMultiplyAddAllowed() ? wideLanes : 0; }
    // The lanes the processor can run (width() while fused multiply-add is
    // allowed); found as the library loads.
    static const int wideLanes;
    // While audio is stopped (tests): lets eight lanes run as one AVX-512
    // vector where the processor has it (the default), or as two AVX2 ones.
    static void allowOneVector(bool allow);

    // Whether ladders of n frames and response `type` that take `lanes`
    // lanes fit beside those held now: lanes left, the same response, the
    // same frames. (In line: holdPair asks for every voice's pair.)
    bool hasRoom(int n, int type, int lanes) const
    {
        if (filterCount > 0 && (n != frames || type != responseType))
            return false;
        return n > 0 && n <= MaxBlockSize && laneCount + lanes <= width();
    }
    // Audio thread: FilterMoogSI_c::holdPair, telling apart a pair that
    // would fit once the lanes have run (NoRoom) from one that never fits
    // (Unfit). Only while width() > 0, so on a processor with AVX2.
    // raised: the caller has raised both filters' rendering flags (from
    // down, with its barrier behind them) and lowers them itself when the
    // pair is not held; held, clear() lowers them.
    enum Hold_t { Held, NoRoom, Unfit };
    [[gnu::target("avx2")]] Hold_t holdPair(FilterMoogSI_c& a, FilterMoogSI_c& b, int n, const SaturShape_t* shape,
                                            bool raised = false);
    bool empty() const { return filterCount == 0; }
    bool full() const { return laneCount >= width(); }
    int getFilterCount() const { return filterCount; }
    // Filters every held ladder into its stash.
    void run();
    // After run: adds held filter k's stash into its output bus.
    void mixOut(int k);
    // After run, instead of mixOut when nothing but `to` reads the output
    // bus: adds into `to` (as stereo) what the output bus would pass on,
    // its silence plus the stash, sample for sample the same sums, and
    // leaves the output bus untouched.
    void sendOut(int k, InBuffer2_c& to);
    // sendOut(k, to) made later, by flushSends, together with the other
    // sends queued: each bus is opened once for all of them and its frames
    // pass through the registers once, taking the same sums in the same
    // order. Nothing else may touch those buses until the flush.
    void queueSend(int k, InBuffer2_c& to)
    {
        if (sendCount == MaxLanes)
            flushSends();
        const int j = sendCount++;
        queued[j] = k;
        // Grouped by bus as they come, so that the flush need not look for
        // each bus's sends among the others.
        int bus = 0;
        while (bus < busCount && sendBus[bus] != &to)
            ++bus;
        if (bus == busCount) {
            sendBus[busCount++] = &to;
            busSends[bus] = 0;
        }
        busSends[bus] |= 1u << j;
    }
    // Makes the queued sends, in the order they came.
    void flushSends();
    // After run, for every held filter k in turn: sendOut(k, *to[k % 2])
    // (none where to[k % 2] is null), made together as flushSends makes
    // them: the filters come in pairs of paths 0 and 1.
    void sendPairs(InBuffer2_c* const to[2]);
    // Forgets every held ladder (after their mixOut, with the queued sends
    // made) and puts each one's rendering flag back as the render that held
    // it found it.
    void clear();
    // After the last run of a piece: the next run is the first again, and
    // finds the states where this piece's first run left them.
    void rewind() { runCount = 0; }
    // The filter's state (which these lanes keep) back into its fields, and
    // its lanes free. Any thread that may touch the filter's state.
    void release(FilterMoogSI_c& f);

private:
    friend class FilterMoogSI_c;
    static constexpr int MaxSteps = MaxBlockSize / ControlStepFrames;
    struct Held_t
    {
        FilterMoogSI_c* filter = nullptr;
        int lane = 0;     // its first lane; a stereo input takes two
        int channels = 0;
        bool live = false; // still active when run() came
        bool wasRendering = false; // its rendering flag before the render that held it
    };
    // The held ladders' control state by lane, for one run: what each
    // filter's control step reads and writes (its cutoff memo, gains and
    // coefficients), so that a step of every lane is a few vector
    // operations. A stereo filter's two lanes carry the same values.
    struct LaneControl_t
    {
        alignas(64) double k1[MaxLanes];
        alignas(64) double k2[MaxLanes];
        alignas(64) double feedback[MaxLanes];
        alignas(64) double feedbackScale[MaxLanes];
        alignas(32) float memoCutoff[MaxLanes];
        alignas(32) float r[MaxLanes];
        alignas(32) float level[MaxLanes];
        alignas(32) float levelTarget[MaxLanes];
        alignas(32) float levelStep[MaxLanes];
        alignas(32) float balance[MaxLanes];
    };
    // Holds a's and b's ladders from their opened buses. Their rendering
    // flags are raised (by holdPair, or by the voice before it: raised);
    // wasA and wasB are what they were before, which clear() puts back. shape (null: none): what the inputs'
    // copies go through (a's, b's). Only called while width() > 0, so on a
    // processor with AVX2.
    [[gnu::always_inline, gnu::target("avx2")]] inline void hold(FilterMoogSI_c& a,
                                                                 const FilterMoogSI_c::Open_t& openA, bool wasA,
                                                                 FilterMoogSI_c& b,
                                                                 const FilterMoogSI_c::Open_t& openB, bool wasB,
                                                                 const SaturShape_t* shape);
    // Filter f's control inputs of `steps` steps into control slot `slot`.
    [[gnu::always_inline, gnu::target("avx2")]] inline void holdControl(const FilterMoogSI_c& f, int slot,
                                                                        int steps);
    // A mono filter's control inputs and input (`from`, n frames, times
    // gain where Scaled) into lane `lane`.
    template <bool Scaled>
    [[gnu::always_inline, gnu::target("avx2")]] inline void holdMono(const FilterMoogSI_c& f, int lane,
                                                                     const float* from, int n, int steps,
                                                                     float gain);
    // One of them; `steps`: the control steps of the held frames, the same
    // for both.
    // (Out of line: a stereo input or a curved shape is rare.)
    [[gnu::noinline, gnu::target("avx2")]] void holdOne(FilterMoogSI_c& f, const FilterMoogSI_c::Open_t& o,
                                                             bool wasRendering, int steps,
                                                             const SaturShape_t& shape);
    // The lanes' state between blocks: the ladders' states as the filters
    // keep them (row 4 the held stage input), settled, and their control
    // state; owner[l] is the filter whose state lane l holds (null: none),
    // and `zero` marks the lanes of no owner whose state, coefficients and
    // memo are 0 (which running on silence keeps so).
    static constexpr int MaxBanks = 8;
    struct Bank_t
    {
        alignas(64) double state[6][MaxLanes] = {};
        LaneControl_t lc = {};
        FilterMoogSI_c* owner[MaxLanes] = {};
        unsigned zero = ~0u;
    };
    // FilterMoogSI_c::lanePlace of a filter kept in bank b, lanes first on,
    // `channels` of them; and the way back.
    static constexpr int placeKey(int b, int first, int channels) { return (b * MaxLanes + first) * 4 + channels; }
    static constexpr int placeBank(int key) { return key / (4 * MaxLanes); }
    static constexpr int placeFirst(int key) { return key / 4 % MaxLanes; }
    static constexpr int placeChannels(int key) { return key % 4; }
    // Halves: 1 runs lanes 0..7, 2 all sixteen.
    template <bool FourPoles, int Halves>
    [[gnu::target("avx2,fma")]] void runWide(Bank_t& bank);
    template <bool FourPoles, int Halves>
    [[gnu::target("avx512f,avx2,fma")]] void runWide512(Bank_t& bank);
    // Held filter h into the lanes of `bank` (number b) that it runs in,
    // where they do not keep its state yet: its state back from wherever
    // the lanes keep it, the lanes' owners' back into theirs, then (live)
    // its state and memo, level and balance into the lanes, or (not live)
    // zeros.
    void seat(Bank_t& bank, int b, const Held_t& h);
    // Lane l of `bank` free and zero, its owner's state taken back.
    void vacate(Bank_t& bank, int l);
    // Once the block is done and the lane loop has stored the states
    // settled (notFinite: the lanes with a state that is not finite): the
    // control values settled in place, all lanes at once, as the filter's
    // per-block check would settle them one by one; a filter with a value
    // that is not finite takes its state back and gets that check (which
    // starts it afresh). Called by the lane loops only, so on a processor
    // with AVX2.
    [[gnu::target("avx2")]] void settleBank(Bank_t& bank, unsigned notFinite);
    // FilterMoogSI_c::settleLadderControl of every lane, in place; the lanes
    // with a value that is not finite, one bit each.
    [[gnu::always_inline, gnu::target("avx2")]] static inline unsigned settleControlLanes(LaneControl_t& lc);
    // What a control step hands the frame loops (LadderLanes.cpp).
    struct StepValues_t;
    // Control step `step` of every held ladder in the first `Halves` halves,
    // lane for lane the filter's own ladderStep; a memo that no longer fits
    // is refreshed by its filter. The lanes of other halves (which may keep
    // other filters' states) are left alone.
    template <int Halves>
    [[gnu::always_inline, gnu::target("avx2")]] inline void stepControl(int step, LaneControl_t& lc,
                                                                        StepValues_t& sv);
    // outL[i] += productsL[i] and outR[i] += productsR[i] over the held
    // frames (both sides in one loop: at small blocks the loop's overhead
    // is much of its cost).
    [[gnu::target("avx2")]] void addInto(float* outL, float* outR, const float* productsL,
                                         const float* productsR) const;
    // The same with silence[i] + products[i] added.
    [[gnu::target("avx2")]] void addInto(float* outL, float* outR, const float* silence, const float* productsL,
                                         const float* productsR) const;

    // What a send adds into its bus (left uninitialised: flushSends fills
    // the ones it uses).
    struct Send_t
    {
        const float* silence;
        const float* left;
        const float* right;
    };
    // outL[i] += silence[i] + left[i] (and the right side) for each send in
    // turn, one pass over the held frames.
    [[gnu::target("avx2")]] void addSends(float* outL, float* outR, const Send_t* sends, int count) const;
    // Held filter k's send, as sendOut checks it; false: it sends nothing.
    // (In line: every held filter's send of a run is looked up at once.)
    [[gnu::always_inline]] inline bool sendOf(int k, Send_t& send) const;
    // count sends into `to`, in their order.
    void sendList(InBuffer2_c& to, const Send_t* list, int count) const;

    Held_t held[MaxLanes];
    // The queued sends' held filters in the order they came; a held filter
    // sends once, so MaxLanes of them hold every send of a run.
    int queued[MaxLanes] = {};
    int sendCount = 0;
    // The queued sends' buses in the order they first came, and each one's
    // sends (bit j: queued[j]).
    InBuffer2_c* sendBus[MaxLanes] = {};
    unsigned busSends[MaxLanes] = {};
    int busCount = 0;
    // Lane l belongs to held[laneHeld[l]].
    int laneHeld[MaxLanes] = {};
    // The live lanes, one bit each (set by run()).
    unsigned liveLanes = 0;
    // The control inputs of every step by lane, the four of a lane side by
    // side (cutoff, resonance, level, balance): a held filter puts four
    // steps' values in place with one transposition instead of one store
    // each, and a step takes each input of eight lanes apart again with a
    // few shuffles. Lane l of a half sits at controlSlot(l), the order those
    // shuffles put back as lane order.
    alignas(32) float control[MaxSteps][MaxLanes][4] = {};
    static constexpr int controlSlot(int lane)
    {
        return (lane & ~(HalfLanes - 1)) | (lane & 3) << 1 | (lane >> 2 & 1);
    }
    int filterCount = 0;
    int laneCount = 0;
    int frames = 0;
    // Runs since rewind(); run k keeps its states in banks[k % MaxBanks].
    unsigned runCount = 0;
    Bank_t banks[MaxBanks];
    int responseType = FilterMoogSI_c::rLP24;
    // Lane l's frames: its input, and its output times the left and the
    // right gain, which mixOut adds into the output bus.
    alignas(64) float input[MaxLanes][MaxBlockSize] = {};
    alignas(64) float productL[MaxLanes][MaxBlockSize] = {};
    alignas(64) float productR[MaxLanes][MaxBlockSize] = {};
};
