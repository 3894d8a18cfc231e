// The modes of tessel-bench besides Google Benchmark's own runs.
#pragma once

namespace Bench {

// --table: the real-time factor of both builds and both patches at every
// block size of the table, best of several repetitions, as a Markdown table.
// Answers the process's exit status.
int runTable(int argc, char** argv);

// --compare DIR: renders both patches through the plug-ins of DIR (built
// from an earlier commit) and through those built beside this tool, at
// several block sizes with notes at odd frames, and reports per case whether
// the outputs are bit-identical or how far apart they are. Answers 1 when a
// case differs by more than the tolerance.
int runCompare(int argc, char** argv);

// --play BUILD PATCH FRAMES SECONDS: one plug-in renders the chord for that
// long and nothing is timed, for a profiler (perf, callgrind) to watch.
// BUILD is Stereo or 51, PATCH DefaultProgram, HeaviestPatch or
// PannedProgram. It prints what it played and a check sum of the sound.
int runPlay(int argc, char** argv);

// --audio-rules [DIR]: both builds play the comparison's phrase with every
// patch at every block size while the process counts the allocations,
// blocking locks and waits the plug-in makes while it has a block. Answers
// 1 when a case counts any.
int runAudioRules(int argc, char** argv);

// --write-cost [--calls N] [--repetitions R] [DIR ...]: what a host's
// routing or effect type write costs the writing thread against a plain
// write, beside rendering blocks, editor closed and open, for the plug-ins
// beside the tool and those of every DIR taking turns; a Markdown table of
// the mean and worst per call.
int runWriteCost(int argc, char** argv);

} // namespace Bench
