// The label table and the compact code store of a column being read.
#include "code_column.hpp"

#include <cstring>

namespace tarnlow_score {

namespace {

// A multiply-xorshift hash over 8-byte words; only this table sees it.
uint64_t hashOf(std::string_view text) {
  constexpr uint64_t multiplier = 0x9E3779B97F4A7C15u;
  uint64_t h = text.size() * multiplier;
  const char* bytes = text.data();
  size_t left = text.size();
  for (; left >= 8; left -= 8, bytes += 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    h = (h ^ word) * multiplier;
    h ^= h >> 32;
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    h = (h ^ word) * multiplier;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  return h ^ (h >> 32);
}

}  // namespace

uint32_t LabelCodes::codeOf(std::string_view label) {
  if (slots_.empty()) slots_.assign(64, 0);
  const uint64_t hash = hashOf(label);
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = slots_[slot];
    if (entry == 0) {
      const auto code = static_cast<uint32_t>(labels_.size());
      labels_.emplace_back(label);
      hashes_.push_back(hash);
      slots_[slot] = code + 1;
      if (labels_.size() * 2 > slots_.size()) grow();
      return code;
    }
    if (hashes_[entry - 1] == hash && labels_[entry - 1] == label) return entry - 1;
  }
}

void LabelCodes::grow() {
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (size_t code = 0; code < labels_.size(); ++code) {
    size_t slot = hashes_[code] & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<uint32_t>(code + 1);
  }
  slots_ = std::move(slots);
}

std::vector<std::string> LabelCodes::takeLabels() {
  slots_ = {};
  hashes_ = {};
  return std::move(labels_);
}

void CodeColumn::push(uint32_t code) {
  while (width_ < 4 && code >> (8 * width_) != 0) widen();
  if (blocks_.empty() || rowsInLast_ == blockRows) {
    blocks_.push_back(
        {width_, std::make_unique_for_overwrite<unsigned char[]>(blockRows * width_)});
    rowsInLast_ = 0;
  }
  unsigned char* at = blocks_.back().bytes.get() + rowsInLast_ * width_;
  switch (width_) {
    case 1:
      *at = static_cast<unsigned char>(code);
      break;
    case 2: {
      const auto narrow = static_cast<uint16_t>(code);
      std::memcpy(at, &narrow, 2);
      break;
    }
    default:
      std::memcpy(at, &code, 4);
  }
  ++rowsInLast_;
}

void CodeColumn::widen() {
  const unsigned width = width_ * 2;
  if (!blocks_.empty() && rowsInLast_ < blockRows) {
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

}  // namespace tarnlow_score
