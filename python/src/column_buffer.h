// A growing array of plain values whose memory is handed to NumPy without a
// copy: the engine writes cells straight into it, and the finished array
// takes the block over (freed by the array's owner).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vaqdf {

template <class T>
class ColumnBuffer {
 public:
  ColumnBuffer() = default;
  explicit ColumnBuffer(std::size_t capacity) { Reserve(capacity); }
  ~ColumnBuffer() { std::free(data_); }
  ColumnBuffer(ColumnBuffer&& other) noexcept : data_(other.data_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.capacity_ = 0;
  }
  ColumnBuffer& operator=(ColumnBuffer&&) = delete;
  ColumnBuffer(const ColumnBuffer&) = delete;

  T* Data() { return data_; }
  std::size_t Capacity() const { return capacity_; }

  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  // Gives the block up, cut to size values (at least one byte, so an empty
  // column still owns a valid pointer).
  T* Release(std::size_t size) {
    const std::size_t bytes = size == 0 ? 1 : size * sizeof(T);
    void* kept = std::realloc(data_, bytes);
    T* block = kept != nullptr ? static_cast<T*>(kept) : data_;
    if (block == nullptr) throw std::bad_alloc();
    data_ = nullptr;
    capacity_ = 0;
    return block;
  }

 private:
  T* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace vaqdf
