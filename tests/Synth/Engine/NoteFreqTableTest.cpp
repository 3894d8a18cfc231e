/*
 * Checks the note frequency table: its built-in equal-tempered and tonewheel tunings,
 * interpolation and reverse lookup, the blank-skipping number scanners, parsing of .tun note lines
 * and files, which files may be read, loading through parameter changes and restored chunks, the
 * panel shown for a file that changes nothing, the repair of bad entries after a song load, and
 * the derived semitone scale. Most tests build a Tuning, which gives a table its parameter set,
 * then load text or a file and compare entries against Base * 2^(cents / 1200). Entries a load
 * does not touch are expected to keep their equal-tempered value, so expectations start from a
 * fresh table's entries.
 */
#include "NoteFreqTable.h"

#include "OsLib.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Base is entry 0's frequency; since equal-tempered note 69 is 440 Hz, Base * 2^(69 / 12) = 440,
// which is why 6900 cents in a .tun line lands on 440 Hz.
const double Base = NoteFreqTable_c::BaseFrequency;

// Frequency a .tun line of these cents should give, rounded to float like the table's entries:
// centsHz(6900) is 440 Hz.
float centsHz(double cents)
{
    return static_cast<float>(Base * std::exp2(cents / 1200.0));
}

// Equal-tempered frequency of entry n, the value a fresh Tuning holds at every entry.
float equalHz(int n)
{
    return static_cast<float>(Base * std::exp2(n / 12.0));
}

// A tuning table with its own 'TUN0' set, in equal temperament.
struct Tuning
{
    // Its address goes to getParaSetPtr in the constructor; the bare tables built without that
    // call return 0 from get and refuse loadTunText.
    ParaSet_c* slot = nullptr;
    NoteFreqTable_c t;
    Tuning() { t.getParaSetPtr(&slot); }

    // Parameter idx of the table's first set, index 0.
    Parameter_c& para(int idx) { return *t.getParaPtr(0, idx); }
    // Writes one entry of the frequency array; tests that check the derived semitone values call
    // determineSemiScale after filling.
    void setEntry(int n, float hz) { para(NoteFreqTable_c::tpFrequencies).setFloatArray(n, hz); }
    // Snapshot of every entry, used to compare whole tables before and after a load.
    std::vector<float> entries() const
    {
        std::vector<float> out;
        for (int n = 0; n < NumTuningNotes; ++n)
            out.push_back(t.getEntry(n));
        return out;
    }
    // The file-path parameter also carries a built-in tuning's name, as the first test expects
    // ("12 Tone Equal", "Tonewheel").
    std::string path()
    {
        Vdx::String_c s;
        t.getParaString(0, NoteFreqTable_c::tpFilePath, &s);
        return s;
    }
    // Parses text from memory; false when any note line is rejected, while text with no note line,
    // or only a commented one, gives true.
    bool loadText(const std::string& text) { return t.loadTunText(text.data(), text.size()); }
    // Goes through loadTunFile, so the file checks (regular file, size cap) apply.
    bool loadFile(const std::string& file)
    {
        Tool::Disk::Path_c p(file.c_str());
        return t.loadTunFile(p);
    }
    // Every entry n gets base * 2^(n / stepsPerOctave).
    void fillSteps(double stepsPerOctave)
    {
        // Covers all NumTuningNotes entries, entry 128 included.
        for (int n = 0; n < NumTuningNotes; ++n)
            setEntry(n, static_cast<float>(Base * std::exp2(n / stepsPerOctave)));
    }
};

// The .tun fixtures live in the tun folder under the directory the build passes as
// TESSEL_TEST_DATA_DIR.
std::string fixture(const char* name)
{
    return std::string(TESSEL_TEST_DATA_DIR) + "/tun/" + name;
}

} // namespace

// ---------------------------------------------------------------------------
// Built-in tunings and lookups

TEST(NoteFreqTable, EqualTemperamentAndTonewheel)
{
    Tuning tu;
    EXPECT_TRUE(tu.t.hasTable());
    // The type code packs the characters T, U, N and 0 into one int, the first in the top byte.
    EXPECT_EQ(tu.t.getTypeCode(), ('T' << 24) | ('U' << 16) | ('N' << 8) | '0');
    EXPECT_EQ(tu.path(), "12 Tone Equal");
    // 128 is the last entry, one past the highest MIDI note 127.
    for (int n : {0, 57, 69, 127, 128})
        EXPECT_FLOAT_EQ(tu.t.getEntry(n), equalHz(n)) << n;
    EXPECT_FLOAT_EQ(tu.t.getEntry(69), 440.0f);

    // init(true) switches to the tonewheel tuning and renames the path to match.
    tu.t.init(true);
    EXPECT_EQ(tu.path(), "Tonewheel");
    struct Case {
        int note;
        double cents; // deviation of the pitch class
    };
    // Each expected value shifts the note by its pitch class's deviation in cents: note 69 becomes
    // Base * 2^((69 + 0.00399) / 12), a little above 440 Hz.
    const Case cases[] = {{60, 0.0}, {61, 0.883}, {67, -0.023}, {69, 0.399}, {128, 0.684}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(tu.t.getEntry(c.note), static_cast<float>(Base * std::exp2((c.note + c.cents * 0.01) / 12.0)))
            << c.note;
}

TEST(NoteFreqTable, InterpolationAndSearch)
{
    Tuning tu;
    NoteFreqTable_c& t = tu.t;
    const float f69 = t.getEntry(69), f70 = t.getEntry(70);
    // Halfway between notes gives the mean of the two entries, so interpolation is linear in Hz,
    // not in cents.
    EXPECT_FLOAT_EQ(t.get(69.5f), (f69 + f70) / 2);
    // Below 0 the line through entries 0 and 1 is continued: -1 gives entry 0 minus one step.
    EXPECT_FLOAT_EQ(t.get(-1.0f), t.getEntry(0) - (t.getEntry(1) - t.getEntry(0))) << "extrapolates below";
    // Above 127 the line through entries 126 and 127 is continued, not one through entry 128: 130
    // lies four steps past 126.
    EXPECT_FLOAT_EQ(t.get(130.0f), t.getEntry(126) + 4 * (t.getEntry(127) - t.getEntry(126))) << "and above";
    // A NaN note number gives entry 0 instead of NaN.
    EXPECT_FLOAT_EQ(t.get(std::numeric_limits<float>::quiet_NaN()), t.getEntry(0));
    EXPECT_TRUE(std::isfinite(t.get(1e30f)));

    struct Case {
        float hz;
        int note;
    };
    // Beyond the bisection cases, 0 Hz gives note 0 and anything above entry 126 gives 127,
    // however large.
    const Case cases[] = {
        {439.0f, 68},  // ends on the entry below a frequency just under an entry
        {440.0f, 70},  // the bisection ends above an exact hit
        {0.0f, 0},
        {1e9f, 127},
        {equalHz(126) + 1.0f, 127},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.getNoteNr(c.hz), c.note) << c.hz;

    // Without a parameter set there are no entries: get yields 0 and getNoteNr falls back to 60.
    NoteFreqTable_c bare;
    EXPECT_EQ(bare.get(69.0f), 0.0f);
    EXPECT_EQ(bare.getNoteNr(440.0f), 60);
}

// ---------------------------------------------------------------------------
// Scanners

TEST(NoteFreqTable, ScannersSkipBlanksAndSaturate)
{
    struct LongCase {
        const char* text;
        bool digits;
        int value;
        int stop;
    };
    // Each case gives text, whether a digit was seen, the value and where pos stops. Spaces, tabs,
    // CR and LF are skipped, also between digits, so "1 2\t3=" reads 123 and stops on the '=' at
    // 5; digits past the int range saturate at INT_MAX.
    const LongCase longs[] = {
        {"1 2\t3=", true, 123, 5},
        {"=", false, 0, 0},
        {"99999999999999999999999=", true, INT_MAX, 23},
        {"\r\n42", true, 42, 4},
    };
    for (const LongCase& c : longs) {
        // v starts at -1 so the "=" case shows that a scan without digits still writes 0.
        int pos = 0, v = -1;
        EXPECT_EQ(NoteFreqTable_c::ScanLong(c.text, &pos, &v), c.digits) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(pos, c.stop) << c.text;
    }

    // 400 nines overflow float, so the scan must saturate at FLT_MAX rather than give infinity.
    const std::string nines(400, '9');
    struct FloatCase {
        const char* text;
        bool digits;
        float value;
    };
    // A comma works as the decimal point, blanks may sit inside the number, a leading point is
    // allowed, and a minus sign is not a digit, so "-5" scans nothing.
    const FloatCase floats[] = {
        {"6900", true, 6900.0f},   {"6900,5", true, 6900.5f}, {"1 2 . 5 0", true, 12.5f},
        {".25", true, 0.25f},      {"", false, 0.0f},         {"-5", false, 0.0f},
        {nines.c_str(), true, FLT_MAX},
    };
    for (const FloatCase& c : floats) {
        int pos = 0;
        float v = -1.0f;
        EXPECT_EQ(NoteFreqTable_c::ScanFloat(c.text, &pos, &v), c.digits) << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
}

// ---------------------------------------------------------------------------
// .tun lines and files

TEST(NoteFreqTable, NoteLineVariants)
{
    struct Case {
        const char* line;
        bool counted;
        int note;
        float hz;
    };
    // Columns: the line, loadText's result, the entry checked, its expected Hz. The keyword is
    // case-blind and blanks may appear inside numbers; a note number above 127 is clamped, so
    // "note 200 = 0" sets entry 127 to Base. A rejected value (sign, trailing word, second point,
    // exponent, nan, too high) leaves the entry equal-tempered and makes the load return false.
    const Case cases[] = {
        {"note 69 = 6900", true, 69, 440.0f},
        {"note 69 = 6900,0", true, 69, 440.0f},
        {"NOTE 69 = 6900", true, 69, 440.0f},
        {"note69=6900", true, 69, 440.0f},
        {"note 69 = 6900 .0", true, 69, 440.0f},
        {" \t nOtE 6 9 = 69 00", true, 69, 440.0f},
        {"note 200 = 0", true, 127, static_cast<float>(Base)},
        {"note 60 = -100", false, 60, equalHz(60)},
        {"note 60 = 6000 cents", false, 60, equalHz(60)},
        {"note 60 = 6000.5.5", false, 60, equalHz(60)},
        {"notes 60 = 100", false, 60, equalHz(60)},
        {"note = 100", false, 0, equalHz(0)},
        {"note 60 = 1e9", false, 60, equalHz(60)},
        {"note 60 = nan", false, 60, equalHz(60)},
        {"note 60 = 16400", false, 60, equalHz(60)},  // 106 kHz: above the usable range
        {"note 60 = 16200", true, 60, centsHz(16200)}, // 94.7 kHz
        {"; note 60 = 100", true, 60, equalHz(60)},    // not a note line at all
    };
    for (const Case& c : cases) {
        Tuning tu;
        EXPECT_EQ(tu.loadText(c.line), c.counted) << c.line;
        EXPECT_FLOAT_EQ(tu.t.getEntry(c.note), c.hz) << c.line;
        // No .tun line reaches entry 128, whatever note number it names.
        EXPECT_FLOAT_EQ(tu.t.getEntry(128), equalHz(128)) << "entry 128 keeps its value";
    }
}

TEST(NoteFreqTable, HandWrittenFiles)
{
    struct Case {
        const char* file;
        bool allCounted;
        std::vector<std::pair<int, float>> entries;
    };
    // Each case lists only the entries its file changes; all others must stay equal-tempered.
    // allCounted is false where some note line is rejected, even though the good lines still load.
    const Case cases[] = {
        {"basic.tun",
         true,
         {{0, static_cast<float>(Base)},
          {69, 440.0f},
          {70, centsHz(7050.5)},
          {71, centsHz(7100.25)},
          {72, centsHz(7300)},
          {73, equalHz(73)}}},
        {"sign.tun", false, {{60, equalHz(60)}, {61, equalHz(61)}, {62, centsHz(6150)}}},
        {"note200.tun", true, {{127, static_cast<float>(Base)}, {126, equalHz(126)}}},
        {"huge.tun", false, {{60, equalHz(60)}, {61, equalHz(61)}, {62, centsHz(16200)}}},
        {"crlf.tun", true, {{69, 440.0f}, {70, centsHz(7000.5)}}},
        {"nonfinite.tun", false, {{60, equalHz(60)}, {61, equalHz(61)}, {62, equalHz(62)}, {63, centsHz(6350)}}},
        {"noequals.tun", false, {{60, equalHz(60)}, {61, equalHz(61)}, {62, equalHz(62)}, {63, centsHz(6350)}}},
        {"nonotes.tun", true, {}},
    };
    for (const Case& c : cases) {
        Tuning tu;
        // Starts from a fresh table's entries and overlays the case's changes, so all entries are
        // compared.
        std::vector<float> expected = tu.entries();
        for (const auto& [n, hz] : c.entries)
            expected[static_cast<size_t>(n)] = hz;
        EXPECT_EQ(tu.loadFile(fixture(c.file)), c.allCounted) << c.file;
        const std::vector<float> got = tu.entries();
        for (int n = 0; n < NumTuningNotes; ++n)
            EXPECT_FLOAT_EQ(got[static_cast<size_t>(n)], expected[static_cast<size_t>(n)]) << c.file << " note " << n;
    }
}

TEST(NoteFreqTable, OnlyRegularFilesBelowTheCapAreRead)
{
    TestSupport::TempDir dir;
    const std::string fifo = dir.file("pipe.tun");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.file("big.tun");
    // The big file is a note line plus TunFileMaxBytes blanks, past the cap; the atCap file pads
    // the same line to exactly TunFileMaxBytes bytes and must load.
    TestSupport::writeFile(big, "note 69 = 6000\n" + std::string(TunFileMaxBytes, ' '));
    const std::string atCap = dir.file("cap.tun");
    const std::string line = "note 69 = 6000\n";
    TestSupport::writeFile(atCap, line + std::string(TunFileMaxBytes - line.size(), '\n'));

    struct Case {
        std::string path;
        bool loads;
    };
    const Case cases[] = {
        {fifo, false},          // would wait for a writer forever
        {"/dev/zero", false},   // would never end
        {dir.path(), false},    // a folder
        {dir.file("missing.tun"), false},
        {big, false},           // one byte above the cap
        {atCap, true},
    };
    for (const Case& c : cases) {
        Tuning tu;
        EXPECT_EQ(tu.loadFile(c.path), c.loads) << c.path;
        // A load that succeeds sets entry 69 to 6000 cents, equalHz(60); a refused one leaves the
        // default 440 Hz.
        EXPECT_FLOAT_EQ(tu.t.getEntry(69), c.loads ? centsHz(6000) : 440.0f) << c.path;
    }

    Tuning tu;
    // A default-constructed path is empty, and loading it fails.
    Tool::Disk::Path_c empty;
    EXPECT_FALSE(tu.t.loadTunFile(empty));
    NoteFreqTable_c bare;
    // A table without a parameter set refuses even a valid line; 11 is the text's length.
    EXPECT_FALSE(bare.loadTunText("note 69 = 1", 11));
}

// ---------------------------------------------------------------------------
// Parameter changes and restored chunks

TEST(NoteFreqTable, LoadCommandAndPathChangesLoadTheFile)
{
    Tuning tu;
    // Setting the load command both copies the name to tpFilePath and reads the file; entry 72
    // then holds basic.tun's 7300 cents.
    tu.t.setParaCharPtr(0, NoteFreqTable_c::tpLoadCommand, fixture("basic.tun").c_str());
    EXPECT_EQ(tu.path(), fixture("basic.tun")) << "the command becomes the path";
    EXPECT_FLOAT_EQ(tu.t.getEntry(72), centsHz(7300));

    Tuning other;
    // Setting the path alone reads the file too.
    other.t.setParaCharPtr(0, NoteFreqTable_c::tpFilePath, fixture("crlf.tun").c_str());
    EXPECT_FLOAT_EQ(other.t.getEntry(70), centsHz(7000.5));
}

TEST(NoteFreqTable, RestoredChunkRereadsItsFileAndNeverReadsADevice)
{
    // A chunk that names a tuning file restores its table, then reads the file
    // again; one that names /dev/zero keeps the table from the chunk.
    for (const char* named : {"basic", "/dev/zero"}) {
        const std::string path = std::string(named) == "basic" ? fixture("basic.tun") : named;
        Tuning source;
        // Entry 72 at 1000 Hz differs from basic.tun's 7300 cents, so its value after the restore
        // shows whether the file was read again.
        source.setEntry(72, 1000.0f);
        source.t.getParaSet()->setParaCharPtr(0, NoteFreqTable_c::tpFilePath, path.c_str());
        // getChunkSize is in bytes; the buffer holds it as four-byte ints, and getChunk must fill
        // all of it.
        std::vector<int> chunk(static_cast<size_t>(source.t.getChunkSize(0)) / 4);
        ASSERT_EQ(source.t.getChunk(chunk.data(), 0), static_cast<int>(chunk.size() * 4));

        Tuning restored;
        // The restore runs the song-load steps in order: set the chunk, postprocess the change,
        // then fixSongLoad.
        restored.t.getParaSet()->setChunk(chunk.data(), static_cast<int>(chunk.size() * 4), 0);
        restored.t.postprocessParaChange(0, -1);
        restored.t.fixSongLoad();
        // /dev/zero is never read, so the chunk's 1000 Hz stays; basic.tun is read again and
        // brings back 7300 cents.
        EXPECT_FLOAT_EQ(restored.t.getEntry(72), path == "/dev/zero" ? 1000.0f : centsHz(7300)) << named;
    }
}

TEST(NoteFreqTable, AChosenFileThatChangesNothingIsToldWithTheReason)
{
    // A file from which no note line counts, or that cannot be read, used to
    // change nothing without a word. A file with some lines that count loads
    // them quietly, one cut inside its last line too.
    TestSupport::TempDir dir;
    // This file ends right after the word "note", so no note line counts.
    const std::string cutAfterWord = dir.file("cut-word.tun");
    TestSupport::writeFile(cutAfterWord, "[Exact Tuning]\nnote");
    // This one ends inside its cents value, "60", which still counts as one line.
    const std::string cutInLine = dir.file("cut-line.tun");
    TestSupport::writeFile(cutInLine, "[Exact Tuning]\nnote 69 = 60");
    struct Case {
        std::string file;
        int counts;        // countNoteLines of its text; -1: not read
        const char* told;  // the reason's words ("": nothing told)
    };
    // Files with at least one counted line load without a panel; the others must give one panel
    // naming the reason.
    const Case cases[] = {
        {fixture("basic.tun"), 5, ""},
        {fixture("sign.tun"), 1, ""},
        {cutInLine, 1, ""},
        {fixture("nonotes.tun"), 0, "holds no \"note N=CENTS\" line"},
        {cutAfterWord, 0, "holds no \"note N=CENTS\" line"},
        {dir.file("missing.tun"), -1, "cannot be read"},
        {"/dev/zero", -1, "cannot be read"},
    };
    std::vector<std::string> told;
    // Catches each panel instead of showing it; the lambda refers to told, so the hook is cleared
    // at the end before told goes out of scope.
    OsLib_c::setPanelHook([&](const std::string& title, const std::string& message, bool) {
        told.push_back(title + ": " + message);
        return false;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.counts >= 0) {
            const std::string text = TestSupport::readFile(c.file);
            EXPECT_EQ(NoteFreqTable_c::countNoteLines(text.data(), text.size()), c.counts);
        }
        // Both ways of naming a file must behave alike.
        for (int entry : {NoteFreqTable_c::tpLoadCommand, NoteFreqTable_c::tpFilePath}) {
            told.clear();
            Tuning tu;
            tu.t.setParaCharPtr(0, entry, c.file.c_str());
            if (!*c.told) {
                EXPECT_TRUE(told.empty()) << told.front();
                continue;
            }
            // One panel per failing load; title and message joined must begin with "File Error -
            // Load failed: ", the file and a newline, and go on to name the reason.
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].rfind("File Error - Load failed: " + c.file + "\n", 0), 0u) << told[0];
            EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
            // A failed load leaves the table equal to a fresh one.
            EXPECT_EQ(tu.entries(), Tuning().entries()) << "the tuning changed";
        }
    }
    // A restored chunk that names a built-in tuning or a file gone since
    // keeps the chunk's table without a word.
    for (const char* named : {"12 Tone Equal", "/no/such/file.tun"}) {
        told.clear();
        Tuning source;
        source.t.getParaSet()->setParaCharPtr(0, NoteFreqTable_c::tpFilePath, named);
        std::vector<int> chunk(static_cast<size_t>(source.t.getChunkSize(0)) / 4);
        ASSERT_EQ(source.t.getChunk(chunk.data(), 0), static_cast<int>(chunk.size() * 4));
        Tuning restored;
        restored.t.getParaSet()->setChunk(chunk.data(), static_cast<int>(chunk.size() * 4), 0);
        restored.t.postprocessParaChange(0, -1);
        // Neither a built-in name nor a missing file may bring up a panel when a chunk is
        // restored.
        EXPECT_TRUE(told.empty()) << named << ": " << told.front();
    }
    OsLib_c::setPanelHook({});
}

TEST(NoteFreqTable, FixSongLoadChecksEveryEntryWithTheSameRule)
{
    struct Case {
        const char* what;
        int note;
        float hz;
        bool repaired;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case replaces one entry of a 24-step table. A value that is not finite, is 0 or below,
    // or lies above 100000 Hz makes fixSongLoad put the whole table back to equal temperament;
    // in-range values stay, even ones far off such as 0.005 Hz or 30 kHz.
    const Case cases[] = {
        {"first entry 0", 0, 0.0f, true},
        {"NaN in the middle", 64, nan, true},
        {"infinite last entry", 128, inf, true},
        {"negative", 3, -8.0f, true},
        {"above 100 kHz", 128, 100001.0f, true},
        {"exactly 100 kHz is usable", 128, 100000.0f, false},
        {"a low first entry of a saved tuning stays", 0, 0.005f, false},
        {"a high entry of a saved tuning stays", 127, 30000.0f, false},
    };
    for (const Case& c : cases) {
        Tuning tu;
        // 24 steps per octave give getSemiPerOct 24, so a repair shows as the derived values going
        // back to 12 and 1.
        tu.fillSteps(24.0);
        tu.t.determineSemiScale();
        tu.setEntry(c.note, c.hz);
        tu.t.fixSongLoad();
        if (c.repaired) {
            EXPECT_FLOAT_EQ(tu.t.getEntry(c.note), equalHz(c.note)) << c.what;
            // Entry 100 was not the bad one; it still returns to equal temperament, so the repair
            // replaces the table, not one entry.
            EXPECT_FLOAT_EQ(tu.t.getEntry(100), equalHz(100)) << c.what;
            EXPECT_EQ(tu.t.getSemiPerOct(), 12) << c.what << ": the derived values follow";
            EXPECT_NEAR(tu.t.getSemiScale(), 1.0f, 1e-5) << c.what;
        } else {
            EXPECT_EQ(tu.t.getEntry(c.note), c.hz) << c.what;
            // Untouched entries keep their 24-step values.
            EXPECT_FLOAT_EQ(tu.t.getEntry(100), static_cast<float>(Base * std::exp2(100 / 24.0))) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Semitone scale

TEST(NoteFreqTable, SemitoneScaleAndOctave)
{
    struct Case {
        const char* what;
        double stepsPerOctave;
        int semis;
        float scale;
    };
    // The scale is 12 divided by the steps per octave: 24 steps give 0.5, 6 steps give 2.
    const Case cases[] = {
        {"12 per octave", 12.0, 12, 1.0f},
        {"24 per octave", 24.0, 24, 0.5f},
        {"6 per octave", 6.0, 6, 2.0f},
    };
    for (const Case& c : cases) {
        Tuning tu;
        tu.fillSteps(c.stepsPerOctave);
        tu.t.determineSemiScale();
        EXPECT_EQ(tu.t.getSemiPerOct(), c.semis) << c.what;
        EXPECT_NEAR(tu.t.getSemiScale(), c.scale, 1e-5) << c.what;
    }

    // One step far off the others: not uniform, the plain scale stays.
    Tuning uneven;
    // Raising entry 50 by 10% breaks the uniform step.
    uneven.setEntry(50, uneven.t.getEntry(50) * 1.1f);
    uneven.t.determineSemiScale();
    EXPECT_EQ(uneven.t.getSemiScale(), 1.0f);
    EXPECT_EQ(uneven.t.getSemiPerOct(), 12);

    // A flat table: step ratio 1, and every note is equally far from the
    // octave, so the first one wins.
    Tuning flat;
    for (int n = 0; n < NumTuningNotes; ++n)
        flat.setEntry(n, 100.0f);
    flat.t.determineSemiScale();
    EXPECT_EQ(flat.t.getSemiPerOct(), 1);
    EXPECT_EQ(flat.t.getSemiScale(), 0.0f);

    // Zeros from a hostile chunk never make the scale NaN.
    Tuning zeros;
    for (int n = 0; n < NumTuningNotes; ++n)
        zeros.setEntry(n, 0.0f);
    zeros.t.determineSemiScale();
    // All entries 0 make every step ratio undefined; the scale must still come out finite.
    EXPECT_TRUE(std::isfinite(zeros.t.getSemiScale()));
}
