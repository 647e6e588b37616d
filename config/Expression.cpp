#include "Expression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BuiltinFunctions.h"
#include "DGParameters.h"
#include "GlobalParamManager.h"
#include "OutputLine.h"
#include "Parser.h"
#include "RepeatedMessage.h"

InputProblem Problem_S = {nullptr, nullptr};

namespace {

constexpr int STACK_SIZE = 100;
// Nested evaluations (calls of named expressions, pieces of piece-wise
// functions, branches of conditionals); a piece-wise function whose piece
// calls itself stops here, and so does a deep nest of conditionals, whose
// every level holds a stack of its own.
constexpr int MAX_NESTING = 64;
int nesting = 0;
// Set once the limit is met: the whole evaluation is given up, so that a
// function whose piece calls it twice costs 64 levels, not 2^64 calls.
bool abandoned = false;

// Calls of named expressions, pieces and branches in one outermost
// evaluation. Functions each calling the one before twice (f1[] = f0[] +
// f0[]; f2[] = f1[] + f1[]; ...) stay within the nesting limit but cost 2^n
// calls: forty of them hung the run at its first point. No formula of a run
// comes near this many.
constexpr long MAX_CALLS = 1000000;
long calls = 0;

// Reports the nesting limit once and gives the evaluation up.
void abandon(const char *name) {
  if (!abandoned) {
    if (name)
      Value_ReportFailure("Expression nesting too deep in '%s' (%d)", name, MAX_NESTING);
    else
      Value_ReportFailure("Expression nesting too deep in a conditional (%d)", MAX_NESTING);
  }
  abandoned = true;
}

// Counts one call; past the limit, reports it once and gives the evaluation
// up. False when the evaluation is given up.
bool countCall(const char *name) {
  if (++calls <= MAX_CALLS) return true;
  if (!abandoned)
    Value_ReportFailure("Expression too long to evaluate in '%s' (more than %ld calls)", name ? name : "a conditional",
                        MAX_CALLS);
  abandoned = true;
  return false;
}

// Positions of the records of each expression name, in increasing order (a
// name can be held by more than one record: renames and generated names may
// repeat one). Every change of a record's name goes through this file, so
// the table is the whole truth and a name it lacks is in no record.
std::unordered_map<std::string, std::vector<int>> &positionsByName() {
  static std::unordered_map<std::string, std::vector<int>> map;
  return map;
}

void indexName(const char *name, int index) {
  if (!name) return;
  std::vector<int> &at = positionsByName()[name];
  at.insert(std::lower_bound(at.begin(), at.end(), index), index);
}

void unindexName(const char *name, int index) {
  if (!name) return;
  auto &map = positionsByName();
  auto it = map.find(name);
  if (it == map.end()) return;
  std::vector<int> &at = it->second;
  auto pos = std::lower_bound(at.begin(), at.end(), index);
  if (pos != at.end() && *pos == index) at.erase(pos);
  if (at.empty()) map.erase(it);
}

// Position of each group name (names are unique: a new group of a known
// name replaces the old one).
std::unordered_map<std::string, int> &groupByName() {
  static std::unordered_map<std::string, int> map;
  return map;
}

// The regions of the rows of each list of pieces, by list; `covered` rows of
// the list are in the set.
struct PieceRegions {
  int covered = 0;
  std::unordered_set<int> regions;
};
std::unordered_map<const List_T *, PieceRegions> &pieceRegions() {
  static std::unordered_map<const List_T *, PieceRegions> map;
  return map;
}

void freeExpressionContent(Expression *e) {
  Free(e->Name);
  e->Name = nullptr;
  if (e->Type == EXP_FUNCTION) Free_WholeQuantityList(e->Program);
  if (e->Type == EXP_PIECEWISE) {
    pieceRegions().erase(e->Pieces);
    List_Delete(e->Pieces);
  }
  e->Program = nullptr;
  e->Pieces = nullptr;
}

// Evaluations of a piece-wise function in a region without a piece.
struct MissingPieces {
  unsigned long count = 0;
  std::string name;
  int region = 0;
  bool quiet = false;
};
MissingPieces &missingPieces() {
  static MissingPieces m;
  return m;
}

void pushScalar(Value &v, double d) {
  v.Type = SCALAR;
  v.Val[0] = d;
}

void evaluate(Expression *e, const Value *args, int nargs, Value *result);

// The value stacks of the programs running at once, one per level of
// nesting (some 15 KB each: on the machine stack a few nested calls would
// overflow a small stack limit, ulimit -s). A level's stack is made the
// first time the level is reached and kept, so an evaluation allocates
// nothing once the levels it uses exist.
class ProgramStacks {
public:
  ProgramStacks() {
    if (level == pool.size()) pool.emplace_back(new Value[STACK_SIZE]);
    stack = pool[level++].get();
  }
  ~ProgramStacks() { --level; }
  ProgramStacks(const ProgramStacks &) = delete;
  ProgramStacks &operator=(const ProgramStacks &) = delete;
  Value *stack;

private:
  static inline std::vector<std::unique_ptr<Value[]>> pool;
  static inline std::size_t level = 0;
};

// Runs a postfix program. $n reads args; the result goes to `result` after
// the last item, so the arguments stay readable throughout.
void runProgram(List_T *program, const Value *args, int nargs, Value *result) {
  if (!program || program->count == 0 || !program->records) return;
  ProgramStacks frame;
  Value *const stack = frame.stack;
  int d = 0;
  const WholeQuantity *items = reinterpret_cast<const WholeQuantity *>(program->records);
  int n = program->count;
  for (int i = 0; i < n; i++) {
    if (abandoned) return;
    const WholeQuantity &q = items[i];
    // Only an item that adds a value can overflow: a full stack may still
    // be reduced by the operators that follow.
    if (d >= STACK_SIZE &&
        (q.Type == QTY_CONSTANT || q.Type == QTY_CURRENT_VALUE || q.Type == QTY_ARGUMENT ||
         (q.Type == QTY_BUILTIN && q.Builtin.NbrArguments == 0) ||
         (q.Type == QTY_EXPRESSION && q.NbrArguments == 0))) {
      Value_ReportFailure("Stack size exceeded (%d)", STACK_SIZE);
      return;
    }
    int needed = 0;
    switch (q.Type) {
      case QTY_DYADIC_OPERATOR: needed = 2; break;
      case QTY_MONADIC_OPERATOR:
      case QTY_TEST: needed = 1; break;
      case QTY_BUILTIN: needed = q.Builtin.NbrArguments; break;
      case QTY_EXPRESSION: needed = q.NbrArguments; break;
      default: break;
    }
    if (d < needed) {
      Value_ReportFailure("Missing operand(s) in expression (%d instead of %d)", d, needed);
      return;
    }
    switch (q.Type) {
      case QTY_CONSTANT:
        pushScalar(stack[d++], q.Constant);
        break;
      case QTY_CURRENT_VALUE: {
        double v = 0.0;  // an unknown current value reads 0
        if (q.CurrentValue)
          v = q.CurrentValueIsInt ? static_cast<double>(*static_cast<const int *>(q.CurrentValue))
                                  : *static_cast<const double *>(q.CurrentValue);
        pushScalar(stack[d++], v);
        break;
      }
      case QTY_ARGUMENT: {
        int k = q.ArgumentIndex - 1;
        pushScalar(stack[d], 0.0);
        if (k >= 0 && k < nargs)
          Cal_CopyValue(&args[k], &stack[d]);
        else
          Value_ReportFailure("Undefined argument $%d", q.ArgumentIndex);
        d++;
        break;
      }
      case QTY_DYADIC_OPERATOR: {
        // The four arithmetic operations on two numbers done here, as their
        // routines do them; every other case by its routine.
        Value &a = stack[d - 2];
        const Value &b = stack[d - 1];
        const bool numbers = a.Type == SCALAR && b.Type == SCALAR;
        if (numbers && q.OperatorCode == OP_PLUS)
          a.Val[0] = a.Val[0] + b.Val[0];
        else if (numbers && q.OperatorCode == OP_MINUS)
          a.Val[0] = a.Val[0] - b.Val[0];
        else if (numbers && q.OperatorCode == OP_TIME)
          a.Val[0] = a.Val[0] * b.Val[0];
        else if (numbers && q.OperatorCode == OP_DIVIDE)
          a.Val[0] = a.Val[0] / b.Val[0];
        else if (q.Operator)
          q.Operator(&stack[d - 2], &stack[d - 1], &stack[d - 2]);
        d--;
        break;
      }
      case QTY_MONADIC_OPERATOR:
        if (stack[d - 1].Type == SCALAR && q.OperatorCode == OP_NEG)
          stack[d - 1].Val[0] = -stack[d - 1].Val[0];
        else if (q.MonadicOperator)
          q.MonadicOperator(&stack[d - 1]);
        break;
      case QTY_BUILTIN: {
        d -= q.Builtin.NbrArguments;
        if (q.Builtin.NbrArguments == 0) pushScalar(stack[d], 0.0);
        Function descriptor = q.Builtin;  // the routine may not change the item
        if (descriptor.Routine) descriptor.Routine(&descriptor, &stack[d], &stack[d]);
        d++;
        break;
      }
      case QTY_EXPRESSION: {
        d -= q.NbrArguments;
        if (q.NbrArguments == 0) pushScalar(stack[d], 0.0);
        Expression *called = Get_Expression(q.ExpressionIndex);
        if (called) evaluate(called, &stack[d], q.NbrArguments, &stack[d]);
        d++;
        break;
      }
      case QTY_TEST: {
        if (!countCall(nullptr)) break;
        const double c = stack[d - 1].Val[0];
        const List_T *branch = c != 0.0 ? q.TrueBranch : q.FalseBranch;
        // A conditional that ends the program with nothing below its
        // condition gives the program's value: its false branch runs in this
        // frame in place of the program. A chain "c1 ? a : c2 ? b : ..." (a
        // table of intervals) so nests no deeper however long it is; it
        // stopped at 64 conditions. Other nests keep the limit.
        if (c == 0.0 && i == n - 1 && d == 1 && branch && branch->count > 0 && branch->records) {
          items = reinterpret_cast<const WholeQuantity *>(branch->records);
          n = branch->count;
          i = -1;
          d = 0;
          break;
        }
        if (nesting >= MAX_NESTING) {
          abandon(nullptr);
          break;
        }
        nesting++;
        runProgram(const_cast<List_T *>(branch), args, nargs, &stack[d - 1]);
        nesting--;
        break;
      }
      default:
        break;  // marks: no action
    }
  }
  if (d > 0) Cal_CopyValue(&stack[0], result);
}

void evaluate(Expression *e, const Value *args, int nargs, Value *result) {
  if (nesting == 0) {  // a new outermost evaluation
    abandoned = false;
    calls = 0;
  }
  if (nesting >= MAX_NESTING) {
    abandon(e->Name ? e->Name : "");
    return;
  }
  if (!countCall(e->Name ? e->Name : "")) return;
  nesting++;
  switch (e->Type) {
    case EXP_CONSTANT:
      result->Type = SCALAR;
      result->Val[0] = e->Constant;
      break;
    case EXP_FUNCTION:
      runProgram(e->Program, args, nargs, result);
      break;
    case EXP_PIECEWISE: {
      int region = GlobalParamManager::Instance()->parameters->state.region;
      if (region != e->LastRegion) {
        ExpressionPerRegion key = {region, 0};
        auto *row = static_cast<ExpressionPerRegion *>(List_PQuery(e->Pieces, &key, fcmp_int));
        if (row) {
          e->LastRegion = region;
          e->LastPiece = row->ExpressionIndex;
        } else {
          MissingPieces &m = missingPieces();
          ++m.count;
          m.name = e->Name ? e->Name : "";
          m.region = region;
          // In a run it is asked at every point of a step: told once a step,
          // then counted.
          static KORA::RepeatedMessage undefined("Function undefined in Region");
          if (!m.quiet && (!KORA::RepeatedMessage::gathering() || undefined.show())) {
            std::printf("Function '%s' undefined in Region %d", e->Name ? e->Name : "", region);
            KORA::setOutputLineOpen(true);
          }
        }
      }
      Expression *piece = e->LastPiece >= 0 ? Get_Expression(e->LastPiece) : nullptr;
      if (piece)
        evaluate(piece, args, nargs, result);
      else
        pushScalar(*result, 0.0);  // no piece found yet: 0
      break;
    }
    default:
      break;
  }
  nesting--;
  // A report made within this evaluation names the function asked for.
  if (nesting == 0) Value_NameFailure(e->Name);
}

}  // namespace

const StringXPointer *Get_CurrentValueTable() {
  static StringXPointer table[16];
  static DGParameters *bound = nullptr;
  DGParameters *p = GlobalParamManager::Instance()->parameters;
  if (p != bound) {
    SimulationState &s = p->state;
    StringXPointer rows[16] = {{"Time", &s.t},
                               {"Tend", &p->time.tend},
                               {"TimeStep", &p->time.dt},
                               {"Iteration", &s.iter},
                               {"Iter", &s.iter},
                               {"X", &s.X},
                               {"Y", &s.Y},
                               {"Z", &s.Z},
                               {"Pressure", &s.Pressure},
                               {"Velocity", &s.VX},
                               {"VX", &s.VX},
                               {"VY", &s.VY},
                               {"VZ", &s.VZ},
                               {"Density", &s.Density},
                               {"Temperature", &s.Temperature},
                               {nullptr, nullptr}};
    std::memcpy(table, rows, sizeof rows);
    bound = p;
  }
  return table;
}

// A function asked for by the run (an initial or boundary state, a sensor's
// quantity) is given no argument: $1 there read the caller's result record,
// 0, and the run went on with it.
void Get_ValueOfExpression(Expression *expression, Value *v) {
  Get_ValueOfExpressionWithArguments(expression, v, 0);
}

void Get_ValueOfExpressionWithArguments(Expression *expression, Value *v, int nbrArguments) {
  if (!expression || !v) return;
  evaluate(expression, v, nbrArguments, v);
}

void Get_ValueOfExpressionByIndex(int index, Value *v) {
  Expression *e = Get_Expression(index);
  if (e) Get_ValueOfExpression(e, v);
}

namespace {

// The walk of Expression_Dependence: calls followed at most MAX_NESTING deep
// and kBudget items in all (a function calling another twice at each of many
// levels is not unfolded).
struct DependenceWalk {
  static constexpr long kBudget = 100000;
  long items = 0;
  const double *x = nullptr, *y = nullptr, *z = nullptr;

  unsigned expression(const Expression *e, int depth, bool top) {
    if (!e) return 0;  // a call of no record leaves its operands as they are
    if (depth >= MAX_NESTING) return EXPR_ON_OTHER;
    switch (e->Type) {
      case EXP_CONSTANT: return 0;
      case EXP_FUNCTION: return program(e->Program, depth + 1);
      case EXP_PIECEWISE: {
        // Below the top the piece follows the region through the one-entry
        // cache of the record, which the caller does not see.
        if (!top) return EXPR_ON_OTHER;
        unsigned d = EXPR_ON_REGION;
        for (int i = 0; i < List_Nbr(e->Pieces); ++i) {
          ExpressionPerRegion piece;
          List_Read(const_cast<List_T *>(e->Pieces), i, &piece);
          d |= expression(Get_Expression(piece.ExpressionIndex), depth + 1, false);
        }
        return d;
      }
      default: return EXPR_ON_OTHER;  // declared only: the value is what the caller had
    }
  }

  unsigned program(const List_T *list, int depth) {
    if (!list || list->count == 0 || !list->records) return 0;
    if (depth >= MAX_NESTING) return EXPR_ON_OTHER;
    const WholeQuantity *items_ = reinterpret_cast<const WholeQuantity *>(list->records);
    unsigned d = 0;
    for (int i = 0; i < list->count && !(d & EXPR_ON_OTHER); ++i) {
      if (++items > kBudget) return EXPR_ON_OTHER;
      const WholeQuantity &q = items_[i];
      switch (q.Type) {
        case QTY_CURRENT_VALUE:
          if (!q.CurrentValue) break;  // an unknown current value reads 0
          if (q.CurrentValue == x || q.CurrentValue == y || q.CurrentValue == z)
            d |= EXPR_ON_POINT;
          else
            d |= EXPR_ON_OTHER;
          break;
        case QTY_BUILTIN:
          if (q.Builtin.Routine == F_Cos_wt_p || q.Builtin.Routine == F_Sin_wt_p || q.Builtin.Routine == F_Printf)
            d |= EXPR_ON_OTHER;
          break;
        case QTY_EXPRESSION: d |= expression(Get_Expression(q.ExpressionIndex), depth, false); break;
        case QTY_TEST: d |= program(q.TrueBranch, depth + 1) | program(q.FalseBranch, depth + 1); break;
        default: break;  // constants, operators, arguments, marks
      }
    }
    return d;
  }
};

}  // namespace

unsigned Expression_Dependence(const Expression *expression) {
  DependenceWalk walk;
  const SimulationState &s = GlobalParamManager::Instance()->parameters->state;
  walk.x = &s.X;
  walk.y = &s.Y;
  walk.z = &s.Z;
  return walk.expression(expression, 0, true);
}

namespace {

// The walk of Expression_MayRead: every item of every program, call and piece
// is looked at (a walk too deep or too long to follow, or a declared-only
// function, may read anything).
struct ReadWalk {
  static constexpr long kBudget = 100000;
  long items = 0;
  const void *watched = nullptr;

  bool expression(const Expression *e, int depth) {
    if (!e) return false;
    if (depth >= MAX_NESTING) return true;
    switch (e->Type) {
      case EXP_CONSTANT: return false;
      case EXP_FUNCTION: return program(e->Program, depth + 1);
      case EXP_PIECEWISE:
        for (int i = 0; i < List_Nbr(e->Pieces); ++i) {
          ExpressionPerRegion piece;
          List_Read(const_cast<List_T *>(e->Pieces), i, &piece);
          if (expression(Get_Expression(piece.ExpressionIndex), depth + 1)) return true;
        }
        return false;
      default: return true;
    }
  }

  bool program(const List_T *list, int depth) {
    if (!list || list->count == 0 || !list->records) return false;
    if (depth >= MAX_NESTING) return true;
    const WholeQuantity *items_ = reinterpret_cast<const WholeQuantity *>(list->records);
    for (int i = 0; i < list->count; ++i) {
      if (++items > kBudget) return true;
      const WholeQuantity &q = items_[i];
      switch (q.Type) {
        case QTY_CURRENT_VALUE:
          if (q.CurrentValue && q.CurrentValue == watched) return true;
          break;
        case QTY_EXPRESSION:
          if (expression(Get_Expression(q.ExpressionIndex), depth)) return true;
          break;
        case QTY_TEST:
          if (program(q.TrueBranch, depth + 1) || program(q.FalseBranch, depth + 1)) return true;
          break;
        default: break;
      }
    }
    return false;
  }
};

}  // namespace

bool Expression_MayRead(const Expression *expression, const void *currentValue) {
  ReadWalk walk;
  walk.watched = currentValue;
  return walk.expression(expression, 0);
}

int Expression_PieceOf(const Expression *expression, int region) {
  if (!expression || expression->Type != EXP_PIECEWISE) return -1;
  ExpressionPerRegion key = {region, 0};
  const auto *row = static_cast<const ExpressionPerRegion *>(List_PQuery(const_cast<List_T *>(expression->Pieces), &key, fcmp_int));
  return row ? row->ExpressionIndex : -1;
}

namespace {

// The kept regions of the function's pieces, rows appended since the last
// call taken in; null for an expression of another kind.
const PieceRegions *keptPieceRegions(const Expression *expression) {
  if (!expression || expression->Type != EXP_PIECEWISE || !expression->Pieces) return nullptr;
  List_T *pieces = expression->Pieces;
  PieceRegions &index = pieceRegions()[pieces];
  const int n = List_Nbr(pieces);
  if (index.covered > n) index = PieceRegions();  // rows taken off: read again
  for (; index.covered < n; ++index.covered)
    index.regions.insert(static_cast<const ExpressionPerRegion *>(List_Pointer_NoChange(pieces, index.covered))->Region);
  return &index;
}

}  // namespace

bool Expression_HasPiece(const Expression *expression, int region) {
  const PieceRegions *index = keptPieceRegions(expression);
  return index && index->regions.count(region) != 0;
}

void Expression_KeepPieceRegions(const Expression *expression) { keptPieceRegions(expression); }

void Expression_ForgetPieceRegions() {
  std::unordered_map<const List_T *, PieceRegions>().swap(pieceRegions());
}

void Cal_WholeQuantity(List_T *program, int dimension, int nbColumns, Value *values) {
  (void)dimension;  // only -1 (result in values[0]) is used
  (void)nbColumns;  // only 0 is used
  const bool outermost = nesting == 0;
  if (outermost) {
    abandoned = false;
    calls = 0;
  }
  runProgram(program, values, 1, values);
  if (outermost) Value_NameFailure(nullptr);
}

bool Take_EvaluationFailure(std::string &text) { return Value_TakeFailure(text); }

unsigned long Expression_MissingPieces() { return missingPieces().count; }

const char *Expression_LastMissingPiece(int *region) {
  if (region) *region = missingPieces().region;
  return missingPieces().name.c_str();
}

bool Expression_QuietMissingPieces(bool quiet) {
  const bool was = missingPieces().quiet;
  missingPieces().quiet = quiet;
  return was;
}

Expression *Get_Expression(int index) {
  List_T *list = Problem_S.Expressions;
  if (!list || index < 0 || index >= list->count) return nullptr;
  return reinterpret_cast<Expression *>(list->records) + index;
}

int Find_Expression(const char *name) {
  if (!name || !Problem_S.Expressions) return -1;
  const auto &map = positionsByName();
  auto it = map.find(name);
  return it == map.end() ? -1 : it->second.front();
}

int Find_LastExpression(const char *name) {
  if (!name || !Problem_S.Expressions) return -1;
  const auto &map = positionsByName();
  auto it = map.find(name);
  return it == map.end() ? -1 : it->second.back();
}

int fcmp_Expression_Name(const void *a, const void *b) {
  const Expression *x = static_cast<const Expression *>(a);
  const Expression *y = static_cast<const Expression *>(b);
  return std::strcmp(x->Name ? x->Name : "", y->Name ? y->Name : "");
}

int Add_Expression(Expression *expression, char *name, int anonymous) {
  if (!Problem_S.Expressions) Problem_S.Expressions = List_Create(50, 50, sizeof(Expression));
  List_T *list = Problem_S.Expressions;
  if (anonymous) {
    // Anonymous records get a name of their own and never replace a record
    // (a user expression named like the base name stays intact).
    std::string generated = "_";
    generated.append(name ? name : "");
    generated.append("_");
    generated.append(std::to_string(List_Nbr(list)));
    char *text = static_cast<char *>(Malloc(generated.size() + 1));
    if (!text) throw std::bad_alloc();  // reported by Malloc
    std::memcpy(text, generated.c_str(), generated.size() + 1);
    expression->Name = text;
    int index = List_Nbr(list);
    List_Add(list, expression);
    indexName(text, index);
    return index;
  }
  expression->Name = name;
  int found = Find_Expression(name);
  if (found < 0) {
    int index = List_Nbr(list);
    List_Add(list, expression);
    indexName(name, index);
    return index;
  }
  Expression *old = Get_Expression(found);
  if (old->Name != name) freeExpressionContent(old);
  std::memcpy(static_cast<void *>(old), expression, sizeof(Expression));
  return found;
}

void Rename_Expression(int index, char *name) {
  Expression *e = Get_Expression(index);
  if (!e) {
    Free(name);
    return;
  }
  if (e->Name == name) return;
  unindexName(e->Name, index);
  Free(e->Name);
  e->Name = name;
  indexName(name, index);
}

void Free_WholeQuantityList(List_T *program) {
  if (!program) return;
  WholeQuantity *items = reinterpret_cast<WholeQuantity *>(program->records);
  for (int i = 0; i < program->count; i++) {
    WholeQuantity &q = items[i];
    if (q.Type == QTY_BUILTIN) Free(q.Builtin.Parameters);
    if (q.Type == QTY_TEST) {
      Free_WholeQuantityList(q.TrueBranch);
      Free_WholeQuantityList(q.FalseBranch);
    }
  }
  List_Delete(program);
}

void Free_Problem() {
  Expression_ForgetPieceRegions();
  List_T *list = Problem_S.Expressions;
  for (int i = 0; i < List_Nbr(list); i++) freeExpressionContent(Get_Expression(i));
  List_Delete(list);
  Problem_S.Expressions = nullptr;
  List_T *groups = Problem_S.Groups;
  for (int i = 0; i < List_Nbr(groups); i++) {
    Group *g = reinterpret_cast<Group *>(groups->records) + i;
    Free(g->Name);
    List_Delete(g->Tags);
  }
  List_Delete(groups);
  Problem_S.Groups = nullptr;
  positionsByName().clear();
  groupByName().clear();
}

int Add_Group(Group *group, char *name) {
  if (!Problem_S.Groups) Problem_S.Groups = List_Create(50, 50, sizeof(Group));
  group->Name = name;
  auto &map = groupByName();
  auto it = map.find(name ? name : "");
  if (it == map.end()) {
    group->Index = List_Nbr(Problem_S.Groups);
    List_Add(Problem_S.Groups, group);
    map.emplace(name ? name : "", group->Index);
    return group->Index;
  }
  const int found = it->second;
  Group *old = static_cast<Group *>(List_Pointer(Problem_S.Groups, found));
  Free(old->Name);
  List_Delete(old->Tags);
  *old = *group;
  old->Index = found;  // its position in the list, as when it was appended
  return found;
}

void Pop_Expression() {
  List_T *list = Problem_S.Expressions;
  const int last = List_Nbr(list) - 1;
  if (last < 0) return;
  Expression *e = Get_Expression(last);
  unindexName(e->Name, last);
  Free(e->Name);
  e->Name = nullptr;
  List_Pop(list);
}
