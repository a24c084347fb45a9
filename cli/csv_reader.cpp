// The CSV reader: scans each block for the few bytes that matter (the
// separator, quote, CR, LF) and copies the runs between them into the cells it keeps.
#include "csv_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "messages.hpp"

namespace tarnlow::cli {

namespace {

constexpr unsigned char endsUnquoted = 1;  // separator " CR LF
constexpr unsigned char endsQuoted = 2;    // " CR LF

// First byte at or after `from` of class `mask`, or `end`.
const char* scan(const ByteClasses& classes, const char* from, const char* end,
                 unsigned char mask) {
  while (from != end && (classes[static_cast<unsigned char>(*from)] & mask) == 0) ++from;
  return from;
}

#ifdef __SSE2__
// Lanes of the 16 bytes at `from` that hold the separator, a quote, CR or LF.
unsigned specialLanes(const char* from, __m128i separator) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i found =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, separator), _mm_cmpeq_epi8(bytes, quote)),
                   _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
  return static_cast<uint16_t>(_mm_movemask_epi8(found));
}
#endif

// First separator, quote, CR or LF in [from, end), or end. With SSE2, 16
// bytes are compared at a time while 16 remain.
const char* nextSpecial(const ByteClasses& classes, char separator, const char* from,
                        const char* end) {
#ifdef __SSE2__
  const __m128i separators = _mm_set1_epi8(separator);
  while (end - from >= 16) {
    const unsigned lanes = specialLanes(from, separators);
    if (lanes != 0) return from + std::countr_zero(lanes);
    from += 16;
  }
#else
  (void)separator;
#endif
  return scan(classes, from, end, endsUnquoted);
}

// Bit i set where from[i] is a separator, quote, CR or LF, for the first 64
// bytes of [from, end) or fewer.
uint64_t specialMask(const ByteClasses& classes, char separator, const char* from,
                     const char* end) {
#ifdef __SSE2__
  if (end - from >= 64) {
    const __m128i separators = _mm_set1_epi8(separator);
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      mask |= uint64_t{specialLanes(from + 16 * part, separators)} << (16 * part);
    }
    return mask;
  }
#else
  (void)separator;
#endif
  uint64_t mask = 0;
  const std::ptrdiff_t size = std::min<std::ptrdiff_t>(64, end - from);
  for (std::ptrdiff_t at = 0; at < size; ++at) {
    if ((classes[static_cast<unsigned char>(from[at])] & endsUnquoted) != 0) {
      mask |= uint64_t{1} << at;
    }
  }
  return mask;
}

}  // namespace

CsvReader::CsvReader(std::FILE* file, std::string_view name, size_t blockSize, char separator)
    : file_(file), name_(displayed(name)) {
  for (auto& block : blocks_) block.resize(blockSize == 0 ? 1 : blockSize);
  setSeparator(separator);
}

CsvReader::CsvReader(std::string_view text, std::string_view name, char separator)
    : begin_(text.data()),
      next_(text.data()),
      end_(text.data() + text.size()),
      atEnd_(true),
      name_(displayed(name)) {
  setSeparator(separator);
}

void CsvReader::setSeparator(char separator) {
  separator_ = separator;
  classes_ = {};
  classes_[static_cast<unsigned char>(separator)] = endsUnquoted;
  for (char c : {'"', '\r', '\n'})
    classes_[static_cast<unsigned char>(c)] = endsUnquoted | endsQuoted;
}

bool CsvReader::skipByteOrderMark() {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (offset_ != 0 || next_ != begin_) return false;
  if (peek() == EOF || static_cast<size_t>(end_ - next_) < mark.size()) return false;
  if (std::string_view(next_, mark.size()) != mark) return false;
  next_ += mark.size();
  return true;
}

bool CsvReader::refill() {
  if (atEnd_) return false;
  if (beforeRead_) beforeRead_();
  std::vector<char>& block = blocks_[nextBlock_];
  nextBlock_ ^= 1;
  const size_t got = std::fread(block.data(), 1, block.size(), file_);
  if (got == 0) {
    if (std::ferror(file_)) fail(exitInput, name_ + ": read error: " + std::strerror(errno));
    atEnd_ = true;
    return false;
  }
  offset_ += end_ - begin_;
  begin_ = next_ = block.data();
  end_ = begin_ + got;
  return true;
}

void CsvReader::endLine(char taken) {
  if (taken == '\r' && peek() == '\n') ++next_;
  ++line_;
  lineStart_ = offset_ + (next_ - begin_);
}

void CsvReader::failAt(int64_t line, int64_t column, const char* what) const {
  fail(exitInput, name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what);
}

CsvReader::Cell CsvReader::readCell(std::string* out) {
  Cell cell{EOF, false, 0};
  auto keep = [&](const char* from, const char* to) {
    cell.bytes += to - from;
    if (out != nullptr) out->append(from, static_cast<size_t>(to - from));
  };
  if (peek() == '"') {
    cell.quoted = true;
    const int64_t openLine = line_, openColumn = column();
    ++next_;
    for (;;) {
      if (peek() == EOF) failAt(openLine, openColumn, "quoted cell is not closed");
      const char* stop = scan(classes_, next_, end_, endsQuoted);
      keep(next_, stop);
      next_ = stop;
      if (next_ == end_) continue;
      const char c = *next_++;
      if (c == '"') {
        if (peek() != '"') break;
        keep(next_, next_ + 1);
        ++next_;
        continue;
      }
      // A line end inside the cell is part of it, CRLF as both bytes.
      keep(next_ - 1, next_);
      if (c == '\r' && peek() == '\n') {
        keep(next_, next_ + 1);
        ++next_;
      }
      ++line_;
      lineStart_ = offset_ + (next_ - begin_);
    }
    const int c = peek();
    if (c == EOF) return cell;
    if (c != separator_ && c != '\r' && c != '\n') {
      failAt(line_, column(), "a closing quote must end its cell");
    }
  } else {
    for (;;) {
      const char* stop = scan(classes_, next_, end_, endsUnquoted);
      keep(next_, stop);
      next_ = stop;
      if (next_ == end_) {
        if (!refill()) return cell;
        continue;
      }
      if (*next_ == '"') failAt(line_, column(), "quote inside an unquoted cell");
      break;
    }
  }
  const char c = *next_++;
  if (c == separator_) {
    cell.end = ',';
  } else {
    endLine(c);
    cell.end = '\n';
  }
  return cell;
}

int64_t CsvReader::next(std::vector<std::string>& cells, const std::vector<char>* keep) {
  for (;;) {
    if (peek() == EOF) return -1;
    recordLine_ = line_;
    const int64_t width = keep == nullptr ? 0 : static_cast<int64_t>(keep->size());
    int64_t count = 0;
    bool blank = true;
    for (;;) {
      std::string* cell = nullptr;
      if (keep == nullptr) {
        if (count == maxCount) {
          fail(exitInput, name_ + ":" + std::to_string(line_) + ": more than 2147483647 cells");
        }
        cell = &cells.emplace_back();
      } else if (count < width && (*keep)[static_cast<size_t>(count)]) {
        cell = &cells[static_cast<size_t>(count)];
        cell->clear();
      }
      const Cell read = readCell(cell);
      ++count;
      if (read.quoted || read.bytes > 0 || read.end == ',') blank = false;
      if (read.end != ',') break;
    }
    if (!blank) return count;
    if (keep == nullptr) cells.pop_back();
  }
}

int64_t CsvReader::next(std::vector<std::string_view>& cells, const std::vector<char>& keep) {
  const auto width = static_cast<int64_t>(keep.size());
  for (;;) {
    if (next_ == end_ && !refill()) return -1;
    // The common record: no quote, and its line end (both bytes of a CRLF)
    // in this block. Any other is read again the general way.
    const char* at = next_;
    const char* cellStart = at;
    int64_t count = 0;
    for (;; ++at) {
      at = nextSpecial(classes_, separator_, at, end_);
      if (at == end_ || (*at == '\r' && at + 1 == end_)) break;
      const char c = *at;
      if (c == '"') break;
      if (count < width && keep[static_cast<size_t>(count)]) {
        cells[static_cast<size_t>(count)] = {cellStart, size_t(at - cellStart)};
      }
      ++count;
      if (c != separator_) break;
      cellStart = at + 1;
    }
    if (at == end_ || *at == '"' || (*at == '\r' && at + 1 == end_)) break;
    const bool blank = at == next_;
    recordLine_ = line_;
    next_ = at + 1;
    if (*at == '\r' && *next_ == '\n') ++next_;
    ++line_;
    lineStart_ = offset_ + (next_ - begin_);
    if (!blank) {
      lastCopied_ = false;
      return count;
    }
  }
  lastCopied_ = true;
  spilled_.resize(keep.size());
  const int64_t count = next(spilled_, &keep);
  for (size_t column = 0; column < keep.size(); ++column) {
    if (keep[column]) cells[column] = spilled_[column];
  }
  return count;
}

}  // namespace tarnlow::cli

namespace tarnlow::cli {

// The special bytes of the block are found 64 at a time as a bit mask, and
// the cells are cut between them: for short cells one mask serves several
// records.
int64_t CsvReader::nextPlain(const std::vector<int32_t>& slots, std::string_view* rows,
                             size_t stride, int64_t limit) {
  const size_t width = slots.size();
  int64_t records = 0, lines = 0;
  const char* rowStart = next_;
  const char* cellStart = next_;
  size_t column = 0;
  const char* chunk = next_;
  uint64_t mask = specialMask(classes_, separator_, chunk, end_);
  while (records < limit) {
    while (mask == 0) {
      if (end_ - chunk <= 64) goto done;
      chunk += 64;
      mask = specialMask(classes_, separator_, chunk, end_);
      // The LF of a CRLF that ended the last chunk is taken already.
      if (cellStart > chunk) mask &= ~uint64_t{0} << (cellStart - chunk);
    }
    const char* at = chunk + std::countr_zero(mask);
    mask &= mask - 1;
    const char c = *at;
    if (c == '"') break;
    if (c == separator_) {
      if (column < width && slots[column] >= 0) {
        rows[static_cast<size_t>(slots[column])] = {cellStart, static_cast<size_t>(at - cellStart)};
      }
      ++column;
      cellStart = at + 1;
      continue;
    }
    const char* after = at + 1;
    if (c == '\r') {
      if (after == end_) break;  // an LF may follow in the next block
      if (*after == '\n') {
        if (after - chunk < 64) mask &= mask - 1;
        ++after;
      }
    }
    if (column == 0 && at == rowStart) {  // a blank line
      ++lines;
      rowStart = cellStart = after;
      continue;
    }
    if (column + 1 != width) break;
    if (slots[column] >= 0) {
      rows[static_cast<size_t>(slots[column])] = {cellStart, static_cast<size_t>(at - cellStart)};
    }
    rows += stride;
    recordLine_ = line_ + lines;
    ++records;
    ++lines;
    rowStart = cellStart = after;
    column = 0;
  }
done:
  next_ = rowStart;
  line_ += lines;
  lineStart_ = offset_ + (rowStart - begin_);
  if (records > 0) lastCopied_ = false;
  return records;
}

}  // namespace tarnlow::cli
