#pragma once
// PMemoryPool: a bump allocator over a list of blocks. Pieces are handed out
// in order and never freed singly; the pool releases every block when it
// goes away. Pieces are not aligned beyond what the request sizes give.
// One thread at a time.
#include "TList.h"

#include <cstdint>

class PMemoryPool
{
public:
    // A non-zero firstSize allocates the first block at once; with 0 the
    // first block is blockSize bytes and comes with the first request.
    PMemoryPool(unsigned int firstSize, unsigned int blockSize);
    ~PMemoryPool();
    PMemoryPool(const PMemoryPool&) = delete;
    PMemoryPool& operator=(const PMemoryPool&) = delete;

    // A piece of size bytes, or null when the request is negative, larger
    // than the block that would receive it, or memory ran out.
    void* Allocate(int size);
    // The same, with size bytes of data copied in (when data is not null).
    void* AllocateAndCopyIn(int size, const void* data);

    unsigned int GetAllocatedSize() const;
    unsigned int GetFreeSize() const;

private:
    void* NewBlock(unsigned int size);

    TList<void*> m_blocks;
    // Bytes handed out from the newest block.
    unsigned int m_used = 0;
    unsigned int m_firstSize = 0;
    unsigned int m_blockSize = 0;
};
