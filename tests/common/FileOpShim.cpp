/*
 * Checks a trace from the file-operation shim for renames and hard links that were not made
 * durable. unsyncedRenames splits each trace line at tabs, then, for every three-field rename or
 * link, looks back for an fsync of the source's canonical path and forward for an fsync of the
 * destination folder's real path. realPath resolves links with realpath and keeps the given path
 * when that fails.
 */
#include "tests/common/FileOpShim.h"

#include <stdlib.h>

#include "foundation/pathutil.h"

namespace lftest {

namespace {

// n tabs give n+1 fields, so "fsync\t/a/b" gives {"fsync", "/a/b"} and an empty line gives {""}.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        parts.push_back(line.substr(from, tab - from));
    parts.push_back(line.substr(from));
    return parts;
}

// A path as the kernel names it: its folder's real path and its name.
std::string canonical(const std::string& path) {
    return realPath(pathFolder(path)) + "/" + pathFileName(path);
}

}  // namespace

std::string realPath(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r ? r : path;
    free(r);
    return out;
}

std::string unsyncedRenames(const std::string& trace, std::vector<std::string>* renamed) {
    std::vector<std::vector<std::string>> ops;
    for (const std::string& line : linesOf(trace)) ops.push_back(splitTabs(line));
    std::string problems;
    for (size_t i = 0; i < ops.size(); ++i) {
        // Only rename and link lines with exactly three fields are checked; fsync lines have two
        // fields and are matched below.
        if (ops[i].size() != 3 || (ops[i][0] != "rename" && ops[i][0] != "link")) continue;
        const std::string temp = canonical(ops[i][1]);
        const std::string folder = realPath(pathFolder(ops[i][2]));
        renamed->push_back(pathFileName(ops[i][2]));
        bool dataSynced = false, folderSynced = false;
        // The data fsync has to come earlier in the trace, and is matched against the source's
        // canonical form rather than its path as written.
        for (size_t j = 0; j < i; ++j)
            if (ops[j].size() == 2 && ops[j][0] == "fsync" && ops[j][1] == temp) dataSynced = true;
        // The folder fsync has to come later, and is compared with the folder's resolved path.
        for (size_t j = i + 1; j < ops.size(); ++j)
            if (ops[j].size() == 2 && ops[j][0] == "fsync" && ops[j][1] == folder) folderSynced = true;
        if (!dataSynced) problems += ops[i][2] + ": renamed before its data was synced\n";
        if (!folderSynced) problems += ops[i][2] + ": its folder was not synced after the rename\n";
    }
    return problems;
}

}  // namespace lftest
