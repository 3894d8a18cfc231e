#include "DelayPingPong.h"

#include "DelayLines.h"
#include "InBuffer2.h"
#include "ParaRow.h"
#include "Synth.h"
#include "TempoSync.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Seconds of line per second of sample rate: the longest free time (1.3 s).
constexpr double LineSeconds = 1.3;
constexpr int LineHeadroom = 16; // a time is halved until it is shorter than L - 16
constexpr int SyncOffCode = 3;   // the note-value item " Off "

// The note values " Off " (not synchronised) .. " 5/8 " (codes 3..22).
constexpr auto NoteItems = noteValueSubItems<SyncOffCode, 22>();

// Line_t indexes both tables, so lineLeft (1) takes its time from pTimeL and its note value from
// pSyncL.
constexpr DelayPingPong_c::Para_t TimePara[3] = {DelayPingPong_c::pTimeC, DelayPingPong_c::pTimeL,
                                                DelayPingPong_c::pTimeR};
constexpr DelayPingPong_c::Para_t SyncPara[3] = {DelayPingPong_c::pSyncC, DelayPingPong_c::pSyncL,
                                                DelayPingPong_c::pSyncR};

using DelayLines::flushTiny;

} // namespace

DelayPingPong_c::DelayPingPong_c()
{
    // A new delay starts switched off, and checkSetFlagReady keeps ready false until active is
    // set.
    active = false;
}

DelayPingPong_c::~DelayPingPong_c()
{
    freeBuffer();
}

bool DelayPingPong_c::getParaSetPtr(ParaSet_c** shared, int nSets)
{
    // Pans and percentages have precision 2 and reach cachePara as fractions: Pan Left -100
    // arrives as -1.00 and Feedback 40 as 0.40.
    const bool defined = defineParas(shared, nSets, ParaCount, {
        {.index = pTimeC, .name = "Time Center", .unit = "msec", .logFactor = 4.0f, .lo = 1, .hi = 1300,
         .precision = 0, .def = 125},
        {.index = pSyncC, .kind = ParaKind::Enu, .name = "Sync Center", .unit = "Notes", .lo = 3, .hi = 22,
         .def = 13, .width = NoteValueItemWidth, .items = NoteItems.data()},
        {.index = pTimeL, .name = "Time Left", .unit = "msec", .logFactor = 4.0f, .lo = 1, .hi = 1300,
         .precision = 0, .def = 125},
        {.index = pSyncL, .kind = ParaKind::Enu, .name = "Sync Left", .unit = "Notes", .lo = 3, .hi = 22,
         .def = 7, .width = NoteValueItemWidth, .items = NoteItems.data()},
        {.index = pPanL, .name = "Pan Left", .lo = -100, .hi = 100, .precision = 2, .def = -100},
        {.index = pTimeR, .name = "Time Right", .unit = "msec", .logFactor = 4.0f, .lo = 1, .hi = 1300,
         .precision = 0, .def = 125},
        {.index = pSyncR, .kind = ParaKind::Enu, .name = "Sync Right", .unit = "Notes", .lo = 3, .hi = 22,
         .def = 10, .width = NoteValueItemWidth, .items = NoteItems.data()},
        {.index = pPanR, .name = "Pan Right", .lo = -100, .hi = 100, .precision = 2, .def = 100},
        {.index = pFeed, .name = "Feedback L+R", .unit = "%", .lo = 0, .hi = 99, .precision = 2, .def = 40},
        {.index = pBalance, .name = "Balance Pre/LR", .unit = "%", .lo = 0, .hi = 100, .precision = 2, .def = 50},
        {.index = pWet, .name = "Wet", .unit = "%", .lo = 0, .hi = 100, .precision = 2, .def = 15},
    });
    // A part without its parameter set has nothing to make ready.
    if (!defined)
        return false;
    // crActivate is not the tempo reason, so this refresh sets the gains, wet and feedback as well
    // as the delays.
    ReadyThenCache(crActivate);
    return true;
}

void DelayPingPong_c::releaseLines()
{
    // Frees all four lines and nulls them, so hasLines turns false and checkSetFlagReady keeps the
    // delay unready.
    DelayLines::freeLines(lines);
}

void DelayPingPong_c::allocateBuffer()
{
    // Lines made for an earlier rate go first, so a changed rate never keeps a line of the old
    // length.
    freeBuffer();
    // L is not rounded to a power of two, so the rings wrap by comparing with the delay, never by
    // a mask. At 48000 Hz, L = 62400 samples.
    lineLength = static_cast<int32_t>(static_cast<double>(sampleRate) * LineSeconds);
    for (float*& line : lines)
        line = allocSampleMem(lineLength);
    // One failed allocation frees every line, which leaves the delay unready instead of running on
    // a partial set.
    for (float* line : lines)
        if (!line) {
            freeBuffer();
            return;
        }
    freshenLines();
}

void DelayPingPong_c::freshenLines()
{
    // Indices and delays restart at 0, so until cachePara stores the real delays every ring is one
    // slot long.
    initBuffer();
    for (int k = 0; k < 3; ++k) {
        index[k] = 0;
        delaySamples[k] = 0;
    }
    ReadyThenCache(crActivate);
}

bool DelayPingPong_c::hasLines() const
{
    return std::all_of(std::begin(lines), std::end(lines), [](const float* l) { return l; });
}

void DelayPingPong_c::initBuffer()
{
    for (float* line : lines)
        DelayLines::fillGuard(line, lineLength);
}

void DelayPingPong_c::resume()
{
    ReadyThenCache(crActivate);
}

void DelayPingPong_c::checkSetFlagReady()
{
    // Decided before the flag goes up, so the audio thread never sees it up
    // while a condition fails.
    if (active && hasLines() && sampleRate > MinRenderRate && paraSet && lineLength >= 1)
        VariatorInst_c::checkSetFlagReady();
    else
        ready = false;
}

double DelayPingPong_c::delaySeconds(const Parameter_c* p, int line) const
{
    // No parameters, or a line no longer than the 16-sample headroom, gives 0, and wholeDelay
    // raises that to one sample.
    if (!p || lineLength <= LineHeadroom)
        return 0.0;
    const double t = syncedSeconds(p, SyncPara[line], TimePara[line], SyncOffCode);
    // At 48000 Hz the limit is 62384 samples: a 2.4 s note value (115200 samples) halves to 1.2 s
    // (57600 samples), which fits.
    return DelayLines::fitDelay(t, sampleRate, static_cast<double>(lineLength - LineHeadroom));
}

void DelayPingPong_c::cachePara(CacheReason_t reason, int set, int)
{
    const Parameter_c* p = refreshParameters(set, ready && paraSet);
    if (!p)
        return;
    // Each delay is rounded to samples and kept within 1..L-1: 125 ms at 48000 Hz gives 6000, so
    // that ring holds 6001 samples.
    for (int k = 0; k < 3; ++k)
        delaySamples[k] = DelayLines::wholeDelay(delaySeconds(p, k), sampleRate, lineLength);
    // The gains, wet and feedback do not depend on tempo, so a tempo change leaves them as cached.
    if (reason == crTempoChange)
        return;
    const float b = p[pBalance].fl;
    // Balance splits the wet between the centre echoes (1 - b) and the loop echoes (b): at b =
    // 0.3, preGain is 0.7.
    preGain = 1.0f - b;
    // Pan maps from -1..1 to the right output's share 0..1. Pan Left -1 gives pl 0, so at balance
    // 0.5 gainLL = 0.5 and gainLR = 0.
    const float pl = (p[pPanL].fl + 1.0f) * 0.5f;
    const float pr = (p[pPanR].fl + 1.0f) * 0.5f;
    gainLL = b * (1.0f - pl);
    gainLR = b * pl;
    gainRR = b * pr;
    gainRL = b * (1.0f - pr);
    wet = p[pWet].fl;
    feedback = p[pFeed].fl;
}

float DelayPingPong_c::getFadeTime()
{
    const Parameter_c* p = ownParameters();
    if (!p)
        return 0.0f;
    // At feedback 0.4, log10(0.4001) is about -0.398, which gives about 10.05 passes. The added
    // 0.0001 keeps the logarithm finite at feedback 0.
    const double g = DelayLines::passesTo80dB(p[pFeed].fl);
    // A pass goes through both loop lines, so their times add. Free times of 0.125 s each give
    // 0.25 x 10.05 + 0.1, about 2.61 s; the centre's 0.125 s and 0.1 s bring the total to about
    // 2.84 s.
    const double loop = (delaySeconds(p, lineLeft) + delaySeconds(p, lineRight)) * g + 0.1;
    return static_cast<float>(loop + delaySeconds(p, lineCentre) + 0.1);
}

// probe sums every left-line sample read in the block, and every value circling the loop passes
// through that line, so a NaN or infinity there makes the sum non-finite.
void DelayPingPong_c::repairState(float probe)
{
    // A non-finite sample in the loop would circle there for good: start the
    // lines again from silence.
    if (std::isfinite(probe))
        return;
    // Only the stored signal is lost: indices and cached delays stay as they were.
    initBuffer();
}

void DelayPingPong_c::render(int n)
{
    RenderingScope scope(*this);
    StereoPins_t pins;
    if (!active || !ready || !openStereoReadWrite(n, pins))
        return;
    auto [inL, inR, outL, outR] = pins;
    float* const centreL = lines[0];
    float* const centreR = lines[1];
    float* const loopL = lines[2];
    float* const loopR = lines[3];
    // A ring holds delay + 1 samples; the delays are kept inside the line
    // whatever was stored, so an index never leaves it.
    int32_t last[3];
    for (int k = 0; k < 3; ++k)
        last[k] = std::clamp<int32_t>(delaySamples[k], 0, lineLength - 1);
    // Stored indices are kept inside the line, just as the delays are.
    int32_t iC = std::min(index[0], lineLength - 1);
    int32_t iL = std::min(index[1], lineLength - 1);
    int32_t iR = std::min(index[2], lineLength - 1);
    // Cached values are taken once per block, so a refresh made during a block takes effect at the
    // next one.
    const double fb = feedback;
    const float pre = preGain;
    const float w = wet;
    const float toLL = gainLL;
    const float toRL = gainRL;
    const float toLR = gainLR;
    const float toRR = gainRR;
    const OutputForm form = outputFormOf(*this);
    float probe = 0.0f;
    // The pointers alias iC, iL and iR, so the run and wrap steps treat the three rings alike.
    int32_t* const at[3] = {&iC, &iL, &iR};
    // A stretch at a time: its output goes out at its end, after every input
    // sample of the stretch was read (the serial form reads and writes one
    // bus).
    constexpr int Stretch = 64;
    for (int from = 0; from < n; from += Stretch) {
        // count is 64 except in the last stretch: n = 150 gives 64, 64 and 22.
        const int count = std::min(Stretch, n - from);
        float wetL[Stretch];
        float wetR[Stretch];
        for (int j = 0; j < count;) {
            // A run in which no ring wraps: four samples at a time, each
            // ring's four slots read before they are written (a ring that
            // holds fewer than four samples never makes a run that long).
            // An index left beyond a ring that got shorter takes one more
            // sample there before it wraps.
            int run = count - j;
            for (int k = 0; k < 3; ++k)
                run = std::min(run, *at[k] <= last[k] ? last[k] + 1 - *at[k] : 1);
            const float* const xL = inL + from + j;
            const float* const xR = inR + from + j;
            // Both centre lines share iC because they share the centre delay.
            float* const cLine[2] = {centreL + iC, centreR + iC};
            float* const toL = loopL + iL;
            float* const toR = loopR + iR;
            int i = 0;
            // Does the tail loop's operations in the same order, with the loop input in double and
            // the probe summed sample by sample, so a sample comes out alike whichever loop
            // handles it.
            for (; i + 4 <= run; i += 4) {
                const __m128 inLeft = _mm_loadu_ps(xL + i);
                const __m128 inRight = _mm_loadu_ps(xR + i);
                const __m128 cL = _mm_loadu_ps(cLine[0] + i);
                const __m128 cR = _mm_loadu_ps(cLine[1] + i);
                // Each slot is read before the input overwrites it, so the value read is the input
                // from delay + 1 samples ago.
                _mm_storeu_ps(cLine[0] + i, inLeft);
                _mm_storeu_ps(cLine[1] + i, inRight);
                const __m128 r = _mm_loadu_ps(toR + i);
                const __m128 l = _mm_loadu_ps(toL + i);
                // The loop's input in double, two samples at a time.
                const auto into = [fb](__m128 r2, __m128 cL2, __m128 cR2) {
                    const __m128d centre = _mm_add_pd(_mm_cvtps_pd(cL2), _mm_cvtps_pd(cR2));
                    return _mm_cvtpd_ps(
                        _mm_add_pd(_mm_mul_pd(_mm_set1_pd(fb), _mm_cvtps_pd(r2)), _mm_mul_pd(centre, _mm_set1_pd(0.5))));
                };
                const __m128 v = _mm_movelh_ps(into(r, cL, cR),
                                               into(_mm_movehl_ps(r, r), _mm_movehl_ps(cL, cL), _mm_movehl_ps(cR, cR)));
                // The left line takes the right line's output times feedback plus the mean of the
                // two centre echoes, flushed so that a dying loop never turns subnormal.
                _mm_storeu_ps(toL + i, DelayLines::flushTiny4(v));
                // The right line takes the left line's output with no gain, so an echo is scaled
                // by the feedback once per trip through both lines.
                _mm_storeu_ps(toR + i, l);
                alignas(16) float ls[4];
                _mm_store_ps(ls, l);
                probe = (((probe + ls[0]) + ls[1]) + ls[2]) + ls[3];
                const __m128 wide = _mm_set1_ps(w);
                const __m128 p = _mm_set1_ps(pre);
                _mm_storeu_ps(wetL + j + i,
                              _mm_mul_ps(wide, _mm_add_ps(_mm_add_ps(_mm_mul_ps(cL, p), _mm_mul_ps(_mm_set1_ps(toLL), l)),
                                                          _mm_mul_ps(_mm_set1_ps(toRL), r))));
                _mm_storeu_ps(wetR + j + i,
                              _mm_mul_ps(wide, _mm_add_ps(_mm_add_ps(_mm_mul_ps(cR, p), _mm_mul_ps(_mm_set1_ps(toLR), l)),
                                                          _mm_mul_ps(_mm_set1_ps(toRR), r))));
            }
            for (; i < run; ++i) {
                const float cL = cLine[0][i];
                const float cR = cLine[1][i];
                cLine[0][i] = xL[i];
                cLine[1][i] = xR[i];
                const float r = toR[i];
                const float l = toL[i];
                // The same sum as in the four-wide form: fb x r in double plus (cL + cR) x 0.5,
                // rounded once to float and then flushed.
                toL[i] = flushTiny(static_cast<float>(fb * r + (static_cast<double>(cL) + cR) * 0.5));
                toR[i] = l;
                probe += l;
                wetL[j + i] = w * (cL * pre + toLL * l + toRL * r);
                wetR[j + i] = w * (cR * pre + toLR * l + toRR * r);
            }
            // A run ends at the first wrap, so in this step each ring wraps at most once, and only
            // back to slot 0.
            for (int k = 0; k < 3; ++k) {
                *at[k] += run;
                if (*at[k] > last[k])
                    *at[k] = 0;
            }
            j += run;
        }
        sendSums(*this, form, outL + from, outR + from, inL + from, wetL, inR + from, wetR, count);
    }
    // The indices carry over to the next block, so a changed delay only moves where its ring wraps
    // and never moves a stored sample.
    index[0] = iC;
    index[1] = iL;
    index[2] = iR;
    outputBusA->doneWriteStereo();
    // The check runs after the output is done, so a non-finite block has already gone out, and the
    // next block starts from the guard pattern.
    repairState(probe);
}
