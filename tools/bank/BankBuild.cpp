/*
 * Turns program definitions into presets and checks that they hold. Each definition is read and
 * its samples checked. It is then applied entry by entry to a fresh plug-in instance in its own
 * work folder, and read back to find values that later entries moved. It is exported as a preset,
 * imported into a second fresh instance and read back again. The applied and found reading vectors
 * always hold one Reading per definition entry, in the same order. finalWrites picks which of them
 * must agree, keyed by entry and by the zone page in force. measureDefinitions builds into a work
 * folder, copies the result into a start-up folder and hears each program by its sorted position,
 * while annotateDefinitions writes each number entry's display back into its file.
 */
#include "BankBuild.h"

#include "Audition.h"
#include "Measure.h"
#include "PluginSession.h"
#include "Sandbox.h"
#include "SaveFile.h"
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

namespace fs = std::filesystem;

namespace Bank {

namespace {

// The selector entries: the zone page and the shown zone of the two
// multisample memories, which page the zone entries after them.
constexpr int FirstSelectorEntry = 937;
constexpr int LastSelectorEntry = 942;

// How long each key of a "play" line is held, in seconds.
constexpr double PlayedKeySeconds = 0.1;

// Inclusive at both ends, so 937 through 942 gives six selector entries.
bool isSelector(int index)
{
    return index >= FirstSelectorEntry && index <= LastSelectorEntry;
}

// Only spaces are trimmed, not tabs, and an empty or all-space string gives an empty one; "  ab "
// has first 2 and last 3, so substr(2, 2) gives "ab".
std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// ASCII letters only; used so extensions and sample stems compare regardless of case.
std::string lowered(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The display is trimmed so padding does not show in the change report; sameReading never compares
// displays.
Reading readingOf(const Tooling::Request& answer)
{
    Reading r;
    r.ok = true;
    r.isText = answer.isText != 0;
    r.value = answer.value;
    r.text = answer.text;
    r.display = trimmed(answer.display);
    return r;
}

// A failed get yields a default Reading and the error text is dropped.
Reading read(PluginSession& s, const Entry& e)
{
    Tooling::Request answer;
    std::string error;
    if (!s.get(e.index, answer, error))
        return Reading{};
    return readingOf(answer);
}

// A number with display "On" and value 64 is shown as "64 (On)"; a blank display shows the number
// alone.
std::string shown(const Reading& r)
{
    if (!r.ok)
        return "(unreadable)";
    if (r.isText)
        return "\"" + r.text + "\"";
    return std::to_string(r.value) + (r.display.empty() ? "" : " (" + r.display + ")");
}

// The sample a text value names, when the definition declares it.
std::string resolveSample(const ProgramDefinition& def, const std::string& text, const std::string& folder)
{
    // A text that is not among the declared samples passes through unchanged, so other text
    // entries are never turned into paths.
    if (std::find(def.samples.begin(), def.samples.end(), text) == def.samples.end())
        return text;
    return fs::absolute(fs::path(folder) / text).string();
}

// Removes the presets and raw samples a previous build left in the bank
// folder, so a renamed program leaves no stale preset behind.
void clearBankFolder(const std::string& folder)
{
    // Errors from listing or removing land in ec and are ignored; a missing folder removes
    // nothing, and ".FXP" matches as well as ".fxp".
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string ext = lowered(item.path().extension().string());
        if (item.is_regular_file() && (ext == ".fxp" || ext == ".d4t" || ext == ".d4u"))
            fs::remove(item.path(), ec);
    }
}

// The file path is kept for error messages and for annotation, which rewrites that file.
struct Parsed
{
    std::string file;
    ProgramDefinition def;
};

// Reads every definition (or those named in options.only); false when any
// has errors, each printed with its file and line.
bool readDefinitions(const BuildOptions& o, std::vector<Parsed>& parsed, std::ostream& out)
{
    // Every file is read even after an error so all problems print at once; a definition with
    // errors is still pushed, but the false return stops callers before it is used.
    bool ok = true;
    for (const std::string& file : listDefinitionFiles(o.definitions)) {
        const std::string name = programNameOf(file);
        // The filter matches the name taken from the file name, not the name inside the
        // definition.
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), name) == o.only.end())
            continue;
        std::vector<TextError> errors;
        ProgramDefinition def = readProgramFile(file, errors);
        for (const TextError& e : errors) {
            out << file << ":" << e.line << ": " << e.message << "\n";
            ok = false;
        }
        for (const std::string& sample : def.samples)
            if (!fs::is_regular_file(fs::path(o.samples) / sample)) {
                out << file << ": the sample \"" << sample << "\" is not in " << o.samples << "\n";
                ok = false;
            }
        parsed.push_back({file, std::move(def)});
    }
    // Also fails when an `only` filter matched no file.
    if (parsed.empty()) {
        out << "no program definitions (*" << DefinitionExtension << ") in " << o.definitions << "\n";
        ok = false;
    }
    return ok;
}

bool openFresh(PluginSession& s, const BuildOptions& o, const std::string& name, std::ostream& out)
{
    std::string error;
    Sandbox box((fs::path(o.work) / name).string());
    if (!box.ok()) {
        out << box.error() << "\n";
        return false;
    }
    if (!s.open(o.plugin, error)) {
        out << error << "\n";
        return false;
    }
    return true;
}

// Which entries hold the value the program keeps: the last write of each
// entry, where a zone entry counts once per page its selectors gave it.
// Earlier writes (a mode switched through "Learn" to "Play") were meant to
// be overwritten.
std::vector<bool> finalWrites(const ProgramDefinition& def)
{
    // Keys combine the entry index with the selector values seen so far. Writing entry 950 with
    // 937=1, then 937=2, then 950 again gives keys "950 937=1" and "950 937=2", so both writes of
    // 950 are final. A selector's key is its index alone, so only its last write is final, and a
    // text write to a selector leaves the page map unchanged.
    std::vector<bool> final(def.entries.size(), false);
    std::map<int, int> selectors;
    std::map<std::string, size_t> last;
    for (size_t i = 0; i < def.entries.size(); ++i) {
        const Entry& e = def.entries[i];
        if (e.isPlay())
            continue;
        // A selector is one value whatever page it was written on.
        std::string key = std::to_string(e.index);
        if (!isSelector(e.index))
            for (const auto& [index, value] : selectors)
                key += " " + std::to_string(index) + "=" + std::to_string(value);
        last[key] = i;
        if (isSelector(e.index) && !e.isText)
            selectors[e.index] = e.value;
    }
    // Each key keeps the index of its last write, and only those indices are marked.
    for (const auto& [key, i] : last)
        final[i] = true;
    return final;
}

// Compares readings and prints what changed; the number of changes.
int reportChanges(const ProgramDefinition& def, const std::vector<Reading>& applied,
                  const std::vector<Reading>& found, const char* stage, std::ostream& out)
{
    int changes = 0;
    const std::vector<bool> final = finalWrites(def);
    // Bounded by the shortest vector, so short readings cannot be overrun.
    for (size_t i = 0; i < def.entries.size() && i < applied.size() && i < found.size(); ++i) {
        if (!final[i] || sameReading(applied[i], found[i]))
            continue;
        const Entry& e = def.entries[i];
        out << "  " << def.name << ": line " << e.line << ", entry " << e.index << " " << e.name << " " << stage
            << ": applied " << shown(applied[i]) << ", found " << shown(found[i]) << "\n";
        ++changes;
    }
    return changes;
}

} // namespace

bool sameReading(const Reading& applied, const Reading& found)
{
    // Checked in order: kind mismatch, exact number, exact text, step pattern equal past its
    // header, then file stems. The last lets an absolute applied path "/bank/Kick.wav" match a
    // found "kick.wav", as long as both texts carry an extension.
    if (applied.ok != found.ok || applied.isText != found.isText)
        return false;
    if (!applied.isText)
        return applied.value == found.value;
    if (applied.text == found.text)
        return true;
    // A step pattern's first bytes show where the sequencer stands.
    if (applied.text.size() == found.text.size() && applied.text.size() > StepPatternHeaderBytes &&
        applied.text.compare(StepPatternHeaderBytes, std::string::npos, found.text, StepPatternHeaderBytes) == 0)
        return true;
    const fs::path a(applied.text), b(found.text);
    return a.has_extension() && b.has_extension() && lowered(a.stem().string()) == lowered(b.stem().string());
}

bool applyDefinition(PluginSession& s, const ProgramDefinition& def, const std::string& samplesFolder,
                     std::vector<Reading>& applied, std::vector<std::string>& errors)
{
    std::string name = def.name;
    // Pads with NULs to at least ProgramNameChars + 1 bytes, so the buffer handed to the host call
    // has room for that many characters and a terminator; a longer name is kept whole.
    name.resize(std::max(name.size(), ProgramNameChars + 1), '\0');
    s.host().dispatch(effSetProgramName, 0, 0, name.data());
    applied.clear();
    // A play line or a failed read still pushes a Reading, keeping applied aligned with
    // def.entries for finalWrites and readBack.
    for (const Entry& e : def.entries) {
        if (e.isPlay()) {
            // One key after another, each held a moment, as fingers would.
            for (int key : e.keys) {
                // Each key is held 0.1 s at velocity 100 in a render of 0.2 s, so it is released
                // before the next key starts.
                s.play({{key, 100, 0.0, PlayedKeySeconds}}, 2.0 * PlayedKeySeconds);
                s.idle();
            }
            applied.push_back(Reading{});
            continue;
        }
        const std::string where = "line " + std::to_string(e.line) + ", entry " + std::to_string(e.index) + ": ";
        Tooling::Request answer;
        std::string error;
        if (!s.get(e.index, answer, error)) {
            errors.push_back(where + error);
            applied.push_back(Reading{});
            continue;
        }
        // The entry's own name, or for the editor's unnamed entries the
        // name of the parameter behind it.
        const std::string own = trimmed(answer.name);
        // An empty or "-" name counts as unnamed.
        const std::string theirs = own.empty() || own == "-" ? trimmed(answer.parameterName) : own;
        // Name and kind mismatches are recorded, but the write is still attempted so every problem
        // of the line is reported.
        if (theirs != e.name)
            errors.push_back(where + "the plug-in calls it \"" + theirs + "\", not \"" + e.name + "\"");
        if ((answer.isText != 0) != e.isText)
            errors.push_back(where + (e.isText ? "a number entry, given a text" : "a text entry, given a number"));
        const bool written = e.isText ? s.setText(e.index, resolveSample(def, e.text, samplesFolder), answer, error)
                                      : s.setValue(e.index, e.value, answer, error);
        if (!written)
            errors.push_back(where + error);
        // Records what the plug-in answered after the write, not the definition's value, so later
        // comparisons use the plug-in's own rounding and display.
        applied.push_back(written ? readingOf(answer) : Reading{});
    }
    // Any recorded error, even a name mismatch alone, makes the definition fail.
    return errors.empty();
}

std::vector<Reading> readBack(PluginSession& s, const ProgramDefinition& def, const std::vector<Reading>& applied)
{
    // The selectors as the program holds them, read before the replay below
    // moves them.
    std::map<int, Reading> held;
    // Only the first occurrence of each selector is read, before any setValue below changes it.
    for (const Entry& e : def.entries)
        if (isSelector(e.index) && !held.count(e.index))
            held[e.index] = read(s, e);
    std::vector<Reading> found;
    for (size_t i = 0; i < def.entries.size(); ++i) {
        const Entry& e = def.entries[i];
        if (e.isPlay()) {
            found.push_back(Reading{});
            continue;
        }
        // A selector's found value is the one read before the replay. Other entries are read after
        // the selectors were set back to the values applied at their point, so each zone entry is
        // read on the page it was written on.
        found.push_back(isSelector(e.index) ? held[e.index] : read(s, e));
        // Page the zone entries after it as they were when written.
        if (isSelector(e.index) && i < applied.size() && applied[i].ok) {
            Tooling::Request answer;
            std::string error;
            s.setValue(e.index, applied[i].value, answer, error);
        }
    }
    return found;
}

int buildBank(const BuildOptions& o, std::ostream& out)
{
    std::vector<Parsed> parsed;
    if (!readDefinitions(o, parsed, out))
        return 1;
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (!fs::is_directory(o.out)) {
        out << "cannot make the bank folder " << o.out << "\n";
        return 1;
    }
    // Cleared only on a full build, so building a few named programs leaves the other presets in
    // place.
    if (o.only.empty())
        clearBankFolder(o.out);

    int failed = 0, unstuck = 0;
    for (const Parsed& p : parsed) {
        const ProgramDefinition& def = p.def;
        // Named after the program name, not the definition file, and made absolute for the export
        // and import calls.
        const std::string preset = fs::absolute(fs::path(o.out) / (def.name + ".fxp")).string();
        std::vector<Reading> applied;
        {
            PluginSession s;
            if (!openFresh(s, o, "apply", out))
                return 1;
            std::vector<std::string> errors;
            if (!applyDefinition(s, def, o.samples, applied, errors)) {
                for (const std::string& e : errors)
                    out << p.file << ": " << e << "\n";
                ++failed;
                // Skips export and load for this program and continues with the next.
                continue;
            }
            s.idle(4);
            unstuck += reportChanges(def, applied, readBack(s, def, applied), "after the later entries", out);
            std::string error;
            if (!s.exportPreset(preset, error) || !fs::is_regular_file(preset)) {
                out << def.name << ": not exported to " << preset << (error.empty() ? "" : ": " + error) << "\n";
                ++failed;
                continue;
            }
        }
        // A second fresh instance loads the stored preset, so its read-back shows what survives
        // storing and loading.
        PluginSession t;
        if (!openFresh(t, o, "load", out))
            return 1;
        std::string error;
        if (!t.importPreset(preset, error)) {
            out << def.name << ": " << preset << " did not load: " << error << "\n";
            ++failed;
            continue;
        }
        t.idle(4);
        unstuck += reportChanges(def, applied, readBack(t, def, applied), "after store and load", out);
        out << "built " << def.name << " (" << def.entries.size() << " entries)\n";
    }
    // Programs counted as failed are those that did not apply, export or load; values that did not
    // stick are reported separately but still make the result 1.
    out << parsed.size() - static_cast<size_t>(failed) << " of " << parsed.size() << " programs written to " << o.out;
    if (unstuck)
        out << "; " << unstuck << " value(s) did not stick";
    out << "\n";
    return failed || unstuck ? 1 : 0;
}

// Prints one tab-separated line per entry from 0 to ExternalEntries - 1: the index, the name, then
// the value, range and display, or the quoted text.
int listEntries(const std::string& plugin, const std::string& work, std::ostream& out)
{
    BuildOptions o;
    o.plugin = plugin;
    o.work = work;
    PluginSession s;
    if (!openFresh(s, o, "entries", out))
        return 1;
    for (int i = 0; i < ExternalEntries; ++i) {
        Tooling::Request e;
        std::string error;
        if (!s.get(i, e, error)) {
            out << i << "\t(" << error << ")\n";
            continue;
        }
        const std::string own = trimmed(e.name);
        // The same naming rule as applyDefinition, so names listed here are the ones a definition
        // must use.
        out << i << "\t" << (own.empty() || own == "-" ? trimmed(e.parameterName) : own) << "\t";
        if (e.isText)
            out << "\"" << e.text << "\"\ttext";
        else
            out << e.value << "\t" << e.low << ".." << e.high << "\t" << trimmed(e.display);
        out << "\n";
    }
    return 0;
}

namespace {

// The channel count and rate come from the audio; the frame count is taken as that of the audio.
bool writeWav(const std::string& path, const Audio& a, std::string& error)
{
    Host::WavWriter_c wav;
    if (!wav.open(path, static_cast<int>(a.channels.size()), static_cast<int>(a.rate), error))
        return false;
    std::vector<const float*> pointers;
    for (const auto& c : a.channels)
        pointers.push_back(c.data());
    if (!wav.write(pointers.data(), static_cast<int>(a.frames())))
        return error = "cannot write " + path, false;
    return wav.finish(error);
}

} // namespace

namespace {

// Each definition applied to a fresh instance in turn, handed to `use`
// (the session, the definition, the values read back); a definition that
// does not apply is reported and skipped. 0 when all applied.
template <class Use>
int forEachApplied(const BuildOptions& o, const char* work, std::ostream& out, Use use)
{
    // A failed plug-in open ends the whole run with 1. A definition that does not apply, or for
    // which `use` returns false, counts as failed and the loop continues.
    std::vector<Parsed> parsed;
    if (!readDefinitions(o, parsed, out))
        return 1;
    int failed = 0;
    for (const Parsed& p : parsed) {
        PluginSession s;
        if (!openFresh(s, o, work, out))
            return 1;
        std::vector<Reading> applied;
        std::vector<std::string> errors;
        if (!applyDefinition(s, p.def, o.samples, applied, errors)) {
            for (const std::string& e : errors)
                out << p.file << ": " << e << "\n";
            ++failed;
            continue;
        }
        s.idle(4);
        if (!use(s, p, applied))
            ++failed;
    }
    return failed ? 1 : 0;
}

} // namespace

int measureDefinitions(const BuildOptions& o, const std::string& wavFolder, std::ostream& out)
{
    // The definitions become presets as the bank's build makes them, and
    // each is heard as the bank's check hears it: chosen by a host program
    // change from the start-up folder, in fresh instances, with the same
    // renders and rules. So measure and check give the same figures.
    std::vector<Parsed> parsed;
    if (!readDefinitions(o, parsed, out))
        return 1;
    const fs::path work(o.work);
    std::error_code ec;
    // The built folder is emptied first so no preset from an earlier run is copied into the
    // start-up folder.
    fs::remove_all(work / "built", ec);
    BuildOptions b = o;
    b.out = (work / "built").string();
    b.work = (work / "build").string();
    std::ostringstream built;
    // The build's output is kept and printed only when it fails; values that did not stick also
    // fail it and stop the measure.
    if (buildBank(b, built) != 0) {
        out << built.str();
        return 1;
    }
    Sandbox box((work / "hear").string());
    std::string error;
    if (!box.ok() || !copyBankFiles(b.out, box.startupFolder(), error)) {
        out << (box.ok() ? error : box.error()) << "\n";
        return 1;
    }
    std::vector<std::string> names;
    for (const Parsed& p : parsed)
        names.push_back(p.def.name);
    // The index handed to hearProgram is the program's position in this programNameLess order,
    // which is how its program change picks the program from the start-up folder.
    std::sort(names.begin(), names.end(), programNameLess);
    int failed = 0;
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const auto p = std::find_if(parsed.begin(), parsed.end(),
                                    [&](const Parsed& q) { return q.def.name == names[static_cast<size_t>(i)]; });
        Renders r;
        const Hearing h = hearProgram(o.plugin, i, p->def.name, p->def.check, &r);
        if (!h.error.empty()) {
            out << "FAIL " << p->def.name << ": " << h.error << "\n";
            ++failed;
            continue;
        }
        const bool ok = h.broken.empty() && h.difference.empty();
        failed += ok ? 0 : 1;
        // Brightness is the chord render's spectral centroid, truncated to whole hertz.
        out << (ok ? "ok   " : "FAIL ") << p->def.name << ": " << describe(h.figures) << ", brightness "
            << static_cast<int>(spectralCentroidHz(r.chord)) << " Hz\n";
        for (const std::string& rule : h.broken)
            out << "     " << rule << "\n";
        if (!h.difference.empty())
            out << "     two fresh instances render it differently (" << h.difference << ")\n";
        if (!wavFolder.empty()) {
            fs::create_directories(wavFolder, ec);
            const std::pair<const char*, const Audio*> parts[] = {
                {" note and chord.wav", &r.noteThenChord}, {" chord.wav", &r.chord}, {" phrase.wav", &r.phrase},
                {" long note.wav", &r.longNote}};
            // A render with no frames (no phrase, or no long note) is not written, and a failed
            // write ends the whole run with 1.
            for (const auto& [suffix, audio] : parts)
                if (audio->frames() > 0 &&
                    !writeWav((fs::path(wavFolder) / (p->def.name + suffix)).string(), *audio, error)) {
                    out << error << "\n";
                    return 1;
                }
        }
    }
    return failed ? 1 : 0;
}

int annotateDefinitions(const BuildOptions& o, std::ostream& out)
{
    return forEachApplied(o, "annotate", out, [&](PluginSession&, const Parsed& p, const std::vector<Reading>& applied) {
        // Read in binary mode, line by line; each line is joined back with "\n", so the written
        // file always ends with a newline.
        std::ifstream in(p.file, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        for (size_t i = 0; i < p.def.entries.size(); ++i) {
            const Entry& e = p.def.entries[i];
            // Only number entries whose line lies within the file get a comment.
            if (e.isText || e.isPlay() || e.line < 1 || static_cast<size_t>(e.line) > lines.size())
                continue;
            // A display that only repeats the number says nothing more.
            const std::string& shown = applied[i].display;
            // A value of 13 shown as "13" adds nothing, while one shown as "1/16" gets that
            // display added to its line by withComment.
            if (!shown.empty() && shown != std::to_string(applied[i].value))
                lines[static_cast<size_t>(e.line - 1)] = withComment(lines[static_cast<size_t>(e.line - 1)], shown);
        }
        std::string text, why;
        for (const std::string& line : lines)
            text += line + "\n";
        if (!SaveFile_c::saveWhole(p.file, text.data(), text.size(), SaveFile_c::Special::Refuse, &why)) {
            out << "cannot write " << p.file << ": " << why << "\n";
            return false;
        }
        return true;
    });
}

} // namespace Bank
