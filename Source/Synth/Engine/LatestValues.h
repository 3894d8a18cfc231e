// LatestValues_c: one pending value per key, the newest winning.
//
// Whatever a thread cannot make at the moment it learns of it waits here
// until a thread that can makes it: a host's parameter write while another
// thread rewrites what the write touches, a routing or effect type that
// only a block may switch, a note-off that found the MIDI parking room
// full. docs/threads.md lists every table of this kind, its key, and who
// makes what it holds and when.
//
// Each key holds at most one value. A later post replaces it and moves the
// key behind every other pending key, so a take makes each key once, with
// its newest value, in the order of the keys' newest posts: what a run of
// writes to several keys would leave, the take leaves, and a value never
// comes back over a newer one.
//
// Room: one place per key, made with the table (never on the audio thread),
// so a post never finds the table full and nothing is ever dropped.
//
// Threads: any thread posts and peeks without waiting or allocating (one
// compare-and-swap loop on the key's word and one fetch-or). One thread at a
// time takes; each table's owner says which lock or role makes a thread
// its taker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class LatestValues_c
{
public:
    // A table of keys 0 .. keys - 1 (at least one).
    explicit LatestValues_c(int keys);
    LatestValues_c(const LatestValues_c&) = delete;
    LatestValues_c& operator=(const LatestValues_c&) = delete;

    int keys() const { return count; }

    // Any thread. value is the key's newest value; tag one bit more that
    // travels with it. False (nothing kept) for a key outside the table.
    bool post(int key, uint32_t value, bool tag = false);
    // Any thread: the value posted for key and not made yet (still pending,
    // or taken by a taker that has not finished making it). False when the
    // key holds none.
    bool peek(int key, uint32_t* value, bool* tag = nullptr) const;
    // Any thread: nothing pending (a hint: a post may come at any moment).
    bool empty() const;
    // Any thread: nothing pending and no taker making a value it took: a
    // reader that finds the table quiet may read what the values were made
    // into (a hint as empty() is).
    bool quiet() const;
    // Any thread: how many times a value stopped being pending or taken (made,
    // dropped): a reader that scanned the keys between two equal counts saw
    // no value go, so never an older value without a newer one made since.
    uint32_t removed() const { return removals.load(); }
    // Any thread: a place in the order of the posts that no post takes:
    // every post that returns after this call comes after it
    // (postedBefore(mark, seq)), every one that returned before it before.
    uint32_t reserve();
    // Any thread: visit(key, value, tag, seq) for every key of first ..
    // end - 1 that holds a value not made yet (pending, or taken by a taker
    // that has not finished making it); seq orders the keys' newest posts
    // (postedBefore). Reads only.
    template <class Visit>
    void forEachWaiting(int first, int end, Visit&& visit) const
    {
        for (int key = first < 0 ? 0 : first; key < end && key < count; ++key) {
            const uint64_t word = slots[key].load();
            if (word & (PendingBit | TakenBit))
                visit(key, static_cast<uint32_t>(word), (word & TagBit) != 0, seqOf(word));
        }
    }
    // Whether a post of sequence a came before one of sequence b.
    static bool postedBefore(uint32_t a, uint32_t b) { return before(a, b); }
    // Any thread: drops the value key holds pending, unmade (a value a taker
    // has taken already is being made; it is not undone). True when one was
    // dropped.
    bool drop(int key);

    // The taker: make(key, value, tag) for every pending key, oldest newest
    // post first. Keys posted after the take began wait for the next take
    // (a key pending before and posted again meanwhile too: its newest value
    // counts), so the posts of one thread are made in the order it made
    // them, whatever the take's scan meets. Answers how many it made.
    template <class Make>
    int take(Make&& make)
    {
        making.fetch_add(1);
        const int n = collect();
        for (int i = 0; i < n; ++i) {
            make(order[i].key, order[i].value, order[i].tag);
            finish(order[i].key);
        }
        making.fetch_sub(1);
        return n;
    }
    // The taker: make(key, value, tag) for every pending key whose newest
    // post came after mark (reserve), oldest first, leaving each pending as
    // it is (a reader still answers it while it is made, and after).
    // Answers how many it made.
    template <class Make>
    int makeAfter(uint32_t mark, Make&& make)
    {
        const int n = collectAfter(mark);
        for (int i = 0; i < n; ++i)
            make(order[i].key, order[i].value, order[i].tag);
        return n;
    }
    // The taker: drops every pending value posted before mark, unmade.
    void dropBefore(uint32_t mark);
    // The taker: the pending key whose newest post is the oldest, with its
    // value and (when post is given) which post that is, without taking it;
    // false when none is pending.
    bool oldest(int* key, uint32_t* value, uint32_t* post = nullptr) const;
    // The taker: takes key's pending value (made by the caller at once);
    // false when it holds none.
    bool takeKey(int key, uint32_t* value);
    // The taker: the same, but only while key still holds the post that
    // oldest() answered. A newer post that replaced it meanwhile stays
    // pending, in its own place; false then.
    bool takeKeyIf(int key, uint32_t post, uint32_t* value);
    // The taker: drops every pending value unmade.
    void clear();

private:
    // A key's word: value (bits 0..31), tag, pending, taken, and the
    // sequence number of its newest post (29 bits, compared modulo).
    static constexpr uint64_t TagBit = uint64_t{1} << 32;
    static constexpr uint64_t PendingBit = uint64_t{1} << 33;
    static constexpr uint64_t TakenBit = uint64_t{1} << 34;
    static constexpr int SeqShift = 35;
    static constexpr uint32_t SeqMask = (uint32_t{1} << 29) - 1;

    struct Taken_t
    {
        uint32_t seq;
        int key;
        uint32_t value;
        bool tag;
    };

    // Takes every pending key into order (sorted); answers how many.
    int collect();
    // Copies every pending key posted after mark into order (sorted),
    // leaving it pending; answers how many.
    int collectAfter(uint32_t mark);
    void finish(int key);
    // takeKey and takeKeyIf: post null takes whatever the key holds.
    bool takeOne(int key, const uint32_t* post, uint32_t* value);
    static uint32_t seqOf(uint64_t word) { return static_cast<uint32_t>(word >> SeqShift) & SeqMask; }
    // a before b, for sequence numbers less than half the range apart.
    static bool before(uint32_t a, uint32_t b);

    const int count;
    const int words;
    std::unique_ptr<std::atomic<uint64_t>[]> slots;
    std::unique_ptr<std::atomic<uint64_t>[]> dirty; // a bit per key that may be pending
    std::unique_ptr<Taken_t[]> order;               // the taker's scratch
    std::atomic<uint32_t> nextSeq{0};
    std::atomic<int> making{0}; // takers between their collect and their last finish
    // Raised before a value goes, so a reader that sees it gone sees the
    // count raised.
    std::atomic<uint32_t> removals{0};
};
