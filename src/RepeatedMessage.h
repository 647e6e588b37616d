#ifndef KORA_REPEATEDMESSAGE_H
#define KORA_REPEATEDMESSAGE_H

// Messages that a run can give once per face, point or cell of every step (a
// limiter's or a law's report of a state it rejects). While a run gathers
// them, each kind prints in full the first time after the last summary and is
// only counted after that; the summary, given once per step before its
// progress line, prints one line per kind held back: "<label> (N more
// times)". Outside a run (no gathering) every occurrence prints.
//
// Instances have static storage duration: a message site keeps one for its
// kind, and the summary walks those that printed since the last one.

#include <cstdint>
#include <cstdio>

namespace KORA {

class RepeatedMessage {
public:
  explicit constexpr RepeatedMessage(const char *label) : label(label) {}
  RepeatedMessage(const RepeatedMessage &) = delete;
  RepeatedMessage &operator=(const RepeatedMessage &) = delete;

  // Whether this occurrence is to be printed (a line left open on standard
  // output is ended first); when not, it is counted.
  bool show();
  // Occurrences counted and not yet summarised.
  std::uint64_t heldBack() const { return held; }

  // Prints the summary lines on out (one per kind held back, in the order
  // the kinds first printed) and starts counting anew.
  static void summarise(std::FILE *out = stdout);
  // Whether occurrences are gathered (within a Gathering).
  static bool gathering() { return depth > 0; }

  // Gathers while it lives; its end summarises what is still held back.
  class Gathering {
  public:
    Gathering() { ++depth; }
    ~Gathering();
    Gathering(const Gathering &) = delete;
    Gathering &operator=(const Gathering &) = delete;
  };

private:
  const char *label;
  std::uint64_t held = 0;
  bool listed = false;
  RepeatedMessage *next = nullptr;

  static int depth;
  static RepeatedMessage *first;
  static RepeatedMessage *last;
};

}  // namespace KORA

#endif
