// lexforge: Lexforge from the command line. It plays the user of the main
// window: opens the project as the system's "open file" request does, types
// the output and base folders when they are given, and chooses the menu
// command; the log goes to standard output as the window shows it.
//
// Exit status: 0 with no failure and no interrupting signal, 1 when a book or
// a source failed (or the run was aborted, interrupted or refused), 2 for a
// usage error or a field the window refused, 3 when the project cannot be
// read, 128 + N when a second signal N ends the program at once.

#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "app/AppDelegate.h"
#include "app/main/projectcommands.h"
#include "app/window/MainStoryboard.h"
#include "app/window/ViewController.h"
#include "foundation/storage/CZOutputFile.h"
#include "platform/UIApplication.h"
#include "platform/UISavePanel.h"
#include "platform/UIThread.h"

namespace {

const char kUsageHead[] =
    "Usage: lexforge build [--output DIR] [--base DIR] PROJECT\n"
    "       lexforge catalog [--output DIR] [--base DIR] PROJECT\n"
    "       lexforge save-as PROJECT NEW.lfx\n";
const char kUsageTail[] =
    "  build         build every book of the project into the output folder,\n"
    "                then write the catalog\n"
    "  catalog       write only the catalog of the project's books\n"
    "  save-as       save the project (.lfx, or the older .lfs) as an XML\n"
    "                project file\n"
    "  PROJECT       a project file: .lfx (XML) or .lfs (key=value)\n"
    "  --output DIR  build into DIR instead of the project's output folder\n"
    "  --base DIR    take DIR as the base folder that \"$(BASE)\" in the\n"
    "                project's paths stands for; without it, the project's own\n"
    "                base folder, or the project file's folder when it has none\n"
    "%s"
    "\n"
    "The log goes to standard output; while a book builds, a progress line goes\n"
    "to standard error when it is a terminal. Ctrl-C (SIGINT), SIGTERM and SIGHUP\n"
    "end the book under way as the Abort command does: the other books are built\n"
    "and the log ends with \"Aborted.\"; a second signal stops at once. Either way\n"
    "the run's temporary files are removed (but for the copy of a movie file that\n"
    "a second signal cuts short, which the next copy of that movie removes), and\n"
    "a run that got such a signal (even as it was ending) never ends with exit\n"
    "status 0.\n"
    "One run at a time uses an output folder: a build or catalog run into a folder\n"
    "that another run uses waits for it to end (\"Waiting for the run using DIR\n"
    "to end\"), and then removes the temporary files a killed run left there.\n"
    "Exit status of build, catalog and save-as: 0 when nothing failed and no\n"
    "signal came, 1 when a book or a source failed (a skipped book included) or\n"
    "the run was aborted or refused (or save-as could not write), 2 for a usage\n"
    "error or a refused field (an empty output folder, an option or project\n"
    "value out of range), 3 when the project cannot be read, 128+N when a second\n"
    "signal N stopped it at once (130 for SIGINT). A run that was not aborted\n"
    "ends its log with \"Done.\" also when something failed: the lines above it\n"
    "name the failures.\n";

void printUsage(FILE* out) {
    fputs(kUsageHead, out);
    fputs(kProjectCommandsSynopsis, out);
    fputs("       lexforge --help\n\n", out);
    fprintf(out, kUsageTail, kProjectCommandsHelp);
}

int usageError(const std::string& text) {
    fprintf(stderr, "lexforge: %s\n", text.c_str());
    printUsage(stderr);
    return 2;
}

struct Options {
    std::string command;
    std::string project;
    std::string target;  // save-as
    std::string output, base;
    bool haveOutput = false, haveBase = false;
};

// 0, -1 for help, -2 for an editing command, or the exit status of a usage error.
int parseArgs(int argc, char** argv, Options* o) {
    if (argc < 2) return usageError("no command given");
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") return -1;
    if (isProjectCommand(cmd)) return -2;
    if (cmd != "build" && cmd != "catalog" && cmd != "save-as") return usageError("unknown command: " + cmd);
    o->command = cmd;
    std::vector<std::string> operands;
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options || a.empty() || a[0] != '-' || a == "-") {
            operands.push_back(a);
            continue;
        }
        if (a == "--help") return -1;
        std::string value;
        size_t eq = a.find('=');
        bool hasValue = eq != std::string::npos;
        if (hasValue) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
        }
        if ((a == "--output" || a == "--base") && cmd != "save-as") {
            if (!hasValue) {
                if (i + 1 >= argc) return usageError(a + " needs a folder");
                value = argv[++i];
            }
            if (a == "--output") {
                o->output = value;
                o->haveOutput = true;
            } else {
                o->base = value;
                o->haveBase = true;
            }
        } else {
            return usageError("unknown option: " + std::string(argv[i]));
        }
    }
    size_t want = cmd == "save-as" ? 2 : 1;
    if (operands.size() != want)
        return usageError(cmd == "save-as" ? "save-as takes PROJECT and NEW.lfx" : "one PROJECT is needed");
    o->project = operands[0];
    if (cmd == "save-as") o->target = operands[1];
    return 0;
}

// Standard output carries the log; standard error the progress line, which
// is cleared before each piece of log text.
std::mutex g_outputLock;
bool g_progressShown = false;

void clearProgressLocked() {
    if (!g_progressShown) return;
    fputs("\r\033[K", stderr);
    g_progressShown = false;
}

// Interrupting signals taken, and the window's parts they act on (set once
// the window is there), under g_signalLock while the signal thread runs.
std::mutex g_signalLock;
int g_interrupts = 0;
AppDelegate* g_delegate = nullptr;
ViewController* g_window = nullptr;

// Asks the run under way to stop as the Abort command does, and a run that
// waits for its output folder to give up the wait. Called with g_signalLock
// held.
void abortRunLocked() {
    if (g_window == nullptr || g_delegate == nullptr) return;
    g_window->stopWaiting();
    g_delegate->doAbort();
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal or session) are taken from
// a signal descriptor, only ever under g_signalLock: by the signal thread the
// moment they come, and by the run where a signal changes its course
// (ViewController::setSignalCheck), so that one sent before that moment
// counts there however busy the machine is. The first aborts the run, a
// second ends the program at once. The book files being written are under
// temporary names: removing them leaves the earlier files whole. SIGUSR1
// sent by the program to the signal thread ends it (see finish).
std::thread g_signalThread;
int g_signalFd = -1;

// Acts on every signal taken from the descriptor; true when the one that
// ends the signal thread was among them. Called with g_signalLock held.
bool takeSignalsLocked() {
    bool stop = false;
    signalfd_siginfo info;
    while (read(g_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGUSR1) {
            if (static_cast<pid_t>(info.ssi_pid) == getpid() &&
                (info.ssi_code == SI_USER || info.ssi_code == SI_TKILL)) {
                stop = true;
                continue;
            }
            // From elsewhere: it ends the program as it would unblocked.
            CZOutputFile::removeTemporaries();
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            signal(SIGUSR1, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
            raise(SIGUSR1);
            _exit(128 + SIGUSR1);
        }
        if (++g_interrupts > 1) {
            CZOutputFile::removeTemporaries();
            _exit(128 + sig);
        }
        abortRunLocked();
    }
    return stop;
}

void signalThread() {
    for (;;) {
        pollfd ready = {g_signalFd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0) continue;
        std::lock_guard<std::mutex> g(g_signalLock);
        if (takeSignalsLocked()) return;
    }
}

// The run's look for signals that came (see setSignalCheck).
void checkSignals() {
    std::lock_guard<std::mutex> g(g_signalLock);
    takeSignalsLocked();
}

// Ends the program with status. A run that got an interrupting signal never
// ends with 0: when the signal came after the run had closed its log, a last
// line says so and the status is 1. The signal thread is ended first, so
// that every signal it took is counted and every other one is still pending
// here; one that comes after this look finds the status chosen.
[[noreturn]] void finish(int status) {
    if (g_signalThread.joinable()) {
        pthread_kill(g_signalThread.native_handle(), SIGUSR1);
        g_signalThread.join();
    }
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool signalled = g_interrupts > 0 || sigismember(&pending, SIGINT) == 1 ||
                           sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGHUP) == 1;
    if (status == 0 && signalled) {
        std::lock_guard<std::mutex> out(g_outputLock);
        clearProgressLocked();
        fputs("Interrupted after the run ended: its output is as the log above says.\n", stdout);
        status = 1;
    }
    std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    int rc = parseArgs(argc, argv, &opt);
    if (rc == -1) {
        printUsage(stdout);
        return 0;
    }
    if (rc == -2) {
        for (int i = 2; i < argc; ++i)
            if (std::strcmp(argv[i], "--help") == 0) {
                printUsage(stdout);
                return 0;
            }
        return runProjectCommand(std::vector<std::string>(argv + 1, argv + argc));
    }
    if (rc != 0) return rc;

    // Every thread started from here on inherits the blocked signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A log whose reader is gone (the session closed) is no reason to stop:
    // writes to it fail, and the run ends as the signals above say.
    signal(SIGPIPE, SIG_IGN);
    g_signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (g_signalFd < 0) {
        perror("lexforge: signalfd");
        return 1;
    }
    g_signalThread = std::thread(signalThread);

    UIApplication app;
    AppDelegate delegate;
    app.setDelegate(&delegate);
    registerMainStoryboard();
    ViewController vc(&app);
    vc.textView.setInsertObserver([](const std::string& text) {
        std::lock_guard<std::mutex> g(g_outputLock);
        clearProgressLocked();
        fwrite(text.data(), 1, text.size(), stdout);
        fflush(stdout);
    });
    vc.loadViewIfNeeded();
    vc.setSignalCheck(checkSignals);
    {
        std::lock_guard<std::mutex> g(g_signalLock);
        g_delegate = &delegate;
        g_window = &vc;
    }

    const std::string project = absolutePath(opt.project);
    int status = -1;
    std::thread waiter;
    app.performOnMainThread([&] {
        delegate.applicationOpenFile(&app, project);
        if (!vc.lastOpenSucceeded()) {
            status = 3;
            app.terminate();
            return;
        }
        if (opt.command == "save-as") {
            std::string target = absolutePath(opt.target);
            UISavePanel::setAnswerSource([target](const UISavePanel&, std::string* path) {
                *path = target;
                return true;
            });
            delegate.saveDocumentAs();
            UISavePanel::setAnswerSource(nullptr);
            status = vc.lastSaveSucceeded() ? 0 : 1;
            app.terminate();
            return;
        }
        if (opt.haveBase)
            vc.basePath.setStringValue(absolutePath(opt.base));
        else if (vc.basePath.stringValue().empty())
            vc.basePath.setStringValue(folderOf(project));
        if (opt.haveOutput) vc.outputPath.setStringValue(opt.output.empty() ? "" : absolutePath(opt.output));
        vc.makeFirstResponder(nullptr);
        if (opt.command == "build") {
            delegate.doMake();
            // A signal that came before the run started (which clears the
            // abort) reaches it now.
            std::lock_guard<std::mutex> g(g_signalLock);
            if (g_interrupts > 0) abortRunLocked();
        } else {
            delegate.doMakeCatalog();
        }
        if (vc.firstResponder() == &vc.outputPath) {
            fprintf(stderr, "lexforge: the output folder (field outputPath) is empty: give --output DIR\n");
            status = 2;
            app.terminate();
            return;
        }
        // A build goes on on its own thread; the log lines it sends are
        // queued before the end of the loop.
        waiter = std::thread([&app] {
            UIThread::joinAll();
            app.terminate();
        });
    });

    // Progress while the loop runs. The end of the run wakes the watcher at
    // once, so that a short build does not wait out its last pause.
    bool stop = false;
    std::mutex stopLock;
    std::condition_variable stopped;
    const bool terminal = isatty(STDERR_FILENO) != 0;
    std::thread watcher([&] {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(stopLock);
                if (stopped.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop; })) break;
            }
            int percent = 0;
            std::string book;
            if (terminal && vc.runProgress(&percent, &book) && !book.empty()) {
                std::lock_guard<std::mutex> g(g_outputLock);
                fprintf(stderr, "\r\033[K%s %3d%%", book.c_str(), percent);
                fflush(stderr);
                g_progressShown = true;
            }
        }
    });

    app.run();
    if (waiter.joinable()) waiter.join();
    {
        std::lock_guard<std::mutex> lock(stopLock);
        stop = true;
    }
    stopped.notify_all();
    watcher.join();
    {
        std::lock_guard<std::mutex> g(g_outputLock);
        clearProgressLocked();
    }
    fflush(stdout);
    if (status >= 0) finish(status);
    RunResult run = vc.lastRun();
    if (run.refused && !run.refusedField.empty()) {
        fprintf(stderr, "lexforge: the value of field %s is refused\n", run.refusedField.c_str());
        finish(2);
    }
    finish((!run.finished || run.aborted || run.failures > 0) ? 1 : 0);
}
