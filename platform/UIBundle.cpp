#include "platform/UIBundle.h"

#include "foundation/pathutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

// Built on the first call and shared by every later caller.
UIBundle& UIBundle::mainBundle() {
    static UIBundle bundle;
    return bundle;
}

UIBundle::UIBundle() {
    const char* env = std::getenv("LF_RESOURCES");
    // A non-empty LF_RESOURCES overrides the lookup next to the executable.
    if (env && *env) {
        m_path = env;
    } else {
        std::vector<char> exe(4096);
        // readlink writes no terminating zero, so the string takes its length from n; if the call
        // fails, the path is empty.
        ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
        std::string self = n > 0 ? std::string(exe.data(), static_cast<size_t>(n)) : std::string();
        m_path = resourceFolderFor(pathFolder(self, PathSeparators::kSlashOnly));
    }
    while (m_path.size() > 1 && m_path.back() == '/') m_path.pop_back();
}

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string UIBundle::resourceFolderFor(const std::string& exeDir) {
    const std::string beside = pathJoin(exeDir, "resources");
#ifdef LF_INSTALLED_RESOURCES
    // Each leading ".." takes the last folder off exeDir (the root's "/"
    // stays).
    std::string dir = exeDir, rel = LF_INSTALLED_RESOURCES;
    while (rel.compare(0, 3, "../") == 0 && pathFileNameStart(dir, PathSeparators::kSlashOnly) > 1) {
        dir = pathDirName(dir, PathSeparators::kSlashOnly);
        rel.erase(0, 3);
    }
    const std::string installed = pathJoin(dir, rel);
    // The installed folder is used only if "resources" next to the executable is missing and the
    // installed one exists. Otherwise the folder next to the executable is returned, even if it
    // does not exist.
    if (!isFolder(beside) && isFolder(installed)) return installed;
#endif
    return beside;
}

std::string UIBundle::pathForResource(const std::string& name) const {
    std::string path = pathJoin(m_path, name);
    struct stat st;
    // The result is empty unless the path is a regular file, after symbolic links are followed.
    return (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? path : std::string();
}
