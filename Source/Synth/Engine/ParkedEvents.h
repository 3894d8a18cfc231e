// ParkedEvents_c: MIDI events that the engine's event delivery could not hand
// to their instrument at once, kept in arrival order until the instrument's
// event queue can take them.
//
// Why: event delivery runs on the audio thread (or the host's event thread),
// which never waits for a lock. An instrument's event lock is busy while its
// block runs on another thread, while reception is being switched, or while
// a hold keeps the instruments to itself; an event that arrives then is
// parked here instead of waiting, and every later event goes behind it, so
// a note-off never overtakes its note-on. The engine hands parked events on
// at the next delivery and at the start of every block.
//
// Room: the events that end notes (endsNotes: a note-off, the sustain pedal
// let up, controllers 123..127, a system reset) have places of their own,
// ParkedEventCapacity - ParkedEventOtherLimit of them, and every other event
// the other ParkedEventOtherLimit, so a flood of anything cannot take the
// places a release needs. Another event that finds its places taken is
// dropped and counted. An ending event that finds its places taken still
// ends its notes, in its place in the stream: it leaves a release mark (a
// LatestValues_c keyed by instrument and channel and key, controller or
// reset) holding the position it would have had, and the mark is handed on
// once every event parked before it is; a note-on parked after it comes
// after it and sounds. Two lost releases of one key leave one mark, at the
// later place, which ends what the earlier would have ended too; but one
// lost while the taker hands the earlier on stays for its own place, so a
// note-on parked between the two still gets its note-off.
//
// Threads: any number of threads may park (each claims a slot with one
// compare-and-swap; nothing waits or allocates). One thread at a time takes
// events out: beginTake is a try, and a thread that finds another taking
// simply leaves the work to it.
#pragma once

#include "Capacities.h"
#include "LatestValues.h"

#include <atomic>
#include <cstdint>

class ParkedEvents_c
{
public:
    struct Event
    {
        int32_t instrument = -1;
        int32_t offset = 0;           // frames into the block it was delivered for
        uint32_t stamp = 0;           // the engine's block count when it was parked
        unsigned char message[4] = {}; // status, data 1, data 2, 0
    };

    // Room for the release marks of `instruments` instruments (at least one).
    explicit ParkedEvents_c(int instruments);
    ParkedEvents_c(const ParkedEvents_c&) = delete;
    ParkedEvents_c& operator=(const ParkedEvents_c&) = delete;

    // Any thread. Parks a copy of the event, or for an ending event whose
    // places are taken its release mark. False only for another event that
    // found no place: it is dropped, and counted.
    bool park(const Event& event);
    // Any thread: the events parked now, those still being written included
    // (marks not counted).
    int count() const;
    // Any thread: no event parked and no mark.
    bool empty() const { return count() == 0 && marks.empty(); }
    // Any thread: the events dropped since the room was made.
    uint32_t dropped() const { return drops.load(std::memory_order_relaxed); }

    // One taker at a time. False when another thread is taking.
    bool beginTake();
    void endTake();
    // The taker only: what comes next once it is completely written (null
    // when there is none): the oldest event, or a release mark due before it
    // (at offset 0). And dropping it.
    const Event* front();
    void pop();
    // The taker only: drops every event and mark.
    void clear();

    // Whether a message ends notes: a note-off (0x8n, or 0x9n with velocity
    // 0), the sustain pedal let up, a controller 123..127, a system reset.
    static bool endsNotes(const unsigned char* message);

private:
    static_assert((ParkedEventCapacity & (ParkedEventCapacity - 1)) == 0,
                  "positions wrap around a power of two");
    static constexpr uint32_t Mask = ParkedEventCapacity - 1;
    static constexpr int EndingLimit = ParkedEventCapacity - ParkedEventOtherLimit;
    // Mark keys of one instrument: 128 keys on each channel, then the
    // sustain release and controllers 123..127 of each channel, then the
    // system reset.
    static constexpr int NoteMarks = NumMidiChannels * NumMidiNotes;
    static constexpr int ControllerMarks = 6;
    static constexpr int MarksPerInstrument = NoteMarks + NumMidiChannels * ControllerMarks + 1;
    // The mark key of an ending message for instrument ins; its message back.
    static int markKey(int ins, const unsigned char* message);
    static void markMessage(int key, Event* out);

    struct Slot
    {
        // position when free for it, position + 1 once the event is written
        std::atomic<uint32_t> sequence{0};
        Event event;
    };
    bool claim(const Event& event);
    Slot slots[ParkedEventCapacity];
    std::atomic<uint32_t> head{0}; // next position to claim
    std::atomic<uint32_t> tail{0}; // oldest position; moved by the taker only
    std::atomic<int> parked[2] = {}; // ending events, other events in the ring
    std::atomic<uint32_t> drops{0};
    std::atomic<bool> taking{false};
    // Release marks, each holding the position the event would have had.
    LatestValues_c marks;
    // The taker's: the front is the mark of this key (-1: the ring's event).
    int frontMark = -1;
    uint32_t frontPost = 0; // which post of that key
    Event markEvent;
};
