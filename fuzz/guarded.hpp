// Arrays placed against an inaccessible page, so that a read or write past
// one end faults at once, and a canary filling the slack at the other end,
// so that a stray write there is seen when the array is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tarnlow::fuzz {

[[noreturn]] void fail(const char* what);

// Thrown when an array cannot be placed in this process's address space at
// all (a table of 2^31 - 1 cells on a 32-bit target): no caller could hand
// such an array here either, so the input is left out, not failed.
struct BeyondAddressSpace {};

// Which end of the array touches the inaccessible page.
enum class Edge { kEnd, kBegin };

// The expected contents of a table of 32-bit cells: `prefix` for its first
// cells, then zeros, plus `deltas` (cell, amount), sorted by cell, added on
// top; a cell may have several.
struct Expected {
  std::vector<int32_t> prefix;
  std::vector<std::pair<std::size_t, int32_t>> deltas;
};

// The image of a table holding `pieces` (first cell, cells) on zeros, later
// pieces winning where they meet: a prefix when that is small, else the
// non-zero cells as deltas.
Expected imageOf(const std::vector<std::pair<std::size_t, const std::vector<int32_t>*>>& pieces);

// A mapping of [guard page][data pages][guard page]. The data pages are
// reserved, not committed (MAP_NORESERVE): an array of 2^31 - 1 cells costs
// only the pages that are touched, and untouched pages read as zero. Throws
// BeyondAddressSpace when the mapping's size does not fit a size_t or, on a
// target with 32-bit pointers, cannot be reserved.
class GuardedRegion {
 public:
  GuardedRegion(std::size_t bytes, Edge edge);
  GuardedRegion(const GuardedRegion&) = delete;
  GuardedRegion& operator=(const GuardedRegion&) = delete;
  ~GuardedRegion();

  unsigned char* begin() const { return begin_; }

  // The slack intact and the bytes equal to `image` followed by zeros. Only
  // touched pages are read, so a huge, mostly untouched array is checked in
  // time proportional to what was touched.
  bool holds(const void* image, std::size_t imageBytes) const;
  // The same for 32-bit cells described by `expected`.
  bool holds(const Expected& expected) const;

 private:
  bool slackIntact() const;
  template <typename Visit>
  void forEachTouchedRange(Visit visit) const;

  unsigned char* map_ = nullptr;
  unsigned char* pages_ = nullptr;
  unsigned char* begin_ = nullptr;
  std::size_t mapBytes_ = 0;
  std::size_t dataBytes_ = 0;
  std::size_t bytes_ = 0;
};

// `count` cells of T, zero until filled.
template <typename T>
class GuardedArray {
 public:
  GuardedArray(std::size_t count, Edge edge) : region_(bytesOf(count), edge), count_(count) {}

  T* data() const { return reinterpret_cast<T*>(region_.begin()); }
  std::size_t size() const { return count_; }

  void fill(const std::vector<T>& cells, std::size_t first = 0) {
    if (first + cells.size() > count_) fail("fill beyond the array");
    if (!cells.empty()) std::memcpy(data() + first, cells.data(), cells.size() * sizeof(T));
  }

  // Bit for bit `cells`, then zeros, and nothing written beside the array.
  bool holds(const std::vector<T>& cells) const {
    return cells.size() <= count_ && region_.holds(cells.data(), cells.size() * sizeof(T));
  }
  bool holds(const Expected& expected) const { return region_.holds(expected); }

 private:
  static std::size_t bytesOf(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw BeyondAddressSpace{};
    return count * sizeof(T);
  }

  GuardedRegion region_;
  std::size_t count_;
};

}  // namespace tarnlow::fuzz
