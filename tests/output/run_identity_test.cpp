// The run a checkpoint's sensor record names: the problem and the law's
// class, written readable. When the readable name cannot be made for want
// of memory the record is not written at all (std::bad_alloc): a mangled
// name would differ from the restart's and refuse it as another law's.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <string>
#include <typeinfo>

#include <dlfcn.h>

#include "DGSensor.h"

namespace {
// Set: the runtime's demangler fails as for memory (status -1).
std::atomic<bool> demanglerOutOfMemory{false};
}  // namespace

// The runtime's demangler, seen through this test program: it fails on
// demand and otherwise hands over to the real one.
namespace __cxxabiv1 {
extern "C" char *__cxa_demangle(const char *mangled, char *buffer, std::size_t *length, int *status) {
  if (demanglerOutOfMemory.load()) {
    if (status) *status = -1;
    return nullptr;
  }
  using Demangler = char *(*)(const char *, char *, std::size_t *, int *);
  static const Demangler real = reinterpret_cast<Demangler>(::dlsym(RTLD_NEXT, "__cxa_demangle"));
  if (!real) {
    if (status) *status = -1;
    return nullptr;
  }
  return real(mangled, buffer, length, status);
}
}  // namespace __cxxabiv1

namespace lawnames {
struct Transport {
  virtual ~Transport() = default;
};
template <int Fields>
struct Waves : Transport {};
}  // namespace lawnames

namespace {

TEST(RunIdentity, NamesTheProblemAndTheLawReadably) {
  const lawnames::Transport transport;
  const lawnames::Waves<3> waves;
  const lawnames::Transport &asBase = waves;  // the dynamic type is named
  struct Case {
    int problem;
    const std::type_info *law;
    const char *expected;
  } cases[] = {
      {15, nullptr, "problem 15, law none"},
      {1, &typeid(transport), "problem 1, law lawnames::Transport"},
      {12, &typeid(asBase), "problem 12, law lawnames::Waves<3>"},
  };
  for (const Case &c : cases) EXPECT_EQ(runIdentityText(c.problem, c.law), c.expected);
}

TEST(RunIdentity, ALawNameThatCannotBeMadeIsNeverWrittenMangled) {
  const lawnames::Waves<3> waves;
  demanglerOutOfMemory = true;
  bool threw = false;
  std::string text;
  try {
    text = runIdentityText(7, &typeid(waves));
  } catch (const std::bad_alloc &) {
    threw = true;
  }
  demanglerOutOfMemory = false;
  EXPECT_TRUE(threw) << "written as: " << text;
  // Memory back: the same name as ever.
  EXPECT_EQ(runIdentityText(7, &typeid(waves)), "problem 7, law lawnames::Waves<3>");
  // Without a law there is nothing to make.
  demanglerOutOfMemory = true;
  EXPECT_EQ(runIdentityText(7, nullptr), "problem 7, law none");
  demanglerOutOfMemory = false;
}

}  // namespace
