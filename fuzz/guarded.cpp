// Arrays against an inaccessible page, and the checks that find a stray read
// or write: the slack canaries, and the touched pages of reserved regions.
#include "guarded.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tarnlow::fuzz {
namespace {

constexpr unsigned char kSlackByte = 0xA5;

std::size_t pageSize() {
#ifdef _WIN32
  static const auto size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
#else
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
  return size;
}

// Whether [first, end) holds only `value`, compared a block at a time: up
// to a page of slack per array, on every check of every call.
bool filledWith(const unsigned char* first, const unsigned char* end, unsigned char value) {
  constexpr std::size_t kBlock = 256;
  unsigned char block[kBlock];
  std::memset(block, value, kBlock);
  for (; first < end; first += kBlock) {
    const std::size_t bytes = std::min(kBlock, std::size_t(end - first));
    if (std::memcmp(first, block, bytes) != 0) return false;
  }
  return true;
}

#ifndef _WIN32
// Mappings kept for the next array of the same size, their touched pages
// zeroed: a call guards half a dozen arrays, or one column each of dozens,
// and mapping each anew (mmap, mprotect, munmap, and a page fault for every
// page written) took half the time of a fuzz run. The oldest go first when
// the cache is full. The targets run one call at a time, on one thread.
struct CachedMapping {
  unsigned char* map;
  std::size_t mapBytes;
};
constexpr std::size_t kCacheSlots = 128, kSmallPages = 16;
constexpr std::size_t kCacheBytes = std::size_t{64} << 20;  // address space kept, in all
CachedMapping cache[kCacheSlots];
std::size_t cached = 0, cachedBytes = 0;

void dropCached(std::size_t k) {
  cachedBytes -= cache[k].mapBytes;
  std::copy(cache + k + 1, cache + cached, cache + k);
  --cached;
}

unsigned char* takeCached(std::size_t mapBytes) {
  for (std::size_t k = cached; k-- > 0;) {
    if (cache[k].mapBytes != mapBytes) continue;
    unsigned char* map = cache[k].map;
    dropCached(k);
    return map;
  }
  return nullptr;
}
#endif

// Whether each of the `numPages` pages from `first` may hold anything but
// zeros: resident, as mincore reports it, or on Windows written to, as the
// write watch of the region reports it.
// One byte per page, 1 where the page was touched. Bytes, not a bit
// vector: a reserved table of 2^31 cells has half a million pages, and the
// scan for the touched ones runs on every check.
std::vector<unsigned char> touchedPages(const unsigned char* first, std::size_t numPages) {
  std::vector<unsigned char> touched(numPages);
#ifdef _WIN32
  std::vector<void*> written(numPages);
  ULONG_PTR count = numPages;
  DWORD granularity = 0;
  if (GetWriteWatch(0, const_cast<unsigned char*>(first), numPages * pageSize(), written.data(),
                    &count, &granularity) != 0)
    fail("GetWriteWatch");
  for (ULONG_PTR k = 0; k < count; ++k)
    touched[std::size_t(static_cast<unsigned char*>(written[k]) - first) / pageSize()] = 1;
#else
  if (mincore(const_cast<unsigned char*>(first), numPages * pageSize(), touched.data()) != 0)
    fail("mincore");
  for (unsigned char& page : touched) page &= 1;
#endif
  return touched;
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
#ifdef _WIN32
  // Committed pages are backed only once touched; the guard pages stay
  // reserved, which any access faults. The write watch lists the pages
  // written to.
  void* map = VirtualAlloc(nullptr, mapBytes_, MEM_RESERVE | MEM_WRITE_WATCH, PAGE_NOACCESS);
  if (map == nullptr) fail("VirtualAlloc");
  map_ = static_cast<unsigned char*>(map);
  pages_ = map_ + page;
  if (dataBytes_ > 0 && VirtualAlloc(pages_, dataBytes_, MEM_COMMIT, PAGE_READWRITE) == nullptr)
    fail("VirtualAlloc commit");
#else
  map_ = takeCached(mapBytes_);
  if (map_ == nullptr) {
    void* map =
        mmap(nullptr, mapBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Four gigabytes of address space hold no second array of 2^30 cells; a
    // 64-bit target must always reserve one.
    if (map == MAP_FAILED && errno == ENOMEM && sizeof(void*) < 8) throw BeyondAddressSpace{};
    if (map == MAP_FAILED) fail("mmap");
    map_ = static_cast<unsigned char*>(map);
    if (dataBytes_ > 0 && mprotect(map_ + page, dataBytes_, PROT_READ | PROT_WRITE) != 0)
      fail("mprotect");
  }
  pages_ = map_ + page;
#endif
  begin_ = edge == Edge::kEnd ? pages_ + dataBytes_ - bytes : pages_;
  bytes_ = bytes;
  // The slack is less than a page: filling it commits at most one page.
  std::memset(pages_, kSlackByte, static_cast<std::size_t>(begin_ - pages_));
  std::memset(begin_ + bytes_, kSlackByte, dataBytes_ - bytes_ - std::size_t(begin_ - pages_));
}

GuardedRegion::~GuardedRegion() {
#ifdef _WIN32
  VirtualFree(map_, 0, MEM_RELEASE);
#else
  if (mapBytes_ <= kCacheBytes / 4) {
    // Zeroed as a new mapping reads; the pages touched stay resident, which
    // the checks read as possibly touched, and so compare in full. In a
    // larger mapping, pages never touched are left alone (they still read
    // as zero), at the cost of asking which they are.
    if (dataBytes_ <= kSmallPages * pageSize()) {
      std::memset(pages_, 0, dataBytes_);
    } else {
      forEachTouchedRange(
          [&](std::size_t first, std::size_t end) { std::memset(begin_ + first, 0, end - first); });
      std::memset(pages_, 0, static_cast<std::size_t>(begin_ - pages_));
      std::memset(begin_ + bytes_, 0, dataBytes_ - bytes_ - std::size_t(begin_ - pages_));
    }
    while (cached == kCacheSlots || cachedBytes + mapBytes_ > kCacheBytes) {
      munmap(cache[0].map, cache[0].mapBytes);
      dropCached(0);
    }
    cache[cached++] = {map_, mapBytes_};
    cachedBytes += mapBytes_;
    return;
  }
  munmap(map_, mapBytes_);
#endif
}

bool GuardedRegion::slackIntact() const {
  return filledWith(pages_, begin_, kSlackByte) &&
         filledWith(begin_ + bytes_, pages_ + dataBytes_, kSlackByte);
}

// Calls visit(firstByte, endByte) for each run of data pages that has ever
// been touched, clipped to the array; the other pages still read as zero.
template <typename Visit>
void GuardedRegion::forEachTouchedRange(Visit visit) const {
  const std::size_t page = pageSize();
  const std::size_t numPages = dataBytes_ / page;
  if (numPages == 0) return;
  const std::vector<unsigned char> touched = touchedPages(pages_, numPages);
  for (std::size_t p = 0; p < numPages;) {
    const void* next = std::memchr(touched.data() + p, 1, numPages - p);
    if (next == nullptr) break;
    p = std::size_t(static_cast<const unsigned char*>(next) - touched.data());
    std::size_t q = p;
    while (q < numPages && touched[q]) ++q;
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
    if (same && end > imageBytes)
      same = filledWith(begin_ + std::max(first, imageBytes), begin_ + end, 0);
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
