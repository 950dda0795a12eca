#pragma once

#include "tovrin-interpret/context.hpp"

#include "tovrin-syntax/page.hpp"

#include <cstddef>
#include <expected>
#include <span>
#include <string>

// The page renderer's entry points that the interpreter's callers use.
namespace tovrin {

struct RenderError {
  std::string message;
};

// Interprets a page's content and its annotation appearances with the
// renderer's device. This build has no renderer: it answers
// "page rendering is not available in this build".
std::expected<void, RenderError> interpret_page_with_annotations(interpret::InterpContext& context,
                                                                 const syntax::SyntaxPage& page);

// The values of a list mapped by v -> (v - a) / b, in list order, keeping
// only the results strictly between 0 and 1 (the break points of a
// stitching function placed along a shading's parameter).
class SplitPoints {
 public:
  SplitPoints(std::span<const float> values, float a, float b) : values_(values), a_(a), b_(b) {}

  class iterator {
   public:
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const SplitPoints* owner, std::size_t at) : owner_(owner), at_(at) { skip(); }
    float operator*() const { return owner_->mapped(at_); }
    iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& x, const iterator& y) { return x.at_ == y.at_; }

   private:
    void skip() {
      while (owner_ != nullptr && at_ < owner_->values_.size()) {
        const float v = owner_->mapped(at_);
        if (v > 0.0F && v < 1.0F) break;
        ++at_;
      }
    }
    const SplitPoints* owner_ = nullptr;
    std::size_t at_ = 0;
  };

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, values_.size()); }

 private:
  float mapped(std::size_t k) const { return (values_[k] - a_) / b_; }
  std::span<const float> values_;
  float a_;
  float b_;
};

inline SplitPoints split_points_in_unit_interval(std::span<const float> values, float a, float b) {
  return SplitPoints(values, a, b);
}

}  // namespace tovrin
