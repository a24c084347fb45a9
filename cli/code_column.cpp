// The label table and the compact code store of a column being read.
#include "code_column.hpp"

#include <algorithm>
#include <cstring>

namespace tarnlow::cli {

// Doubles the table and reinserts each label by its code. Slots keep no hash, so the keys are
// computed again from the labels. The labels are distinct, so probing only looks for a free slot
// and compares nothing. With 64 slots, the 17th label brings the table here and leaves it with
// 128.
void LabelCodes::grow() {
  std::vector<Slot> slots(slots_.size() * 2, Slot{0, 0, 0, 0});
  const size_t mask = slots.size() - 1;
  for (size_t code = 0; code < labels_.size(); ++code) {
    const detail::LabelKey key = detail::keyOf(labels_[code]);
    size_t slot = static_cast<size_t>(key.hash) & mask;
    while (slots[slot].entry != 0) slot = (slot + 1) & mask;
    slots[slot] = {static_cast<uint32_t>(code + 1), static_cast<uint32_t>(labels_[code].size()),
                   key.head, key.tail};
  }
  slots_ = std::move(slots);
}

std::vector<std::string> LabelCodes::takeLabels() {
  slots_ = {};
  // The cache has to go with the table: an entry left behind would answer with a code that labels_
  // no longer holds.
  recent_ = emptyRecent();
  return std::move(labels_);
}

void CodeColumn::makeRoom(uint32_t code) {
  while (width_ < 4 && code > widest_) widen();
  if (rowsInLast_ == capacityOfLast_) {
    capacityOfLast_ = capacity(blocks_.size());
    blocks_.push_back(
        {width_, std::make_unique_for_overwrite<unsigned char[]>(capacityOfLast_ * width_)});
    rowsInLast_ = 0;
  }
  last_ = blocks_.back().bytes.get();
}

void CodeColumn::widen() {
  const unsigned width = width_ * 2;
  // A full last block keeps its width; only the blocks after it are wider.
  if (rowsInLast_ < capacityOfLast_) {
    Block& last = blocks_.back();
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(capacityOfLast_ * width);
    for (size_t row = 0; row < rowsInLast_; ++row) {
      // at() goes by the block's own width, still the old one until the block is replaced below.
      const uint32_t code = at(blocks_.size() - 1, row);
      if (width == 2) {
        const auto narrow = static_cast<uint16_t>(code);
        std::memcpy(bytes.get() + row * 2, &narrow, 2);
      } else {
        std::memcpy(bytes.get() + row * 4, &code, 4);
      }
    }
    last = {width, std::move(bytes)};
  }
  width_ = width;
  widest_ = width == 2 ? 0xFFFF : 0xFFFFFFFF;
}

uint32_t CodeColumn::at(size_t block, size_t row) const {
  const Block& b = blocks_[block];
  const unsigned char* from = b.bytes.get() + row * b.width;
  switch (b.width) {
    case 1:
      return *from;
    case 2: {
      uint16_t code;
      std::memcpy(&code, from, 2);
      return code;
    }
    default: {
      uint32_t code;
      std::memcpy(&code, from, 4);
      return code;
    }
  }
}

namespace {

template <typename Code>
void storeCodes(const uint32_t* codes, size_t count, unsigned char* to) {
  for (size_t row = 0; row < count; ++row, to += sizeof(Code)) {
    const auto code = static_cast<Code>(codes[row]);
    std::memcpy(to, &code, sizeof code);
  }
}

template <typename Code>
void rankCodes(const unsigned char* from, size_t rows, const int32_t* rank, int32_t* to,
               size_t stride) {
  for (size_t row = 0; row < rows; ++row, from += sizeof(Code), to += stride) {
    Code code;
    std::memcpy(&code, from, sizeof code);
    *to = rank[code];
  }
}

}  // namespace

void CodeColumn::push(const uint32_t* codes, size_t count) {
  while (count > 0) {
    // Code 0 never widens, so this only starts a block. The first 1000 codes of a column go in as
    // runs of 256, 512 and 232.
    if (rowsInLast_ == capacityOfLast_) makeRoom(0);
    const size_t run = std::min(count, capacityOfLast_ - rowsInLast_);
    const uint32_t largest = *std::max_element(codes, codes + run);
    // The block has room here, so this call can widen it but not start another, and the run still
    // fits. It may move the bytes, so the write position is taken afterwards.
    if (largest > widest_) makeRoom(largest);
    unsigned char* to = last_ + rowsInLast_ * width_;
    switch (width_) {
      case 1:
        storeCodes<uint8_t>(codes, run, to);
        break;
      case 2:
        storeCodes<uint16_t>(codes, run, to);
        break;
      default:
        storeCodes<uint32_t>(codes, run, to);
    }
    rowsInLast_ += run;
    codes += run;
    count -= run;
  }
}

void CodeColumn::rankInto(size_t block, size_t from, size_t rows, const int32_t* rank, int32_t* to,
                          size_t stride) const {
  // The width is the block's, not width_, since earlier blocks may be narrower. The range is not
  // checked, the block must not have been released, and rank needs an entry for every code read.
  const Block& b = blocks_[block];
  const unsigned char* codes = b.bytes.get() + from * b.width;
  switch (b.width) {
    case 1:
      rankCodes<uint8_t>(codes, rows, rank, to, stride);
      break;
    case 2:
      rankCodes<uint16_t>(codes, rows, rank, to, stride);
      break;
    default:
      rankCodes<uint32_t>(codes, rows, rank, to, stride);
  }
}

}  // namespace tarnlow::cli
