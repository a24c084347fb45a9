// Contingency tables: cell indexing, tabulation and collapsing.
//
// These are the checked forms behind the exported tabulate and collapse; the
// score calls them directly so that it never binds to a same-named symbol of
// the host's.
#pragma once

#include <cstdint>

namespace tarnlow::tables {

// Counts every observation of `data` into a caller's `counts`, or none of
// them: on a broken contract it returns false with `counts` as it was.
// numLevels[0] is not read, so the first code is bounded only by its cell
// index staying below 2^31 - 1. numObs <= 0 counts nothing and succeeds.
[[nodiscard]] bool tabulateAll(const int32_t* data, int32_t numObs, int32_t numVars,
                               const int32_t* numLevels, int32_t* counts) noexcept;

// Counts every observation into `joint`, a zero-filled table of exactly the
// product of all level counts, which the caller has checked to be at least 1
// each and at most 2^31 - 1 together. Every code, the first included, is
// checked against its level count; false means a code is out of range (or
// the heap failed) and the table is to be discarded.
[[nodiscard]] bool tabulateJoint(const int32_t* data, int32_t numObs, int32_t numVars,
                                 const int32_t* numLevels, int32_t* joint) noexcept;

// Adds each block of blockSize adjacent cells of `table` into one cell of
// `marginal`, or adds nothing: on a broken contract it returns false with
// `marginal` as it was. tableSize <= 0 touches nothing and succeeds.
[[nodiscard]] bool collapseAll(const int32_t* table, int32_t tableSize, int32_t* marginal,
                               int32_t blockSize) noexcept;

}  // namespace tarnlow::tables
