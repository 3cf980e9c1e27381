/* A test-only preload library (LD_PRELOAD) that watches a program's file
 * operations on paths below a folder and acts at an exact one of them, so
 * that a test cuts a run short at a chosen moment instead of a timed guess.
 *
 * The operations are "open" (open, openat, creat, fopen, mkstemp and
 * friends), "unlink" (unlink, unlinkat, remove) and "rename" (rename,
 * renameat, renameat2). The kind of file is the last part of the path (of
 * the new name for a rename); temporary names ".lexforge-XXXXXX" and
 * ".packwell-XXXXXX" are one kind each, ".lexforge-*" and ".packwell-*".
 *
 * Environment:
 *   LF_SHIM_UNDER   only paths that begin with this text count (required)
 *   LF_SHIM_LOG     a file that gets one line "OP<TAB>KIND" per operation
 *                   that counts, in order
 *   LF_SHIM_AT      "OP:KIND:N": act at the N-th such operation (from 1);
 *                   "N": at the N-th operation that counts, whatever it is;
 *                   several of these separated by "," act at each
 *   LF_SHIM_SIGNAL  the signal sent to the process there (default SIGKILL);
 *                   "A,B": A at the first action, B at the later ones (two
 *                   signals of one number sent close together may arrive
 *                   as one)
 *   LF_SHIM_WHEN    "before" or "after" (default) the operation is done
 *   LF_SHIM_HOLD    milliseconds the operation waits after the last target
 *                   of LF_SHIM_AT acted (before it returns), so that what
 *                   the signal starts elsewhere in the program happens
 *                   while the operation is between its call and its return
 *   LF_SHIM_TRACE   a file that gets the whole paths of the renames, hard
 *                   links and syncs, in order: "rename<TAB>FROM<TAB>TO",
 *                   "link<TAB>FROM<TAB>TO" (link and linkat) and
 *                   "fsync<TAB>PATH" (fsync and fdatasync, of a file or a
 *                   folder)
 *   LF_SHIM_NOFLOCK an errno value: flock on a file or folder below
 *                   LF_SHIM_UNDER fails with it, as on a file system that
 *                   takes no locks
 *   LF_SHIM_NOLINK  an errno value: a hard link made below LF_SHIM_UNDER
 *                   fails with it, as on a file system without hard links
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* Operations that counted, and per target of LF_SHIM_AT those it matched. */
#define MAX_TARGETS 16
static long g_all;
static long g_seen[MAX_TARGETS];
static int g_acted;
static void traceRename(const char* from, const char* to);
static void traceLink(const char* from, const char* to);

static void* real(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

/* The kind of the file at path: its last part, temporary names as one,
 * and "OUTPUT" for the folder LF_SHIM_UNDER names. */
static void kindOf(const char* path, char* out, size_t size) {
    const char* under = getenv("LF_SHIM_UNDER");
    size_t n = strlen(path), u = strlen(under);
    while (n > 1 && path[n - 1] == '/') --n;
    while (u > 1 && under[u - 1] == '/') --u;
    if (n == u && strncmp(path, under, n) == 0) {
        snprintf(out, size, "OUTPUT");
        return;
    }
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    if (strncmp(name, ".lexforge-", 10) == 0)
        name = ".lexforge-*";
    else if (strncmp(name, ".packwell-", 10) == 0)
        name = ".packwell-*";
    snprintf(out, size, "%s", name);
}

static int counts(const char* path) {
    const char* under = getenv("LF_SHIM_UNDER");
    return path != NULL && under != NULL && *under != 0 && strncmp(path, under, strlen(under)) == 0;
}

static void logLine(const char* op, const char* kind) {
    const char* log = getenv("LF_SHIM_LOG");
    if (log == NULL || *log == 0) return;
    char line[512];
    int n = snprintf(line, sizeof line, "%s\t%s\n", op, kind);
    if (n <= 0) return;
    if ((size_t)n >= sizeof line) n = sizeof line - 1;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) < 0) {
    }
    close(fd);
}

/* 1 when target (one entry of LF_SHIM_AT, len bytes) is this operation;
 * seen counts the operations it matched. */
static int matches(const char* target, size_t len, const char* op, const char* kind, long* seen) {
    char want[300];
    snprintf(want, sizeof want, "%s:%s:", op, kind);
    size_t w = strlen(want);
    if (len > 0 && target[0] >= '0' && target[0] <= '9') return atol(target) == g_all;
    if (len <= w || strncmp(target, want, w) != 0) return 0;
    return ++*seen == atol(target + w);
}

/* 1 when this operation is one to act at. */
static int isTarget(const char* op, const char* path) {
    if (!counts(path)) return 0;
    char kind[256];
    kindOf(path, kind, sizeof kind);
    pthread_mutex_lock(&g_lock);
    logLine(op, kind);
    ++g_all;
    int hit = 0;
    const char* at = getenv("LF_SHIM_AT");
    for (int i = 0; at != NULL && *at != 0 && i < MAX_TARGETS; ++i) {
        const char* end = strchr(at, ',');
        size_t len = end ? (size_t)(end - at) : strlen(at);
        if (matches(at, len, op, kind, &g_seen[i])) hit = 1;
        at = end ? end + 1 : NULL;
    }
    pthread_mutex_unlock(&g_lock);
    return hit;
}

static int actBefore(void) {
    const char* when = getenv("LF_SHIM_WHEN");
    return when != NULL && strcmp(when, "before") == 0;
}

/* The number of targets in LF_SHIM_AT. */
static int targetCount(void) {
    const char* at = getenv("LF_SHIM_AT");
    if (at == NULL || *at == 0) return 0;
    int n = 1;
    for (; *at; ++at) n += *at == ',';
    return n;
}

static void act(void) {
    pthread_mutex_lock(&g_lock);
    const int nth = ++g_acted;
    pthread_mutex_unlock(&g_lock);
    const char* s = getenv("LF_SHIM_SIGNAL");
    int sig = s != NULL && *s ? atoi(s) : SIGKILL;
    const char* later = s != NULL ? strchr(s, ',') : NULL;
    if (nth > 1 && later != NULL) sig = atoi(later + 1);
    kill(getpid(), sig);
    const int last = nth == targetCount();
    const char* hold = getenv("LF_SHIM_HOLD");
    if (last && hold != NULL && *hold) {
        struct timespec t = {atol(hold) / 1000, (atol(hold) % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
}

/* Runs the operation with the action before or after it. */
#define AROUND(op, path, call)                 \
    do {                                       \
        int saved;                             \
        const int target = isTarget(op, path); \
        if (target && actBefore()) act();      \
        __typeof__(call) result = call;        \
        saved = errno;                         \
        if (target && !actBefore()) act();     \
        errno = saved;                         \
        return result;                         \
    } while (0)

static mode_t modeArg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int (*f)(const char*, int, ...) = real("open");
    AROUND("open", path, f(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int (*f)(const char*, int, ...) = real("open64");
    AROUND("open", path, f(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int (*f)(int, const char*, int, ...) = real("openat");
    AROUND("open", path, f(dir, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int (*f)(int, const char*, int, ...) = real("openat64");
    AROUND("open", path, f(dir, path, flags, mode));
}

int creat(const char* path, mode_t mode) {
    int (*f)(const char*, mode_t) = real("creat");
    AROUND("open", path, f(path, mode));
}

FILE* fopen(const char* path, const char* mode) {
    FILE* (*f)(const char*, const char*) = real("fopen");
    AROUND("open", path, f(path, mode));
}

FILE* fopen64(const char* path, const char* mode) {
    FILE* (*f)(const char*, const char*) = real("fopen64");
    AROUND("open", path, f(path, mode));
}

int mkstemp(char* path) {
    int (*f)(char*) = real("mkstemp");
    AROUND("open", path, f(path));
}

int mkstemps(char* path, int suffix) {
    int (*f)(char*, int) = real("mkstemps");
    AROUND("open", path, f(path, suffix));
}

int mkostemp(char* path, int flags) {
    int (*f)(char*, int) = real("mkostemp");
    AROUND("open", path, f(path, flags));
}

int mkostemps(char* path, int suffix, int flags) {
    int (*f)(char*, int, int) = real("mkostemps");
    AROUND("open", path, f(path, suffix, flags));
}

int unlink(const char* path) {
    int (*f)(const char*) = real("unlink");
    AROUND("unlink", path, f(path));
}

int unlinkat(int dir, const char* path, int flags) {
    int (*f)(int, const char*, int) = real("unlinkat");
    AROUND("unlink", path, f(dir, path, flags));
}

int remove(const char* path) {
    int (*f)(const char*) = real("remove");
    AROUND("unlink", path, f(path));
}

int rename(const char* from, const char* to) {
    int (*f)(const char*, const char*) = real("rename");
    traceRename(from, to);
    AROUND("rename", to, f(from, to));
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    int (*f)(int, const char*, int, const char*) = real("renameat");
    traceRename(from, to);
    AROUND("rename", to, f(fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    int (*f)(int, const char*, int, const char*, unsigned) = real("renameat2");
    traceRename(from, to);
    AROUND("rename", to, f(fromDir, from, toDir, to, flags));
}

/* Whether a hard link at to fails with LF_SHIM_NOLINK (errno set). */
static int noLink(const char* to) {
    const char* no = getenv("LF_SHIM_NOLINK");
    if (no == NULL || *no == 0 || !counts(to)) return 0;
    errno = atoi(no);
    return 1;
}

int link(const char* from, const char* to) {
    int (*f)(const char*, const char*) = real("link");
    if (noLink(to)) return -1;
    traceLink(from, to);
    return f(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    int (*f)(int, const char*, int, const char*, int) = real("linkat");
    if (noLink(to)) return -1;
    traceLink(from, to);
    return f(fromDir, from, toDir, to, flags);
}

/* ---- whole paths of renames and syncs, and file systems without locks ---- */

static void traceLine(const char* a, const char* b, const char* c) {
    const char* trace = getenv("LF_SHIM_TRACE");
    if (trace == NULL || *trace == 0) return;
    char line[8192];
    int n = c != NULL ? snprintf(line, sizeof line, "%s\t%s\t%s\n", a, b, c)
                      : snprintf(line, sizeof line, "%s\t%s\n", a, b);
    if (n <= 0 || (size_t)n >= sizeof line) return;
    pthread_mutex_lock(&g_lock);
    int fd = (int)syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)n) < 0) {
        }
        close(fd);
    }
    pthread_mutex_unlock(&g_lock);
}

/* The path an open descriptor stands for, "" when unknown. */
static void fdPath(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? (size_t)n : 0] = 0;
}

static void traceRename(const char* from, const char* to) {
    if (counts(to) || counts(from)) traceLine("rename", from, to);
}

static void traceLink(const char* from, const char* to) {
    if (counts(to) || counts(from)) traceLine("link", from, to);
}

static void traceSync(int fd) {
    char path[4096];
    fdPath(fd, path, sizeof path);
    if (counts(path)) traceLine("fsync", path, NULL);
}

/* Runs the real sync call name on fd, tracing it when it succeeds. */
static int tracedSync(const char* name, int fd) {
    int (*f)(int) = real(name);
    int result = f(fd);
    int saved = errno;
    if (result == 0) traceSync(fd);
    errno = saved;
    return result;
}

int fsync(int fd) {
    return tracedSync("fsync", fd);
}

int fdatasync(int fd) {
    return tracedSync("fdatasync", fd);
}

int flock(int fd, int operation) {
    const char* no = getenv("LF_SHIM_NOFLOCK");
    if (no != NULL && *no != 0 && (operation & LOCK_UN) == 0) {
        char path[4096];
        fdPath(fd, path, sizeof path);
        if (counts(path)) {
            errno = atoi(no);
            return -1;
        }
    }
    int (*f)(int, int) = real("flock");
    return f(fd, operation);
}
