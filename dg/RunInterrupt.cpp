#include "RunInterrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace interrupt {
namespace {

// The files being written: a few at a time, and until the run begins the
// sensor files made anew beside those an earlier run left (one per sensor:
// hundreds in a parameter file with many sensors). The slots come in blocks
// chained from the first; a block is linked only once it is built, and never
// freed, so the handler can walk the chain at any moment. The handler reads
// only slots whose flag is set; a slot is filled before its flag is set and
// its flag cleared before it is used again.
constexpr int kSlotsPerBlock = 64;
constexpr std::size_t kPathSize = 4096;

}  // namespace

struct Slot {
  volatile std::sig_atomic_t used = 0;
  int kind = PendingFile::Whole;
  off_t length = 0;
  const char *previous = nullptr;  // Replaced: the text to put back
  char path[kPathSize] = {};
};

namespace {

struct SlotBlock {
  Slot slots[kSlotsPerBlock];
  SlotBlock *volatile next = nullptr;
};
SlotBlock firstBlock;

// Ctrl-C, a batch system's kill or time limit, a closed terminal, a closed
// output pipe ("dg ... | head"), a file-size limit ("ulimit -f") that a
// write went past; Ctrl-\, the user signals and the alarm clock that batch
// systems and "timeout -s" send (their default action ends the process too,
// so without a handler they left temporary files behind).
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGPIPE, SIGXCPU,
                            SIGXFSZ, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kNbSignals = sizeof kSignals / sizeof kSignals[0];

// The message of each signal, formed when the handler is installed.
constexpr std::size_t kMessageSize = 512;
char messages[kNbSignals][kMessageSize];
std::size_t messageLengths[kNbSignals];

const char *signalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    default: return "a signal";
  }
}

void writeAll(int fd, const char *text, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Removes the file of a slot, or cuts it back to its length.
void undo(const Slot &s) {
  if (s.kind == PendingFile::Whole) {
    ::unlink(s.path);
  } else if (s.kind == PendingFile::Replaced) {
    const int fd = ::open(s.path, O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (fd >= 0) {
      writeAll(fd, s.previous, static_cast<std::size_t>(s.length));
      ::close(fd);
    }
  } else {
    const int fd = ::open(s.path, O_WRONLY);
    if (fd >= 0) {
      if (::ftruncate(fd, s.length) != 0) {
        // Nothing more can be done here.
      }
      ::close(fd);
    }
  }
}

// Only calls that are safe in a signal handler: unlink, open, ftruncate,
// close, write, sigaction, sigprocmask, raise, _exit.
extern "C" void onInterrupt(int sig) {
  for (SlotBlock *b = &firstBlock; b; b = b->next)
    for (Slot &s : b->slots)
      if (s.used) undo(s);
  for (int i = 0; i < kNbSignals; ++i)
    if (kSignals[i] == sig) writeAll(STDERR_FILENO, messages[i], messageLengths[i]);
  // The default action is put back only now, while the handled signals are
  // blocked: reset on entry (SA_RESETHAND), a second copy of the signal sent
  // right after the first ("timeout" sends two, Ctrl-C pressed twice) found
  // the default action before the block and killed the run with its
  // temporary files left and no word said. Raised again, the signal ends the
  // process as the signal does, and the parent sees it.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void install(const char *program) {
  if (!program) program = "dg";
  for (int i = 0; i < kNbSignals; ++i) {
    const int sig = kSignals[i];
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN) continue;
    std::string text = std::string(program) + " Finished with an error : interrupted by " +
                       signalName(sig) + "\n";
    if (text.size() >= kMessageSize) text = std::string("interrupted by ") + signalName(sig) + "\n";
    std::memcpy(messages[i], text.data(), text.size());
    messageLengths[i] = text.size();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
  }
}

namespace {
Slot *occupy(const std::string &path, int kind, off_t length, const char *previous) {
  SlotBlock *b = &firstBlock;
  for (;;) {
    for (Slot &s : b->slots) {
      if (s.used) continue;
      s.kind = kind;
      s.length = length;
      s.previous = previous;
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      s.used = 1;
      return &s;
    }
    if (!b->next) {
      // Every slot is held: one more block, linked once it is built. Out of
      // memory, the file is left unregistered, as a name too long is.
      SlotBlock *more = new (std::nothrow) SlotBlock;
      if (!more) return nullptr;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      b->next = more;
    }
    b = b->next;
  }
}
}  // namespace

PendingFile::PendingFile(const std::string &path, const std::string &previous) {
  if (path.size() >= kPathSize) return;
  // A link or a device under the name is not written through.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
  slot = occupy(path, Replaced, static_cast<off_t>(previous.size()), previous.data());
}

PendingFile::PendingFile(const std::string &path, Kind kind) {
  if (path.size() >= kPathSize || kind == Replaced) return;
  off_t length = 0;
  if (kind == Whole) {
    // A link or a device under the name is not removed.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
  } else {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      // Only a regular file is cut back; anything else is left alone.
      if (!S_ISREG(st.st_mode)) return;
      length = st.st_size;
    }
  }
  slot = occupy(path, kind, length, nullptr);
}

Hold::Hold() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &before);
}

// A signal held back is handled here, before sigprocmask returns.
Hold::~Hold() { sigprocmask(SIG_SETMASK, &before, nullptr); }

void PendingFile::revert() noexcept {
  if (!slot) return;
  undo(*slot);
  release();
}

void PendingFile::release() noexcept {
  if (!slot) return;
  slot->used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot = nullptr;
}

}  // namespace interrupt
