// Storage for the codes of one column as they are read: the labels seen so
// far, each with its code in order of first appearance, and one code a row
// in as few bytes as the number of labels allows.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnlow::cli {

namespace detail {

inline uint64_t load64(const char* from) {
  uint64_t word;
  std::memcpy(&word, from, 8);
  return word;
}

inline uint64_t load32(const char* from) {
  uint32_t word;
  std::memcpy(&word, from, 4);
  return word;
}

// The high and low halves of the full product, folded together.
inline uint64_t fold(uint64_t x, uint64_t y) {
#ifdef __SIZEOF_INT128__
  __extension__ using Wide = unsigned __int128;
  const Wide product = Wide{x} * y;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
#else
  // 32-bit targets: the same product from four 32 x 32-bit ones.
  const uint64_t xLow = x & 0xffffffffu, xHigh = x >> 32;
  const uint64_t yLow = y & 0xffffffffu, yHigh = y >> 32;
  const uint64_t lowLow = xLow * yLow, lowHigh = xLow * yHigh;
  const uint64_t highLow = xHigh * yLow, highHigh = xHigh * yHigh;
  const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xffffffffu) + (highLow & 0xffffffffu);
  const uint64_t low = (middle << 32) | (lowLow & 0xffffffffu);
  const uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
  return low ^ high;
#endif
}

// A label as the table compares it: its first and last 8 bytes (4 and 4
// below 8 bytes, three single bytes below 4), which together hold every byte
// of a label of at most 16 bytes, and a hash over all of its bytes.
struct LabelKey {
  uint64_t head, tail, hash;
};

inline LabelKey keyOf(std::string_view label) {
  const char* bytes = label.data();
  const size_t size = label.size();
  uint64_t head = 0, tail = 0, middle = size;
  if (size >= 8) {
    head = load64(bytes);
    tail = load64(bytes + size - 8);
    for (size_t at = 8; at + 8 < size; at += 8) {
      middle = fold(middle ^ load64(bytes + at), 0x9E3779B97F4A7C15u);
    }
  } else if (size >= 4) {
    head = load32(bytes);
    tail = load32(bytes + size - 4);
  } else if (size > 0) {
    const auto byte = [&](size_t at) { return uint64_t{static_cast<unsigned char>(bytes[at])}; };
    head = byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
  }
  return {head, tail, fold(head ^ 0xA0761D6478BD642Fu, tail ^ middle ^ 0xE7037ED1A0B428DBu)};
}

}  // namespace detail

// Labels to codes 0, 1, ... in order of first appearance (open addressing).
class LabelCodes {
 public:
  // The code of `label`, a new one when it has not been seen.
  uint32_t codeOf(std::string_view label);
  // The same, for a label that lies in memory readable from `readable` on
  // (readable <= label.data()): a label of at most 8 bytes that ends 8 bytes
  // or more past `readable` is read as one word and looked up first among
  // the short labels seen last, a cache that spares most of them the hash.
  uint32_t codeOf(std::string_view label, const char* readable);
  size_t size() const { return labels_.size(); }
  // The labels by code; the table is left empty.
  std::vector<std::string> takeLabels();

 private:
  void grow();

  // A short label and its code; `size` is over 8 in an unused entry.
  struct Recent {
    uint64_t word;  // the label's bytes, as shortWord() gives them
    uint32_t size, code;
  };
  static constexpr int recentBits = 8;
  // The 8 bytes that end where the label ends, as one word, less the bytes
  // before the label: equal words of equal sizes are equal labels.
  static uint64_t shortWord(const char* labelEnd, size_t size) {
    const uint64_t word = detail::load64(labelEnd - 8);
    if (size == 0) return 0;
    const unsigned unused = 64 - 8 * static_cast<unsigned>(size);
    if constexpr (std::endian::native == std::endian::little) return word >> unused;
    return word & (~uint64_t{0} >> unused);
  }
  std::array<Recent, size_t{1} << recentBits> recent_ = emptyRecent();
  static std::array<Recent, size_t{1} << recentBits> emptyRecent() {
    std::array<Recent, size_t{1} << recentBits> recent;
    recent.fill({0, UINT32_MAX, 0});
    return recent;
  }

  struct Slot {
    uint32_t entry;  // code + 1, 0 for an empty slot
    uint32_t size;   // of the label, when at most 2^32 - 1 bytes
    uint64_t head, tail;
  };
  std::vector<std::string> labels_;
  std::vector<Slot> slots_;  // a power of 2 long, at most a quarter full
};

inline uint32_t LabelCodes::codeOf(std::string_view label) {
  if (slots_.empty()) slots_.assign(64, Slot{0, 0, 0, 0});
  const detail::LabelKey key = detail::keyOf(label);
  const auto size = static_cast<uint32_t>(label.size());
  const size_t mask = slots_.size() - 1;
  for (size_t slot = static_cast<size_t>(key.hash) & mask;; slot = (slot + 1) & mask) {
    const Slot& found = slots_[slot];
    if (found.entry == 0) {
      const auto code = static_cast<uint32_t>(labels_.size());
      labels_.emplace_back(label);
      slots_[slot] = {code + 1, size, key.head, key.tail};
      if (labels_.size() * 4 > slots_.size()) grow();
      return code;
    }
    // Labels of up to 16 bytes are equal when their keys are.
    if (found.size == size && found.head == key.head && found.tail == key.tail &&
        (label.size() <= 16 || labels_[found.entry - 1] == label)) {
      return found.entry - 1;
    }
  }
}

inline uint32_t LabelCodes::codeOf(std::string_view label, const char* readable) {
  const size_t size = label.size();
  const char* const labelEnd = label.data() + size;
  if (size > 8 || labelEnd - readable < 8) return codeOf(label);
  const uint64_t word = shortWord(labelEnd, size);
  Recent& recent =
      recent_[static_cast<size_t>(((word ^ size) * 0x9E3779B97F4A7C15u) >> (64 - recentBits))];
  if (recent.word == word && recent.size == size) return recent.code;
  const uint32_t code = codeOf(label);
  recent = {word, static_cast<uint32_t>(size), code};
  return code;
}

// Codes of one column, a row at a time, in blocks whose codes take 1, 2 or
// 4 bytes: a block is widened only while it is the last one, so earlier
// blocks keep their width and the column is never copied whole. Blocks grow
// from firstBlockRows rows to blockRows, so that a short column of a wide
// family costs little, and every column of as many rows has the same blocks.
class CodeColumn {
 public:
  static constexpr size_t firstBlockRows = size_t{1} << 8;
  static constexpr size_t blockRows = size_t{1} << 18;

  // Rows that block `block` holds when full, and the row it begins at.
  static constexpr size_t capacity(size_t block) {
    return block >= 10 ? blockRows : firstBlockRows << block;
  }
  static constexpr size_t firstRow(size_t block) {
    return block >= 10 ? (blockRows - firstBlockRows) + (block - 10) * blockRows
                       : (firstBlockRows << block) - firstBlockRows;
  }

  // Appends `count` codes. Taking them in runs lets each run be stored at
  // one width in a plain loop, with the store's state held in registers.
  void push(const uint32_t* codes, size_t count);
  size_t blocks() const { return blocks_.size(); }
  size_t rowsIn(size_t block) const {
    return block + 1 == blocks_.size() ? rowsInLast_ : capacity(block);  // none empty
  }
  uint32_t at(size_t block, size_t row) const;
  // rank[code] of rows [from, from + rows) of a block, to to[0], to[stride], ...
  void rankInto(size_t block, size_t from, size_t rows, const int32_t* rank, int32_t* to,
                size_t stride) const;
  // Frees a block once its codes have been used.
  void release(size_t block) { blocks_[block].bytes.reset(); }

 private:
  struct Block {
    unsigned width;  // bytes a code
    std::unique_ptr<unsigned char[]> bytes;
  };
  // Widens the store for `code` and starts a new block when the last is full.
  void makeRoom(uint32_t code);
  void widen();

  std::vector<Block> blocks_;
  unsigned char* last_ = nullptr;  // the last block's bytes
  size_t rowsInLast_ = 0;
  size_t capacityOfLast_ = 0;  // so that the first push starts a block
  unsigned width_ = 1;
  uint32_t widest_ = 0xFF;  // largest code that width_ holds
};

}  // namespace tarnlow::cli
