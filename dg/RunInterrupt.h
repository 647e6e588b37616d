#ifndef DG_RUNINTERRUPT_H
#define DG_RUNINTERRUPT_H

// A run stopped from outside (Ctrl-C, a batch system's kill or time limit, a
// closed terminal or output pipe, a file-size limit, Ctrl-\, a user signal or
// an alarm: SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGPIPE, SIGXFSZ, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM)
// must not leave a file cut in the middle under a name that
// a restart or a viewer then reads. The writers register the file they are
// filling; the handler removes a new file that is not complete (or cuts an
// appended file back to its length before the record, or puts back the text
// of a file that a new one replaced too early), tells on standard
// error that the run was interrupted, and ends the process by the signal,
// so that its status is non-zero (128 + n as the shell reports it).

#include <string>

#include <signal.h>

namespace interrupt {

struct Slot;

// Installs the handler for those signals, except for a signal
// the process was started with ignored (a "nohup" run or a background job
// keeps ignoring it). program names the program in the message.
void install(const char *program);

// A file being written. While registered, an interruption removes it
// (Whole: a file made anew, incomplete), cuts it back to the length it
// had when it was registered (Append: a record being added) or puts back
// the text it replaced (Replaced). Registering
// is cheap: a copy of the name into a fixed buffer. Any number of files may
// be registered at once. Names longer than the buffer are not registered
// (such a file is then left as it stands).
class PendingFile {
public:
  enum Kind { Whole, Append, Replaced };
  PendingFile(const std::string &path, Kind kind);
  // Replaced: a file put in the place of an earlier one whose text is kept
  // in `previous`; an interruption writes that text back under the name.
  // `previous` must outlive the registration.
  PendingFile(const std::string &path, const std::string &previous);
  ~PendingFile() { release(); }
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;
  // The file is complete: an interruption leaves it alone from here on.
  void release() noexcept;
  // The file could not be written whole: it is removed or cut back now, as
  // an interruption would, and released.
  void revert() noexcept;

private:
  Slot *slot = nullptr;
};

// Holds the handled signals back while alive, for files that must change
// together: one that comes meanwhile takes effect when the hold ends, after
// all of them changed. Keep it short (a rename or two): the run does not
// answer an interruption meanwhile.
class Hold {
public:
  Hold() noexcept;
  ~Hold();
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;

private:
  sigset_t before;
};

}  // namespace interrupt

#endif
