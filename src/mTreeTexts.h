// The records of refinement trees kept from one mesh export to the next (see
// the msh writer): an export writes a tree's records anew only when something
// in the tree changed since the last one. A change inside a tree (a child
// added or taken away, a classification set) forgets the text kept for it.
#ifndef KORA_MTREETEXTS_H
#define KORA_MTREETEXTS_H

namespace KORA {

class mEntity;

// Set by the first export that keeps a text: until then a change has nothing
// to forget.
extern bool treeTextsKept;

// The tag under which a root holds the number of its kept text.
unsigned int treeTextTag();

// Forgets the text kept for the tree that holds e.
void forgetTreeTextOf(mEntity* e);

inline void treeChanged(mEntity* e) {
  if (treeTextsKept) forgetTreeTextOf(e);
}

// Set while a writer keeps the roots it found (see the msh writer): the
// entities whose parent is set or taken away are then noted, as a root may
// come or go with them.
extern bool parentChangesKept;
void noteParentChange(mEntity* e);

// Counts the changes after which no kept text serves (an entity taken out of
// a tree whose upper part may be gone already: its root is not looked for).
extern unsigned long treeTextsEpoch;

inline void allTreesChanged() {
  if (treeTextsKept) ++treeTextsEpoch;
}

}  // namespace KORA

#endif
