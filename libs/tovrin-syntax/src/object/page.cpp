/*
 * Builds the page list from the page tree and answers questions about a page's resources, size and
 * placement. read_page_tree descends through the nodes, passing down inherited boxes, rotation and
 * a chain of resource levels, and read_page settles the final values for each page. Resource
 * lookups start at the nearest level and climb to the parents. PageTreeWalk is shared by the whole
 * descent: it holds the limits, the nodes already walked and the pages already listed, so cycles
 * and repeated entries stay bounded. The size and transform functions then work from a finished
 * page.
 */
#include "tovrin-syntax/page.hpp"

#include "pdf/page_tree_node.hpp"

#include "../process_key.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tovrin::syntax {
namespace {

double max_nan(double a, double b) { return syntax_max_ignoring_nan(a, b); }
double min_nan(double a, double b) { return syntax_min_ignoring_nan(a, b); }

// Intersects the two boxes. The upper corner is never left below the lower one, so boxes that do
// not meet give size zero: a crop from 700 to 800 on a media box from 0 to 612 gives 700 to 700. A
// NaN coordinate yields to the other box's value.
SyntaxRect clip(const SyntaxRect& crop, const SyntaxRect& media) {
  SyntaxRect r;
  r.x0 = max_nan(crop.x0, media.x0);
  r.y0 = max_nan(crop.y0, media.y0);
  r.x1 = max_nan(min_nan(crop.x1, media.x1), r.x0);
  r.y1 = max_nan(min_nan(crop.y1, media.y1), r.y0);
  return r;
}

bool usable(const SyntaxRect& r) { return box_is_usable(r.x0, r.y0, r.x1, r.y1); }

// The remainder keeps the sign of the dividend, so -90 is lifted to 270 and gives 3 turns, and 450
// gives 1. An angle that is no multiple of 90 counts as no rotation.
std::uint8_t quarter_turns(std::int32_t rotate) {
  int r = rotate % 360;
  if (r < 0) r += 360;
  switch (r) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
  }
}

// A missing category becomes an empty dictionary, which find_in_chain passes over.
SyntaxDict category(const std::optional<SyntaxDict>& dict, std::string_view key) {
  if (!dict) return {};
  return syntax_dict_get_typed<SyntaxDict>(*dict, key).value_or(SyntaxDict());
}

// Field selects the category to search, and the nearest level wins. A name whose lookup yields
// nothing at one level is sought further up, so an entry of the wrong kind does not hide a usable
// one in a parent. The raw pointers stay valid because start holds the chain.
template <typename T, typename Lookup>
std::optional<T> find_in_chain(const SyntaxResources& start, SyntaxDict SyntaxResourceLevel::*field,
                               const SyntaxName& name, Lookup lookup) {
  for (const SyntaxResourceLevel* level = start.level(); level != nullptr; level = level->parent.get()) {
    const SyntaxDict& dict = level->*field;
    if (dict.is_empty_handle()) continue;
    if (auto found = lookup(dict, name)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::size_t SyntaxResources::depth() const {
  std::size_t n = 0;
  for (const SyntaxResourceLevel* l = level_.get(); l != nullptr; l = l->parent.get()) ++n;
  return n;
}

bool box_is_usable(double x0, double y0, double x1, double y1) {
  const double w = x1 - x0;
  const double h = y1 - y0;
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return false;
  const auto wf = static_cast<float>(w);
  const auto hf = static_cast<float>(h);
  constexpr float tiny = 1.0f / 4096.0f;
  // Tested again as floats, since page sizes are computed in float: a side that is fine as a
  // double can become infinite there. Each side must also exceed 1/4096.
  return std::isfinite(wf) && std::isfinite(hf) && wf > tiny && hf > tiny;
}

namespace {

std::shared_ptr<SyntaxResourceLevel> make_level(const std::optional<SyntaxDict>& dict, SyntaxResources parent,
                                                const SyntaxContext& context) {
  auto level = std::make_shared<SyntaxResourceLevel>();
  level->context = context;
  if (dict) {
    level->ext_g_states = category(dict, "ExtGState");
    level->fonts = category(dict, "Font");
    level->color_spaces = category(dict, "ColorSpace");
    level->x_objects = category(dict, "XObject");
    level->patterns = category(dict, "Pattern");
    level->shadings = category(dict, "Shading");
    level->properties = category(dict, "Properties");
  }
  // Properties of the chain's first level are handed down unchanged through ordinary levels; a
  // level without a parent starts with its own.
  level->inherited_properties = parent.level() != nullptr ? parent.level()->inherited_properties : level->properties;
  level->parent = parent.handle();
  return level;
}

SyntaxContext context_of(const SyntaxResources& parent) {
  return parent.level() != nullptr ? parent.level()->context : SyntaxContext();
}

}  // namespace

SyntaxResources read_resources(const std::optional<SyntaxDict>& dict, SyntaxResources parent,
                               const SyntaxContext& context) {
  return SyntaxResources(make_level(dict, std::move(parent), context));
}

SyntaxResources resources_with_parent(const std::optional<SyntaxDict>& dict, SyntaxResources parent) {
  // Taken before the parent is moved into the call below; afterwards the parent may be empty and
  // its context gone.
  const SyntaxContext context = context_of(parent);
  return read_resources(dict, std::move(parent), context);
}

// Adds a level for a page or tree node. With a Resources entry the node uses its own properties,
// even when that entry is no dictionary and they are empty; without one it takes over its
// parent's. Either way the result also becomes what later levels inherit, replacing the value
// make_level took from the parent.
SyntaxResources resources_for_node(bool has_resources, const std::optional<SyntaxDict>& dict,
                                   SyntaxResources parent) {
  // Copied first, because the parent is moved away two statements later.
  const SyntaxDict parent_properties = parent.level() != nullptr ? parent.level()->properties : SyntaxDict();
  const SyntaxContext context = context_of(parent);
  auto level = make_level(has_resources ? dict : std::nullopt, std::move(parent), context);
  const SyntaxDict properties = has_resources ? level->properties : parent_properties;
  level->properties = properties;
  level->inherited_properties = properties;
  return SyntaxResources(std::move(level));
}

// Differs from resources_for_node in two ways: without a Resources entry it takes the parent's
// inherited properties, not the parent's own, and it leaves inherited_properties as make_level set
// it.
SyntaxResources resources_lookup_properties(bool has_resources, const std::optional<SyntaxDict>& dict,
                                            SyntaxResources parent) {
  const SyntaxDict parent_inherited =
      parent.level() != nullptr ? parent.level()->inherited_properties : SyntaxDict();
  const SyntaxContext context = context_of(parent);
  auto level = make_level(has_resources ? dict : std::nullopt, std::move(parent), context);
  if (!has_resources) level->properties = parent_inherited;
  return SyntaxResources(std::move(level));
}

std::optional<SyntaxObject> resources_level_lookup(const SyntaxDict& dict, const SyntaxName& name) {
  return syntax_dict_get_typed<SyntaxObject>(dict, name.text());
}

std::optional<SyntaxDict> resources_level_lookup_dict(const SyntaxDict& dict, const SyntaxName& name) {
  return syntax_dict_get_typed<SyntaxDict>(dict, name.text());
}

std::optional<SyntaxDict> resources_find_in_chain_a(const SyntaxResources& level, const SyntaxName& name) {
  return find_in_chain<SyntaxDict>(level, &SyntaxResourceLevel::ext_g_states, name, resources_level_lookup_dict);
}
std::optional<SyntaxDict> resources_find_in_chain_b(const SyntaxResources& level, const SyntaxName& name) {
  return find_in_chain<SyntaxDict>(level, &SyntaxResourceLevel::fonts, name, resources_level_lookup_dict);
}
// Returns an untyped object because a color space may be a name or an array; patterns and shadings
// below are likewise dictionaries or streams.
std::optional<SyntaxObject> resources_get_typed_c(const SyntaxResources& level, const SyntaxName& name) {
  return find_in_chain<SyntaxObject>(level, &SyntaxResourceLevel::color_spaces, name, resources_level_lookup);
}
std::optional<SyntaxStream> resources_find_stream(const SyntaxResources& level, const SyntaxName& name) {
  return find_in_chain<SyntaxStream>(level, &SyntaxResourceLevel::x_objects, name,
                                     [](const SyntaxDict& d, const SyntaxName& n) {
                                       return syntax_dict_get_typed<SyntaxStream>(d, n.text());
                                     });
}
std::optional<SyntaxObject> resources_get_typed_a(const SyntaxResources& level, const SyntaxName& name) {
  return find_in_chain<SyntaxObject>(level, &SyntaxResourceLevel::patterns, name, resources_level_lookup);
}
std::optional<SyntaxObject> resources_get_typed_b(const SyntaxResources& level, const SyntaxName& name) {
  return find_in_chain<SyntaxObject>(level, &SyntaxResourceLevel::shadings, name, resources_level_lookup);
}

// Each box is taken from the page, then from the inherited values, then from a default, and an
// unusable box counts as absent. With require_contents a dictionary without Contents gives
// nothing.
std::optional<SyntaxPage> read_page(const SyntaxDict& dict, const PageInheritance& inherited, SyntaxResources parent,
                                    bool require_contents) {
  if (require_contents && !syntax_dict_contains(dict, "Contents")) return std::nullopt;
  SyntaxPage page;
  const SyntaxRect letter{0, 0, 612, 792};
  auto own_media = syntax_dict_get_typed<SyntaxRect>(dict, "MediaBox");
  if (own_media && usable(*own_media)) {
    page.media_box = *own_media;
  } else if (inherited.media_box && usable(*inherited.media_box)) {
    page.media_box = *inherited.media_box;
  } else {
    page.media_box = letter;
  }
  auto own_crop = syntax_dict_get_typed<SyntaxRect>(dict, "CropBox");
  // The media box must be settled by now, because a crop box is judged by its overlap with it. The
  // crop box is stored unclipped, so later users have to intersect it again, as page_base_size
  // does.
  if (own_crop && usable(clip(*own_crop, page.media_box))) {
    page.crop_box = *own_crop;
  } else if (inherited.crop_box && usable(clip(*inherited.crop_box, page.media_box))) {
    page.crop_box = *inherited.crop_box;
  } else {
    page.crop_box = page.media_box;
  }
  auto rotate = syntax_dict_get_typed<std::int32_t>(dict, "Rotate");
  if (!rotate) rotate = inherited.rotate;
  page.rotation = quarter_turns(rotate.value_or(0));
  auto unit = syntax_dict_get_typed<double>(dict, "UserUnit");
  // A unit below 1, or NaN, fails the comparison and gives 1; larger units are capped at 75000.
  page.user_unit = (unit && *unit >= 1) ? static_cast<float>(std::min(*unit, 75000.0)) : 1.0f;
  // Read here because the parent is moved away when the resources are built below.
  page.context = parent.level() != nullptr ? parent.level()->context : SyntaxContext();
  const bool has_resources = syntax_dict_contains(dict, "Resources");
  page.resources = resources_for_node(has_resources, syntax_dict_get_typed<SyntaxDict>(dict, "Resources"),
                                      std::move(parent));
  page.dict = dict;
  return page;
}

// Packs the fields one behind the other and hashes those bytes, so that padding inside the key
// cannot make equal keys hash differently. The level counts by its address, not by its contents.
std::size_t PageTreeWalk::ListedKeyHash::operator()(const ListedKey& key) const {
  const auto level = reinterpret_cast<std::uintptr_t>(key.second);
  char packed[sizeof key.first.number + sizeof key.first.generation + sizeof level];
  std::memcpy(packed, &key.first.number, sizeof key.first.number);
  std::memcpy(packed + sizeof key.first.number, &key.first.generation, sizeof key.first.generation);
  std::memcpy(packed + sizeof key.first.number + sizeof key.first.generation, &level, sizeof level);
  return hash_bytes({packed, sizeof packed});
}

// Appends the pages below node in document order. Boxes, rotation and resources come by value, so
// what one subtree inherits does not leak into its siblings. False means the node was refused or a
// limit was hit; walk.exceeded tells the two apart, and pages found before that stay in the list.
bool read_page_tree(const SyntaxDict& node, std::vector<SyntaxPage>& pages, PageInheritance inherited,
                    SyntaxResources parent, PageTreeWalk& walk, std::uint32_t depth) {
  if (walk.exceeded) return false;
  if (depth > max_page_tree_depth) return false;
  if (auto id = node.context().current_object()) {
    // Entering an object a second time is refused, which ends cycles and keeps a shared subtree
    // from being walked again.
    if (!walk.visited_nodes.insert(*id).second) return false;
  }
  // A node's own value replaces the inherited one as it stands; whether a box is usable is judged
  // later in read_page.
  if (auto media = syntax_dict_get_typed<SyntaxRect>(node, "MediaBox")) inherited.media_box = *media;
  if (auto crop = syntax_dict_get_typed<SyntaxRect>(node, "CropBox")) inherited.crop_box = *crop;
  if (auto rotate = syntax_dict_get_typed<std::int32_t>(node, "Rotate")) inherited.rotate = *rotate;
  const bool has_resources = syntax_dict_contains(node, "Resources");
  SyntaxResources level = resources_for_node(has_resources, syntax_dict_get_typed<SyntaxDict>(node, "Resources"),
                                             std::move(parent));
  std::optional<SyntaxArray> kids;
  std::vector<PageTreeWalk::KidsEntry>* entries = nullptr;
  const auto kids_ref = syntax_dict_get_ref_entry(node, "Kids");
  if (kids_ref) {
    // An array on the path to this node would not resolve (a cycle).
    if (node.context().has_visited(*kids_ref)) return false;
    if (auto known = walk.kids_arrays.find(*kids_ref); known != walk.kids_arrays.end()) {
      kids = known->second.array;
      // This pointer is held while nested calls may add arrays to the map, so the map must keep
      // its elements in place when it grows.
      entries = &known->second.entries;
    }
  }
  if (!kids) {
    kids = syntax_dict_get_typed<SyntaxArray>(node, "Kids");
    if (!kids) return false;
    // The first node to list an array walks it without keeping its entries:
    // they are kept from the second on, for an array that is shared.
    if (kids_ref) walk.kids_arrays.emplace(*kids_ref, PageTreeWalk::KidsArray{*kids, {}});
  }
  SyntaxArrayIter iter(*kids);
  // The entries of a shared array are met in the same order by every node
  // that lists it; an entry is used only where the walk stands where it did
  // when the entry was read. Entries are reached by index: a node below may
  // walk the same array and lengthen the list.
  for (std::size_t index = 0;; ++index) {
    // Counts each step over the whole walk, including the one that finds the end, so a node with
    // three kids uses four. Entries that turn out to be no node count too, which bounds the work
    // and not just the pages.
    if (++walk.kids_examined > walk.max_kids) {
      walk.exceeded = true;
      return false;
    }
    const bool stored =
        entries != nullptr && index < entries->size() && (*entries)[index].from == iter.reader.position;
    PageTreeWalk::KidsEntry here;
    if (stored) {
      here = (*entries)[index];
      // Goes straight to where at_end left the reader when the entry was first read.
      iter.reader.position = here.start;
    } else {
      here.from = iter.reader.position;
      here.at_end = iter.at_end();
      here.start = iter.reader.position;
      if (!here.at_end) {
        // The reference is read on a copy, because the typed read further down must start at the
        // entry itself.
        SyntaxReader probe = iter.reader;
        here.reference = syntax_read_reference(probe);
        here.after_reference = probe.position;
      }
      // Appended only when the index is the next free one, so that an entry's place in the list
      // matches its place in the array.
      if (entries != nullptr && index == entries->size()) entries->push_back(here);
    }
    const std::optional<ObjectId> reference = here.reference;
    if (!here.at_end) {
      if (here.walked || (reference && walk.visited_nodes.contains(*reference))) {
        // A node walked already: reading it again would only refuse it.
        if (entries != nullptr && index < entries->size() && (*entries)[index].from == here.from) {
          (*entries)[index].walked = true;
        }
        iter.reader.position = here.after_reference;
        continue;
      }
      if (reference) {
        // The level is made anew for each call, so its address also stands for the inherited boxes
        // and rotation. A hit thus means the same page listed twice by this node, as in [5 0 R 5 0
        // R], and the finished page can be copied. The copy counts toward max_pages like any
        // other.
        auto seen = walk.listed.find({*reference, level.level()});
        if (seen != walk.listed.end()) {
          if (pages.size() >= walk.max_pages) {
            walk.exceeded = true;
            return false;
          }
          iter.reader.position = here.after_reference;
          SyntaxPage again = pages[seen->second];
          pages.push_back(std::move(again));
          continue;
        }
      }
    }
    auto kid = syntax_array_next_typed<SyntaxDict>(iter);
    if (!kid) {
      // What is no node (a null, a number, a missing object) is passed over.
      if (here.at_end) break;
      continue;
    }
    const auto type = syntax_dict_get_typed<SyntaxName>(*kid, "Type");
    // The decision weighs both facts, as a dictionary may carry Kids and still call itself a Page.
    if (varnosta::pdf::is_page_tree_inner_node(syntax_dict_contains(*kid, "Kids"),
                                               type && type->text() == "Page")) {
      // The result is dropped on purpose: a refused subtree must not cost the remaining kids, and
      // only an exceeded limit ends the whole walk.
      read_page_tree(*kid, pages, inherited, level, walk, depth + 1);
      if (walk.exceeded) return false;
      continue;
    }
    if (pages.size() >= walk.max_pages) {
      walk.exceeded = true;
      return false;
    }
    // Passes false so that a page without Contents still takes its place in the list and the later
    // pages keep their numbers.
    if (auto page = read_page(*kid, inherited, level, false)) {
      // The size before the append is the index the page is about to get. Pages must not be
      // removed or reordered during the walk: the index would go wrong, and it is the stored page
      // that keeps the level alive whose address is in the key.
      if (reference) walk.listed.emplace(std::pair(*reference, level.level()), pages.size());
      pages.push_back(std::move(*page));
    }
  }
  return true;
}

// Size in user space before rotation and scaling. A visible box with a side of 1/4096 or less
// falls back to 612 by 792.
std::pair<float, float> page_base_size(const SyntaxPage& page) {
  const SyntaxRect box = clip(page.crop_box, page.media_box);
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;
  constexpr float tiny = 1.0f / 4096.0f;
  if (std::fabs(static_cast<float>(w)) <= tiny || std::fabs(static_cast<float>(h)) <= tiny) return {612.0f, 792.0f};
  // The smallest side that still renders as one unit. With a user unit of 2 this is 0.5, so a box
  // 0.25 wide is widened to 0.5 and renders 1 wide.
  float m = 1.0f / page.user_unit;
  if (!std::isnan(m) && !std::isinf(m) && page.user_unit * m < 1.0f) {
    // Rounding can leave the product just below 1; the next larger float makes up for it.
    m = std::nextafter(m, std::numeric_limits<float>::infinity());
  }
  return {static_cast<float>(max_nan(w, m)), static_cast<float>(max_nan(h, m))};
}

// Scales by the user unit and swaps the sides for an odd number of quarter turns: 612 by 792 with
// unit 2 gives 1224 by 1584, or 1584 by 1224 when turned by 90 degrees.
std::pair<float, float> page_render_size(const SyntaxPage& page) {
  const auto [w, h] = page_base_size(page);
  const float rw = w * page.user_unit;
  const float rh = h * page.user_unit;
  if (page.rotation == 1 || page.rotation == 3) return {rh, rw};
  return {rw, rh};
}

// Maps user space, where y grows upward, to a rendered page with its origin at the top left and y
// growing downward. The six numbers are a, b, c, d, e, f in x' = ax + cy + e and y' = bx + dy + f.
std::array<double, 6> page_initial_transform(const SyntaxPage& page) {
  const double u = page.user_unit;
  const double x0 = max_nan(page.crop_box.x0, page.media_box.x0);
  const double y0 = max_nan(page.crop_box.y0, page.media_box.y0);
  // The scaled height before rotation; page_render_size returns swapped sides for quarter turns,
  // so it cannot be taken from there.
  const double h = static_cast<double>(page_base_size(page).second * page.user_unit);
  const auto [rw, rh] = page_render_size(page);
  switch (page.rotation) {
    case 1:
      // The lower left corner of the visible box lands at (0, 0), the top left, as a clockwise
      // quarter turn requires.
      return {0, u, u, 0, -u * y0, -u * x0};
    case 2:
      return {-u, 0, 0, u, u * x0 + rw, -u * y0};
    case 3:
      // In this case rh is the scaled width, since the sides are swapped, so the lower left corner
      // lands at the bottom right.
      return {0, -u, -u, 0, u * y0 + h, u * x0 + rh};
    default:
      // For a 612 by 792 page at the origin with unit 1 this is {1, 0, 0, -1, 0, 792}: the point
      // (0, 0) goes to (0, 792) and (0, 792) goes to (0, 0).
      return {u, 0, 0, -u, -u * x0, u * y0 + h};
  }
}

}  // namespace tovrin::syntax
