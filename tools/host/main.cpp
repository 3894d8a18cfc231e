// tessel-host: a headless VST 2.4 host for Linux. See Commands.h.
#include "Commands.h"
#include "SaveFile.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Starts the thread that waits for the signals in taken (blocked in every
// thread), removes the saves' temporary files and ends the process by the
// signal that came.
void startSignalWaiter(sigset_t taken)
{
    std::thread([taken] {
        int signal = 0;
        while (::sigwait(&taken, &signal) != 0) {
        }
        SaveFile_c::removeTemporariesAtExit();
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::signal(signal, SIG_DFL);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        ::_exit(128 + signal); // not reached: the signal's default action ends the process
    }).detach();
}

// Ctrl-C, a closed terminal or a kill while the host writes a file would
// leave that file's temporary beside it (a render's is tens of megabytes),
// since the file is written under a temporary name until it is whole
// (SaveFile_c). These signals are blocked here, before any other thread
// exists, so every thread (the plug-in's too) inherits the block; one thread
// waits for them, removes every temporary the host's saves have made, and
// ends the process by the same signal, so the shell sees 128+N. A signal
// handler could not do that soundly: a save makes and renames its temporary
// under a lock, which a handler must not take, and without it a temporary
// made or renamed at that moment would be missed or a finished file's name
// removed. Signals that were ignored when the host started (nohup, a
// background job of a script) stay ignored.
void removeTemporariesOnSignals()
{
    sigset_t taken;
    sigemptyset(&taken);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            sigaddset(&taken, signal);
    }
    if (::pthread_sigmask(SIG_BLOCK, &taken, nullptr) != 0)
        return;
    try {
        startSignalWaiter(taken);
    } catch (...) {
        // Without a thread to wait for them, the signals end the host as
        // they did, rather than not at all.
        ::pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        removeTemporariesOnSignals();
        const std::vector<std::string> args(argv + 1, argv + argc);
        Host::setEditorRunner(&Host::runEditor);
        Host::setPicturesRunner(&Host::runPictures);
        return Host::runHost(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "tessel-host: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "tessel-host: unexpected failure\n";
    }
    return 1;
}
