/*
 * Hands out bytes from the current block by moving `next_` forward, and starts a larger block when
 * the rest is too short.
 */
#include "agent/param/param_storage.h"

#include <cstdint>
#include <cstring>

namespace edr_param {

void* ByteBlocks::Allocate(size_t size, size_t alignment) {
  // An address 3 past a multiple of 8 gets 5 bytes of padding; the outer remainder turns 8 into 0.
  const size_t padding = (alignment - reinterpret_cast<uintptr_t>(next_) % alignment) % alignment;
  if (next_ != nullptr && padding <= left_ && size <= left_ - padding) {
    unsigned char* const at = next_ + padding;
    next_ = at + size;
    left_ -= padding + size;
    return at;
  }
  // Room first, so that emplace_back cannot throw while the new block is still a bare pointer.
  blocks_.reserve(blocks_.size() + 1);
  if (size > kLargestBlock / 4) {
    // A block of its own; the current one stays current for what comes after.
    blocks_.emplace_back(new unsigned char[size]);
    return blocks_.back().get();
  }
  while (next_block_size_ < size) next_block_size_ *= 2;
  // What was left of the former block is given up.
  const size_t block_size = next_block_size_;
  blocks_.emplace_back(new unsigned char[block_size]);
  if (next_block_size_ < kLargestBlock) next_block_size_ *= 2;
  next_ = blocks_.back().get() + size;
  left_ = block_size - size;
  return blocks_.back().get();
}

std::string_view ByteBlocks::Keep(std::string_view bytes) {
  if (bytes.empty()) return std::string_view();
  char* const copy = static_cast<char*>(Allocate(bytes.size(), 1));
  std::memcpy(copy, bytes.data(), bytes.size());
  return std::string_view(copy, bytes.size());
}

}  // namespace edr_param
