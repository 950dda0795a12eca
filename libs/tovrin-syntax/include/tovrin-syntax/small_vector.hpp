/*
 * Keeps a short list in an inline array and switches to a heap vector on the push that exceeds N.
 * One flag, spilled_, tells which store is live; element access and iteration go through data()
 * and size(), which consult it. Popping elements never switches back, only clear() does.
 */
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace tovrin::syntax {

// A vector that holds its first N elements inside itself and moves to the
// heap only when it grows past them.
template <typename T, std::size_t N>
class SmallVector {
 public:
  SmallVector() = default;

  std::size_t size() const { return spilled_ ? heap_.size() : size_; }
  bool empty() const { return size() == 0; }
  T* data() { return spilled_ ? heap_.data() : inline_.data(); }
  const T* data() const { return spilled_ ? heap_.data() : inline_.data(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  void push_back(T value) {
    if (!spilled_ && size_ < N) {
      inline_[size_++] = std::move(value);
      return;
    }
    // With N = 8, the ninth push reserves 16 slots and moves the eight elements over, so pointers
    // and iterators taken earlier go stale.
    if (!spilled_) {
      heap_.reserve(N * 2);
      for (std::size_t i = 0; i < size_; ++i) heap_.push_back(std::move(inline_[i]));
      // Resets the moved-from slots so that they keep no leftover resources while the heap is in
      // use.
      for (std::size_t i = 0; i < size_; ++i) inline_[i] = T{};
      size_ = 0;
      spilled_ = true;
    }
    heap_.push_back(std::move(value));
  }
  void pop_back() {
    if (spilled_) {
      heap_.pop_back();
    } else if (size_ > 0) {
      inline_[--size_] = T{};
    }
  }
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) inline_[i] = T{};
    size_ = 0;
    heap_.clear();
    spilled_ = false;
  }
  bool spilled() const { return spilled_; }

 private:
  std::array<T, N> inline_{};
  std::vector<T> heap_;
  std::size_t size_ = 0;
  bool spilled_ = false;
};

}  // namespace tovrin::syntax
