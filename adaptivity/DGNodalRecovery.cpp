// Nodal gradients, Hessians and size metrics recovered from the DG solution.

#include "DGNodalRecovery.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGAdaptation.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGParameters.h"
#include "DenseMatrix.h"
#include "GlobalParamManager.h"
#include "LagrangeMapping.h"
#include "Mapping.h"
#include "mAdjacencyContainer.h"
#include "mAttachableDataContainer.h"
#include "mEntity.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mVertex.h"

using KORA::mAdjacencyContainer;
using KORA::mEntity;
using KORA::mMesh;
using KORA::mPoint;
using KORA::mTensor2;
using KORA::mVector;

namespace {

GlobalParamManager *context() { return GlobalParamManager::Instance(); }

// The rows of a least-squares fit, zeroed for each vertex; the storage is
// kept from vertex to vertex so that a walk over the mesh allocates it once.
struct Rows {
  std::vector<double> block;
  std::vector<double *> rows;
  double **m = nullptr;
  void reset(int n, int cols) {
    block.assign(static_cast<std::size_t>(n) * cols, 0.0);
    rows.resize(static_cast<std::size_t>(std::max(n, 1)));
    for (int i = 0; i < n; ++i) rows[i] = block.data() + static_cast<std::size_t>(i) * cols;
    m = rows.data();
  }
};

// Least squares A x = b for several right-hand sides of one A (rows x cols,
// cols <= 4), with the arithmetic of leastSquares: the normal equations (or
// A itself when square) factored once, each right-hand side projected and
// solved as leastSquares would.
class Fit {
 public:
  Fit(double **A, int rows, int cols) : A_(A), m_(rows), n_(cols) {
    for (int i = 0; i < n_; ++i) N_[i] = store_[i];
    if (m_ == n_) {
      for (int i = 0; i < n_; ++i)
        for (int j = 0; j < n_; ++j) N_[i][j] = A_[i][j];
    } else {
      // A^T A is symmetric term for term (the products commute, the sums
      // run in the same order): the upper half is summed, the lower copied.
      for (int i = 0; i < n_; ++i)
        for (int j = i; j < n_; ++j) {
          double s = 0.0;
          for (int k = 0; k < m_; ++k) s += A_[k][i] * A_[k][j];
          N_[i][j] = N_[j][i] = s;
        }
    }
    // A row without a non-zero entry makes the factorisation print its
    // warning: such a fit goes through leastSquares for every right-hand
    // side, so that the warning comes as often as before.
    for (int i = 0; i < n_; ++i) {
      double big = 0.0;
      for (int j = 0; j < n_; ++j) big = std::max(big, std::fabs(N_[i][j]));
      if (big == 0.0) singular_ = true;
    }
    // ludcmp's steps with room on the stack: no allocation per fit.
    double vv[4];
    if (n_ > 0 && !singular_) {
      // The sizes met here fixed at compile time (the same steps unrolled).
      if (n_ == 4)
        luDecompose<4>(N_, n_, indx_, vv);
      else if (n_ == 3)
        luDecompose<3>(N_, n_, indx_, vv);
      else
        luDecompose<0>(N_, n_, indx_, vv);
    }
  }
  void solve(const double *b, double *x) const {
    if (n_ <= 0) return;
    if (singular_) {
      leastSquares(A_, b, x, m_, n_);
      return;
    }
    for (int i = 0; i < n_; ++i) {
      if (m_ == n_) {
        x[i] = b[i];
      } else {
        double r = 0.0;
        for (int k = 0; k < m_; ++k) r += A_[k][i] * b[k];
        x[i] = r;
      }
    }
    double **N = const_cast<double **>(N_);
    if (n_ == 4)
      luSolve<4>(N, n_, indx_, x);
    else if (n_ == 3)
      luSolve<3>(N, n_, indx_, x);
    else
      lubksb(N, n_, indx_, x);
  }

 private:
  double **A_;
  int m_, n_;
  double store_[4][4] = {};
  double *N_[4] = {};
  int indx_[4] = {};
  bool singular_ = false;
};

// The object of kind T under the tag, created (replacing data of another
// kind) when missing.
template <class T>
T *attached(mEntity *e, unsigned int tag) {
  KORA::mAttachableData *d = e->getData(tag);
  if (T *t = dynamic_cast<T *>(d)) return t;
  if (d) e->deleteData(tag);
  T *t = new T;
  e->attachData(tag, t);
  return t;
}

// The vector under the tag, or the zero vector.
mVector vectorAt(const mEntity *e, unsigned int tag) {
  const auto *v = dynamic_cast<const KORA::mAttachable_mVector *>(e->getData(tag));
  return v ? v->v : mVector(0, 0, 0);
}

bool enoughAround(int d, int n, int need2, int need3) {
  return (d == 2 && n >= need2) || (d == 3 && n >= need3);
}

mPoint pointOf(mEntity *v, int d) {
  const mPoint p = static_cast<KORA::mVertex *>(v)->point();
  return mPoint(p(0), p(1), d == 2 ? 0.0 : p(2));
}

mEntity *otherEnd(mEntity *edge, mEntity *v) {
  mEntity *a = edge->get(0, 0);
  return a == v ? edge->get(0, 1) : a;
}

// Physical centre and reference centre of a cell.
mPoint cellCentre(const DGCell *c, double &u, double &v, double &w) {
  c->getMapping()->COG(u, v, w);
  double x, y, z;
  c->getMapping()->eval(u, v, w, x, y, z);
  return mPoint(x, y, z);
}

// The Hessian from the slopes of the three fitted gradient components, in
// eigen form.
mTensor2 hessianFromSlopes(const double *cx, const double *cy, const double *cz, int d) {
  mTensor2 H(0.0);
  H(0, 0) = cx[0];
  H(1, 1) = cy[1];
  H(2, 2) = cz[2];
  H(0, 1) = H(1, 0) = (cx[1] + cy[0]) * 0.5;
  H(0, 2) = H(2, 0) = (cx[2] + cz[0]) * 0.5;
  H(1, 2) = H(2, 1) = (cy[2] + cz[1]) * 0.5;
  if (d == 2) H(2, 2) = 1.0;
  mVector e[3];
  double l[3] = {0.0, 0.0, 0.0};
  if (d == 3)
    symmetricEigen3d(H, l, e);
  else
    symmetricEigen2d(H, l, e);
  return mTensor2(e[0] * l[0], e[1] * l[1], e[2] * l[2]);
}

// Fits the three gradient components (rows of b) by A c = b: the Hessian; in
// two dimensions the z column of the third row is set to 1.
mTensor2 fitHessian(Rows &A, std::vector<double> (&b)[3], int rows, int d) {
  if (d == 2 && rows > 2) A.m[2][2] = 1.0;
  double c[3][4] = {};
  const Fit fit(A.m, rows, 4);
  for (int k = 0; k < 3; ++k) fit.solve(b[k].data(), c[k]);
  return hessianFromSlopes(c[0], c[1], c[2], d);
}

void fitAndAttach(Rows &A, std::vector<double> (&b)[3], int rows, int d, mEntity *v, unsigned int tag) {
  attached<KORA::mAttachable_mTensor2>(v, tag)->t = fitHessian(A, b, rows, d);
}

// The elements around every vertex of the mesh, gathered in one walk, and
// what the passes read of each element computed once for all the vertices
// around it (the same numbers the passes would compute vertex by vertex).
class Stars {
 public:
  // With `cells`, the vertices come in the order in which the cells' elements
  // first reach them (a vertex no cell reaches after, in the walk's order):
  // the cell list follows a curve through the mesh, so that vertices next in
  // turn share edges, elements and cells while these are still in cache,
  // where the mesh's walk takes them in an order unrelated to their place.
  Stars(mMesh &mesh, int d, const std::vector<DGCell *> *cells = nullptr) {
    for (auto it = mesh.begin(0); it != mesh.end(0); ++it) vertices_.push_back(*it);
    if (cells) followCells(*cells);
    // One list for all the vertices: its room is taken once, and so is the
    // element table's, for the elements of the mesh.
    mAdjacencyContainer up;
    reserveElements(mesh.size(d));
    const int n = size();
    for (int i = 0; i < n; ++i) {
      askAheadOfStar(i, d);
      mEntity *v = vertices_[i];
      up.clear();
      v->getHigherOrderUpward(d, up);
      first_.push_back(static_cast<int>(slots_.size()));
      for (int k = 0; k < up.size(); ++k) slots_.push_back(indexOf(up[k]));
    }
    first_.push_back(static_cast<int>(slots_.size()));
    index_.clear();
    index_.shrink_to_fit();
  }

  // Every element's centre and mean of field f (and with `gradient` its
  // gradient of f) computed in one pass over the elements, with the memory
  // of the elements ahead asked for: the cells, their maps and values lie
  // far apart, and a walk vertex by vertex waits on each in turn. The values
  // are those the questions below compute on their own; an element without
  // a cell, or without field f, is left to them.
  void prepare(int f, bool gradient) {
    const int n = static_cast<int>(elements_.size());
    for (int s = 0; s < n; ++s) {
      askAheadOfElement(s, f);
      const DGCell *c = elements_[s].cell;
      if (!c || f < 0 || f >= c->nbFields()) continue;
      double u, v, w;
      centre(s, u, v, w);
      mean(s, f);
      if (gradient) this->gradient(s, f);
    }
  }

  int size() const { return static_cast<int>(vertices_.size()); }
  mEntity *vertex(int i) const { return vertices_[i]; }
  // The index of the k-th vertex of the mesh's walk (k itself unless the
  // vertices follow the cells): for the passes whose result depends on the
  // order of the vertices.
  int walked(int k) const { return walked_.empty() ? k : walked_[k]; }
  // The index of a vertex of the mesh, -1 for any other entity (the table is
  // made at the first question). Each slot holds the vertex beside its index,
  // so that a question reads one slot and not the vertex list as well.
  int indexOfVertex(const mEntity *v) {
    makeVertexIndex();
    for (std::size_t h = vertexHash(v);; h = (h + 1) & (vertexIndex_.size() - 1)) {
      const VertexSlot &x = vertexIndex_[h];
      if (x.index < 0 || x.v == v) return x.index;
    }
  }
  // For the sweep that averages each vertex's gradient with its neighbours',
  // in the walk's order (walked(k) for k = 0, 1, ...): before walk position
  // k, asks for what the later positions will read, each a few positions
  // ahead of the one before it in the chain (the vertex, its edge list, the
  // edges, the table's slots of their other ends, the neighbours' values).
  // The vertices lie in the walk's order nowhere in memory: without this the
  // sweep waits on each in turn.
  void askAheadOfNeighbours(int k, const mVector *values) {
    makeVertexIndex();
    const int n = size();
    if (k + 16 < n) KORA::prefetchLines(vertices_[walked(k + 16)], 2);
    if (k + 12 < n)
      if (const mAdjacencyContainer *l = vertices_[walked(k + 12)]->getAdjacencyList(1))
        if (const void *b = l->block()) KORA::prefetchLines(b);
    if (k + 8 < n)
      if (const mAdjacencyContainer *l = vertices_[walked(k + 8)]->getAdjacencyList(1))
        for (int j = 0; j < l->size(); ++j)
          if (const mEntity *x = l->get(j)) KORA::prefetchLines(x);
    if (k + 4 < n) {
      const mEntity *v = vertices_[walked(k + 4)];
      if (const mAdjacencyContainer *l = v->getAdjacencyList(1))
        for (int j = 0; j < l->size(); ++j)
          if (mEntity *x = l->get(j); x && x->getLevel() == 1)
            KORA::prefetchLines(&vertexIndex_[vertexHash(otherEnd(x, const_cast<mEntity *>(v)))]);
    }
    if (k + 2 < n) {
      const int i = walked(k + 2);
      mEntity *v = vertices_[i];
      KORA::prefetchLines(&values[i]);
      if (const mAdjacencyContainer *l = v->getAdjacencyList(1))
        for (int j = 0; j < l->size(); ++j)
          if (mEntity *x = l->get(j); x && x->getLevel() == 1)
            if (const int w = indexOfVertex(otherEnd(x, v)); w >= 0) KORA::prefetchLines(&values[w]);
    }
  }
  int count(int i) const { return first_[i + 1] - first_[i]; }
  // The k-th element around vertex i, in the order of the vertex's walk.
  int slot(int i, int k) const { return slots_[first_[i] + k]; }
  mEntity *element(int s) const { return elements_[s].e; }
  const DGCell *cell(int s) const { return elements_[s].cell; }
  // The element's cell's mean of field f (its first coefficient on level 0),
  // read once per element: an element lies in the stars of all its vertices,
  // and its cell, far from the vertex walk in memory, is reached once.
  double mean(int s, int f) {
    Element &x = elements_[s];
    if (x.meanField != f) {
      x.mean = x.cell->theMean(f);
      x.meanField = f;
    }
    return x.mean;
  }
  // The element's target level under the tag, read once per element and tag.
  int level(int s, unsigned int tag) {
    Element &x = elements_[s];
    if (!x.hasLevel || x.levelTag != tag) {
      x.level = targetLevel(x.e, tag);
      x.levelTag = tag;
      x.hasLevel = true;
    }
    return x.level;
  }

  // Physical centre of the element's cell (which must exist) and its
  // reference centre.
  const mPoint &centre(int s, double &u, double &v, double &w) {
    Element &x = elements_[s];
    if (!x.hasCentre) {
      x.centre = cellCentre(x.cell, x.u, x.v, x.w);
      x.hasCentre = true;
    }
    u = x.u, v = x.v, w = x.w;
    return x.centre;
  }
  // Gradient of the field (level 0 plus the lifted jumps) at the centre.
  const mVector &gradient(int s, int field) {
    Element &x = elements_[s];
    if (!x.hasGradient) {
      double u, v, w;
      centre(s, u, v, w);
      // Room for the cell's fields only (the usual few on the stack), not
      // for the largest count a law may have: that was built per element.
      const int nf = x.cell->nbFields();
      mVector few[8];
      std::vector<mVector> many;
      mVector *grads = few;
      if (nf > 8) {
        many.resize(static_cast<std::size_t>(nf));
        grads = many.data();
      }
      x.cell->dinterpolate(u, v, w, grads, DGCell::LEVEL0_PLUS_2);
      x.gradient = grads[field];
      x.hasGradient = true;
    }
    return x.gradient;
  }

 private:
  struct Element {
    mEntity *e = nullptr;
    const DGCell *cell = nullptr;
    mPoint centre;
    mVector gradient;
    double u = 0.0, v = 0.0, w = 0.0;
    double mean = 0.0;
    int meanField = -1;
    int level = 0;
    unsigned int levelTag = 0;
    bool hasCentre = false, hasGradient = false, hasLevel = false;
  };

  // The stars are gathered through records and lists far apart in memory
  // (the vertex, its upward list, the entities it lists, their upward lists
  // of dimension d, the elements and their cells): each is asked for a few
  // vertices before it is read, the next ones in the chain nearer, so that
  // what a request reads was itself asked for a step earlier.
  void askAheadOfStar(int i, int d) const {
    const int n = size();
    if (i + 16 < n) KORA::prefetchLines(vertices_[i + 16]);
    if (i + 12 < n)
      if (const mAdjacencyContainer *l = upwardList(vertices_[i + 12], d))
        if (const void *b = l->block()) KORA::prefetchLines(b);
    if (i + 8 < n)
      if (const mAdjacencyContainer *l = upwardList(vertices_[i + 8], d))
        for (int k = 0; k < l->size(); ++k)
          if (const mEntity *x = l->get(k)) KORA::prefetchLines(x);
    if (i + 4 < n)
      if (const mAdjacencyContainer *l = upwardList(vertices_[i + 4], d))
        for (int k = 0; k < l->size(); ++k)
          if (const mEntity *x = l->get(k); x && x->getLevel() < d)
            if (const mAdjacencyContainer *m = x->getAdjacencyList(d))
              if (const void *b = m->block()) KORA::prefetchLines(b);
    if (i + 2 < n) forElementsAround(vertices_[i + 2], d, [](const mEntity *e) { KORA::prefetchLines(e); });
    if (i + 1 < n)
      forElementsAround(vertices_[i + 1], d, [](const mEntity *e) {
        if (const void *cell = e->getFastData()) KORA::prefetchLines(cell);
      });
  }
  // Calls f on the elements the vertex reaches through the entities of its
  // first upward list below dimension d (its edges), with repeats.
  template <class F>
  static void forElementsAround(const mEntity *v, int d, F f) {
    if (const mAdjacencyContainer *l = upwardList(v, d))
      for (int k = 0; k < l->size(); ++k)
        if (const mEntity *x = l->get(k); x && x->getLevel() < d)
          if (const mAdjacencyContainer *m = x->getAdjacencyList(d))
            for (int j = 0; j < m->size(); ++j)
              if (const mEntity *e = m->get(j)) f(e);
  }
  // The first stored upward list of the vertex that getHigherOrderUpward
  // reads (of dimension d itself when stored), or null.
  static const mAdjacencyContainer *upwardList(const mEntity *v, int d) {
    if (const mAdjacencyContainer *l = v->getAdjacencyList(d)) return l;
    for (int k = v->getLevel() + 1; k <= 3; ++k)
      if (const mAdjacencyContainer *l = v->getAdjacencyList(k)) return l;
    return nullptr;
  }
  // For prepare: the cell 16 elements ahead, its map and values 8 ahead,
  // the map's knots and the mean's value 4 ahead.
  void askAheadOfElement(int s, int f) const {
    const int n = static_cast<int>(elements_.size());
    if (s + 16 < n && elements_[s + 16].cell) KORA::prefetchLines(elements_[s + 16].cell, 2);
    if (s + 8 < n)
      if (const DGCell *c = elements_[s + 8].cell) {
        if (const KORA::Mapping *m = c->getMapping()) KORA::prefetchLines(m);
        if (const DG_Dofs *x = c->getCoefficients()) KORA::prefetchLines(x);
      }
    if (s + 4 < n)
      if (const DGCell *c = elements_[s + 4].cell) {
        if (const auto *m = dynamic_cast<const KORA::LagrangeMapping *>(c->getMapping())) {
          KORA::prefetchLines(m->getKnots().data());
          if (const mEntity *e = m->getEntity()) KORA::prefetchLines(e);
        }
        if (const DG_Dofs *x = c->getCoefficients(); x && f >= 0 && f < x->nbFields)
          KORA::prefetchLines(x->levels[0] + f * x->nbFunctions);
      }
  }

  // Puts the vertices (in the walk's order now) in the order in which the
  // cells' elements first reach them, and keeps where each walked vertex went.
  void followCells(const std::vector<DGCell *> &cells) {
    const int n = size();
    walked_.assign(static_cast<std::size_t>(n), -1);
    std::vector<mEntity *> ordered;
    ordered.reserve(static_cast<std::size_t>(n));
    const std::size_t count = cells.size();
    for (std::size_t c = 0; c < count; ++c) {
      // The cells and their elements lie in no order of the list: each one's
      // element record, then its vertex list, then the vertices asked ahead.
      if (c + 16 < count) KORA::prefetchLines(cells[c + 16]);
      if (c + 8 < count) KORA::prefetchLines(cells[c + 8]->getEntity());
      if (c + 4 < count) KORA::prefetchLists(cells[c + 4]->getEntity());
      if (c + 2 < count) KORA::prefetchListed(cells[c + 2]->getEntity(), 0);
      const mEntity *e = cells[c]->getEntity();
      const int nv = e->size(0);
      for (int j = 0; j < nv; ++j) {
        mEntity *v = e->get(0, j);
        const int w = indexOfVertex(v);
        if (w < 0 || walked_[w] >= 0) continue;
        walked_[w] = static_cast<int>(ordered.size());
        ordered.push_back(v);
      }
    }
    for (int w = 0; w < n; ++w)
      if (walked_[w] < 0) {
        walked_[w] = static_cast<int>(ordered.size());
        ordered.push_back(vertices_[w]);
      }
    vertices_.swap(ordered);
    // The look-up table gave walk positions: it is made again for the new
    // indices at its next question.
    vertexIndex_.clear();
  }

  // Open addressing on the entity's address: the element's slot. The table
  // holds the element beside its slot, so that a question reads the table
  // alone and not the element records (large, and far apart in the walk).
  int indexOf(mEntity *e) {
    if (2 * (elements_.size() + 1) > index_.size()) grow();
    std::size_t h = hashOf(e);
    for (;; h = (h + 1) & (index_.size() - 1)) {
      const ElementSlot &x = index_[h];
      if (x.slot < 0) break;
      if (x.e == e) return x.slot;
    }
    const int s = static_cast<int>(elements_.size());
    index_[h] = ElementSlot{e, s};
    Element x;
    x.e = e;
    x.cell = dgCellOf(e);
    elements_.push_back(x);
    return s;
  }
  std::size_t hashOf(const mEntity *e) const {
    const auto a = reinterpret_cast<std::uintptr_t>(e) >> 3;
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  // Room for `count` elements at once (a hint: the table still grows if
  // more come).
  void reserveElements(int count) {
    if (count <= 0 || !index_.empty()) return;
    bits_ = 12;
    while ((std::size_t(1) << bits_) < 2 * (static_cast<std::size_t>(count) + 1)) ++bits_;
    index_.assign(std::size_t(1) << bits_, ElementSlot{});
    elements_.reserve(static_cast<std::size_t>(count));
  }
  void grow() {
    bits_ = index_.empty() ? 12 : bits_ + 1;
    index_.assign(std::size_t(1) << bits_, ElementSlot{});
    for (std::size_t s = 0; s < elements_.size(); ++s) {
      std::size_t h = hashOf(elements_[s].e);
      while (index_[h].slot >= 0) h = (h + 1) & (index_.size() - 1);
      index_[h] = ElementSlot{elements_[s].e, static_cast<int>(s)};
    }
  }

  void makeVertexIndex() {
    if (!vertexIndex_.empty()) return;
    std::size_t n = 16;
    while (n < 2 * vertices_.size()) n *= 2;
    vertexIndex_.assign(n, VertexSlot{});
    for (int i = 0; i < size(); ++i) {
      std::size_t h = vertexHash(vertices_[i]);
      while (vertexIndex_[h].index >= 0) h = (h + 1) & (vertexIndex_.size() - 1);
      vertexIndex_[h] = VertexSlot{vertices_[i], i};
    }
  }
  std::size_t vertexHash(const mEntity *v) const {
    const auto a = reinterpret_cast<std::uintptr_t>(v) >> 3;
    return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ull >> 20) & (vertexIndex_.size() - 1);
  }

  std::vector<mEntity *> vertices_;
  std::vector<int> walked_;  // by walk position: the vertex's index (empty: the same)
  struct VertexSlot {
    const mEntity *v = nullptr;
    int index = -1;
  };
  std::vector<VertexSlot> vertexIndex_;
  std::vector<int> first_;
  std::vector<int> slots_;
  std::vector<Element> elements_;
  struct ElementSlot {
    const mEntity *e = nullptr;
    int slot = -1;
  };
  std::vector<ElementSlot> index_;
  int bits_ = 0;
};

}  // namespace

void symmetricEigen2d(const mTensor2 &t, double values[3], mVector vectors[3]) {
  const double a = t(0, 0), b = 0.5 * (t(0, 1) + t(1, 0)), c = t(1, 1);
  const double mean = 0.5 * (a + c);
  double disc = 0.25 * (a - c) * (a - c) + b * b;
  if (disc < 0.0) disc = 0.0;
  const double r = std::sqrt(disc);
  double l0 = mean + r, l1 = mean - r;
  if (std::fabs(l0) < std::fabs(l1)) std::swap(l0, l1);
  // Eigenvector of l0: (b, l0 - a) or (l0 - c, b), whichever is longer.
  mVector e0(b, l0 - a, 0.0), alt(l0 - c, b, 0.0);
  if (alt.length() > e0.length()) e0 = alt;
  if (e0.normalize() == 0.0) e0 = mVector(1, 0, 0);  // isotropic block
  values[0] = l0;
  values[1] = l1;
  values[2] = 1.0;
  vectors[0] = e0;
  vectors[1] = mVector(-e0(1), e0(0), 0.0);
  vectors[2] = mVector(0, 0, 1);
}

namespace {

bool orthonormalFrame(const mVector v[3]) {
  constexpr double tol = 1e-6;
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(v[i].length() - 1.0) < tol)) return false;
    for (int j = i + 1; j < 3; ++j)
      if (!(std::fabs(v[i] * v[j]) < tol)) return false;
  }
  return true;
}

}  // namespace

void symmetricEigen3d(const mTensor2 &t, double values[3], mVector vectors[3]) {
  // The general solver's null-space tolerance is absolute (1e-3): a tensor
  // whose entries are all below it (a smooth field, a mesh in large units)
  // would count as zero and get the axes as its vectors. Such a tensor is
  // solved scaled by a power of two up to entries of order 1; the values are
  // scaled back exactly, and larger tensors are solved as they are.
  double big = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) big = std::max(big, std::fabs(t(i, j)));
  if (big > 0.0 && big < 1.0) {
    int e = 0;
    std::frexp(big, &e);
    const int up = 1 - e;
    mTensor2 scaled(t);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) scaled(i, j) = std::ldexp(t(i, j), up);
    scaled.eigen(vectors, values);
    for (int i = 0; i < 3; ++i) values[i] = std::ldexp(values[i], -up);
  } else {
    t.eigen(vectors, values);
  }
  if (orthonormalFrame(vectors)) return;
  // The most isolated eigenvalue: its eigenvector is well defined.
  int a = 0;
  double gap = -1.0;
  for (int i = 0; i < 3; ++i) {
    const double g = std::min(std::fabs(values[i] - values[(i + 1) % 3]), std::fabs(values[i] - values[(i + 2) % 3]));
    if (g > gap) gap = g, a = i;
  }
  // Its eigenvector is orthogonal to the rows of t - lambda I: the longest
  // cross product of two rows.
  mVector rows[3];
  for (int i = 0; i < 3; ++i) rows[i] = mVector(t(i, 0), t(i, 1), t(i, 2));
  for (int i = 0; i < 3; ++i) rows[i](i) -= values[a];
  mVector va(1, 0, 0);
  double best = 0.0;
  for (int i = 0; i < 3; ++i) {
    const mVector c = rows[i] % rows[(i + 1) % 3];
    if (c.length() > best) best = c.length(), va = c;
  }
  if (!(best > 0.0) || !std::isfinite(best)) {
    // Three equal eigenvalues (or entries not finite): any frame.
    vectors[0] = mVector(1, 0, 0);
    vectors[1] = mVector(0, 1, 0);
    vectors[2] = mVector(0, 0, 1);
    return;
  }
  va.normalize();
  // An orthonormal basis (u, w) of the plane orthogonal to va, and t there.
  mVector u = std::fabs(va(0)) < 0.9 ? va % mVector(1, 0, 0) : va % mVector(0, 1, 0);
  u.normalize();
  mVector w = va % u;
  w.normalize();
  const mVector tu = t * u, tw = t * w;
  mTensor2 plane(0.0);
  plane(0, 0) = u * tu;
  plane(1, 1) = w * tw;
  plane(0, 1) = plane(1, 0) = 0.5 * (u * tw + w * tu);
  double pv[3];
  mVector pe[3];
  symmetricEigen2d(plane, pv, pe);
  const mVector v0 = u * pe[0](0) + w * pe[0](1), v1 = u * pe[1](0) + w * pe[1](1);
  // The other two places take the plane's vectors, the larger eigenvalue in
  // magnitude first, as the values are ordered.
  const int b = a == 0 ? 1 : 0, c = a == 2 ? 1 : 2;
  vectors[a] = va;
  vectors[b] = v0;
  vectors[c] = v1;
}

void eigenRows(const mTensor2 &t, double lengths[3], mVector directions[3]) {
  for (int i = 0; i < 3; ++i) {
    mVector row(t(i, 0), t(i, 1), t(i, 2));
    lengths[i] = row.length();
    if (lengths[i] != 0.0) row = row * (1.0 / lengths[i]);
    directions[i] = row;
  }
}

namespace {

// The gradients by star index; `has` tells the vertices that have one.
struct Gradients {
  std::vector<mVector> v;
  std::vector<char> has;
};

// With `out`, the gradients go there instead of under the tag (the vertices
// carry nothing under it then).
void gradientsOf(Stars &stars, mMesh &mesh, int d, int field, unsigned int tag, Gradients *out = nullptr) {
  if (out) {
    out->v.assign(static_cast<std::size_t>(stars.size()), mVector(0, 0, 0));
    out->has.assign(static_cast<std::size_t>(stars.size()), 0);
  }
  if (d != 2 && d != 3) return;
  stars.prepare(field, false);
  Rows A;
  std::vector<double> b;
  for (int i = 0; i < stars.size(); ++i) {
    mEntity *v = stars.vertex(i);
    const int n = stars.count(i);
    if (!enoughAround(d, n, 3, 6)) continue;
    A.reset(n, d + 1);
    b.assign(static_cast<std::size_t>(n), 0.0);
    const mPoint p = pointOf(v, 3);
    for (int k = 0; k < n; ++k) {
      const int s = stars.slot(i, k);
      const DGCell *c = stars.cell(s);
      if (!c) throw std::string("nodal gradients: an element carries no DG cell");
      double u, vv, w;
      const mPoint &x = stars.centre(s, u, vv, w);
      A.m[k][0] = x(0) - p(0);
      A.m[k][1] = x(1) - p(1);
      if (d == 3) A.m[k][2] = x(2) - p(2);
      A.m[k][d] = 1.0;
      b[k] = stars.mean(s, field);
    }
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    Fit(A.m, n, d + 1).solve(b.data(), s);
    const mVector g(s[0], s[1], d == 3 ? s[2] : 0.0);
    if (out) {
      out->v[i] = g;
      out->has[i] = 1;
    } else {
      attached<KORA::mAttachable_mVector>(v, tag)->v = g;
    }
  }
  mAdjacencyContainer edges;
  if (out) {
    // The same sweep on the arrays: in the vertex walk's order, each vertex
    // averaged with its neighbours as they stand (those before it already
    // averaged; a vertex without a gradient counts as zero).
    for (int k = 0; k < stars.size(); ++k) {
      stars.askAheadOfNeighbours(k, out->v.data());
      const int i = stars.walked(k);
      mEntity *v = stars.vertex(i);
      edges.clear();
      v->getHigherOrderUpward(1, edges);
      const int m = edges.size();
      if (!enoughAround(d, m, 3, 4)) continue;
      mVector sum = out->v[i];
      for (int k = 0; k < m; ++k) {
        const int j = stars.indexOfVertex(otherEnd(edges[k], v));
        sum += j >= 0 ? out->v[j] : mVector(0, 0, 0);
      }
      const double factor = 1.0 / (m + 1);
      out->v[i] = sum * factor;
      out->has[i] = 1;
    }
    return;
  }
  for (auto it = mesh.begin(0); it != mesh.end(0); ++it) {
    mEntity *v = *it;
    edges.clear();
    v->getHigherOrderUpward(1, edges);
    const int m = edges.size();
    if (!enoughAround(d, m, 3, 4)) continue;
    mVector sum = vectorAt(v, tag);
    for (int i = 0; i < m; ++i) sum += vectorAt(otherEnd(edges[i], v), tag);
    const double factor = 1.0 / (m + 1);
    attached<KORA::mAttachable_mVector>(v, tag)->v = sum * factor;
  }
}

// The Hessians by star index; `has` tells the vertices that have one.
struct Hessians {
  std::vector<mTensor2> t;
  std::vector<char> has;
};

// With `out`, the Hessians go there instead of under the tag.
void hessiansOf(Stars &stars, int d, int field, unsigned int tag, Hessians *out = nullptr) {
  if (out) {
    out->t.assign(static_cast<std::size_t>(stars.size()), mTensor2(0.0));
    out->has.assign(static_cast<std::size_t>(stars.size()), 0);
  }
  if (d != 2 && d != 3) return;
  stars.prepare(field, true);
  Rows A;
  std::vector<double> b[3];
  for (int i = 0; i < stars.size(); ++i) {
    mEntity *v = stars.vertex(i);
    const int n = stars.count(i);
    if (!enoughAround(d, n, 3, 4)) continue;
    A.reset(n, 4);
    for (auto &x : b) x.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
      const int s = stars.slot(i, k);
      const DGCell *c = stars.cell(s);
      if (!c) throw std::string("nodal Hessians: an element carries no DG cell");
      if (field < 0 || field >= c->nbFields()) throw std::string("nodal Hessians: no such field");
      double u, vv, w;
      const mPoint &x = stars.centre(s, u, vv, w);
      const mVector &g = stars.gradient(s, field);
      A.m[k][0] = x(0);
      A.m[k][1] = x(1);
      A.m[k][2] = d == 3 ? x(2) : 0.0;
      A.m[k][3] = 1.0;
      for (int j = 0; j < 3; ++j) b[j][k] = g(j);
    }
    const mTensor2 H = fitHessian(A, b, n, d);
    if (out) {
      out->t[i] = H;
      out->has[i] = 1;
    } else {
      attached<KORA::mAttachable_mTensor2>(v, tag)->t = H;
    }
  }
}

}  // namespace

void BuildNodalGradients(int field, unsigned int tag) {
  mMesh &mesh = adaptationMesh("nodal gradients");
  const int d = context()->dim;
  if (d != 2 && d != 3) return;
  Stars stars(mesh, d);
  gradientsOf(stars, mesh, d, field, tag);
}

void BuildNodalHessians(int field, unsigned int tag) {
  mMesh &mesh = adaptationMesh("nodal Hessians");
  const int d = context()->dim;
  if (d != 2 && d != 3) return;
  Stars stars(mesh, d);
  hessiansOf(stars, d, field, tag);
}

void BuildNodalHessiansWithNodalGradients(int, unsigned int gradTag, unsigned int hessTag) {
  mMesh &mesh = adaptationMesh("nodal Hessians");
  const int d = context()->dim;
  if (d != 2 && d != 3) return;
  Rows A;
  std::vector<double> b[3];
  for (auto it = mesh.begin(0); it != mesh.end(0); ++it) {
    mEntity *v = *it;
    mAdjacencyContainer edges;
    v->getHigherOrderUpward(1, edges);
    const int n = edges.size();
    if (!enoughAround(d, n, 3, 4)) continue;
    const mPoint p = pointOf(v, d);
    A.reset(n + 1, 4);
    for (auto &x : b) x.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 0; i <= n; ++i) {
      mEntity *w = i < n ? otherEnd(edges[i], v) : v;
      const mPoint q = pointOf(w, d);
      A.m[i][0] = q(0) - p(0);
      A.m[i][1] = q(1) - p(1);
      A.m[i][2] = q(2) - p(2);
      A.m[i][3] = 1.0;
      const mVector g = vectorAt(w, gradTag);
      for (int k = 0; k < 3; ++k) b[k][i] = g(k);
    }
    fitAndAttach(A, b, n + 1, d, v, hessTag);
  }
}

namespace {

// With `hessians`, the Hessians are read there instead of under hessTag;
// with `take`, each metric is handed to it instead of attached.
void metricsOf(Stars &stars, int d, unsigned int hessTag, unsigned int gradTag, unsigned int metricTag,
               double eps, const Hessians *hessians = nullptr, const NodalMetricSink *take = nullptr,
               const Gradients *gradients = nullptr) {
  GlobalParamManager *ctx = context();
  const DGParameters &p = *ctx->parameters;
  const double hmin = p.href.minCellSize, hmax = p.href.maxCellSize;
  const double maxAR = p.href.maxAspectRatio;
  const int Lmax = p.href.maxLevelOfRefinement;
  const unsigned int levelTag = ctx->analysis ? ctx->analysis->optimumLevelTag : 0;
  std::printf("eps = %12.5E\n", eps);
  for (int i = 0; i < stars.size(); ++i) {
    mEntity *v = stars.vertex(i);
    // 1-2: the Hessian's lengths and directions (identity when missing).
    const mTensor2 *hess = nullptr;
    if (hessians) {
      if (hessians->has[i]) hess = &hessians->t[i];
    } else if (const auto *h = dynamic_cast<const KORA::mAttachable_mTensor2 *>(v->getData(hessTag))) {
      hess = &h->t;
    }
    mTensor2 T(0.0);
    if (hess) {
      T = *hess;
    } else {
      T(0, 0) = T(1, 1) = T(2, 2) = 1.0;
    }
    double lambda[3];
    mVector e[3];
    eigenRows(T, lambda, e);
    // 3: the elements around: highest target, deepest level reached, mean.
    const int n = stars.count(i);
    int L = 0;
    bool deep = false;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      const int s = stars.slot(i, k);
      const int level = levelTag ? stars.level(s, levelTag) : 0;
      if (stars.cell(s)) sum += stars.mean(s, 0);
      L = std::max(L, level);
      if (level == Lmax) deep = true;
    }
    const double mean = n > 0 ? sum / n : 0.0;
    // 4: across the front, aligned with the gradient.
    if (deep && (gradients ? gradients->has[i] != 0 : v->getData(gradTag) != nullptr)) {
      const mVector g = gradients ? gradients->v[i] : vectorAt(v, gradTag);
      if (g.length() > 1e-6) {
        e[0] = g * (1.0 / g.length());
        mVector e1 = e[0] % mVector(0, 0, 1);
        if (e1.length() == 0.0) e1 = e[0] % mVector(0, 1, 0);
        if (e1.length() == 0.0) e1 = e[0] % mVector(1, 0, 0);
        e1.normalize();
        e[1] = e1;
        mVector e2 = e[0] % e[1];
        e2.normalize();
        e[2] = e2;
      }
    }
    // 5-10: sizes from the error rule, then the bounds and caps. The size
    // scale uses |eps mean|, so that a negative mean or eps never gives a
    // square root of a negative number.
    double h[3] = {hmax, hmax, 1.0};
    const double scale = std::fabs(eps * mean);
    for (int i = 0; i < (d == 3 ? 3 : 2); ++i)
      if (lambda[i] > 0.01) h[i] = std::sqrt(scale / lambda[i]);
    if (deep) h[0] = hmin;
    for (double &x : h) {
      if (x > hmax) x = hmax;
      if (x < hmin) x = hmin;
    }
    if (L == 0) {
      e[0] = mVector(1, 0, 0);
      e[1] = mVector(0, 1, 0);
      e[2] = mVector(0, 0, 1);
      h[0] = h[1] = hmax;
      if (d == 3) h[2] = hmax;
    }
    if (maxAR * h[0] < h[1]) h[1] = maxAR * h[0];
    if (maxAR * h[0] < h[2]) h[2] = maxAR * h[0];
    if (p.href.aniso == 0) {
      h[1] = h[0];
      if (d == 3) h[2] = h[0];
    }
    const mTensor2 M(e[0] * h[0], e[1] * h[1], e[2] * h[2]);
    if (take)
      (*take)(v, M);
    else
      attached<KORA::mAttachable_mTensor2>(v, metricTag)->t = M;
  }
}

}  // namespace

void BuildNodalMetrics(unsigned int hessTag, unsigned int gradTag, unsigned int metricTag, double eps) {
  mMesh &mesh = adaptationMesh("nodal metrics");
  const int d = context()->dim;
  Stars stars(mesh, d);
  metricsOf(stars, d, hessTag, gradTag, metricTag, eps);
}

void BuildNodalRecovery(int field, unsigned int gradTag, unsigned int hessTag, unsigned int metricTag,
                        double eps) {
  mMesh &mesh = adaptationMesh("nodal gradients");
  const int d = context()->dim;
  Stars stars(mesh, d);
  gradientsOf(stars, mesh, d, field, gradTag);
  hessiansOf(stars, d, field, hessTag);
  metricsOf(stars, d, hessTag, gradTag, metricTag, eps);
}

void RecoverNodalMetrics(int field, double eps, const NodalMetricSink &take, const std::vector<DGCell *> *cells) {
  mMesh &mesh = adaptationMesh("nodal gradients");
  const int d = context()->dim;
  Stars stars(mesh, d, cells);
  Gradients gradients;
  gradientsOf(stars, mesh, d, field, 0, &gradients);
  Hessians hessians;
  hessiansOf(stars, d, field, 0, &hessians);
  metricsOf(stars, d, 0, 0, 0, eps, &hessians, &take, &gradients);
}

void unBuildNodalData(unsigned int tag) {
  mMesh &mesh = adaptationMesh("nodal data");
  for (auto it = mesh.begin(0); it != mesh.end(0); ++it) (*it)->deleteData(tag);
}
