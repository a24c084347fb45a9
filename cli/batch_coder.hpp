// The coder of the family's columns: the cells of a batch of rows are coded
// on worker threads while the reader goes on with the next batch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "code_column.hpp"
#include "csv_reader.hpp"
#include "parents/parallel_search.hpp"

// A toolchain without threads (a mingw-w64 of the win32 thread model) codes
// each batch on the reader's thread instead.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define TARNLOW_CLI_THREADS 0
#else
#define TARNLOW_CLI_THREADS 1
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#endif

namespace tarnlow::cli {

// The cells of a batch of rows, column after column, a span a cell, so
// that the worker of a column reads its spans alone. A span lies in the
// block the batch was read from (`base`), or is the copy copyOf(offset)
// when its size is `copied`: all the reader's fast way needs to write is 8
// bytes a cell. Copies lie one after another in one buffer that the batch
// keeps from one use to the next, so that a file of quoted cells costs no
// allocation a cell.
struct CellBatch {
  using Span = CsvReader::Span;
  static constexpr uint32_t copied = UINT32_MAX;

  explicit CellBatch(size_t numVars) : numVars(numVars) {}

  // The first free row of the first column, with room for `free` rows, at
  // least one, for cells in the block that begins at `block`; a column's
  // spans are `capacity` apart.
  Span* room(const char* block, int64_t& free) {
    base = block;
    if (rows == capacity) {
      const size_t wider =
          capacity == 0 ? std::max<size_t>(1, (size_t{1} << 15) / numVars) : capacity * 2;
      std::vector<Span> moved(wider * numVars);
      for (size_t v = 0; v < numVars; ++v) {
        std::copy_n(spans.begin() + static_cast<std::ptrdiff_t>(v * capacity), rows,
                    moved.begin() + static_cast<std::ptrdiff_t>(v * wider));
      }
      spans = std::move(moved);
      capacity = wider;
    }
    free = static_cast<int64_t>(capacity - rows);
    return spans.data() + rows;
  }
  // A row read the general way: views into the block that begins at
  // `block`, or copies of the reader's when `copiedCells`.
  void add(const std::vector<std::string_view>& cells, const std::vector<size_t>& fileColumns,
           const char* block, bool copiedCells) {
    int64_t free;
    Span* row = room(block, free);
    for (size_t v = 0; v < fileColumns.size(); ++v) {
      const std::string_view cell = cells[fileColumns[v]];
      const auto offset = copiedCells ? 0 : static_cast<size_t>(cell.data() - block);
      Span& to = row[v * capacity];
      if (copiedCells || offset > UINT32_MAX || cell.size() >= copied) {
        to = {static_cast<uint32_t>(copies.size()), copied};
        copies.push_back({copyBytes.size(), cell.size()});
        copyBytes.append(cell);
      } else {
        to = {static_cast<uint32_t>(offset), static_cast<uint32_t>(cell.size())};
      }
    }
    ++rows;
  }
  void code(std::vector<LabelCodes>& codes, std::vector<CodeColumn>& columns, size_t v) const {
    const Span* span = spans.data() + v * capacity;
    LabelCodes& labels = codes[v];
    CodeColumn& column = columns[v];
    // Codes are looked up a run at a time, then stored together.
    uint32_t run[1024];
    for (size_t row = 0; row < rows;) {
      const size_t count = std::min(rows - row, std::size(run));
      for (size_t at = 0; at < count; ++at, ++span) {
        run[at] = span->size == copied
                      ? labels.codeOf(copyOf(span->offset), copyBytes.data())
                      : labels.codeOf(std::string_view(base + span->offset, span->size), base);
      }
      column.push(run, count);
      row += count;
    }
  }
  void clear() {
    rows = 0;
    copies.clear();
    copyBytes.clear();
  }
  std::string_view copyOf(size_t copy) const {
    return {copyBytes.data() + copies[copy].first, copies[copy].size};
  }

  size_t numVars;
  std::vector<Span> spans;  // numVars columns of `capacity` rows
  size_t capacity = 0;
  size_t rows = 0;
  const char* base = nullptr;
  struct Copy {
    size_t first, size;  // in copyBytes
  };
  std::vector<Copy> copies;
  std::string copyBytes;
};

#if TARNLOW_CLI_THREADS
// Codes the family's cells a batch of rows at a time on worker threads,
// each with columns of its own, while the reader goes on with the next
// batch. A batch holds views into the block being read (copies of cells
// read the general way), and is handed over before the reader reuses the
// block before it: by then the batch before has been coded, so each column
// is coded in row order.
class BatchCoder {
 public:
  static constexpr size_t maxWorkers = 8;

  explicit BatchCoder(size_t numVars)
      : codes(numVars), columns(numVars), batches_{CellBatch(numVars), CellBatch(numVars)} {
    // One reader keeps a few workers busy; each thread beyond costs its
    // stack and a malloc arena of address space.
    const size_t workers = std::min<size_t>({numVars, maxWorkers, size_t(parents::usableCores())});
    for (size_t w = 0; w < workers; ++w) {
      workers_.emplace_back([this, w, workers] { work(w, workers); });
    }
  }
  BatchCoder(const BatchCoder&) = delete;
  BatchCoder& operator=(const BatchCoder&) = delete;
  ~BatchCoder() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // A row read the general way, in the block that begins at `block`; its
  // cells are copied when the reader's are.
  void add(const std::vector<std::string_view>& cells, const std::vector<size_t>& fileColumns,
           const char* block, bool copied) {
    batches_[filling_].add(cells, fileColumns, block, copied);
  }
  // Room in the batch being filled for rows that the reader writes itself,
  // and their number once written.
  CellBatch::Span* room(const char* block, int64_t& free, size_t& columnStride) {
    CellBatch& batch = batches_[filling_];
    CellBatch::Span* first = batch.room(block, free);
    columnStride = batch.capacity;
    return first;
  }
  void added(int64_t rows) { batches_[filling_].rows += static_cast<size_t>(rows); }

  // Hands the batch being filled over once the one before is coded. A
  // batch of cells that are mostly copies (a file of quoted cells) is coded
  // here instead: the copies were just written on this thread's core, and
  // handing them to others cost more than coding them (on 128-byte quoted
  // cells, 0.46 s on four cores against 0.37 s on one).
  void handOver() {
    wait();
    CellBatch& batch = batches_[filling_];
    if (batch.copies.size() * 2 > batch.rows * columns.size()) {
      for (size_t v = 0; v < columns.size(); ++v) batch.code(codes, columns, v);
      batch.clear();
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      coding_ = &batches_[filling_];
      busy_ = workers_.size();
      ++handedOver_;
    }
    start_.notify_all();
    filling_ ^= 1;
  }

  // Codes everything added.
  void finish() {
    handOver();
    wait();
  }

  std::vector<LabelCodes> codes;
  std::vector<CodeColumn> columns;

 private:
  void work(size_t first, size_t step) {
    uint64_t done = 0;
    for (;;) {
      CellBatch* batch;
      {
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return stop_ || handedOver_ != done; });
        if (stop_) return;
        done = handedOver_;
        batch = coding_;
      }
      try {
        for (size_t v = first; v < columns.size(); v += step) batch->code(codes, columns, v);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
      const std::lock_guard lock(mutex_);
      if (--busy_ == 0) finished_.notify_all();
    }
  }

  // Waits for the batch handed over last, and empties it.
  void wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return busy_ == 0; });
    if (error_) std::rethrow_exception(error_);
    batches_[filling_ ^ 1].clear();
  }

  CellBatch batches_[2];
  int filling_ = 0;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  CellBatch* coding_ = nullptr;
  size_t busy_ = 0;
  uint64_t handedOver_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};
#else
class BatchCoder {
 public:
  explicit BatchCoder(size_t numVars) : codes(numVars), columns(numVars), batch_(numVars) {}

  void add(const std::vector<std::string_view>& cells, const std::vector<size_t>& fileColumns,
           const char* block, bool copied) {
    batch_.add(cells, fileColumns, block, copied);
  }
  CellBatch::Span* room(const char* block, int64_t& free, size_t& columnStride) {
    CellBatch::Span* first = batch_.room(block, free);
    columnStride = batch_.capacity;
    return first;
  }
  void added(int64_t rows) { batch_.rows += static_cast<size_t>(rows); }
  void handOver() {
    for (size_t v = 0; v < columns.size(); ++v) batch_.code(codes, columns, v);
    batch_.clear();
  }
  void finish() { handOver(); }

  std::vector<LabelCodes> codes;
  std::vector<CodeColumn> columns;

 private:
  CellBatch batch_;
};
#endif

}  // namespace tarnlow::cli
