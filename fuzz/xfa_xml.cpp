// Fuzzes the XFA XML reader: the first byte picks a node limit, the rest is
// the text. When a read succeeds, the deepest element level of the tree
// equals what the nesting pre-scan measures, every child index points
// forward into the node vector, text nodes never sit side by side, and each
// element's span starts with "<" and ends with ">".
#include "xfa/xml.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

using namespace varnosta::xfa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t limits[] = {2000000, 3, 16, 100};
  const std::uint32_t limit = limits[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::uint64_t scanned = xml_nesting_depth(text);
  auto document = parse_xfa_xml(text, limit);
  if (!document) return 0;
  check(document->nodes.size() <= limit);
  check(document->is_element(document->root));
  std::uint64_t deepest = 0;
  std::vector<std::pair<std::size_t, std::uint64_t>> stack{{document->root, 1}};
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    const XfaXmlElement* e = document->element(node);
    if (e == nullptr) continue;
    deepest = level > deepest ? level : deepest;
    check(e->span_start < e->span_end && e->span_end <= text.size());
    check(text[e->span_start] == '<' && text[e->span_end - 1] == '>');
    bool previous_text = false;
    for (std::size_t child : e->children) {
      check(child > node && child < document->nodes.size());
      const bool is_text = !document->is_element(child);
      check(!(is_text && previous_text));
      previous_text = is_text;
      stack.emplace_back(child, level + 1);
    }
  }
  check(deepest == scanned);
  return 0;
}
