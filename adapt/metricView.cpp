// Gmsh view of the metric field: three arrows per vertex along the principal
// directions, each as long as the size in that direction.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AdaptUtil.h"
#include "fixedFormat.h"

using namespace KORA;

int AdaptUtil::viewMetricField(pMesh mesh, const metricField* field) {
  const char* name = "mField.pos";
  FILE* f = std::fopen(name, "w");
  if (!f) {
    std::fprintf(stderr, "Error: cannot open \"%s\" for writing: %s\n", name, std::strerror(errno));
    return 0;
  }
  std::fprintf(f, "View \"metric\" {\n");
  VIter it = M_vertexIter(mesh);
  while (pVertex v = VIter_next(it)) {
    const metric* m = field ? field->getMetric(v) : nullptr;
    if (!m) continue;  // nothing to draw
    double x[3];
    V_coord(v, x);
    // The three lines "VP(x,y,z){u,v,w};" and an empty one, each number as
    // "%8.5f", written at once.
    char line[3 * (6 * fixedformat::kRoom + 12) + 1];
    int n = 0;
    char point[3 * fixedformat::kRoom + 2];
    int np = 0;
    for (int j = 0; j < 3; ++j) {
      if (j) point[np++] = ',';
      np += fixedformat::fixed8_5(x[j], point + np);
    }
    for (int i = 0; i < 3; ++i) {
      for (const char c : {'V', 'P', '('}) line[n++] = c;
      for (int j = 0; j < np; ++j) line[n++] = point[j];
      line[n++] = ')';
      line[n++] = '{';
      for (int j = 0; j < 3; ++j) {
        if (j) line[n++] = ',';
        n += fixedformat::fixed8_5(m->h[i] * m->e[i][j], line + n);
      }
      for (const char c : {'}', ';', '\n'}) line[n++] = c;
    }
    line[n++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(n), f);
  }
  VIter_delete(it);
  std::fprintf(f, "};\n");
  const bool bad = std::ferror(f) != 0;
  int error = bad ? errno : 0;
  if (std::fclose(f) != 0) error = errno;
  if (error != 0 || bad) {
    std::fprintf(stderr, "Error: writing \"%s\" failed: %s\n", name,
                 error != 0 ? std::strerror(error) : "write error");
    return 0;
  }
  return 1;
}
