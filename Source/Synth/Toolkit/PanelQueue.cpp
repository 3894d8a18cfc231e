#include "PanelQueue.h"

#include "OsLib.h"

#include <chrono>
#include <cstdio>
#include <utility>

PanelQueue_c::~PanelQueue_c()
{
    stop();
}

void PanelQueue_c::tell(std::string title, std::string message)
{
    told.add(title, message);
    queue(Panel_t{std::move(title), std::move(message), false, {}, {}, {}, nullptr});
}

bool PanelQueue_c::ask(std::string message, std::string title, std::function<void(bool)> answered)
{
    return queue(Panel_t{std::move(title), std::move(message), true, std::move(answered), {}, {}, nullptr});
}

bool PanelQueue_c::choose(ShowFile_t show, std::function<void(const Tool::Disk::Path_c&)> chosen,
                          const void* asker)
{
    if (!show)
        return false;
    return queue(Panel_t{"File Dialog", "", false, {}, std::move(show), std::move(chosen), asker});
}

void PanelQueue_c::closeFor(const void* asker)
{
    if (!asker)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(waiting, [asker](const Panel_t& p) { return p.asker == asker; });
    std::erase_if(answers, [asker](const Answer_t& a) { return a.asker == asker; });
    if (showing && showingAsker == asker && !showingClosed) {
        // The program is closed by the panel thread, which alone signals its
        // group (before it reaps it); one not started yet is not started.
        showingClosed = true;
        running.store(OsLib_c::DialogClosing);
    }
}

bool PanelQueue_c::queue(Panel_t panel)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (stopped || waiting.size() >= MaxWaiting) {
        lock.unlock();
        std::fprintf(stderr, "%s: %s [not shown]\n", panel.title.c_str(), panel.message.c_str());
        return false;
    }
    waiting.push_back(std::move(panel));
    if (!worker.joinable())
        worker = std::thread([this] { run(); });
    wake.notify_one();
    return true;
}

void PanelQueue_c::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopped || !waiting.empty(); });
        if (stopped)
            return;
        Panel_t panel = std::move(waiting.front());
        waiting.pop_front();
        showing = true;
        showingAsker = panel.asker;
        showingClosed = false;
        // A panel closed alone before this one leaves the close request
        // behind; stop's request stays (the loop ends before a next panel).
        running.store(0);
        lock.unlock();
        // No lock of anybody's is held while the user looks at the panel.
        std::function<void()> answer;
        if (panel.showFile) {
            Tool::Disk::Path_c path = panel.showFile(&running);
            if (panel.chosen)
                answer = [chosen = std::move(panel.chosen), path = std::move(path)] { chosen(path); };
        } else {
            const bool yes = OsLib_c::showPanel(panel.title.c_str(), panel.message.c_str(), panel.ask, &running);
            if (panel.ask && panel.answered)
                answer = [answered = std::move(panel.answered), yes] { answered(yes); };
        }
        lock.lock();
        showing = false;
        if (answer && !stopped && !showingClosed)
            answers.push_back(Answer_t{panel.asker, std::move(answer)});
        showingAsker = nullptr;
        wake.notify_all();
    }
}

void PanelQueue_c::deliverAnswers()
{
    for (;;) {
        std::function<void()> answer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopped || answers.empty())
                return;
            answer = std::move(answers.front().run);
            answers.pop_front();
        }
        // Outside the queue's lock: what the answer does may raise a panel.
        answer();
    }
}

void PanelQueue_c::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        waiting.clear();
        answers.clear();
    }
    wake.notify_all();
    if (!worker.joinable() || worker.get_id() == std::this_thread::get_id())
        return;
    {
        // A panel on screen would keep the thread for as long as the user
        // lets it stand: its program is told to close, and ends its whole
        // process group within about a second whatever the program does; a
        // program not started yet is not started.
        std::unique_lock<std::mutex> lock(mutex);
        running.store(OsLib_c::DialogClosing);
        wake.wait(lock, [this] { return !showing; });
    }
    worker.join();
}

bool PanelQueue_c::busy() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return showing || !waiting.empty() || !answers.empty();
}

std::uint64_t PanelQueue_c::toldCount() const
{
    return told.count();
}

bool PanelQueue_c::toldMessage(std::uint64_t k, Told_t& out) const
{
    KeptMessages_c::Message_t kept;
    if (!told.at(k, kept))
        return false;
    out = Told_t{std::move(kept.title), std::move(kept.text)};
    return true;
}

bool PanelQueue_c::waitShown(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return stopped || (!showing && waiting.empty()); });
}
