#ifndef DG_INTEGRATIONSENSOR_H
#define DG_INTEGRATIONSENSOR_H

// Measure of a sensor mesh clipped to a level set, counted where the
// solution mesh holds a solution. The sensor takes its mesh's elements from
// a mesh file when it is made and keeps their kinds and corners, in the
// order of a walk over the elements of that mesh as read. At each due sample
// every element is clipped to the region where level_func <= 0, each clipped
// piece (a pentagon as a triangle plus a quadrilateral) is integrated with
// the order-3 Gauss rule, and only the Gauss points that the analysis
// locates count. The file gets one row per sample: the time, then for every
// conserved field of the law the same sum of J w (the clipped measure).
// Every clipped piece and Gauss point is traced on standard output.

#include <cstddef>
#include <memory>
#include <vector>

#include "DGSensor.h"
#include "mPoint.h"

namespace KORA {
class mEntity;
class mMesh;
class mVertex;
}

// sqrt((x - 0.5)^2 + (y - 0.5)^2) - 0.1: the disc of radius 0.1 about (0.5, 0.5).
double level_func(KORA::mPoint &p);

class DGIntegrationSensor : public DGSensor {
public:
  // Reads meshFile (the import's exception passes to the caller) and
  // truncates the output file. Only its geometry is used: when the run's
  // mesh was read from a file of the same bytes and its elements are still
  // those read, they are taken from it and the file is not read again.
  // Without asImport (a restart, whose mesh comes from its recovery file and
  // which writes no model topology) a plain plane mesh file is read for its
  // faces alone, in the order its import would walk them, without the
  // import's mesh, model topology and "topo.dat"; any other file is imported.
  DGIntegrationSensor(const char *name, double dt, const char *meshFile, bool asImport = true);
  ~DGIntegrationSensor() override;
  void eval(DGAnalysis *analysis, int dim, int iter, double time) override;

  // Elements kept (the leaves of the mesh's top dimension).
  std::size_t size() const { return kinds.size(); }

private:
  // isRun: the mesh is the run's, whose elements are kept as owners too.
  void keepElements(KORA::mMesh *mesh, bool isRun);
  // Marks the triangles and quadrilaterals whose clip keeps nothing and
  // drops their corners.
  void dropCornersOfEmptyClips();
  // One entity of the kind whose corners are those at `corners`.
  KORA::mEntity *standIn(int kind, const KORA::mPoint *corners);

  // The element kinds in walk order (marked where the clip keeps nothing),
  // and the corners of the triangles and quadrilaterals among them whose
  // clip keeps something, one after the other (the clipping reads no
  // others).
  std::vector<unsigned char> kinds;
  std::vector<KORA::mPoint> corners;
  // When the elements were taken from the run's mesh: the element of that
  // mesh of each triangle or quadrilateral whose clip may keep something, in
  // walk order, and the state of the mesh's table they are good for. A
  // piece's Gauss points lie in its element, where they are looked for
  // first.
  std::vector<KORA::mEntity *> owners;
  unsigned long long ownersSerial = 0;
  unsigned long long ownersChanges = 0;
  // Entities that stand for the elements in turn, one per kind, and their
  // vertices (which go after them).
  std::vector<std::unique_ptr<KORA::mVertex>> standInVertices;
  std::vector<std::unique_ptr<KORA::mEntity>> standIns;
};

#endif
