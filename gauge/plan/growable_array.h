// A growable array of plain records, with the growth rule the flight plan relies on.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

// Appends at its end. An append that finds the array full reallocates the storage to twice the
// current count (one element when empty) and copies the records over; emptying keeps the storage.
template <typename T> class GrowableArray {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");

public:
    GrowableArray() = default;
    ~GrowableArray() { delete[] items; }
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }
    bool Empty() const { return count == 0; }

    // index: 0 .. Count() - 1.
    const T& operator[](int32_t index) const {
        assert(index >= 0 && index < count && "array index out of range");
        return items[index];
    }
    T& operator[](int32_t index) {
        assert(index >= 0 && index < count && "array index out of range");
        return items[index];
    }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    // Appends a copy of item. Returns false, the array unchanged, when the storage cannot grow.
    bool Append(const T& item) {
        if (count == capacity) {
            if (count > std::numeric_limits<int32_t>::max() / 2) return false;
            const int32_t grown = count == 0 ? 1 : count * 2;
            T* storage = new (std::nothrow) T[size_t(grown)];
            if (storage == nullptr) return false;
            std::copy_n(items, count, storage);
            delete[] items;
            items = storage;
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }

    // Removes every record; the storage is kept for later appends.
    void Clear() { count = 0; }

private:
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
