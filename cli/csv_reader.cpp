// The CSV reader: scans each block for the few bytes that matter (the
// separator, quote, CR, LF) and copies the runs between them into the cells it keeps.
#include "csv_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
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

// specialMask(), and in `quotes` the bits of the quotes alone.
uint64_t specialAndQuoteMasks(const ByteClasses& classes, char separator, const char* from,
                              const char* end, uint64_t& quotes) {
#ifdef __SSE2__
  if (end - from >= 64) {
    const __m128i separators = _mm_set1_epi8(separator), quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    uint64_t mask = 0;
    quotes = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
      const __m128i isQuote = _mm_cmpeq_epi8(bytes, quote);
      const __m128i found =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, separators), isQuote),
                       _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
      const int shift = 16 * part;
      mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(found))} << shift;
      quotes |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(isQuote))} << shift;
    }
    return mask;
  }
#endif
  quotes = 0;
  const std::ptrdiff_t size = std::min<std::ptrdiff_t>(64, end - from);
  for (std::ptrdiff_t at = 0; at < size; ++at) {
    if (from[at] == '"') quotes |= uint64_t{1} << at;
  }
  return specialMask(classes, separator, from, end);
}

// Rows no wider than this are tried the regular way first.
constexpr size_t maxRegularWidth = 256;

// The regular way through [rowStart, end): while the records ahead are
// regular (width cells, no quote, ended by LF or CRLF, not blank), their
// cells are cut between the offsets of the special bytes, found first for
// a stretch of rows at a time, with one check a cell and no branch on the
// kind of byte. Reads at most `limit` records, the first at `rowStart`;
// moves `rowStart` and `rows` past those read and returns their number. The
// block holds less than 2^32 bytes, from `begin`.
template <size_t fixedWidth>
int64_t regularRows(const ByteClasses& classes, char separator, const char* begin, const char* end,
                    const std::ptrdiff_t* places, size_t anyWidth, CsvReader::Span*& firstRow,
                    size_t stride, int64_t limit, const char*& rowStart) {
  // Rows of a few cells, the usual family, have their loops unrolled and
  // their places in registers.
  const size_t width = fixedWidth != 0 ? fixedWidth : anyWidth;
  std::ptrdiff_t fixedPlaces[fixedWidth == 0 ? 1 : fixedWidth];
  if constexpr (fixedWidth != 0) std::copy_n(places, fixedWidth, fixedPlaces);
  const std::ptrdiff_t* const place = fixedWidth != 0 ? fixedPlaces : places;
  CsvReader::Span* rows = firstRow;
  constexpr size_t held = 2048;  // offsets gathered before rows are cut; more than a row's
  uint32_t offsets[held + 64 + 4];
  size_t count = 0, used = 0;
  const char* scanned = rowStart;
  bool scannedAll = false;  // to the end of the block or to its first quote
  auto start = static_cast<uint32_t>(rowStart - begin);
  int64_t taken = 0;
  while (taken < limit) {
    if (count - used <= width && !scannedAll) {
      std::copy(offsets + used, offsets + count, offsets);
      count -= used;
      used = 0;
      while (count < held && !scannedAll) {
        uint64_t quotes;
        uint64_t mask = specialAndQuoteMasks(classes, separator, scanned, end, quotes);
        if (quotes != 0) {
          mask &= (quotes & (~quotes + 1)) - 1;  // the specials before the first quote
          scannedAll = true;
        }
        // Four offsets at a time: those past the last are overwritten later.
        const auto base = static_cast<uint32_t>(scanned - begin);
        const int found = std::popcount(mask);
        uint32_t* to = offsets + count;
        for (int at = 0; at < found; at += 4) {
          for (int lane = 0; lane < 4; ++lane) {
            to[at + lane] = base + static_cast<uint32_t>(std::countr_zero(mask));
            mask &= mask - 1;
          }
        }
        count += static_cast<size_t>(found);
        if (end - scanned <= 64) {
          scannedAll = true;
        } else {
          scanned += 64;
        }
      }
    }
    if (count - used < width) break;
    const uint32_t* at = offsets + used;
    bool regular = true;
    for (size_t column = 0; column + 1 < width; ++column) regular &= begin[at[column]] == separator;
    const uint32_t last = at[width - 1];
    uint32_t next = last + 1;
    size_t specials = width;
    if (begin[last] == '\r' && count - used > width && at[width] == next && begin[next] == '\n') {
      ++next;
      ++specials;
    } else if (begin[last] != '\n') {
      regular = false;
    }
    if (!regular || (width == 1 && last == start)) break;  // a blank line is no record
    uint32_t cellStart = start;
    for (size_t column = 0; column < width; ++column) {
      if (place[column] >= 0) rows[place[column]] = {cellStart, at[column] - cellStart};
      cellStart = at[column] + 1;
    }
    rows += stride;
    used += specials;
    start = next;
    ++taken;
  }
  firstRow = rows;
  rowStart = begin + start;
  return taken;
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

// Records are read the regular way while they allow it; any other stretch
// is read a special byte at a time: the special bytes of the block are
// found 64 at a time as a bit mask, and the cells are cut between them.
int64_t CsvReader::nextPlain(const std::vector<std::ptrdiff_t>& places, Span* rows, size_t stride,
                             int64_t limit) {
  const size_t width = places.size();
  if (static_cast<uint64_t>(end_ - begin_) > UINT32_MAX) return 0;
  const auto span = [this](const char* from, const char* to) {
    return Span{static_cast<uint32_t>(from - begin_), static_cast<uint32_t>(to - from)};
  };
  // After a stretch that the regular way cannot read, the way a byte at a
  // time goes on for this many lines before the regular way is tried again,
  // so that a file of CR line ends does not try it at every line.
  constexpr int64_t irregularLines = 256;
  const bool regularWay =
      width >= 1 && width <= maxRegularWidth && separator_ != '\r' && separator_ != '\n';
  int64_t records = 0, lines = 0, lastRecord = 0;  // lastRecord: lines before the last record
  const char* rowStart = next_;
  while (records < limit) {
    if (regularWay) {
      const auto regularRowsOf = [&]<size_t fixedWidth>() {
        return regularRows<fixedWidth>(classes_, separator_, begin_, end_, places.data(), width,
                                       rows, stride, limit - records, rowStart);
      };
      int64_t read;
      switch (width) {
        case 2:
          read = regularRowsOf.operator()<2>();
          break;
        case 3:
          read = regularRowsOf.operator()<3>();
          break;
        case 4:
          read = regularRowsOf.operator()<4>();
          break;
        default:
          read = regularRowsOf.operator()<0>();
      }
      if (read > 0) {
        records += read;
        lastRecord = lines + read - 1;
        lines += read;
        if (records == limit) break;
      }
    }
    const int64_t linesBefore = lines;
    const char* cellStart = rowStart;
    size_t column = 0;
    const char* chunk = rowStart;
    uint64_t mask = specialMask(classes_, separator_, chunk, end_);
    bool stopped = true;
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
        if (column < width && places[column] >= 0) {
          rows[places[column]] = span(cellStart, at);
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
      } else {
        if (column + 1 != width) break;
        if (places[column] >= 0) {
          rows[places[column]] = span(cellStart, at);
        }
        rows += stride;
        lastRecord = lines;
        ++records;
        ++lines;
        rowStart = cellStart = after;
        column = 0;
      }
      if (regularWay && lines - linesBefore == irregularLines) {
        stopped = false;
        break;
      }
    }
    if (stopped) break;
  }
done:
  if (records > 0) recordLine_ = line_ + lastRecord;
  next_ = rowStart;
  line_ += lines;
  lineStart_ = offset_ + (rowStart - begin_);
  if (records > 0) lastCopied_ = false;
  return records;
}

}  // namespace tarnlow::cli
