#include "RepeatedMessage.h"

#include "OutputLine.h"

namespace KORA {

int RepeatedMessage::depth = 0;
RepeatedMessage *RepeatedMessage::first = nullptr;
RepeatedMessage *RepeatedMessage::last = nullptr;

bool RepeatedMessage::show() {
  // The message is printed on standard output by the caller: a report left
  // open there (a function's value that the run stops on) ends first.
  if (depth <= 0) {
    endOpenOutputLine();
    return true;
  }
  if (listed) {
    ++held;
    return false;
  }
  endOpenOutputLine();
  listed = true;
  held = 0;
  next = nullptr;
  if (last)
    last->next = this;
  else
    first = this;
  last = this;
  return true;
}

void RepeatedMessage::summarise(std::FILE *out) {
  RepeatedMessage *m = first;
  first = last = nullptr;
  while (m) {
    RepeatedMessage *following = m->next;
    if (m->held > 0) {
      if (out == stdout) endOpenOutputLine();
      std::fprintf(out, "%s (%llu more time%s)\n", m->label, static_cast<unsigned long long>(m->held),
                   m->held == 1 ? "" : "s");
    }
    m->held = 0;
    m->listed = false;
    m->next = nullptr;
    m = following;
  }
}

RepeatedMessage::Gathering::~Gathering() {
  summarise();
  --depth;
}

}  // namespace KORA
