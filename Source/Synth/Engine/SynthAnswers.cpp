// Synth: what the readers of values answer while writes wait.
//
// A write may be made later than it is written: a plain one waits for the
// thread that holds the makers' lock, a routing or effect type for its
// block, a write after a program request is made again after the load.
// Whoever reads a value meanwhile (getParameter, the parameter display,
// the editor, the tooling channel, a saved program or bank) answers what
// the parameter will hold once all that is made, from the moment of the
// write until after it is made: one answer for every reader, never the
// older value, never one from the middle of a make. Every reader comes
// here (answeredValue, answeredValues), so they cannot disagree.
#include "Synth.h"

#include "Capacities.h"
#include "Parameter.h"

#include <algorithm>
#include <bit>

// ---------------------------------------------------------------------------
// What the routings and effect types that wait will leave

int Synth::waitingStructure(int ins, ParaValue_t* out, int capacity)
{
    if (!out || capacity < 1 || numHostParas < 1 || !pending.structureWaits())
        return 0;
    struct Waiting_t
    {
        ParaValue_t value;
        uint32_t seq;
    };
    Waiting_t found[ValueOverlayCapacity];
    int n = 0;
    const int s = std::max(stride, 1);
    pending.forEachWaitingStructure(0, numInstruments * numHostParas, [&](int key, uint32_t v, bool inSteps,
                                                                           uint32_t seq) {
        const HostWrite_t w = resolveHostWrite(key / numHostParas * s + key % numHostParas);
        const Parameter_c* p = w.part ? w.part->getParaPtr(w.ins, w.para) : nullptr;
        if (!p || w.ins != ins || n >= ValueOverlayCapacity)
            return;
        const int value = p->valueAfterWrite(std::bit_cast<float>(v), static_cast<int>(v), inSteps);
        // In the order of the posts: insertion keeps the few found sorted.
        int at = n++;
        for (; at > 0 && LatestValues_c::postedBefore(seq, found[at - 1].seq); --at)
            found[at] = found[at - 1];
        found[at] = {{w.part, w.para, value}, seq};
    });
    n = std::min(n, capacity);
    for (int i = 0; i < n; ++i)
        out[i] = found[i].value;
    return n;
}

int Synth::foreseeStructure(int ins, ParaValue_t* out, int capacity)
{
    ParaValue_t writes[ValueOverlayCapacity];
    const int n = waitingStructure(ins, writes, ValueOverlayCapacity);
    int rows = 0;
    for (int i = 0; i < n; ++i)
        rows = foreseeRow(out, rows, capacity, writes[i]);
    return rows;
}

int Synth::foreseeRow(ParaValue_t* out, int rows, int capacity, const ParaValue_t& v)
{
    for (int i = 0; i < rows; ++i)
        if (out[i].part == v.part && out[i].para == v.para) {
            out[i].value = v.value;
            return rows;
        }
    if (rows < capacity)
        out[rows++] = v;
    return rows;
}

// ---------------------------------------------------------------------------
// One answer for every reader

namespace {

// Which of two answers for one parameter stands: the source made later
// wins (a write after a program request is made after the load; what the
// block makes for a routing or effect type comes after a plain write made
// before the block), and within one source the newer post.
enum AnswerSource_t
{
    asPlain = 0,     // a plain write that waits for its maker
    asStructure = 1, // what the routings and effect types that wait leave
    asKept = 2,      // a write after a program request still to load
};

bool replaces(int source, uint32_t seq, int oldSource, uint32_t oldSeq)
{
    if (source != oldSource)
        return source > oldSource;
    return !LatestValues_c::postedBefore(seq, oldSeq);
}

} // namespace

template <class Visit>
void Synth::visitAnswers(int ins, Visit&& visit)
{
    if (numInstruments < 1 || ins < 0 || ins >= numInstruments)
        return;
    const int s = std::max(stride, 1);
    // A write of host index `index`, and the values its value copies carry
    // on (doValueCopy: the written value in steps, which each destination
    // clamps).
    const auto answer = [&](int source, int index, uint32_t v, bool inSteps, uint32_t seq) {
        const HostWrite_t w = resolveHostWrite(index);
        const Parameter_c* p = w.part && w.ins == ins ? w.part->getParaPtr(w.ins, w.para) : nullptr;
        if (!p)
            return;
        const int value = p->valueAfterWrite(std::bit_cast<float>(v), static_cast<int>(v), inSteps);
        visit(w.part, w.para, value, source, seq);
        for (int i = 0, from = 0, to = 0; getValueCopyPair(i, &from, &to); ++i) {
            if (from != w.local)
                continue;
            const HostWrite_t d = resolveHostWrite(index / s * s + to);
            if (const Parameter_c* q = d.part && d.ins == ins ? d.part->getParaPtr(d.ins, d.para) : nullptr)
                visit(d.part, d.para, q->valueAfterWrite(0.0f, value, true), source, seq);
        }
    };
    if (numHostParas > 0 && pending.plainWaits())
        pending.forEachWaitingPlain(0, numInstruments * numHostParas,
                                    [&](int key, uint32_t v, bool inSteps, uint32_t seq) {
                                        answer(asPlain, key / numHostParas * s + key % numHostParas, v, inSteps,
                                               seq);
                                    });
    if (pending.structureWaits()) {
        ParaValue_t rows[ValueOverlayCapacity];
        const int n = foreseeStructure(ins, rows, ValueOverlayCapacity);
        for (int i = 0; i < n; ++i)
            visit(rows[i].part, rows[i].para, rows[i].value, asStructure, 0u);
    }
    if (numParaSlots > 0)
        programRequests.forEachKept([&](int key, uint32_t v, bool inSteps, uint32_t seq) {
            answer(asKept, key / numParaSlots * s + key % numParaSlots, v, inSteps, seq);
        });
}

template <class Look>
void Synth::lookWhole(Look&& look)
{
    // The makers make the writes of one parameter in the order they were
    // written, so a look over the tables that overlapped a make may have
    // found an older write still waiting and missed the newer one, made and
    // gone by the time its place was read. A look during which nothing went
    // saw them all as they stood at one moment; another look is taken while
    // something went (a few at most: a make takes microseconds), so no
    // reader ever answers the older value.
    for (int n = 0; n < AnswerLooks; ++n) {
        const uint32_t gone = pending.removed() + programRequests.removed();
        look();
        if (pending.removed() + programRequests.removed() == gone)
            return;
    }
}

bool Synth::answeredValue(const Part_c* part, int para, int ins, int* value)
{
    if (!part || !value || (!pending.anyWaits() && !programRequests.outstanding()))
        return false;
    bool found = false;
    int answer = 0;
    lookWhole([&] {
        found = false;
        int bestSource = 0;
        uint32_t bestSeq = 0;
        visitAnswers(ins, [&](const Part_c* p, int q, int v, int source, uint32_t seq) {
            if (p != part || q != para || (found && !replaces(source, seq, bestSource, bestSeq)))
                return;
            found = true;
            bestSource = source;
            bestSeq = seq;
            answer = v;
        });
    });
    if (found)
        *value = answer;
    return found;
}

std::vector<Synth::ParaValue_t> Synth::answeredValues(int ins)
{
    struct Row_t
    {
        ParaValue_t value;
        int source;
        uint32_t seq;
    };
    std::vector<Row_t> rows;
    if (!pending.anyWaits() && !programRequests.outstanding())
        return {};
    lookWhole([&] {
        rows.clear();
        visitAnswers(ins, [&](Part_c* p, int q, int v, int source, uint32_t seq) {
            for (Row_t& r : rows)
                if (r.value.part == p && r.value.para == q) {
                    if (replaces(source, seq, r.source, r.seq))
                        r = {{p, q, v}, source, seq};
                    return;
                }
            rows.push_back({{p, q, v}, source, seq});
        });
    });
    std::vector<ParaValue_t> out;
    out.reserve(rows.size());
    for (const Row_t& r : rows)
        out.push_back(r.value);
    return out;
}
