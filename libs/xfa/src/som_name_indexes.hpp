#pragma once

#include "xfa/template_model.hpp"

#include "base/siphash.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnosta::xfa {

// For every item list of a form: name -> positions of the items of that
// name, and the positions of the unnamed subforms and areas.
struct ListNameIndex {
  std::unordered_map<std::string_view, std::vector<std::size_t>, base::SipHasher> by_name;
  std::vector<std::size_t> unnamed_containers;
  // Per item, its sibling index in the nearest named container: earlier
  // items of the same name count through unnamed subforms and areas, and an
  // unnamed field counts as a field named "field".
  std::vector<std::uint64_t> scoped;
  ListNameIndex() : by_name(0, base::SipHasher{base::random_sip_key()}) {}
};

class SomNameIndexes {
 public:
  explicit SomNameIndexes(const ContainerNode& root);
  // The same over a root whose page areas are held apart (`page_areas`
  // stands for the root's own).
  SomNameIndexes(const ContainerNode& root, const std::vector<PageArea>& page_areas);
  // nullptr for a list the form does not hold.
  const ListNameIndex* find(const std::vector<TemplateItem>* list) const;
  static ListNameIndex build(const std::vector<TemplateItem>& list);

 private:
  void add(const std::vector<TemplateItem>& list, std::uint32_t depth);
  void add_container(const ContainerNode& node, std::uint32_t depth);
  using ScopeCounts = std::unordered_map<std::string_view, std::uint64_t, base::SipHasher>;
  void count_container(const ContainerNode& node, ScopeCounts& counts, std::uint32_t depth);
  void count_page_areas(const std::vector<PageArea>& pages, ScopeCounts& counts, std::uint32_t depth);
  void count_list(const std::vector<TemplateItem>& list, ScopeCounts& counts, std::uint32_t depth);
  std::unordered_map<const std::vector<TemplateItem>*, ListNameIndex> lists_;
};

}  // namespace varnosta::xfa
