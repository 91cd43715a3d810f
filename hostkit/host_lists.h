// The host's bookkeeping of what it hands the instrument: airport and navaid lists (linked through
// their entries' next pointers, alive until handed back) and memory blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

template <typename Entry> class HandedOutLists {
public:
    // Keeps the entries, links them in order and answers the head (null for no entries).
    Entry* HandOut(std::vector<Entry> entries) {
        std::vector<Entry>& list = lists_.emplace_back(std::move(entries));
        for (size_t i = 0; i < list.size(); ++i)
            list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
        return list.empty() ? nullptr : list.data();
    }
    // Drops the list whose head this is; false when no list handed out has this head.
    bool Release(const Entry* head) {
        const auto found = std::find_if(lists_.begin(), lists_.end(), [&](const std::vector<Entry>& list) {
            return list.empty() ? head == nullptr : head == list.data();
        });
        if (found == lists_.end()) return false;
        lists_.erase(found);
        return true;
    }
    size_t size() const { return lists_.size(); }
    bool empty() const { return lists_.empty(); }

private:
    std::list<std::vector<Entry>> lists_;
};

// Blocks handed out, in the order they were; each filled with 0xCD, as the instrument must clear
// what it relies on.
class HostMemory {
public:
    // Null for a size below 1.
    void* Allocate(int32_t size) {
        if (size <= 0) return nullptr;
        auto block = std::make_unique<uint8_t[]>(size_t(size));
        std::memset(block.get(), 0xCD, size_t(size));
        return blocks_.emplace_back(std::move(block)).get();
    }
    // False for a block never handed out or handed back already.
    bool Free(const void* block) {
        const auto found =
            std::find_if(blocks_.begin(), blocks_.end(),
                         [&](const std::unique_ptr<uint8_t[]>& owned) { return owned.get() == block; });
        if (found == blocks_.end()) return false;
        blocks_.erase(found);
        return true;
    }
    size_t size() const { return blocks_.size(); }
    bool empty() const { return blocks_.empty(); }
    const std::unique_ptr<uint8_t[]>& operator[](size_t index) const { return blocks_[index]; }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};
