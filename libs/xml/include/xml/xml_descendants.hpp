#pragma once

#include "xml/xml_element.hpp"

#include <cstddef>
#include <iterator>
#include <vector>

namespace varnosta::xml {

// The descendant elements of an element in document order, each before its
// children, with a stack of child cursors instead of recursion. The tree
// must outlive the walk and stay unchanged during it.
class XmlDescendants {
 public:
  explicit XmlDescendants(const XmlElement& element);

  // The next descendant element, or null at the end.
  const XmlElement* next();

  class iterator {
   public:
    using value_type = XmlElement;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(XmlDescendants* walk) : walk_(walk), current_(walk->next()) {}
    const XmlElement& operator*() const { return *current_; }
    const XmlElement* operator->() const { return current_; }
    iterator& operator++() {
      current_ = walk_->next();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) {
      return it.current_ == nullptr;
    }

   private:
    XmlDescendants* walk_ = nullptr;
    const XmlElement* current_ = nullptr;
  };

  iterator begin() { return iterator(this); }
  std::default_sentinel_t end() { return {}; }

 private:
  struct Cursor {
    const XmlNode* at;
    const XmlNode* end;
  };
  std::vector<Cursor> stack_;
};

inline XmlDescendants xml_descendants(const XmlElement& element) { return XmlDescendants(element); }

}  // namespace varnosta::xml
