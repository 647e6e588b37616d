#include "mUpwardUpdate.h"

#include <algorithm>
#include <cstdint>
#include <list>

#include "mEntity.h"
#include "mMesh.h"

namespace KORA {

mUpwardUpdate::mUpwardUpdate(mMesh* mesh, std::vector<std::pair<int, int>> pairs)
    : mesh_(mesh), pairs_(std::move(pairs)) {
  for (int d = 0; d < 4; ++d) bucketCounts_[d] = mesh_->getEntities().table().bucketCount(d);
}

bool mUpwardUpdate::alive(mEntity* e) const {
  const char* event = alive_.find(e);
  return !event || *event == 1;
}

bool mUpwardUpdate::madeInPass(mEntity* e) const {
  const char* event = alive_.find(e);
  return event && *event == 1;
}

void mUpwardUpdate::registered(mEntity* e) {
  *alive_.insert(e).first = 1;
  const int d = e->getLevel();
  if (d >= 0 && d < 4) made_[d].push_back(e);
}

bool mUpwardUpdate::keeps(int from, int to) const {
  for (const auto& p : pairs_)
    if (p.first == from && p.second == to) return true;
  return false;
}

template <class F>
void mUpwardUpdate::walkClosure(mEntity* start, mAddressTable<char>& seen, F&& f) {
  std::vector<mEntity*> stack;
  auto push = [&](mEntity* x) {
    if (x && seen.insert(x).second) stack.push_back(x);
  };
  push(start);
  while (!stack.empty()) {
    mEntity* e = stack.back();
    stack.pop_back();
    f(e);
    const int level = e->getLevel();
    if (const mAdjacencyContainer* c = e->getAdjacencyList(level))
      for (mEntity* x : *c) push(x);
    for (int k = 0; k < level; ++k) {
      if (const mAdjacencyContainer* l = e->getAdjacencyList(k)) {
        for (mEntity* x : *l) push(x);
        continue;
      }
      // No stored list: the registered entities on the kind's templates.
      try {
        const int n = e->getNbTemplates(k);
        for (int i = 0; i < n; ++i) {
          mEntity* t = e->getTemplate(i, k, 0);
          if (!t) continue;
          if (k == 0) {
            push(t);  // vertex templates are the vertices themselves
            continue;
          }
          mEntity* q = mesh_->find(t);
          if (q != t) delete t;
          push(q);
        }
      } catch (...) {
        // A kind without templates of this dimension has no such sub-entities.
      }
    }
  }
}

void mUpwardUpdate::changing(mEntity* e) {
  changed_.push_back(e);
  // The upward lists around e as they were: their members are the users that
  // may lose or keep e's pieces, and those that new pieces inherit.
  walkClosure(e, read_, [&](mEntity* x) {
    for (int d = x->getLevel() + 1; d < 4; ++d)
      if (const mAdjacencyContainer* l = x->getAdjacencyList(d))
        for (mEntity* u : *l)
          if (formerSeen_[d].insert(u).second) formerUsers_[d].push_back(u);
  });
}

bool mUpwardUpdate::finish() {
  const mEntityHashTable& table = mesh_->getEntities().table();
  for (const auto& p : pairs_)
    if (table.bucketCount(p.second) != bucketCounts_[p.second]) return false;

  // Everything in the closure of what was split or merged, as it is now.
  mAddressTable<char> seen;
  std::vector<mEntity*> region[4];
  for (mEntity* e : changed_)
    if (alive(e)) walkClosure(e, seen, [&](mEntity* x) { region[x->getLevel()].push_back(x); });

  mAddressTable<long long> rank;
  auto rankOf = [&](mEntity* u) {
    const auto [r, made] = rank.insert(u);
    if (made) *r = table.walkRank(u);
    return *r;
  };
  std::list<mEntity*> leaves;
  std::vector<std::pair<long long, mEntity*>> ranked;
  // Each listed entity's new list, by its place in region[from] (one more
  // than the index: 0 is none).
  std::vector<std::vector<mEntity*>> lists;
  std::vector<mEntity*> users;
  for (const auto& p : pairs_) {
    const int from = p.first, to = p.second;
    const std::vector<mEntity*>& listed = region[from];
    if (listed.empty()) continue;
    mAddressTable<std::uint32_t> place;
    for (std::size_t i = 0; i < listed.size(); ++i) *place.insert(listed[i]).first = static_cast<std::uint32_t>(i + 1);
    lists.resize(listed.size());
    for (std::vector<mEntity*>& v : lists) v.clear();
    // The users, each once: the region's, then those read before the pass.
    mAddressTable<char> isUser;
    users.clear();
    for (mEntity* u : region[to])
      if (isUser.insert(u).second) users.push_back(u);
    for (mEntity* u : formerUsers_[to])
      if (alive(u) && isUser.insert(u).second) users.push_back(u);
    const auto listUser = [&](mEntity* s, mEntity* u) {
      if (const std::uint32_t* k = place.find(s)) lists[*k - 1].push_back(u);
    };
    for (mEntity* u : users) {
      // Leaves of dimension `to` with a list of dimension `from`, as the
      // rebuild walks them.
      if (u->getLevel() != to || u->isAdjacencyCreated(to)) continue;
      const mAdjacencyContainer* subs = u->getAdjacencyList(from);
      if (!subs) continue;
      for (mEntity* s : *subs) {
        if (!s->isAdjacencyCreated(s->getLevel())) {
          listUser(s, u);
          continue;
        }
        leaves.clear();
        s->getLeaves(leaves);
        for (mEntity* leaf : leaves) listUser(leaf, u);
      }
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
      mEntity* x = listed[i];
      const std::vector<mEntity*>& v = lists[i];
      x->deleteAdjacencies(to);
      if (v.empty()) continue;
      // Each user's rank looked up once, not at every comparison. Distinct
      // users have distinct ranks: the sorted list does not depend on the
      // order the users were met in.
      ranked.clear();
      for (mEntity* u : v) ranked.emplace_back(rankOf(u), u);
      std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      mEntity* last = nullptr;
      for (std::size_t j = 0; j < ranked.size(); ++j) {
        mEntity* u = ranked[j].second;
        if (j > 0 && u == last) continue;  // as std::unique drops a repeat
        x->add(u);
        last = u;
      }
    }
  }
  return true;
}

}  // namespace KORA
