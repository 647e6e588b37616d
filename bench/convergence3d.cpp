// Error of a smooth steady three-dimensional advection (the solution of
// tests/dg/steady_advection3d.h) on a Gmsh mesh, run by the solver's own
// global time stepping, for the convergence table of bench/convergence3d.sh.
//
//   convergence3d MESH ORDER [TEND [CFL]]
//
// Prints one line: cells dofs steps final-time L2-error.

#include <cstdio>
#include <string>

#include "../tests/dg/steady_advection3d.h"
#include "ParUtil.h"

int main(int argc, char **argv) {
  steady3d::Arguments args;
  const std::string wrong = steady3d::parseArguments(argc, argv, args);
  if (!wrong.empty()) {
    std::fprintf(stderr, "%s: %s\nusage: %s MESH ORDER [TEND [CFL]]\n", argv[0], wrong.c_str(),
                 argv[0]);
    return 2;
  }
  KORA::ParUtil::Instance()->setVerbosity(-1);
  try {
    const steady3d::Result r = steady3d::run(args.mesh, args.order, args.tend, args.cfl);
    std::printf("%d %lld %d %.6f %.6e\n", r.cells, r.dofs, r.steps, r.time, r.l2Error);
    // The line is the result: lost (a full disk), the table would miss it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "%s: cannot write the standard output\n", argv[0]);
      return 1;
    }
  } catch (const std::string &text) {
    std::fprintf(stderr, "%s: %s\n", argv[0], text.c_str());
    return 1;
  }
  return 0;
}
