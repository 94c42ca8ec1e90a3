/* A preloaded library that makes the real program's I/O calls fail on purpose, so the fault tests
 * can drive every read, write and kernel transfer of a real run into a failure, one at a time.
 *
 * It wraps the data-moving calls of the C library (read, pread, write, pwrite, their 64-bit and
 * vector forms, copy_file_range, sendfile, sendfile64 and splice, and ioctl's FICLONE and
 * FICLONERANGE, which share extents instead of moving bytes: named "ficlone" and "ficlonerange"
 * here; other ioctl requests are not counted), and mmap in eio-offset mode.
 * Calls on standard error alone are not counted, so a sanitizer's report always gets out. The
 * environment chooses the fault:
 *
 *   VELNA_FAIL_IO_AT      k: the counted call that meets the fault (absent or 0: count only)
 *   VELNA_FAIL_IO_MODE    eio         call k and every counted call after it fail with EIO
 *                         eio-file    call k and every later call on one of its files fail
 *                                     with EIO, as a failing disk or device would
 *                         eintr       call k fails with EINTR, once, having done nothing
 *                         short       call k moves at most half of what it was asked for
 *                         transient   call k fails with EINTR and call k + 1, which repeats it,
 *                                     moves at most half: both at once
 *                         sigint      SIGINT is raised at call k, which then fails with EINTR
 *                         errno       call k fails with VELNA_FAIL_IO_ERRNO (a number), once,
 *                                     having done nothing: a refusal (EXDEV, EOPNOTSUPP...) or
 *                                     a failure (EIO, ENOSPC...) of the program's choosing
 *                         eio-offset  reads of regular files that cover the byte at
 *                                     VELNA_FAIL_IO_OFFSET fail with EIO once VELNA_FAIL_IO_SKIP
 *                                     of them have gone through (-1: none fails), as a bad sector
 *                                     would; k plays no part
 *   VELNA_FAIL_IO_CALL    a call's name: only calls of that name count towards k (the
 *                         others still count towards the total of the log)
 *   VELNA_FAIL_IO_LOG     a file that receives one line per event:
 *                         "fault <n> <call> <fd>=<file>..." when the fault is met,
 *                         "covers <n> <call>" for each read of the byte (eio-offset),
 *                         "after-interrupt <n> <call>" for a write made after the raised SIGINT,
 *                         "changed <step> <path>" for each step of a change of the file system,
 *                         "calls <n>" when the process ends normally.
 *
 * Apart from the faults, it can change the file system under the run at a chosen moment, as another
 * program would (a log rotation, a truncation), right after an opening of a chosen file, or right
 * before a chosen counted call (a rotation while the input is being read, as on a slow disk):
 *
 *   VELNA_FAIL_IO_CHANGE_ON    a file name (its last component): openings of it are counted
 *   VELNA_FAIL_IO_CHANGE_WHEN  n: the change follows the n-th successful opening (default 1)
 *   VELNA_FAIL_IO_CHANGE_BEFORE  1: the change comes right before the n-th try to open it
 *                              instead (between the program's look at a name and its opening)
 *   VELNA_FAIL_IO_CHANGE_AT    n: the change comes before the n-th counted call instead, which
 *                              then goes ahead (or meets its fault) as planned
 *   VELNA_FAIL_IO_CHANGE       the change, steps separated by ';':
 *                              "rename:<from>:<to>", "truncate:<path>:<size>",
 *                              "append:<path>:<text>"
 *
 * The openings wrapped are open, open64, openat, openat64 and the fortified __open_2 forms;
 * opening does not count as a call of the fault plan.
 *
 * The log is written with raw system calls only, so it neither recurses into the wrappers nor
 * shifts the count. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum mode {
  MODE_COUNT,
  MODE_EIO,
  MODE_EIO_FILE,
  MODE_EINTR,
  MODE_SHORT,
  MODE_TRANSIENT,
  MODE_SIGINT,
  MODE_ERRNO,
  MODE_OFFSET
};
enum action { PASS, FAIL_EIO, FAIL_EINTR, FAIL_ERRNO, SHORTEN };

/* One wrapped call as the fault plan sees it. */
struct call {
  const char* name;
  int fd;           /* the descriptor, or a transfer's source */
  int other_fd;     /* a transfer's destination; -1 for single-descriptor calls */
  size_t* count;    /* cut down for a short transfer; NULL: never shortened */
  int writes;       /* puts bytes somewhere */
  int read_fd;      /* the descriptor whose bytes are read (-1: none) */
  long long offset; /* where they are read; -1: the descriptor's own offset */
};

static long fail_at;
static enum mode mode = MODE_COUNT;
static long long bad_offset = -1;
static long skip_reads;
static const char* log_path;
static int chosen_errno;      /* errno mode: the error of call k */
static const char* only_call; /* only calls of this name count towards k; NULL: all */
static long calls;            /* counted calls so far */
static long chosen_calls;     /* calls of `only_call` so far */
static long covering_reads;   /* reads that covered bad_offset so far */
static int failing_count;     /* identities of the files that fail from now on (eio-file) */
static struct {
  dev_t dev;
  ino_t ino;
} failing[2];

__attribute__((constructor)) static void read_plan(void) {
  const char* at = getenv("VELNA_FAIL_IO_AT");
  const char* chosen = getenv("VELNA_FAIL_IO_MODE");
  const char* offset = getenv("VELNA_FAIL_IO_OFFSET");
  const char* skip = getenv("VELNA_FAIL_IO_SKIP");
  log_path = getenv("VELNA_FAIL_IO_LOG");
  only_call = getenv("VELNA_FAIL_IO_CALL");
  if (only_call != NULL && *only_call == '\0') only_call = NULL;
  const char* error = getenv("VELNA_FAIL_IO_ERRNO");
  if (error != NULL) chosen_errno = (int)strtol(error, NULL, 10);
  if (at != NULL) fail_at = strtol(at, NULL, 10);
  if (offset != NULL) bad_offset = strtoll(offset, NULL, 10);
  if (skip != NULL) skip_reads = strtol(skip, NULL, 10);
  if (chosen == NULL) return;
  if (strcmp(chosen, "eio-offset") == 0 && bad_offset >= 0) mode = MODE_OFFSET;
  if (fail_at <= 0) return;
  if (strcmp(chosen, "eio") == 0) mode = MODE_EIO;
  if (strcmp(chosen, "eio-file") == 0) mode = MODE_EIO_FILE;
  if (strcmp(chosen, "eintr") == 0) mode = MODE_EINTR;
  if (strcmp(chosen, "short") == 0) mode = MODE_SHORT;
  if (strcmp(chosen, "transient") == 0) mode = MODE_TRANSIENT;
  if (strcmp(chosen, "sigint") == 0) mode = MODE_SIGINT;
  if (strcmp(chosen, "errno") == 0 && chosen_errno > 0) mode = MODE_ERRNO;
}

static void log_line(const char* text) {
  if (log_path == NULL || *log_path == '\0') return;
  long fd =
      syscall(SYS_openat, AT_FDCWD, log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)syscall(SYS_write, fd, text, strlen(text));
  (void)syscall(SYS_close, fd);
}

__attribute__((destructor)) static void log_total(void) {
  char line[64];
  snprintf(line, sizeof line, "calls %ld\n", __atomic_load_n(&calls, __ATOMIC_SEQ_CST));
  log_line(line);
}

/* "<fd>=<what /proc names>", blanks turned into '_' so that each stays one word. */
static void describe(int fd, char* out, size_t size) {
  char link[64];
  int head = snprintf(out, size, "%d=", fd);
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long got = syscall(SYS_readlinkat, AT_FDCWD, link, out + head, size - (size_t)head - 1);
  if (got < 0) got = 0;
  out[head + got] = '\0';
  for (char* c = out; *c != '\0'; ++c) {
    if (*c == ' ') *c = '_';
  }
}

static void log_fault(long n, const struct call* c) {
  char first[300], second[300], line[700];
  describe(c->fd, first, sizeof first);
  second[0] = '\0';
  if (c->other_fd >= 0) {
    second[0] = ' ';
    describe(c->other_fd, second + 1, sizeof second - 1);
  }
  snprintf(line, sizeof line, "fault %ld %s %s%s\n", n, c->name, first, second);
  log_line(line);
}

static int same_as_failing(int fd) {
  struct stat info;
  if (fd < 0 || syscall(SYS_fstat, fd, &info) != 0) return 0;
  int known = __atomic_load_n(&failing_count, __ATOMIC_SEQ_CST);
  for (int i = 0; i < known; ++i) {
    if (failing[i].dev == info.st_dev && failing[i].ino == info.st_ino) return 1;
  }
  return 0;
}

static void remember_failing(int fd) {
  struct stat info;
  if (fd < 0 || syscall(SYS_fstat, fd, &info) != 0) return;
  int slot = __atomic_load_n(&failing_count, __ATOMIC_SEQ_CST);
  failing[slot].dev = info.st_dev;
  failing[slot].ino = info.st_ino;
  __atomic_store_n(&failing_count, slot + 1, __ATOMIC_SEQ_CST);
}

/* Whether the call reads the bad byte of a regular file. */
static int covers_bad_offset(const struct call* c) {
  struct stat info;
  if (c->read_fd < 0 || c->count == NULL) return 0;
  if (syscall(SYS_fstat, c->read_fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  long long from = c->offset;
  if (from < 0) from = syscall(SYS_lseek, c->read_fd, 0L, SEEK_CUR);
  return from >= 0 && from <= bad_offset && bad_offset < from + (long long)*c->count;
}

static enum action decide_offset(const struct call* c) {
  if (!covers_bad_offset(c)) return PASS;
  long n = __atomic_add_fetch(&covering_reads, 1, __ATOMIC_SEQ_CST);
  char line[96];
  snprintf(line, sizeof line, "covers %ld %s\n", n, c->name);
  log_line(line);
  if (skip_reads < 0 || n <= skip_reads) return PASS;
  if (n == skip_reads + 1) log_fault(n, c);
  return FAIL_EIO;
}

static void change_before_call(long n);

static enum action decide(const struct call* c) {
  if (c->fd == 2 && (c->other_fd == 2 || c->other_fd < 0)) return PASS;
  long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
  change_before_call(n);
  if (mode == MODE_OFFSET) return decide_offset(c);
  if (only_call != NULL) {
    if (strcmp(c->name, only_call) != 0) return PASS;
    n = __atomic_add_fetch(&chosen_calls, 1, __ATOMIC_SEQ_CST);
  }
  if (mode == MODE_COUNT) return PASS;
  if (n == fail_at) log_fault(n, c);
  switch (mode) {
    case MODE_EIO:
      return n >= fail_at ? FAIL_EIO : PASS;
    case MODE_EIO_FILE:
      if (n == fail_at) {
        remember_failing(c->fd);
        remember_failing(c->other_fd);
        return FAIL_EIO;
      }
      return n > fail_at && (same_as_failing(c->fd) || same_as_failing(c->other_fd)) ? FAIL_EIO
                                                                                     : PASS;
    case MODE_EINTR:
      return n == fail_at ? FAIL_EINTR : PASS;
    case MODE_ERRNO:
      return n == fail_at ? FAIL_ERRNO : PASS;
    case MODE_SHORT:
    case MODE_TRANSIENT:
      if (mode == MODE_TRANSIENT && n == fail_at) return FAIL_EINTR;
      if (n != fail_at + (mode == MODE_TRANSIENT) || c->count == NULL || *c->count < 2) {
        return PASS;
      }
      *c->count /= 2;
      return SHORTEN;
    case MODE_SIGINT:
      if (n == fail_at) {
        raise(SIGINT);
        return FAIL_EINTR;
      }
      if (n > fail_at && c->writes) {
        char line[96];
        snprintf(line, sizeof line, "after-interrupt %ld %s\n", n, c->name);
        log_line(line);
      }
      return PASS;
    case MODE_COUNT:
    case MODE_OFFSET:
      break;
  }
  return PASS;
}

static int refused(const struct call* c) {
  enum action action = decide(c);
  if (action != FAIL_EIO && action != FAIL_EINTR && action != FAIL_ERRNO) return 0;
  errno = action == FAIL_EINTR ? EINTR : action == FAIL_ERRNO ? chosen_errno : EIO;
  return 1;
}

/* The next definition of `name` after this library: the C library's, or a sanitizer's. */
#define REAL(name)                                                 \
  static __typeof__(name)* real;                                   \
  __typeof__(name)* fn = __atomic_load_n(&real, __ATOMIC_ACQUIRE); \
  if (fn == NULL) {                                                \
    fn = (__typeof__(name)*)dlsym(RTLD_NEXT, #name);               \
    __atomic_store_n(&real, fn, __ATOMIC_RELEASE);                 \
  }

ssize_t read(int fd, void* data, size_t count) {
  REAL(read);
  struct call c = {"read", fd, -1, &count, 0, fd, -1};
  return refused(&c) ? -1 : fn(fd, data, count);
}

ssize_t pread(int fd, void* data, size_t count, off_t offset) {
  REAL(pread);
  struct call c = {"pread", fd, -1, &count, 0, fd, offset};
  return refused(&c) ? -1 : fn(fd, data, count, offset);
}

ssize_t pread64(int fd, void* data, size_t count, off64_t offset) {
  REAL(pread64);
  struct call c = {"pread64", fd, -1, &count, 0, fd, offset};
  return refused(&c) ? -1 : fn(fd, data, count, offset);
}

ssize_t write(int fd, const void* data, size_t count) {
  REAL(write);
  struct call c = {"write", fd, -1, &count, 1, -1, -1};
  return refused(&c) ? -1 : fn(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  REAL(pwrite);
  struct call c = {"pwrite", fd, -1, &count, 1, -1, -1};
  return refused(&c) ? -1 : fn(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  REAL(pwrite64);
  struct call c = {"pwrite64", fd, -1, &count, 1, -1, -1};
  return refused(&c) ? -1 : fn(fd, data, count, offset);
}

/* The vector forms are counted and failed, never shortened nor checked for the bad byte. */
ssize_t readv(int fd, const struct iovec* parts, int part_count) {
  REAL(readv);
  struct call c = {"readv", fd, -1, NULL, 0, -1, -1};
  return refused(&c) ? -1 : fn(fd, parts, part_count);
}

ssize_t writev(int fd, const struct iovec* parts, int part_count) {
  REAL(writev);
  struct call c = {"writev", fd, -1, NULL, 1, -1, -1};
  return refused(&c) ? -1 : fn(fd, parts, part_count);
}

ssize_t preadv(int fd, const struct iovec* parts, int part_count, off_t offset) {
  REAL(preadv);
  struct call c = {"preadv", fd, -1, NULL, 0, -1, -1};
  return refused(&c) ? -1 : fn(fd, parts, part_count, offset);
}

ssize_t pwritev(int fd, const struct iovec* parts, int part_count, off_t offset) {
  REAL(pwritev);
  struct call c = {"pwritev", fd, -1, NULL, 1, -1, -1};
  return refused(&c) ? -1 : fn(fd, parts, part_count, offset);
}

ssize_t copy_file_range(int fd_in, off64_t* offset_in, int fd_out, off64_t* offset_out,
                        size_t count, unsigned int flags) {
  REAL(copy_file_range);
  struct call c = {"copy_file_range",
                   fd_in,
                   fd_out,
                   &count,
                   1,
                   fd_in,
                   offset_in != NULL ? (long long)*offset_in : -1};
  return refused(&c) ? -1 : fn(fd_in, offset_in, fd_out, offset_out, count, flags);
}

ssize_t sendfile(int fd_out, int fd_in, off_t* offset, size_t count) {
  REAL(sendfile);
  struct call c = {
      "sendfile", fd_in, fd_out, &count, 1, fd_in, offset != NULL ? (long long)*offset : -1};
  return refused(&c) ? -1 : fn(fd_out, fd_in, offset, count);
}

ssize_t sendfile64(int fd_out, int fd_in, off64_t* offset, size_t count) {
  REAL(sendfile64);
  struct call c = {
      "sendfile64", fd_in, fd_out, &count, 1, fd_in, offset != NULL ? (long long)*offset : -1};
  return refused(&c) ? -1 : fn(fd_out, fd_in, offset, count);
}

ssize_t splice(int fd_in, off64_t* offset_in, int fd_out, off64_t* offset_out, size_t count,
               unsigned int flags) {
  REAL(splice);
  struct call c = {
      "splice", fd_in, fd_out, &count, 1, fd_in, offset_in != NULL ? (long long)*offset_in : -1};
  return refused(&c) ? -1 : fn(fd_in, offset_in, fd_out, offset_out, count, flags);
}

/* The sharing requests are counted and failed like the transfers; every other request (a
 * terminal's, say) goes through uncounted, so that the count is the same wherever the run's
 * standard handles lead. */
int ioctl(int fd, unsigned long request, ...) {
  va_list more;
  va_start(more, request);
  void* argument = va_arg(more, void*);
  va_end(more);
  REAL(ioctl);
  if (request == FICLONERANGE && argument != NULL) {
    const struct file_clone_range* range = argument;
    struct call c = {"ficlonerange",     (int)range->src_fd,          fd, NULL, 1,
                     (int)range->src_fd, (long long)range->src_offset};
    return refused(&c) ? -1 : fn(fd, request, argument);
  }
  if (request == FICLONE) {
    struct call c = {"ficlone", (int)(long)argument, fd, NULL, 1, (int)(long)argument, 0};
    return refused(&c) ? -1 : fn(fd, request, argument);
  }
  return fn(fd, request, argument);
}

/* --- Changing the file system after an opening. */

static const char* change_on;
static long change_when = 1;
static long change_at; /* 0: at an opening */
static int change_before;
static long change_openings;

__attribute__((constructor)) static void read_change(void) {
  change_on = getenv("VELNA_FAIL_IO_CHANGE_ON");
  const char* when = getenv("VELNA_FAIL_IO_CHANGE_WHEN");
  const char* at = getenv("VELNA_FAIL_IO_CHANGE_AT");
  const char* before = getenv("VELNA_FAIL_IO_CHANGE_BEFORE");
  change_before = before != NULL && strcmp(before, "1") == 0;
  if (when != NULL) change_when = strtol(when, NULL, 10);
  if (at != NULL) change_at = strtol(at, NULL, 10);
}

static int names_change_file(const char* path) {
  if (change_on == NULL || *change_on == '\0' || path == NULL) return 0;
  const char* last = strrchr(path, '/');
  return strcmp(last == NULL ? path : last + 1, change_on) == 0;
}

/* One step "verb:a:b" of VELNA_FAIL_IO_CHANGE, done with raw system calls. */
static void change_step(char* step) {
  char* first = strchr(step, ':');
  if (first == NULL) return;
  *first++ = '\0';
  char* second = strchr(first, ':');
  if (second == NULL) return;
  *second++ = '\0';
  char line[256];
  if (strcmp(step, "rename") == 0) {
    (void)syscall(SYS_renameat, AT_FDCWD, first, AT_FDCWD, second);
  } else if (strcmp(step, "truncate") == 0) {
    (void)syscall(SYS_truncate, first, strtol(second, NULL, 10));
  } else if (strcmp(step, "append") == 0) {
    long fd = syscall(SYS_openat, AT_FDCWD, first, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      (void)syscall(SYS_write, fd, second, strlen(second));
      (void)syscall(SYS_close, fd);
    }
  } else {
    return;
  }
  snprintf(line, sizeof line, "changed %s %.100s\n", step, first);
  log_line(line);
}

static void change_now(void) {
  const char* plan = getenv("VELNA_FAIL_IO_CHANGE");
  if (plan == NULL) return;
  char steps[4096];
  snprintf(steps, sizeof steps, "%s", plan);
  char* rest = steps;
  for (char* step; (step = strsep(&rest, ";")) != NULL;) change_step(step);
}

static void change_before_call(long n) {
  if (change_at > 0 && n == change_at) change_now();
}

static void before_opening(const char* path) {
  if (change_at > 0 || !change_before || !names_change_file(path)) return;
  if (__atomic_add_fetch(&change_openings, 1, __ATOMIC_SEQ_CST) != change_when) return;
  change_now();
}

static void after_opening(const char* path, int fd) {
  if (change_at > 0 || change_before || fd < 0 || !names_change_file(path)) return;
  if (__atomic_add_fetch(&change_openings, 1, __ATOMIC_SEQ_CST) != change_when) return;
  change_now();
}

static int wants_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

#define OPEN_WRAPPER(name, ...)            \
  {                                        \
    mode_t mode = 0;                       \
    if (wants_mode(flags)) {               \
      va_list more;                        \
      va_start(more, flags);               \
      mode = (mode_t)va_arg(more, int);    \
      va_end(more);                        \
    }                                      \
    REAL(name);                            \
    before_opening(path);                  \
    int fd = fn(__VA_ARGS__, flags, mode); \
    after_opening(path, fd);               \
    return fd;                             \
  }

int open(const char* path, int flags, ...)
    OPEN_WRAPPER(open, path) int open64(const char* path, int flags, ...)
        OPEN_WRAPPER(open64, path) int openat(int dir, const char* path, int flags, ...)
            OPEN_WRAPPER(openat, dir, path) int openat64(int dir, const char* path, int flags, ...)
                OPEN_WRAPPER(openat64, dir, path)

                    int __open_2(const char* path, int flags) {
  REAL(__open_2);
  before_opening(path);
  int fd = fn(path, flags);
  after_opening(path, fd);
  return fd;
}

int __open64_2(const char* path, int flags) {
  REAL(__open64_2);
  before_opening(path);
  int fd = fn(path, flags);
  after_opening(path, fd);
  return fd;
}

/* A mapping of a regular file reads its bytes too, on the page faults. In eio-offset mode a
 * mapping that covers the bad byte, once the covering reads before it have gone through, has
 * that byte's page made unreadable as a bad sector makes it: touching it raises SIGBUS (a page
 * past the end of an empty file stands in for it). Mappings are not counted calls: the loader and
 * the allocator make them too. */
static void* map_with_bad_page(void* mapped, size_t length, int fd, long long offset) {
  if (mapped == MAP_FAILED || mode != MODE_OFFSET || fd < 0) return mapped;
  size_t count = length;
  struct call c = {"mmap", fd, -1, &count, 0, fd, offset};
  if (decide_offset(&c) != FAIL_EIO) return mapped;
  long page = sysconf(_SC_PAGESIZE);
  char* bad = (char*)mapped + (bad_offset - offset) / page * page;
  long empty = syscall(SYS_memfd_create, "velna-bad-page", 1u /* MFD_CLOEXEC */);
  if (empty < 0) return mapped;
  (void)syscall(SYS_mmap, bad, (size_t)page, PROT_READ, MAP_SHARED | MAP_FIXED, empty, 0L);
  (void)syscall(SYS_close, empty);
  return mapped;
}

void* mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
  REAL(mmap);
  return map_with_bad_page(fn(address, length, prot, flags, fd, offset), length, fd, offset);
}

void* mmap64(void* address, size_t length, int prot, int flags, int fd, off64_t offset) {
  REAL(mmap64);
  return map_with_bad_page(fn(address, length, prot, flags, fd, offset), length, fd, offset);
}
