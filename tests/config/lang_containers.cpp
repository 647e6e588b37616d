// Record lists (lazy sort, bisection, growth by increment) and ordered sets on
// an AVL tree, checked against a standard ordered container.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "List.h"
#include "Tree.h"
#include "lang_helpers.h"

namespace {

using langtest::captured;

std::vector<int> ints(List_T *l) {
  std::vector<int> v(List_Nbr(l));
  for (int i = 0; i < List_Nbr(l); i++) List_Read(l, i, &v[i]);
  return v;
}

// A zero start and increment are raised to one record each, so the list can still grow; each later
// growth adds one increment to the capacity.
TEST(LangList, CreationAndGrowthByIncrement) {
  List_T *a = List_Create(0, 0, 8);
  EXPECT_EQ(a->increment, 1);
  EXPECT_EQ(a->capacity, 1);
  List_T *b = List_Create(5, 5, 32);
  char record[32] = {};
  for (int i = 0; i < 6; i++) List_Add(b, record);
  // Six records overflow the first five slots and the list grows once by its increment: 5 + 5 =
  // 10.
  EXPECT_EQ(b->capacity, 10);
  EXPECT_EQ(List_Nbr(b), 6);
  List_T *c = List_Create(50, 50, sizeof(int));
  for (int i = 0; i < 101; i++) List_Add(c, &i);
  // With 50 slots to start and an increment of 50, 101 records need two growths: 50, then 100,
  // then 150.
  EXPECT_EQ(c->capacity, 150);
  // A null list counts as empty, and a sequential search in it finds nothing (-1).
  EXPECT_EQ(List_Nbr(nullptr), 0);
  int key = 1;
  EXPECT_EQ(List_ISearchSeq(nullptr, &key, fcmp_int), -1);
  List_Delete(a);
  List_Delete(b);
  List_Delete(c);
  List_Delete(nullptr);
}

// The list sorts itself only when a search needs it. Searching {3, 1, 2} for 2 first sorts the
// records in place and sets the sorted flag. The next List_Add clears the flag again.
TEST(LangList, LazySortBisectionAndSortedFlag) {
  List_T *l = List_Create(2, 2, sizeof(int));
  for (int v : {3, 1, 2}) List_Add(l, &v);
  int two = 2, zero = 0, seven = 7;
  EXPECT_EQ(List_Search(l, &two, fcmp_int), 1);
  EXPECT_EQ(ints(l), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(l->sorted, 1);
  List_Add(l, &zero);
  EXPECT_EQ(l->sorted, 0);
  EXPECT_EQ(List_ISearch(l, &zero, fcmp_int), 0);  // sorted again before the search
  EXPECT_EQ(ints(l), (std::vector<int>{0, 1, 2, 3}));

  List_Insert(l, &two, fcmp_int);  // present: nothing added
  EXPECT_EQ(List_Nbr(l), 4);
  List_Insert(l, &seven, fcmp_int);
  EXPECT_EQ(ints(l).back(), 7);

  // List_Suppress gives 1 when it removed the record and 0 when the key is absent, and then the
  // list is left as it was.
  EXPECT_EQ(List_Suppress(l, &two, fcmp_int), 1);
  EXPECT_EQ(ints(l), (std::vector<int>{0, 1, 3, 7}));
  int nine = 9;
  EXPECT_EQ(List_Suppress(l, &nine, fcmp_int), 0);
  EXPECT_EQ(List_Nbr(l), 4);

  List_Pointer(l, 0);  // the caller might change the record
  EXPECT_EQ(l->sorted, 0);
  // Pop drops the last record, 7, so the 9 added next takes its place at the end.
  List_Pop(l);
  List_Add(l, &nine);
  EXPECT_EQ(ints(l), (std::vector<int>{0, 1, 3, 9}));
  List_Delete(l);
}

// fcmp_int reads only the first int, so Pair records are matched on key alone. Replace gives 0
// when it added a new record and 1 when it overwrote one with the same key.
TEST(LangList, ReplaceQueryAndSequentialSearch) {
  struct Pair {
    int key, value;
  };
  List_T *l = List_Create(1, 1, sizeof(Pair));
  Pair p{4, 40}, q{2, 20}, r{4, 99}, s{5, 50};
  EXPECT_EQ(List_Replace(l, &p, fcmp_int), 0);
  EXPECT_EQ(List_Replace(l, &q, fcmp_int), 0);
  EXPECT_EQ(List_Replace(l, &r, fcmp_int), 1);
  EXPECT_EQ(List_Nbr(l), 2);
  Pair key{4, 0};
  // Query copies the whole stored record into its key argument, which is how value becomes 99.
  EXPECT_EQ(List_Query(l, &key, fcmp_int), 1);
  EXPECT_EQ(key.value, 99);
  EXPECT_EQ(List_PQuery(l, &s, fcmp_int), nullptr);
  List_Add(l, &s);
  List_Add(l, &p);  // a second record with key 4, after the first
  Pair four{4, 0};
  EXPECT_EQ(List_ISearchSeq(l, &four, fcmp_int), 1);  // the first of the two, in stored order
  List_Delete(l);
}

// A bad index is reported on the captured output and nothing is read or written. An index equal to
// the count is already out of range.
TEST(LangList, BadIndexesAreReportedAndTouchNothing) {
  List_T *l = List_Create(2, 2, sizeof(int));
  int v = 5, out = -1;
  List_Add(l, &v);
  EXPECT_EQ(captured([&] { List_Read(l, 1, &out); }), "Wrong list index (read)");
  EXPECT_EQ(out, -1);
  EXPECT_EQ(captured([&] { List_Write(l, -1, &v); }), "Wrong list index (write)");
  EXPECT_EQ(captured([&] { EXPECT_EQ(List_Pointer(l, 3), nullptr); }), "Wrong list index (pointer)");
  // Put passes a bad index on to the write check, so a negative index is reported twice.
  EXPECT_EQ(captured([&] { List_Put(l, -2, &v); }), "Wrong list index (put)Wrong list index (write)");
  List_Put(l, 3, &v);  // grows; the record between is zero
  EXPECT_EQ(ints(l), (std::vector<int>{5, 0, 0, 5}));
  List_Delete(l);
}

// A list that could not be made (its creation ran out of memory and said
// so) is an absent list to every operation that adds or looks up: nothing
// is added, nothing is found, and nothing reads through the null list.
TEST(LangList, AListThatCouldNotBeMadeTakesAndHoldsNothing) {
  List_T *none = nullptr;
  const int x = 7;
  int read = 0;
  // Add and Insert on a null list must return without writing anything. Each lookup then gives its
  // "absent" result: 0, -1 or null.
  List_Add(none, &x);
  List_Insert(none, &x, fcmp_int);
  EXPECT_EQ(List_Nbr(none), 0);
  EXPECT_EQ(List_Search(none, &x, fcmp_int), 0);
  EXPECT_EQ(List_ISearch(none, &x, fcmp_int), -1);
  EXPECT_EQ(List_Query(none, &read, fcmp_int), 0);
  EXPECT_EQ(List_PQuery(none, &x, fcmp_int), nullptr);
  EXPECT_EQ(List_Suppress(none, &x, fcmp_int), 0);
  EXPECT_EQ(List_Replace(none, &x, fcmp_int), 0);
}

// fcmp_double treats values closer than a tolerance as equal. The tolerance lies between the
// test's values, so 1e-17 against 0 compares equal, while 1e-15 against 0 compares as smaller.
TEST(LangList, DoubleComparisonAndTextForm) {
  double a = 1e-17, z = 0, b = 1e-15, c = 1.1, d = 1.0;
  EXPECT_EQ(fcmp_double(&a, &z), 0);
  EXPECT_EQ(fcmp_double(&z, &b), -1);
  EXPECT_EQ(fcmp_double(&c, &d), 1);

  List_T *l = List_Create(3, 3, sizeof(double));
  for (double x : {1.0, 0.5, 2.0}) List_Add(l, &x);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // In this form each double is written after a space in its shortest text, giving " 1 0.5 2".
  List_WriteToFile(l, f, 0);
  std::rewind(f);
  char text[64] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  EXPECT_EQ(std::string(text, n), " 1 0.5 2");
  std::rewind(f);
  // The rewind is needed because the write left the file position at the end. CreateFromFile then
  // reads the three doubles back from the start.
  List_T *back = List_CreateFromFile(3, sizeof(double), f, 0, 0);
  ASSERT_NE(back, nullptr);
  for (int i = 0; i < 3; i++) {
    double x, y;
    List_Read(l, i, &x);
    List_Read(back, i, &y);
    EXPECT_EQ(x, y);
  }
  std::fclose(f);
  List_Delete(back);
  List_Delete(l);
}

// ---------------------------------------------------------------------------

struct Rec {
  int key, tag;
};
// Records are ordered by key alone: two Recs with the same key and different tags compare equal.
int recCompare(const void *a, const void *b) {
  return fcmp_int(a, b);  // on the first int
}

// Tree2List returns a new list in the tree's key order, and the caller frees it.
std::vector<Rec> records(Tree_T *t) {
  List_T *l = Tree2List(t);
  std::vector<Rec> v(List_Nbr(l));
  for (int i = 0; i < List_Nbr(l); i++) List_Read(l, i, &v[i]);
  List_Delete(l);
  return v;
}

std::vector<int> keys(Tree_T *t) {
  std::vector<int> k;
  for (const Rec &r : records(t)) k.push_back(r.key);
  return k;
}

// The four orders in which 1, 2 and 3 can arrive cover the single and double rotations. Each case
// must end with 2 at the root at height 1, and avl_check_tree reports nothing (0).
TEST(LangTree, RotationsKeepTheTreeBalanced) {
  struct {
    std::vector<int> order;
  } cases[] = {{{1, 2, 3}}, {{3, 1, 2}}, {{3, 2, 1}}, {{1, 3, 2}}};
  for (auto &c : cases) {
    Tree_T *t = Tree_Create(sizeof(Rec), recCompare);
    for (int k : c.order) {
      Rec r{k, 0};
      Tree_Add(t, &r);
    }
    ASSERT_NE(t->avlTree->root, nullptr);
    EXPECT_EQ(*static_cast<int *>(t->avlTree->root->key), 2);
    EXPECT_EQ(t->avlTree->root->height, 1);
    EXPECT_EQ(avl_check_tree(t->avlTree), 0);
    Tree_Delete(t);
  }
}

TEST(LangTree, AddInsertSuppressAndExtremes) {
  Tree_T *t = Tree_Create(sizeof(Rec), recCompare);
  Rec r{5, 1};
  // On an empty tree Tree_Left finds no smallest record, gives 0 and leaves r unchanged.
  EXPECT_EQ(Tree_Left(t, &r), 0);
  EXPECT_EQ(r.key, 5);  // unchanged
  for (int k : {5, 3, 8}) {
    Rec x{k, k * 10};
    Tree_Add(t, &x);
  }
  Rec dup{5, 2};
  // Insert skips a key that is already present, while Add stores a duplicate. That is why the
  // count goes 3, then 3, then 4.
  Tree_Insert(t, &dup);
  EXPECT_EQ(Tree_Nbr(t), 3);
  Tree_Add(t, &dup);
  EXPECT_EQ(Tree_Nbr(t), 4);
  Rec five{5, 0};
  // Each Suppress removes one record of the key. The two 5s take two calls, and a third call finds
  // none.
  EXPECT_EQ(Tree_Suppress(t, &five), 1);
  EXPECT_EQ(Tree_Suppress(t, &five), 1);
  EXPECT_EQ(Tree_Suppress(t, &five), 0);
  EXPECT_EQ(keys(t), (std::vector<int>{3, 8}));
  Rec lo{}, hi{};
  EXPECT_EQ(Tree_Left(t, &lo), 1);
  EXPECT_EQ(Tree_Right(t, &hi), 1);
  EXPECT_EQ(lo.tag, 30);
  EXPECT_EQ(hi.tag, 80);
  Tree_Delete(t);

  // Removing the root of a three-node tree moves the largest record of its
  // left subtree into its place.
  t = Tree_Create(sizeof(Rec), recCompare);
  for (int k : {2, 1, 3}) {
    Rec x{k, 0};
    Tree_Add(t, &x);
  }
  Rec two{2, 0};
  Tree_Suppress(t, &two);
  EXPECT_EQ(*static_cast<int *>(t->avlTree->root->key), 1);
  EXPECT_EQ(avl_check_tree(t->avlTree), 0);
  Tree_Delete(t);
}

// One action value in four removes a key, and the rest add one. A std::multiset is the reference
// because Tree_Add keeps duplicate keys.
TEST(LangTree, RandomOperationsMatchAnOrderedMultiset) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> key(0, 200), action(0, 3);
  Tree_T *t = Tree_Create(sizeof(int), fcmp_int);
  std::multiset<int> oracle;
  for (int step = 0; step < 5000; step++) {
    int k = key(rng);
    if (action(rng) == 0) {
      EXPECT_EQ(Tree_Suppress(t, &k), oracle.count(k) ? 1 : 0);
      auto it = oracle.find(k);
      if (it != oracle.end()) oracle.erase(it);
    } else {
      Tree_Add(t, &k);
      oracle.insert(k);
    }
  }
  EXPECT_EQ(avl_check_tree(t->avlTree), 0);
  EXPECT_EQ(Tree_Nbr(t), static_cast<int>(oracle.size()));
  List_T *l = Tree2List(t);
  EXPECT_EQ(ints(l), std::vector<int>(oracle.begin(), oracle.end()));
  List_Delete(l);
  // Height stays logarithmic: 1.44 log2(n + 2).
  int n = Tree_Nbr(t);
  // For example, with n = 1000 the bound is 1.45 × log2(1002), about 14.5 levels.
  EXPECT_LE(t->avlTree->root->height, 1.45 * std::log2(n + 2.0));
  Tree_Delete(t);
}

TEST(LangTree, SetOperations) {
  Tree_T *a = Tree_Create(sizeof(Rec), recCompare), *b = Tree_Create(sizeof(Rec), recCompare);
  Rec a1{1, 100}, a2{2, 200}, b2{2, 201}, b3{3, 301};
  Tree_Add(a, &a1);
  Tree_Add(a, &a2);
  Tree_Add(b, &b2);
  Tree_Add(b, &b3);

  // On a shared key the union keeps the second set's record and the intersection keeps the first
  // set's. Soustraction keeps what a has and b lacks.
  Tree_T *u = Tree_Union(a, b);
  std::vector<Rec> ru = records(u);
  ASSERT_EQ(ru.size(), 3u);
  EXPECT_EQ(ru[1].tag, 201);  // the second set's record for key 2
  Tree_T *d = Tree_Soustraction(a, b);
  EXPECT_EQ(keys(d), (std::vector<int>{1}));
  Tree_T *i = Tree_Intersection(a, b);
  std::vector<Rec> ri = records(i);
  ASSERT_EQ(ri.size(), 1u);
  EXPECT_EQ(ri[0].tag, 200);  // the first set's record

  // Tree_Intersecte changes a in place, so it runs after a has been used for the new sets above.
  Tree_Intersecte(a, b);
  EXPECT_EQ(keys(a), (std::vector<int>{2}));
  Tree_T *empty = Tree_Create(sizeof(Rec), recCompare);
  // Even an empty tree's list holds room for one record.
  List_T *l = Tree2List(empty);
  EXPECT_EQ(List_Nbr(l), 0);
  EXPECT_EQ(l->capacity, 1);
  List_Delete(l);
  for (Tree_T *t : {a, b, u, d, i, empty}) Tree_Delete(t);
}

}  // namespace

namespace {

TEST(LangTree, LookUpReplaceAndGenerators) {
  Tree_T *t = Tree_Create(sizeof(Rec), recCompare);
  for (int k : {4, 1, 3}) {
    Rec x{k, k};
    Tree_Add(t, &x);
  }
  Rec r{3, 33};
  // Tree_Replace gives 1 when it overwrote a stored key's record. For the unseen key 9 it gives 0
  // and adds the record, so the count reaches 4.
  EXPECT_EQ(Tree_Replace(t, &r), 1);
  Rec q{3, 0};
  EXPECT_EQ(Tree_Query(t, &q), 1);
  EXPECT_EQ(q.tag, 33);
  Rec n{9, 99};
  EXPECT_EQ(Tree_Replace(t, &n), 0);
  EXPECT_EQ(Tree_Nbr(t), 4);
  EXPECT_EQ(Tree_Size(t), static_cast<int>(sizeof(Rec)));
  EXPECT_EQ(Tree_Nbr(nullptr), 0);

  std::vector<int> down;
  // A generator made with 1 walks the keys from largest to smallest, and it must be freed with
  // avl_free_gen.
  avl_generator_struct *gen = avl_init_gen(t->avlTree, 1);
  void *key;
  while (avl_gen(gen, &key, nullptr)) down.push_back(static_cast<Rec *>(key)->key);
  avl_free_gen(gen);
  EXPECT_EQ(down, (std::vector<int>{9, 4, 3, 1}));
  Tree_Delete(t);
}

}  // namespace
