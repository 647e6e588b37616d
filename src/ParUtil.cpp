/*
 * Single-process services behind a lazily created singleton: leveled messages, wall-clock time and
 * a machine name, while init, Barrier and Finalize do nothing. FATAL flushes and aborts;
 * destruction reports at INFO before finalizing.
 */
#include "ParUtil.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KORA {

ParUtil* ParUtil::instance = nullptr;

ParUtil::ParUtil() : verbosity(0), reportTime(0.0) {}

ParUtil::~ParUtil() {
  Msg(INFO, "Finalizing...\n");
  Finalize();
}

ParUtil* ParUtil::Instance() {
  if (!instance) instance = new ParUtil();
  return instance;
}

void ParUtil::Msg(int level, const char* format, ...) {
  // Formatted for every level; a text longer than the buffer is cut.
  char buf[buffer_size];
  buf[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
  }

  switch (level) {
    case INFO:
      // Only the first failing write's errno is kept; later failures leave it unchanged, and
      // WARNING and FATAL writes are not checked.
      if (verbosity >= 0 && std::printf("%s", buf) < 0 && firstOutputError == 0)
        firstOutputError = errno;
      break;
    case WARNING:
      std::printf("Processor %d KORA WARNING : %s", rank(), buf);
      std::fflush(stdout);
      break;
    case FATAL:
      std::printf("KORA FATAL ERROR : %s", buf);
      std::fflush(stdout);
      // Abort never returns, so the fall-through into default is never reached.
      Abort();
    default:
      break;
  }
}

double ParUtil::wTime() const {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Microseconds are scaled to seconds, so 1 s and 500000 µs give 1.5.
  return (double)tv.tv_sec + (double)tv.tv_usec * 1.e-6;
}

char* ParUtil::processorName() const {
  const char* name = "localhost";
  char* s = new char[std::strlen(name) + 1];
  std::strcpy(s, name);
  return s;
}

void ParUtil::init(int&, char**&) {}

void ParUtil::Barrier(int, const char*) {}

void ParUtil::Finalize() {}

void ParUtil::Abort() { std::abort(); }

}  // namespace KORA
