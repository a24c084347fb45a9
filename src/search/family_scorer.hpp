// The families a structure search scores: the data set's columns copied once
// as 0-based codes, each node's parent configuration per row kept, and the
// score of a node's parents with one column added or taken away counted by
// combining that column with the kept configurations. Internal to the search.
#pragma once

#include <cstdint>

#include "score/columns.hpp"
#include "score/local_scores.hpp"

namespace tarnlow::search {

// The scores a search can use: every local score of the library, each a
// decomposable score of a family given its counts.
using score::ScoreSpec;
using score::ScoreType;

// True when equivalent networks get the same score, so that the search may
// reuse the delta of an arc for its reverse between two parentless nodes.
// As bnlearn has it: BDeu, the log-likelihood, AIC and BIC; not BDs, BDJ or
// K2 (nor pgmpy's forms of them).
bool scoreEquivalent(ScoreType type) noexcept;

// How a family is counted: from the kept configuration indices and the
// changed column, with the fastest kernel the processor has (kFastest,
// which resolves to one of the next two), with AVX2, or with the portable
// kernel; or from every column of the family through the column entry (the
// plain twin). The same bits whichever; all but kFastest are for tests.
enum class Counting : int32_t { kFastest = 0, kAvx2, kPortable, kFromScratch };

// The path kFastest takes on this processor; a path the processor lacks
// (kAvx2 without AVX2) becomes kPortable.
Counting resolveCounting(Counting requested) noexcept;

struct SearchData {
  int32_t numVars;
  int32_t numObs;
  const score::CodeColumn* columns;  // the caller's, for the plain twin
  int32_t* levels;
  uint32_t** codes;  // codes[v][row], 0-based
  uint32_t* zeros;   // numObs zeros: the configuration of no parents
};

// Checks every column as the column entry would and copies its codes. On a
// fault, `fault` says which column and row (kNone otherwise) and the data
// holds nothing. kMemory in fault when the heap fails.
score::ColumnScore prepareSearchData(const score::CodeColumn* columns, int32_t numVars,
                                     int32_t numObs, SearchData* data) noexcept;
void releaseSearchData(SearchData* data) noexcept;

// A node's current parents, ascending, and for each s = 1 ... count the
// configuration index of each row over the first s of them (the mixed-radix
// number of their codes, the last fastest): a column added at any place, or
// a parent dropped, changes the index by multiply-adds alone.
struct NodeParents {
  int32_t count;
  int32_t* parents;  // numVars slots
  uint64_t configs;  // product of the parents' levels
  uint32_t* prefix;  // count x numObs: prefix[(s - 1) numObs + row]
  int32_t capacity;  // prefixes the storage holds
};

// Index over the first s parents of each row (s = 0: zeros).
inline const uint32_t* prefixRows(const SearchData& data, const NodeParents& node,
                                  int32_t s) noexcept {
  return s == 0 ? data.zeros : node.prefix + std::size_t(s - 1) * std::size_t(data.numObs);
}

// A family to score: `child` with its current parents, plus (kAdd) or less
// (kDrop) column `other`, or as they are (kSame).
enum class Change : int32_t { kSame = 0, kAdd, kDrop };

struct FamilyRequest {
  int32_t child;
  int32_t other;
  Change change;
};

// The largest joint table a family may have.
constexpr uint64_t kMaxCells = 0x7fffffffu;

// The requested family's parents, ascending, into `out` (room for
// node.count + 1); their number.
int32_t familyParents(const NodeParents& node, FamilyRequest request, int32_t* out) noexcept;

// The cells of the requested family's table, saturated above kMaxCells.
uint64_t familyCells(const SearchData& data, const NodeParents& node,
                     FamilyRequest request) noexcept;

// The score of the family (child last, parents ascending): the bits that
// localScoreColumns gives for it (for BDeu those of findLogMargLik). -inf when its table would
// exceed kMaxCells (no such family can be chosen); a quiet NaN when the heap fails.
double scoreFamily(const SearchData& data, const NodeParents& node, FamilyRequest request,
                   ScoreSpec spec, Counting counting) noexcept;

// Sets node's parents to `parents` (count ascending columns) and recounts
// its configurations per row. configs must fit kMaxCells. False when the
// storage could not grow (the node is then unchanged); `bytes` counts what
// the prefixes hold.
bool setParents(const SearchData& data, NodeParents* node, const int32_t* parents, int32_t count,
                int64_t* bytes) noexcept;
void releaseParents(NodeParents* node) noexcept;

}  // namespace tarnlow::search
