// A file dialog that an editor control opened ends with the editor: closing
// the editor while the dialog is up ends the dialog program's whole process
// group, a dialog queued behind it never shows, and nothing the user could
// still pick reaches the instrument, while the editor is closed or after it
// opens again. A "zenity" of the test's own on the PATH stands in for the
// dialog: it shows until the test releases it and then picks a file that
// would change the instrument. The dialog program and the editor's close run
// on different threads (the panel thread, the host's), so ThreadSanitizer
// runs it too.
#include "FileMenus.h"
#include "SampleFileBytes.h"
#include "TestSupport.h"
#include "VelaEditorPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The stand-in dialog: each run logs a line, writes its process id (its
// group's id), shows until the release file exists and then picks the file
// given. Settings and data folders of the test's own.
struct StandInDialog
{
    explicit StandInDialog(const std::string& pick)
    {
        TestSupport::writeFile(dir.file("zenity"),
                               "#!/bin/sh\necho \"$1\" >> '" + log() + "'\necho $$ > '" + pidFile() + ".part'\nmv '" +
                                   pidFile() + ".part' '" + pidFile() + "'\nn=0\nwhile [ ! -e '" + releaseFile() +
                                   "' ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\necho '" + pick +
                                   "'\nexit 0\n");
        ::chmod(dir.file("zenity").c_str(), 0755);
    }
    std::string log() const { return dir.file("log"); }
    std::string pidFile() const { return dir.file("pid"); }
    std::string releaseFile() const { return dir.file("release"); }
    int runs() const
    {
        std::ifstream in(log());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
    // The process group of the dialog on screen, once it is up (0: none
    // came up within ten seconds).
    int waitUp() const
    {
        int pgid = 0;
        TestSupport::eventually([&] { return static_cast<bool>(std::ifstream(pidFile()) >> pgid) && pgid > 0; },
                                std::chrono::seconds(10));
        return pgid;
    }
    void release() const { TestSupport::writeFile(releaseFile(), ""); }

    TestSupport::TempDir dir;
    TestSupport::ScopedEnv path{"PATH", (dir.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()};
    TestSupport::ScopedEnv display{"DISPLAY", ":97"};
    TestSupport::ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    TestSupport::ScopedEnv data{"XDG_DATA_HOME", dir.file("data").c_str()};
};

// Everything a pick could change: every entry's value, text and path, and
// the whole bank's chunk.
std::string instrumentState(VelaEditorPlayer& p)
{
    Vela_c& vela = p.player.plugin();
    std::ostringstream s;
    for (int i = 0; i < VelaEditor_c::NumEdits; ++i) {
        Vdx::String_c text;
        Tool::Disk::Path_c path;
        vela.getParaString(i, &text);
        vela.getParaPath(i, &path);
        s << i << " " << vela.getParameterEdited(i) << " " << text.c_str() << " " << path.getString() << "\n";
    }
    void* chunk = nullptr;
    const intptr_t bytes = p.player.call(effGetChunk, 0, 0, &chunk);
    if (chunk && bytes > 0)
        s << std::string(static_cast<const char*>(chunk), static_cast<size_t>(bytes));
    return s.str();
}

// A click as the host delivers it, inside one of its calls: the engine
// timer's editor idle (which takes over while the test waits on a dialog)
// never draws the editor meanwhile.
bool clickFileButton(VelaEditorPlayer& p, int entry)
{
    Synth::HostCallScope host(p.player.plugin());
    auto* button = dynamic_cast<CFileDialog4Vx*>(p.editor->getRecord(entry).control);
    if (!button)
        return false;
    CPoint where = button->getViewSize().getTopLeft();
    button->onMouseDown(where, kLButton);
    return button->isPressed();
}

} // namespace

TEST(EditorDialogThreads, ClosingTheEditorEndsEveryDialogItsControlsOpenedAndNoPickArrives)
{
    struct Case
    {
        const char* what;
        int entry;      // the button whose dialog is on screen at the close
        const char* pick; // the file it would pick (in the test's folder)
    };
    const Case cases[] = {
        {"import a program", 620, "Bass FM Punch.fxp"},
        {"export the program", 619, "Exported.fxp"},
        {"load a sample into slot 1", 714, "Kick.wav"},
        {"load a sample into slot 4", 717, "Kick.wav"},
        {"load a multisample zone's sample", 807, "Kick.wav"},
        {"load a multisample zone's sample, memory 2", 808, "Kick.wav"},
        {"load a table into slot 1", 746, "Kick.wav"},
        {"load a table into slot 4", 749, "Kick.wav"},
        {"trim slot 1's sample", 623, "Trimmed.wav"},
        {"trim slot 4's table", 630, "Trimmed.wav"},
        {"set the start-up program", 966, "Bass FM Punch.fxp"},
        {"load a tuning", 701, "Just.tun"},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        TestSupport::TempDir files;
        const std::string pick = files.file(c.pick);
        StandInDialog dialog(pick);
        {
            // Files a pick would load: a program whose volume differs, a
            // short sample, a tuning.
            VelaPlayer maker;
            maker.plugin().setParameter(134, 0.3f); // "Main Volume"
            maker.plugin().exportPatch(0, Tool::Disk::Path_c(files.file("Bass FM Punch.fxp").c_str()));
            using namespace SampleBytes;
            TestSupport::writeFile(files.file("Kick.wav"),
                                   wavFile(riffChunk("fmt ", fmtBody(1, 1, 48000, 16)) +
                                           riffChunk("data", std::string(4800, '\x20'))));
            TestSupport::writeFile(files.file("Just.tun"), "[Tuning]\nnote 69=450\n");
        }
        const bool pickExisted = std::filesystem::exists(pick);
        VelaEditorPlayer p;
        ASSERT_NE(p.editor, nullptr);
        const std::string before = instrumentState(p);

        ASSERT_TRUE(clickFileButton(p, c.entry)) << "the button " << c.entry << " opens its dialog";
        const int pgid = dialog.waitUp();
        ASSERT_GT(pgid, 0) << "the stand-in dialog came up";
        // Should the close fail, the stand-in does not outlive the test.
        const std::shared_ptr<void> cleanup(nullptr, [pgid](void*) {
            if (!TestSupport::liveMembers(pgid).empty())
                ::kill(-pgid, SIGKILL);
        });
        // Another button's dialog waits behind it.
        ASSERT_TRUE(clickFileButton(p, cases[(k + 1) % std::size(cases)].entry));

        p.player.call(effEditClose);
        TestSupport::eventually([&] { return TestSupport::liveMembers(pgid).empty(); }, std::chrono::seconds(10));
        EXPECT_EQ(TestSupport::liveMembers(pgid), std::vector<int>{}) << "a process of the dialog's group is left";

        // The user picks now: nothing is there to answer, and the dialog
        // that waited never shows.
        dialog.release();
        EXPECT_TRUE(p.player.plugin().getPanels().waitShown(10000));
        for (int round = 0; round < 3; ++round)
            p.player.call(effIdle);
        EXPECT_EQ(dialog.runs(), 1) << "only the first dialog ever showed";
        EXPECT_TRUE(instrumentState(p) == before) << "nothing changed while the editor is closed";

        ASSERT_EQ(p.player.call(effEditOpen, 0, 0, VelaEditorPlayer::noWindow()), 1);
        for (int round = 0; round < 3; ++round)
            p.idle();
        EXPECT_TRUE(instrumentState(p) == before) << "nor once it is open again";
        EXPECT_EQ(std::filesystem::exists(pick), pickExisted) << "no file was written";
    }
}
