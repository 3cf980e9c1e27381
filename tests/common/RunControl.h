// Running code and programs under conditions a test sets: a file-size limit
// that makes writes fail, and an interrupt sent at a point of a program's
// output.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lftest {

// Runs fn while this process may not make files larger than bytes (writes
// past it fail with EFBIG instead of raising SIGXFSZ); the limit is lifted
// again afterwards.
void withFileSizeLimit(size_t bytes, const std::function<void()>& fn);

// Runs the program argv[0] with arguments argv[1..], its standard output
// read into *out as it comes; SIGINT is sent to it once, the first time
// interruptWhen(*out) is true. *sent tells whether it was. Returns the exit
// status, or -1 when the program did not exit normally.
int runAndInterrupt(const std::vector<std::string>& argv, const std::function<bool(const std::string&)>& interruptWhen,
                    std::string* out, bool* sent);

// How a program ended: its exit status (-1 when it did not exit), or the
// signal that ended it (0 when none).
struct ProgramEnd {
    int status = -1;
    int signal = 0;
};
// As runAndInterrupt, with the signal sig sent instead of SIGINT. When
// freeze is set, the program is stopped (SIGSTOP) while freeze runs, at the
// moment the signal is due, and the signal is sent after it: so a test can
// look at the moment it chose (a temporary file being written) before the
// program goes on.
ProgramEnd runAndSignal(const std::vector<std::string>& argv, const std::function<bool(const std::string&)>& when,
                        int sig, std::string* out, bool* sent, const std::function<void()>& freeze = nullptr);

// Starts the program argv[0] with arguments argv[1..], its standard output
// and standard error into the file logPath, and env ("NAME=VALUE") added
// to its environment; -1 when it cannot be started.
int startProgram(const std::vector<std::string>& argv, const std::string& logPath,
                 const std::vector<std::string>& env = {});
// Waits for a program startProgram started.
ProgramEnd waitProgram(int pid);
// Waits until the log logPath of the program pid (started by startProgram)
// holds text: true. False when the program ended without writing it, or
// after a minute; the program is left to waitProgram either way.
bool waitForLog(const std::string& logPath, const std::string& text, int pid);

}  // namespace lftest
