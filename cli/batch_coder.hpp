// The coder of the family's columns: the cells of a batch of rows are coded
// on worker threads while the reader goes on with the next batch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "code_column.hpp"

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

#if TARNLOW_CLI_THREADS
// Codes the family's cells a batch of rows at a time on worker threads,
// each with columns of its own, while the reader goes on with the next
// batch. A batch holds views into the block being read (copies of cells
// read the general way), and is handed over before the reader reuses the
// block before it: by then the batch before has been coded, so each column
// is coded in row order.
class BatchCoder {
 public:
  explicit BatchCoder(size_t numVars) : codes(numVars), columns(numVars) {
    for (Batch& batch : batches_) batch.cells.resize(numVars);
    const size_t workers =
        std::min<size_t>(numVars, std::max(1u, std::thread::hardware_concurrency()));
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

  void add(const std::vector<std::string_view>& cells, const std::vector<size_t>& fileColumns,
           bool copied) {
    Batch& batch = batches_[filling_];
    for (size_t v = 0; v < fileColumns.size(); ++v) {
      std::string_view cell = cells[fileColumns[v]];
      if (copied) cell = batch.copies.emplace_back(cell);
      batch.cells[v].push_back(cell);
    }
  }

  // Hands the batch being filled over once the one before is coded.
  void handOver() {
    wait();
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
  struct Batch {
    std::vector<std::vector<std::string_view>> cells;  // by family column
    std::deque<std::string> copies;
  };

  void work(size_t first, size_t step) {
    uint64_t done = 0;
    for (;;) {
      Batch* batch;
      {
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return stop_ || handedOver_ != done; });
        if (stop_) return;
        done = handedOver_;
        batch = coding_;
      }
      try {
        for (size_t v = first; v < columns.size(); v += step) {
          for (std::string_view cell : batch->cells[v]) columns[v].push(codes[v].codeOf(cell));
        }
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
    Batch& done = batches_[filling_ ^ 1];
    for (auto& cells : done.cells) cells.clear();
    done.copies.clear();
  }

  Batch batches_[2];
  int filling_ = 0;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  Batch* coding_ = nullptr;
  size_t busy_ = 0;
  uint64_t handedOver_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};
#else
class BatchCoder {
 public:
  explicit BatchCoder(size_t numVars) : codes(numVars), columns(numVars), cells_(numVars) {}

  void add(const std::vector<std::string_view>& cells, const std::vector<size_t>& fileColumns,
           bool copied) {
    for (size_t v = 0; v < fileColumns.size(); ++v) {
      std::string_view cell = cells[fileColumns[v]];
      if (copied) cell = copies_.emplace_back(cell);
      cells_[v].push_back(cell);
    }
  }
  void handOver() {
    for (size_t v = 0; v < columns.size(); ++v) {
      for (std::string_view cell : cells_[v]) columns[v].push(codes[v].codeOf(cell));
      cells_[v].clear();
    }
    copies_.clear();
  }
  void finish() { handOver(); }

  std::vector<LabelCodes> codes;
  std::vector<CodeColumn> columns;

 private:
  std::vector<std::vector<std::string_view>> cells_;
  std::deque<std::string> copies_;
};
#endif

}  // namespace tarnlow::cli
