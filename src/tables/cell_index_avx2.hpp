// Cell indices of a chunk of observations with AVX2, for 1 ... 4 variables.
#pragma once

#include <cstdint>

#include "tables/cell_scan.hpp"

namespace tarnlow::tables {

// True when the processor and the system support AVX2. Asks the C library,
// which read the processor's features when the program started: no cpuid
// instruction (slow in virtual machines) and no state of this library.
[[nodiscard]] bool haveAvx2() noexcept;

// As cellIndexChunk for numVars 1 ... 4 (callers check both haveAvx2 and
// numVars), except that an index at or above `cells` becomes cells - 1, and
// the indices are stored in an order of observations of its own: the
// counts they give are the same.
[[nodiscard]] uint32_t cellIndexChunkAvx2(const int32_t* rows, int32_t count, int32_t numVars,
                                          Radix radix, uint32_t cells, uint32_t* indices) noexcept;

}  // namespace tarnlow::tables
