/*
 * Parses a program's definition text into a ProgramDefinition. Each non-comment line is a sample
 * declaration, a play line, a level line, an allow line, or else an entry "INDEX NAME = VALUE"
 * whose value is a whole number, a quoted text or a step pattern. Faults are collected with their
 * line numbers instead of stopping the parse, so one pass reports every bad line; after the lines,
 * each text ending in .wav or .WAV must name a declared sample. Helpers derive program names from
 * file stems, check them, order them as the preset list does, list definition files, and put a
 * comment after an entry line.
 */
#include "ProgramText.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Bank {

namespace {

// Step levels: 0 a rest, 1..127 a note of that level, 128 a tie.
constexpr int MaxStepLevel = 128;
// The value byte of every step ('=': value 60, which the steps keep).
constexpr char StepValueByte = '=';
// The pattern text: two header bytes, then value and level byte per step.
constexpr int PatternSteps = 128;
// The header the instrument shows for a fresh pattern: step 0, 16 steps.
constexpr char ShownStepByte = 1;
constexpr char ShownLengthByte = 17;

std::string trimmed(const std::string& s)
{
    // Carriage returns are trimmed along with blanks, since the file is read in binary mode and
    // getline leaves the '\r' of each CRLF line end.
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// A quoted text starting at s[at] == '"': the text up to the next '"' (no
// escapes: sample names never hold a quote). npos when unterminated.
size_t readQuoted(const std::string& s, size_t at, std::string& out)
{
    // Returns the index just past the closing quote.
    const size_t end = s.find('"', at + 1);
    if (end == std::string::npos)
        return std::string::npos;
    out = s.substr(at + 1, end - at - 1);
    return end + 1;
}

// What follows a value: nothing, or a comment.
bool onlyCommentAfter(const std::string& s, size_t at)
{
    // `at` past the end is clamped so substr does not throw; nothing left counts as only a
    // comment.
    const std::string rest = trimmed(s.substr(std::min(at, s.size())));
    return rest.empty() || rest[0] == '#';
}

// Whole numbers separated by blanks from s[at] up to the end or a '#';
// `end` is where they stopped. False on anything else.
bool readNumbers(const std::string& s, size_t at, std::vector<int>& numbers, size_t& end)
{
    const char* p = s.data() + at;
    const char* last = s.data() + s.size();
    for (;;) {
        while (p < last && (*p == ' ' || *p == '\t'))
            ++p;
        if (p == last || *p == '#' || *p == '\r')
            break;
        int n = 0;
        const auto [next, ec] = std::from_chars(p, last, n);
        // Each number must end at a blank, tab, carriage return or the line end: "64 #" stops at
        // the comment but "64#" fails. Negative numbers pass here and are range-checked by the
        // callers.
        if (ec != std::errc() || next == p || (next < last && *next != ' ' && *next != '\t' && *next != '\r'))
            return false;
        numbers.push_back(n);
        p = next;
    }
    // `end` is written only on success; numbers are appended to whatever `numbers` already holds.
    end = static_cast<size_t>(p - s.data());
    return true;
}

// Gets the untrimmed line. For "12 Volume = 90 # loud" it stores index 12, name "Volume" and value
// 90; the name runs up to the first '=', so it can hold no '='. On any fault one error is added
// and the entry is dropped.
void parseEntry(const std::string& line, int lineNumber, ProgramDefinition& def, std::vector<TextError>& errors)
{
    auto fail = [&](const std::string& why) { errors.push_back({lineNumber, why}); };
    Entry e;
    e.line = lineNumber;
    const char* first = line.data();
    const char* last = line.data() + line.size();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    const auto [afterIndex, ec] = std::from_chars(first, last, e.index);
    if (ec != std::errc() || afterIndex == first)
        return fail("an entry starts with its external index");
    if (e.index < 0 || e.index >= ExternalEntries)
        return fail("external index " + std::to_string(e.index) + " is outside 0.." +
                    std::to_string(ExternalEntries - 1));
    // Rejects an index run into the name, such as "12Volume".
    if (afterIndex < last && *afterIndex != ' ' && *afterIndex != '\t')
        return fail("a blank must follow the index");
    const size_t nameStart = static_cast<size_t>(afterIndex - line.data());
    const size_t equals = line.find('=', nameStart);
    if (equals == std::string::npos)
        return fail("entry " + std::to_string(e.index) + " has no '='");
    e.name = trimmed(line.substr(nameStart, equals - nameStart));
    if (e.name.empty())
        return fail("entry " + std::to_string(e.index) + " has no parameter name");
    size_t at = line.find_first_not_of(" \t", equals + 1);
    if (at == std::string::npos)
        return fail("entry " + std::to_string(e.index) + " has no value");
    if (line[at] == '"') {
        e.isText = true;
        at = readQuoted(line, at, e.text);
        if (at == std::string::npos)
            return fail("entry " + std::to_string(e.index) + ": unterminated text");
    } else if (line.compare(at, 5, "steps") == 0) {
        std::vector<int> levels;
        if (!readNumbers(line, at + 5, levels, at) || levels.empty())
            return fail("entry " + std::to_string(e.index) + ": steps are levels 0.." + std::to_string(MaxStepLevel));
        for (int level : levels)
            if (level < 0 || level > MaxStepLevel)
                return fail("entry " + std::to_string(e.index) + ": step level " + std::to_string(level) +
                            " is outside 0.." + std::to_string(MaxStepLevel));
        e.isText = true;
        e.isSteps = true;
        e.text = stepPatternText(levels);
    } else {
        const char* v = line.data() + at;
        const auto [afterValue, vec] = std::from_chars(v, last, e.value);
        if (vec != std::errc() || afterValue == v)
            return fail("entry " + std::to_string(e.index) + ": the value is a whole number or a quoted text");
        // Unlike readNumbers, a '#' directly after the value is accepted.
        if (afterValue < last && *afterValue != ' ' && *afterValue != '\t' && *afterValue != '#')
            return fail("entry " + std::to_string(e.index) + ": the value is a whole number or a quoted text");
        at = static_cast<size_t>(afterValue - line.data());
    }
    if (!onlyCommentAfter(line, at))
        return fail("entry " + std::to_string(e.index) + ": unexpected text after the value");
    def.entries.push_back(std::move(e));
}

void parsePlay(const std::string& line, int lineNumber, ProgramDefinition& def, std::vector<TextError>& errors)
{
    Entry e;
    e.line = lineNumber;
    e.name = "play";
    size_t end = 0;
    // The line is already trimmed and starts with "play", so the keys are read from index 4 on.
    const size_t at = line.find("play") + 4;
    if (!readNumbers(line, at, e.keys, end) || e.keys.empty())
        return errors.push_back({lineNumber, "play is followed by MIDI keys 0..127"});
    for (int key : e.keys)
        if (key < 0 || key > 127)
            return errors.push_back({lineNumber, "key " + std::to_string(key) + " is outside 0..127"});
    def.entries.push_back(std::move(e));
}

void parseSample(const std::string& body, int lineNumber, ProgramDefinition& def, std::vector<TextError>& errors)
{
    std::string name;
    const size_t at = body.find_first_not_of(" \t");
    if (at == std::string::npos || body[at] != '"')
        return errors.push_back({lineNumber, "a sample is named in quotes: sample \"NAME.wav\""});
    const size_t after = readQuoted(body, at, name);
    if (after == std::string::npos)
        return errors.push_back({lineNumber, "unterminated sample name"});
    if (!onlyCommentAfter(body, after))
        return errors.push_back({lineNumber, "unexpected text after the sample name"});
    if (name.empty() || name.find('/') != std::string::npos)
        return errors.push_back({lineNumber, "a sample is named by its file name alone"});
    // A sample declared twice is kept once.
    if (std::find(def.samples.begin(), def.samples.end(), name) == def.samples.end())
        def.samples.push_back(name);
}

// A decimal number in seconds, as the "level" lines give them.
bool readSeconds(std::istringstream& in, double& seconds)
{
    std::string word;
    // A word starting with '#' is a comment, which counts as no seconds.
    if (!(in >> word) || word[0] == '#')
        return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds);
    // The whole word must be the number, so "1.5" passes but "1.5s" and negative values fail.
    return ec == std::errc() && end == word.data() + word.size() && seconds >= 0.0;
}

// Nothing but a comment left in the stream.
bool onlyComment(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    rest = trimmed(rest);
    return rest.empty() || rest[0] == '#';
}

void parseLevel(const std::string& line, int lineNumber, ProgramDefinition& def, std::vector<TextError>& errors)
{
    auto fail = [&](const std::string& why) { errors.push_back({lineNumber, why}); };
    // Skips the word "level"; the next word says which level line it is.
    std::istringstream in(line.substr(5));
    std::string where;
    in >> where;
    CheckNotes& c = def.check;
    if (c.line != 0)
        return fail("a second level line (the first is line " + std::to_string(c.line) + ")");
    // The line number is recorded before the values are checked, so even a faulty first level line
    // makes a second one an error.
    c.line = lineNumber;
    if (where == "hold") {
        // "level hold 3" sets 3 seconds; the value must lie above 0 and at most
        // MaxLevelHoldSeconds, with only a comment after it.
        if (!readSeconds(in, c.levelHoldSeconds) || c.levelHoldSeconds <= 0.0 ||
            c.levelHoldSeconds > MaxLevelHoldSeconds || !onlyComment(in))
            return fail("level hold is followed by the seconds middle C is held (up to " +
                        std::to_string(static_cast<int>(MaxLevelHoldSeconds)) + ")");
    } else {
        fail("a level line is \"level hold SECONDS\"");
    }
}

void parseAllow(const std::string& line, int lineNumber, ProgramDefinition& def, std::vector<TextError>& errors)
{
    const size_t at = line.find_first_not_of(" \t", 5);
    const std::string rule = "mono-loss";
    if (at == std::string::npos || line.compare(at, rule.size(), rule) != 0)
        return errors.push_back({lineNumber, "only the mono rule can be waived: allow mono-loss \"REASON\""});
    const size_t quote = line.find_first_not_of(" \t", at + rule.size());
    std::string reason;
    const size_t after = quote == std::string::npos || line[quote] != '"' ? std::string::npos
                                                                           : readQuoted(line, quote, reason);
    if (after == std::string::npos || trimmed(reason).empty() || !onlyCommentAfter(line, after))
        return errors.push_back({lineNumber, "allow mono-loss is followed by its reason in quotes"});
    // The reason is stored trimmed, and a later allow line replaces an earlier one.
    def.check.monoLossReason = trimmed(reason);
}

char lowered(char c)
{
    // ASCII only, independent of the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

ProgramDefinition parseProgramText(const std::string& name, const std::string& text, std::vector<TextError>& errors)
{
    ProgramDefinition def;
    def.name = name;
    std::string why;
    if (!isUsableProgramName(name, why))
        errors.push_back({0, "program name \"" + name + "\": " + why});
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#')
            continue;
        // A keyword counts only when a blank or the line end follows it, so a line such as
        // "player" goes to parseEntry and fails there for lacking an index.
        if (t.rfind("sample", 0) == 0 && (t.size() == 6 || t[6] == ' ' || t[6] == '\t'))
            parseSample(t.substr(6), lineNumber, def, errors);
        else if (t.rfind("play", 0) == 0 && (t.size() == 4 || t[4] == ' ' || t[4] == '\t'))
            parsePlay(t, lineNumber, def, errors);
        else if (t.rfind("level", 0) == 0 && (t.size() == 5 || t[5] == ' ' || t[5] == '\t'))
            parseLevel(t, lineNumber, def, errors);
        else if (t.rfind("allow", 0) == 0 && (t.size() == 5 || t[5] == ' ' || t[5] == '\t'))
            parseAllow(t, lineNumber, def, errors);
        else
            parseEntry(line, lineNumber, def, errors);
    }
    // A text naming a sample must name one the program declares, so a
    // reader of the file sees every sample it needs at its top.
    for (const Entry& e : def.entries) {
        if (!e.isText || e.text.empty())
            continue;
        // The whole text is compared with the declared names, so a path with a folder never
        // matches.
        const std::string ext = std::filesystem::path(e.text).extension().string();
        const bool looksLikeSample = ext == ".wav" || ext == ".WAV";
        if (looksLikeSample && std::find(def.samples.begin(), def.samples.end(), e.text) == def.samples.end())
            errors.push_back({e.line, "\"" + e.text + "\" is not declared with a sample line"});
    }
    // Reported only when nothing else failed, so a file whose every line was rejected shows those
    // errors alone.
    if (def.entries.empty() && errors.empty())
        errors.push_back({0, "the program changes nothing from the default program"});
    return def;
}

ProgramDefinition readProgramFile(const std::string& path, std::vector<TextError>& errors)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        errors.push_back({0, "cannot read " + path});
        // An unreadable file still yields a definition named after its path, with no samples,
        // entries or checks.
        return ProgramDefinition{programNameOf(path), {}, {}, {}};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseProgramText(programNameOf(path), text.str(), errors);
}

// Writes two header bytes, then a value byte and a level byte for each of the 128 steps: 258
// bytes. The levels repeat, so {100, 0} puts 100 on even steps and a rest on odd ones, and an
// empty list gives rests throughout.
std::string stepPatternText(const std::vector<int>& levels)
{
    std::string text;
    text += ShownStepByte;
    text += ShownLengthByte;
    for (int k = 0; k < PatternSteps; ++k) {
        const int level = levels.empty() ? 0 : levels[static_cast<size_t>(k) % levels.size()];
        text += StepValueByte;
        // Levels are clamped to 0..128 and stored one higher, so a rest is byte 1 and a tie byte
        // 129.
        text += static_cast<char>(std::clamp(level, 0, MaxStepLevel) + 1);
    }
    return text;
}

std::string programNameOf(const std::string& path)
{
    // The file name without folder or extension: "bank/Bass A.txt" gives "Bass A".
    return std::filesystem::path(path).stem().string();
}

bool isUsableProgramName(const std::string& name, std::string& why)
{
    if (name.empty())
        return why = "empty", false;
    if (name.size() > ProgramNameChars)
        return why = "longer than " + std::to_string(ProgramNameChars) + " characters", false;
    for (char c : name) {
        // Bytes above 0x7E fail either way: as negative values when char is signed, by the upper
        // bound when it is not.
        if (c < 0x20 || c > 0x7E)
            return why = "only printable ASCII characters", false;
        if (c == '/' || c == '\\')
            return why = "no '/' or '\\' (a file name)", false;
    }
    if (name.front() == '.' || name.front() == ' ' || name.back() == ' ')
        return why = "starts with '.' or a blank or ends with a blank", false;
    return true;
}

bool programNameLess(const std::string& a, const std::string& b)
{
    // The list sorts file names with their extension, which all presets
    // share, so "Bass A 2" comes before "Bass A" (a blank sorts before '.').
    const std::string x = a + ".fxp";
    // Comparing "Bass A 2.fxp" with "Bass A.fxp", index 6 holds ' ' (0x20) against '.' (0x2E), so
    // the blank sorts first.
    const std::string y = b + ".fxp";
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        // Case is ignored, and through signed char any byte above 0x7F sorts before every ASCII
        // character.
        const auto cx = static_cast<signed char>(lowered(x[i]));
        const auto cy = static_cast<signed char>(lowered(y[i]));
        if (cx != cy)
            return cx < cy;
    }
    if (x.size() != y.size())
        return x.size() < y.size();
    // Names equal but for case fall back to the byte order, in which upper case comes first.
    return x < y;
}

std::vector<std::string> listDefinitionFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable folder give an empty list instead of
    // an exception; the extension must match DefinitionExtension exactly.
    for (const auto& item : std::filesystem::directory_iterator(folder, ec))
        if (item.is_regular_file(ec) && item.path().extension() == DefinitionExtension)
            files.push_back(item.path().string());
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return programNameLess(programNameOf(a), programNameOf(b)); });
    return files;
}

std::string withComment(const std::string& line, const std::string& comment)
{
    std::vector<TextError> errors;
    ProgramDefinition probe;
    // Lines that are not a valid entry, play and level lines among them, come back unchanged.
    parseEntry(line, 1, probe, errors);
    if (!errors.empty() || probe.entries.empty())
        return line;
    // The value ends where the comment starts; a text value may hold '#'.
    const size_t equals = line.find('=');
    size_t at = line.find_first_not_of(" \t", equals + 1);
    if (line[at] == '"') {
        at = line.find('"', at + 1) + 1;
    } else {
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '#')
            ++at;
    }
    // A line that already carries a comment after its value is left as it is.
    if (line.find('#', at) != std::string::npos)
        return line;
    std::string out = line.substr(0, at);
    // An empty comment drops whatever followed the value, trailing blanks included.
    if (comment.empty())
        return out;
    // Comments start in one column where the entry allows it.
    constexpr size_t CommentColumn = 41;
    // Blanks pad the value to 41 characters so "# " starts at offset 41; a longer value gets a
    // single blank before it.
    out += std::string(out.size() < CommentColumn ? CommentColumn - out.size() : 1, ' ');
    return out + "# " + comment;
}

} // namespace Bank
