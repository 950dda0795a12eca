/*
 * Lists the pages of a document and reads their geometry. A single walk, steered by a mode, yields
 * page copies, ids, or nodes with the holders of inherited attributes, or just finds out whether a
 * limit cuts the list short. The geometry functions combine rotation, box and user unit into a
 * display size and a matrix. They look only at the dictionary they are given, so inherited
 * attributes must already be in it, as in the entries list_pages returns.
 */
#include "content/pages.hpp"

#include "pdf/page_tree_walk.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace varnosta::content {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

// The walk stores holders by position in this array, while PageNode looks them up by position in
// `inheritable_page_attributes`, so the two must keep the same order.
constexpr std::array<std::string_view, 4> inheritable = {"Resources", "MediaBox", "CropBox",
                                                         "Rotate"};

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Rough cost of a deep copy, 56 per value plus the bytes of strings, names and keys. The box [0 0
// 612 792] costs 5 * 56 = 280.
std::uint64_t estimate(const CosObject& value, unsigned depth) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Ends the recursion on deep nesting; the saturating sums keep the result at the maximum all the
  // way up.
  if (depth > 256) return most;
  std::uint64_t total = 56;
  if (const auto* s = value.as_string()) return add_sat(total, s->bytes.size());
  if (const auto* n = value.as_name()) return add_sat(total, n->bytes.size());
  if (const auto* a = value.as_array()) {
    for (const auto& e : *a) total = add_sat(total, estimate(e, depth + 1));
    return total;
  }
  if (const CosDictionary* d = value.dictionary_or_stream_dict()) {
    for (const auto& e : d->entries()) {
      total = add_sat(add_sat(total, e.key.size()), estimate(e.value, depth + 1));
    }
  }
  return total;
}

// Follows a reference if there is one and accepts integers and reals. A missing value and one of
// another type both give nullopt.
std::optional<double> resolved_number(const CosObject* value, const pdf::CosDocument& document) {
  if (value == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *value);
  if (const auto* i = held->as_integer()) return static_cast<double>(*i);
  if (const auto* r = held->as_real()) return *r;
  return std::nullopt;
}

// Needs exactly four finite numbers, each of which may itself be a reference; otherwise there is
// no rectangle at all.
std::optional<Rect> read_rect(const CosObject* value, const pdf::CosDocument& document) {
  if (value == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *value);
  const auto* a = held->as_array();
  if (a == nullptr || a->size() != 4) return std::nullopt;
  double v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = resolved_number(&(*a)[i], document);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    v[i] = *n;
  }
  // The array may name any two opposite corners: [612 792 0 0] comes out as 0, 0, 612, 792.
  return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
              std::max(v[1], v[3])};
}

// max and min where a NaN operand never wins.
double max_of(double a, double b) { return std::isnan(b) || a >= b ? a : b; }
double min_of(double a, double b) { return std::isnan(b) || a <= b ? a : b; }

// Ids, Copies and Nodes list; Budget only charges the copies, for
// page_list_cut.
enum class WalkMode : std::uint8_t { Ids, Copies, Nodes, Budget };

// The walk of the page tree (each page object once, in the order of its
// first listing): entries with copies, with ids only, or (into `nodes`)
// with the nodes that hold the inherited attributes.
std::vector<PageEntry> walk_pages(const pdf::CosDocument& document, WalkMode mode,
                                  std::vector<PageNode>* nodes = nullptr,
                                  PageListCut* cut = nullptr, const PageListLimits& limits = {}) {
  // Budget takes the same charging path as Copies, so both stop at the same page for the same
  // limits.
  const bool copy = mode == WalkMode::Copies || mode == WalkMode::Budget;
  std::vector<PageEntry> pages;
  pdf::PageTreeWalker walker(
      document, pdf::PageTreeLimits{std::numeric_limits<std::uint64_t>::max(), limits.nodes});
  // The estimated size of each inherited value copied, by holder.
  std::unordered_map<const CosObject*, std::uint64_t> sizes;
  std::uint64_t budget = limits.copy_budget;
  bool out_of_budget = false;
  while (auto step = walker.next()) {
    // A page written inside a Kids array has no object to edit, and a page
    // listed again is the same object.
    if (!step->id || step->again) continue;
    const CosDictionary* dict = step->page->dictionary_or_stream_dict();
    std::array<SharedObject, 4> holders;
    std::vector<SharedObject> path = walker.path();
    path.push_back(step->page);
    // The page comes last in the path and later nodes overwrite earlier ones, so the nearest
    // holder wins. This relies on the walker giving the ancestors from the root down.
    for (const SharedObject& node : path) {
      const CosDictionary* d = node->dictionary_or_stream_dict();
      for (std::size_t i = 0; i < inheritable.size(); ++i) {
        if (d->get(inheritable[i]) != nullptr) holders[i] = node;
      }
    }
    // The nodes are shared, not copied, so nothing is charged to the budget. `nodes` must not be
    // null in this mode.
    if (mode == WalkMode::Nodes) {
      PageNode page{*step->id, {}};
      for (std::size_t i = 0; i < inheritable.size(); ++i) {
        page.holders[i] = holders[i];
        // True only if the attribute exists and the page itself lacks it.
        page.inherited_from_ancestor[i] = holders[i] && dict->get(inheritable[i]) == nullptr;
      }
      nodes->push_back(std::move(page));
      continue;
    }
    if (!copy) {
      pages.push_back(PageEntry{{}, *step->id});
      continue;
    }
    const bool keep = mode == WalkMode::Copies;
    PageEntry entry{keep ? pdf::clone_dict_entries(*dict) : CosDictionary{}, *step->id};
    for (std::size_t i = 0; i < inheritable.size(); ++i) {
      // The page's own attributes came with the clone and are not charged; only values from an
      // ancestor are.
      if (dict->get(inheritable[i]) != nullptr || !holders[i]) continue;
      const CosObject* value = holders[i]->dictionary_or_stream_dict()->get(inheritable[i]);
      // A value is measured once but charged for each page that inherits it: resources estimated
      // at 1000 cost 3000 over three pages.
      auto [at, fresh] = sizes.try_emplace(value, 0);
      if (fresh) at->second = estimate(*value, 0);
      if (at->second > budget) {
        out_of_budget = true;
        // Leaves only the attribute loop; the check after it ends the walk before the incomplete
        // page is added.
        break;
      }
      budget -= at->second;
      if (keep)
        pdf::dict_set(entry.dictionary, std::string(inheritable[i]), pdf::clone_object(*value));
    }
    if (out_of_budget) break;
    if (keep) pages.push_back(std::move(entry));
  }
  // The budget is asked first, as running out of it ends the loop whatever the walker reports.
  if (cut != nullptr) {
    *cut = out_of_budget      ? PageListCut::CopyBudget
           : walker.cut_off() ? PageListCut::Nodes
                              : PageListCut::None;
  }
  return pages;
}

}  // namespace

std::uint64_t value_size_estimate(const CosObject& value) { return estimate(value, 0); }

// Uses the default limits and doesn't tell whether the list was cut; the overload below does.
std::vector<PageEntry> list_pages(const pdf::CosDocument& document) {
  return walk_pages(document, WalkMode::Copies);
}

std::vector<PageEntry> list_pages(const pdf::CosDocument& document, const PageListLimits& limits,
                                  PageListCut& cut) {
  return walk_pages(document, WalkMode::Copies, nullptr, &cut, limits);
}

// Charges the copies without making them, so the answer costs a walk but no cloned dictionaries.
PageListCut page_list_cut(const pdf::CosDocument& document, const PageListLimits& limits) {
  PageListCut cut = PageListCut::None;
  walk_pages(document, WalkMode::Budget, nullptr, &cut, limits);
  return cut;
}

std::string page_list_cut_text(PageListCut cut, const PageListLimits& limits) {
  switch (cut) {
    case PageListCut::None:
      return {};
    case PageListCut::Nodes:
      return fmt::format(
          "the page tree lists more than {} nodes and pages, more than the page list reads",
          limits.nodes);
    case PageListCut::CopyBudget:
      return fmt::format(
          "the pages inherit more than {} bytes of attributes (resources, boxes) in all, more than "
          "the page list "
          "copies",
          limits.copy_budget);
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::vector<CosObjectId> list_page_ids(const pdf::CosDocument& document) {
  std::vector<CosObjectId> ids;
  for (const PageEntry& entry : walk_pages(document, WalkMode::Ids)) ids.push_back(entry.id);
  return ids;
}

// The Ids mode charges no budget, so the node limit is the only cut that can show up here.
bool page_list_cut_off(const pdf::CosDocument& document) {
  PageListCut cut = PageListCut::None;
  walk_pages(document, WalkMode::Ids, nullptr, &cut);
  return cut == PageListCut::Nodes;
}

std::vector<PageNode> list_page_nodes(const pdf::CosDocument& document) {
  std::vector<PageNode> nodes;
  walk_pages(document, WalkMode::Nodes, &nodes);
  return nodes;
}

// The pointer leads into the holder's dictionary, so it must not outlive that holder. Null stands
// for an unknown key as well as for an attribute found nowhere on the path.
const CosObject* PageNode::inherited(std::string_view key) const {
  for (std::size_t i = 0; i < inheritable_page_attributes.size(); ++i) {
    if (inheritable_page_attributes[i] != key) continue;
    if (!holders[i]) return nullptr;
    const CosDictionary* dict = holders[i]->dictionary_or_stream_dict();
    return dict != nullptr ? dict->get(key) : nullptr;
  }
  return nullptr;
}

// False also for an unknown key and for an attribute that is missing altogether.
bool PageNode::from_ancestor(std::string_view key) const {
  for (std::size_t i = 0; i < inheritable_page_attributes.size(); ++i) {
    if (inheritable_page_attributes[i] == key) return inherited_from_ancestor[i];
  }
  return false;
}

// Returns 0, 90, 180 or 270: -90 becomes 270, 450 becomes 90, and 45 becomes 0. A real counts if
// it is whole, such as 90.0.
int page_rotation(const CosDictionary& page, const pdf::CosDocument& document) {
  const CosObject* value = page.get("Rotate");
  if (value == nullptr) return 0;
  SharedObject held = pdf::resolve_object(document, *value);
  std::int64_t r = 0;
  if (const auto* i = held->as_integer()) {
    r = *i % 360;
  } else if (const auto* d = held->as_real();
             d != nullptr && std::isfinite(*d) && std::fabs(*d) < 9e18 && *d == std::trunc(*d)) {
    // The bound of 9e18 tested above lies within the 64-bit range, without which this cast would
    // be undefined.
    r = static_cast<std::int64_t>(*d) % 360;
  } else {
    return 0;
  }
  // The remainder keeps the sign of the dividend, so -90 is still -90 at this point.
  if (r < 0) r += 360;
  return r % 90 == 0 ? static_cast<int>(r) : 0;
}

// The crop box clipped to the media box. A missing, malformed or too thin MediaBox is replaced by
// 612 by 792.
Rect page_box(const CosDictionary& page, const pdf::CosDocument& document) {
  constexpr double smallest = 0.000244140625;
  Rect media{0, 0, 612, 792};
  if (auto m = read_rect(page.get("MediaBox"), document);
      m && m->x1 - m->x0 > smallest && m->y1 - m->y0 > smallest) {
    media = *m;
  }
  if (auto crop = read_rect(page.get("CropBox"), document)) {
    Rect cut{max_of(crop->x0, media.x0), max_of(crop->y0, media.y0), min_of(crop->x1, media.x1),
             min_of(crop->y1, media.y1)};
    // A crop of [-10 -10 300 900] on the default media gives 0, 0, 300, 792. One that lies wholly
    // outside leaves nothing, and the media box is used instead.
    if (cut.x1 > cut.x0 && cut.y1 > cut.y0) return cut;
  }
  return media;
}

double page_user_unit(const CosDictionary& page, const pdf::CosDocument& document) {
  auto u = resolved_number(page.get("UserUnit"), document);
  // Written as a negated comparison so that NaN falls back to 1 too, like values below 1.
  if (!u || !(*u >= 1)) return 1;
  return std::min(*u, 75000.0);
}

// Width and height as shown, after rotation: a 612 by 792 box with a user unit of 2 and rotation
// 90 gives 1584 by 1224.
std::pair<double, double> page_display_size(const CosDictionary& page,
                                            const pdf::CosDocument& document) {
  const Rect box = page_box(page, document);
  const double u = page_user_unit(page, document);
  const double w = (box.x1 - box.x0) * u;
  const double h = (box.y1 - box.y0) * u;
  const int rotation = page_rotation(page, document);
  if (rotation == 90 || rotation == 270) return {h, w};
  return {w, h};
}

// Maps points of the upright displayed page, origin at its lower left, back to the page's own
// space. At rotation 90 the origin lands on (x1, y0), and moving right in the display moves up the
// page.
Matrix page_matrix(const CosDictionary& page, const pdf::CosDocument& document) {
  const Rect box = page_box(page, document);
  const double u = page_user_unit(page, document);
  Matrix m;
  switch (page_rotation(page, document)) {
    case 90: m = {0, 1, -1, 0, box.x1, box.y0}; break;
    case 180: m = {-1, 0, 0, -1, box.x1, box.y1}; break;
    case 270: m = {0, -1, 1, 0, box.x0, box.y1}; break;
    default: m = {1, 0, 0, 1, box.x0, box.y0}; break;
  }
  // Display lengths include the user unit, so they shrink on the way back. The offsets e and f are
  // already in page units and stay as they are.
  if (u != 1) {
    m.a /= u;
    m.b /= u;
    m.c /= u;
    m.d /= u;
  }
  return m;
}

std::string format_number(double x) {
  if (std::fabs(x) < 1e-9) x = 0;
  std::string text = fmt::format("{:.4f}", x);
  // Zeros go first, then the point: 10.0000 becomes "10." and then "10", the point having kept the
  // zero of 10 from being stripped.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A small negative such as -0.00001 passes the test at the top, prints as -0.0000 and is trimmed
  // to "-0".
  if (text == "-0") text = "0";
  return text;
}

}  // namespace varnosta::content
