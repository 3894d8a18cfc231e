// What the bank checks measure in a rendered program: levels against the
// bank's level rules, and a few features by which two programs are told
// apart without listening (level, spectrum, stereo width, time envelope).
#pragma once

#include "PluginSession.h"

#include <array>
#include <string>
#include <vector>

namespace Bank {

// The level rules, at 48 kHz: no render peaks above PeakLimitDb on any
// output, middle C's loudest 300 ms lie between the two RMS bounds (the
// power a listener hears, see loudestWindowDb), the mono sum loses at most
// MonoLossLimitDb and no output carries DC above DcLimitDb.
constexpr double PeakLimitDb = -1.0;
constexpr double NoteRmsLowDb = -29.0;
constexpr double NoteRmsHighDb = -23.0;
constexpr double LoudestWindowSeconds = 0.3;
constexpr double MonoLossLimitDb = 3.0;
constexpr double DcLimitDb = -40.0;
// The chord is held this long; the renders go on for the tail after it.
constexpr double HoldSeconds = 1.5;
constexpr double TailSeconds = 1.0;
// Middle C is held this long before the chord that follows it.
constexpr double NoteHoldSeconds = 2.0;
constexpr int TestVelocity = 100;
// The instrument names middle C (key 60) "C3", and so do the rules: the
// chord C3 E3 G3 C4 E4 G4 B4 C5 starts at middle C.
constexpr int MiddleC = 60;
constexpr std::array<int, 8> ChordKeys{60, 64, 67, 72, 76, 79, 83, 84};

// Decibels of a linear amplitude, with a floor for silence.
double toDb(double linear);

// The main pair of a six-output render (L, R, C, Lfe, Ls, Rs): each side its
// front and rear channel and the centre at half power (Lfe left out); a
// two-output render as it is. The stereo, spectrum and onset measures read
// this pair. (The instrument's own fold adds each panner's corners by power;
// this one adds the signals, which keeps their ratios, what those measures
// read. The level and mono measures read the six outputs themselves.)
Audio stereoFold(const Audio& a);

// The largest magnitude on any output, in dBFS.
double peakDb(const Audio& a);
// When the largest magnitude occurs, in seconds from the start.
double peakSeconds(const Audio& a);
// The highest RMS of any window of `seconds`, over the main pair together
// (the mean power of left and right), in dBFS. Windows step by a tenth of
// their length.
double loudestWindowDb(const Audio& a, double seconds);
// Power of the side (L-R)/2 over the mid (L+R)/2 of the main pair, in dB:
// about -200 for a mono signal, 0 when the sides are unrelated.
double sideToMidDb(const Audio& a);
// The share of the power that reaches outputs 3..6 of a six-output build, in
// dB of the whole (very low for a program that stays in the front pair).
double surroundShareDb(const Audio& a);
// The centre of gravity of the main pair's spectrum, in Hz: where a sound's
// power lies, dark or bright.
double spectralCentroidHz(const Audio& a);
// The frequency of the strongest bin of the main pair's spectrum, in Hz.
double strongestHz(const Audio& a);
// Whether every sample of every output is finite.
bool allFinite(const Audio& a);

// The part of a render from `from` to `to` seconds (clamped to the render).
Audio slice(const Audio& a, double from, double to);

// The DC offset: the largest mean of any output over any second of the
// render (windows step by a tenth of a second; a shorter render is one
// window), in dBFS. A second holds enough periods of the lowest notes that
// a tone's own mean stays far below the limit.
double dcDb(const Audio& a);

// How much quieter the mono sum (L+R)/2 is than the stereo it comes from,
// in dB: the power of the left and right outputs over twice the power of
// their mean. Equal channels that do not correlate lose 3 dB, a mono signal
// 0, channels in anti-phase everything. In the six-output build the front
// and rear pairs are summed each on its own and the centre counts as mono,
// as a listener hears them when every speaker's pair is summed.
double monoLossDb(const Audio& a);

// Where notes start: the times in seconds at which the main pair's
// spectrum rises sharply (a positive spectral difference that stands out of
// its surroundings), at least OnsetGapSeconds apart. Tails and echoes that
// only fade do not count; a new note over them does.
constexpr double OnsetGapSeconds = 0.05;
std::vector<double> onsetTimes(const Audio& a);

// Which of the candidate frequencies a note starting at `seconds` plays:
// the one whose power rises most from just before to just after it. -1
// when none rises.
int risingCandidate(const Audio& a, double seconds, const std::vector<double>& candidateHz);

// The frequency of a MIDI key in equal temperament (key 69 at 440 Hz).
double keyHz(int key);

// The features two programs are compared by.
struct SoundPrint
{
    double levelDb = -200.0;  // loudest 300 ms
    double widthDb = -200.0;  // side to mid
    // Power in third-octave bands from 50 Hz to 16 kHz of the main pair,
    // relative to the loudest band, floored at -40 dB.
    std::vector<double> spectrumDb;
    // RMS of 50 ms frames over the whole render, left then right, relative
    // to the loudest, floored at -40 dB: attack, decay, release, rhythm.
    std::vector<double> envelopeDb;
};

SoundPrint soundPrint(const Audio& a);

// How far apart two prints are in each respect, and whether that is enough
// to hear. The thresholds are generous on purpose: a program differs when
// its level moves by 3 dB, its spectrum by 3 dB on average over the bands,
// its stereo width by 6 dB (between signals that have any), or its time
// envelope by 6 dB on average over the frames.
struct PrintDistance
{
    double levelDb = 0, spectrumDb = 0, widthDb = 0, envelopeDb = 0;
    bool audible() const;
    std::string describe() const;
};

PrintDistance distance(const SoundPrint& a, const SoundPrint& b);

} // namespace Bank
