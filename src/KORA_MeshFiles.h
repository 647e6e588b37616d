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

// Reads one element record and, recursively, its children (depth is the tree
// level of the record); counter counts the records read. Returns the new
// entity, or null for a record that creates none. Throws a new mException
// on malformed input.
mEntity* readGmshELM(std::istream& in, mMesh* m, int depth, int& counter);
// Write one record, then the records of the entity's children at depth + 1;
// the element number is advanced by each record written.
void printGmshEdge(std::ostream& out, mEntity* e, int& number, int depth);
void printGmshFace(std::ostream& out, mEntity* e, int& number, int depth);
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

}  // namespace KORA

#endif
