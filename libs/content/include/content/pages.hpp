#pragma once

#include "content/matrix.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The page list with inherited attributes filled in, and page geometry.
namespace varnosta::content {

struct PageEntry {
  pdf::CosDictionary dictionary;  // a copy, with Resources, MediaBox, CropBox, Rotate inherited
  pdf::CosObjectId id;
};

// The walk ends after this many visited objects, and when the inherited
// values it copies would pass this many estimated bytes.
inline constexpr std::size_t page_list_node_limit = 1000000;
inline constexpr std::uint64_t page_list_copy_budget = 1073741824;

// The pages in document order; empty without a readable page tree. Never
// fails: damaged parts are skipped, and the walk stops early at the limits
// above, so the list can be short: a caller that writes a file or makes a
// report over every page asks page_list_cut (or the overload below) and
// passes a cut on as a refusal or a note.
std::vector<PageEntry> list_pages(const pdf::CosDocument& document);

// The limits of the walk above (lowered by tests).
struct PageListLimits {
  std::size_t nodes = page_list_node_limit;
  std::uint64_t copy_budget = page_list_copy_budget;
};

// Why a walk stopped before the end of the tree; None where the list is
// whole.
enum class PageListCut : std::uint8_t { None, Nodes, CopyBudget };

// The same list under the given limits, telling in `cut` whether it was
// cut short.
std::vector<PageEntry> list_pages(const pdf::CosDocument& document, const PageListLimits& limits,
                                  PageListCut& cut);

// Whether list_pages would be cut short, found without copying anything.
PageListCut page_list_cut(const pdf::CosDocument& document, const PageListLimits& limits = {});

// The words that tell a cut ("the page tree ..."), for a refusal or a note;
// empty for None.
std::string page_list_cut_text(PageListCut cut, const PageListLimits& limits = {});

// The ids of the same pages, without copying their dictionaries (and so
// without the copy budget).
std::vector<pdf::CosObjectId> list_page_ids(const pdf::CosDocument& document);

// Whether the walk of list_page_ids stops at its node limit before the end
// of the tree, so that the lists leave pages out: for the callers that must
// look at every page.
bool page_list_cut_off(const pdf::CosDocument& document);

// The inheritable page attributes, in the order PageNode keeps them.
inline constexpr std::array<std::string_view, 4> inheritable_page_attributes = {"Resources", "MediaBox",
                                                                                "CropBox", "Rotate"};

// One page of the same list without copies: its id and, for each
// inheritable attribute, the node of the walk that holds it (the page
// itself or its nearest ancestor with the key), shared with the document;
// a value that thousands of pages inherit is held once.
struct PageNode {
  pdf::CosObjectId id;
  std::array<pdf::SharedObject, 4> holders;
  // Set where the holder is an ancestor rather than the page itself.
  std::array<bool, 4> inherited_from_ancestor{};

  // The value in effect for an inheritable key, unresolved; nullptr when no
  // node on the page's path has it.
  const pdf::CosObject* inherited(std::string_view key) const;
  // Whether the value comes from an ancestor rather than the page itself.
  bool from_ancestor(std::string_view key) const;
};
std::vector<PageNode> list_page_nodes(const pdf::CosDocument& document);

int page_rotation(const pdf::CosDictionary& page, const pdf::CosDocument& document);
Rect page_box(const pdf::CosDictionary& page, const pdf::CosDocument& document);
double page_user_unit(const pdf::CosDictionary& page, const pdf::CosDocument& document);
std::pair<double, double> page_display_size(const pdf::CosDictionary& page,
                                            const pdf::CosDocument& document);
// From upright display coordinates to default user space.
Matrix page_matrix(const pdf::CosDictionary& page, const pdf::CosDocument& document);

// Fixed notation with at most four decimals, trailing zeros dropped.
std::string format_number(double x);

// The size estimate of a value that the page walk charges for inherited
// attributes.
std::uint64_t value_size_estimate(const pdf::CosObject& value);

}  // namespace varnosta::content
