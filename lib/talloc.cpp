// The pool allocator: pieces are cut from the newest of a list of heap blocks by bumping its
// used count, and the whole pool is released at once. A request that does not fit in the
// newest block opens a new block; what was left in the old one is never handed out.

#include "zelko/talloc.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Pieces are rounded up to the next multiple of this above the request, so that each piece
// starts 32-byte aligned relative to its block.
constexpr size_t kAllocUnit = 32;
// Blocks are the next multiple of this above the rounded request: one heap allocation pair
// serves many small pieces.
constexpr size_t kBlockUnit = 8192;

// The largest request whose rounding to a piece and to a block cannot overflow.
constexpr size_t kMaxRequest = SIZE_MAX - kAllocUnit - kBlockUnit;

// The smallest multiple of unit (a power of two) that is greater than n.
constexpr size_t round_above(size_t n, size_t unit) {
  return (n + unit) & ~(unit - 1);
}

static_assert(round_above(0, kAllocUnit) == 32 && round_above(31, kAllocUnit) == 32);
static_assert(round_above(32, kAllocUnit) == 64 && round_above(100, kAllocUnit) == 128);
static_assert(round_above(8192, kBlockUnit) == 16384);

// Opens a block of block_size bytes as the pool's newest; false (pool unchanged) when out of
// memory.
bool open_block(talloc_context *pool, size_t block_size) {
  auto *block = static_cast<talloc_block *>(std::malloc(sizeof(talloc_block)));
  if (block == nullptr) return false;
  block->base = std::malloc(block_size);
  if (block->base == nullptr) {
    std::free(block);
    return false;
  }
  block->used = 0;
  block->size = block_size;
  block->next = pool->list;
  pool->list = block;
  return true;
}

}  // namespace

extern "C" talloc_context *talloc_init(void) {
  auto *pool = static_cast<talloc_context *>(std::malloc(sizeof(talloc_context)));
  if (pool == nullptr) return nullptr;
  pool->list = nullptr;
  return pool;
}

extern "C" void *talloc(talloc_context *pool, size_t size) {
  if (size > kMaxRequest) return nullptr;  // no block that large can exist
  const size_t rounded = round_above(size, kAllocUnit);
  talloc_block *block = pool->list;
  if (block == nullptr || block->size - block->used < rounded) {
    if (!open_block(pool, round_above(rounded, kBlockUnit))) return nullptr;
    block = pool->list;
  }
  void *piece = static_cast<char *>(block->base) + block->used;
  block->used += rounded;
  return piece;
}

extern "C" void talloc_destroy(talloc_context *pool) {
  talloc_block *block = pool->list;
  while (block != nullptr) {
    talloc_block *next = block->next;
    std::free(block->base);
    std::free(block);
    block = next;
  }
  std::free(pool);
}
