// One run at a time in a folder. A run names the folders it writes into and
// those it only reads; acquire takes an advisory lock (flock) on each of
// them, exclusive for a folder written into and shared for one read, and a
// shared lock on every folder above them, so that a run writing into a
// folder also keeps out every run that works anywhere below it, and runs
// that work side by side in different folders do not meet. The locks are
// taken on the folders themselves: no lock file is left in an output for a
// reader or a compressor to find, and the kernel drops the locks of a run
// that dies, killed or not, so that nothing stale ever blocks a later run.
// Every run takes its folders in one order (by their real paths), so two
// runs waiting for each other's folders cannot both wait for ever.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CFolderLock {
public:
    CFolderLock() = default;
    ~CFolderLock() { release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // A folder the run writes into (writes) or only reads. A folder that
    // does not exist is not locked.
    void addFolder(const std::string& path, bool writes);
    // Takes the locks, waiting while another run holds a lock that keeps
    // this one out. waiting (when set) is called once, with the folder,
    // when the run has to wait; stop (when set) is asked every tenth of a
    // second while it waits, and when it answers true the run gives up:
    // false, and nothing is held.
    bool acquire(const std::function<void(const std::string&)>& waiting = nullptr,
                 const std::function<bool()>& stop = nullptr);
    // With the locks held, no running run owns a temporary file (of the
    // book writer or of the compressor) below a folder held exclusively:
    // each is what a killed run left. Removes those in the given folders
    // (the folders the run writes into, at any depth below a folder held
    // exclusively; not the folders below them), by names only a run makes
    // (CZOutputFile::isTemporaryName); the number removed. A folder that
    // is not below one held exclusively (its lock could not be taken, or a
    // symbolic link leads out of it) is left alone.
    int removeLeftovers(const std::vector<std::string>& folders);
    // The log line that says how many leftovers were removed (no newline).
    static std::string leftoversLine(int removed);
    // A folder the run writes into that acquire could not lock because its
    // file system takes no locks: the run goes on there unguarded.
    struct Unlocked {
        std::string path;  // real path
        int error;         // the reason flock gave (an errno value)
    };
    const std::vector<Unlocked>& unlocked() const { return m_unlocked; }
    // The log line that says so (no newline): the user learns that another
    // run is not kept out, and that leftovers there are not removed.
    static std::string unlockedLine(const Unlocked& folder);
    // Every folder wanted names (not yet acquired) is one this lock was
    // given, with as strong a lock: holding this one keeps out whatever
    // holding wanted would.
    bool covers(const CFolderLock& wanted) const;
    // Drops every lock.
    void release();

private:
    struct Folder {
        std::string path;  // real path
        bool writes;
    };
    std::vector<Folder> m_folders;
    std::vector<int> m_held;             // descriptors of the folders locked
    std::vector<std::string> m_written;  // folders held exclusively (real paths)
    std::vector<Unlocked> m_unlocked;    // folders written into that could not be locked
};
