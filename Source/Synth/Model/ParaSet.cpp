/*
 * Turns one set of a parameter table into a chunk of 32-bit words and back: a three-word header
 * (type code, byte length, order) followed by one entry per parameter, in index order. ParaSet_c
 * owns a flat array of nSets × nParas parameters, a row table pointing each set at its slice, and
 * one spec per parameter index. getChunkSize and getChunk both size entries through entryWords, so
 * a buffer sized by the first holds what the second writes; setChunk walks the entries in the same
 * order and checks each one before touching its parameter. The scrambling variant encodes the size
 * word and complements the order, and readChunkHeader takes a negative order as the sign of that
 * form. retain and release count users, and the last release deletes the set.
 */
#include "ParaSet.h"

#include <cstring>
#include <new>

namespace {

// Word 0 is the type code, word 1 the size in bytes and word 2 the order; entries start at word 3,
// byte 12.
constexpr int HeaderWords = 3;
constexpr int HeaderBytes = HeaderWords * 4;
// A chunk shorter than this holds no entry worth reading.
constexpr int MinReadBytes = 16;
// String entries of the current form count their characters above this mark;
// smaller first words are the byte length of the older text form.
constexpr int32_t StringEntryMark = 1000000;

// The exclusive-or constant of the scrambled size word. Chunks in that form
// are only ever read back by this code, so any fixed value works; this one
// must never change once chunks carry it.
constexpr uint32_t ScrambleConstant = 0x3A5Cu;
// Bits 11-13 and 19-31 keep their place.
constexpr uint32_t ScrambleKeptBits = 0x00003800u | 0xFFF80000u;
// Source bit -> destination bit for the other sixteen.
constexpr int ScrambleMoves[16][2] = {{0, 17}, {1, 9},  {2, 4},  {3, 7},  {4, 0},  {5, 15}, {6, 1},  {7, 14},
                                      {8, 18}, {9, 16}, {10, 5}, {14, 3}, {15, 8}, {16, 2}, {17, 6}, {18, 10}};

// Index counts words, so the byte offset is index * 4; memcpy reads the word at any alignment of
// the buffer.
int32_t loadWord(const void* base, long long index)
{
    int32_t w;
    std::memcpy(&w, static_cast<const unsigned char*>(base) + index * 4, sizeof w);
    return w;
}

// The counterpart of loadWord, with the same word indexing and no alignment requirement.
void storeWord(void* base, long long index, int32_t w)
{
    std::memcpy(static_cast<unsigned char*>(base) + index * 4, &w, sizeof w);
}

// The text an enumeration or text entry carries, and its length.
// as: the value to write in place of the parameter's own, or null.
const char* entryText(const Parameter_c& p, int* length, const int* as = nullptr)
{
    *length = 0;
    // An enumeration gives the item for its own value, or for *as when an overlay supplies one; a
    // null item is written as empty text.
    if (p.getType() == ptEnu) {
        const char* item = as ? p.getEnuItemOf(*as, length) : p.getEnuItem(length);
        return item ? item : "";
    }
    // Other text types read the payload as a zero-terminated string; a null payload counts as
    // empty text.
    if (!p.payload)
        return "";
    const char* text = static_cast<const char*>(p.payload);
    *length = static_cast<int>(std::strlen(text));
    return text;
}

// The text field's byte length L: the text and its terminator, rounded up to
// whole words.
int textFieldBytes(int length)
{
    // Always leaves room for at least one terminator byte: length 5 gives 9 & ~3 = 8 bytes, length
    // 3 gives 4, length 0 gives 4.
    return (length + 1 + 3) & ~3;
}

int stringLength(const Parameter_c& p)
{
    if (!p.payload)
        return 0;
    // Counts characters, and the writer stores each character as a whole word.
    return static_cast<int>(static_cast<const Vdx::String_c*>(p.payload)->size());
}

// Words the entry of p takes in a chunk; the writer and the size computation
// both use it, so they always agree.
long long entryWords(const Parameter_c& p, const int* as = nullptr)
{
    // Example: enumeration text "Saw" takes 1 + 4/4 = 2 words, and a float array of precision 4
    // takes 5. ptSel takes none, because neither getChunk nor setChunk writes or reads an entry
    // for it.
    switch (p.getType()) {
    case ptEnu:
    case ptCharPtr: {
        int length = 0;
        entryText(p, &length, as);
        return 1 + textFieldBytes(length) / 4;
    }
    case ptFloatArray:
        return 1 + p.getPrecision();
    case ptSel:
        return 0;
    case ptString:
        return 1 + stringLength(p);
    default:
        return 1;
    }
}

// Checks a text field of L bytes that starts at byte `start` of a chunk whose
// entries may use `limit` bytes: it lies inside and holds its terminator.
bool textFieldFits(const void* buf, long long start, long long fieldBytes, long long limit)
{
    // Rejects a zero or negative length, and any field that would reach past the end of the entry
    // area.
    if (fieldBytes <= 0 || start + fieldBytes > limit)
        return false;
    // Requires a zero byte somewhere in the field, so the text read later as a C string ends
    // inside it.
    return std::memchr(static_cast<const unsigned char*>(buf) + start, 0, static_cast<size_t>(fieldBytes)) != nullptr;
}

// The words a string entry at word `pos` consumes, or 0 when it does not fit
// in `words` words or its text does not end inside its length.
long long stringEntryWords(const void* buf, long long pos, long long words)
{
    // A position at or past the end holds no entry.
    if (pos >= words)
        return 0;
    const int32_t first = loadWord(buf, pos);
    // Current form: the first word is the mark plus a character count n, followed by n words.
    // Example: 1000003 gives n = 3 and consumes 4 words, but only if pos + 4 <= words.
    if (first >= StringEntryMark) {
        const long long n = static_cast<long long>(first) - StringEntryMark;
        return pos + 1 + n <= words ? n + 1 : 0;
    }
    // Older form: a byte length, then a zero-terminated text inside it.
    if (!textFieldFits(buf, (pos + 1) * 4, first, words * 4))
        return 0;
    // Older form: the first word is the field's byte length L, so L = 8 consumes the length word
    // plus 2 words, 3 in all.
    return first / 4 + 1;
}

} // namespace

// Keeps 16 bits in place, moves the other 16 by the table, then applies the exclusive-or. The
// table's sources and destinations are each the 16 bits 0-10 and 14-18, used once apiece, so the
// mapping is a permutation.
int32_t encodeInt32(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    uint32_t r = u & ScrambleKeptBits;
    for (const auto& move : ScrambleMoves)
        if ((u >> move[0]) & 1u)
            r |= 1u << move[1];
    return static_cast<int32_t>(r ^ ScrambleConstant);
}

// Undoes the exclusive-or first and then moves each destination bit back to its source, so
// decodeInt32(encodeInt32(v)) == v for every v.
int32_t decodeInt32(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v) ^ ScrambleConstant;
    uint32_t r = u & ScrambleKeptBits;
    for (const auto& move : ScrambleMoves)
        if ((u >> move[1]) & 1u)
            r |= 1u << move[0];
    return static_cast<int32_t>(r);
}

// ---------------------------------------------------------------------------

ParaSet_c::ParaSet_c(int typeCode, int nSets, int nParas)
    : typeCode_(typeCode), nParas_(nParas < 0 ? 0 : nParas), nSets_(nSets < 0 ? 0 : nSets)
{
    // With no sets, both counts are zeroed and nothing is allocated.
    if (nSets_ < 1) {
        nParas_ = 0;
        nSets_ = 0;
        return;
    }
    // The product is taken in size_t, so nSets × nParas is multiplied wide.
    const size_t count = static_cast<size_t>(nSets_) * static_cast<size_t>(nParas_);
    parameters_ = new (std::nothrow) Parameter_c[count];
    setTable_ = new (std::nothrow) Parameter_c*[static_cast<size_t>(nSets_)];
    paraSpecs_ = new (std::nothrow) ParaSpec_c[static_cast<size_t>(nParas_)];
    // If any allocation fails, all three arrays are freed and both counts are zeroed; the methods
    // that check parameters_ then return early.
    if (!parameters_ || !setTable_ || !paraSpecs_) {
        delete[] parameters_;
        delete[] setTable_;
        delete[] paraSpecs_;
        parameters_ = nullptr;
        setTable_ = nullptr;
        paraSpecs_ = nullptr;
        nParas_ = 0;
        nSets_ = 0;
        return;
    }
    // Row pointers must exist before anything indexes setTable_.
    setParaSetList();
    // Only set 0's row is linked to the specs here.
    for (int i = 0; i < nParas_; ++i)
        parameters_[i].setParaSpecPtr(&paraSpecs_[i]);
    // With no parameters, defined_ stays unset, and resetSE and spreadPara do nothing.
    defined_ = nParas_ >= 1;
}

ParaSet_c::~ParaSet_c()
{
    // Every parameter of every set gets deleteParaSpecPtrDerived before the arrays are freed; the
    // count is taken in long long.
    if (parameters_) {
        const long long count = static_cast<long long>(nSets_) * nParas_;
        for (long long i = 0; i < count; ++i)
            parameters_[i].deleteParaSpecPtrDerived();
    }
    delete[] parameters_;
    delete[] paraSpecs_;
    delete[] setTable_;
}

void ParaSet_c::retain()
{
    users_.fetch_add(1);
}

void ParaSet_c::release(ParaSet_c* set)
{
    // fetch_sub returns the previous count, so a 1 means this call dropped the last user; a null
    // set is ignored, and the set must come from new.
    if (set && set->users_.fetch_sub(1) == 1)
        delete set;
}

int ParaSet_c::clampSet(int set) const
{
    // A set past the end becomes the last one and a negative set becomes 0: with 4 sets, 9 gives
    // 3. With no sets, -1 becomes 0.
    if (set >= nSets_)
        set = nSets_ - 1;
    return set < 0 ? 0 : set;
}

Parameter_c* ParaSet_c::paraAt(int set, int idx) const
{
    // The index is clamped like the set: with 10 parameters, 99 gives 9 and -3 gives 0. A null row
    // makes the accessors below return 0, false or nothing.
    Parameter_c* paras = getParaPtr(set);
    if (!paras)
        return nullptr;
    if (idx >= nParas_)
        idx = nParas_ - 1;
    if (idx < 0)
        idx = 0;
    return &paras[idx];
}

// INT32_MAX passes (MAX, MAX), which resetSE narrows to one set past nSets_, so nothing is reset;
// any set beyond range resets nothing.
void ParaSet_c::reset(int set)
{
    // Computed wide: set + 1 must not overflow.
    resetSE(set, set == INT32_MAX ? set : set + 1);
}

void ParaSet_c::resetAll()
{
    resetSE(0, nSets_);
}

void ParaSet_c::resetSE(int first, int end)
{
    // While locked or undefined, no parameter is reset.
    if (!defined_ || locked_.load())
        return;
    // Traces: (2, 5) resets sets 2 to 4; reversed (5, 3) gives start 2 and stop 3, so it resets
    // set 2 only; (0, 0) resets set 0.
    long long start = first < 0 ? 0 : first;
    if (static_cast<long long>(end) - 1 < start)
        start = static_cast<long long>(end) - 1;
    // An empty range such as (0, 0) would start at -1.
    if (start < 0)
        start = 0;
    // stop is at least start + 1, so a reversed or empty range still covers one set before stop is
    // clamped to nSets_.
    long long stop = start + 1 > end ? start + 1 : end;
    if (stop > nSets_)
        stop = nSets_;
    for (long long s = start; s < stop; ++s)
        for (int i = 0; i < nParas_; ++i)
            setTable_[s][i].reset();
}

void ParaSet_c::setOrder(int order)
{
    order_ = order;
}

bool ParaSet_c::spreadPara()
{
    if (!defined_)
        return false;
    // Set 0 is copied deep into every other set, parameter by parameter; getParaDefined reports
    // true only after this has run.
    for (int s = 1; s < nSets_; ++s)
        for (int i = 0; i < nParas_; ++i)
            setTable_[s][i].copyDeep(setTable_[0][i]);
    paraDefined_ = true;
    return true;
}

bool ParaSet_c::getParaDefined() const
{
    return paraDefined_;
}

bool ParaSet_c::isValidSet(short set) const
{
    return set >= 0 && set < nSets_;
}

void ParaSet_c::setPara01(int set, int idx, float x)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setFl01(x);
}

float ParaSet_c::getPara01(int set, int idx) const
{
    const Parameter_c* p = paraAt(set, idx);
    // Each getter below returns 0, 0.0f or false when paraAt gives null.
    return p ? static_cast<float>(p->norm) : 0.0f;
}

void ParaSet_c::setParaVal(int set, int idx, int v)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setVal(v);
}

void ParaSet_c::setParaHiVal(int set, int idx, int v)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setHiVal(v);
}

void ParaSet_c::setParaLoVal(int set, int idx, int v)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setLoVal(v);
}

float ParaSet_c::getParaFl(int set, int idx) const
{
    const Parameter_c* p = paraAt(set, idx);
    return p ? static_cast<float>(p->fl) : 0.0f;
}

int ParaSet_c::getParaVal(int set, int idx) const
{
    const Parameter_c* p = paraAt(set, idx);
    return p ? static_cast<int>(p->value) : 0;
}

void ParaSet_c::setParaOn(int set, int idx, bool on)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setSwOn(on);
}

bool ParaSet_c::getParaOn(int set, int idx) const
{
    const Parameter_c* p = paraAt(set, idx);
    return p && p->getSwOn();
}

float ParaSet_c::getParaDef(int set, int idx) const
{
    const Parameter_c* p = paraAt(set, idx);
    return p ? p->getDef() : 0.0f;
}

int ParaSet_c::getEnuIdx(int set, int idx, const char* text) const
{
    const Parameter_c* p = paraAt(set, idx);
    return p ? p->getEnuIdx(text) : 0;
}

float ParaSet_c::getParaVol(int set, int idx) const
{
    const Parameter_c* p = paraAt(set, idx);
    return p ? static_cast<float>(p->gain) : 0.0f;
}

void ParaSet_c::setParaCharPtr(int set, int idx, const char* text)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setCharPtr(text);
}

void ParaSet_c::getParaCharPtr(int set, int idx, char* dst) const
{
    if (!dst)
        return;
    // dst is cleared first, so it holds empty text when paraAt gives null.
    dst[0] = 0;
    if (const Parameter_c* p = paraAt(set, idx))
        p->getCharPtr(dst);
}

void ParaSet_c::setParaString(int set, int idx, Vdx::String_c s)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setString(s);
}

void ParaSet_c::getParaString(int set, int idx, Vdx::String_c* s) const
{
    if (const Parameter_c* p = paraAt(set, idx))
        p->getString(s);
}

void ParaSet_c::setParaPath(int set, int idx, Tool::Disk::Path_c path)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->setPath(path);
}

void ParaSet_c::getParaPath(int set, int idx, Tool::Disk::Path_c* path) const
{
    if (const Parameter_c* p = paraAt(set, idx))
        p->getPath(path);
}

float ParaSet_c::getParaStepChangeFl(int idx, int dir) const
{
    // Always reads set 0, whatever set the caller is showing.
    const Parameter_c* p = paraAt(0, idx);
    return p ? p->getStepChangeFl(dir) : 0.0f;
}

void ParaSet_c::getParaUnit(int set, int idx, char* dst) const
{
    // The name and unit writers are passed ParaNameBufferBytes as the size of dst.
    if (const Parameter_c* p = paraAt(set, idx))
        p->getUnit(dst, ParaNameBufferBytes);
}

void ParaSet_c::getDisplay(int set, int idx, Vdx::String_c& out)
{
    if (Parameter_c* p = paraAt(set, idx))
        p->getDisplay(out);
}

void ParaSet_c::getParaName(int set, int idx, char* dst) const
{
    if (const Parameter_c* p = paraAt(set, idx))
        p->getName(dst, ParaNameBufferBytes);
}

void ParaSet_c::lockPara(bool locked)
{
    // While locked, resetSE and setChunk leave every parameter as it is.
    locked_.store(locked);
}

void ParaSet_c::setParaSetList()
{
    if (!parameters_ || !setTable_)
        return;
    // Row s starts at parameter s × nParas_, computed in size_t.
    for (int s = 0; s < nSets_; ++s)
        setTable_[s] = parameters_ + static_cast<size_t>(s) * static_cast<size_t>(nParas_);
}

// ---------------------------------------------------------------------------
// Chunk

int ParaSet_c::getChunkSize(int set, const ValueOverlay_t* overlay) const
{
    // Header plus 4 bytes per entry word; an overlay value can change the length of an
    // enumeration's text. Example: int, enumeration "Saw" and string "ab" give 12 + 4 + 8 + 12 =
    // 36 bytes.
    if (!parameters_)
        return 0;
    long long bytes = HeaderBytes;
    const Parameter_c* paras = setTable_[clampSet(set)];
    for (int i = 0; i < nParas_; ++i)
        bytes += 4 * entryWords(paras[i], overlay ? overlay->find(i) : nullptr);
    return static_cast<int>(bytes);
}

int ParaSet_c::getEntryOffset(int set, int idx) const
{
    // The byte offset of entry idx in a chunk written without an overlay, or -1 for an index out
    // of range; idx 0 gives 12.
    if (!parameters_ || idx < 0 || idx >= nParas_)
        return -1;
    long long bytes = HeaderBytes;
    const Parameter_c* paras = setTable_[clampSet(set)];
    for (int i = 0; i < idx; ++i)
        bytes += 4 * entryWords(paras[i]);
    return static_cast<int>(bytes);
}

int ParaSet_c::copyFromString(int* buf, const Parameter_c& p) const
{
    const int n = stringLength(p);
    // "ab" is written as 1000002, 97, 98: each character is zero-extended into its own word, and
    // the function returns the n + 1 words written.
    storeWord(buf, 0, StringEntryMark + n);
    if (n > 0) {
        const Vdx::String_c& s = *static_cast<const Vdx::String_c*>(p.payload);
        for (int i = 0; i < n; ++i)
            storeWord(buf, 1 + i, static_cast<unsigned char>(s[static_cast<size_t>(i)]));
    }
    return n + 1;
}

// buf must hold getChunkSize(set, overlay) bytes; nothing here checks that.
int ParaSet_c::getChunk(int* buf, int set, const ValueOverlay_t* overlay) const
{
    if (!buf || !parameters_)
        return 0;
    const Parameter_c* paras = setTable_[clampSet(set)];
    storeWord(buf, 0, typeCode_);
    // A negative order is written as 0, because readChunkHeader takes a negative order word as the
    // scrambled form.
    storeWord(buf, 2, order_ < 0 ? 0 : order_);
    long long pos = HeaderWords;
    for (int i = 0; i < nParas_; ++i) {
        const Parameter_c& p = paras[i];
        const int* as = overlay ? overlay->find(i) : nullptr;
        switch (p.getType()) {
        case ptEnu:
        case ptCharPtr: {
            // Straight from the parameter, however long: sized exactly as
            // getChunkSize counts it.
            int length = 0;
            const char* text = entryText(p, &length, as);
            const int fieldBytes = textFieldBytes(length);
            // The length word holds the field bytes L; the text follows, padded with zeros to L,
            // so "Saw" is written as 4 followed by S, a, w and 0.
            storeWord(buf, pos, fieldBytes);
            unsigned char* field = reinterpret_cast<unsigned char*>(buf) + (pos + 1) * 4;
            std::memcpy(field, text, static_cast<size_t>(length));
            std::memset(field + length, 0, static_cast<size_t>(fieldBytes - length));
            pos += 1 + fieldBytes / 4;
            break;
        }
        case ptFloatArray: {
            // The precision serves as the element count, and each float is stored as its raw bits.
            const int n = p.getPrecision();
            storeWord(buf, pos, n);
            for (int e = 0; e < n; ++e) {
                const float f = p.getFloatArray(e);
                std::memcpy(reinterpret_cast<unsigned char*>(buf) + (pos + 1 + e) * 4, &f, sizeof f);
            }
            pos += 1 + n;
            break;
        }
        // Nothing is written, which matches the 0 words entryWords counts.
        case ptSel:
            break;
        case ptString:
            pos += copyFromString(buf + pos, p);
            break;
        default:
            // The overlay value, if any, replaces the parameter's own value in its single word.
            storeWord(buf, pos, as ? *as : p.value.load());
            pos += 1;
            break;
        }
    }
    // The size word is written last, once the total is known; for the same set and overlay it
    // equals getChunkSize.
    const int bytes = static_cast<int>(pos * 4);
    storeWord(buf, 1, bytes);
    return bytes;
}

int ParaSet_c::copyToString(const int* buf, int words, Parameter_c& p) const
{
    if (!buf || words < 1)
        return 0;
    // words is what remains from buf to the chunk's end; a return of 0 means the entry did not fit
    // and p is untouched.
    const long long consumed = stringEntryWords(buf, 0, words);
    if (consumed < 1)
        return 0;
    const int32_t first = loadWord(buf, 0);
    Vdx::String_c s;
    // Current form keeps the low byte of each character word.
    if (first >= StringEntryMark) {
        const long long n = consumed - 1;
        s.resize(static_cast<size_t>(n));
        for (long long i = 0; i < n; ++i)
            s[static_cast<size_t>(i)] = static_cast<char>(loadWord(buf, 1 + i) & 0xFF);
    } else {
        // Older form: textFieldFits has already found a terminator inside the field, so this read
        // ends there.
        s = reinterpret_cast<const char*>(buf + 1);
    }
    p.setString(s);
    return static_cast<int>(consumed);
}

// The header is skipped unread; its type and size checks belong to readChunkHeader and
// matchesChunk. The return is size even when reading stops early, and 0 only without parameters.
int ParaSet_c::setChunk(void* buf, int size, int set)
{
    if (!parameters_)
        return 0;
    // A chunk under 16 bytes, the header plus one word, sets nothing.
    if (locked_.load() || nParas_ < 1 || size / 4 < MinReadBytes / 4 || !buf)
        return size;
    Parameter_c* paras = setTable_[clampSet(set)];
    const long long words = size / 4;
    // Bytes beyond the last whole word are ignored: size 30 gives 7 words and a limit of 28.
    const long long limit = words * 4; // entries use whole words only
    long long pos = HeaderWords;
    // A chunk with fewer entries than parameters leaves the later parameters untouched.
    for (int i = 0; i < nParas_ && pos < words; ++i) {
        Parameter_c& p = paras[i];
        // Each entry is checked before its parameter is touched: an entry
        // that runs past the chunk ends the read and leaves p as it was.
        switch (p.getType()) {
        case ptEnu:
        case ptCharPtr: {
            const int32_t fieldBytes = loadWord(buf, pos);
            // A zero or negative length consumes one word and resets the parameter to its default.
            if (fieldBytes <= 0) {
                // No text: the parameter keeps its default.
                p.reset();
                pos += 1;
                break;
            }
            if (!textFieldFits(buf, (pos + 1) * 4, fieldBytes, limit))
                return size;
            const char* text = static_cast<const char*>(buf) + (pos + 1) * 4;
            p.reset();
            if (p.getType() == ptEnu)
                p.setEnuVal(text);
            else
                p.setCharPtr(text);
            pos += 1 + fieldBytes / 4;
            break;
        }
        case ptString: {
            const int available = static_cast<int>(words - pos);
            if (stringEntryWords(buf, pos, words) < 1)
                return size;
            p.reset();
            pos += copyToString(reinterpret_cast<const int*>(static_cast<const unsigned char*>(buf) + pos * 4),
                                available, p);
            break;
        }
        case ptFloatArray: {
            const int32_t n = loadWord(buf, pos);
            // Example: n = 3 at word 10 of a 13-word chunk needs 14 words and is refused. An n of
            // zero or below reads no elements and consumes one word.
            if (n > 0 && pos + 1 + n > words)
                return size;
            p.reset();
            // Indices beyond the array's own count land on its last element.
            for (int32_t e = 0; e < n; ++e) {
                float f;
                std::memcpy(&f, static_cast<const unsigned char*>(buf) + (pos + 1 + e) * 4, sizeof f);
                p.setFloatArray(e, f);
            }
            pos += 1 + (n > 0 ? n : 0);
            break;
        }
        case ptSel:
            p.reset();
            break;
        default:
            p.reset();
            // The raw word goes to setVal unchecked.
            p.setVal(loadWord(buf, pos));
            pos += 1;
            break;
        }
    }
    return size;
}

bool ParaSet_c::readChunkHeader(const void* buf, long long bytesPresent, ParaChunkHeader_t* out)
{
    // Needs the 12 header bytes; the size must be a multiple of 4, at least 12 and at most
    // bytesPresent. The size is checked only after it is decoded.
    if (!buf || bytesPresent < HeaderBytes)
        return false;
    ParaChunkHeader_t h;
    h.typeCode = loadWord(buf, 0);
    h.size = loadWord(buf, 1);
    h.order = loadWord(buf, 2);
    // Order 5 written in scrambled form is ~5 = -6, and ~(-6) gives 5 back.
    if (h.order < 0) {
        h.scrambled = true;
        h.size = decodeInt32(h.size);
        h.order = ~h.order;
    }
    if (h.size < HeaderBytes || h.size % 4 != 0 || h.size > bytesPresent)
        return false;
    if (out)
        *out = h;
    return true;
}

bool ParaSet_c::matchesChunk(const void* buf, long long bytesPresent, ParaChunkHeader_t* out) const
{
    ParaChunkHeader_t h;
    // Adds the type code check; out is written only on success.
    if (!readChunkHeader(buf, bytesPresent, &h) || h.typeCode != typeCode_)
        return false;
    if (out)
        *out = h;
    return true;
}

// ---------------------------------------------------------------------------

ParaSetMCFACT_c::~ParaSetMCFACT_c() = default;

int ParaSetMCFACT_c::getChunk(int* buf, int set, const ValueOverlay_t* overlay) const
{
    // The base writer leaves order at 0 or above, so its complement is negative and marks the
    // scrambled form; the returned count stays the plain byte length.
    const int bytes = ParaSet_c::getChunk(buf, set, overlay);
    if (bytes >= HeaderBytes) {
        storeWord(buf, 1, encodeInt32(loadWord(buf, 1)));
        storeWord(buf, 2, ~loadWord(buf, 2));
    }
    return bytes;
}
