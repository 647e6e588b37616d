// The interface that steers hierarchical refinement: asked per entity whether
// to split (1), unsplit (-1) or keep it (anything else), and told of every
// split (after it) and every unsplit (before it, children still present).
#ifndef KORA_MSPLITCALLBACKS_H
#define KORA_MSPLITCALLBACKS_H

#include <list>
#include <vector>

namespace KORA {

class mEntity;

class mSplitCallbacks {
 public:
  virtual int operator()(mEntity* e) = 0;
  virtual void splitCallback(mEntity* e) = 0;
  virtual void unsplitCallback(mEntity* e) = 0;
  // New vertices are numbered in the walk order of the leaves; a caller that
  // must get the same ids from the same mesh whatever the history of its
  // tables (a run restarted from a file) numbers them by their parents'
  // vertex ids instead.
  virtual bool numbersByVertexIds() const { return false; }
  // Whether a leaf's answer depends only on the leaf and its ancestors, and
  // a parent's only on its own subtree (so that splitting or merging
  // elsewhere does not change it): then a sweep after one that split asks
  // only the children it made before walking every leaf, and one after a
  // merge asks only the parents of the merged and what did not merge.
  virtual bool answersFromOwnTree() const { return false; }
  // The entities a pass's first split sweep and first merge sweep need ask,
  // when the caller knows them: a list that holds every leaf that would
  // answer 1 (split), or every entity split once that would answer -1
  // (merge), and perhaps others. The sweep then asks those, in the order of
  // the walk, instead of walking every entity. False (the default): the
  // caller does not know, and the sweep walks.
  virtual bool splitCandidates(std::vector<mEntity*>&) const { return false; }
  virtual bool mergeCandidates(std::vector<mEntity*>&) const { return false; }

  // List forms: the per-entity operation for every entity, front to back.
  void splitCallback(std::list<mEntity*>& l) {
    for (mEntity* e : l) splitCallback(e);
  }
  void unsplitCallback(std::list<mEntity*>& l) {
    for (mEntity* e : l) unsplitCallback(e);
  }

 protected:
  ~mSplitCallbacks() = default;
};

}  // namespace KORA

#endif
