// Free functions of the mesh-file code: the record readers and writers of the
// sectioned ".msh" text, the periodic groups, and the classification of the
// vertices a reader leaves unclassified and of the boundary sides it gives
// no record.
#ifndef KORA_MESHFILES_H
#define KORA_MESHFILES_H

#include <iosfwd>
#include <map>
#include <set>
#include <vector>

namespace KORA {

class mEntity;
class mMesh;
class mPoint;

// Whether the last read of a sectioned ".msh" text wrote to standard output
// (the sizes of its edge modes): a second read of it would write the same.
bool lastReadWroteOutput();

// The triangles and quadrilaterals of a plane sectioned ".msh" file in the
// order of a walk over the faces of the mesh that KORA_Util::import makes of
// it, without making that mesh: each face's kind (mEntity::TRI or QUAD) in
// kinds, its corners as its record lists them in corners. A walk takes the
// face table's buckets in index order (a face's id, the sum of its vertices'
// keys, modulo the bucket count, which the import sets to ten a vertex at the
// vertex section) and each bucket's newest face first. Only the plain layout
// is read so: one vertex section then one element section of points, lines,
// triangles and quadrilaterals without children, no face listed twice. For
// any other file, or one the import would refuse, returns false with both
// lists empty: the caller imports the file (and tells its faults). The
// runtime's generator is left seeded as the import's vertex section leaves it.
bool readPlaneFacesInWalkOrder(const char* fileName, std::vector<unsigned char>& kinds,
                               std::vector<mPoint>& corners);

// Reads one element record and, recursively, its children (depth is the tree
// level of the record); counter counts the records read. Returns the new
// entity, or null for a record that creates none. Throws a new mException
// on malformed input.
mEntity* readGmshELM(std::istream& in, mMesh* m, int depth, int& counter);
// Write one record, then the records of the entity's children at depth + 1;
// the element number is advanced by each record written.
void printGmshEdge(std::ostream& out, mEntity* e, int& number, int depth);
// In a plane mesh (plane: no volumes) a face's record lists its vertices
// counter-clockwise about z.
void printGmshFace(std::ostream& out, mEntity* e, int& number, int depth, bool plane = false);
void printGmshRegion(std::ostream& out, mEntity* e, int& number, int depth);

// Turns periodic associations (key, id) into one mirror record per group of
// vertices reachable from each other.
void resolveAssociations(mMesh* m, std::multimap<int, int>& assoc);
void addAss(int id, std::set<int>& visited, std::set<int>& group, std::multimap<int, int>& assoc);

// Gives each unclassified vertex the model entity of the first classified
// edge, else face, else region that uses it.
void classifyUnclassifiedVerices(mMesh* m);

// A side (a face in 3-D, an edge in 2-D) of a single element bounds the
// domain whatever the mesh file says. One that no record put on a model
// entity of its own dimension or lower sits on its element's model entity,
// as if it lay inside it: such a side goes onto a model entity one level
// below the element's with the element's id (the boundary tag it carried),
// and so do its vertices and edges that lie on no entity of that level or
// lower. Sides whose upward list is not built are passed over. Returns the
// number of sides moved.
int classifyUnrecordedBoundary(mMesh* m);
// The same over a list of the mesh's boundary sides (other entities in it
// are passed over).
int classifyUnrecordedBoundary(mMesh* m, const std::vector<mEntity*>& sides);

// Sides between elements of two model entities of the mesh's dimension (two
// materials) that no record put on a model entity of their own: each goes onto
// a model entity one level below with the smaller of the two ids, and so do
// its vertices and edges that lie on no entity of that level or lower. Then
// every edge (3-D) and vertex that lies inside a model entity, or on one of
// the level just above its own, but does not have exactly two entities of a
// single model entity of that level round it (an interface meeting the
// boundary or another interface, the end of an embedded curve, two tags
// meeting along a straight side) goes onto a model entity of its own
// dimension, so that the remeshing keeps it where it is. Upward lists must be
// built; entities without them are passed over. Returns the number of
// entities moved.
int classifyModelInterfaces(mMesh* m);

// Sides between elements of two model entities of the mesh's dimension (two
// materials) that lie on one of them, made by whichever element came first,
// go onto the one of the larger id. A mesh file written with every side then
// lists them with that id, which restoreListedModelLevels reads back onto that
// region (conformal remeshing puts such sides on a model entity of the smaller
// id, one level below, and they stay there). Upward lists must be built.
// Returns the number of sides moved.
int settleMaterialInterfaces(mMesh* m);

// A mesh file that lists every side between two elements (the meshes and
// recovery files the run writes list every entity) gives each entity the id
// of its model entity alone, and the reader puts it on the model entity of
// that id at the entity's own dimension: an inner side, an inner edge or a
// vertex comes back on a model face or edge that the mesh that ran did not
// have, which the remeshing then keeps. On such a mesh (adjacencies built)
// each one goes back where it lay: a side between two elements of its id onto
// their model entity, one between two materials of its id the larger onto
// that one (settleMaterialInterfaces); in 3-D an edge onto the model face of its id that its
// boundary faces lie on, or, with no boundary face, onto the region of its id
// around it; a vertex not on a model vertex onto the lowest model entity of its
// edges. A mesh with an inner side on a model entity of the element dimension
// (a mesh file that does not list its inner sides) is left as it is. Returns
// the number of entities moved.
int restoreListedModelLevels(mMesh* m);
// The same, with *every[k] (k = 0 to 3; null for none), when it holds every
// entity of dimension k of m (as many as m has, none twice), taken in place
// of the walk over that dimension.
int restoreListedModelLevels(mMesh* m, const std::vector<mEntity*>* const* every);

}  // namespace KORA

#endif
