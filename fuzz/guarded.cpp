#include "guarded.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tarnlow::fuzz {
namespace {

constexpr unsigned char kSlackByte = 0xA5;

std::size_t pageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

Expected imageOf(const std::vector<std::pair<std::size_t, const std::vector<int32_t>*>>& pieces) {
  constexpr std::size_t kMaxPrefix = std::size_t{1} << 23;
  std::size_t end = 0;
  for (const auto& [first, cells] : pieces) end = std::max(end, first + cells->size());
  Expected image;
  if (end <= kMaxPrefix) {
    image.prefix.assign(end, 0);
    for (const auto& [first, cells] : pieces)
      std::copy(cells->begin(), cells->end(), image.prefix.begin() + std::ptrdiff_t(first));
    return image;
  }
  std::vector<std::pair<std::size_t, int32_t>> cells;
  for (const auto& [first, piece] : pieces)
    for (std::size_t k = 0; k < piece->size(); ++k) cells.emplace_back(first + k, (*piece)[k]);
  std::stable_sort(cells.begin(), cells.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t k = 0; k < cells.size(); ++k)
    if ((k + 1 == cells.size() || cells[k + 1].first != cells[k].first) && cells[k].second != 0)
      image.deltas.push_back(cells[k]);
  return image;
}

GuardedRegion::GuardedRegion(std::size_t bytes, Edge edge) {
  const std::size_t page = pageSize();
  // Room for the data pages and both guard pages, in size_t arithmetic.
  if (bytes > SIZE_MAX - 3 * page) throw BeyondAddressSpace{};
  dataBytes_ = (bytes + page - 1) / page * page;
  mapBytes_ = dataBytes_ + 2 * page;
  void* map =
      mmap(nullptr, mapBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Four gigabytes of address space hold no second array of 2^30 cells; a
  // 64-bit target must always reserve one.
  if (map == MAP_FAILED && errno == ENOMEM && sizeof(void*) < 8) throw BeyondAddressSpace{};
  if (map == MAP_FAILED) fail("mmap");
  map_ = static_cast<unsigned char*>(map);
  pages_ = map_ + page;
  if (dataBytes_ > 0 && mprotect(pages_, dataBytes_, PROT_READ | PROT_WRITE) != 0) fail("mprotect");
  begin_ = edge == Edge::kEnd ? pages_ + dataBytes_ - bytes : pages_;
  bytes_ = bytes;
  // The slack is less than a page: filling it commits at most one page.
  std::memset(pages_, kSlackByte, static_cast<std::size_t>(begin_ - pages_));
  std::memset(begin_ + bytes_, kSlackByte, dataBytes_ - bytes_ - std::size_t(begin_ - pages_));
}

GuardedRegion::~GuardedRegion() { munmap(map_, mapBytes_); }

bool GuardedRegion::slackIntact() const {
  for (const unsigned char* p = pages_; p < begin_; ++p)
    if (*p != kSlackByte) return false;
  for (const unsigned char* p = begin_ + bytes_; p < pages_ + dataBytes_; ++p)
    if (*p != kSlackByte) return false;
  return true;
}

// Calls visit(firstByte, endByte) for each run of data pages that has ever
// been touched, clipped to the array; the other pages still read as zero.
template <typename Visit>
void GuardedRegion::forEachTouchedRange(Visit visit) const {
  const std::size_t page = pageSize();
  const std::size_t numPages = dataBytes_ / page;
  if (numPages == 0) return;
  std::vector<unsigned char> resident(numPages);
  if (mincore(pages_, dataBytes_, resident.data()) != 0) fail("mincore");
  for (std::size_t p = 0; p < numPages;) {
    if (!(resident[p] & 1)) {
      ++p;
      continue;
    }
    std::size_t q = p;
    while (q < numPages && (resident[q] & 1)) ++q;
    const unsigned char* first = std::max<const unsigned char*>(pages_ + p * page, begin_);
    const unsigned char* end = std::min<const unsigned char*>(pages_ + q * page, begin_ + bytes_);
    if (first < end) visit(std::size_t(first - begin_), std::size_t(end - begin_));
    p = q;
  }
}

bool GuardedRegion::holds(const void* image, std::size_t imageBytes) const {
  if (imageBytes > bytes_ || !slackIntact()) return false;
  const auto* want = static_cast<const unsigned char*>(image);
  bool same = imageBytes == 0 || std::memcmp(begin_, want, imageBytes) == 0;
  forEachTouchedRange([&](std::size_t first, std::size_t end) {
    for (std::size_t b = std::max(first, imageBytes); b < end && same; ++b) same = begin_[b] == 0;
  });
  return same;
}

bool GuardedRegion::holds(const Expected& expected) const {
  if (!slackIntact()) return false;
  const std::size_t numCells = bytes_ / sizeof(int32_t);
  const auto& deltas = expected.deltas;
  const auto cellAt = [&](std::size_t i) {
    int32_t cell;
    std::memcpy(&cell, begin_ + i * sizeof cell, sizeof cell);
    return cell;
  };
  // Wrapping sums: only the final value of a cell is promised to fit.
  const auto want = [&](std::size_t i, std::size_t& next) {
    uint32_t cell = i < expected.prefix.size() ? uint32_t(expected.prefix[i]) : 0;
    while (next < deltas.size() && deltas[next].first < i) ++next;
    for (std::size_t k = next; k < deltas.size() && deltas[k].first == i; ++k)
      cell += uint32_t(deltas[k].second);
    return static_cast<int32_t>(cell);
  };
  // Cells that must have changed are read directly: their pages may never
  // have been touched.
  std::size_t next = 0;
  for (const auto& delta : deltas)
    if (delta.first >= numCells || cellAt(delta.first) != want(delta.first, next)) return false;
  if (expected.prefix.size() > numCells) return false;
  bool same = true;
  next = 0;
  forEachTouchedRange([&](std::size_t first, std::size_t end) {
    for (std::size_t i = first / sizeof(int32_t); i < end / sizeof(int32_t) && same; ++i)
      same = cellAt(i) == want(i, next);
  });
  return same;
}

}  // namespace tarnlow::fuzz
