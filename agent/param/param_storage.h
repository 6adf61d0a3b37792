// Where a parameter keeps its elements and the bytes they point to: a few large blocks rather
// than a block per element, per attribute list and per value, so that building a policy's
// parameter of tens of thousands of elements, and freeing it, costs a few dozen allocations.
// What is placed here stays where it is until the storage is destroyed.
#ifndef EDR_AGENT_PARAM_PARAM_STORAGE_H_
#define EDR_AGENT_PARAM_PARAM_STORAGE_H_

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace edr_param {

// What every allocator the parameter is built with gives at the least (32-bit Windows' heap
// gives 8), and all that its elements and attribute lists need.
constexpr size_t kMaxAlignment = 8;

// Raw bytes in blocks that grow from small (a hit report's parameter holds a few values) to
// kLargestBlock; a request of more than a quarter of that gets a block of its own.
class ByteBlocks {
 public:
  ByteBlocks() = default;
  ByteBlocks(const ByteBlocks&) = delete;
  ByteBlocks& operator=(const ByteBlocks&) = delete;

  // `size` bytes at a multiple of `alignment` (a power of two, at most kMaxAlignment).
  // Throws std::bad_alloc.
  void* Allocate(size_t size, size_t alignment);

  // A copy of `bytes` that lives as long as the blocks.
  std::string_view Keep(std::string_view bytes);

 private:
  static constexpr size_t kFirstBlock = 512;
  static constexpr size_t kLargestBlock = size_t{64} * 1024;

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* next_ = nullptr;
  size_t left_ = 0;
  size_t next_block_size_ = kFirstBlock;
};

// Objects of one type made in blocks of such objects, destroyed with the pool, newest first.
template <typename T>
class ObjectPool {
 public:
  ObjectPool() = default;
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;
  ~ObjectPool() {
    for (size_t b = blocks_.size(); b-- > 0;) {
      T* const objects = reinterpret_cast<T*>(blocks_[b].storage.get());
      for (size_t i = blocks_[b].used; i-- > 0;) objects[i].~T();
    }
  }

  // Throws what T's constructor throws, and std::bad_alloc.
  template <typename... Arguments>
  T* New(Arguments&&... arguments) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) AddBlock();
    Block& block = blocks_.back();
    T* const object =
        new (block.storage.get() + block.used * sizeof(T)) T(std::forward<Arguments>(arguments)...);
    ++block.used;
    return object;
  }

 private:
  static constexpr size_t kFirstBlock = 4;
  static constexpr size_t kLargestBlock = 256;

  struct Block {
    std::unique_ptr<unsigned char[]> storage;
    size_t capacity;
    size_t used;
  };

  void AddBlock() {
    static_assert(alignof(T) <= kMaxAlignment, "the blocks are aligned for no more");
    const size_t capacity = blocks_.empty()                           ? kFirstBlock
                            : blocks_.back().capacity < kLargestBlock ? blocks_.back().capacity * 2
                                                                      : kLargestBlock;
    blocks_.reserve(blocks_.size() + 1);
    // Not value-initialised: every byte is written before it is read.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[capacity * sizeof(T)]);
    blocks_.push_back({std::move(bytes), capacity, 0});
  }

  std::vector<Block> blocks_;
};

}  // namespace edr_param

#endif  // EDR_AGENT_PARAM_PARAM_STORAGE_H_
