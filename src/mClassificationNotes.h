#ifndef KORA_MCLASSIFICATIONNOTES_H
#define KORA_MCLASSIFICATIONNOTES_H

// A count of the times an entity was classified on no model entity or on
// one of negative id, or entered a mesh's table so classified. While it
// stands no such entity has appeared: the classification push-down
// (mMesh::reclassify), which has work only on those entities, need not
// look again through a table in which it found none.
namespace KORA {

class gEntity;

unsigned long long unusualClassifications();
// Counts the classification g when it is on nothing or of negative id.
void noteClassification(const gEntity* g);

}  // namespace KORA

#endif
