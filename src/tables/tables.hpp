// Contingency tables: cell indexing, tabulation and collapsing.
//
// These are the checked forms behind the exported tabulate and collapse. The
// score counts with its own kernels (cell_scan.hpp), never through the
// exported symbols, which a host may have replaced with its own.
#pragma once

#include <cstdint>

namespace tarnlow::tables {

// Counts every observation of `data` into a caller's `counts`, or none of
// them: on a broken contract it returns false with `counts` as it was.
// numLevels[0] is not read, so the first code is bounded only by its cell
// index staying below 2^31 - 1. numObs <= 0 counts nothing and succeeds.
[[nodiscard]] bool tabulateAll(const int32_t* data, int32_t numObs, int32_t numVars,
                               const int32_t* numLevels, int32_t* counts) noexcept;

// Adds each block of blockSize adjacent cells of `table` into one cell of
// `marginal`, or adds nothing: on a broken contract it returns false with
// `marginal` as it was. tableSize <= 0 touches nothing and succeeds.
[[nodiscard]] bool collapseAll(const int32_t* table, int32_t tableSize, int32_t* marginal,
                               int32_t blockSize) noexcept;

}  // namespace tarnlow::tables
