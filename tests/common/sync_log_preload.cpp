// Preloaded into the program by end-to-end tests: logs, in the order the
// program makes them, each fsync or fdatasync (with the file's path) and
// each rename, one line each, to the file named by DG_SYNC_LOG. The calls
// themselves are passed on unchanged. With DG_TERM_AFTER_RENAME_TO set to the
// end of a name, a rename onto a name that ends so is followed by SIGTERM
// raised in the program: a batch system's signal that comes right then.
// With DG_KILL_IN_WRITE_TO set to the start of a file's name, the first
// write to a file whose name starts so writes half its bytes and SIGKILL
// follows: a run killed in the middle of that file.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void logLine(const char *what, const char *a, const char *b) {
  const char *path = std::getenv("DG_SYNC_LOG");
  if (!path) return;
  const int saved = errno;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    char line[8192];
    const int n = std::snprintf(line, sizeof line, "%s %s%s%s\n", what, a, b ? " " : "", b ? b : "");
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
      const ssize_t w = ::write(fd, line, static_cast<std::size_t>(n));
      (void)w;
    }
    ::close(fd);
  }
  errno = saved;
}

void logSync(const char *what, int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  target[n > 0 ? n : 0] = '\0';
  logLine(what, target, nullptr);
}

template <class F>
F next(const char *name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  logSync("fsync", fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  logSync("fdatasync", fd);
  return real(fd);
}

extern "C" int rename(const char *from, const char *to) {
  static const auto real = next<int (*)(const char *, const char *)>("rename");
  logLine("rename", from, to);
  const int result = real(from, to);
  const char *ending = std::getenv("DG_TERM_AFTER_RENAME_TO");
  if (result == 0 && ending && *ending) {
    const std::size_t n = std::strlen(to), m = std::strlen(ending);
    if (n >= m && std::strcmp(to + n - m, ending) == 0) ::raise(SIGTERM);
  }
  return result;
}

namespace {

// Whether fd is a file named by DG_KILL_IN_WRITE_TO.
bool toBeKilledIn(int fd) {
  const char *start = std::getenv("DG_KILL_IN_WRITE_TO");
  if (!start || !*start) return false;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char *slash = std::strrchr(target, '/');
  const char *base = slash ? slash + 1 : target;
  return std::strncmp(base, start, std::strlen(start)) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void *data, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
  if (size > 1 && toBeKilledIn(fd)) {
    real(fd, data, size / 2);
    ::raise(SIGKILL);
  }
  return real(fd, data, size);
}

extern "C" ssize_t writev(int fd, const struct iovec *parts, int count) {
  static const auto real = next<ssize_t (*)(int, const struct iovec *, int)>("writev");
  static const auto one = next<ssize_t (*)(int, const void *, size_t)>("write");
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  if (total > 1 && toBeKilledIn(fd)) {
    // The parts' first half, then the kill.
    std::size_t left = total / 2;
    for (int i = 0; i < count && left > 0; ++i) {
      const std::size_t n = parts[i].iov_len < left ? parts[i].iov_len : left;
      one(fd, parts[i].iov_base, n);
      left -= n;
    }
    ::raise(SIGKILL);
  }
  return real(fd, parts, count);
}
