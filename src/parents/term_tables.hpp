// TermTables: the log-gamma terms of the tables a worker scores, hashed by
// their cell count, so that the families of one prior share them.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "score/log_gamma.hpp"

namespace tarnlow::parents {

// The log-gamma terms of the families' tables, shared by every family of a
// searchLevel call with the same number of cells (the same prior):
// values[n] = logGamma(n + alpha / cells), exactly the value the score's
// own sums evaluate, filled as far as the counts reach.
// Zero-filled storage is an empty one; release() frees what it filled.
class TermTables {
 public:
  void release() noexcept {
    for (int32_t i = 0; i < used_; ++i) std::free(tables_[i].values);
    used_ = 0;
    bytes_ = 0;
    for (uint16_t& slot : slots_) slot = 0;
  }

  // Terms of counts 0 ... last for tables of `cells` cells, or null when
  // they would take more than kBytes in all (the score then evaluates its
  // own).
  const double* upTo(uint32_t cells, uint32_t last, double alpha) noexcept {
    // The table's slot: open addressing from its hash, half the slots at
    // most in use.
    uint32_t slot = (cells * 2654435761u) >> (32 - kSlotBits);
    while (slots_[slot] != 0 && tables_[slots_[slot] - 1].cells != cells)
      slot = (slot + 1) & (kSlots - 1);
    Table* table = nullptr;
    if (slots_[slot] != 0) {
      table = &tables_[slots_[slot] - 1];
    } else {
      if (used_ == kTables) return nullptr;
      table = &tables_[used_++];
      *table = Table{cells, 0, 0, nullptr};
      slots_[slot] = uint16_t(used_);
    }
    if (last < table->filled) return table->values;
    uint64_t room = table->room > 0 ? table->room : 64;
    while (room <= last) room *= 2;
    if (room > table->room) {
      if (bytes_ + (room - table->room) * sizeof(double) > kBytes) return nullptr;
      void* grown = std::realloc(table->values, room * sizeof(double));
      if (grown == nullptr) return nullptr;
      bytes_ += (room - table->room) * sizeof(double);
      table->values = static_cast<double*>(grown);
      table->room = uint32_t(room);
    }
    const double prior = alpha / static_cast<double>(cells);
    for (; table->filled <= last; ++table->filled)
      table->values[table->filled] = score::logGamma(static_cast<double>(table->filled) + prior);
    return table->values;
  }

 private:
  static constexpr int32_t kTables = 256;
  static constexpr int32_t kSlotBits = 9;
  static constexpr uint32_t kSlots = uint32_t{1} << kSlotBits;
  static constexpr uint64_t kBytes = uint64_t{32} << 20;
  struct Table {
    uint32_t cells;
    uint32_t filled;  // values[0 ... filled - 1] are known
    uint32_t room;
    double* values;
  };
  Table tables_[kTables];
  uint16_t slots_[kSlots];  // 1 + the index of a table in tables_, or 0
  int32_t used_;
  uint64_t bytes_;
};

}  // namespace tarnlow::parents
