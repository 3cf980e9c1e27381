// The environment that loads the file-operation shim (tests/common/
// fileopshim.c) into a program, the lines of what it or the program wrote,
// and the check of its trace that every file put in place was synced.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace lftest {

// LD_PRELOAD of shim, the operations below under counted, and extra
// ("NAME=VALUE") after them.
inline std::vector<std::string> fileOpShimEnv(const char* shim, const std::string& under,
                                              const std::vector<std::string>& extra) {
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + shim, "LF_SHIM_UNDER=" + under};
#if defined(__SANITIZE_ADDRESS__)
    // The shim comes before the sanitizer's runtime in the list of libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
#endif
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The lines of text, without their "\n" or "\r\n".
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

// The path with its links resolved (the path itself when that fails).
std::string realPath(const std::string& path);

// The renames and hard links of a trace (LF_SHIM_TRACE) whose data was not
// synced before them, or whose folder was not synced after them, one line
// each ("" when none); the final names they gave in *renamed.
std::string unsyncedRenames(const std::string& trace, std::vector<std::string>* renamed);

}  // namespace lftest
