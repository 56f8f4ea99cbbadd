// An allocator that keeps a bounded number of freed single-object blocks and
// hands them out again, so the table's insert-erase churn, one node per
// access in flight, skips the general-purpose heap. Not thread-safe: the
// table it serves is only touched under its lock, or before and after any
// callback can run.
#pragma once

#include <cstddef>
#include <new>

template <typename T>
class NodeRecyclingAllocator {
  public:
    typedef T value_type;

    // More than the accesses a process has in flight at once, few enough
    // that what it keeps stays a few kilobytes.
    static constexpr size_t kKeptBlocks = 64;

    NodeRecyclingAllocator() noexcept {}
    // A copy starts with nothing kept: each instance recycles only what was
    // freed through it, and any instance can free what another allocated.
    NodeRecyclingAllocator(const NodeRecyclingAllocator&) noexcept {}
    template <typename U>
    NodeRecyclingAllocator(const NodeRecyclingAllocator<U>&) noexcept {}
    NodeRecyclingAllocator& operator=(const NodeRecyclingAllocator&) = delete;

    ~NodeRecyclingAllocator() {
        while (kept_ != nullptr) {
            KeptBlock* next = kept_->next;
            ::operator delete(kept_);
            kept_ = next;
        }
    }

    T* allocate(size_t count) {
        if (count == 1 && kept_ != nullptr) {
            KeptBlock* block = kept_;
            kept_ = block->next;
            --keptCount_;
            block->~KeptBlock();
            return static_cast<T*>(static_cast<void*>(block));
        }
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }

    void deallocate(T* pointer, size_t count) noexcept {
        if (count == 1 && keptCount_ < kKeptBlocks) {
            kept_ = new (pointer) KeptBlock{kept_};
            ++keptCount_;
            return;
        }
        ::operator delete(pointer);
    }

    friend bool operator==(const NodeRecyclingAllocator&, const NodeRecyclingAllocator&) noexcept {
        return true;
    }
    friend bool operator!=(const NodeRecyclingAllocator&, const NodeRecyclingAllocator&) noexcept {
        return false;
    }

  private:
    struct KeptBlock {
        KeptBlock* next;
    };
    static_assert(sizeof(T) >= sizeof(KeptBlock) && alignof(T) >= alignof(KeptBlock),
                  "a freed block must hold the link to the next one");

    KeptBlock* kept_ = nullptr;
    size_t keptCount_ = 0;
};
