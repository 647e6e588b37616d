/*
 * Writes a Gmsh text view of the data attached under tag to every vertex of the global mesh: one
 * point record per vertex (three in mode 2), between a "View" header and its closing brace. Every
 * failure throws a std::string naming the cause.
 */
#include "NodalTensorView.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "GlobalParamManager.h"
#include "mAttachableDataContainer.h"
#include "mEntity.h"
#include "mMesh.h"
#include "mVertex.h"

using KORA::mTensor2;
using KORA::mVector;

namespace {

// Row i of t as a vector; the length of row 0 is the scalar of modes 1 and 4.
mVector row(const mTensor2 &t, int i) { return mVector(t(i, 0), t(i, 1), t(i, 2)); }

}  // namespace

void WriteNodalTensorFieldInGmshFormat(unsigned int tag, const char *fileName, const char *viewName,
                                       unsigned int mode) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  KORA::mMesh *mesh = ctx->mesh;
  if (!mesh) throw std::string("nodal view: no mesh");
  // The mode is checked before the file is opened, so a bad mode creates no file.
  if (mode < 1 || mode > 5)
    throw std::string("nodal view: unknown mode ") + std::to_string(mode) + " (1 to 5)";
  const std::string name = fileName ? fileName : "";
  std::FILE *f = std::fopen(name.c_str(), "w");
  if (!f)
    throw std::string("nodal view: cannot open ") + name + " for writing: " + std::strerror(errno);
  std::fprintf(f, "View \"%s\" {\n", viewName ? viewName : "");
  const int d = ctx->dim;
  // Mode 3 writes only the header and closing brace, an empty view.
  if (mode != 3) {
    for (auto it = mesh->begin(0); it != mesh->end(0); ++it) {
      const KORA::mPoint p = static_cast<KORA::mVertex *>(*it)->point();
      const KORA::mAttachableData *data = (*it)->getData(tag);
      if (mode == 5) {
        // A vertex with no data under tag, or data of another type, is written as zero.
        const auto *v = dynamic_cast<const KORA::mAttachable_mVector *>(data);
        const mVector g = v ? v->v : mVector(0, 0, 0);
        std::fprintf(f, "VP(%g,%g,%g){%12.5E,%12.5E,%12.5E};\n", p(0), p(1), p(2), g(0), g(1), g(2));
        continue;
      }
      const auto *t = dynamic_cast<const KORA::mAttachable_mTensor2 *>(data);
      const mTensor2 T = t ? t->t : mTensor2(0.0);
      if (mode == 2) {
        for (int i = 0; i < 3; ++i) {
          const mVector r = row(T, i);
          std::fprintf(f, "VP(%g,%g,%g){%12.5E,%12.5E,%12.5E};\n", p(0), p(1), p(2), r(0), r(1), r(2));
        }
        continue;
      }
      double value = row(T, 0).length();
      if (mode == 4) {
        // Mode 4 divides by row 1 in 2D and row 2 otherwise; lengths 6 and 3 give 2, and a zero
        // row gives 1.
        const double rL = row(T, d == 2 ? 1 : 2).length();
        value = rL != 0.0 ? std::fabs(value / rL) : 1.0;
      }
      std::fprintf(f, "SP(%g,%g,%g){%12.5E};\n", p(0), p(1), p(2), value);
    }
  }
  std::fprintf(f, "};\n");
  // The error state is read before fclose, so a failed write is reported even if closing succeeds;
  // a close error's errno replaces it.
  const bool failed = std::ferror(f) != 0;
  int error = failed ? errno : 0;
  if (std::fclose(f) != 0) error = errno;
  if (error != 0 || failed)
    throw std::string("nodal view: cannot write ") + name + ": " +
        (error != 0 ? std::strerror(error) : "write failed");
}
