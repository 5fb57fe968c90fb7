#include "sample_blocks.hpp"

#include <utility>

namespace ostrelle::lsl {

std::unique_ptr<SampleBlock> makeResidentBlock(std::size_t capacityBytes) {
    auto block = std::make_unique<SampleBlock>(capacityBytes);
    // One write per page is enough for the kernel to give the page its memory; the smallest page
    // size is used so that no page is skipped. Volatile, so the writes are not left out.
    constexpr std::size_t kSmallestPage = 4096;
    volatile std::byte* bytes = block->bytes.get();
    for (std::size_t offset = 0; offset < capacityBytes; offset += kSmallestPage) bytes[offset] = std::byte{0};
    if (capacityBytes > 0) bytes[capacityBytes - 1] = std::byte{0};
    return block;
}

BlockChain::BlockChain(BlockChain&& other) noexcept { swap(other); }

BlockChain& BlockChain::operator=(BlockChain&& other) noexcept {
    BlockChain released(std::move(other));
    swap(released);
    return *this;
}

BlockChain::~BlockChain() {
    // One block at a time: a long chain must not recurse through its links.
    while (popFront()) {
    }
}

void BlockChain::pushBack(std::unique_ptr<SampleBlock> block) {
    SampleBlock* added = block.release();
    added->next = nullptr;
    if (back_) back_->next = added;
    else front_ = added;
    back_ = added;
}

std::unique_ptr<SampleBlock> BlockChain::popFront() {
    if (!front_) return nullptr;
    std::unique_ptr<SampleBlock> block(front_);
    front_ = block->next;
    if (!front_) back_ = nullptr;
    block->next = nullptr;
    return block;
}

void BlockChain::append(BlockChain& other) {
    if (other.empty()) return;
    if (back_) back_->next = other.front_;
    else front_ = other.front_;
    back_ = other.back_;
    other.front_ = nullptr;
    other.back_ = nullptr;
}

void BlockChain::swap(BlockChain& other) noexcept {
    std::swap(front_, other.front_);
    std::swap(back_, other.back_);
}

}  // namespace ostrelle::lsl
