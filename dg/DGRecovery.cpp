// Recovery files: the checkpoint writer and the restart reader.
//
// A recovery file holds the mesh with its whole refinement tree, "$FIN$",
// after an adaptation that removed vertices the largest vertex id handed out
// ("$VERTEXIDS$ n"), the counts line, one record per cell (its element, its order and its
// current coefficients), one record per interface cell (its face) and the
// state line. Numbers are written in scientific notation with 16 digits.
//
// The writer formats straight into a buffered writer on the file; the
// reader scans the file's bytes in large blocks.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <ios>
#include <istream>
#include <ostream>
#include <sstream>
#include <memory>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "CellOrder.h"
#include "CellStore.h"
#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGParameters.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "KORA_MeshFiles.h"
#include "KORA_Util.h"
#include "MeshEpoch.h"
#include "OutputLine.h"
#include "ParUtil.h"
#include "RunHooks.h"
#include "RunInterrupt.h"
#include "gEntity.h"
#include "mEntity.h"
#include "mAddressTable.h"
#include "mBlockPool.h"
#include "mIterator.h"
#include "mPrefetchWalk.h"
#include "mMesh.h"
#include "mTextWriter.h"
#include "mVertex.h"

using KORA::mEntity;
using KORA::mMesh;
using KORA::mTextWriter;

namespace {

// Where warmSides leaves its sum (so that its reads are made).
volatile std::uintptr_t warmSink = 0;

// The most faces warmSides takes at once.
constexpr int kFaceBatch = 64;

[[noreturn]] void malformed(const std::string &what) {
  throw std::string("recovery file: ") + what;
}

// ---------------------------------------------------------------------------
// Canonical order. The mesh database walks its entities in an order that
// depends on the history of its hash tables, so the same mesh read from a
// mesh file or from a recovery file is walked differently. Every list of the
// recovery file is therefore put in an order that depends on the entities
// alone: vertices by id, element trees and records by kind and vertex ids
// (the mesh section: KORA_Util::exportDGFileSorted).

// Each entity's reference, as the mesh writes it, in the order of the
// entities by (type, vertex ids), the order of entityPrecedes: order gets the
// entities' positions in that order, text their references one after the
// other and ends (when given) the end of each in text. The references are
// written from the keys the entities were sorted on: their vertices are not
// looked up again in the order of the file.
void referencesInEntityOrder(mMesh *mesh, const std::vector<const mEntity *> &entities,
                             std::vector<std::size_t> &order, std::string &text,
                             std::vector<std::size_t> *ends) {
  order.clear();
  text.clear();
  if (ends) ends->clear();
  std::vector<EntityKey> keys;
  if (!sortedEntityKeys(entities, keys)) {
    // Entities of more than 8 vertices: compared and written in place.
    order = entityOrder(entities);
    for (std::size_t k : order) {
      {
        mTextWriter out(text);
        mesh->writeMEntity(out, const_cast<mEntity *>(entities[k]));
        out.flush();
      }
      if (ends) ends->push_back(text.size());
    }
    return;
  }
  order.reserve(keys.size());
  if (ends) ends->reserve(keys.size());
  char digits[32];
  const auto putNumber = [&](long long v) {
    const char *end = mTextWriter::putDecimal(digits, v);
    text.append(digits, static_cast<std::size_t>(end - digits));
    text.push_back(' ');
  };
  for (const EntityKey &key : keys) {
    order.push_back(key.index);
    putNumber(key.type);
    for (int i = 0; i < key.nodes; ++i) putNumber(key.ids[i]);
    text.push_back('\n');
    if (ends) ends->push_back(text.size());
  }
}

// The mesh hands out new vertex ids above the largest id it ever gave, also
// when that vertex is gone (coarsening deletes vertices). A mesh read back
// knows only the ids it holds, so the largest id given is recorded after the
// mesh section whenever it lies above them; refining the restored mesh then
// gives the same new ids as refining the mesh it was written from.
constexpr const char *kVertexIdRecord = "$VERTEXIDS$";

// What a file holds that changes only with the mesh: the mesh section with
// "$FIN$", the largest vertex id the mesh holds, the cells' references in the
// file's order and the interface cells' records. Made at a checkpoint and
// kept for the next ones while the mesh has not changed: the same analysis,
// mesh and count of mesh changes, the same numbers of entities and the same
// entities under the lists' cells (a list gathered again in another order
// makes it again).
struct KeptText {
  const DGAnalysis *analysis = nullptr;
  const mMesh *mesh = nullptr;
  unsigned long epoch = 0;
  int sizes[4] = {-1, -1, -1, -1};
  int largest = 0;
  std::string meshSection;
  std::vector<const mEntity *> cellEntities, faceEntities;
  std::vector<std::size_t> cellOrder, cellEnds;
  std::string cellReferences, faceRecords;

  bool holds(const DGAnalysis *a, mMesh *m, const std::vector<const mEntity *> &cells,
             const std::vector<const mEntity *> &faces) const {
    if (analysis != a || mesh != m || epoch != meshepoch::current) return false;
    for (int d = 0; d < 4; ++d)
      if (sizes[d] != m->size(d)) return false;
    return cells == cellEntities && faces == faceEntities;
  }
};

KeptText &keptText() {
  static KeptText kept;
  return kept;
}

template <class CellType>
void entitiesOf(const std::vector<CellType *> &list, std::vector<const mEntity *> &entities) {
  entities.resize(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) entities[k] = list[k]->getEntity();
}

// The whole file into out.
void writeRecovery(mTextWriter &out, const DGAnalysis *analysis, mMesh *mesh, const DGCellList &cells,
                   const DGBoundaryCellList &boundaryCells, const DGParameters &P) {
  KeptText &kept = keptText();
  std::vector<const mEntity *> cellEntities, faceEntities;
  entitiesOf(cells, cellEntities);
  entitiesOf(boundaryCells, faceEntities);
  if (!kept.holds(analysis, mesh, cellEntities, faceEntities)) {
    kept = KeptText();  // the old text goes before the new is made
    std::string section;
    {
      mTextWriter text(section);
      KORA::KORA_Util::Instance()->exportDGFileSorted(text, mesh);
      text.put("$FIN$\n");
      text.flush();
    }
    int largest = 0;
    for (auto it = mesh->beginall(0), last = mesh->endall(0); it != last; ++it)
      largest = std::max(largest, (*it)->getId());
    referencesInEntityOrder(mesh, cellEntities, kept.cellOrder, kept.cellReferences, &kept.cellEnds);
    // An interface cell adds nothing to its face's reference.
    std::vector<std::size_t> faceOrder;
    referencesInEntityOrder(mesh, faceEntities, faceOrder, kept.faceRecords, nullptr);
    kept.meshSection.swap(section);
    kept.largest = largest;
    kept.cellEntities.swap(cellEntities);
    kept.faceEntities.swap(faceEntities);
    kept.analysis = analysis;
    kept.mesh = mesh;
    kept.epoch = meshepoch::current;
    for (int d = 0; d < 4; ++d) kept.sizes[d] = mesh->size(d);
  }
  out.put(kept.meshSection);
  const int given = mesh->getIdGenerator().getMaxValue();
  if (given > kept.largest) {
    out.put(kVertexIdRecord);
    out.put(' ');
    out.putInt(given);
    out.put('\n');
  }
  out.put('\n');
  out.putInt(mesh->getDim());
  out.put(' ');
  out.putInt(static_cast<long long>(cells.size()));
  out.put(' ');
  out.putInt(static_cast<long long>(boundaryCells.size()));
  out.put('\n');
  const char *references = kept.cellReferences.data();
  std::size_t begin = 0;
  for (std::size_t i = 0; i < kept.cellOrder.size(); ++i) {
    out.put(std::string_view(references + begin, kept.cellEnds[i] - begin));
    begin = kept.cellEnds[i];
    cells[kept.cellOrder[i]]->write(out);
  }
  out.put(kept.faceRecords);
  // The state line, one line in the stream form of the parameters.
  std::ostringstream state;
  state.precision(16);
  state.setf(std::ios::scientific, std::ios::floatfield);
  P.write_state(state);
  out.put(state.str());
}

// ---------------------------------------------------------------------------
// Reading

// Numbers and words of the records after the mesh section, read from the
// stream in large blocks, with the syntax of a stream's formatted input in
// the classic locale: blanks skipped, a sign allowed, the number ends where
// its characters end; a number out of the range of its type fails.
class RecordScanner {
public:
  explicit RecordScanner(std::istream &is) : sb(is.rdbuf()), block(new char[kBlock]), size(kBlock) {
    pos = end = block.get();
  }

  int peek() {
    if (!token()) return -1;
    return static_cast<unsigned char>(*pos);
  }
  // Whether the next token is an integer (digits after an optional sign),
  // as the entity references are; the writer gives every coefficient in
  // the scientific form.
  bool nextLooksInteger() {
    if (!token()) return false;
    const char *b = *pos == '+' || *pos == '-' ? pos + 1 : pos;
    if (b == tokenEnd) return false;
    for (const char *c = b; c < tokenEnd; ++c)
      if (*c < '0' || *c > '9') return false;
    return true;
  }
  // The characters up to the next blank.
  std::string word() {
    if (!token()) return std::string();
    const char *b = pos;
    pos = tokenEnd;
    return std::string(b, tokenEnd);
  }
  // The numbers are read from the block as it stands, without looking for
  // the token's end first: a number that stops at least kSettled characters
  // before the block's end stopped where its characters end (what ends it
  // is seen within two characters: an exponent's letter and sign before its
  // digits); one that stops closer is read again with more of the stream.
  bool readInt(int &v) {
    if (!skipBlanks()) return false;
    for (std::size_t need = kAhead;; need = 2 * static_cast<std::size_t>(end - pos)) {
      ensure(need);
      const char *b = *pos == '+' ? pos + 1 : pos;
      if (b != pos && b < end && *b == '-') return false;  // "+-"
      const auto r = std::from_chars(b, end, v);
      if (!settled(r.ptr)) continue;
      if (r.ec != std::errc()) return false;
      pos = r.ptr;
      return true;
    }
  }
  bool readDouble(double &v) {
    if (!skipBlanks()) return false;
    for (std::size_t need = kAhead;; need = 2 * static_cast<std::size_t>(end - pos)) {
      ensure(need);
      const char *b = *pos == '+' ? pos + 1 : pos;
      const char *digits = b == pos && *b == '-' ? b + 1 : b;
      // Only digits or a point begin a number ("nan" and "inf" are words).
      if (digits == end || !((*digits >= '0' && *digits <= '9') || *digits == '.')) return false;
      const auto r = std::from_chars(b, end, v);
      if (!settled(r.ptr)) continue;
      return takeDouble(b, r, v);
    }
  }
  // Everything not read yet.
  std::string rest() {
    std::string text(pos, end);
    // The rest goes through the block (not a buffer on the stack, which a
    // small stack limit would not hold).
    pos = end = block.get();
    if (sb)
      for (std::streamsize got; (got = sb->sgetn(block.get(), static_cast<std::streamsize>(size))) > 0;)
        text.append(block.get(), static_cast<std::size_t>(got));
    return text;
  }

private:
  static constexpr std::size_t kBlock = std::size_t(1) << 20;
  static constexpr std::size_t kAhead = 64;
  static constexpr std::ptrdiff_t kSettled = 4;

  bool settled(const char *stop) const { return atEnd || end - stop >= kSettled; }

  // The parsed number at b, its result r, as a stream reads it.
  bool takeDouble(const char *b, const std::from_chars_result &r, double &v) {
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the range of doubles: an overflow fails, an underflow is
      // read as the nearest value, as a stream reads them.
      const std::string text(b, r.ptr);
      v = std::strtod(text.c_str(), nullptr);
      if (std::isinf(v)) return false;
    } else if (r.ec != std::errc()) {
      return false;
    }
    pos = r.ptr;
    return true;
  }

  // Skips blanks; false at the end of the stream.
  bool skipBlanks() {
    for (;;) {
      while (pos < end && isBlank(*pos)) ++pos;
      if (pos < end) return true;
      if (!more()) return false;
    }
  }

  // At least n characters from pos in the block, unless the stream ends
  // first.
  void ensure(std::size_t n) {
    while (!atEnd && static_cast<std::size_t>(end - pos) < n) more();
  }

  static bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }

  // Skips blanks and holds the whole next token (up to tokenEnd); false at
  // the end of the stream.
  bool token() {
    for (;;) {
      while (pos < end && isBlank(*pos)) ++pos;
      if (pos < end) break;
      if (!more()) return false;
    }
    for (;;) {
      tokenEnd = pos;
      while (tokenEnd < end && !isBlank(*tokenEnd)) ++tokenEnd;
      if (tokenEnd < end || atEnd) return true;
      if (!more()) return true;
    }
  }

  // Keeps the unread characters and appends what the stream gives (the
  // block grows when the unread characters fill it); false when it gives
  // nothing more.
  bool more() {
    if (atEnd || !sb) {
      atEnd = true;
      return false;
    }
    const std::size_t kept = static_cast<std::size_t>(end - pos);
    if (kept == size) {
      std::unique_ptr<char[]> bigger(new char[2 * size]);
      std::memcpy(bigger.get(), pos, kept);
      block = std::move(bigger);
      size *= 2;
    } else if (kept > 0 && pos != block.get()) {
      std::memmove(block.get(), pos, kept);
    }
    pos = block.get();
    end = pos + kept;
    const std::streamsize got = sb->sgetn(block.get() + kept, static_cast<std::streamsize>(size - kept));
    if (got <= 0) {
      atEnd = true;
      return false;
    }
    end += got;
    return true;
  }

  std::streambuf *sb;
  std::unique_ptr<char[]> block;
  std::size_t size;
  const char *pos;
  const char *end;
  const char *tokenEnd = nullptr;
  bool atEnd = false;
};

// The vertices of the mesh by id, for the entity references: a table over
// the ids when they are dense enough, the mesh's own look-up otherwise.
class VertexTable {
public:
  explicit VertexTable(mMesh *mesh) : mesh(mesh) {
    int largest = -1;
    bool negative = false;
    for (auto it = mesh->beginall(0), last = mesh->endall(0); it != last; ++it) {
      largest = std::max(largest, (*it)->getId());
      negative = negative || (*it)->getId() < 0;
    }
    const long long count = mesh->size(0);
    if (negative || largest > 8 * count + 1024) return;
    byId.assign(static_cast<std::size_t>(largest) + 1, nullptr);
    for (auto it = mesh->beginall(0), last = mesh->endall(0); it != last; ++it)
      byId[static_cast<std::size_t>((*it)->getId())] = static_cast<KORA::mVertex *>(*it);
    complete = true;
  }
  KORA::mVertex *operator()(int id) const {
    if (!complete) return mesh->getVertex(id);
    return id >= 0 && static_cast<std::size_t>(id) < byId.size() ? byId[static_cast<std::size_t>(id)]
                                                                 : nullptr;
  }

private:
  mMesh *mesh;
  std::vector<KORA::mVertex *> byId;
  bool complete = false;
};

// The entities of one dimension in the order the mesh section made them.
// The records after the section name them mostly in that order, so the next
// few are tried before the mesh's look-up: an entity of the reference's type
// on the same vertices is the one the look-up finds. Used only while no
// entity of the dimension was added or removed since the section was read
// (the list's pointers are then all live).
class SectionOrder {
public:
  SectionOrder(const std::vector<mEntity *> &list, bool usable) : list(list), usable(usable) {}
  mEntity *guess(int code, KORA::mVertex *const *v, int nv) {
    if (!usable) return nullptr;
    const std::size_t stop = std::min(list.size(), next + 4);
    for (std::size_t k = next; k < stop; ++k) {
      mEntity *e = list[k];
      if (e->getType() != code || e->size(0) != nv) continue;
      int i = 0;
      while (i < nv && e->get(0, i) == v[i]) ++i;
      if (i < nv) continue;
      next = k + 1;
      return e;
    }
    return nullptr;
  }

private:
  const std::vector<mEntity *> &list;
  bool usable;
  std::size_t next = 0;
};

// An entity reference as the mesh writes it: the type code and its vertex
// ids. Null with cannotRead set when the numbers are not there, null alone
// when they name no entity of the mesh.
mEntity *readReference(RecordScanner &in, mMesh *mesh, const VertexTable &vertices,
                       bool &cannotRead, int &lastVertex, SectionOrder &order) {
  cannotRead = false;
  int code = -1;
  if (!in.readInt(code)) {
    cannotRead = true;
    return nullptr;
  }
  const int nv = mMesh::referenceSize(code);
  if (nv == 0) return nullptr;
  int ids[8];
  for (int k = 0; k < nv; ++k)
    if (!in.readInt(ids[k])) {
      cannotRead = true;
      return nullptr;
    }
  KORA::mVertex *v[8];
  for (int k = 0; k < nv; ++k) {
    lastVertex = ids[k];
    v[k] = vertices(ids[k]);
    if (!v[k]) return nullptr;
  }
  if (mEntity *e = order.guess(code, v, nv)) return e;
  return mesh->findOnVertices(code, v);
}

// Reads, level by level over the n faces, what their interface cells' side
// checks and set-up read: each face's list of elements of dimension d and
// its vertices, the elements' records, their lists of vertices and of
// sides, their cells and their vertices. Nothing is kept: the reads bring
// the memory in, those of one level all at once.
void warmSides(mEntity *const *faces, int n, int d) {
  const mEntity *elements[2 * kFaceBatch];
  if (n > kFaceBatch) return;
  int count = 0;
  std::uintptr_t sink = 0;
  for (int k = 0; k < n; ++k)
    if (const KORA::mAdjacencyContainer *up = faces[k]->getAdjacencyList(d)) sink += up->size();
  for (int k = 0; k < n; ++k)
    if (const KORA::mAdjacencyContainer *up = faces[k]->getAdjacencyList(d))
      for (int i = 0; i < up->size() && i < 2; ++i)
        if (const mEntity *x = up->get(i)) elements[count++] = x;
  for (int k = 0; k < count; ++k)
    sink += elements[k]->isAdjacencyCreated(0) + reinterpret_cast<std::uintptr_t>(elements[k]->getFastData());
  for (int k = 0; k < count; ++k) {
    if (const void *cell = elements[k]->getFastData()) sink += *static_cast<const unsigned char *>(cell);
    if (const KORA::mAdjacencyContainer *l = elements[k]->getAdjacencyList(0)) sink += l->size();
    if (const KORA::mAdjacencyContainer *l = elements[k]->getAdjacencyList(d - 1)) sink += l->size();
  }
  for (int k = 0; k < n; ++k)
    if (const KORA::mAdjacencyContainer *l = faces[k]->getAdjacencyList(0))
      for (int i = 0; i < l->size(); ++i)
        if (const mEntity *v = l->get(i)) sink += static_cast<std::uintptr_t>(v->getId());
  for (int k = 0; k < count; ++k)
    if (const KORA::mAdjacencyContainer *l = elements[k]->getAdjacencyList(0))
      for (int i = 0; i < l->size(); ++i) sink += reinterpret_cast<std::uintptr_t>(l->get(i));
  for (int k = 0; k < count; ++k)
    if (const KORA::mAdjacencyContainer *l = elements[k]->getAdjacencyList(0))
      for (int i = 0; i < l->size(); ++i)
        if (const mEntity *v = l->get(i)) sink += static_cast<std::uintptr_t>(v->getId());
  warmSink = sink;
}

// A cell record read: the order of its cell and where its coefficients
// start in the block of all records' coefficients.
struct CellRecord {
  int order;
  std::size_t at;
};

void readVertexIdRecord(RecordScanner &in, mMesh *mesh) {
  if (in.peek() != '$') return;
  int given = 0;
  if (in.word() != kVertexIdRecord || !in.readInt(given) || given < 0)
    malformed("a record after the mesh section cannot be read");
  mesh->setNewVertexId(given);
}

// Checks that the count of records read equals the number of leaf entities
// of the dimension and that each of them got what it needs. When the records
// named `leafRecords` distinct leaves and the dimension holds no other
// entity, every leaf has what it needs and the walk is not made.
template <class Has>
void requireOnEveryLeaf(mMesh *mesh, int dim, int count, int leafRecords, Has has, const char *what) {
  if (leafRecords == count && mesh->size(dim) == count) return;
  int leaves = 0;
  for (auto it = mesh->begin(dim); it != mesh->end(dim); ++it) {
    if (!has(*it)) malformed(std::string("the leaf entities of its mesh do not all have their ") + what);
    ++leaves;
  }
  if (leaves != count)
    malformed(std::string("it holds ") + std::to_string(count) + " " + what + " for " +
              std::to_string(leaves) + " leaf entities of its mesh");
}

}  // namespace

void DGAnalysis::write(std::ostream &os) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  mMesh *mesh = ctx->mesh;
  if (!mesh) throw std::string("recovery file: no mesh to write");
  os.precision(16);
  os.setf(std::ios::scientific, std::ios::floatfield);
  mTextWriter out(os);
  writeRecovery(out, this, mesh, cells, boundaryCells, *ctx->parameters);
  out.flush();
}

void createDGAdjacencies(mMesh *mesh, int dim) {
  if (dim == 3) {
    mesh->modifyState(3, 2, true, 0);
    mesh->modifyState(2, 1, true, 0);
    mesh->modifyState(2, 3, true, 0);
    mesh->modifyState(1, 2, true, 0);
  } else {
    mesh->createDownwardAndUpward(2, 1);
  }
  mesh->modifyState(0, 1, true, 0);
}

// The file is written under a temporary name, synced to the disk and
// renamed into place, so that the file under its final name is always
// complete, also after a machine stop. Created with
// permissions 0664 (less the process's file-creation mask).
bool DGAnalysis::writeCheckpoint(const std::string &path) {
  std::string error;
  if (writeCheckpoint(path, error)) return true;
  std::fprintf(stderr, "warning: recovery file %s not written: %s\n", path.c_str(),
               error.c_str());
  return false;
}

bool DGAnalysis::writeCheckpoint(const std::string &path, std::string &error,
                                 const std::function<void()> &inPlace) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  const std::string tmp = path + ".tmp";
  error.clear();
  if (!ctx->mesh) {
    error = "recovery file: no mesh to write";
  } else {
    // Registered before the file is made: an interruption between the two
    // left the temporary file behind.
    interrupt::PendingFile pending(tmp, interrupt::PendingFile::Whole);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (fd < 0) {
      error = "cannot create " + tmp + ": " + std::strerror(errno);
    } else {
      bool outOfMemory = false;
      try {
        // The writer's buffer is memory too.
        mTextWriter out(fd);
        try {
          writeRecovery(out, this, ctx->mesh, cells, boundaryCells, *ctx->parameters);
        } catch (const std::string &e) {
          error = e;
        }
        if (error.empty() && !out.flush())
          error = "cannot write " + tmp + ": " + std::strerror(out.error());
      } catch (const std::bad_alloc &) {
        // Out of memory in the middle of the file: the part written goes,
        // and the caller puts the sensors' record back as for a full disk.
        outOfMemory = true;
      } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
      }
      if (outOfMemory) error = "cannot write " + tmp + ": out of memory";
      // On the disk before it takes the final name: a machine that stops
      // soon after the rename would otherwise leave an empty or partial file
      // under that name, in place of the one a restart overwrote.
      if (error.empty() && ::fsync(fd) != 0)
        error = "cannot write " + tmp + ": " + std::strerror(errno);
      if (::close(fd) != 0 && error.empty())
        error = "cannot write " + tmp + ": " + std::strerror(errno);
      // A signal between the rename and inPlace would end the run with the
      // file in place and what goes with it undone.
      std::optional<interrupt::Hold> hold;
      if (error.empty()) hold.emplace();
      if (error.empty() && std::rename(tmp.c_str(), path.c_str()) != 0)
        error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
      if (!error.empty()) ::unlink(tmp.c_str());
      if (error.empty() && inPlace) inPlace();
    }
  }
  return error.empty();
}

void DGAnalysis::read(std::istream &is, const RunHooks &hooks) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  DGParameters &P = *ctx->parameters;
  KORA::ParUtil *par = KORA::ParUtil::Instance();
  if (!is) malformed("the stream cannot be read");
  if (!hooks.buildProblem) throw std::string("restart: no problem set-up to build the law from");

  // The mesh is replaced: what was kept about the old one goes.
  meshepoch::advance();
  const meshepoch::AdvanceOnExit advanceWhenDone;
  // The context owns the mesh; handing over the new one deletes the old.
  mMesh *mesh = new mMesh(1);
  ctx->setMes(mesh);
  // The mesh reader leaves the stream just after the line of "$FIN$".
  std::vector<mEntity *> made[4];
  KORA::KORA_Util::Instance()->importDGFile(is, mesh, made);
  unsigned long long changesAfterImport[4];
  for (int k = 0; k < 4; ++k) changesAfterImport[k] = mesh->getEntities().table().changes(k);
  ctx->setMes(mesh);
  const int d = ctx->dim;
  // Checked before the problem is built: the problem's own check of the
  // dimension would blame the mesh, not this file (an empty one, say, left
  // by a machine that stopped before the file reached the disk).
  if (d < 2 || mesh->size(d) == 0) malformed("its mesh section holds no cell of dimension 2 or 3");

  hooks.buildProblem(d);

  createDGAdjacencies(mesh, d);
  // The mesh section names each entity's model entity by its id alone: inner
  // faces, edges and vertices go back onto the entities they lay on (or the
  // 3-D views would draw every inner face, and the remeshing keep them).
  // The entities the section made, in the order made, stand for the walks
  // over the dimensions that gained or lost none since.
  const auto unchanged = [&](int k) {
    return mesh->getEntities().table().changes(k) == changesAfterImport[k];
  };
  const std::vector<mEntity *> *every[4];
  for (int k = 0; k < 4; ++k) every[k] = unchanged(k) ? &made[k] : nullptr;
  KORA::restoreListedModelLevels(mesh, every);
  mesh->bdryLinkSetup();

  RecordScanner in(is);
  readVertexIdRecord(in, mesh);
  int storedDim = 0, N = 0, M = 0;
  if (!in.readInt(storedDim) || !in.readInt(N) || !in.readInt(M))
    malformed("the counts after the mesh section cannot be read");
  if (storedDim != d)
    malformed("the dimension " + std::to_string(storedDim) + " of its counts line is not that of its mesh (" +
              std::to_string(d) + ")");
  if (N < 0 || M < 0)
    malformed("negative counts " + std::to_string(N) + " " + std::to_string(M));
  // The references find their vertices in a table, without reseeding the
  // runtime's generator as the mesh's look-up does; it is left at the end as
  // the last look-up would leave it.
  const VertexTable vertices(mesh);
  int lastVertex = -1;
  struct Reseed {
    int &id;
    ~Reseed() {
      if (id >= 0) KORA::mVertex::seedGeneratorAsKeyOf(id);
    }
  } reseed{lastVertex};
  bool cannotRead = false;
  // A file of a problem with another number of fields is read out of step
  // from its first cell record on: its coefficients are counted there (the
  // first integer among them, or the numbers beyond them, mark their end)
  // to tell the fields the file holds from those the run's law has.
  int firstCount = -1, firstPerField = 0, firstFields = 0;
  const auto anotherProblem = [&](int count) {
    std::string text = "its cells hold ";
    if (firstPerField > 0 && count % firstPerField == 0)
      text += std::to_string(count / firstPerField) + " field(s) (";
    text += std::to_string(count) + " coefficients in element record 0) but problem " +
        std::to_string(P.general.problem) + " has " + std::to_string(firstFields) + " field(s) (" +
        std::to_string(firstFields * firstPerField) +
        " coefficients): the file was written by a run of another problem";
    // Problem 11 takes its fields from "param.in": the same problem with
    // other species or velocity nodes has as many others.
    if (P.general.problem == 11)
      text += ", or of problem 11 with another \"param.in\" (its species and velocity nodes make the "
              "fields); restart with the problem and the param.in that wrote it";
    else
      text += "; restart with the problem that wrote it";
    malformed(text);
  };
  const auto outOfStep = [&](int record, const std::string &what) {
    if (record == 1 && firstCount >= 0) anotherProblem(firstCount);
    malformed(what);
  };
  SectionOrder cellOrder(made[d], unchanged(d));
  int leafCells = 0, leafFaces = 0;
  // The records are read into one block first, and the cells made after,
  // in the order the passes walk them (along the curve, as a fresh start
  // makes them): the store then lies in that order, and the lists'
  // gathering moves no value. Room is taken for the records the mesh can
  // hold (a count beyond them is a damaged file, told at its records).
  if (!ctx->law) throw std::string("cell creation: no conservation law");
  const int fields = ctx->law->nbFields();
  const std::size_t room = static_cast<std::size_t>(std::min(N, std::max(mesh->size(d), 0)));
  std::vector<mEntity *> named;     // each record's element
  std::vector<CellRecord> records;  // its order and coefficients
  // All records' coefficients, on the set-up's large blocks (taken again by
  // its later ones).
  std::vector<double, KORA::mLargeAllocator<double>> coefficients;
  named.reserve(room);
  records.reserve(room);
  KORA::mAddressTable<char> seen;  // the elements named so far
  seen.reserve(room);
  par->Msg(KORA::ParUtil::INFO, "reading %d volume entities\n", N);
  for (int i = 0; i < N; ++i) {
    mEntity *e = readReference(in, mesh, vertices, cannotRead, lastVertex, cellOrder);
    if (cannotRead) outOfStep(i, "element record " + std::to_string(i) + " cannot be read");
    if (!e) outOfStep(i, "impossible to find " + std::to_string(i) + "th contributor");
    if (e->getLevel() != d || !seen.insert(e).second)
      outOfStep(i, "element record " + std::to_string(i) + " names no new cell of dimension " +
                       std::to_string(d));
    // The cell is built at the order its record holds.
    int stored = -1;
    if (!in.readInt(stored))
      malformed("element record " + std::to_string(i) + ": the polynomial order cannot be read");
    if (KORA::isLeaf(e)) ++leafCells;
    const int order = stored >= 0 ? stored : P.general.order;
    const FunctionSpace *space = sharedFunctionSpace(e->getType(), order);
    // A kind without a basis is refused as the cell's creation refuses it,
    // a negative order with the basis's own text.
    if (!space) delete newCell(e, order);
    if (stored != order) sharedFunctionSpace(e->getType(), stored);
    const int total = fields * space->size();
    const std::size_t at = coefficients.size();
    if (i == 0) coefficients.reserve(room * static_cast<std::size_t>(total));
    coefficients.resize(at + static_cast<std::size_t>(total));
    double *c0 = coefficients.data() + at;
    for (int k = 0; k < total; ++k) {
      if (i == 0 && firstCount < 0 && in.nextLooksInteger()) firstCount = k;
      if (!in.readDouble(c0[k])) {
        if (i == 0 && firstCount >= 0) anotherProblem(firstCount);
        malformed("element record " + std::to_string(i) + ": coefficient " + std::to_string(k) +
                  " of " + std::to_string(total) + " cannot be read");
      }
    }
    named.push_back(e);
    records.push_back(CellRecord{order, at});
    if (i == 0) {
      firstFields = fields;
      firstPerField = space->size();
      // More coefficients than the run reads: the next reference would
      // begin with one of them.
      if (firstCount < 0 && (N > 1 || M > 0) && !in.nextLooksInteger()) {
        int count = total;
        while (in.peek() >= 0 && !in.nextLooksInteger()) {
          in.word();
          ++count;
        }
        anotherProblem(count);
      }
    }
    if (i % 100 == 0) {
      // The count is rewritten in place: an error before the line ends
      // (memory refused, a damaged record) begins a line of its own.
      par->Msg(KORA::ParUtil::INFO, "volume entity (%d/%d) read\r", i + 1, N);
      KORA::setOutputLineOpen(true);
    }
  }
  par->Msg(KORA::ParUtil::INFO, "\n");
  KORA::setOutputLineOpen(false);
  {
    // The cells along the curve, each at its record's order with its
    // coefficients; the store takes room for all of them at once, judged by
    // the first (as a fresh start's does). The elements and records come in
    // no order of the curve: they are asked for ahead.
    const std::vector<std::size_t> curve = ::curveOrder(named);
    const std::size_t count = curve.size();
    for (std::size_t k = 0; k < count; ++k) {
      if (k + 16 < count) KORA::prefetchLines(named[curve[k + 16]], 2);
      if (k + 8 < count) {
        KORA::prefetchLists(named[curve[k + 8]]);
        KORA::prefetchLines(coefficients.data() + records[curve[k + 8]].at, 2);
      }
      if (k + 4 < count) KORA::prefetchListed(named[curve[k + 4]], 0);
      const CellRecord &record = records[curve[k]];
      DGCell *cell = addCell(named[curve[k]], record.order);
      if (k == 0 && store) store->reserve(count * static_cast<std::size_t>(cell->dofs->nbValues()), count);
      const int total = cell->nbFields() * cell->getFunctionSpace()->size();
      std::copy_n(coefficients.data() + record.at, total, cell->dofs->levels[0]);
      std::fill(cell->rhs.begin(), cell->rhs.end(), 0.0);
      cell->jumpSum = cell->jumpWeight = cell->limiterMeasure = 0.0;
      cell->ZeroError();
      cell->active = true;
      cell->setTag(0);
    }
  }
  // Every leaf element needs its cell before the faces between them are
  // built; a cell on an element that was refined is never computed.
  requireOnEveryLeaf(mesh, d, N, leafCells, [](mEntity *x) { return dgCellOf(x) != nullptr; }, "cells");
  SectionOrder faceOrder(made[d - 1], unchanged(d - 1));
  // The interface cells are made in batches of faces read: before a batch
  // is made, its faces' element lists, elements, their cells and vertex
  // lists, and the vertices (what the cells' side checks read) are read
  // level by level across the whole batch, so that the reads of one level
  // wait on memory together rather than one after the other. The faces are
  // checked and made in the records' order, and a record that cannot be
  // read or names nothing first lets the records before it be made: the
  // messages come as when each face is made on its reading.
  mEntity *pending[kFaceBatch];
  int held = 0, madeFaces = 0;
  const auto makeFace = [&](int j, mEntity *f) {
    if (f->getLevel() != d - 1 || dgBoundaryCellOf(f))
      malformed("face record " + std::to_string(j) + " names no new face of dimension " +
                std::to_string(d - 1));
    if (j % 100 == 0) {
      std::printf("boundary entity (%d/%d) read\r", j + 1, M);
      KORA::setOutputLineOpen(true);
    }
    if (KORA::isLeaf(f)) ++leafFaces;
    // An interface cell holds nothing in the file beyond its face.
    addBoundaryCell(f);
  };
  const auto makeHeld = [&]() {
    warmSides(pending, held, d);
    for (int k = 0; k < held; ++k, ++madeFaces) makeFace(madeFaces, pending[k]);
    held = 0;
  };
  for (int j = 0; j < M; ++j) {
    mEntity *f = readReference(in, mesh, vertices, cannotRead, lastVertex, faceOrder);
    if (cannotRead) {
      makeHeld();
      outOfStep(N + j, "face record " + std::to_string(j) + " cannot be read");
    }
    if (!f) {
      makeHeld();
      outOfStep(N + j, "impossible to find " + std::to_string(j) + "th boundary contributor");
    }
    pending[held++] = f;
    if (held == kFaceBatch) makeHeld();
  }
  makeHeld();
  std::printf("\n");
  KORA::setOutputLineOpen(false);
  requireOnEveryLeaf(mesh, d - 1, M, leafFaces, [](mEntity *x) { return dgBoundaryCellOf(x) != nullptr; },
                     "interface cells");
  // The state line, read as the parameters read it from a stream.
  const std::string tail = in.rest();
  std::istringstream rest(tail);
  P.read_state(rest);
  if (rest.fail()) malformed("the state line cannot be read");
  // The writer ends the state line with a line feed: a file cut inside its
  // last line may still read as numbers (a time cut after "e-0" is read
  // ten times too large).
  const std::size_t last = tail.find_last_not_of(" \t\r\n");
  if (last == std::string::npos || tail.find('\n', last) == std::string::npos)
    malformed("it ends inside its state line (the file is cut short)");
  if (!std::isfinite(P.state.t) || P.state.iter < 0)
    malformed("the state line holds no finite time and iteration number");
  // A file of another problem (another number of fields) is read out of
  // step; what it leaves behind shows it.
  rest >> std::ws;
  if (!rest.eof()) malformed("text follows the state line (a file of another problem?)");
}
