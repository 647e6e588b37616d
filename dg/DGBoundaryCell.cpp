#include "DGBoundaryCell.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "ConservationLaw.h"
#include "DGCell.h"
#include "DGErrorEstimator.h"
#include "DGSubEntities.h"
#include "DenseMatrix.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "GlobalParamManager.h"
#include "LagrangeMapping.h"
#include "Mapping.h"
#include "gEntity.h"
#include "mEntity.h"

using KORA::GaussIntegrator;
using KORA::Mapping;
using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

DGCell *dgCellOf(mEntity *element) { return slotCell<DGCell>(element); }

DGBoundaryCell *dgBoundaryCellOf(mEntity *face) { return slotCell<DGBoundaryCell>(face); }

bool entityPrecedes(const mEntity *a, const mEntity *b) {
  if (a->getType() != b->getType()) return a->getType() < b->getType();
  const int na = a->getNbTemplates(0), nb = b->getNbTemplates(0);
  for (int i = 0; i < na && i < nb; ++i) {
    const int ia = a->get(0, i)->getId(), ib = b->get(0, i)->getId();
    if (ia != ib) return ia < ib;
  }
  return na < nb;
}

bool EntityKey::operator<(const EntityKey &o) const {
  if (type != o.type) return type < o.type;
  const int n = std::min(nodes, o.nodes);
  for (int i = 0; i < n; ++i)
    if (ids[i] != o.ids[i]) return ids[i] < o.ids[i];
  return nodes < o.nodes;
}

bool sortedEntityKeys(std::span<const mEntity *const> entities, std::vector<EntityKey> &keys) {
  keys.resize(entities.size());
  for (std::size_t k = 0; k < entities.size(); ++k) {
    const mEntity *e = entities[k];
    EntityKey &key = keys[k];
    key.type = static_cast<int>(e->getType());
    key.nodes = e->getNbTemplates(0);
    if (key.nodes > 8) {
      keys.clear();
      return false;
    }
    for (int i = 0; i < key.nodes; ++i) key.ids[i] = e->get(0, i)->getId();
    key.index = k;
  }
  std::sort(keys.begin(), keys.end());
  return true;
}

std::vector<std::size_t> entityOrder(std::span<const mEntity *const> entities) {
  std::vector<std::size_t> order(entities.size());
  std::vector<EntityKey> keys;
  if (!sortedEntityKeys(entities, keys)) {  // entities of more than 8 vertices: compared in place
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return entityPrecedes(entities[a], entities[b]); });
    return order;
  }
  for (std::size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].index;
  return order;
}

void orderSides(mEntity *&left, mEntity *&right) {
  if (right && entityPrecedes(right, left)) std::swap(left, right);
}

// ---------------------------------------------------------------------------
// InterProcData

namespace {
std::atomic<long> liveInterProcData{0};
}

InterProcData::InterProcData(int nPoints, int nVals) : U(nullptr), Uprev(nullptr), nGP(nPoints), nValues(nVals) {
  if (nGP < 0 || nValues < 0) throw std::string("remote face values: negative number of points or values");
  U = allocateMatrix(nGP, nValues);
  Uprev = allocateMatrix(nGP, nValues);
  for (int i = 0; i < nGP; ++i)
    for (int j = 0; j < nValues; ++j) U[i][j] = Uprev[i][j] = 0.0;
  ++liveInterProcData;
}

InterProcData::~InterProcData() {
  freeMatrix(U);
  freeMatrix(Uprev);
  --liveInterProcData;
}

long InterProcData::live() { return liveInterProcData; }

void InterProcData::recieveSolution(double time, int nPoints, int nVals, const double *block) {
  tprev = t;
  t = time;
  const int rows = std::min(nPoints, nGP);
  const int cols = std::min(nVals, nValues);
  for (int i = 0; i < nGP; ++i)
    for (int j = 0; j < nValues; ++j) {
      Uprev[i][j] = U[i][j];
      U[i][j] = (i < rows && j < cols) ? block[i * nVals + j] : 0.0;
    }
}

// ---------------------------------------------------------------------------
// DGBoundaryCell

DGBoundaryCell::DGBoundaryCell(mEntity *, Mapping *faceMapping) : mapping(faceMapping) {
  try {
    if (!mapping || !mapping->getEntity()) throw std::string("interface cell: the face mapping is missing");
    faceEntity = mapping->getEntity();
    mappingOrder = static_cast<short>(mapping->order());
    // A constant face mapping is made again when it is asked for: its
    // memory is not kept for the whole run.
    mappingRemade = typeid(*mapping) == typeid(KORA::ConstantLagrangeMapping);
    check();
  } catch (...) {
    delete mapping;
    mapping = nullptr;
    throw;
  }
}

DGBoundaryCell::~DGBoundaryCell() {
  ++dgInterfaceGeneration;
  releasePointNormals();
  releasePoints();
  releaseRows();
  delete interProc;
  delete mapping;
}


void DGBoundaryCell::check() {
  ++dgInterfaceGeneration;
  mEntity *face = getEntity();
  const int d = face->getLevel();
  leftTag = 0;
  rightTag = 0;
  const KORA::mAdjacencyContainer *up = face->getAdjacencyList(d + 1);
  if (!up || up->empty()) {
    std::printf("one entity of dimension %d has no entities of dimension %d \n", d, d + 1);
    face->print();
    throw std::string("interface cell: a face of dimension ") + std::to_string(d) +
        " has no neighbouring element (a face without an element on either side)";
  }
  if (up->size() > 2)
    throw std::string("interface cell: a face of dimension ") + std::to_string(d) + " has " +
        std::to_string(up->size()) + " neighbouring elements; at most two are supported";
  left = (*up)[0];
  right = up->size() > 1 ? (*up)[1] : nullptr;
  cachedGeneration = ~0ul;  // the sides' cells are looked up anew (below)
  // Sides in the order of the elements themselves, not of the adjacency
  // list, whose order depends on how the mesh was built: a mesh rebuilt from
  // a recovery file then gives every face the same sides (and the same
  // rounding in its fluxes) as the mesh it was written from.
  orderSides(left, right);
  if (right && interProc) {
    delete interProc;
    interProc = nullptr;
  }
  DGCell *L = dgCellOf(left);
  DGCell *R = right ? dgCellOf(right) : nullptr;
  if (!L || (right && !R))
    throw std::string("interface cell: a neighbouring element of the face has no DG cell yet");
  // What sideCells would find while no cell is made or destroyed.
  cachedL = L;
  cachedR = R;
  cachedGeneration = dgCellGeneration;
  init(L, R);
}

bool DGBoundaryCell::recheck(bool keepStates) {
  mEntity *face = getEntity();
  const KORA::mAdjacencyContainer *up = face->getAdjacencyList(face->getLevel() + 1);
  if (pointCount > 0 && up && (up->size() == 1 || up->size() == 2)) {
    mEntity *l = (*up)[0];
    mEntity *r = up->size() > 1 ? (*up)[1] : nullptr;
    orderSides(l, r);
    const DGCell *L = dgCellOf(l);
    const DGCell *R = r ? dgCellOf(r) : nullptr;
    if (l == left && r == right && L && (!r || R) && L->getFunctionSpace()->order() == builtOrderL &&
        (R ? R->getFunctionSpace()->order() : -1) == builtOrderR && keepBuilt(keepStates))
      return true;
  }
  check();
  return false;
}

bool DGBoundaryCell::keepBuilt(bool keepStates) {
  if (pointCount == 0 || (right && interProc)) return false;
  leftTag = 0;
  rightTag = 0;
  if (keepStates) return true;
  ++dgFaceStateWrites;
  stateBlock.reset();
  stateSize = 0;
  hasRightStates = false;
  return true;
}

int DGBoundaryCell::computeOrder(const DGCell *L, const DGCell *R) const {
  int p = L->getFunctionSpace()->order();
  if (R) p = std::max(p, R->getFunctionSpace()->order());
  return mappingOrder + 2 * p;
}

KORA::Mapping *DGBoundaryCell::getMapping() const {
  if (!mapping) mapping = new KORA::ConstantLagrangeMapping(faceEntity);
  return mapping;
}

namespace {

void invertOrThrow(const Mapping *m, const mPoint &x, double &u, double &v, double &w) {
  if (!m->invert(x(0), x(1), x(2), u, v, w)) {
    char text[160];
    std::snprintf(text, sizeof(text), "Impossible to invert a mapping on %lf %lf %lf\n", x(0), x(1), x(2));
    throw std::string(text);
  }
}

}  // namespace

namespace {

// Reference coordinates of the vertices of an element kind, in vertex order.
bool referenceVertex(int type, int k, double xi[3]) {
  static const double tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  static const double quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  static const double tet[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  static const double hex[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const double *r = nullptr;
  switch (type) {
  case mEntity::TRI: r = k < 3 ? tri[k] : nullptr; break;
  case mEntity::QUAD: r = k < 4 ? quad[k] : nullptr; break;
  case mEntity::TET: r = k < 4 ? tet[k] : nullptr; break;
  case mEntity::HEX: r = k < 8 ? hex[k] : nullptr; break;
  default: break;
  }
  if (!r) return false;
  xi[0] = r[0];
  xi[1] = r[1];
  xi[2] = r[2];
  return true;
}

}  // namespace

// The face's vertices in the element's reference element: wherever the
// element maps its faces linearly in reference coordinates, a face point is
// the same combination of them as of the face's vertices. The caller also
// checks the result against the physical point, so a mapping for which the
// rule does not hold is caught.
DGBoundaryCell::SideVertices DGBoundaryCell::sideVertices(const DGCell *side) const {
  SideVertices out;
  mEntity *elem = side->getEntity();
  mEntity *face = getEntity();
  if (!elem->find(face)) return out;
  const int type = face->getType();
  if (type != mEntity::EDGE && type != mEntity::TRI && type != mEntity::QUAD) return out;
  const int nv = face->getNbTemplates(0);
  if (nv > 4) return out;
  const int ne = elem->getNbTemplates(0);
  for (int i = 0; i < nv; ++i) {
    mEntity *vert = face->get(0, i);
    int k = 0;
    while (k < ne && elem->get(0, k) != vert) ++k;
    if (k == ne || !referenceVertex(elem->getType(), k, out.ref[i])) return out;
  }
  out.faceType = type;
  out.count = nv;
  out.valid = true;
  return out;
}

void DGBoundaryCell::sideCoordinates(DGCell *side, const mPoint &x, double u, double v, double w, double xi[3],
                                     bool &shared) const {
  sideCoordinates(side, sideVertices(side), x, u, v, w, xi, shared);
}

namespace {

// The face point (u, v, w) as the combination of the face's vertices in the
// side's reference element.
void vertexCombination(const DGBoundaryCell::SideVertices &vertices, double u, double v, double w, double xi[3]) {
  double N[4];
  switch (vertices.faceType) {
  case mEntity::EDGE: KORA::GeomShapeFunctionLine(u, v, w, N); break;
  case mEntity::TRI: KORA::GeomShapeFunctionTri(u, v, w, N); break;
  default: KORA::GeomShapeFunctionQuad(u, v, w, N); break;
  }
  xi[0] = xi[1] = xi[2] = 0.0;
  for (int i = 0; i < vertices.count; ++i)
    for (int c = 0; c < 3; ++c) xi[c] += N[i] * vertices.ref[i][c];
}

}  // namespace

void DGBoundaryCell::sideCoordinates(DGCell *side, const SideVertices &vertices, const mPoint &x, double u,
                                     double v, double w, double xi[3], bool &shared) const {
  const Mapping *m = side->getMapping();
  shared = vertices.valid;
  if (shared) {
    vertexCombination(vertices, u, v, w, xi);
    double X, Y, Z;
    m->eval(xi[0], xi[1], xi[2], X, Y, Z);
    const double scale = side->size() + std::max({std::fabs(x(0)), std::fabs(x(1)), std::fabs(x(2))});
    const double tol = 1e-12 * scale;
    shared = std::fabs(X - x(0)) <= tol && std::fabs(Y - x(1)) <= tol && std::fabs(Z - x(2)) <= tol;
  }
  if (!shared) invertOrThrow(m, x, xi[0], xi[1], xi[2]);
}

namespace {

// The shared basis values of a family and order at reference coordinates xi
// (see sharedBasisAt), through a small per-thread cache: a mesh's faces meet
// the few points of their rule on the few faces of an element kind over and
// over. The shared tables never move, so the cached addresses stay valid.
const std::vector<double> &sharedBasisValues(const FunctionSpace *s, const double xi[3]) {
  struct Entry {
    const std::type_info *type = nullptr;
    int order = -1;
    std::uint64_t bits[3] = {0, 0, 0};
    const std::vector<double> *values = nullptr;
  };
  constexpr std::size_t kEntries = 256;
  thread_local std::array<Entry, kEntries> cache;
  static_assert(kEntries == 256, "the slot is the top 8 bits of a 64-bit hash");
  std::uint64_t bits[3];
  std::memcpy(bits, xi, sizeof bits);
  const std::type_info *type = &typeid(*s);
  const int order = s->order();
  std::uint64_t h = (bits[0] * 0x9E3779B97F4A7C15ull) ^ (bits[1] * 0xC2B2AE3D27D4EB4Full) ^
                    (bits[2] * 0x165667B19E3779F9ull) ^ static_cast<std::uint64_t>(order);
  // The slot from the high bits: coordinates such as 0.5 leave the low bits
  // of the products zero, and slots taken from those collide.
  h ^= h >> 29;
  Entry &e = cache[(h * 0x9E3779B97F4A7C15ull) >> 56];
  if (e.values && e.type == type && e.order == order && e.bits[0] == bits[0] && e.bits[1] == bits[1] &&
      e.bits[2] == bits[2])
    return *e.values;
  const std::vector<double> &values = sharedBasisAt(s, xi[0], xi[1], xi[2]).phi;
  e.type = type;
  e.order = order;
  std::memcpy(e.bits, bits, sizeof bits);
  e.values = &values;
  return values;
}

// The side coordinates of every point of a face rule, as vertexCombination
// makes them, and the shared basis values there, for one placement of the
// face in a side's reference element (its vertices' reference coordinates)
// and one family and order: the faces of a mesh of straight simplices meet
// the few placements of an element kind over and over. Entries are made on
// first use and kept (they never move); the values are the ones the point
// by point way gives, to the bit.
struct RulePlacement {
  const std::type_info *type = nullptr;
  int spaceOrder = -1;
  int faceType = 0;
  int count = 0;
  int ruleOrder = -1;
  std::uint64_t ref[4][3] = {};
  std::vector<double> xi;                         // 3 per point
  std::vector<const std::vector<double> *> rows;  // basis values per point
};

const RulePlacement &rulePlacement(const FunctionSpace *s, const DGBoundaryCell::SideVertices &vertices,
                                   const GaussIntegrator &gauss, int ruleOrder, int K) {
  const std::type_info *type = &typeid(*s);
  const int spaceOrder = s->order();
  std::uint64_t ref[4][3] = {};
  std::memcpy(ref, vertices.ref, sizeof(double) * 3 * static_cast<std::size_t>(vertices.count));
  const auto same = [&](const RulePlacement &e) {
    return e.type == type && e.spaceOrder == spaceOrder && e.faceType == vertices.faceType &&
           e.count == vertices.count && e.ruleOrder == ruleOrder && std::memcmp(e.ref, ref, sizeof ref) == 0;
  };
  std::uint64_t h = static_cast<std::uint64_t>(spaceOrder) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(ruleOrder) * 0xC2B2AE3D27D4EB4Full ^
                    static_cast<std::uint64_t>(vertices.faceType);
  for (int i = 0; i < vertices.count; ++i)
    for (int c = 0; c < 3; ++c) h = (h ^ ref[i][c]) * 0x100000001B3ull ^ (h >> 31);
  h ^= reinterpret_cast<std::uintptr_t>(type);
  constexpr std::size_t kSlots = 64;
  thread_local std::array<const RulePlacement *, kSlots> slots{};
  thread_local std::list<RulePlacement> made;  // stable addresses
  const RulePlacement *&slot = slots[(h * 0x9E3779B97F4A7C15ull) >> 58];
  if (slot && same(*slot)) return *slot;
  for (const RulePlacement &e : made)
    if (same(e)) return *(slot = &e);
  RulePlacement &e = made.emplace_back();
  e.type = type;
  e.spaceOrder = spaceOrder;
  e.faceType = vertices.faceType;
  e.count = vertices.count;
  e.ruleOrder = ruleOrder;
  std::memcpy(e.ref, ref, sizeof ref);
  e.xi.resize(3 * static_cast<std::size_t>(K));
  e.rows.resize(K);
  for (int i = 0; i < K; ++i) {
    double u, v, w, weight;
    gauss.iPoint(i, ruleOrder, u, v, w, weight);
    double *xi = e.xi.data() + 3 * i;
    vertexCombination(vertices, u, v, w, xi);
    e.rows[i] = &sharedBasisValues(s, xi);
  }
  return *(slot = &e);
}

// The points' records of the faces placed alike in their sides (the left
// placement, the right one or none, the rule): the rule's weights and both
// placements' basis rows, one table for all of them, made on first use and
// kept for the run (the placements' rows are kept as long).
const ptGaussInfo *sharedFaceRows(const RulePoint *rule, int K, const RulePlacement *L, const RulePlacement *R) {
  struct Table {
    const RulePoint *rule;
    const RulePlacement *L, *R;
    std::vector<ptGaussInfo> rows;
  };
  constexpr std::size_t kSlots = 64;
  static std::array<const Table *, kSlots> slots{};
  static std::list<Table> made;  // stable addresses
  const std::uintptr_t h = reinterpret_cast<std::uintptr_t>(L) * 0x9E3779B97F4A7C15ull ^
                           reinterpret_cast<std::uintptr_t>(R) * 0xC2B2AE3D27D4EB4Full ^
                           reinterpret_cast<std::uintptr_t>(rule);
  const Table *&slot = slots[(h * 0x9E3779B97F4A7C15ull) >> 58];
  const auto same = [&](const Table &t) {
    return t.rule == rule && t.L == L && t.R == R && t.rows.size() == static_cast<std::size_t>(K);
  };
  if (slot && same(*slot)) return slot->rows.data();
  for (const Table &t : made)
    if (same(t)) return (slot = &t)->rows.data();
  Table &t = made.emplace_back(Table{rule, L, R, std::vector<ptGaussInfo>(K)});
  for (int i = 0; i < K; ++i)
    t.rows[i] = ptGaussInfo{rule[i].weight, BasisRow(*L->rows[i]), R ? BasisRow(*R->rows[i]) : BasisRow()};
  return (slot = &t)->rows.data();
}

// The shared rule of a face kind and order (sharedRule), the last one asked
// for kept at hand: a mesh's faces are of one or two kinds and one order.
const RulePoint *faceRule(mEntity *face, int order) {
  thread_local int lastType = -1, lastOrder = -1;
  thread_local const RulePoint *last = nullptr;
  const int type = face->getType();
  if (type != lastType || order != lastOrder) {
    last = sharedRule(face, order);
    lastType = type;
    lastOrder = order;
  }
  return last;
}

}  // namespace

void DGBoundaryCell::init(DGCell *L, DGCell *R) {
  mEntity *face = getEntity();
  const int order = computeOrder(L, R);
  ruleOrder = order;
  builtOrderL = static_cast<short>(L->getFunctionSpace()->order());
  builtOrderR = static_cast<short>(R ? R->getFunctionSpace()->order() : -1);
  const KORA::gEntity *model = face->getClassification();
  modelTag = model ? model->getId() : 0;
  GaussIntegrator gauss(face);
  const int K = gauss.nbIntegrationPoints(order);
  // The face mapping, made for the visit when it is not kept.
  std::optional<KORA::ConstantLagrangeMapping> madeMapping;
  const Mapping *faceMap = mapping;
  if (!faceMap) faceMap = &madeMapping.emplace(face);
  releasePointNormals();
  releasePoints();
  releaseRows();
  // The records while they are made (see ptGaussInfo).
  thread_local std::vector<ptGaussInfo> records;
  records.assign(K, ptGaussInfo());
  extras.reset();
  tensors = nullptr;
  ++dgFaceStateWrites;
  stateBlock.reset();
  stateSize = 0;
  hasRightStates = false;
  // Remote values are kept per point: a new number of points drops them (the
  // next exchange makes a new record).
  if (interProc && interProc->nGP != K) {
    delete interProc;
    interProc = nullptr;
  }
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  const bool withGradients = !law || law->needTheHigherOrderGradients();
  const FunctionSpace *sL = L->getFunctionSpace();
  const FunctionSpace *sR = R ? R->getFunctionSpace() : nullptr;
  // The basis values of one side at its coordinates xi, shared or the face's own.
  auto basisOf = [this](const FunctionSpace *s, const double xi[3], bool shared) {
    if (shared) return BasisRow(sharedBasisValues(s, xi));
    if (!extras) extras = std::make_unique<Extras>();
    std::vector<double> &own =
        *extras->ownBasis.emplace_back(std::make_unique<std::vector<double>>(s->size(), 0.0));
    s->fcts(xi[0], xi[1], xi[2], own);
    return BasisRow(own);
  };
  // The normals while they are made; kept per point only when they differ.
  thread_local std::vector<mVector> normals;
  normals.assign(K, mVector());
  // The physical points while they are made; kept only where the sweeps
  // read them (see points).
  thread_local std::vector<mPoint> made;
  made.assign(K, mPoint());
  const bool keepPoints = !law || law->volumeTermsNeedPoints() || !R || !mappingRemade;
  // A left element of constant Jacobian (straight simplex) has the same
  // normal at every point of a face, to the bit (its geometric gradients are
  // constants): taken once.
  const KORA::Mapping &mappingL = *L->getMapping();
  const bool constantNormal = typeid(mappingL) == typeid(KORA::ConstantLagrangeMapping);
  const SideVertices verticesL = sideVertices(L);
  const SideVertices verticesR = R ? sideVertices(R) : SideVertices();
  // A straight face of a straight simplex: its point is the element's point
  // at the combination of the face's vertices to a few units of rounding,
  // far inside the tolerance of sideCoordinates' check, which is left out
  // (for a finite point: any other goes the checked way, as before).
  const bool straightFace = typeid(*faceMap) == typeid(KORA::ConstantLagrangeMapping);
  const bool exactL = straightFace && constantNormal && verticesL.valid;
  const KORA::Mapping *mappingR = R ? R->getMapping() : nullptr;
  const bool exactR = straightFace && mappingR && verticesR.valid &&
                      typeid(*mappingR) == typeid(KORA::ConstantLagrangeMapping);
  // The side coordinates and basis values of the points of an exact side
  // depend on the face's placement in the side's element alone: taken from
  // the placements made before.
  const RulePlacement *placedL = exactL ? &rulePlacement(sL, verticesL, gauss, order, K) : nullptr;
  const RulePlacement *placedR = exactR ? &rulePlacement(sR, verticesR, gauss, order, K) : nullptr;
  // The rule's points as the integrator gives them, from the shared table.
  const RulePoint *rule = faceRule(face, order);
  // Every point of both sides from their placements: the shared records.
  // While that holds the face's own records are not made; the first point
  // that breaks it makes those of the points before it.
  bool placed = exactL && (!R || exactR);
  const auto placedRecord = [&](int j) {
    const double jacW = faceMap->detJac(rule[j].u, rule[j].v, rule[j].w) * rule[j].weight;
    return ptGaussInfo{jacW, BasisRow(*placedL->rows[j]), R ? BasisRow(*placedR->rows[j]) : BasisRow()};
  };
  for (int i = 0; i < K; ++i) {
    const double u = rule[i].u, v = rule[i].v, w = rule[i].w, weight = rule[i].weight;
    double x, y, z;
    faceMap->eval(u, v, w, x, y, z);
    made[i] = mPoint(x, y, z);
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    if (placed && !finite)
      for (int j = 0; j < i; ++j) records[j] = placedRecord(j);
    placed = placed && finite;
    double xiL[3], xiR[3] = {0.0, 0.0, 0.0};
    bool sharedL = false, sharedR = false;
    const std::vector<double> *rowL = nullptr, *rowR = nullptr;
    if (exactL && finite) {
      std::copy_n(placedL->xi.data() + 3 * i, 3, xiL);
      rowL = placedL->rows[i];
    } else {
      sideCoordinates(L, verticesL, made[i], u, v, w, xiL, sharedL);
    }
    if (R && exactR && finite) {
      rowR = placedR->rows[i];
    } else if (R) {
      sideCoordinates(R, verticesR, made[i], u, v, w, xiR, sharedR);
    }
    if (i > 0 && constantNormal)
      normals[i] = normals[0];
    else if (verticesL.valid)  // the face is one of the left element's own (no search for it)
      mappingL.normalVector(face, xiL[0], xiL[1], xiL[2], normals[i]);
    else
      getNormalVector(L, R, xiL[0], xiL[1], xiL[2], normals[i]);
    if (placed) continue;
    const double jacW = faceMap->detJac(u, v, w) * weight;
    const BasisRow fctsL = rowL ? BasisRow(*rowL) : basisOf(sL, xiL, sharedL);
    const BasisRow fctsR = !R ? BasisRow() : rowR ? BasisRow(*rowR) : basisOf(sR, xiR, sharedR);
    records[i] = ptGaussInfo{jacW, fctsL, fctsR};
  }
  if (placed && K > 0) {
    // A straight face's Jacobian is one constant: each point's weight times
    // it is the product taken above (the same bits).
    pointRows = sharedFaceRows(rule, K, placedL, placedR);
    jacScale = faceMap->detJac(rule[0].u, rule[0].v, rule[0].w);
  } else if (K > 0) {
    ptGaussInfo *own = KORA::poolArray<ptGaussInfo>(K);
    std::uninitialized_copy(records.begin(), records.end(), own);
    pointRows = own;
    ownRows = true;
  }
  pointCount = K;
  // A constant normal was copied from the first point: the same bits.
  bool oneNormal = true;
  for (int i = 1; i < K && oneNormal && !constantNormal; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::memcmp(&normals[i][c], &normals[0][c], sizeof(double)) != 0) oneNormal = false;
  faceNormal = K > 0 ? normals[0] : mVector();
  if (!oneNormal) {
    pointNormals = KORA::poolArray<mVector>(K);
    std::copy(normals.begin(), normals.end(), pointNormals);
  }
  if (keepPoints && K > 0) {
    points = KORA::poolArray<mPoint>(K);
    std::copy(made.begin(), made.end(), points);
  }
  // Between two hexahedra the product passes read the gradients of the
  // first-degree functions alone (selectedGradients); any other reader makes
  // the full tables when it first asks.
  gradientsOnRead = withGradients && R && L->getEntity()->getType() == mEntity::HEX &&
                    R->getEntity()->getType() == mEntity::HEX;
  // Between tetrahedra (or at a tetrahedron's boundary face) of order 3 and
  // more the tables would take most of a viscous run's memory: their
  // sources are kept. (At lower orders the tables are small, and making
  // them at every read would slow the steps.)
  const auto madeOnRead = [](const DGCell *c) {
    return !c || (c->getEntity()->getType() == mEntity::TET && c->getFunctionSpace()->order() >= 3);
  };
  const bool fromSources = madeOnRead(L) && madeOnRead(R);
  if (withGradients && !gradientsOnRead && !(fromSources && keepGradientSources(L, R))) computeGradients(L, R);
  if (mappingRemade) {
    delete mapping;
    mapping = nullptr;
  }
}

void DGBoundaryCell::releaseRows() {
  if (ownRows) KORA::poolArrayRelease(const_cast<ptGaussInfo *>(pointRows), pointCount);
  pointRows = nullptr;
  ownRows = false;
  jacScale = 1.0;
  pointCount = 0;
}

void DGBoundaryCell::releasePointNormals() {
  if (pointNormals) KORA::poolArrayRelease(pointNormals, pointCount);
  pointNormals = nullptr;
}

void DGBoundaryCell::releasePoints() {
  if (points) KORA::poolArrayRelease(points, pointCount);
  points = nullptr;
}

// As init makes the points: the face mapping (the kept one, or the constant
// one of the face's vertices) at the rule's point.
mPoint DGBoundaryCell::madePoint(int k) const {
  mPoint x;
  pointsInto(&x, k, k + 1);
  return x;
}

void DGBoundaryCell::pointsInto(mPoint *out) const {
  if (points) {
    std::copy(points, points + pointCount, out);
    return;
  }
  pointsInto(out, 0, nbPtGauss());
}

// The points at once, in the calling thread's buffer (good until its next
// call): a face that keeps none makes its mapping once for all of them rather
// than once per point (the same numbers).
const mPoint *DGBoundaryCell::pointsAtOnce() const {
  static thread_local std::vector<mPoint> facePoints;
  facePoints.resize(static_cast<std::size_t>(nbPtGauss()));
  pointsInto(facePoints.data());
  return facePoints.data();
}

void DGBoundaryCell::pointsInto(mPoint *out, int first, int end) const {
  mEntity *face = getEntity();
  GaussIntegrator gauss(face);
  std::optional<KORA::ConstantLagrangeMapping> madeMapping;
  const Mapping *faceMap = mapping;
  if (!faceMap) faceMap = &madeMapping.emplace(face);
  for (int k = first; k < end; ++k) {
    double u, v, w, weight, x, y, z;
    gauss.iPoint(k, ruleOrder, u, v, w, weight);
    faceMap->eval(u, v, w, x, y, z);
    out[k - first] = mPoint(x, y, z);
  }
}

bool DGBoundaryCell::knowSideCells(DGCell *L, DGCell *R) const {
  if (!L || L->getEntity() != left || (R ? R->getEntity() != right : right != nullptr)) return false;
  cachedL = L;
  cachedR = R;
  cachedGeneration = dgCellGeneration;
  return true;
}

void DGBoundaryCell::refreshSideCells() const {
  cachedL = dgCellOf(left);
  cachedR = right ? dgCellOf(right) : nullptr;
  cachedGeneration = dgCellGeneration;
}

namespace {
// Room for n vectors, left unset (mVector needs no destruction).
DGBoundaryCell::Extras::RawVectors rawVectors(std::size_t n) {
  static_assert(std::is_trivially_destructible_v<mVector>);
  return DGBoundaryCell::Extras::RawVectors(static_cast<mVector *>(::operator new(n * sizeof(mVector))));
}
}  // namespace

void DGBoundaryCell::computeGradients(DGCell *L, DGCell *R) {
  const FunctionSpace *sL = L->getFunctionSpace();
  const FunctionSpace *sR = R ? R->getFunctionSpace() : nullptr;
  GaussIntegrator gauss(getEntity());
  const int K = nbPtGauss();
  if (!extras) extras = std::make_unique<Extras>();
  int &gradCountL = extras->gradCountL, &gradCountR = extras->gradCountR;
  gradCountL = sL->size();
  gradCountR = sR ? sR->size() : 0;
  const std::size_t stride = static_cast<std::size_t>(gradCountL + gradCountR);
  // Every vector is written below: no zeroing first.
  extras->gradients = rawVectors(stride * K);
  mVector *gradients = extras->gradients.get();
  // Only the points off the shared tables need a list of their own: one per
  // thread, kept, so that new faces take no heap block each.
  static thread_local std::vector<mVector> g;
  const SideVertices verticesL = sideVertices(L);
  const SideVertices verticesR = R ? sideVertices(R) : SideVertices();
  // The physical gradients of one side's basis at its coordinates of the
  // point: at coordinates from the face's vertices the reference gradients
  // are the shared table's (as the values are), pushed back as grads does.
  auto sideGradients = [&](DGCell *c, const FunctionSpace *s, const SideVertices &vs, const mPoint &x,
                           double u, double v, double w, int count, mVector *out) {
    double xi[3];
    bool shared;
    sideCoordinates(c, vs, x, u, v, w, xi, shared);
    if (shared) {
      const std::vector<mVector> &ref = sharedBasisAt(s, xi[0], xi[1], xi[2]).refGrads;
      std::uninitialized_copy_n(ref.begin(), count, out);
      c->getMapping()->PushBack(xi[0], xi[1], xi[2], count, out);
    } else {
      g.assign(count, mVector());
      s->grads(xi[0], xi[1], xi[2], c->getMapping(), g);
      std::uninitialized_copy(g.begin(), g.end(), out);
    }
  };
  const mPoint *facePoints = pointsAtOnce();
  for (int i = 0; i < K; ++i) {
    const mPoint p = facePoints[i];
    double u, v, w, weight;
    gauss.iPoint(i, ruleOrder, u, v, w, weight);
    mVector *out = gradients + stride * i;
    sideGradients(L, sL, verticesL, p, u, v, w, gradCountL, out);
    if (R) sideGradients(R, sR, verticesR, p, u, v, w, gradCountR, out + gradCountL);
  }
}

bool DGBoundaryCell::keepGradientSources(DGCell *L, DGCell *R) {
  const int K = nbPtGauss();
  if (K == 0) return false;
  const int sides = R ? 2 : 1;
  auto sources = std::make_unique<Extras::GradientSource[]>(static_cast<std::size_t>(sides) * K);
  GaussIntegrator gauss(getEntity());
  DGCell *cells[2] = {L, R};
  const SideVertices vertices[2] = {sideVertices(L), R ? sideVertices(R) : SideVertices()};
  const mPoint *facePoints = pointsAtOnce();
  for (int i = 0; i < K; ++i) {
    const mPoint p = facePoints[i];
    double u, v, w, weight;
    gauss.iPoint(i, ruleOrder, u, v, w, weight);
    for (int s = 0; s < sides; ++s) {
      Extras::GradientSource &src = sources[static_cast<std::size_t>(sides) * i + s];
      bool shared;
      sideCoordinates(cells[s], vertices[s], p, u, v, w, src.xi, shared);
      if (!shared) return false;
      src.ref = sharedBasisAt(cells[s]->getFunctionSpace(), src.xi[0], src.xi[1], src.xi[2]).refGrads.data();
    }
  }
  static std::atomic<unsigned long> stamps{0};
  if (!extras) extras = std::make_unique<Extras>();
  extras->gradCountL = L->getFunctionSpace()->size();
  extras->gradCountR = R ? R->getFunctionSpace()->size() : 0;
  extras->sources = std::move(sources);
  extras->sourcesStamp = ++stamps;
  return true;
}

// As computeGradients makes the tables at points of shared tables: each
// side's reference gradients pushed back at the point's coordinates.
DGBoundaryCell::GradientTable DGBoundaryCell::gradientTableOnRead() const {
  if (gradientsOnRead && !(extras && extras->sources)) {
    const_cast<DGBoundaryCell *>(this)->ensureGradients();
    if (extras && extras->gradients) return {extras->gradients.get(), extras->gradCountL, extras->gradCountR};
  }
  if (!extras || !extras->sources) return {};
  struct Made {
    const DGBoundaryCell *face = nullptr;
    unsigned long stamp = 0;
    std::vector<mVector> table;
  };
  thread_local Made made;
  const Extras &e = *extras;
  const GradientTable t{nullptr, e.gradCountL, e.gradCountR};
  if (made.face == this && made.stamp == e.sourcesStamp) return {made.table.data(), t.countL, t.countR};
  DGCell *L, *R;
  sideCells(L, R);
  const int K = nbPtGauss(), sides = R ? 2 : 1;
  const std::size_t stride = static_cast<std::size_t>(t.countL + t.countR);
  made.face = nullptr;
  made.table.resize(stride * K);
  for (int i = 0; i < K; ++i) {
    mVector *out = made.table.data() + stride * i;
    const Extras::GradientSource *src = e.sources.get() + static_cast<std::size_t>(sides) * i;
    L->getMapping()->pushBackInto(src[0].xi[0], src[0].xi[1], src[0].xi[2], t.countL, src[0].ref, out);
    if (R) R->getMapping()->pushBackInto(src[1].xi[0], src[1].xi[1], src[1].xi[2], t.countR, src[1].ref, out + t.countL);
  }
  made.face = this;
  made.stamp = e.sourcesStamp;
  return {made.table.data(), t.countL, t.countR};
}

void DGBoundaryCell::ensureGradients() {
  if (pointCount == 0 || (extras && (extras->gradients || extras->sources))) return;
  DGCell *L = dgCellOf(left);
  if (L) computeGradients(L, right ? dgCellOf(right) : nullptr);
}

// Each point's reference gradients of the three functions, pushed back as
// computeGradients pushes back the whole basis (the push-back treats every
// vector alone: the same bits).
const mVector *DGBoundaryCell::selectedGradients(bool left, const int index[3]) {
  const int side = left ? 0 : 1;
  if (extras && extras->selected[side] && std::equal(index, index + 3, extras->selectedOf[side]))
    return extras->selected[side].get();
  const int K = nbPtGauss();
  DGCell *L, *R;
  sideCells(L, R);
  DGCell *c = left ? L : R;
  if (K == 0 || !c) return nullptr;
  const FunctionSpace *s = c->getFunctionSpace();
  const int n = s->size();
  for (int d = 0; d < 3; ++d)
    if (index[d] < 0 || index[d] >= n) return nullptr;
  if (!extras) extras = std::make_unique<Extras>();
  Extras::RawVectors table = rawVectors(3 * static_cast<std::size_t>(K));
  static thread_local std::vector<mVector> g;
  const SideVertices vertices = sideVertices(c);
  GaussIntegrator gauss(getEntity());
  const mPoint *facePoints = pointsAtOnce();
  for (int i = 0; i < K; ++i) {
    double u, v, w, weight;
    gauss.iPoint(i, ruleOrder, u, v, w, weight);
    double xi[3];
    bool shared;
    sideCoordinates(c, vertices, facePoints[i], u, v, w, xi, shared);
    const mVector *ref;
    if (shared) {
      ref = sharedBasisAt(s, xi[0], xi[1], xi[2]).refGrads.data();
    } else {
      g.assign(n, mVector());
      s->grads(xi[0], xi[1], xi[2], g);
      ref = g.data();
    }
    mVector *out = table.get() + 3 * static_cast<std::size_t>(i);
    for (int d = 0; d < 3; ++d) new (out + d) mVector(ref[index[d]]);
    c->getMapping()->PushBack(xi[0], xi[1], xi[2], 3, out);
  }
  extras->selected[side] = std::move(table);
  std::copy(index, index + 3, extras->selectedOf[side]);
  return extras->selected[side].get();
}

void DGBoundaryCell::ensureStates(int n, bool right) {
  ++dgFaceStateWrites;
  const std::size_t K = pointCount;
  if (!stateBlock || stateSize < n) {
    const int size = std::max(n, 1);
    stateBlock = FaceStateBlock(2 * K * size);
    stateSize = size;
  }
  if (right) hasRightStates = true;
}

double *DGBoundaryCell::leftState(int k, int n) {
  ensureStates(n, false);
  return UL(k);
}

double *DGBoundaryCell::rightState(int k, int n) {
  ensureStates(n, true);
  return UR(k);
}

void DGBoundaryCell::getNormalVector(DGCell *L, DGCell *, double u, double v, double w, mVector &n) const {
  mEntity *face = getEntity();
  mEntity *elem = L->getEntity();
  const Mapping *m = L->getMapping();
  if (elem->find(face)) {
    m->normalVector(face, u, v, w, n);
    return;
  }
  // A hanging face: a leaf of one of the element's faces. Faces built from
  // the element's templates are released after the visit.
  bool found = false;
  dgdetail::forEachSubEntity(elem, face->getLevel(), [&](mEntity *sub) {
    std::list<mEntity *> leaves;
    sub->getLeaves(leaves);
    for (mEntity *leaf : leaves) {
      if (leaf == face || leaf->equal(face)) {
        m->normalVector(sub, u, v, w, n);
        found = true;
        break;
      }
    }
  });
  if (!found) throw 0;
}

void DGBoundaryCell::getSolutionOnRightSideForTag_Interior() {
  if (right && leftTag < rightTag) {
    if (DGCell *R = dgCellOf(right)) R->active = false;
  }
}

void DGBoundaryCell::getSolutionOnRightSideForTime(double t, int n) {
  if (!interProc) {
    getSolutionOnRightSideForTag_Interior();
    return;
  }
  if (interProc->t < t || interProc->tprev > t) {
    std::printf("cell is blocked : tag1 %lf tag2 %lf tag %lf\n", interProc->t, interProc->tprev, t);
    if (DGCell *L = dgCellOf(left)) L->active = false;
    return;
  }
  const double alpha =
      (interProc->t == interProc->tprev) ? 1.0 : (t - interProc->tprev) / (interProc->t - interProc->tprev);
  const int rows = std::min(nbPtGauss(), interProc->nGP);
  const int cols = std::min(n, interProc->nValues);
  ++dgFaceStateWrites;
  for (int i = 0; i < rows; ++i) {
    double *UR = rightState(i, n);
    const double *a = interProc->U[i];
    const double *b = interProc->Uprev[i];
    for (int j = 0; j < cols; ++j) UR[j] = alpha * a[j] + (1.0 - alpha) * b[j];
  }
}

void DGBoundaryCell::computeError(const DGErrorEstimator &estimator) {
  DGCell *L = dgCellOf(left);
  DGCell *R = right ? dgCellOf(right) : nullptr;
  double a = 0.0, b = 0.0;
  estimator.computeError(L, R, this, a, b);
  if (L) {
    L->errorWeight += a;
    L->errorSum += b;
  }
  if (R) {
    R->errorWeight += a;
    R->errorSum += b;
  }
}
