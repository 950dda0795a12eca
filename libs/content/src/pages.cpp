#include "content/pages.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace varnosta::content {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

constexpr std::array<std::string_view, 4> inheritable = {"Resources", "MediaBox", "CropBox",
                                                         "Rotate"};

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t estimate(const CosObject& value, unsigned depth) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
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

struct Slot {
  SharedObject holder;  // the node that holds the value
  std::uint64_t size = 0;
};

struct Frame {
  SharedObject holder;   // an array, or a dictionary whose Kids is read
  std::size_t next = 0;
  std::array<Slot, 4> slots;
};

const pdf::CosArray* frame_kids(const Frame& frame) {
  if (!frame.holder) return nullptr;
  if (const auto* a = frame.holder->as_array()) return a;
  if (const CosDictionary* d = frame.holder->dictionary_or_stream_dict()) {
    if (const CosObject* kids = d->get("Kids")) return kids->as_array();
  }
  return nullptr;
}

struct IdHash {
  std::size_t operator()(const CosObjectId& id) const noexcept { return hash(id); }
  pdf::CosObjectIdHash hash;
};

std::optional<double> resolved_number(const CosObject* value, const pdf::CosDocument& document) {
  if (value == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *value);
  if (const auto* i = held->as_integer()) return static_cast<double>(*i);
  if (const auto* r = held->as_real()) return *r;
  return std::nullopt;
}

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
  return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
              std::max(v[1], v[3])};
}

// max and min where a NaN operand never wins.
double max_of(double a, double b) { return std::isnan(b) || a >= b ? a : b; }
double min_of(double a, double b) { return std::isnan(b) || a <= b ? a : b; }

enum class WalkMode : std::uint8_t { Ids, Copies, Nodes };

// The walk of the page tree: entries with copies, with ids only, or (into
// `nodes`) with the nodes that hold the inherited attributes.
std::vector<PageEntry> walk_pages(const pdf::CosDocument& document, WalkMode mode,
                                  std::vector<PageNode>* nodes = nullptr, bool* cut_off = nullptr) {
  const bool copy = mode == WalkMode::Copies;
  std::vector<PageEntry> pages;
  const auto root_ref = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root_ref) return pages;
  SharedObject root = pdf::get_object(document, root_ref->number, root_ref->generation);
  const CosDictionary* catalog = root->dictionary_or_stream_dict();
  if (catalog == nullptr) return pages;
  const auto pages_ref = pdf::dict_get_reference(*catalog, "Pages");
  if (!pages_ref) return pages;

  std::vector<Frame> stack;
  stack.push_back(Frame{pdf::share_object(CosObject::array({CosObject(*pages_ref)})), 0, {}});
  std::unordered_set<CosObjectId, IdHash> visited;
  std::uint64_t budget = page_list_copy_budget;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const pdf::CosArray* kids = frame_kids(top);
    if (kids == nullptr || top.next >= kids->size()) {
      stack.pop_back();
      continue;
    }
    const CosObject& kid = (*kids)[top.next++];
    const auto* ref = kid.as_reference();
    if (ref == nullptr) continue;
    if (visited.size() > page_list_node_limit - 1) {
      if (cut_off != nullptr) *cut_off = true;
      break;
    }
    if (!visited.insert(*ref).second) continue;
    SharedObject node = pdf::get_object(document, ref->number, ref->generation);
    const CosDictionary* dict = node->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    std::array<Slot, 4> slots = top.slots;
    for (std::size_t i = 0; i < inheritable.size(); ++i) {
      if (const CosObject* v = dict->get(inheritable[i])) slots[i] = Slot{node, copy ? estimate(*v, 0) : 0};
    }
    const auto type = pdf::dict_get_name(*dict, "Type");
    const CosObject* node_kids = dict->get("Kids");
    const bool tree_node = type == "Pages" || (node_kids != nullptr && type != "Page");
    if (tree_node) {
      if (node_kids == nullptr) continue;
      if (node_kids->as_array() != nullptr) {
        stack.push_back(Frame{node, 0, slots});
      } else if (const auto* kids_ref = node_kids->as_reference()) {
        SharedObject loaded = pdf::get_object(document, kids_ref->number, kids_ref->generation);
        stack.push_back(Frame{loaded, 0, slots});
      }
      continue;
    }
    if (mode == WalkMode::Nodes) {
      PageNode page{*ref, {}};
      for (std::size_t i = 0; i < inheritable.size(); ++i) {
        page.holders[i] = slots[i].holder;
        page.inherited_from_ancestor[i] = slots[i].holder && dict->get(inheritable[i]) == nullptr;
      }
      nodes->push_back(std::move(page));
      continue;
    }
    if (!copy) {
      pages.push_back(PageEntry{{}, *ref});
      continue;
    }
    PageEntry entry{pdf::clone_dict_entries(*dict), *ref};
    bool out_of_budget = false;
    for (std::size_t i = 0; i < inheritable.size(); ++i) {
      if (entry.dictionary.get(inheritable[i]) != nullptr || !slots[i].holder) continue;
      if (slots[i].size > budget) {
        out_of_budget = true;
        break;
      }
      budget -= slots[i].size;
      const CosDictionary* holder = slots[i].holder->dictionary_or_stream_dict();
      const CosObject* value = holder != nullptr ? holder->get(inheritable[i]) : nullptr;
      if (value != nullptr) {
        pdf::dict_set(entry.dictionary, std::string(inheritable[i]), pdf::clone_object(*value));
      }
    }
    if (out_of_budget) break;
    pages.push_back(std::move(entry));
  }
  return pages;
}

}  // namespace

std::uint64_t value_size_estimate(const CosObject& value) { return estimate(value, 0); }

std::vector<PageEntry> list_pages(const pdf::CosDocument& document) {
  return walk_pages(document, WalkMode::Copies);
}

std::vector<CosObjectId> list_page_ids(const pdf::CosDocument& document) {
  std::vector<CosObjectId> ids;
  for (const PageEntry& entry : walk_pages(document, WalkMode::Ids)) ids.push_back(entry.id);
  return ids;
}

bool page_list_cut_off(const pdf::CosDocument& document) {
  bool cut_off = false;
  walk_pages(document, WalkMode::Ids, nullptr, &cut_off);
  return cut_off;
}

std::vector<PageNode> list_page_nodes(const pdf::CosDocument& document) {
  std::vector<PageNode> nodes;
  walk_pages(document, WalkMode::Nodes, &nodes);
  return nodes;
}

const CosObject* PageNode::inherited(std::string_view key) const {
  for (std::size_t i = 0; i < inheritable_page_attributes.size(); ++i) {
    if (inheritable_page_attributes[i] != key) continue;
    if (!holders[i]) return nullptr;
    const CosDictionary* dict = holders[i]->dictionary_or_stream_dict();
    return dict != nullptr ? dict->get(key) : nullptr;
  }
  return nullptr;
}

bool PageNode::from_ancestor(std::string_view key) const {
  for (std::size_t i = 0; i < inheritable_page_attributes.size(); ++i) {
    if (inheritable_page_attributes[i] == key) return inherited_from_ancestor[i];
  }
  return false;
}

int page_rotation(const CosDictionary& page, const pdf::CosDocument& document) {
  const CosObject* value = page.get("Rotate");
  if (value == nullptr) return 0;
  SharedObject held = pdf::resolve_object(document, *value);
  std::int64_t r = 0;
  if (const auto* i = held->as_integer()) {
    r = *i % 360;
  } else if (const auto* d = held->as_real();
             d != nullptr && std::isfinite(*d) && std::fabs(*d) < 9e18 && *d == std::trunc(*d)) {
    r = static_cast<std::int64_t>(*d) % 360;
  } else {
    return 0;
  }
  if (r < 0) r += 360;
  return r % 90 == 0 ? static_cast<int>(r) : 0;
}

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
    if (cut.x1 > cut.x0 && cut.y1 > cut.y0) return cut;
  }
  return media;
}

double page_user_unit(const CosDictionary& page, const pdf::CosDocument& document) {
  auto u = resolved_number(page.get("UserUnit"), document);
  if (!u || !(*u >= 1)) return 1;
  return std::min(*u, 75000.0);
}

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
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

}  // namespace varnosta::content
