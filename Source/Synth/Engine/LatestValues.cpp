#include "LatestValues.h"

#include <algorithm>
#include <bit>

LatestValues_c::LatestValues_c(int keys)
    : count(std::max(keys, 1)), words((count + 63) / 64),
      slots(std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(count))),
      dirty(std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(words))),
      order(std::make_unique<Taken_t[]>(static_cast<size_t>(count)))
{
    for (int i = 0; i < count; ++i)
        slots[i].store(0, std::memory_order_relaxed);
    for (int i = 0; i < words; ++i)
        dirty[i].store(0, std::memory_order_relaxed);
}

bool LatestValues_c::post(int key, uint32_t value, bool tag)
{
    if (key < 0 || key >= count)
        return false;
    const uint64_t seq = nextSeq.fetch_add(1) & SeqMask;
    std::atomic<uint64_t>& slot = slots[key];
    uint64_t old = slot.load();
    // A taker may be making the key's previous value: its taken bit stays
    // until it is done, so a peek meanwhile still answers a value.
    while (!slot.compare_exchange_weak(old, (seq << SeqShift) | PendingBit | (old & TakenBit) |
                                                (tag ? TagBit : 0) | value))
    {
    }
    // After the value: a taker that clears this bit reads the slot later.
    dirty[key >> 6].fetch_or(uint64_t{1} << (key & 63));
    return true;
}

bool LatestValues_c::peek(int key, uint32_t* value, bool* tag) const
{
    if (key < 0 || key >= count)
        return false;
    const uint64_t word = slots[key].load();
    if (!(word & (PendingBit | TakenBit)))
        return false;
    if (value)
        *value = static_cast<uint32_t>(word);
    if (tag)
        *tag = (word & TagBit) != 0;
    return true;
}

bool LatestValues_c::empty() const
{
    for (int i = 0; i < words; ++i)
        if (dirty[i].load() != 0)
            return false;
    return true;
}

bool LatestValues_c::quiet() const
{
    // The bits first: a taker counts itself before it clears them, so a
    // value between its collect and its finish is seen by one look or the
    // other.
    return empty() && making.load() == 0;
}

uint32_t LatestValues_c::reserve()
{
    return static_cast<uint32_t>(nextSeq.fetch_add(1)) & SeqMask;
}

bool LatestValues_c::drop(int key)
{
    if (key < 0 || key >= count)
        return false;
    std::atomic<uint64_t>& slot = slots[key];
    uint64_t word = slot.load();
    if (word & PendingBit)
        removals.fetch_add(1);
    // Only the value still pending: one a taker has taken already is being
    // made at this moment, beside the caller's own write.
    while (word & PendingBit)
        if (slot.compare_exchange_weak(word, word & ~PendingBit))
            return true;
    return false;
}

bool LatestValues_c::before(uint32_t a, uint32_t b)
{
    // The difference as a signed 29-bit number.
    const int32_t d = static_cast<int32_t>(((a - b) & SeqMask) << 3) >> 3;
    return d < 0;
}

int LatestValues_c::collect()
{
    // The scan goes word by word while posts come: a post to a word already
    // scanned waits for the next take, and a later one to a word still ahead
    // would be taken now, made before it. So only posts before this mark are
    // taken: whatever a thread posted before one of them had its mark set
    // before the scan began, and is taken too (or replaced by a newer post).
    const uint32_t mark = reserve();
    int n = 0;
    for (int w = 0; w < words; ++w) {
        uint64_t bits = dirty[w].exchange(0);
        while (bits) {
            const int key = w * 64 + std::countr_zero(bits);
            bits &= bits - 1;
            std::atomic<uint64_t>& slot = slots[key];
            uint64_t word = slot.load();
            while (word & PendingBit) {
                if (!before(seqOf(word), mark)) {
                    dirty[w].fetch_or(uint64_t{1} << (key & 63)); // for the next take
                    break;
                }
                if (slot.compare_exchange_weak(word, (word & ~PendingBit) | TakenBit)) {
                    order[n++] = {seqOf(word), key, static_cast<uint32_t>(word), (word & TagBit) != 0};
                    break;
                }
            }
        }
    }
    std::sort(order.get(), order.get() + n, [](const Taken_t& a, const Taken_t& b) { return before(a.seq, b.seq); });
    return n;
}

int LatestValues_c::collectAfter(uint32_t mark)
{
    int n = 0;
    for (int w = 0; w < words; ++w) {
        uint64_t bits = dirty[w].load();
        while (bits) {
            const int key = w * 64 + std::countr_zero(bits);
            bits &= bits - 1;
            const uint64_t word = slots[key].load();
            if ((word & PendingBit) && before(mark, seqOf(word)))
                order[n++] = {seqOf(word), key, static_cast<uint32_t>(word), (word & TagBit) != 0};
        }
    }
    std::sort(order.get(), order.get() + n, [](const Taken_t& a, const Taken_t& b) { return before(a.seq, b.seq); });
    return n;
}

void LatestValues_c::dropBefore(uint32_t mark)
{
    for (int w = 0; w < words; ++w) {
        uint64_t bits = dirty[w].load();
        while (bits) {
            const int key = w * 64 + std::countr_zero(bits);
            bits &= bits - 1;
            // The bit goes first, as in takeOne: a post after it sets it
            // again, and a value that stays sets it back.
            const uint64_t bit = uint64_t{1} << (key & 63);
            dirty[w].fetch_and(~bit);
            std::atomic<uint64_t>& slot = slots[key];
            uint64_t word = slot.load();
            if ((word & PendingBit) && before(seqOf(word), mark))
                removals.fetch_add(1);
            // A post that replaces the value meanwhile is newer: it stays.
            while ((word & PendingBit) && before(seqOf(word), mark))
                if (slot.compare_exchange_weak(word, word & ~PendingBit))
                    word &= ~PendingBit;
            if (word & PendingBit)
                dirty[w].fetch_or(bit);
        }
    }
}

void LatestValues_c::finish(int key)
{
    removals.fetch_add(1);
    slots[key].fetch_and(~TakenBit);
}

bool LatestValues_c::oldest(int* key, uint32_t* value, uint32_t* post) const
{
    bool found = false;
    uint32_t best = 0;
    for (int w = 0; w < words; ++w) {
        uint64_t bits = dirty[w].load();
        while (bits) {
            const int k = w * 64 + std::countr_zero(bits);
            bits &= bits - 1;
            const uint64_t word = slots[k].load();
            if (!(word & PendingBit))
                continue;
            if (!found || before(seqOf(word), best)) {
                found = true;
                best = seqOf(word);
                *key = k;
                *value = static_cast<uint32_t>(word);
                if (post)
                    *post = best;
            }
        }
    }
    return found;
}

bool LatestValues_c::takeKey(int key, uint32_t* value)
{
    return takeOne(key, nullptr, value);
}

bool LatestValues_c::takeKeyIf(int key, uint32_t post, uint32_t* value)
{
    return takeOne(key, &post, value);
}

bool LatestValues_c::takeOne(int key, const uint32_t* post, uint32_t* value)
{
    if (key < 0 || key >= count)
        return false;
    const uint64_t bit = uint64_t{1} << (key & 63);
    // The bit goes first: a post after it sets it again.
    dirty[key >> 6].fetch_and(~bit);
    std::atomic<uint64_t>& slot = slots[key];
    uint64_t word = slot.load();
    if (word & PendingBit)
        removals.fetch_add(1);
    while ((word & PendingBit) && (!post || seqOf(word) == *post)) {
        if (slot.compare_exchange_weak(word, word & ~PendingBit)) {
            *value = static_cast<uint32_t>(word);
            return true;
        }
    }
    // A newer post stays: its bit may have gone with the one cleared above.
    if (word & PendingBit)
        dirty[key >> 6].fetch_or(bit);
    return false;
}

void LatestValues_c::clear()
{
    removals.fetch_add(1);
    for (int w = 0; w < words; ++w) {
        uint64_t bits = dirty[w].exchange(0);
        while (bits) {
            const int key = w * 64 + std::countr_zero(bits);
            bits &= bits - 1;
            slots[key].fetch_and(~PendingBit);
        }
    }
}
