// PanelQueue_c: messages, questions and file choices to the user, shown one
// after another
// on a thread of the queue's own, so that whoever raises one never waits for
// the user. A host call, the idle work and every holder of an engine lock
// queue their panel and go on; the panel thread holds no lock of anybody's
// while a panel is up.
//
// A question's answer (and a file choice's path) comes back through
// deliverAnswers(), which the owner
// calls from its own idle work (the engine: SynthIdle, under its lock), so
// what the answer does runs where the rest of the engine's work runs, never
// on the panel thread.
//
// A file choice may name who asked for it (a window): when that one goes,
// closeFor ends its choices, so no answer arrives for something that is gone.
//
// Every message told is also kept, the last ToldMessagesKept of them, with
// the count of all: a tool that plays the instrument without a user (the
// headless host, through the tooling channel) reads what the user would
// have been told, such as a file that did not load.
//
// Threads: tell, ask, choose and closeFor from any thread but the audio
// thread; deliverAnswers from the owner's idle thread; stop (and the
// destructor) from the owner's closing thread. The panel thread starts with
// the first panel.
#pragma once

#include "Capacities.h"
#include "KeptMessages.h"
#include "Path.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class PanelQueue_c
{
public:
    // Panels waiting beyond this many (a full command ring's worth) are not
    // queued; they go to the standard error stream instead.
    static constexpr std::size_t MaxWaiting = CmdBufferSize;

    PanelQueue_c() = default;
    ~PanelQueue_c();
    PanelQueue_c(const PanelQueue_c&) = delete;
    PanelQueue_c& operator=(const PanelQueue_c&) = delete;

    // Shows a file dialog on the panel thread and answers the chosen path;
    // running (when not null) is handed to OsLib_c::runDialog, so that stop
    // can close the dialog program.
    using ShowFile_t = std::function<Tool::Disk::Path_c(std::atomic<int>* running)>;

    // A message with an "OK" button; returns at once.
    void tell(std::string title, std::string message);
    // A question with "Yes" and "No"; returns at once. answered(yes) runs
    // later inside deliverAnswers, once the user answered (a panel that
    // cannot be shown answers No). Never called after stop. False when the
    // question was not queued (stopped or too many waiting): answered will
    // never run.
    bool ask(std::string message, std::string title, std::function<void(bool)> answered);
    // A file choice; returns at once. show runs on the panel thread with no
    // lock of the caller's held; chosen(path) runs later inside
    // deliverAnswers (the empty path: cancelled). Never called after stop,
    // nor once closeFor(asker) ended the choice. False when not queued:
    // chosen will never run. asker: who asked (null: nobody in particular).
    bool choose(ShowFile_t show, std::function<void(const Tool::Disk::Path_c&)> chosen,
                const void* asker = nullptr);
    // The file choices asker asked for end: the one on screen is closed (its
    // program's whole group ends within about a second, as at stop), the
    // waiting ones are dropped, and none of their answers is delivered.
    // Returns at once: the panel thread closes the program. Nothing for a
    // null asker.
    void closeFor(const void* asker);
    // Runs what the answers given so far do, in the order they were given.
    void deliverAnswers();
    // The panel on screen is closed, the waiting ones are dropped without
    // their answers, and the thread ends. Nothing is queued afterwards.
    void stop();
    // Panels waiting or showing, and answers not delivered yet.
    bool busy() const;
    // A message tell was given.
    struct Told_t
    {
        std::string title;
        std::string message;
    };
    // How many messages tell was given since the queue was made.
    std::uint64_t toldCount() const;
    // Message k of them (0 the first); false when k is not kept: not told
    // yet, or older than the last ToldMessagesKept.
    bool toldMessage(std::uint64_t k, Told_t& out) const;
    // Waits up to timeoutMs until every panel queued so far was shown and
    // closed; true when they were. For tests and tools, never the engine.
    bool waitShown(int timeoutMs);

private:
    struct Panel_t
    {
        std::string title;
        std::string message;
        bool ask = false;
        std::function<void(bool)> answered;
        // Set for a file choice (title and message then stay empty).
        ShowFile_t showFile;
        std::function<void(const Tool::Disk::Path_c&)> chosen;
        const void* asker = nullptr;
    };
    struct Answer_t
    {
        const void* asker = nullptr;
        std::function<void()> run;
    };

    bool queue(Panel_t panel);
    void run();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Panel_t> waiting;
    // What the answers given so far do, bound to their answers.
    std::deque<Answer_t> answers;
    // The last messages told, and how many were told in all.
    KeptMessages_c told;
    bool showing = false;
    // Who asked for the panel on screen, and whether closeFor closed it.
    const void* showingAsker = nullptr;
    bool showingClosed = false;
    bool stopped = false;
    std::thread worker;
    // The panel program on screen (its process id), 0 when none;
    // OsLib_c::DialogClosing once stop asked it (and any later one) to
    // close, or closeFor asked it alone (the next panel starts from 0).
    std::atomic<int> running{0};
};
