#include "ParkedEvents.h"

#include "MidiBytes.h"

#include <algorithm>

ParkedEvents_c::ParkedEvents_c(int instruments) : marks(std::max(instruments, 1) * MarksPerInstrument)
{
    for (uint32_t i = 0; i < ParkedEventCapacity; ++i)
        slots[i].sequence.store(i, std::memory_order_relaxed);
}

bool ParkedEvents_c::endsNotes(const unsigned char* m)
{
    if (!m)
        return false;
    if (m[0] == 0xFF)
        return true; // a system reset ends every note
    const bool allNotesOff = (m[0] & 0xF0) == Midi::Control && (m[1] & Midi::DataMask) >= Midi::CCAllNotesOff;
    return Midi::endsNotes(m) || allNotesOff;
}

int ParkedEvents_c::markKey(int ins, const unsigned char* m)
{
    const int base = ins * MarksPerInstrument;
    if (m[0] == 0xFF)
        return base + NoteMarks + NumMidiChannels * ControllerMarks;
    const int channel = m[0] & Midi::ChannelMask;
    if (Midi::isNoteOff(m))
        return base + channel * NumMidiNotes + (m[1] & Midi::DataMask);
    const int controller = m[1] & Midi::DataMask;
    const int which = controller == Midi::CCSustain ? 0 : controller - Midi::CCAllNotesOff + 1;
    return base + NoteMarks + channel * ControllerMarks + which;
}

void ParkedEvents_c::markMessage(int key, Event* out)
{
    const int r = key % MarksPerInstrument;
    out->instrument = key / MarksPerInstrument;
    out->offset = 0;
    out->stamp = 0;
    unsigned char* m = out->message;
    m[2] = m[3] = 0;
    if (r < NoteMarks) {
        m[0] = static_cast<unsigned char>(Midi::NoteOff | (r / NumMidiNotes));
        m[1] = static_cast<unsigned char>(r % NumMidiNotes);
    } else if (r < NoteMarks + NumMidiChannels * ControllerMarks) {
        const int channel = (r - NoteMarks) / ControllerMarks;
        const int which = (r - NoteMarks) % ControllerMarks;
        m[0] = static_cast<unsigned char>(Midi::Control | channel);
        m[1] = static_cast<unsigned char>(which == 0 ? Midi::CCSustain : Midi::CCAllNotesOff + which - 1);
    } else {
        m[0] = 0xFF;
        m[1] = 0;
    }
}

bool ParkedEvents_c::park(const Event& event)
{
    const bool ending = endsNotes(event.message);
    std::atomic<int>& used = parked[ending ? 0 : 1];
    const int limit = ending ? EndingLimit : ParkedEventOtherLimit;
    if (used.fetch_add(1) < limit && claim(event))
        return true;
    used.fetch_sub(1);
    const int key = ending ? markKey(event.instrument, event.message) : -1;
    // The mark keeps the place the next parked event takes: what was parked
    // before it is handed on first, whatever comes later after it.
    if (key >= 0 && key < marks.keys() && event.instrument >= 0 && marks.post(key, head.load()))
        return true;
    drops.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool ParkedEvents_c::claim(const Event& event)
{
    uint32_t pos = head.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots[pos & Mask];
        const uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
        const int32_t ahead = static_cast<int32_t>(sequence - pos);
        if (ahead == 0) {
            if (head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (ahead < 0) {
            return false; // the slot still holds an event not taken yet: full
        } else {
            pos = head.load(std::memory_order_relaxed); // another thread claimed it
        }
    }
    Slot& slot = slots[pos & Mask];
    slot.event = event;
    slot.sequence.store(pos + 1, std::memory_order_release);
    return true;
}

int ParkedEvents_c::count() const
{
    const uint32_t t = tail.load(std::memory_order_acquire);
    return static_cast<int>(head.load(std::memory_order_acquire) - t);
}

bool ParkedEvents_c::beginTake()
{
    return !taking.exchange(true, std::memory_order_acquire);
}

void ParkedEvents_c::endTake()
{
    taking.store(false, std::memory_order_release);
}

const ParkedEvents_c::Event* ParkedEvents_c::front()
{
    frontMark = -1;
    const uint32_t pos = tail.load(std::memory_order_relaxed);
    int key = -1;
    uint32_t at = 0;
    uint32_t post = 0;
    // A mark is due once every event parked before it has gone.
    if (marks.oldest(&key, &at, &post) && static_cast<int32_t>(at - pos) <= 0) {
        frontMark = key;
        frontPost = post;
        markMessage(key, &markEvent);
        return &markEvent;
    }
    const Slot& slot = slots[pos & Mask];
    if (slot.sequence.load(std::memory_order_acquire) != pos + 1)
        return nullptr;
    return &slot.event;
}

void ParkedEvents_c::pop()
{
    if (frontMark >= 0) {
        // Only the mark handed on: one that a later release of the key
        // posted since keeps its own, later place.
        uint32_t at = 0;
        marks.takeKeyIf(frontMark, frontPost, &at);
        frontMark = -1;
        return;
    }
    const uint32_t pos = tail.load(std::memory_order_relaxed);
    Slot& slot = slots[pos & Mask];
    if (slot.sequence.load(std::memory_order_acquire) != pos + 1)
        return;
    const bool ending = endsNotes(slot.event.message);
    // Free for the position one round later; the place counts as free only
    // once the slot is, so a parker that passes the count finds the slot.
    slot.sequence.store(pos + ParkedEventCapacity, std::memory_order_release);
    tail.store(pos + 1, std::memory_order_release);
    parked[ending ? 0 : 1].fetch_sub(1);
}

void ParkedEvents_c::clear()
{
    marks.clear();
    frontMark = -1;
    while (front())
        pop();
}
