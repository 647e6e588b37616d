// Program entry of the solver: reads the run parameters, reads the mesh and
// builds the problem (or restores a recovery file), runs the time loop and
// tears the run down.
//
// Exit status: 0 after a normal end (and after "-check"), 1 after a reported
// error; a run stopped by SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGPIPE, SIGXFSZ,
// SIGQUIT, SIGUSR1, SIGUSR2 or SIGALRM ends by that signal.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "ConservationLaw.h"
#include "Euler.h"
#include "DGAdaptation.h"
#include "DGAnalysis.h"
#include "DGErrorEstimator.h"
#include "DGErrorEstimators.h"
#include "DGLimiter.h"
#include "DGLimiters.h"
#include "DGParameters.h"
#include "DGSensor.h"
#include "DVMLaw.h"
#include "ElementMeasure.h"
#include "Examples.h"
#include "GlobalParamManager.h"
#include "InputSensors.h"
#include "IsentropicVortex.h"
#include "KORA_MeshFiles.h"
#include "KORA_Util.h"
#include "Octree.h"
#include "OutputLine.h"
#include "ParUtil.h"
#include "RunFiles.h"
#include "RunGuards.h"
#include "RunHooks.h"
#include "RunInterrupt.h"
#include "ScalarProblems.h"
#include "gEntity.h"
#include "mBlockPool.h"
#include "mElementKeys.h"
#include "mException.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mVertex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using KORA::mMesh;
using KORA::ParUtil;

namespace {

// The run parameters and the model mesh outlive the global context (its
// teardown may still read them); the entry owns them and deletes them last.
std::unique_ptr<DGParameters> runParameters;
std::unique_ptr<mMesh> modelMesh;

// The sensors were created for this run (by the set-up or the parameter
// file); the analysis lists them without owning them.
void deleteSensors(DGAnalysis *analysis) {
  if (!analysis) return;
  for (DGSensor *s : analysis->sensors) delete s;
  analysis->sensors.clear();
}

// The run's mesh, left to the end of the process (see teardown). Volatile:
// a store the program never reads back would be dropped by the optimiser,
// and a leak check (valgrind) would then report the whole mesh as lost.
mMesh *volatile meshLeftAtExit = nullptr;

void teardown(GlobalParamManager *ctx) {
  if (ctx->analysis) {
    deleteSensors(ctx->analysis);
    delete ctx->analysis;
    ctx->analysis = nullptr;
  }
  // The mesh, its cells and their data have nothing left to write, and the
  // end of the process gives their memory back whole: walking millions of
  // entities to free them one by one is pure cost. Under AddressSanitizer
  // (which bypasses the block pools) the leak check wants every block back,
  // so there the mesh is deleted as usual.
  if (KORA::poolsEnabled()) {
    meshLeftAtExit = ctx->mesh;
    ctx->mesh = nullptr;
  }
  delete ctx;
  ParUtil::Instance()->Finalize();
  modelMesh.reset();
  runParameters.reset();
}

// The parameter file of the run, when it has one: the file names it holds
// are read from the working directory, not from the file's own folder.
std::string parameterFile;

// Reads the parameters: a single argument names a parameter file, anything
// else is ".dgrc" and the command line. A single argument that starts with a
// dash is an option ("dg -help"), not a file name. Returns -1 to go on, else
// the exit status of a run that ends here (after "-help", "-check" or a bad
// option).
int readParameters(GlobalParamManager *ctx, int argc, char **argv) {
  DGParameters *p = ctx->parameters;
  if (argc == 2 && argv[1][0] != '-') {
    installInputSensors();
    parameterFile = argv[1];
    ctx->parseInputFile(argv[1]);
    // A ".dgrc" left in the folder (a recovery period, a final time) would
    // look as if it applied: the user is told it does not. Only once the
    // argument was read as a parameter file: a mesh file given alone, or a
    // name of no file, stops the run above, and telling that .dgrc yields to
    // it would name the wrong file.
    std::error_code ec;
    if (std::filesystem::exists(".dgrc", ec))
      std::printf("Warning: .dgrc in the working directory is not read: a parameter-file run takes its "
                  "settings from %s alone (RecoverSamplingPeriod, Tend, ... there)\n",
                  argv[1]);
    return -1;
  }
  {
    // The "-check" dump on standard output is meant to be saved as a
    // ".dgrc": the reader's own lines ("load balancing", warnings) go to the
    // error stream then, or the saved file would hold them.
    bool check = false;
    for (int i = 1; i < argc; ++i) check = check || !std::strcmp(argv[i], "-check");
    // A defaults file that is there but cannot be read would leave its
    // settings out without a word: refused, as a bad value in it is.
    std::error_code ec;
    if (std::filesystem::is_directory(".dgrc", ec))
      throw std::string("the defaults file .dgrc is a folder");
    errno = 0;
    std::ifstream defaults(".dgrc");
    const int error = errno;
    // A link whose file is gone (a settings file kept elsewhere, moved or
    // on a disk not mounted) is a defaults file that cannot be read, not a
    // missing one.
    if (!defaults && std::filesystem::is_symlink(".dgrc", ec)) {
      const std::filesystem::path target = std::filesystem::read_symlink(".dgrc", ec);
      throw "cannot read the defaults file .dgrc, a link to " + (ec ? std::string("a file") : target.string()) +
          ": " + (error != 0 ? std::strerror(error) : "open failed");
    }
    if (!defaults && std::filesystem::exists(".dgrc", ec))
      throw std::string("cannot read the defaults file .dgrc: ") +
          (error != 0 ? std::strerror(error) : "open failed");
    std::streambuf *out = std::cout.rdbuf();
    if (check) std::cout.rdbuf(std::cerr.rdbuf());
    try {
      if (defaults) p->read_partial(defaults);
    } catch (...) {
      std::cout.rdbuf(out);
      throw;
    }
    std::cout.rdbuf(out);
  }
  try {
    p->readCommandLine(argc, argv);
  } catch (int code) {
    // The option reader has printed its message or its dump.
    return code == 0 ? 0 : 1;
  }
  return -1;
}

// The reader goes by the extension: a name without ".msh" or ".sms" is told
// so, and a parameter file given with options (taken as the mesh) is told
// that it must come alone. The Mesh of a parameter file is told how it is
// written there. `key` is the parameter file's name for it: Mesh, or
// MeshModel for the model mesh.
std::string meshNameHint(const std::string &name, const std::string &key = "Mesh") {
  const auto endsWith = [&name](const char *ext) {
    const std::size_t n = std::strlen(ext);
    return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
  };
  // Blanks around the name (copied with the text around it) are part of it:
  // the file was looked for under a name no one sees, and a blank after
  // ".msh" was taken into the extension.
  const char *const blanks = " \t\r\n\f\v";
  const std::size_t first = name.find_first_not_of(blanks), last = name.find_last_not_of(blanks);
  if (first != std::string::npos && (first > 0 || last + 1 < name.size())) {
    const std::string bare = name.substr(first, last - first + 1);
    return " (the name \"" + name + "\" has blanks before or after it" +
           (parameterFile.empty() ? std::string(")")
                                  : ": write " + key + " = \"" + bare + "\"; in the parameter file " +
                                        parameterFile + ")");
  }
  if (endsWith(".msh") || endsWith(".sms")) return "";
  if (!parameterFile.empty()) {
    if (name.empty()) return "(the " + key + " of the parameter file " + parameterFile + " is an empty text)";
    return " (mesh file names end in .msh or .sms: the " + key + " of the parameter file " + parameterFile +
           " names the file with its extension, as in " + key + " = \"" + name + ".msh\";)";
  }
  if (name.empty()) return "(the mesh file name on the command line is an empty text)";
  return " (mesh file names end in .msh or .sms; a parameter file is given alone, as the only "
         "argument: dg " + name + ")";
}

// A mesh named in a parameter file of another folder, missing in the working
// directory but present beside the parameter file: the usual slip of running
// "dg some/folder/case.par" from elsewhere. With folderName, the name is the
// output folder's and a folder is looked for there.
std::string parameterFolderHint(const std::string &name, bool folderName = false) {
  if (parameterFile.empty() || name.empty() || name[0] == '/') return "";
  const std::filesystem::path folder = std::filesystem::path(parameterFile).parent_path();
  if (folder.empty()) return "";
  std::error_code ec;
  if (std::filesystem::exists(name, ec)) return "";
  const std::filesystem::path beside = folder / name;
  if (!(folderName ? std::filesystem::is_directory(beside, ec) : std::filesystem::is_regular_file(beside, ec)))
    return "";
  return " (the names in a parameter file are read from the working directory; " +
      beside.string() + " lies beside the parameter file: run dg in " + folder.string() + ")";
}

// Why a mesh file that the reader refused cannot be opened at all (": No
// such file or directory", ": Permission denied"); empty when it opens, or
// when a hint about its name says more.
std::string openFailure(const std::string &name, const std::string &hints) {
  if (!hints.empty() || name.empty()) return "";
  errno = 0;
  if (std::FILE *f = std::fopen(name.c_str(), "rb")) {
    std::fclose(f);
    return "";
  }
  return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
}

// The reader's own words for the last line of a run it stopped (they name
// the file, the section and the line).
std::string readerReason(const KORA::mException &e) {
  return e.getText().empty() ? std::string() : ": " + e.getText();
}

// A ".msh" file that begins as an ".sms" file does ("sms 2"): the sectioned
// reader passes over text outside its sections and finds nothing, so the
// name's extension is the fault.
std::string otherLayoutHint(const std::string &name) {
  const std::size_t n = name.size();
  if (n < 4 || name.compare(n - 4, 4, ".msh") != 0) return "";
  std::ifstream in(name);
  std::string first;
  if (!(in >> first) || first != "sms") return "";
  return " (it begins with \"sms\", as a file of the \".sms\" layout does: name it with the extension "
         "\".sms\")";
}

// Reads a mesh file; the mesh library's error, printed when it was made, is
// told once more as the file that could not be read. `what` names it ("the
// mesh file", "the model mesh"), `key` is its name in a parameter file.
void importMesh(const std::string &name, mMesh *mesh, const std::string &what = "the mesh file",
                const std::string &key = "Mesh") {
  const std::string file = what + " " + name + (key == "Mesh" ? "" : " (" + key + ")");
  const auto failed = [&](const std::string &why) {
    const std::string hints = meshNameHint(name, key) + parameterFolderHint(name);
    return "cannot read " + file + openFailure(name, hints) + hints + why;
  };
  try {
    KORA::KORA_Util::Instance()->import(name.c_str(), mesh);
  } catch (KORA::mException *e) {
    const std::string why = readerReason(*e);
    delete e;
    throw failed(why);
  } catch (const KORA::mException &e) {
    throw failed(readerReason(e));
  } catch (const std::bad_alloc &) {
    // Worded as memory refused anywhere else in the run, which scripts look for.
    throw "cannot read " + file + ": out of memory (std::bad_alloc)";
  } catch (const std::exception &e) {
    // The stream's own failures (a directory, a read error) name no file.
    throw "cannot read " + file + ": " + e.what();
  }
  // The import writes the model topology beside the run and goes on
  // without it; a run whose output was lost does not end as a success.
  const KORA::KORA_Util &util = *KORA::KORA_Util::Instance();
  if (!util.topologyWritten)
    throw std::string("cannot write the output file topo.dat: ") +
        (util.topologyError != 0 ? std::strerror(util.topologyError) : "write failed");
}

// A mesh file whose element records include kinds the reader does not make
// (pyramids, second-order elements, ...) would leave holes in the domain:
// refused, naming the kinds and the line of the first record of each.
void refuseSkippedElements(const std::string &name) {
  const std::string kinds = KORA::KORA_Util::Instance()->skippedElementsText();
  if (kinds.empty()) return;
  throw std::string("the mesh file ") + name + " holds element records of kinds that are not read: " +
      kinds + "; the mesh file may hold lines (type 1), triangles (2), quadrilaterals (3), " +
      "tetrahedra (4), hexahedra (5), prisms (6) and points (15), of the first order";
}

// Points between the vertices of edges and faces ($EMO and $FMO sections)
// are read and kept with them, but every element is mapped straight from its
// vertices: a run on a mesh that gives them is told so, since its curved
// sides are run as the chords between their vertices.
void warnUnusedHigherOrderPoints(const std::string &name, mMesh &mesh) {
  const KORA::KORA_Util *util = KORA::KORA_Util::Instance();
  int edges = 0, faces = 0;
  // Each entity's record asked for ahead: the walk reaches them in no order
  // of memory.
  const auto nothing = [](KORA::mEntity *) {};
  KORA::walkPrefetched(mesh.beginall(1), mesh.endall(1), nothing, nothing, [&](KORA::mEntity *e) {
    if (e->getData(util->emodId)) ++edges;
  });
  KORA::walkPrefetched(mesh.beginall(2), mesh.endall(2), nothing, nothing, [&](KORA::mEntity *e) {
    if (e->getData(util->fmodId)) ++faces;
  });
  if (edges == 0 && faces == 0) return;
  std::printf("\nWarning: the mesh file %s gives points between the vertices of %d %s ($EMO) and %d "
              "%s ($FMO): the elements are mapped straight from their vertices, so these points "
              "are not used and curved sides run as straight ones\n",
              name.c_str(), edges, edges == 1 ? "edge" : "edges", faces, faces == 1 ? "face" : "faces");
}

// The bounding box of the vertices of the mesh's elements and its largest
// side. Vertices no element uses (Gmsh writes the points of the geometry
// too: the centre of a circle arc, a point of a size field) take no part.
struct VertexBox {
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  double extent() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
};

VertexBox vertexBox(const mMesh &mesh) {
  VertexBox box;
  bool first = true;
  auto take = [&](KORA::mEntity *v) {
    const KORA::mPoint p = static_cast<KORA::mVertex *>(v)->point();
    for (int k = 0; k < 3; ++k) {
      if (first || p(k) < box.lo[k]) box.lo[k] = p(k);
      if (first || p(k) > box.hi[k]) box.hi[k] = p(k);
    }
    first = false;
  };
  const int dim = mesh.getDim();
  if (dim < 1) {
    for (auto it = mesh.beginall(0); it != mesh.endall(0); ++it) take(*it);
    return box;
  }
  // The elements' vertex lists and vertices asked for ahead: a large mesh's
  // walk reaches them in no order of memory.
  KORA::walkWithVertices(mesh.beginall(dim), mesh.endall(dim), [&](KORA::mEntity *e) {
    for (int i = 0; i < e->size(0); ++i) take(e->get(0, i));
  });
  return box;
}

// Whether every vertex of the mesh, used by an element or not, has one z:
// the plane checks below then have nothing to do. One walk of the vertices,
// in place of the elements' walk with their vertices that the box takes.
bool verticesAtOneZ(const mMesh &mesh) {
  bool first = true, same = true;
  double z0 = 0;
  const auto nothing = [](KORA::mEntity *) {};
  KORA::walkPrefetched(mesh.beginall(0), mesh.endall(0), nothing, nothing, [&](KORA::mEntity *v) {
    const double z = static_cast<KORA::mVertex *>(v)->point()(2);
    if (first) z0 = z;
    else if (z != z0) same = false;
    first = false;
  });
  return same;
}

// Whether the vertices of the two-dimensional elements lie in one plane (any
// plane), to 1e-9 of the mesh's size: the plane of the first element that
// has an area.
bool elementsInOnePlane(const mMesh &mesh, const VertexBox &box) {
  const double tol = 1e-9 * box.extent();
  double n[3] = {0, 0, 0}, o[3] = {0, 0, 0};
  bool havePlane = false, inPlane = true;
  for (auto it = mesh.beginall(2); it != mesh.endall(2) && inPlane; ++it) {
    KORA::mEntity *e = *it;
    if (!havePlane) {
      const KORA::mPoint a = static_cast<KORA::mVertex *>(e->get(0, 0))->point();
      const KORA::mPoint b = static_cast<KORA::mVertex *>(e->get(0, 1))->point();
      const KORA::mPoint c = static_cast<KORA::mVertex *>(e->get(0, 2))->point();
      const double u[3] = {b(0) - a(0), b(1) - a(1), b(2) - a(2)};
      const double v[3] = {c(0) - a(0), c(1) - a(1), c(2) - a(2)};
      double m[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
      if (!(len > 0)) continue;
      for (int k = 0; k < 3; ++k) n[k] = m[k] / len, o[k] = a(k);
      havePlane = true;
    }
    for (int i = 0; i < e->size(0); ++i) {
      const KORA::mPoint p = static_cast<KORA::mVertex *>(e->get(0, i))->point();
      if (std::fabs((p(0) - o[0]) * n[0] + (p(1) - o[1]) * n[1] + (p(2) - o[2]) * n[2]) > tol) {
        inPlane = false;
        break;
      }
    }
  }
  return inPlane;
}

// A two-dimensional run works in the x-y plane: the laws, their fields and
// the element gradients take x and y. A planar mesh drawn in another plane
// (x-z for an axisymmetric section, say) would run a different problem
// without a word: refused, with the range of z it spans.
void refuseMeshOutsideXYPlane(const std::string &name, const mMesh &mesh, const VertexBox &box) {
  if (mesh.getDim() != 2) return;
  if (!(box.hi[2] - box.lo[2] > 1e-9 * box.extent())) return;
  char range[96];
  std::snprintf(range, sizeof range, "z from %g to %g", box.lo[2], box.hi[2]);
  // Elements whose every side is shared by two of them close a surface: the
  // hull of a solid whose own elements the file lacks, which is what Gmsh
  // writes from a .geo file with a Physical Surface and no Physical Volume.
  std::map<std::pair<int, int>, int> sides;
  for (auto it = mesh.beginall(2); it != mesh.endall(2); ++it) {
    const int n = (*it)->size(0);
    for (int i = 0; i < n; ++i) {
      const int a = (*it)->get(0, i)->getId(), b = (*it)->get(0, (i + 1) % n)->getId();
      ++sides[{std::min(a, b), std::max(a, b)}];
    }
  }
  const bool closed =
      !sides.empty() && std::all_of(sides.begin(), sides.end(), [](const auto &s) { return s.second == 2; });
  if (closed)
    throw std::string("the mesh file ") + name + " is two-dimensional but does not lie in a plane " +
        "z = constant (" + range + "): its elements close a surface, the hull of a solid whose " +
        "tetrahedra or hexahedra the file does not hold (Gmsh writes only the elements of physical " +
        "groups: give the volume a Physical Volume)";
  // Elements that lie in no one plane at all are not a planar mesh drawn in
  // another plane but surfaces of a solid (some of its faces in physical
  // groups, the volume in none): told what to add, as the closed hull is.
  if (!elementsInOnePlane(mesh, box))
    throw std::string("the mesh file ") + name + " is two-dimensional but does not lie in a plane " +
        "z = constant (" + range + "): its elements lie in no one plane, as surfaces of a solid whose " +
        "tetrahedra or hexahedra the file does not hold (Gmsh writes only the elements of physical " +
        "groups: give the volume a Physical Volume)";
  throw std::string("the mesh file ") + name + " is two-dimensional but does not lie in a plane " +
      "z = constant (" + range + "): a two-dimensional run works in the x-y plane";
}

// A planar mesh whose z varies by round-off only (Gmsh's rotations leave
// z of 1e-16 here and there; up to 1e-9 of its size) is put in one plane:
// z = 0 when its range holds 0, its middle otherwise. Point location looks
// for points in the plane of the mesh, and scattered z left most elements'
// boxes off that plane, so that sensors found no cell in them.
void putMeshInOnePlane(mMesh &mesh, const VertexBox &box) {
  if (mesh.getDim() != 2) return;
  if (box.lo[2] == box.hi[2] || box.hi[2] - box.lo[2] > 1e-9 * box.extent()) return;
  const double z = box.lo[2] <= 0.0 && box.hi[2] >= 0.0 ? 0.0 : box.lo[2] + 0.5 * (box.hi[2] - box.lo[2]);
  for (auto it = mesh.beginall(0); it != mesh.endall(0); ++it) {
    auto *v = static_cast<KORA::mVertex *>(*it);
    const KORA::mPoint p = v->point();
    v->move(KORA::mPoint(p(0), p(1), z));
  }
}

// In axisymmetric coordinates x is the radius and weights every integral
// with its sign: a mesh that reaches x < 0 would integrate with negative
// weights there. Refused, naming the smallest x. The radius weighting is
// that of a plane section turned about the y-axis: on a three-dimensional
// mesh it would weigh the volume by x and solve another equation, silently.
// `what` names the mesh ("mesh file m.msh").
void refuseMeshOffTheHalfPlane(const std::string &what, const mMesh &mesh) {
  if (mesh.getDim() == 3)
    throw std::string("axisymmetric coordinates (-axi, Axisymmetric) take a two-dimensional mesh (x the ") +
        "radius, y the axis), but the " + what + " is three-dimensional";
  const VertexBox box = vertexBox(mesh);
  if (!(box.lo[0] < -1e-9 * box.extent())) return;
  char where[64];
  std::snprintf(where, sizeof where, "%g", box.lo[0]);
  throw std::string("axisymmetric coordinates (-axi, Axisymmetric) take x as the radius, but the ") + what +
      " reaches x = " + where + ": the mesh must lie in x >= 0";
}

// The file ids of an entity's vertices, for messages: "4 1 5".
std::string vertexIds(KORA::mEntity *e) {
  std::string ids;
  for (int i = 0; i < e->size(0); ++i) {
    if (i) ids += ' ';
    ids += std::to_string(e->get(0, i)->getId());
  }
  return ids;
}

// The element kind and file ids of an element, for messages:
// "triangle (vertices 4 1 5)".
std::string elementWords(KORA::mEntity *e) {
  const char *kind = "element";
  switch (e->getType()) {
    case KORA::mEntity::EDGE: kind = "line element"; break;
    case KORA::mEntity::TRI: kind = "triangle"; break;
    case KORA::mEntity::QUAD: kind = "quadrilateral"; break;
    case KORA::mEntity::TET: kind = "tetrahedron"; break;
    case KORA::mEntity::HEX: kind = "hexahedron"; break;
    case KORA::mEntity::PRISM: kind = "prism"; break;
    default: break;
  }
  return std::string(kind) + " (vertices " + vertexIds(e) + ")";
}

using KORA::physicalTag;
using KORA::sortedVertexIds;

// The mean of an entity's vertices.
KORA::mPoint centreOf(KORA::mEntity *e) {
  KORA::mPoint c(0, 0, 0);
  const int n = e->size(0);
  for (int i = 0; i < n; ++i) c += static_cast<KORA::mVertex *>(e->get(0, i))->point();
  return c * (1.0 / n);
}

// Whether the two cells of a side lie on the same side of it (their centres
// on one side of its line in the plane, of its plane in space): cells that
// overlap there instead of meeting. The plane of a face is taken through its
// centre, normal to the sum of the normals of its corners (a warped
// quadrilateral face has one too).
bool onOneSide(KORA::mEntity *side, KORA::mEntity *a, KORA::mEntity *b, int dim) {
  const KORA::mPoint o = centreOf(side);
  double n[3] = {0, 0, 0};
  if (dim == 2) {
    const KORA::mPoint p = static_cast<KORA::mVertex *>(side->get(0, 0))->point();
    const KORA::mPoint q = static_cast<KORA::mVertex *>(side->get(0, 1))->point();
    n[0] = q(1) - p(1);
    n[1] = p(0) - q(0);
  } else {
    const int m = side->size(0);
    for (int i = 0; i < m; ++i) {
      const KORA::mPoint p = static_cast<KORA::mVertex *>(side->get(0, i))->point();
      const KORA::mPoint q = static_cast<KORA::mVertex *>(side->get(0, (i + 1) % m))->point();
      n[0] += (p(1) - q(1)) * (p(2) + q(2));
      n[1] += (p(2) - q(2)) * (p(0) + q(0));
      n[2] += (p(0) - q(0)) * (p(1) + q(1));
    }
  }
  auto height = [&](KORA::mEntity *cell) {
    const KORA::mPoint c = centreOf(cell);
    return n[0] * (c(0) - o(0)) + n[1] * (c(1) - o(1)) + n[2] * (c(2) - o(2));
  };
  return height(a) * height(b) > 0;
}

// For a message on a side: a vertex of it that another vertex of the mesh
// lies on (the elements then use the other one), or nothing.
std::string twinOf(mMesh &mesh, KORA::mEntity *side) {
  for (int i = 0; i < side->size(0); ++i) {
    KORA::mVertex *v = static_cast<KORA::mVertex *>(side->get(0, i));
    const KORA::mPoint p = v->point();
    for (auto it = mesh.beginall(0); it != mesh.endall(0); ++it) {
      KORA::mVertex *w = static_cast<KORA::mVertex *>(*it);
      const KORA::mPoint q = w->point();
      if (w != v && q(0) == p(0) && q(1) == p(1) && q(2) == p(2))
        return " (vertices " + std::to_string(v->getId()) + " and " + std::to_string(w->getId()) +
            " lie at one point: a vertex listed twice, under two ids)";
    }
  }
  return "";
}

// Does the quadrilateral `side` go round one of the six sides of the
// hexahedron `hex` in order (either way)? A record of its four vertices in
// another order crosses itself, and the face's points and normals follow it.
// A quarter of a side (a finer face along a coarser hexahedron, in a mesh
// written after hierarchical refinement) is not compared.
bool goesRoundASideOf(KORA::mEntity *side, KORA::mEntity *hex) {
  for (int k = 0; k < 4; ++k) {
    bool found = false;
    for (int i = 0; i < 8 && !found; ++i) found = side->get(0, k) == hex->get(0, i);
    if (!found) return true;
  }
  static const int sides[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                  {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto &f : sides)
    for (int start = 0; start < 4; ++start)
      for (int way : {1, 3}) {
        bool same = true;
        for (int k = 0; k < 4 && same; ++k)
          same = side->get(0, k) == hex->get(0, f[(start + way * k) % 4]);
        if (same) return true;
      }
  return false;
}

// The sides of the cells (edges of a two-dimensional mesh, faces of a
// three-dimensional one) before the run builds its interface cells:
// - a side record that bounds no cell (a boundary record left after its
//   cell was removed, or one joining vertices no cell joins) is refused
//   with its vertices; when it repeats another side record (a Gmsh curve or
//   surface in two physical groups writes its elements once per group), it
//   is told as listed twice, with both tags;
// - a side of more than two cells is refused: two of them listed on the
//   same vertices are one element listed twice (an area or volume in two
//   physical groups); otherwise the cells overlap there;
// - a quadrilateral face whose vertices do not go round a side of its
//   hexahedron in order (it crosses itself) is refused.
// Returns the boundary sides (sides of one cell), in the walk's order.
std::vector<KORA::mEntity *> refuseSidesWithoutCells(const std::string &name, mMesh &mesh) {
  std::vector<KORA::mEntity *> boundary;
  const int dim = mesh.getDim();
  if (dim != 2 && dim != 3) return boundary;
  const char *sideKind = dim == 2 ? "a line element" : "a face element";
  // The leaves in the walk's order, each one's lists asked for ahead (the
  // sides lie in memory in creation order, not in that of the walk).
  KORA::walkPrefetched(mesh.beginall(dim - 1), mesh.endall(dim - 1), [](KORA::mEntity *e) { KORA::prefetchLists(e); },
                       [](KORA::mEntity *) {}, [&](KORA::mEntity *side) {
    if (!KORA::isLeaf(side)) return;
    const KORA::mAdjacencyContainer *up = side->getAdjacencyList(dim);
    const auto listedTwice = [&](KORA::mEntity *a, KORA::mEntity *b) {
      return std::string("the mesh file ") + name + " lists the " + elementWords(a) + " twice (" +
          KORA::twoTags(a, b) + "): each element is listed once (" +
          KORA::listedTwiceCause(a, b, dim == 2 ? "an area" : "a volume", false) + ")";
    };
    // An element listed twice whose sides meet no other element (a mesh of
    // one element, say) gives each side the two copies alone, which look
    // like two neighbours; an entity's id is the sum of its vertices' keys,
    // so only copies and rare others are compared.
    if (up && up->size() == 2 && (*up)[0]->getId() == (*up)[1]->getId() &&
        sortedVertexIds((*up)[0]) == sortedVertexIds((*up)[1]))
      throw listedTwice((*up)[0], (*up)[1]);
    if (up && up->size() > 2) {
      for (int i = 0; i < up->size(); ++i)
        for (int j = i + 1; j < up->size(); ++j)
          if (sortedVertexIds((*up)[i]) == sortedVertexIds((*up)[j])) throw listedTwice((*up)[i], (*up)[j]);
      std::string cells;
      for (int i = 0; i < up->size(); ++i) cells += (i ? ", " : "") + elementWords((*up)[i]);
      throw std::string("the mesh file ") + name + " has a side (vertices " + vertexIds(side) +
          ") shared by " + std::to_string(up->size()) + " elements (" + cells +
          "): a side joins at most two elements, which do not overlap";
    }
    if (up && dim == 3 && side->size(0) == 4)
      for (int i = 0; i < up->size(); ++i)
        if ((*up)[i]->getType() == KORA::mEntity::HEX && !goesRoundASideOf(side, (*up)[i]))
          throw std::string("the mesh file ") + name + " holds a face element (vertices " +
              vertexIds(side) + ") whose vertices do not go round a side of its " +
              elementWords((*up)[i]) + " in order: the quadrilateral crosses itself";
    if (up && up->size() == 1) boundary.push_back(side);
    if (up && !up->empty()) return;
    // A second record of a side: the first one is the side of the cells.
    const std::vector<int> ids = sortedVertexIds(side);
    for (auto other = mesh.begin(dim - 1); other != mesh.end(dim - 1); ++other) {
      if (*other == side || sortedVertexIds(*other) != ids) continue;
      throw std::string("the mesh file ") + name + " lists " + sideKind + " (vertices " +
          vertexIds(side) + ") twice (" + KORA::twoTags(*other, side) + "): " +
          (physicalTag(*other) == physicalTag(side) ? "each side is listed once (" : "a side carries one boundary tag (") +
          KORA::listedTwiceCause(*other, side, dim == 2 ? "a curve" : "a surface", true) + ")";
    }
    // Without a vertex twin: Gmsh writes the elements of a surface (curve)
    // in a physical group whatever its volume's (area's), so a volume left
    // out of every physical group, or one it failed to mesh, leaves its
    // boundary behind.
    std::string why = twinOf(mesh, side);
    if (why.empty())
      why = dim == 2 ? " (with Gmsh: a curve in a physical group along an area that is in no Physical "
                       "Surface, whose elements are then not written, or that was not meshed)"
                     : " (with Gmsh: a surface in a physical group on a volume that is in no Physical "
                       "Volume, whose elements are then not written, or that was not meshed)";
    throw std::string("the mesh file ") + name + " holds " + sideKind + " (vertices " +
        vertexIds(side) + ") that is not a side of any of its " + (dim == 2 ? "two" : "three") +
        "-dimensional elements" + why;
  });
  return boundary;
}

// The area (volume) its boundary sides enclose, each taken with its cell on
// its inner side: the sum over the sides of the signed area of the triangle
// (tetrahedron) it spans with a point, by the divergence theorem. Holes
// count negatively and the two faces of a slit cancel. That holds for a
// boundary that closes: the outward normals of its sides, weighted by their
// lengths (areas), sum to zero. `open` tells by how much they do not, over
// the sum of the sides' lengths (areas).
double enclosedMeasure(const std::vector<KORA::mEntity *> &boundary, int dim, double &open) {
  open = 0;
  if (boundary.empty()) return 0;
  const KORA::mPoint o = static_cast<KORA::mVertex *>(boundary[0]->get(0, 0))->point();
  double sum = 0, normals[3] = {0, 0, 0}, sizes = 0;
  for (KORA::mEntity *side : boundary) {
    const KORA::mPoint c = centreOf((*side->getAdjacencyList(dim))[0]);
    const int n = side->size(0);
    KORA::mPoint p[4];
    for (int i = 0; i < n && i < 4; ++i) {
      const KORA::mPoint x = static_cast<KORA::mVertex *>(side->get(0, i))->point();
      p[i] = KORA::mPoint(x(0) - o(0), x(1) - o(1), x(2) - o(2));
    }
    const double cx = c(0) - o(0), cy = c(1) - o(1), cz = c(2) - o(2);
    if (dim == 2) {
      const double twice = p[0](0) * p[1](1) - p[1](0) * p[0](1);
      // The cell on the left of p0 -> p1: the side turns anticlockwise.
      const double left = (p[1](0) - p[0](0)) * (cy - p[0](1)) - (p[1](1) - p[0](1)) * (cx - p[0](0));
      const double sign = left > 0 ? 1 : -1;
      sum += sign * twice / 2;
      normals[0] += sign * (p[1](1) - p[0](1));
      normals[1] -= sign * (p[1](0) - p[0](0));
      sizes += std::hypot(p[1](0) - p[0](0), p[1](1) - p[0](1));
      continue;
    }
    if (n != 3) return std::nan("");  // flat triangles only
    const double nx = (p[1](1) - p[0](1)) * (p[2](2) - p[0](2)) - (p[1](2) - p[0](2)) * (p[2](1) - p[0](1));
    const double ny = (p[1](2) - p[0](2)) * (p[2](0) - p[0](0)) - (p[1](0) - p[0](0)) * (p[2](2) - p[0](2));
    const double nz = (p[1](0) - p[0](0)) * (p[2](1) - p[0](1)) - (p[1](1) - p[0](1)) * (p[2](0) - p[0](0));
    const double six = p[0](0) * nx + p[0](1) * ny + p[0](2) * nz;
    // The cell behind the face: its normal points out.
    const double inward = nx * (cx - p[0](0)) + ny * (cy - p[0](1)) + nz * (cz - p[0](2));
    const double sign = inward < 0 ? 1 : -1;
    sum += sign * six / 6;
    normals[0] += sign * nx;
    normals[1] += sign * ny;
    normals[2] += sign * nz;
    sizes += std::sqrt(nx * nx + ny * ny + nz * nz);
  }
  open = std::sqrt(normals[0] * normals[0] + normals[1] * normals[1] + normals[2] * normals[2]) /
         (sizes > 0 ? sizes : 1);
  return sum;
}

// Elements that overlap (an area meshed twice over one outline, say) cover
// more than the boundary encloses, or their boundary does not close. When
// the measures of the elements, given, differ from the enclosed one beyond
// rounding, or the boundary is open, the sides are searched for two elements on
// one side of their common side, which are refused by name. Without such a
// pair, a difference of more than a millionth is refused with both
// measures; a smaller one is what vertices written with six digits leave
// where a refined mesh has hanging vertices, and runs.
void refuseOverlaps(const std::string &name, mMesh &mesh,
                    const std::vector<KORA::mEntity *> &boundary, double measure) {
  const int dim = mesh.getDim();
  double open = 0;
  const double enclosed = enclosedMeasure(boundary, dim, open);
  if (!std::isfinite(measure) || !std::isfinite(enclosed)) return;
  if (!(std::fabs(measure - enclosed) > 1e-9 * measure) && !(open > 1e-9)) return;
  for (auto it = mesh.begin(dim - 1); it != mesh.end(dim - 1); ++it) {
    const KORA::mAdjacencyContainer *up = (*it)->getAdjacencyList(dim);
    if (up && up->size() == 2 && onOneSide(*it, (*up)[0], (*up)[1], dim))
      throw std::string("the mesh file ") + name + " has the " + elementWords((*up)[0]) + " and the " +
          elementWords((*up)[1]) + " on the same side of their common side (vertices " +
          vertexIds(*it) + "): they overlap";
  }
  if (!(std::fabs(measure - enclosed) > 1e-6 * measure)) return;
  char measures[128];
  std::snprintf(measures, sizeof measures, "%.9g, its boundary encloses %.9g", measure, enclosed);
  throw std::string("the mesh file ") + name + " has elements that overlap: their " +
      (dim == 2 ? "areas" : "volumes") + " sum to " + measures;
}

// Boundary sides (sides of one cell) that no side record gives: they carry
// the tag of their cell's region. Two of them, or one and a recorded one,
// at the same place are a cut through the domain that no one drew: the
// vertices along it are listed twice, under two ids, and the cells on its
// two sides are not joined (each sees a wall or a far field there). Such a
// cut is refused, naming both sides; a cut whose sides are all recorded is
// a boundary the mesh draws on purpose (a plate of no thickness) and runs,
// with a warning: two blocks meshed apart whose faces along the join are in
// a physical group look the same. Other unrecorded sides are counted in a
// warning, with their tags.
void refuseUnjoinedCuts(const std::string &name, mMesh &mesh,
                        const std::vector<KORA::mEntity *> &boundary, double measure) {
  const int dim = mesh.getDim();
  if (dim != 2 && dim != 3) return;
  long unrecorded = 0;
  std::map<int, long> regionTags;
  for (KORA::mEntity *side : boundary) {
    const KORA::gEntity *g = side->getClassification();
    if (!g || g->getLevel() == dim) {
      ++unrecorded;
      ++regionTags[g ? g->getId() : 0];
    }
  }
  refuseOverlaps(name, mesh, boundary, measure);
  // The boundary sides by the points of their vertices, sorted: sides at one
  // place come next to each other.
  using Place = std::array<std::array<double, 3>, 4>;
  std::vector<std::pair<Place, KORA::mEntity *>> at;
  at.reserve(boundary.size());
  for (KORA::mEntity *e : boundary) {
    Place p{};
    const int n = std::min(e->size(0), 4);
    for (int i = 0; i < n; ++i) {
      const KORA::mPoint x = static_cast<KORA::mVertex *>(e->get(0, i))->point();
      p[i] = {x(0), x(1), x(2)};
    }
    for (int i = 1; i < n; ++i)
      for (int j = i; j > 0 && p[j] < p[j - 1]; --j) std::swap(p[j], p[j - 1]);
    at.emplace_back(p, e);
  }
  std::sort(at.begin(), at.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  const auto recorded = [dim](KORA::mEntity *x) {
    const KORA::gEntity *g = x->getClassification();
    return g && g->getLevel() < dim;
  };
  long walls = 0;
  std::set<int> wallTags;
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (at[i].first != at[i - 1].first) continue;
    KORA::mEntity *other = at[i - 1].second, *e = at[i].second;
    if (recorded(e) && recorded(other)) {
      walls += i + 1 == at.size() || at[i + 1].first != at[i].first ? 2 : 1;
      wallTags.insert(e->getClassification()->getId());
      wallTags.insert(other->getClassification()->getId());
      continue;
    }
    throw std::string("the mesh file ") + name + " has two boundary sides at one place (vertices " +
        vertexIds(other) + " and " + vertexIds(e) + "): its vertices there are listed twice, " +
        "under two ids, so the elements on either side are not joined (with Gmsh: two points, " +
        "curves or surfaces at one place; Coherence merges them)";
  }
  if (walls) {
    std::string tags;
    for (int tag : wallTags) tags += (tags.empty() ? "" : ", ") + std::to_string(tag);
    std::printf("Warning: %ld boundary sides of the mesh file %s lie in pairs at one place, with tags "
                "%s: the elements on either side are not joined there (a wall of no thickness, its "
                "vertices listed twice under two ids; with Gmsh, Coherence joins such blocks)\n",
                walls, name.c_str(), tags.c_str());
  }
  if (!unrecorded) return;
  std::string tags;
  for (const auto &[tag, count] : regionTags)
    tags += (tags.empty() ? "" : ", ") + std::to_string(count) + " with tag " + std::to_string(tag);
  std::printf("Warning: %ld boundary sides of the mesh file %s have no %s record; they carry the "
              "tag of their element's %s (%s)\n",
              unrecorded, name.c_str(), dim == 2 ? "line" : "face", dim == 2 ? "area" : "volume",
              tags.c_str());
}

// Whether the point c lies inside side a, in its line (plane): strictly
// inside, away from a's ends (edges) by more than rounding.
bool pointInside(KORA::mEntity *a, const KORA::mPoint &c, int dim) {
  const int m = a->size(0);
  auto at = [a](int i) { return static_cast<KORA::mVertex *>(a->get(0, i))->point(); };
  if (dim == 2) {
    const KORA::mPoint p = at(0), q = at(1);
    const double ex = q(0) - p(0), ey = q(1) - p(1), cx = c(0) - p(0), cy = c(1) - p(1);
    const double L2 = ex * ex + ey * ey;
    const double along = ex * cx + ey * cy;
    return std::fabs(ex * cy - ey * cx) <= 1e-6 * L2 && along > 1e-9 * L2 && along < (1 - 1e-9) * L2;
  }
  // The plane through a's centre normal to the sum of its corners' normals.
  double n[3] = {0, 0, 0};
  for (int i = 0; i < m; ++i) {
    const KORA::mPoint p = at(i), q = at((i + 1) % m);
    n[0] += (p(1) - q(1)) * (p(2) + q(2));
    n[1] += (p(2) - q(2)) * (p(0) + q(0));
    n[2] += (p(0) - q(0)) * (p(1) + q(1));
  }
  const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];  // (twice the area) squared
  const KORA::mPoint o = centreOf(a);
  const double h = n[0] * (c(0) - o(0)) + n[1] * (c(1) - o(1)) + n[2] * (c(2) - o(2));
  if (!(nn > 0) || std::fabs(h) > 1e-6 * nn * std::pow(nn, -0.25)) return false;
  // On the inner side of every edge of a (a convex triangle or quadrilateral).
  for (int i = 0; i < m; ++i) {
    const KORA::mPoint p = at(i), q = at((i + 1) % m);
    const double e[3] = {q(0) - p(0), q(1) - p(1), q(2) - p(2)};
    const double d[3] = {c(0) - p(0), c(1) - p(1), c(2) - p(2)};
    const double x[3] = {e[1] * d[2] - e[2] * d[1], e[2] * d[0] - e[0] * d[2], e[0] * d[1] - e[1] * d[0]};
    if (x[0] * n[0] + x[1] * n[1] + x[2] * n[2] <= 1e-9 * nn) return false;
  }
  return true;
}

// Whether the centre of side b lies inside side a.
bool centreInside(KORA::mEntity *a, KORA::mEntity *b, int dim) { return pointInside(a, centreOf(b), dim); }

// The boundary side of another element whose inside holds the centre of a
// given side while the two have no point in common, found through an octree
// of the sides' boxes: two blocks put together whose sides along the join
// are cut at other places (no vertex of one at a vertex of the other).
struct CentreQuery {
  KORA::mEntity *side = nullptr;
  int dim = 0;
};
thread_local CentreQuery centreQuery;

int holdsQueriedCentre(void *element, double *xyz) {
  auto *a = static_cast<KORA::mEntity *>(element);
  KORA::mEntity *b = centreQuery.side;
  const int dim = centreQuery.dim;
  if (a == b || (*a->getAdjacencyList(dim))[0] == (*b->getAdjacencyList(dim))[0]) return 0;
  for (int i = 0; i < a->size(0); ++i)
    for (int j = 0; j < b->size(0); ++j) {
      const KORA::mPoint p = static_cast<KORA::mVertex *>(a->get(0, i))->point();
      const KORA::mPoint q = static_cast<KORA::mVertex *>(b->get(0, j))->point();
      if (p(0) == q(0) && p(1) == q(1) && p(2) == q(2)) return 0;
    }
  return pointInside(a, KORA::mPoint(xyz[0], xyz[1], xyz[2]), dim) ? 1 : 0;
}

// Elements that meet without sharing their side: a hexahedron's face against
// two tetrahedra's faces, or a side along two finer ones with a vertex in its
// middle (a hanging vertex). The cells are joined only across sides that both
// give vertex for vertex, so each would see a wall or a far field there: a
// boundary through the domain that no one drew. Two boundary sides at a common
// vertex, one's centre inside the other, are refused by name. Sides of a
// refinement tree (a mesh the run wrote after hierarchical refinement) are
// joined through the tree and are left alone; so is a slit drawn on purpose
// (its sides at one place use vertices listed twice, under two ids).
void refuseUnsharedSides(const std::string &name, mMesh &mesh, const std::vector<KORA::mEntity *> &boundary) {
  const int dim = mesh.getDim();
  if (dim != 2 && dim != 3) return;
  auto inTree = [](KORA::mEntity *e) {
    if (e->parent()) return true;
    std::list<KORA::mEntity *> leaves;
    e->getLeaves(leaves);
    return leaves.size() != 1 || leaves.front() != e;
  };
  auto cellOf = [dim](KORA::mEntity *side) { return (*side->getAdjacencyList(dim))[0]; };
  std::vector<KORA::mEntity *> sides;
  for (KORA::mEntity *s : boundary)
    if (!inTree(s) && !inTree(cellOf(s))) sides.push_back(s);
  // The sides by the points of their vertices: a block glued to another
  // with vertices of its own along the join (two meshes put together, or two
  // Gmsh surfaces not merged) shares points with it, not vertices.
  auto pointOf = [](KORA::mEntity *v) {
    const KORA::mPoint p = static_cast<KORA::mVertex *>(v)->point();
    return std::array<double, 3>{p(0), p(1), p(2)};
  };
  std::map<std::array<double, 3>, std::vector<std::size_t>> at;
  for (std::size_t i = 0; i < sides.size(); ++i)
    for (int k = 0; k < sides[i]->size(0); ++k) at[pointOf(sides[i]->get(0, k))].push_back(i);
  auto shareAVertex = [](KORA::mEntity *a, KORA::mEntity *b) {
    for (int i = 0; i < a->size(0); ++i)
      for (int j = 0; j < b->size(0); ++j)
        if (a->get(0, i) == b->get(0, j)) return true;
    return false;
  };
  auto recorded = [dim](KORA::mEntity *x) {
    const KORA::gEntity *g = x->getClassification();
    return g && g->getLevel() < dim;
  };
  // The message's start: side a of one element lies against side b of another.
  auto against = [&](KORA::mEntity *a, KORA::mEntity *b) {
    return std::string("the mesh file ") + name + " has elements that meet without sharing a side: the side (vertices " +
           vertexIds(a) + ") of the " + elementWords(cellOf(a)) + " lies against the side (vertices " +
           vertexIds(b) + ") of the " + elementWords(cellOf(b));
  };
  // Recorded sides that lie against each other, each at a place of its own
  // (the sides of two blocks meshed apart, cut at other points along their
  // join): they run as two boundaries, which is said below. Pairs at one
  // place are told by refuseUnjoinedCuts.
  std::set<KORA::mEntity *> apart;
  std::set<int> apartTags;
  auto unmatched = [&](KORA::mEntity *a, KORA::mEntity *b) {
    for (KORA::mEntity *x : {a, b}) {
      apart.insert(x);
      apartTags.insert(physicalTag(x));
    }
  };
  auto atOnePlace = [&pointOf](KORA::mEntity *a, KORA::mEntity *b) {
    if (a->size(0) != b->size(0)) return false;
    std::vector<std::array<double, 3>> pa, pb;
    for (int i = 0; i < a->size(0); ++i) {
      pa.push_back(pointOf(a->get(0, i)));
      pb.push_back(pointOf(b->get(0, i)));
    }
    std::sort(pa.begin(), pa.end());
    std::sort(pb.begin(), pb.end());
    return pa == pb;
  };
  auto warnApart = [&]() {
    if (apart.empty()) return;
    std::string tags;
    for (int tag : apartTags) tags += (tags.empty() ? "" : ", ") + std::to_string(tag);
    std::printf("Warning: %zu boundary sides of the mesh file %s, with tags %s, lie against sides of other "
                "elements without sharing their vertices: the elements on either side are not joined there, "
                "each sees a boundary (two blocks meshed apart; elements are joined only across a side both "
                "give vertex for vertex)\n",
                apart.size(), name.c_str(), tags.c_str());
  };
  // A vertex of b at the point of a vertex of a that is another vertex.
  auto twinVertex = [](KORA::mEntity *a, KORA::mEntity *b) {
    for (int i = 0; i < a->size(0); ++i)
      for (int j = 0; j < b->size(0); ++j) {
        KORA::mEntity *u = a->get(0, i), *v = b->get(0, j);
        if (u == v) continue;
        const KORA::mPoint p = static_cast<KORA::mVertex *>(u)->point();
        const KORA::mPoint q = static_cast<KORA::mVertex *>(v)->point();
        if (p(0) == q(0) && p(1) == q(1) && p(2) == q(2)) return true;
      }
    return false;
  };
  for (std::size_t i = 0; i < sides.size(); ++i) {
    KORA::mEntity *a = sides[i];
    for (int k = 0; k < a->size(0); ++k)
      for (std::size_t j : at[pointOf(a->get(0, k))]) {
        if (j <= i) continue;
        KORA::mEntity *b = sides[j];
        if (cellOf(a) == cellOf(b)) continue;
        if (!centreInside(a, b, dim) && !centreInside(b, a, dim)) continue;
        if (!shareAVertex(a, b)) {
          // Only a point in common: the vertices there are listed twice. A
          // join whose sides are all recorded is drawn on purpose.
          if (recorded(a) && recorded(b)) {
            if (!atOnePlace(a, b)) unmatched(a, b);
            continue;
          }
          throw against(a, b) + ", and their vertices there are " +
              "listed twice, under two ids, so the elements on either side are not joined (with Gmsh: two " +
              "points, curves or surfaces at one place; Coherence merges them, and the sides of the join " +
              "need the same vertices on both sides)";
        }
        if (twinVertex(a, b)) continue;
        throw against(a, b) + ", which is not the same side; " +
            "elements are joined only across a side both give vertex for vertex, so the run would see a " +
            "boundary there (a hexahedron meets tetrahedra through pyramids, which are not read; a side " +
            "along two finer ones needs their common vertex)";
      }
  }
  // Sides with no point in common that still lie one against the other.
  if (sides.size() < 2) {
    warnApart();
    return;
  }
  std::unique_ptr<KORA::Octree, void (*)(KORA::Octree *)> tree(
      KORA::Octree_KORA_Create(sides.begin(), sides.end(), 20, true, sides.size()), KORA::Octree_Delete);
  tree->insideFn = holdsQueriedCentre;
  for (KORA::mEntity *b : sides) {
    centreQuery = {b, dim};
    const KORA::mPoint c = centreOf(b);
    double xyz[3] = {c(0), c(1), c(2)};
    auto *a = static_cast<KORA::mEntity *>(KORA::Octree_Search(xyz, tree.get()));
    if (!a) continue;
    if (recorded(a) && recorded(b)) {
      unmatched(a, b);
      continue;
    }
    throw against(a, b) + ", and no vertex of either lies at a vertex of the other, so the elements on " +
        "either side are not joined (two meshes put together: the sides of a join need the same " +
        "vertices on both sides)";
  }
  warnApart();
}

// A numbered problem's gas law gives some boundary tags conditions of their
// own (an outflow, a given state) and makes every other boundary a wall: a
// mesh that carries none of those tags (the sides of another case, say)
// runs in a closed box. Said in a warning, with the tags the mesh carries.
void warnProblemTagsMissing(const GeneralParameters &g, const ConservationLaw *law, mMesh &mesh,
                            const std::vector<KORA::mEntity *> &boundary) {
  const auto *euler = dynamic_cast<const Euler *>(law);
  const int dim = mesh.getDim();
  if (!euler || (dim != 2 && dim != 3)) return;
  std::set<int> own;
  for (const auto &[tag, condition] : euler->getBoundaryConditions())
    if (condition.type != 1) own.insert(tag);
  if (own.empty()) return;
  std::set<int> carried;
  for (KORA::mEntity *side : boundary) carried.insert(physicalTag(side));
  for (int tag : own)
    if (carried.count(tag)) return;
  auto list = [](const std::set<int> &tags) {
    std::string text;
    for (int t : tags) text += (text.empty() ? "" : ", ") + std::to_string(t);
    return text.empty() ? std::string("none") : text;
  };
  std::printf("Warning: problem %d gives the boundary tags %s conditions of their own and makes "
              "every other boundary a wall, but the mesh file %s carries none of them (its "
              "boundary tags: %s): every boundary is a wall\n",
              g.problem, list(own).c_str(), g.meshFileName.c_str(), list(carried).c_str());
}

// The usage text lists boundary tag 600 as a no-slip heat-flux wall, but the
// Navier-Stokes problems (9, 10 and 12) have no condition of that tag: a side
// tagged 600 is a far-field boundary, and their heat-flux wall is tag 999.
// A mesh tagged after the usage text is told so rather than run silently
// with an open side.
void warnHeatFluxTagOfTheUsage(const GeneralParameters &g, const std::vector<KORA::mEntity *> &boundary) {
  if (g.problem != 9 && g.problem != 10 && g.problem != 12) return;
  long sides = 0;
  for (KORA::mEntity *side : boundary)
    if (physicalTag(side) == 600) ++sides;
  if (sides == 0) return;
  std::printf("Warning: %ld boundary sides of the mesh file %s carry the tag 600, which -help lists as "
              "a no-slip heat-flux wall: problem %d has no condition of that tag and makes them "
              "far-field boundaries (its heat-flux wall is the tag 999)\n",
              sides, g.meshFileName.c_str(), g.problem);
}

// Problem 11 takes a side on the top of its box (y = ymax of "param.in" in
// two dimensions, z = zmax in three) as the inflow whatever its tag but the
// reactive wall's: a top tagged as a mirror (1003, 1004), meant to close the
// box, let the species in at their top concentrations, with no word. Said in
// a warning, with the count of such sides.
void warnMirrorTagsOnTheInflowTop(const GeneralParameters &g, const ConservationLaw *law,
                                  const std::vector<KORA::mEntity *> &boundary) {
  if (g.problem != 11) return;
  const ScalarLawALE *dvm = dynamic_cast<const ScalarLawALE *>(law);
  if (!dvm || (dvm->ndimpos != 2 && dvm->ndimpos != 3)) return;
  const int axis = dvm->ndimpos == 2 ? 1 : 2;
  const double top = dvm->ndimpos == 2 ? dvm->ymax : dvm->zmax;
  // As near as the law tells its sides.
  const double near = dvm->sideTolerance();
  std::map<int, long> sides;
  for (KORA::mEntity *side : boundary) {
    const int tag = physicalTag(side);
    if (tag != 1003 && tag != 1004) continue;
    bool onTop = side->size(0) > 0;
    for (int i = 0; i < side->size(0) && onTop; ++i)
      onTop = ScalarLawALE::onSide(static_cast<KORA::mVertex *>(side->get(0, i))->point()(axis), top, near);
    if (onTop) ++sides[tag];
  }
  for (const auto &[tag, count] : sides)
    std::printf("Warning: %ld boundary sides of the mesh file %s tagged %d (a mirror) lie on the top of the "
                "box of \"param.in\" (%c = %g): problem 11 lets the species in there at their top "
                "concentrations whatever the tag (but the reactive wall's, 1001), so they are an inflow, "
                "not a mirror\n",
                count, g.meshFileName.c_str(), tag, axis == 1 ? 'y' : 'z', top);
}

// Problem 11's mirrors reflect one velocity component: 1003 the x one, 1004
// the y one (but on x = xmin or xmax, where the side is the mirror normal to
// x whatever its tag). On a side not normal to that axis (a 2-D bottom tagged
// 1003, a 3-D floor tagged 1004, a slanted side) the reflected fields flow in
// as well: the side is no wall and lets the species through, with no word.
// Said in a warning, with the count of such sides; the run goes on as before.
void warnMirrorTagsAcrossTheirAxis(const GeneralParameters &g, const ConservationLaw *law,
                                   const std::vector<KORA::mEntity *> &boundary) {
  if (g.problem != 11) return;
  const ScalarLawALE *dvm = dynamic_cast<const ScalarLawALE *>(law);
  if (!dvm || (dvm->ndimpos != 2 && dvm->ndimpos != 3)) return;
  const int up = dvm->ndimpos == 2 ? 1 : 2;
  const double top = dvm->ndimpos == 2 ? dvm->ymax : dvm->zmax;
  const double near = dvm->sideTolerance();
  std::map<int, long> sides;
  for (KORA::mEntity *side : boundary) {
    const int tag = physicalTag(side);
    if ((tag != 1003 && tag != 1004) || side->size(0) == 0) continue;
    auto coordinate = [side](int i, int axis) {
      return static_cast<KORA::mVertex *>(side->get(0, i))->point()(axis);
    };
    auto allOn = [&](int axis, double value) {
      for (int i = 0; i < side->size(0); ++i)
        if (!ScalarLawALE::onSide(coordinate(i, axis), value, near)) return false;
      return true;
    };
    // The top is an inflow (told above); x = xmin or xmax the mirror normal to x.
    if (allOn(up, top)) continue;
    const bool onX = allOn(0, dvm->xmin) || allOn(0, dvm->xmax);
    if (tag == 1004 && onX) continue;
    const int axis = tag == 1003 ? 0 : 1;
    if (!allOn(axis, coordinate(0, axis))) ++sides[tag];
  }
  for (const auto &[tag, count] : sides)
    std::printf("Warning: %ld boundary sides of the mesh file %s tagged %d (the mirror normal to %c) are not "
                "normal to %c: problem 11 reflects the %c velocity there, so the reflected fields enter as well "
                "and the side is no wall (the species cross it)\n",
                count, g.meshFileName.c_str(), tag, tag == 1003 ? 'x' : 'y', tag == 1003 ? 'x' : 'y',
                tag == 1003 ? 'x' : 'y');
}

// A side record between two elements (a curve embedded in a surface, a
// surface in a volume, the line between two areas) bounds nothing: the flow
// crosses it as any inner side, whatever its tag. A user who drew a baffle
// and gave it a wall's tag is told so, with the tags (a side between two
// regions that carries the id of one of them excepted, and a side of tag 0
// inside region 0, which Gmsh writes outside physical groups).
void warnRecordedInnerSides(const std::string &name, mMesh &mesh) {
  const int dim = mesh.getDim();
  if (dim != 2 && dim != 3) return;
  long sides = 0;
  std::set<int> tags;
  // The leaves in the walk's order; each one's lists asked for ahead, and
  // the elements it lies between once it is known to be a recorded side.
  KORA::walkPrefetched(
      mesh.beginall(dim - 1), mesh.endall(dim - 1), [](KORA::mEntity *e) { KORA::prefetchLists(e); },
      [dim](KORA::mEntity *e) {
        const KORA::gEntity *g = e->getClassification();
        if (g && g->getLevel() < dim) KORA::prefetchListed(e, dim);
      },
      [&](KORA::mEntity *side) {
        if (!KORA::isLeaf(side)) return;
        const KORA::gEntity *g = side->getClassification();
        if (!g || g->getLevel() >= dim || !side->isAdjacencyCreated(dim) || side->size(dim) != 2) return;
        // Conformal remeshing puts the sides between two regions on a model
        // entity of the smaller region's id: a mesh it wrote is not told.
        // A side inside one region that carries the region's own number (a
        // Gmsh surface numbered as its volume) is: the meshes the run writes
        // list such sides too, but every inner side of theirs has a record,
        // and those went back onto their region when the mesh was read.
        // Tag 0 inside region 0 is no number the user gave: Gmsh writes
        // every entity so, the sides between two areas (volumes) included,
        // when the file has no physical groups or is saved with -save_all.
        const KORA::gEntity *a = side->get(dim, 0)->getClassification();
        const KORA::gEntity *b = side->get(dim, 1)->getClassification();
        if (a != b && ((a && a->getId() == g->getId()) || (b && b->getId() == g->getId()))) return;
        if (g->getId() == 0 && a && b && a->getId() == 0 && b->getId() == 0) return;
        ++sides;
        tags.insert(g->getId());
      });
  if (!sides) return;
  std::string list;
  for (int tag : tags) list += (list.empty() ? "" : ", ") + std::to_string(tag);
  std::printf("Warning: %ld sides between two elements of the mesh file %s have %s records (tags %s): "
              "they bound nothing, the flow crosses them as any inner side (a wall inside the domain "
              "is a cut, its vertices listed twice under two ids)\n",
              sides, name.c_str(), dim == 2 ? "line" : "face", list.c_str());
}

// Problem 17's far field is periodic: after the start each boundary point
// takes the solution at its image on the opposite side of [-5, 5]^2. The
// first step takes the vortex itself at any point, so a mesh of another
// domain (a unit square, a larger box) used to pass it and stop at the
// second, and a run as short as one step ended well on it. Every vertex of
// a boundary side, and the side's centre (a side across a corner), must lie
// on the square's sides: checked before the run.
void refuseVortexMeshOffTheSquare(const GeneralParameters &g, const std::vector<KORA::mEntity *> &boundary) {
  if (g.problem != 17) return;
  auto check = [&](const KORA::mPoint &p) {
    KORA::mPoint image;
    if (isentropicVortexPeriodicImage(p, image)) return;
    char at[96];
    std::snprintf(at, sizeof at, "(%g, %g)", p(0), p(1));
    throw "problem 17 (isentropic vortex): the mesh file " + g.meshFileName +
        " has a boundary side through " + at +
        ", which is not on the boundary of the square [-5, 5]^2 (the mesh must be that square: its "
        "sides are periodic)";
  };
  for (KORA::mEntity *side : boundary) {
    for (int i = 0; i < side->size(0); ++i) check(static_cast<KORA::mVertex *>(side->get(0, i))->point());
    check(centreOf(side));
  }
}

// A mesh whose boundary carries no physical id but 0 (Gmsh writes 0 for
// elements outside every physical group, as with -save_all) runs every side
// under the condition of tag 0, whatever the user drew: said in a warning.
void warnBoundaryWithoutPhysicalIds(const std::string &name, const std::vector<KORA::mEntity *> &boundary) {
  if (boundary.empty()) return;
  for (KORA::mEntity *side : boundary)
    if (physicalTag(side) != 0) return;
  std::printf("Warning: every boundary side of the mesh file %s carries the tag 0, which is no "
              "physical group (Gmsh writes 0 for elements outside physical groups, as with "
              "-save_all): the whole boundary takes the condition of tag 0\n",
              name.c_str());
}

// Gmsh writes the vertex pairs of periodic curves and surfaces in a
// $Periodic section, which the reader passes over: the run joins no sides
// across a period, and a box meant to be periodic runs with those sides as
// boundaries under their tags' condition (walls, mostly), without a word.
// The same holds for the file's own periodic vertex groups ($SYM). Problem
// 17 is left out: its far field takes the periodic image itself.
void warnPeriodicSectionNotRead(const GeneralParameters &g, int dim,
                                const KORA::KORA_Util::PeriodicSection &periodic) {
  if (g.problem == 17) return;
  // The mesh file's own periodic vertex groups are read and linked, but
  // the run joins no sides across them either.
  if (periodic.groups > 0)
    std::printf("Warning: the mesh file %s has %ld periodic vertex %s ($SYM): no sides are joined "
                "across them, so the sides on either side of a period are boundary sides under the "
                "condition of their tags\n",
                g.meshFileName.c_str(), periodic.groups, periodic.groups == 1 ? "group" : "groups");
  if (periodic.line <= 0) return;
  std::string pairs;
  if (periodic.pairs >= 0)
    pairs = ", " + std::to_string(periodic.pairs) + (periodic.pairs == 1 ? " pair" : " pairs") +
        " of Gmsh entities";
  std::printf("Warning: the mesh file %s has a $Periodic section (line %lld%s), which is not read: "
              "no sides are joined across a period, so the sides of the periodic %s are boundary "
              "sides under the condition of their tags\n",
              g.meshFileName.c_str(), periodic.line, pairs.c_str(), dim == 2 ? "curves" : "surfaces");
}

// Problem 11's reactive wall keeps its surface coverage at the quadrature
// points of the wall's sides: an adaptation makes sides whose points start
// again at coverage 0, and the points of the sides it removed are waited for
// ever after, so the wall's time series stop. A run with both is refused
// before it begins.
bool hasReactiveWall(mMesh &mesh) {
  const int dim = mesh.getDim();
  bool wall = false;
  for (auto it = mesh.begin(dim - 1); it != mesh.end(dim - 1) && !wall; ++it) {
    const KORA::gEntity *g = (*it)->getClassification();
    wall = g && g->getLevel() < dim && g->getId() == 1001;
  }
  return wall;
}

void refuseAdaptedReactiveWall(const DGParameters &p, mMesh &mesh) {
  if (p.general.problem != 11 || (!p.href.doWe && !p.pref.doWe)) return;
  if (!hasReactiveWall(mesh)) return;
  throw std::string("problem 11's reactive wall (tag 1001) keeps its surface coverage at the points of "
                    "its sides, which mesh adaptation (") +
      (p.href.doWe ? "-href, -hrefdt" : "pref.doWe") +
      ") replaces: the new sides would start again at coverage 0 and the wall's time series "
      "(covertime-proc0.dat, fluxstime-proc0.dat) would stop; run problem 11 without adaptation";
}

// The reactive wall steps the coverage of all its points together, by the
// time since the wall's last update: with local time stepping the sides of a
// coarser level were updated at their level's times with the finest step,
// and their coverage moved at a fraction of its rate (half with -nbsub 2),
// to status 0. A run with both is refused before it begins.
void refuseLocalStepsOnReactiveWall(const DGParameters &p, mMesh &mesh) {
  if (p.general.problem != 11 || (p.time.nbSub == 1 && p.time.mode == 1)) return;
  if (!hasReactiveWall(mesh)) return;
  throw std::string("problem 11's reactive wall (tag 1001) updates the surface coverage of all its points "
                    "together, by the time since its last update, which local time stepping (") +
      (p.time.mode == 1 ? "-nbsub" : "-goaldt") +
      ") splits into steps of each level's own: the coverage of the sides of coarser levels would move "
      "at a fraction of its rate; run problem 11 without local time stepping";
}

// The reactive wall's reactions take species 1 (adsorbed) and 2 (reacting
// with the adsorbed layer); a third species has none there, and the wall
// stopped the run at its first step with "Fatal error: is not 0 or 1!",
// which tells the user nothing. Refused before the run, naming the count.
void refuseReactiveWallOfManySpecies(const DGParameters &p, const ConservationLaw *law, mMesh &mesh) {
  if (p.general.problem != 11) return;
  const ScalarLawALE *dvm = dynamic_cast<const ScalarLawALE *>(law);
  if (!dvm || dvm->nspecies <= 2 || !hasReactiveWall(mesh)) return;
  throw std::string("problem 11's reactive wall (tag 1001) has reactions of the first two species only, "
                    "and \"param.in\" gives ") +
      std::to_string(dvm->nspecies) +
      ": run more species without the reactive wall (tag the mesh's sides 1002, 1003 or 1004), or two "
      "species with it";
}

// The reactive wall steps its coverage by dt x prefac x its rates: a step
// too long for the rates takes it below 0, which the law reports at each
// update and then carries on with. Such a run's wall and fluxes are not
// physical: it ends with an error (its files are written), not status 0.
void refuseNegativeWallCoverage(const DGParameters &p, const ConservationLaw *law) {
  if (p.general.problem != 11) return;
  const ScalarLawALE *dvm = dynamic_cast<const ScalarLawALE *>(law);
  if (!dvm || dvm->negativeCoverages == 0) return;
  char when[64];
  std::snprintf(when, sizeof when, "%g", dvm->firstNegativeCoverage);
  throw std::string("problem 11's reactive wall (tag 1001): its surface coverage fell below 0 (") +
      std::to_string(dvm->negativeCoverages) + " updates, the first at t = " + when +
      ", \"Error: theta negative\" above): the wall's coverage and fluxes are not physical; the "
      "coverage steps by dt x prefac x its rates, and these steps are too long for the rates of "
      "\"param.in\": run with a smaller -cfl, or a smaller prefac";
}

// Meshes whose cells the run has no basis for: line elements alone (no
// one-dimensional run), or prisms. Refused before the run, counted.
void refuseCellsWithoutBasis(const std::string &name, const mMesh &mesh) {
  const int dim = mesh.getDim();
  if (dim == 1)
    throw std::string("the mesh file ") + name + " holds line elements only: a run takes a " +
        "two-dimensional mesh (triangles, quadrilaterals) or a three-dimensional one " +
        "(tetrahedra, hexahedra; Gmsh writes only the elements of physical groups: give the " +
        "area a Physical Surface)";
  if (dim != 3) return;
  long prisms = 0, cells = 0;
  // A boundary layer of prisms beside tetrahedra is found by one of them:
  // the first met is named by its vertex ids, as the file gives them.
  std::string first;
  for (auto it = mesh.begin(3); it != mesh.end(3); ++it) {
    ++cells;
    if ((*it)->getType() != KORA::mEntity::PRISM) continue;
    if (!prisms++)
      for (int i = 0; i < (*it)->size(0); ++i) {
        first += ' ';
        first += std::to_string((*it)->get(0, i)->getId());
      }
  }
  if (prisms)
    throw std::string("the mesh file ") + name + " holds " + std::to_string(prisms) + " of its " +
        std::to_string(cells) + " elements as prisms (the first with vertices" + first +
        "), which carry no basis: a three-dimensional run takes tetrahedra and hexahedra";
}

// The moment limiter (2, and 4 with its monotonicity test) limits
// quadrilateral cells only and leaves every other cell as it is: a mesh
// with other cells is told how many of them go unlimited. It compares a
// quadrilateral only with the neighbours whose centre (the middle of its
// first and third corners) lies along x or along y of its own
// (momentNeighbourAxis): squares turned away from the axes (or set among triangles) have no
// such neighbour and go unlimited as well, which is told too.
namespace {

// The first and third corners of a quadrilateral (reference (-1, -1) and
// (1, 1)), x then y of each.
void diagonalCorners(const KORA::mEntity *e, double (&c)[4]) {
  const KORA::mPoint a = static_cast<const KORA::mVertex *>(e->get(0, 0))->point();
  const KORA::mPoint b = static_cast<const KORA::mVertex *>(e->get(0, 2))->point();
  c[0] = a.x();
  c[1] = a.y();
  c[2] = b.x();
  c[3] = b.y();
}

// Whether the leaf quadrilateral e has a leaf quadrilateral across one of its
// sides whose centre lies along x or y of its centre, as the limiter asks
// (in the limiter's operations).
bool hasNeighbourAlongAxes(KORA::mEntity *e) {
  double K[4];
  diagonalCorners(e, K);
  for (int i = 0; i < e->size(1); ++i) {
    KORA::mEntity *side = e->get(1, i);
    if (!KORA::isLeaf(side)) continue;  // refined neighbours are offset both ways
    for (int j = 0; j < side->size(2); ++j) {
      KORA::mEntity *n = side->get(2, j);
      if (n == e || n->getType() != KORA::mEntity::QUAD || !KORA::isLeaf(n)) continue;
      double N[4];
      diagonalCorners(n, N);
      const double dx = 0.5 * (K[0] + K[2] - N[0] - N[2]);
      const double dy = 0.5 * (K[1] + K[3] - N[1] - N[3]);
      if (momentNeighbourAxis(dx, dy) >= 0) return true;
    }
  }
  return false;
}

}  // namespace

void warnUnlimitedCells(const GeneralParameters &g, const mMesh &mesh) {
  if (g.limiter != 2 && g.limiter != 4) return;
  const int dim = mesh.getDim();
  long total = 0, others = 0, quads = 0, unaligned = 0;
  for (auto it = mesh.begin(dim); it != mesh.end(dim); ++it) {
    ++total;
    if ((*it)->getType() != KORA::mEntity::QUAD) {
      ++others;
      continue;
    }
    ++quads;
    if (!hasNeighbourAlongAxes(*it)) ++unaligned;
  }
  if (others != 0)
    std::printf("Warning: the moment limiter (limiter %d) limits quadrilateral cells only: %ld of "
                "the mesh's %ld cells are not limited\n",
                g.limiter, others, total);
  // A mesh of a single cell has no neighbour to compare with: nothing to say.
  if (unaligned != 0 && quads > 1)
    std::printf("Warning: the moment limiter (limiter %d) compares a quadrilateral only with the "
                "quadrilaterals beside it whose centre lies along x or y of its own: %ld of the "
                "mesh's %ld quadrilaterals have none and are not limited\n",
                g.limiter, unaligned, quads);
}

// The physical limiter holds field 0 of every face trace within its bounds,
// those of a gas density. A law of one field (advection, advection-diffusion,
// Burgers) has its solution there: wherever that leaves the bounds the cells
// lose their modes down to their means, at every step.
void warnPhysicalLimiterOnScalarLaw(const GlobalParamManager &ctx) {
  const auto *physical = dynamic_cast<const DGPhysicalLimiter *>(ctx.limiter);
  if (!physical || !ctx.law || ctx.law->nbFields() != 1) return;
  std::printf("Warning: the physical limiter (limiter 3) keeps the solution of this law of one field within "
              "[%g, %g] (the bounds of a gas density) at the faces of every cell: a cell whose solution leaves "
              "them there loses its modes, highest order first, down to its mean\n",
              physical->lowerBound, physical->upperBound);
}

// Two estimators measure less than their names say for some runs, which
// then adapt by the jump test alone or by one rotation only: told before
// the run. The estimate of the lifted gradients (1000) reads gradients that
// only laws with gradient lifting keep (the viscous ones); for the others it
// is 0 in every cell. The vorticity estimator (4) takes the rotation about z
// alone, du/dy - dv/dx, also in three dimensions.
void warnEstimatorsThatMeasureLess(const GlobalParamManager &ctx) {
  if (!ctx.law) return;
  if (dynamic_cast<const DGErrorEstimatorHigherOrderGrads *>(ctx.estimator) &&
      !ctx.law->needTheHigherOrderGradients())
    std::printf("Warning: error estimator 1000 measures the lifted gradients of a viscous law, which the law of "
                "this run does not make: every cell's estimated error is 0 (adaptation follows the jump test "
                "alone)\n");
  if (dynamic_cast<const DGErrorEstimatorVort2d *>(ctx.estimator) && ctx.dim == 3)
    std::printf("Warning: the vorticity error estimator (4) measures the rotation about the z axis alone "
                "(du/dy - dv/dx), also in three dimensions: a rotation about x or y is not seen\n");
}

// Two runs writing in one folder would mix their files. A run holds a lock on
// each folder it writes in for its whole life (the system drops it when the
// process ends, however it ends); a second run finds it held and stops before
// it reads its mesh. Nothing is created. A folder that cannot be opened, or a
// file system without locks, is left to the writes to report.
void lockFolder(const std::string &folder, const std::string &whenHeld) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;  // held until the process ends
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) throw whenHeld;
}

// The output folder takes the logs, the views and the recovery files; the
// working directory the problems' column files (line and point sensors, the
// Tecplot series) and "topo.dat", whatever the output folder is. Both are
// locked, once when they are the same folder (two locks of one folder by one
// process would exclude each other).
void lockRunFolders(const std::string &output) {
  struct stat a {}, b {};
  const bool same = ::stat(output.c_str(), &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
                    a.st_ino == b.st_ino;
  lockFolder(output, "another run is writing in the output folder " + output +
                         ": give each run its own folder (option -chunkspace, ChunkSpace in a parameter file)");
  if (!same)
    lockFolder(".", "another run is writing in the working directory, where the column files (line and "
                    "point sensors, Tecplot series, topo.dat) go whatever the output folder is: start "
                    "each run in its own working directory");
}

// The output folder must be a folder the run can write in: told before the
// mesh is read, as the first file the run would write there and why it
// cannot, instead of at the log after the whole set-up (with "topo.dat"
// already written in the working directory). The run makes no folders.
void refuseUnwritableOutputFolder(const std::string &output) {
  struct stat st {};
  int error = 0;
  if (::stat(output.c_str(), &st) != 0)
    error = errno;
  else if (!S_ISDIR(st.st_mode))
    error = ENOTDIR;
  else if (::access(output.c_str(), W_OK | X_OK) != 0)
    error = errno;
  if (error == 0) return;
  const std::string beside = error == ENOENT ? parameterFolderHint(output, true) : "";
  const std::string log = output + (output.back() == '/' ? "" : "/") + "DG.log";
  throw "the output folder " + output + " (option -chunkspace, ChunkSpace in a parameter file) cannot take the " +
      "log file " + log + ": " + std::strerror(error) +
      (error != ENOENT    ? ""
       : !beside.empty()  ? beside
       : output[0] == '-' ? " (" + output + " looks like an option: the folder's name goes right after -chunkspace)"
       : output[0] == '~' ? std::string(" (a name is taken as written: \"~\" is the shell's home folder only on a "
                                        "command line; write the folder's full path)")
                          : " (the run makes no folders: create it first)");
}

// The problem and the law of a run, as its checkpoints' records name them:
// a restart must continue the same ones (a law of as many fields as the
// file's cells would read the file and go on with other physics).
std::string runIdentity(const GlobalParamManager *ctx) {
  return runIdentityText(ctx->parameters->general.problem, ctx->law ? &typeid(*ctx->law) : nullptr);
}

// The numbers of "param.in" that make the discrete-velocity law (problem
// 11): the species with their velocity nodes, the box whose sides the
// boundary finds by their coordinates, each species' Maxwellian, initial and
// inflow concentrations, and the reactive wall's rates. Those the law only
// echoes, and the output periods and probes, are left out.
std::vector<std::pair<std::string, double>> discreteVelocitySettings(const ScalarLawALE &law) {
  std::vector<std::pair<std::string, double>> read = {
      {"nspecies", law.nspecies}, {"K1", law.K1}, {"K2", law.K2}, {"K3", law.K3}, {"ndimvel", law.ndimvel},
      {"xmin", law.xmin}, {"xmax", law.xmax}, {"ymin", law.ymin}, {"ymax", law.ymax}, {"zmax", law.zmax}};
  const std::pair<const char *, const std::vector<double> *> perSpecies[] = {
      {"crefi", &law.crefi}, {"vrefi", &law.vrefi}, {"cini", &law.cini}, {"ctopin", &law.ctopin}};
  for (const auto &[name, values] : perSpecies)
    for (std::size_t s = 0; s < values->size(); ++s)
      read.emplace_back(std::string(name) + "[" + std::to_string(s + 1) + "]", (*values)[s]);
  for (const auto &[name, value] : {std::pair<const char *, double>{"gam1f", law.gam1f}, {"gam1b", law.gam1b},
                                    {"gam2f", law.gam2f}, {"theta0", law.theta0}, {"prefac", law.prefac}})
    read.emplace_back(name, value);
  return read;
}

// The settings that make a problem's law, as its checkpoints' records list
// them ("name value, ..."): a restart may change them (to continue a flow at
// another Reynolds number, say), but is told which changed.
std::string runSettings(const GlobalParamManager *ctx) {
  const GeneralParameters &g = ctx->parameters->general;
  std::vector<std::pair<std::string, double>> read;
  switch (g.problem) {
    case 0: read = {{"Gamma", g.gamma}}; break;
    case 3: read = {{"mach", g.mach}}; break;
    case 5: read = {{"nummodes", g.numModes}}; break;
    case 6: read = {{"mach", g.mach}, {"angle", g.angle}}; break;
    case 8: read = {{"answer", scalarLawCase()}, {"alpha", g.alpha}, {"nummodes", g.numModes}}; break;
    case 9: read = {{"mach", g.mach}, {"angle", g.angle}, {"prandlt", g.prandtl}, {"reynolds", g.reynolds}}; break;
    case 10:
    case 12: read = {{"quorl", g.quorl}, {"prandlt", g.prandtl}}; break;
    case 11:
      if (const auto *dvm = dynamic_cast<const ScalarLawALE *>(ctx->law)) read = discreteVelocitySettings(*dvm);
      break;
    case 15:
    case 16:
    case 18: read = {{"subproblem", g.subProblem}}; break;
    default: break;
  }
  read.emplace_back("axi", g.axi);
  std::string text;
  for (const auto &[name, value] : read) {
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", value);
    text += (text.empty() ? "" : ", ") + name + " " + number;
  }
  return text;
}

// The settings of a record that differ from this run's, told in a warning
// each: the restart goes on with this run's.
void warnChangedSettings(const std::string &recorded, const std::string &now, const std::string &file) {
  auto pairs = [](const std::string &text) {
    std::map<std::string, std::string> m;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find(", ", at);
      if (end == std::string::npos) end = text.size();
      const std::string item = text.substr(at, end - at);
      const std::size_t blank = item.rfind(' ');
      if (blank != std::string::npos) m[item.substr(0, blank)] = item.substr(blank + 1);
      at = end + 2;
    }
    return m;
  };
  // The shortest text that reads back as the recorded number.
  auto shown = [](const std::string &exact) {
    const double v = std::strtod(exact.c_str(), nullptr);
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, v);
      if (std::strtod(text, nullptr) == v) break;
    }
    return std::string(text);
  };
  const auto before = pairs(recorded), after = pairs(now);
  for (const auto &[name, value] : after) {
    const auto was = before.find(name);
    if (was == before.end() || was->second == value) continue;
    std::printf("Warning: the recovery file %s was written with %s %s; this run goes on with %s %s\n",
                file.c_str(), name.c_str(), shown(was->second).c_str(), name.c_str(), shown(value).c_str());
  }
}

// What the analysis leaves to the program: the problem set-ups of a restart
// and the sensors of the time loop.
RunHooks programHooks(GlobalParamManager *ctx, DGAnalysis *analysis) {
  RunHooks hooks;
  hooks.buildProblem = [ctx](int dim) {
    DGParameters &P = *ctx->parameters;
    ConservationLaw *law = BuildConservationLaw(dim, P);
    if (!law)
      throw std::string("restart: problem ") + std::to_string(P.general.problem) +
          " builds no conservation law";
    delete ctx->law;
    ctx->law = law;
    DGErrorEstimator *estimator = BuildErrorEstimator(P);
    delete ctx->estimator;
    ctx->estimator = estimator;
    DGLimiter *limiter = BuildLimiter(P);
    delete ctx->limiter;
    ctx->limiter = limiter;
  };
  hooks.offerSolution = [analysis](int iteration) {
    // The sensors' files hold samples from the first offer on.
    sensorRunBegins();
    analysis->evalSensors(iteration);
  };
  // The record of the sensors beside a recovery file being written: an
  // interruption, or a recovery file that could not be written, removes it
  // or, when it replaced the record of an earlier run's checkpoint of that
  // number (a restart from before it), puts that record back: the recovery
  // file left in place keeps its own.
  struct PendingRecord {
    std::string previous;
    std::unique_ptr<interrupt::PendingFile> file;
  };
  auto pendingRecord = std::make_shared<PendingRecord>();
  hooks.beforeCheckpoint = [ctx, analysis, pendingRecord](const std::string &recoveryFile) {
    const DGParameters &P = *ctx->parameters;
    SensorRecord sensorRecord;
    sensorRecord.time = P.state.t;
    sensorRecord.run = runIdentity(ctx);
    sensorRecord.settings = runSettings(ctx);
    sensorRecord.guards = runGuards();
    if (P.href.doWe) {
      sensorRecord.adaptations = P.href.nbDone;
      sensorRecord.adaptationPeriod = P.href.samplePeriod;
    }
    const std::string marks = sensorMarksName(recoveryFile);
    PendingRecord &pending = *pendingRecord;
    pending.file.reset();
    pending.previous.clear();
    bool kept = false;
    struct stat st {};
    if (::lstat(marks.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      std::ifstream in(marks, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      kept = in.is_open() && !in.bad();
      if (kept) pending.previous = std::move(text);
    }
    // Registered before the new record takes the name: an interruption at
    // any moment from here leaves the earlier record (or none) there.
    pending.file = kept ? std::make_unique<interrupt::PendingFile>(marks, pending.previous)
                        : std::make_unique<interrupt::PendingFile>(marks, interrupt::PendingFile::Whole);
    try {
      writeSensorMarks(marks, analysis->sensors, sensorRecord);
    } catch (...) {
      // Not renamed into place: the earlier record is untouched.
      pending.file.reset();
      throw;
    }
  };
  hooks.afterCheckpoint = [pendingRecord](const std::string &, bool written) {
    PendingRecord &pending = *pendingRecord;
    if (pending.file && !written) pending.file->revert();
    pending.file.reset();
    pending.previous.clear();
  };
  hooks.endOfRun = [] { reportOutputFailures(); };
  return hooks;
}

// A mesh library error that reached the program's end: its source line and
// its text (what the user can do: "renumber the mesh's vertices from 1").
std::string meshLibraryError(const KORA::mException &e) {
  std::string line = "mesh library error (" + e.getFile() + ", line " + std::to_string(e.getLine()) + ")";
  if (!e.getText().empty()) line += ": " + e.getText();
  return line;
}

// The mesh reader's text of a damaged recovery file, which it calls "the
// mesh file"; without a text, the library's source line of the failure.
std::string recoveryMeshReason(const KORA::mException &e) {
  std::string text = e.getText();
  if (text.empty())
    return " (mesh library error, " + e.getFile() + ", line " + std::to_string(e.getLine()) + ")";
  for (std::size_t at; (at = text.find(" of the mesh file")) != std::string::npos;)
    text.replace(at, 17, " of the file");
  return ": " + text;
}

// A restart: the run's state from the recovery file of the iteration given,
// then the problem's sensors, each restarted at the stored time.
void restore(GlobalParamManager *ctx, DGAnalysis *analysis, const RunHooks &hooks) {
  DGParameters *p = ctx->parameters;
  const std::string name = recoveryFileName(p->general.chunkSpace, p->general.restart);
  ParUtil::Instance()->Msg(ParUtil::INFO, "recovering %s ...\n", name.c_str());
  errno = 0;
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw std::string("cannot open the recovery file ") + name + ": " +
        (error != 0 ? std::strerror(error) : "open failed");
  }
  // The reader's errors name the part of the file; the file is named here.
  const std::string prefix = "recovery file: ";
  try {
    analysis->read(in, hooks);
  } catch (const std::string &what) {
    if (what.compare(0, prefix.size(), prefix) != 0) throw;
    throw "recovery file " + name + ": " + what.substr(prefix.size());
  } catch (KORA::mException *e) {
    // A file cut short or damaged in its mesh section: the reader's own
    // words name the record and the line (the mesh section begins the file,
    // so its lines are the file's).
    const std::string why = recoveryMeshReason(*e);
    delete e;
    throw "recovery file " + name + ": its mesh section cannot be read" + why;
  } catch (const KORA::mException &e) {
    throw "recovery file " + name + ": its mesh section cannot be read" + recoveryMeshReason(e);
  } catch (const std::ios_base::failure &e) {
    // The stream's own failures (a folder under the name, a read error).
    throw "recovery file " + name + ": " + e.what();
  }
  // What the sensors had written at the checkpoint: their files are
  // continued from there. Without that record (a file of an older run) they
  // begin anew.
  SensorRecord record;
  const std::string marksName = sensorMarksName(name);
  const bool marked = readSensorMarks(marksName, record);
  if (marked && record.time != p->state.t) {
    char times[96];
    std::snprintf(times, sizeof times, "%.17g, not at the time %.17g", record.time, p->state.t);
    throw "the record of the sensors " + marksName + " was written at time " + times +
        " of the recovery file " + name + " (remove it to restart with the sensors' files begun anew)";
  }
  // Problem 0 is the law of a parameter file, which no command line gives:
  // the advice to give the run's problem would lead nowhere.
  if (marked && !record.run.empty() && record.run != runIdentity(ctx))
    throw "the recovery file " + name + " was written by a run of " + record.run + " (" + marksName +
        ") but this run is " + runIdentity(ctx) +
        (record.run.rfind("problem 0,", 0) == 0
             ? ": it is the checkpoint of a parameter-file run, which cannot be continued (a parameter "
               "file always starts afresh; no command-line problem is its law)"
             : ": give the problem of the run it continues (-problem, and the answer it asked for)");
  if (marked && !record.settings.empty()) warnChangedSettings(record.settings, runSettings(ctx), name);
  // A restart may turn axisymmetric coordinates on (told just above): the
  // checkpoint's mesh must suit them as a mesh file must, before the
  // sensors' files are cut back to the checkpoint.
  if (p->general.axi && ctx->mesh) refuseMeshOffTheHalfPlane("mesh of the recovery file " + name, *ctx->mesh);
  // The hierarchical adaptations go on as the run made them, when they had
  // the same period (without a record the schedule follows from the time).
  if (marked && p->href.doWe && record.adaptations >= 0 &&
      record.adaptationPeriod == p->href.samplePeriod)
    analysis->restoredAdaptations = record.adaptations;
  if (marked && p->href.doWe && record.adaptations >= 0)
    analysis->recordedAdaptations = record.adaptations;
  // The blow-up and collapse tests go on against the figures of the run's
  // own start (without a record, against those of the restored state).
  if (marked && record.guards.known) runGuards() = record.guards;
  const std::vector<SensorMark> &marks = record.marks;
  keepSensorFiles(marks);
  AddSensors(analysis, *p);
  keepSensorFiles({});
  for (DGSensor *s : analysis->sensors) s->restart(p->state.t);
  if (marked)
    continueSensors(analysis->sensors, marks, p->state.t,
                    DGSensor::timeLag(p->state.iter, p->state.t, p->time.dt));
  std::printf("recover done at time %lf ...\n", p->state.t);
  // The discrete-velocity law keeps its wall state outside the cells: a
  // restart cannot continue it, and says so (a mesh without the wall has
  // none to lose).
  if (p->general.problem == 11 && ctx->mesh && hasReactiveWall(*ctx->mesh))
    std::printf("Warning: the recovery file does not hold the surface coverage of problem 11's "
                "reactive wall (tag 1001): the restarted run starts it again at 0, and its time "
                "series (covertime-proc0.dat, fluxstime-proc0.dat) start again at the restart\n");
}

// Settings that no run can use stop it before anything is read or written;
// limiter and estimator numbers that name none run as they say (no limiting,
// no estimate) but are told, since a mistyped number looks like the others.
void checkSettings(const DGParameters &p) {
  const GeneralParameters &g = p.general;
  char text[64];
  // Problem 0 (also the number without -problem) takes its law from the
  // expressions of a parameter file, which only the one-argument run reads:
  // on the command line it failed after the mesh was read, asking for
  // "PressureInit", a name the user had never written. A mesh name that is
  // no mesh file's is told by the mesh reader, unless a restart skips it.
  const bool meshReaderTells = g.restart == 0 && !meshNameHint(g.meshFileName).empty();
  if (g.problem == 0 && parameterFile.empty() && !meshReaderTells)
    throw std::string("no problem is chosen: problem 0, the number without -problem, is the law of a "
                      "parameter file, which is read only when it is the only argument (dg FILE.par); "
                      "on the command line choose a problem with -problem N (see -help)");
  if (p.time.mode != 1 && p.time.mode != 2)
    throw std::string("the time-stepping mode (time.mode in .dgrc, LocalTimeStepping in a parameter ") +
        "file) is " + std::to_string(p.time.mode) +
        "; it must be 1 (steps by levels, option -nbsub) or 2 (a goal time step, option -goaldt)";
  // A restart's start time comes from its recovery file and is checked there.
  if (g.restart == 0 && p.time.tend < p.state.t) {
    std::snprintf(text, sizeof text, "%g lies before the start time %g", p.time.tend, p.state.t);
    throw std::string("the final time (option -tend, Tend in a parameter file) ") + text +
        ": the run would make no step";
  }
  if (g.limiter < 0 || g.limiter > 5)
    std::printf("Warning: limiter %d names no limiter (1 Barth, 2 moment, 3 physical, 4 moment with "
                "monotonicity, 5 Tovu; 0 none): the run is not limited\n",
                g.limiter);
  // Gravity is a switch: a number meant as the acceleration (9.81) or its
  // direction (-1) turns on the same unit gravity along -y.
  if (g.problem == 0 && g.gravity != 0 && g.gravity != 1)
    std::printf("Warning: Gravity = %d is a switch, not an acceleration: gravity is on, a unit acceleration "
                "along -y (give 1 for it, 0 for none)\n",
                g.gravity);
  // So is Axisymmetric: any number but 0 turns the same coordinates on.
  if (g.axi != 0 && g.axi != 1)
    std::printf("Warning: Axisymmetric = %d is a switch: axisymmetric coordinates are on, x the radius "
                "(give 1 for them, 0 for none)\n",
                g.axi);
  const int e = g.errest;
  if (!((e >= 1 && e <= 4) || e == 1000))
    std::printf("Warning: error estimator %d names no estimator (1 gradient, 2 jump, 3 Hessian, "
                "4 vorticity): the run has none (views of the estimated error, where the problem "
                "writes them, show 0)\n",
                e);
}

// A run started from the mesh snapshot of an earlier one (refined-N.msh) in
// the output folder of its own would write its snapshot N over the mesh it
// started from: refused before anything is written. So is a model file read
// from there. (Another number, or a copy under another name, is left alone.)
void refuseMeshAmongSnapshots(const DGParameters &p) {
  const GeneralParameters &g = p.general;
  const int period = p.href.samplePeriodExportMesh;
  if (g.restart != 0 || !p.href.doWe || period <= 0) return;
  const auto real = [](const std::string &path) {
    char *resolved = ::realpath(path.c_str(), nullptr);
    const std::string text = resolved ? resolved : "";
    std::free(resolved);
    return text;
  };
  const std::string out = real(g.chunkSpace);
  const auto refuse = [&](const std::string &fileName, const char *what) {
    const std::filesystem::path mesh = real(fileName);
    if (mesh.empty() || out.empty() || mesh.parent_path() != std::filesystem::path(out)) return;
    const std::string base = mesh.filename().string(), head = "refined-", tail = ".msh";
    if (base.size() <= head.size() + tail.size() || base.compare(0, head.size(), head) != 0 ||
        base.compare(base.size() - tail.size(), tail.size(), tail) != 0)
      return;
    const std::string digits = base.substr(head.size(), base.size() - head.size() - tail.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return;
    const int n = std::stoi(digits);
    if (std::to_string(n) != digits || n < p.href.nbDone || n % period != 0) return;
    throw std::string("the ") + what + " file " + fileName + " would be written over by this run's mesh snapshot " +
        g.chunkSpace + "/" + base + " (written after a " + (p.href.conforming ? "conformal" : "hierarchical") +
        " adaptation into the output folder): " +
        "copy the " + what + " to another name, or give the run another output folder (option -chunkspace, " +
        "ChunkSpace in a parameter file)";
  };
  refuse(g.meshFileName, "mesh");
  if (g.modelGiven) refuse(g.modelFileName, "model");
}

// The files the run reads or writes itself, which no sensor may write over:
// a parameter file's sensors are named freely, and one named as the mesh
// would replace it with its samples.
std::vector<RunFile> runFiles(const DGParameters &p) {
  const GeneralParameters &g = p.general;
  const std::string out = g.chunkSpace + "/";
  std::vector<RunFile> files;
  const auto file = [&files](const std::string &path, const std::string &what) {
    files.push_back({path, "", false, what + " " + path});
  };
  const auto numbered = [&files](const std::string &before, const std::string &after, const std::string &what) {
    files.push_back({before, after, true, what + " " + before + "N" + after});
  };
  if (g.restart == 0) file(g.meshFileName, "the mesh file");
  if (g.modelGiven) file(g.modelFileName, "the model file");
  if (!parameterFile.empty()) file(parameterFile, "the parameter file");
  file(out + "DG.log", "the log");
  file(out + "load.log", "the log");
  file("topo.dat", "the model topology");
  file("mField.pos", "the metric view");
  numbered(out + "dg-recov-", ".dat", "the recovery files");
  numbered(out + "dg-recov-", ".sensors", "the records of the sensors");
  numbered(out + "refined-", ".msh", "the mesh snapshots");
  return files;
}

int runAll(GlobalParamManager *ctx, int argc, char **argv) {
  const int early = readParameters(ctx, argc, argv);
  if (early >= 0) return early;
  DGParameters *p = ctx->parameters;
  GeneralParameters &g = p->general;
  // The output folder prefixes every output name ("FOLDER/DG.log"): an empty
  // one would put the run's files at the root of the file system.
  if (g.chunkSpace.empty())
    throw std::string("the output folder (option -chunkspace, ChunkSpace in a parameter file) is empty; "
                      "give \".\" for the working directory");
  refuseUnwritableOutputFolder(g.chunkSpace);
  checkSettings(*p);
  refuseMeshAmongSnapshots(*p);
  ParUtil *par = ParUtil::Instance();
  // From here on the run writes files: a kill removes a file it leaves
  // incomplete and ends with the signal's status.
  interrupt::install(argv[0]);
  lockRunFolders(g.chunkSpace);
  std::printf("Reading the mesh %s ...\n", g.meshBaseName.c_str());
  DGAnalysis *analysis = ctx->analysis;
  // The cells keep no previous coefficient level unless the run reads it.
  analysis->previousLevelOnDemand = true;
  const RunHooks hooks = programHooks(ctx, analysis);

  if (g.modelGiven) {
    modelMesh = std::make_unique<mMesh>(1);
    const std::string what = "the model mesh " + g.modelFileName + " (MeshModel)";
    importMesh(g.modelFileName, modelMesh.get(), "the model mesh", "MeshModel");
    // Text outside sections is passed over by the reader: an empty file, or
    // another file under the name, reads as nothing, which is no model.
    if (modelMesh->size(1) + modelMesh->size(2) + modelMesh->size(3) == 0)
      throw what + " holds no elements";
    ctx->setMeshModel(modelMesh.get());
    // Nothing reads the model mesh: refinement puts a side's new vertex in the
    // middle of the straight side, with a model mesh or without one.
    std::printf("Warning: the model mesh %s (MeshModel) is read but changes nothing: new vertices "
                "are placed on the straight sides of the mesh, not on the model\n",
                g.modelFileName.c_str());
  }

  mMesh *mesh = nullptr;
  if (g.restart == 0) {
    mesh = new mMesh(1);
    ctx->setMes(mesh);  // owned by the context from here on
    importMesh(g.meshFileName, mesh);
    // Other files read before the warning would replace the reader's note.
    const KORA::KORA_Util::PeriodicSection periodic = KORA::KORA_Util::Instance()->periodicSection;
    refuseSkippedElements(g.meshFileName);
    warnUnusedHigherOrderPoints(g.meshFileName, *mesh);
    if (mesh->getDim() == 2 && !verticesAtOneZ(*mesh)) {
      // The plane check only reads the vertices: its box serves the flattening.
      const VertexBox box = vertexBox(*mesh);
      refuseMeshOutsideXYPlane(g.meshFileName, *mesh, box);
      putMeshInOnePlane(*mesh, box);
    }
    if (g.axi) refuseMeshOffTheHalfPlane("mesh file " + g.meshFileName, *mesh);
    if (mesh->getDim() < 1 || mesh->size(mesh->getDim()) == 0)
      throw std::string("the mesh file ") + g.meshFileName + " holds no elements" +
          otherLayoutHint(g.meshFileName);
    // These set-ups build the gas of the x-y plane whatever the mesh: on
    // tetrahedra or hexahedra the faces' z normals would be dropped and the
    // run would go on with a wrong flux.
    if (mesh->getDim() == 3 && (g.problem == 15 || g.problem == 18))
      throw std::string("problem ") + std::to_string(g.problem) +
          (g.problem == 15 ? " (four-quadrant Riemann problems)" : " (stream collision)") +
          " is two-dimensional and needs a two-dimensional mesh (the unit square); the mesh file " +
          g.meshFileName + " is three-dimensional";
    refuseCellsWithoutBasis(g.meshFileName, *mesh);
    double measure = 0;
    KORA::refuseDegenerateElements(g.meshFileName, *mesh, &measure);
    std::printf("Setting up the mesh ...\n");
    ctx->setMes(mesh);
    createDGAdjacencies(mesh, mesh->getDim());
    // A mesh the run wrote (refined-N.msh) lists every side: its entities go
    // back onto the model entities they lay on. Sides between two materials
    // lie on the one of the larger id, so that a recovery file tells where.
    KORA::restoreListedModelLevels(mesh);
    KORA::settleMaterialInterfaces(mesh);
    const std::vector<KORA::mEntity *> boundary = refuseSidesWithoutCells(g.meshFileName, *mesh);
    refuseUnjoinedCuts(g.meshFileName, *mesh, boundary, measure);
    refuseUnsharedSides(g.meshFileName, *mesh, boundary);
    // The unrecorded sides, counted above, become a boundary of their own
    // with the same tags (the remeshing keeps them as the domain's hull).
    KORA::classifyUnrecordedBoundary(mesh, boundary);
    ctx->estimator = BuildErrorEstimator(*p);
    ctx->limiter = BuildLimiter(*p);
    ctx->law = BuildConservationLaw(ctx->dim, *p);
    if (!ctx->law)
      throw std::string("problem ") + std::to_string(g.problem) + " builds no conservation law";
    if (parameterFile.empty()) warnProblemTagsMissing(g, ctx->law, *mesh, boundary);
    if (parameterFile.empty()) warnHeatFluxTagOfTheUsage(g, boundary);
    if (parameterFile.empty()) warnMirrorTagsOnTheInflowTop(g, ctx->law, boundary);
    if (parameterFile.empty()) warnMirrorTagsAcrossTheirAxis(g, ctx->law, boundary);
    warnBoundaryWithoutPhysicalIds(g.meshFileName, boundary);
    warnRecordedInnerSides(g.meshFileName, *mesh);
    warnPeriodicSectionNotRead(g, mesh->getDim(), periodic);
    refuseVortexMeshOffTheSquare(g, boundary);
    AddSensors(analysis, *p);
    AddTrackers(analysis, *p);
  } else {
    // The checkpoint holds the mesh the run had then (adapted or not), and the
    // restart continues on it: a mesh file named on the command line is not
    // read, which the line above does not tell.
    if (g.meshGiven)
      std::printf("The restart takes its mesh from %s: the mesh file %s is not read\n",
                  recoveryFileName(g.chunkSpace, g.restart).c_str(), g.meshFileName.c_str());
    restore(ctx, analysis, hooks);
    mesh = ctx->mesh;
    // An edited recovery file can move vertices as a mesh file can.
    KORA::refuseDegenerateElements(recoveryFileName(g.chunkSpace, g.restart), *mesh);
  }

  // Adaptation settings this build cannot run stop the run before it begins.
  checkAdaptationSettings(*p, ctx->estimator, mesh);
  refuseAdaptedReactiveWall(*p, *mesh);
  refuseLocalStepsOnReactiveWall(*p, *mesh);
  refuseReactiveWallOfManySpecies(*p, ctx->law, *mesh);
  warnUnlimitedCells(g, *mesh);
  warnPhysicalLimiterOnScalarLaw(*ctx);
  warnEstimatorsThatMeasureLess(*ctx);
  refuseSensorsInMissingFolders(analysis->sensors, g.chunkSpace);
  refuseEnsightNamesTheCaseCannotHold(analysis->sensors);
  refuseSensorsSharingFiles(analysis->sensors);
  refuseSensorsWritingOver(analysis->sensors, runFiles(*p));
  par->Msg(ParUtil::INFO, "Setting up communications ...\n");
  mesh->bdryLinkSetup();
  par->Msg(ParUtil::INFO, "DG begins ...\n");
  par->setVerbosity(p->debug);
  analysis->run(hooks);
  refuseNegativeWallCoverage(*p, ctx->law);
  par->Msg(ParUtil::INFO, "DG finishes\n");
  return 0;
}

// One line through the message function; on standard error when the
// verbosity silences the messages, so that an error is never lost.
void reportError(const char *program, const std::string &what) {
  ParUtil *par = ParUtil::Instance();
  // The error that stops a run after a report of the input language (which
  // has no line end) begins a line of its own.
  KORA::endOpenOutputLine();
  if (par->getVerbosity() >= 0) {
    // The message function cuts a text at its buffer: a long one (a path
    // near the system's limit) goes in pieces, or its cause and line end
    // were lost.
    bool told = false;
    if (std::strlen(program) + what.size() + 32 >= static_cast<std::size_t>(ParUtil::buffer_size)) {
      try {
        const std::string line = std::string(program) + " Finished with an error : " + what + "\n";
        const std::size_t piece = ParUtil::buffer_size - 1;
        for (std::size_t at = 0; at < line.size(); at += piece)
          par->Msg(ParUtil::INFO, "%.*s", static_cast<int>(std::min(piece, line.size() - at)),
                   line.data() + at);
        told = true;
      } catch (const std::bad_alloc &) {
        // No memory for the pieces: the text as the buffer holds it.
      }
    }
    if (!told) par->Msg(ParUtil::INFO, "%s Finished with an error : %s\n", program, what.c_str());
    // A standard output that cannot be written (closed, a full disk, a pipe
    // whose reader has gone) took the line nowhere: the error stream says it,
    // or the run ended with status 1 and no reason anywhere.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || par->outputError() != 0)
      std::fprintf(stderr, "%s Finished with an error : %s\n", program, what.c_str());
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, "%s Finished with an error : %s\n", program, what.c_str());
  }
}

// A standard stream the run was started without ("dg ... <&- 2>&-", a
// detached batch job) is held open on /dev/null for reading: the files the
// run opens would otherwise take its number, and its messages (a warning
// to the error stream while a view is written, a progress line) would land
// inside them. Writes to a stream held so fail as they did on the closed
// one: a standard output that cannot be written still fails the run.
void holdStandardStreams() {
  // In order: the streams below fd are open, so the lowest free number
  // that open takes is fd itself.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", O_RDONLY) < 0) return;
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = argc > 0 && argv[0] ? argv[0] : "dg";
  holdStandardStreams();
#if defined(__GLIBC__)
  // The set-up's large temporaries (orderings, look-up tables, sort arrays)
  // come one after the other: kept in the heap when freed, each reuses the
  // pages of the last one instead of mapping fresh ones that the kernel must
  // clear.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  // Progress lines reach a redirected standard output (a batch system's
  // log) line by line, as they reach DG.log: a kill loses none of them.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  runParameters.reset(ctx->parameters);
  // A run refused before its first step leaves the sensor files of the run
  // before it as they were.
  replaceSensorFilesWhenTheRunBegins();
  int status = 1;
  try {
    status = runAll(ctx, argc, argv);
  } catch (const std::string &text) {
    reportError(program, text);
  } catch (const char *text) {
    reportError(program, text ? text : "");
  } catch (int code) {
    reportError(program, "error code " + std::to_string(code));
  } catch (KORA::mException *e) {
    // The mesh library's error has printed itself when it was made; its text
    // is said again on the last line, the one a user reads first.
    reportError(program, meshLibraryError(*e));
    delete e;
  } catch (const KORA::mException &e) {
    reportError(program, meshLibraryError(e));
  } catch (const std::bad_alloc &) {
    // The system refused memory (a memory limit, "ulimit -v"): said in words.
    reportError(program, "out of memory (std::bad_alloc)");
  } catch (const std::exception &e) {
    reportError(program, e.what());
  }
  // The progress lines are output as the files are: lost ones (a full
  // disk under a redirection) make the run fail.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = !flushed && errno != 0 ? errno : ParUtil::Instance()->outputError();
  if ((!flushed || std::ferror(stdout)) && status == 0) {
    std::fprintf(stderr, "%s Finished with an error : cannot write the standard output: %s\n",
                 program, error != 0 ? std::strerror(error) : "write error");
    status = 1;
  }
  // A run stopped before its first step leaves no sensor file of its own
  // behind.
  if (status != 0)
    removeSensorFilesOfARefusedRun();
  else
    dropSensorReplacementsOfARunWithoutSteps();
  teardown(ctx);
  return status;
}
