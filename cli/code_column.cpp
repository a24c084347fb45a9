// The label table and the compact code store of a column being read.
#include "code_column.hpp"

#include <cstring>

namespace tarnlow::cli {

void LabelCodes::grow() {
  std::vector<Slot> slots(slots_.size() * 2, Slot{0, 0, 0, 0});
  const size_t mask = slots.size() - 1;
  for (size_t code = 0; code < labels_.size(); ++code) {
    const detail::LabelKey key = detail::keyOf(labels_[code]);
    size_t slot = key.hash & mask;
    while (slots[slot].entry != 0) slot = (slot + 1) & mask;
    slots[slot] = {static_cast<uint32_t>(code + 1), static_cast<uint32_t>(labels_[code].size()),
                   key.head, key.tail};
  }
  slots_ = std::move(slots);
}

std::vector<std::string> LabelCodes::takeLabels() {
  slots_ = {};
  return std::move(labels_);
}

void CodeColumn::makeRoom(uint32_t code) {
  while (width_ < 4 && code > widest_) widen();
  if (rowsInLast_ == blockRows) {
    blocks_.push_back(
        {width_, std::make_unique_for_overwrite<unsigned char[]>(blockRows * width_)});
    rowsInLast_ = 0;
  }
  last_ = blocks_.back().bytes.get();
}

void CodeColumn::widen() {
  const unsigned width = width_ * 2;
  if (rowsInLast_ < blockRows) {
    Block& last = blocks_.back();
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(blockRows * width);
    for (size_t row = 0; row < rowsInLast_; ++row) {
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

}  // namespace tarnlow::cli
