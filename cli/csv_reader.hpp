// A streaming reader of CSV records (RFC 4180, with LF, CRLF or CR line
// ends), from a file in blocks or from text in memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnlow::cli {

// Which bytes end a cell, by byte value.
using ByteClasses = std::array<unsigned char, 256>;

// Cells are separated by commas (or another one-byte separator) and records by line ends: LF, CRLF
// or a CR alone. A quoted cell may hold commas, line ends and doubled quotes. A line with nothing
// on it is no record. Cells are taken byte for byte: nothing is trimmed or removed, a byte-order
// mark included unless skipByteOrderMark() is asked for. Malformed quoting and read errors throw a
// Failure that names the place (line:column, both from 1, the column in bytes).
class CsvReader {
 public:
  static constexpr size_t defaultBlockSize = size_t{1} << 20;

  // Reads `file`, which stays open, `blockSize` bytes at a time; `name` is
  // the file's name in messages.
  CsvReader(std::FILE* file, std::string_view name, size_t blockSize = defaultBlockSize,
            char separator = ',');
  // Reads `text`, which must outlive the reader.
  CsvReader(std::string_view text, std::string_view name, char separator = ',');

  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Before anything is read: passes over a UTF-8 byte-order mark at the
  // start of the input, when the first block holds its three bytes (any
  // block of at least 3 bytes does). Returns whether there was one.
  bool skipByteOrderMark();

  char separator() const { return separator_; }

  // Reads the next record and returns its number of cells, or -1 at the end
  // of the input. Without `keep` every cell is appended to `cells`. With it,
  // `cells` must be as wide as `keep`, and only cells in marked columns are
  // stored: the others are counted and skipped, so unused columns cost no
  // memory.
  int64_t next(std::vector<std::string>& cells, const std::vector<char>* keep);

  // As next() with `keep`, but gives the kept cells as views, valid until
  // the next call: a record that lies within the block read and holds no
  // quote is not copied at all.
  int64_t next(std::vector<std::string_view>& cells, const std::vector<char>& keep);

  // The fast way on through the block in hand: reads at most `limit`
  // records that hold no quote, end within the block and have exactly
  // slots.size() cells. The cell of a column with a slot (slots[column] >=
  // 0) in the r-th record goes to rows[r * stride + slot], as a view into
  // the block. Stops before the first record it cannot take, so that next()
  // reads that one the general way, with its checks. Returns the number of
  // records read.
  int64_t nextPlain(const std::vector<int32_t>& slots, std::string_view* rows, size_t stride,
                    int64_t limit);

  // Whether the cells of the last such call are copies, which the next
  // call overwrites; otherwise they lie in the block read.
  bool lastCopied() const { return lastCopied_; }

  // A file is read into two blocks in turn, so that views into one stay
  // valid while the other is read. `beforeRead` runs before each block is
  // read, after the cells in it are no longer needed by the caller; when it
  // returns, views into the block that is about to be read are given up.
  void setBeforeRead(std::function<void()> beforeRead) { beforeRead_ = std::move(beforeRead); }

  // Line on which the last record read begins, counting from 1.
  int64_t recordLine() const { return recordLine_; }

  // The input's name as messages show it.
  const std::string& name() const { return name_; }

 private:
  struct Cell {
    int end;  // ',' (the separator), '\n' (any line end) or EOF
    bool quoted;
    int64_t bytes;
  };

  void setSeparator(char separator);
  bool refill();
  int peek() {
    if (next_ == end_ && !refill()) return EOF;
    return static_cast<unsigned char>(*next_);
  }
  int64_t column() const { return offset_ + (next_ - begin_) - lineStart_ + 1; }
  void endLine(char taken);  // after a CR or LF has been taken
  [[noreturn]] void failAt(int64_t line, int64_t column, const char* what) const;
  Cell readCell(std::string* out);

  char separator_ = ',';
  ByteClasses classes_{};
  std::FILE* file_ = nullptr;
  std::vector<char> blocks_[2];
  int nextBlock_ = 0;
  std::function<void()> beforeRead_;
  bool lastCopied_ = false;
  const char* begin_ = nullptr;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  int64_t offset_ = 0;  // of begin_ in the input
  bool atEnd_ = false;
  std::string name_;
  int64_t line_ = 1;
  int64_t lineStart_ = 0;  // offset of the current line's first byte
  int64_t recordLine_ = 0;
  std::vector<std::string> spilled_;  // cells of records read the general way
};

}  // namespace tarnlow::cli
