// Storage for the codes of one column as they are read: the labels seen so
// far, each with its code in order of first appearance, and one code a row
// in as few bytes as the number of labels allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnlow_score {

// Labels to codes 0, 1, ... in order of first appearance (open addressing).
class LabelCodes {
 public:
  // The code of `label`, a new one when it has not been seen.
  uint32_t codeOf(std::string_view label);
  size_t size() const { return labels_.size(); }
  // The labels by code; the table is left empty.
  std::vector<std::string> takeLabels();

 private:
  void grow();

  std::vector<std::string> labels_;
  std::vector<uint64_t> hashes_;  // by code
  std::vector<uint32_t> slots_;   // code + 1, 0 for an empty slot; a power of 2 long
};

// Codes of one column, a row at a time, in blocks whose codes take 1, 2 or
// 4 bytes: a block is widened only while it is the last one, so earlier
// blocks keep their width and the column is never copied whole.
class CodeColumn {
 public:
  static constexpr size_t blockRows = size_t{1} << 18;

  void push(uint32_t code);
  size_t blocks() const { return blocks_.size(); }
  size_t rowsIn(size_t block) const {
    return block + 1 == blocks_.size() ? rowsInLast_ : blockRows;
  }
  uint32_t at(size_t block, size_t row) const;
  // Frees a block once its codes have been used.
  void release(size_t block) { blocks_[block].bytes.reset(); }

 private:
  struct Block {
    unsigned width;  // bytes a code
    std::unique_ptr<unsigned char[]> bytes;
  };
  void widen();

  std::vector<Block> blocks_;
  size_t rowsInLast_ = 0;
  unsigned width_ = 1;
};

}  // namespace tarnlow_score
