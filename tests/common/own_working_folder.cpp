// Linked into every test program: the process works in a fresh folder of its
// own under the system's temporary folder, removed when it ends. ctest runs
// each test as a process of its own, side by side, and what the code under
// test writes under fixed names in the working folder (topo.dat at every mesh
// import, mesh snapshots, metric views, sensor files) would otherwise be
// written and removed by several tests at once in one shared folder, and
// left there for the tests that come after.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

// Whether this process is the child that a death test (threadsafe style)
// starts afresh from the program: it works in the folder of the test that
// started it, where it was started, and may leave without removing anything.
bool deathTestChild() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return args.find("--gtest_internal_run_death_test") != std::string::npos;
}

class OwnWorkingFolder {
public:
  OwnWorkingFolder() : owner(getpid()) {
    if (deathTestChild()) return;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / "dg-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "cannot make a working folder for the test process (%s): %s\n", pattern.c_str(),
                   std::strerror(errno));
      return;
    }
    if (chdir(pattern.c_str()) != 0) {
      std::fprintf(stderr, "cannot enter the test process's working folder %s: %s\n", pattern.c_str(),
                   std::strerror(errno));
      rmdir(pattern.c_str());
      return;
    }
    dir = pattern;
  }
  // A child that a test forks and that leaves by exit() runs this too: only
  // the process that made the folder removes it.
  ~OwnWorkingFolder() {
    if (dir.empty() || getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  OwnWorkingFolder(const OwnWorkingFolder &) = delete;
  OwnWorkingFolder &operator=(const OwnWorkingFolder &) = delete;

private:
  pid_t owner;
  std::string dir;
};

const OwnWorkingFolder folder;

}  // namespace
