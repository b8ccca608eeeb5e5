/*
 * Serves each request from the unused tail of the newest block and asks malloc for another block
 * when the tail is too short. m_used counts only within that newest block, so NewBlock resets it
 * and Allocate then sets it to the first piece. The first block may have its own size, so the size
 * calculations treat a count of one separately.
 */
#include "PMemoryPool.h"

#include <cstdlib>
#include <cstring>

PMemoryPool::PMemoryPool(unsigned int firstSize, unsigned int blockSize)
    : m_firstSize(firstSize != 0 ? firstSize : blockSize), m_blockSize(blockSize)
{
    if (firstSize != 0)
        NewBlock(firstSize);
}

PMemoryPool::~PMemoryPool()
{
    for (int i = 0; i < m_blocks.CountItems(); i++)
        std::free(m_blocks.ItemAtFast(i));
}

void* PMemoryPool::NewBlock(unsigned int size)
{
    // malloc(0) may return null, which would look like a failure.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        return nullptr;
    int before = m_blocks.CountItems();
    m_blocks.AddItem(block);
    // An unchanged count means the list did not take the block; the destructor would then miss it,
    // so it is freed here.
    if (m_blocks.CountItems() == before)
    {
        std::free(block);
        return nullptr;
    }
    m_used = 0;
    return block;
}

void* PMemoryPool::Allocate(int size)
{
    if (size < 0)
        return nullptr;
    unsigned int request = static_cast<unsigned int>(size);
    int count = m_blocks.CountItems();
    if (count > 0)
    {
        unsigned int blockSize = count == 1 ? m_firstSize : m_blockSize;
        // m_used stays at or below the block's size, so the subtraction cannot wrap. With 100-byte
        // blocks and 80 used, a request for 30 opens a new block and the last 20 bytes stay
        // unused.
        if (blockSize - m_used >= request)
        {
            auto* piece = static_cast<unsigned char*>(m_blocks.ItemAtFast(count - 1)) + m_used;
            m_used += request;
            return piece;
        }
    }
    // A piece never spans blocks: a request larger than the block that would
    // receive it is refused rather than written past the block's end.
    unsigned int newSize = count == 0 ? m_firstSize : m_blockSize;
    if (request > newSize)
        return nullptr;
    void* block = NewBlock(newSize);
    if (block == nullptr)
        return nullptr;
    m_used = request;
    return block;
}

void* PMemoryPool::AllocateAndCopyIn(int size, const void* data)
{
    void* piece = Allocate(size);
    if (piece != nullptr && data != nullptr && size > 0)
        std::memcpy(piece, data, static_cast<size_t>(size));
    return piece;
}

unsigned int PMemoryPool::GetAllocatedSize() const
{
    int count = m_blocks.CountItems();
    if (count == 0)
        return 0;
    return m_firstSize + static_cast<unsigned int>(count - 1) * m_blockSize;
}

unsigned int PMemoryPool::GetFreeSize() const
{
    return (m_blocks.CountItems() == 1 ? m_firstSize : m_blockSize) - m_used;
}
