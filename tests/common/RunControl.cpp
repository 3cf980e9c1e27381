/*
 * Starts test programs as children of this process by fork and execve, with their standard output
 * going to a pipe or a log file, and reports how each ended as a ProgramEnd. runAndSignal reads
 * the pipe until every writer has closed it, and signals the child once, the first time the
 * caller's predicate holds on what has been read so far. For programs left running, the calls go
 * startProgram, then waitForLog (which polls the log file), then waitProgram (which reaps the
 * child). withFileSizeLimit sets a soft file-size limit on this process itself around one call.
 */
#include "tests/common/RunControl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace lftest {

void withFileSizeLimit(size_t bytes, const std::function<void()>& fn) {
    struct rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    // The soft limit alone: the hard one could not be raised again.
    struct rlimit limited = before;
    limited.rlim_cur = bytes;
    // The ignored disposition of SIGXFSZ stays in place after fn returns; only the limit is put
    // back.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    fn();
    setrlimit(RLIMIT_FSIZE, &before);
}

namespace {

// A normal exit sets status and a kill sets signal, so exit(3) gives {3, 0} and SIGKILL gives {-1,
// 9}; a status matching neither keeps both defaults.
ProgramEnd endOf(int status) {
    ProgramEnd end;
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

// The vectors hold pointers into argv and env, so those strings must outlive execve; building
// everything before the fork leaves the child only dup2, execve and _exit to call. args[0] must be
// a path, since execve does no PATH search.
pid_t startWithOutput(const std::vector<std::string>& argv, int outFd, int errFd,
                      const std::vector<std::string>& env = {}) {
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so "PATH=" never matches "PATHX=...". An entry without '=' gives
        // npos + 1 = 0, an empty name that every v matches, so such an entry is dropped whenever
        // env is not empty.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& v : env) replaced = replaced || v.compare(0, name.size(), name) == 0;
        if (!replaced) envp.push_back(*e);
    }
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    // dup2 copies do not carry O_CLOEXEC, so the pipe or log survives the exec as the child's
    // output while the original descriptors close.
    dup2(outFd, STDOUT_FILENO);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

}  // namespace

int runAndInterrupt(const std::vector<std::string>& argv, const std::function<bool(const std::string&)>& interruptWhen,
                    std::string* out, bool* sent) {
    return runAndSignal(argv, interruptWhen, SIGINT, out, sent).status;
}

ProgramEnd runAndSignal(const std::vector<std::string>& argv, const std::function<bool(const std::string&)>& when,
                        int sig, std::string* out, bool* sent, const std::function<void()>& freeze) {
    out->clear();
    *sent = false;
    int fds[2];
    // With O_CLOEXEC on both ends, the child's standard output is the only writer left after the
    // exec, so read sees end of file once the child's output is closed.
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return ProgramEnd();
    pid_t pid = startWithOutput(argv, fds[1], -1);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return ProgramEnd();
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        out->append(buf, static_cast<size_t>(n));
        if (!*sent && when(*out)) {
            if (freeze) {
                // The child stays stopped while freeze inspects its files; sig is sent before
                // SIGCONT so it is already pending when the child resumes.
                kill(pid, SIGSTOP);
                freeze();
            }
            kill(pid, sig);
            if (freeze) kill(pid, SIGCONT);
            *sent = true;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return endOf(status);
}

int startProgram(const std::vector<std::string>& argv, const std::string& logPath,
                 const std::vector<std::string>& env) {
    // The log is opened and truncated before argv is checked. Standard output and standard error
    // share one descriptor and one offset, so their writes interleave in order.
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (argv.empty() || fd < 0) return -1;
    const pid_t pid = startWithOutput(argv, fd, fd, env);
    close(fd);
    return pid;
}

ProgramEnd waitProgram(int pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return ProgramEnd();
    return endOf(status);
}

bool waitForLog(const std::string& logPath, const std::string& text, int pid) {
    for (int i = 0; i < 60000; ++i) {
        // Ended (not reaped, so that waitProgram still sees it); what it
        // wrote before it ended is read after.
        siginfo_t info;
        info.si_pid = 0;
        // A waitid error, such as a pid that is not our child, also counts as ended. Because ended
        // is sampled before the log is read, text the program wrote just before ending is still
        // found.
        const bool ended =
            waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
        std::string log;
        if (FILE* f = fopen(logPath.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
            fclose(f);
        }
        if (log.find(text) != std::string::npos) return true;
        if (ended) return false;
        usleep(1000);
    }
    return false;
}

}  // namespace lftest
