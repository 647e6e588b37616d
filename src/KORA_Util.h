#ifndef KORA_KORA_UTIL_H
#define KORA_KORA_UTIL_H

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace KORA {

class mMesh;
class mEntity;
class mTextWriter;

// The mesh library's utility singleton: registry of attached-data names
// (name <-> unsigned tag).
class KORA_Util {
public:
  // Tags of the names the library registers at construction.
  unsigned int fmodId;    // "_fmod": face higher-order points
  unsigned int emodId;    // "_emod": edge higher-order points
  unsigned int parentId;  // "_parent": refinement parent
  unsigned int idId;      // "_id": int id of non-vertex entities
  unsigned int sizeId;    // "_size": double size of vertices
  unsigned int dnId;      // "_dn"
  unsigned int att1Id;    // "_ATT1": refinement serial
  unsigned int att2Id;    // "_ATT2": second serial of periodic entities
  unsigned int att3Id;    // "_ATT3": used-entity mark

  // Registry; both maps always hold the same pairs.
  std::map<std::string, unsigned int> nameToId;
  std::map<unsigned int, std::string> idToName;

  static KORA_Util* Instance();

  // Registers a name not registered yet and returns its new id (0 for an
  // empty registry, else the largest id plus 1). Throws the integer 1 when
  // the name is already registered.
  unsigned int newMeshDataId(const char* name);
  // The look-up idiom: the id of a registered name, else registers it.
  unsigned int getMeshDataId(const char* name);
  // Takes the name of id out of the registry (nothing when id has none).
  void releaseMeshDataId(unsigned int id);

  // Element records of the last ".msh" read whose type code made nothing
  // (anything but 1 to 6 and the point 15: pyramids, second-order
  // elements, ...): type code -> number of records.
  std::map<int, int> skippedElementTypes;
  // The line of the first such record of each type code.
  std::map<int, long long> skippedElementLines;
  // Those records in words ("3 of type 9 (second-order elements) from line
  // 40, ..."); empty when there are none.
  std::string skippedElementsText() const;
  // The $Periodic section of the last ".msh" read (Gmsh's periodic curves
  // and surfaces), which is passed over: the line of its header (0 for a
  // file without one) and the count of pairs of entities on its first row
  // (-1 when that row holds no count); and the number of periodic vertex
  // groups its $SYM sections gave.
  struct PeriodicSection {
    long long line = 0;
    long pairs = -1;
    long groups = 0;
  };
  PeriodicSection periodicSection;

  // Mesh files by name: the last four characters of the name choose the format.
  void import(const char* fileName, mMesh* m);
  // As import, for a mesh read for its geometry alone (a sampling mesh):
  // when the file holds the same bytes as the file of the last import,
  // unchanged in size and modification time since, that import's model
  // topology and "topo.dat" describe it already and neither is made again.
  void importGeometry(const char* fileName, mMesh* m);
  // True when m is the two-dimensional mesh that the last import filled
  // from a ".msh" file with the bytes of fileName (both unchanged since the
  // read), the read wrote nothing to standard output, and no face of m has
  // been added or deleted since: a walk over its faces goes as it would over
  // a fresh read of fileName, which would write nothing either.
  bool holdsLastImport(const char* fileName, mMesh* m) const;
  void ex_port(const char* fileName, mMesh* m, bool boundary);
  // Sectioned ".msh" text.
  void importDGFile(std::istream& in, mMesh* m);
  // The same, also handing back the entities the element records made, by
  // dimension, in the file's order (made[0..3]; empty when the mesh was not
  // empty to begin with).
  void importDGFile(std::istream& in, mMesh* m, std::vector<mEntity*>* made);
  void importDGFile(const char* fileName, mMesh* m);
  // With `exact`, coordinates are written in the fewest digits that read
  // back as the same numbers (ex_port's files: a mesh far from the origin
  // keeps its small elements); otherwise as the stream's precision gives.
  void exportDGFile(std::ostream& out, mMesh* m, bool boundary, bool exact = false);
  // The text of exportDGFile (boundary false) in an order that depends on
  // the entities alone, not on the history of the mesh's tables: vertex
  // records by id, element trees by dimension, type code and the vertex ids
  // of their root record, numbered from 1 in that order. Coordinates with 16
  // digits in scientific notation. The recovery file's mesh section.
  void exportDGFileSorted(mTextWriter& out, mMesh* m);
  void exportGmshFile(std::ostream& out, mMesh* m) const;
  void exportGmshFile(const char* fileName, mMesh* m) const;
  // EnSight 6 geometry text (the format of a case file of type "ensight"):
  // description lines, "node id given", "element id given", "coordinates",
  // the vertex count and one line per vertex, then one part holding the
  // elements in blocks of one type each, every block with its count. The
  // element ids are the elements' positions in the file, from 1. The first
  // form writes every face of every refinement level (the bool has no
  // effect), the second the given elements in the order of ensightBlocks.
  // Tetrahedra, prisms and hexahedra are written positively oriented (first
  // face counter-clockwise seen from the rest of the element): one that the
  // mesh numbers left-handed is written mirrored back.
  // Both throw (an mException*) when the file cannot be made or written.
  void exportEnsightFile(const char* fileName, mMesh* m, bool boundary);
  void exportEnsightFile(const char* fileName, mMesh* m, std::vector<mEntity*> elements);
  // A run of elements of one EnSight type: its name ("tria3", "hexa8", ...)
  // and its range [begin, end) in the ordered elements.
  struct EnsightBlock {
    const char* type;
    std::size_t begin, end;
  };
  // Orders the elements as the geometry file lists them: by type (bar2,
  // tria3, quad4, tetra4, pyramid5, penta6, hexa8), keeping their order within
  // a type; elements of no such type are dropped. Returns the blocks.
  static std::vector<EnsightBlock> ensightBlocks(std::vector<mEntity*>& elements);
  // ".sms" reader, plain tetrahedral grid, model-entity mapping file.
  void importSmsFile(const char* fileName, mMesh* m);
  void importBriselGrid(std::istream& in, mMesh* m);
  void setMappingFile(const char* fileName, mMesh* m);

  // Model topology derived from a mesh's classification and its dump.
  void BuildGTopology(mMesh* m);
  void print_topology(const char* fileName, mMesh* m);
  // Whether the last print_topology wrote its file whole and, when it did
  // not, the system's reason (errno; 0 when none was told). The import goes
  // on either way: its caller tells.
  bool topologyWritten = true;
  int topologyError = 0;

  ~KORA_Util();

private:
  KORA_Util();
  KORA_Util(const KORA_Util&) = delete;
  KORA_Util& operator=(const KORA_Util&) = delete;
  static KORA_Util* instance;
  // The last names looked up and their ids: the operators' checks ask for
  // the same name at every entity (a model entity's constraint bits), and a
  // look-up in the registry builds a string and walks the tree each time.
  // Emptied when a name goes (its id may be handed out again).
  struct RecentName {
    std::string name;
    unsigned int id = 0;
  };
  static constexpr int kRecentNames = 4;
  RecentName recent[kRecentNames];
  int recentCount = 0;
  int recentNext = 0;
};

}  // namespace KORA

#endif
