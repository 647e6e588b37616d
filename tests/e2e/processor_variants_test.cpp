// The hot loops are built in variants for processors with AVX-512, with AVX
// and for any other, and the one this processor supports is picked at start;
// a native run exercises only that one. The variants keep each product and
// sum apart, so every one must give the same bits. These tests run the
// program under the user-mode emulator (qemu-x86_64, skipped without it) as
// a processor without AVX (Nehalem: the "default" variants) and as one with
// AVX2 but no AVX-512 (Haswell: the "avx" ones), and compare every file each
// run writes with the native run's, byte for byte, but for the processor
// times.
//
// The C library also picks variants of exp, pow, sin... by processor, which
// may differ in the last bit: the runs below are told to take its baseline
// ones (GLIBC_TUNABLES), as some of their initial fields take such functions
// (the vortex's exp and pow, Burgers' sine, the Rayleigh-Taylor modes'
// cosines), but for the last test, whose law is made without them.

#include "e2e_support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char *const kBaselineLibm = "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4,-AVX512F";

bool haveEmulator() {
  // "-cpu help" lists the models and ends with status 1.
  ScratchDir dir;
  const Result r = runIn(dir.path(), "qemu-x86_64 -cpu help");
  return find(r.out, " Nehalem ") != std::string::npos && find(r.out, " Haswell ") != std::string::npos;
}

struct Case {
  const char *what;
  const char *mesh;  // a file of the test data, or "tri"/"quad" for a generated one
  int nx, ny;
  double x0, x1, y0, y1;
  const char *args;
  bool tube;  // problem 16 also reads its mesh as "t.msh"
  const char *paramIn = nullptr;  // a file of the test data copied to "param.in", or null
  const int *tags = nullptr;      // the generated mesh's five tags (see makeMesh), or null
};

// DG.log without the processor times: the number of unknowns, the iteration,
// the step, the time, the residual, the gain and its mean.
std::string logWithoutTimes(const std::string &log) {
  std::string out;
  for (const std::string &l : lines(log)) {
    const std::vector<std::string> w = words(l);
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 8u, 9u})
      if (i < w.size()) out += w[i] + " ";
    out += "\n";
  }
  return out;
}

std::string comparable(const std::string &name, const std::string &text) {
  if (name == "DG.log") return logWithoutTimes(text);
  if (name.rfind("dg-recov-", 0) == 0) return withoutCpuTime(text);
  return text;
}

std::vector<std::string> filesIn(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "load.log" && n[0] != '.') names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every run also writes recovery files every other step: the views and the
// log keep six digits, which a change of the last bit in a few fluxes may
// not reach in a short run; the recovery files hold the whole solution to
// sixteen.
void prepare(const ScratchDir &dir, const Case &c) {
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 2\n");
  const std::string mesh = dir / "m.msh";
  if ((std::string(c.mesh) == "tri" || std::string(c.mesh) == "quad") && c.tags)
    makeMesh(mesh, c.mesh, c.nx, c.ny, c.x0, c.x1, c.y0, c.y1,
             {c.tags[0], c.tags[1], c.tags[2], c.tags[3], c.tags[4]});
  else if (std::string(c.mesh) == "tri" || std::string(c.mesh) == "quad")
    makeMesh(mesh, c.mesh, c.nx, c.ny, c.x0, c.x1, c.y0, c.y1);
  else
    writeFile(mesh, readFile(std::string(DG_TEST_DATA) + "/" + c.mesh));
  if (c.tube) writeFile(dir / "t.msh", readFile(mesh));
  if (c.paramIn) writeFile(dir / "param.in", readFile(std::string(DG_TEST_DATA) + "/" + c.paramIn));
}

// A program built with AddressSanitizer (built as this test is) maps a
// shadow of its whole address space, which the emulator's user mode cannot
// give it: such a build is compared natively only, by the other tests.
#if defined(__SANITIZE_ADDRESS__)
#define DG_PROGRAM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DG_PROGRAM_SANITIZED 1
#endif
#endif

// libm: the environment that picks the C library's variants (kBaselineLibm,
// or "" for the processor's own).
template <std::size_t N>
void expectSameOnEveryProcessor(const Case (&cases)[N], const std::string &libm = kBaselineLibm) {
#ifdef DG_PROGRAM_SANITIZED
  GTEST_SKIP() << "the program is built with AddressSanitizer, which qemu-x86_64 does not run";
#endif
  if (!haveEmulator()) GTEST_SKIP() << "qemu-x86_64 (with the Nehalem and Haswell models) is not installed";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir native;
    prepare(native, c);
    const std::string program = std::string("'") + DG_PROGRAM + "' m.msh " + c.args;
    const Result base = runIn(native.path(), libm + " " + program);
    ASSERT_EQ(base.status, 0) << base.out << base.err;
    const std::vector<std::string> names = filesIn(native.path());
    for (const char *cpu : {"Nehalem", "Haswell"}) {
      SCOPED_TRACE(cpu);
      ScratchDir emulated;
      prepare(emulated, c);
      const Result r =
          runIn(emulated.path(), libm + " qemu-x86_64 -cpu " + cpu + " " + program);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(filesIn(emulated.path()), names);
      for (const std::string &n : names) {
        if (!exists(emulated / n)) continue;
        const std::string a = comparable(n, readFile(native / n)), b = comparable(n, readFile(emulated / n));
        EXPECT_TRUE(a == b) << n << " differs from the native run's";
      }
    }
  }
}

// Triangles and quadrilaterals: the scalar and gas laws at several orders,
// the face states and sums of four fields and of wider bases, the physical
// and moment limiters, the views; the gas's exact and Roe fluxes in lanes on
// inner faces and far-field boundaries, and the viscous law's Roe flux.
TEST(ProcessorVariants, PlaneRunsGiveTheSameBitsOnEveryProcessor) {
  const Case cases[] = {
      {"Burgers, triangles, order 3", "tri", 4, 4, 0, 1, 0, 1, "-problem 14 -order 3 -tend 0.02 -outputdt 0.02",
       false},
      {"Burgers, squares, order 4", "quad", 3, 3, 0, 1, 0, 1, "-problem 14 -order 4 -cfl 0.3 -tend 0.01 -outputdt 0.01",
       false},
      {"Sod, triangles, order 2, physical limiter", "tri", 10, 1, 0, 1, 0, 0.04,
       "-problem 16 -subproblem 0 -order 2 -limiter 3 -tend 0.02", true},
      {"Sod, squares, order 2, moment limiter", "quad", 10, 1, 0, 1, 0, 0.1,
       "-problem 16 -subproblem 0 -order 2 -limiter 2 -cfl 0.1 -tend 0.01", true},
      {"isentropic vortex, squares, order 3: the exact flux, far-field boundaries", "quad", 4, 4, -5, 5, -5, 5,
       "-problem 17 -order 3 -tend 0.3 -outputdt 0.3", false},
      {"Rayleigh-Taylor, triangles, order 2: the Roe flux", "tri", 3, 12, 0, 0.25, -0.5, 0.5,
       "-problem 5 -order 2 -tend 0.02 -outputdt 0.02", false},
      {"Navier-Stokes stream, triangles, order 2: the viscous law's Roe flux, far-field boundaries", "tri", 4, 4, 0,
       1, 0, 1, "-problem 9 -order 2 -mach 0.1 -tend 0.01 -outputdt 0.01", false},
  };
  expectSameOnEveryProcessor(cases);
}

// Hexahedra and tetrahedra: the gas law's lanes with the Barth limiter, the
// Navier-Stokes lanes on faces and in cells, the tetrahedra's factored
// passes of the higher orders, the views of both cell kinds; the exact and
// Roe fluxes in lanes on tetrahedra of order 3.
TEST(ProcessorVariants, SolidRunsGiveTheSameBitsOnEveryProcessor) {
  const Case cases[] = {
      {"Navier-Stokes stream, hexahedra, order 2", "cube_hexes.msh", 0, 0, 0, 0, 0, 0,
       "-problem 9 -order 2 -mach 0.1 -tend 0.01 -outputdt 0.01", false},
      {"Navier-Stokes stream, tetrahedra, order 3", "unit_cube_tet2.msh", 0, 0, 0, 0, 0, 0,
       "-problem 9 -order 3 -mach 0.1 -tend 0.004 -outputdt 0.004", false},
      {"Navier-Stokes stream, tetrahedra, order 5", "unit_cube_tet2.msh", 0, 0, 0, 0, 0, 0,
       "-problem 9 -order 5 -mach 0.1 -tend 0.0005", false},
      {"shock and interface, hexahedra, order 2, Barth limiter", "cube_hexes.msh", 0, 0, 0, 0, 0, 0,
       "-problem 3 -order 2 -limiter 1 -tend 0.005", false},
      {"shock and interface, tetrahedra, order 4, Barth limiter", "cube_tets.msh", 0, 0, 0, 0, 0, 0,
       "-problem 3 -order 4 -limiter 1 -tend 0.0005", false},
      {"contact, tetrahedra, order 3: the exact flux, the face integrals from the sides' tables", "cube_tets.msh",
       0, 0, 0, 0, 0, 0, "-problem 16 -subproblem 3 -order 3 -tend 0.01", true},
      {"Rayleigh-Taylor, tetrahedra, order 3: the Roe flux", "cube_tets.msh", 0, 0, 0, 0, 0, 0,
       "-problem 5 -order 3 -limiter 0 -tend 0.01", false},
  };
  expectSameOnEveryProcessor(cases);
}

// The discrete-velocity law's own data, its velocities' weights and
// Maxwellians, with the C library's variants as each processor picks them:
// the library's exp gives two of the 76 nodes' weights other last bits with
// FMA than without, and every field with them (the run is a few steps of 76
// fields on 18 triangles). The law takes them from arithmetic that rounds
// alike everywhere.
TEST(ProcessorVariants, DiscreteVelocityWeightsGiveTheSameBitsWithTheProcessorsOwnLibrary) {
  static const int kBox[5] = {1004, 1003, 1002, 1003, 100};  // mirror below, inflow on top
  const Case cases[] = {
      {"discrete velocities, 76 nodes, triangles, order 1", "tri", 3, 3, 0, 1, 0, 1,
       "-problem 11 -order 1 -tend 0.01 -outputdt -1", false, "dvm/seventy_six_nodes.in", kBox},
  };
  expectSameOnEveryProcessor(cases, "");
}

}  // namespace
