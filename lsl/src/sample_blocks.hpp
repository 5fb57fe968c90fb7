#pragma once
// Fixed-size blocks of encoded samples and an ordered chain of them. A chain passes all its blocks
// to another in constant time, so a backlog of any length changes hands without being copied.
#include <cstddef>
#include <memory>

namespace ostrelle::lsl {

struct SampleBlock {
    explicit SampleBlock(std::size_t capacityBytes) : bytes(new std::byte[capacityBytes]), capacity(capacityBytes) {}

    std::byte* begin() const { return bytes.get() + first; }
    std::size_t size() const { return end - first; }
    bool full() const { return end == capacity; }

    std::unique_ptr<std::byte[]> bytes;
    std::size_t capacity;
    std::size_t first = 0;  // the block holds bytes [first, end)
    std::size_t end = 0;
    SampleBlock* next = nullptr;  // owned by the chain
};

// A block whose every page has been written, so that filling it later takes no page fault.
std::unique_ptr<SampleBlock> makeResidentBlock(std::size_t capacityBytes);

// Owns its blocks and keeps them in order.
class BlockChain {
public:
    BlockChain() = default;
    BlockChain(BlockChain&& other) noexcept;
    BlockChain& operator=(BlockChain&& other) noexcept;
    BlockChain(const BlockChain&) = delete;
    BlockChain& operator=(const BlockChain&) = delete;
    ~BlockChain();

    bool empty() const { return front_ == nullptr; }
    SampleBlock* front() const { return front_; }
    SampleBlock* back() const { return back_; }

    void pushBack(std::unique_ptr<SampleBlock> block);
    // Null when the chain is empty.
    std::unique_ptr<SampleBlock> popFront();
    // Moves every block of other to the end of this chain; other is left empty.
    void append(BlockChain& other);
    void swap(BlockChain& other) noexcept;

private:
    SampleBlock* front_ = nullptr;
    SampleBlock* back_ = nullptr;
};

}  // namespace ostrelle::lsl
