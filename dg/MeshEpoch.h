#ifndef DG_MESHEPOCH_H
#define DG_MESHEPOCH_H

// A count of the changes of the leaf mesh in this process (an analysis made
// or dropped, an adaptation): what is kept about the mesh's elements from one
// output to the next (entity addresses, points found in them) is good only
// while the count has not moved, since a new element may take a dropped
// one's address.
namespace meshepoch {
inline unsigned long current = 0;
inline void advance() { ++current; }
// Advances the count when it goes: an adaptation advances it as it begins
// and as it ends, so that nothing kept while it ran outlives it.
struct AdvanceOnExit {
  ~AdvanceOnExit() { advance(); }
};
}  // namespace meshepoch

#endif
