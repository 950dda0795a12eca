#include "organize/outline.hpp"

#include "organize/xmp.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "pdf/text_string.hpp"

#include <cmath>
#include <limits>

namespace varnosta::organize {
namespace {

using namespace detail;

OutlineError outline_pdf(pdf::PdfError error) { return OutlineError::from_pdf(std::move(error)); }

CosObject ref(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

// Whether a bookmark's Count is an integer greater than 0.
bool is_open(const pdf::CosDocument& document, const CosDictionary& dict) {
  const Held count = resolve_entry(document, dict, "Count");
  const std::optional<std::int64_t> value = count ? pdf::object_as_integer(*count) : std::nullopt;
  return value && *value > 0;
}

bool is_open(const pdf::CosDocument& document, CosObjectId id) {
  const SharedObject object = load(document, id);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  return dict != nullptr && is_open(document, *dict);
}

OutlineResult<void> check_title(std::string_view title) {
  if (trim_unicode_white_space(title).empty()) return std::unexpected(OutlineError::of(OutlineErrorKind::EmptyTitle));
  return {};
}

CosObject title_string(std::string_view title) {
  return CosObject(std::in_place_type<pdf::CosString>, pdf::encode_text_string(title));
}

std::vector<CosObjectId> without(std::vector<CosObjectId> list, CosObjectId id) {
  std::erase(list, id);
  return list;
}

void insert_at(std::vector<CosObjectId>& list, std::uint64_t position, CosObjectId id) {
  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, list.size()));
  list.insert(list.begin() + at, id);
}

BookmarkPath with_index(BookmarkPath path, std::uint64_t index) {
  path.push_back(index);
  return path;
}

}  // namespace

// --- Tree helpers ------------------------------------------------------------------

std::optional<CosObjectId> outline_root_id(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return std::nullopt;
  return pdf::dict_get_reference(*catalog->dict, "Outlines");
}

std::vector<CosObjectId> list_outline_children(const pdf::CosDocument& document, CosObjectId node,
                                               ObjectIdSet& visited) {
  const SharedObject parent = load(document, node);
  const CosDictionary* parent_dict = parent->dictionary_or_stream_dict();
  if (parent_dict == nullptr) return {};
  return list_outline_children(document, *parent_dict, visited);
}

std::vector<CosObjectId> list_outline_children(const pdf::CosDocument& document,
                                               const CosDictionary& node, ObjectIdSet& visited) {
  std::vector<CosObjectId> children;
  std::optional<CosObjectId> next = pdf::dict_get_reference(node, "First");
  while (next) {
    if (already_visited(visited, *next)) break;
    const SharedObject item = load(document, *next);
    const CosDictionary* dict = item->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    children.push_back(*next);
    next = pdf::dict_get_reference(*dict, "Next");
  }
  return children;
}

std::vector<CosObjectId> outline_children_of(const pdf::CosDocument& document, CosObjectId node) {
  ObjectIdSet visited;
  visited.insert(node);
  return list_outline_children(document, node, visited);
}

OutlineResult<FoundBookmark> find_bookmark(const pdf::CosDocument& document,
                                           const BookmarkPath& path) {
  const std::optional<CosObjectId> root = outline_root_id(document);
  if (!root || path.empty()) return std::unexpected(OutlineError::no_bookmark_at(path));
  ObjectIdSet visited;
  visited.insert(*root);
  FoundBookmark found{*root, *root};
  for (const std::uint64_t index : path) {
    const std::vector<CosObjectId> children = list_outline_children(document, found.item, visited);
    if (index >= children.size()) return std::unexpected(OutlineError::no_bookmark_at(path));
    found.parent = found.item;
    found.item = children[index];
  }
  return found;
}

OutlineResult<CosObjectId> find_or_create_outline_parent(pdf::CosDocument& document,
                                                         const BookmarkPath& path) {
  if (!path.empty()) {
    auto found = find_bookmark(document, path);
    if (!found) return std::unexpected(std::move(found.error()));
    return found->item;
  }
  if (const std::optional<CosObjectId> root = outline_root_id(document)) return *root;
  const std::optional<CosObjectId> catalog = pdf::dict_get_reference(document.trailer(), "Root");
  if (!catalog) return std::unexpected(OutlineError::from_organize(OrganizeError::no_page_tree()));
  auto owned = owned_dictionary_object(document, *catalog);
  if (!owned) return std::unexpected(outline_pdf(std::move(owned.error())));
  // A root written directly in the catalog becomes an object of its own,
  // its bookmarks with it: readers show them.
  CosDictionary outlines;
  if (const CosObject* direct = owned->dict()->get("Outlines");
      direct != nullptr && direct->as_dictionary()) {
    outlines = *direct->as_dictionary();
  }
  pdf::dict_set(outlines, "Type", CosObject::name("Outlines"));
  const CosObjectId root{insert_new_object(document, CosObject::dictionary(std::move(outlines))), 0};
  pdf::dict_set(*owned->dict(), "Outlines", ref(root));
  if (auto stored = store(document, *catalog, std::move(owned->object)); !stored) {
    return std::unexpected(outline_pdf(std::move(stored.error())));
  }
  return root;
}

OutlineResult<void> set_object_key(pdf::CosDocument& document, CosObjectId id, std::string_view key,
                                   std::optional<CosObject> value) {
  const SharedObject current = load(document, id);
  const CosDictionary* dict = current->dictionary_or_stream_dict();
  if (dict == nullptr) return std::unexpected(outline_pdf(pdf::PdfError::not_a_dictionary(id)));
  const CosObject* present = dict->get(key);
  if (present == nullptr && !value) return {};
  if (present != nullptr && value && *present == *value) return {};
  if (auto rewritten = rewrite_key(document, id, std::string(key), std::move(value)); !rewritten) {
    return std::unexpected(outline_pdf(std::move(rewritten.error())));
  }
  return {};
}

OutlineResult<void> link_outline_children(pdf::CosDocument& document, CosObjectId parent,
                                          std::span<const CosObjectId> children) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    const CosObjectId child = children[i];
    if (auto set = set_object_key(document, child, "Parent", ref(parent)); !set) return set;
    std::optional<CosObject> prev;
    if (i > 0) prev = ref(children[i - 1]);
    if (auto set = set_object_key(document, child, "Prev", std::move(prev)); !set) return set;
    std::optional<CosObject> next;
    if (i + 1 < children.size()) next = ref(children[i + 1]);
    if (auto set = set_object_key(document, child, "Next", std::move(next)); !set) return set;
  }
  std::optional<CosObject> first;
  std::optional<CosObject> last;
  if (!children.empty()) {
    first = ref(children.front());
    last = ref(children.back());
  }
  if (auto set = set_object_key(document, parent, "First", std::move(first)); !set) return set;
  return set_object_key(document, parent, "Last", std::move(last));
}

OutlineResult<void> recount_outline(pdf::CosDocument& document) {
  const std::optional<CosObjectId> root = outline_root_id(document);
  if (!root) return {};
  struct Frame {
    CosObjectId id;
    std::vector<CosObjectId> children;
    std::size_t next = 0;
    std::int64_t total = 0;
  };
  ObjectIdSet visited;
  visited.insert(*root);
  std::vector<Frame> stack;
  stack.push_back(Frame{*root, list_outline_children(document, *root, visited)});
  while (!stack.empty()) {
    if (stack.back().next < stack.back().children.size()) {
      const CosObjectId child = stack.back().children[stack.back().next++];
      stack.push_back(Frame{child, list_outline_children(document, child, visited)});
      continue;
    }
    Frame done = std::move(stack.back());
    stack.pop_back();
    const bool is_root = stack.empty();
    bool open_now = false;
    if (done.children.empty()) {
      if (auto set = set_object_key(document, done.id, "Count", std::nullopt); !set) return set;
    } else {
      open_now = is_root || is_open(document, done.id);
      const std::int64_t count = open_now ? done.total : -done.total;
      if (auto set = set_object_key(document, done.id, "Count", CosObject::integer(count)); !set) {
        return set;
      }
    }
    if (is_root) break;
    Frame& parent = stack.back();
    parent.total = saturating_add(parent.total, open_now ? saturating_add(1, done.total) : 1);
  }
  return {};
}

OutlineResult<void> open_parent_bookmark(pdf::CosDocument& document, CosObjectId parent,
                                         std::size_t parent_path_length) {
  if (parent_path_length == 0 || is_open(document, parent)) return {};
  return set_object_key(document, parent, "Count", CosObject::integer(1));
}

CosObject xyz_destination(CosObjectId page, std::optional<double> left, std::optional<double> top) {
  const auto number = [](std::optional<double> v) {
    return v ? CosObject::real(*v) : CosObject::null();
  };
  return CosObject::array(
      {ref(page), CosObject::name("XYZ"), number(left), number(top), CosObject::null()});
}

OutlineResult<CosObject> make_page_destination(const pdf::CosDocument& document,
                                               std::uint64_t page, std::optional<double> left,
                                               std::optional<double> top) {
  if ((left && !std::isfinite(*left)) || (top && !std::isfinite(*top))) {
    return std::unexpected(OutlineError::of(OutlineErrorKind::NonFinitePosition));
  }
  auto pages = list_page_refs(document);
  if (!pages) return std::unexpected(OutlineError::from_organize(std::move(pages.error())));
  if (page >= pages->size()) {
    return std::unexpected(OutlineError::from_organize(OrganizeError::page_not_found(page)));
  }
  return xyz_destination((*pages)[page].id, left, top);
}

// --- Edits ---------------------------------------------------------------------------

OutlineResult<BookmarkPath> add_bookmark(pdf::CosDocument& document, const BookmarkPath& parent,
                                         std::uint64_t position, std::string_view title,
                                         std::uint64_t page, std::optional<double> left,
                                         std::optional<double> top) {
  if (auto checked = check_title(title); !checked) return std::unexpected(checked.error());
  auto destination = make_page_destination(document, page, left, top);
  if (!destination) return std::unexpected(std::move(destination.error()));
  auto parent_id = find_or_create_outline_parent(document, parent);
  if (!parent_id) return std::unexpected(std::move(parent_id.error()));
  std::vector<CosObjectId> children = outline_children_of(document, *parent_id);
  CosDictionary item;
  pdf::dict_set(item, "Title", title_string(title));
  pdf::dict_set(item, "Dest", std::move(*destination));
  const CosObjectId id{insert_new_object(document, CosObject::dictionary(std::move(item))), 0};
  const std::uint64_t at = std::min<std::uint64_t>(position, children.size());
  insert_at(children, at, id);
  if (auto linked = link_outline_children(document, *parent_id, children); !linked) {
    return std::unexpected(linked.error());
  }
  if (auto opened = open_parent_bookmark(document, *parent_id, parent.size()); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  return with_index(parent, at);
}

OutlineResult<void> rename_bookmark(pdf::CosDocument& document, const BookmarkPath& path,
                                    std::string_view title) {
  if (auto checked = check_title(title); !checked) return checked;
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(std::move(found.error()));
  return set_object_key(document, found->item, "Title", title_string(title));
}

OutlineResult<void> delete_bookmark(pdf::CosDocument& document, const BookmarkPath& path) {
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::vector<CosObjectId> rest =
      without(outline_children_of(document, found->parent), found->item);
  if (auto linked = link_outline_children(document, found->parent, rest); !linked) return linked;
  return recount_outline(document);
}

OutlineResult<BookmarkPath> move_bookmark(pdf::CosDocument& document, const BookmarkPath& path,
                                          const BookmarkPath& new_parent, std::uint64_t position) {
  if (new_parent.size() >= path.size() &&
      std::equal(path.begin(), path.end(), new_parent.begin())) {
    return std::unexpected(OutlineError::of(OutlineErrorKind::MoveIntoItself));
  }
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(std::move(found.error()));
  auto parent_id = find_or_create_outline_parent(document, new_parent);
  if (!parent_id) return std::unexpected(std::move(parent_id.error()));
  const std::vector<CosObjectId> rest =
      without(outline_children_of(document, found->parent), found->item);
  if (auto linked = link_outline_children(document, found->parent, rest); !linked) {
    return std::unexpected(linked.error());
  }
  BookmarkPath adjusted = new_parent;
  const std::size_t level = path.size() - 1;
  if (adjusted.size() > level && std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(level),
                                            adjusted.begin()) &&
      adjusted[level] > path.back()) {
    --adjusted[level];
  }
  std::vector<CosObjectId> children = outline_children_of(document, *parent_id);
  const std::uint64_t at = std::min<std::uint64_t>(position, children.size());
  insert_at(children, at, found->item);
  if (auto linked = link_outline_children(document, *parent_id, children); !linked) {
    return std::unexpected(linked.error());
  }
  if (*parent_id != found->parent) {
    if (auto opened = open_parent_bookmark(document, *parent_id, new_parent.size()); !opened) {
      return std::unexpected(opened.error());
    }
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  return with_index(std::move(adjusted), at);
}

OutlineResult<void> set_bookmark_destination(pdf::CosDocument& document, const BookmarkPath& path,
                                             std::uint64_t page) {
  auto destination = make_page_destination(document, page, std::nullopt, std::nullopt);
  if (!destination) return std::unexpected(std::move(destination.error()));
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(std::move(found.error()));
  if (auto set = set_object_key(document, found->item, "Dest", std::move(*destination)); !set) {
    return set;
  }
  return set_object_key(document, found->item, "A", std::nullopt);
}

OutlineResult<void> set_bookmark_colour(pdf::CosDocument& document, const BookmarkPath& path,
                                        const std::optional<BookmarkColour>& colour) {
  if (colour) {
    for (const double c : *colour) {
      if (!(c >= 0 && c <= 1)) return std::unexpected(OutlineError::of(OutlineErrorKind::BadColour));
    }
  }
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(std::move(found.error()));
  std::optional<CosObject> value;
  if (colour && ((*colour)[0] != 0 || (*colour)[1] != 0 || (*colour)[2] != 0)) {
    value = CosObject::array({CosObject::real((*colour)[0]), CosObject::real((*colour)[1]),
                              CosObject::real((*colour)[2])});
  }
  return set_object_key(document, found->item, "C", std::move(value));
}

OutlineResult<void> set_bookmark_style(pdf::CosDocument& document, const BookmarkPath& path,
                                       StyleChange bold, StyleChange italic) {
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(std::move(found.error()));
  const SharedObject item = load(document, found->item);
  const CosDictionary* dict = item->dictionary_or_stream_dict();
  std::int64_t flags = dict == nullptr ? 0 : pdf::dict_get_integer(*dict, "F").value_or(0);
  const auto apply = [&flags](StyleChange change, std::int64_t bit) {
    if (change == StyleChange::On) flags |= bit;
    if (change == StyleChange::Off) flags &= ~bit;
  };
  apply(italic, 1);
  apply(bold, 2);
  std::optional<CosObject> value;
  if (flags != 0) value = CosObject::integer(flags);
  return set_object_key(document, found->item, "F", std::move(value));
}

// --- Carry-over --------------------------------------------------------------------

namespace {

struct CarryReader {
  const pdf::CosDocument& source;
  ObjectRemap remap;
  ObjectIdSet visited;
  std::uint64_t budget = carried_bookmark_limit;

  std::optional<CosObject> resolved_copy(const CosDictionary& dict, std::string_view key) {
    const CosObject* value = dict.get(key);
    if (value == nullptr) return std::nullopt;
    return *pdf::resolve_object(source, *value);
  }

  std::optional<CosObject> destination_of(const CosDictionary& dict) {
    if (const CosObject* dest = dict.get("Dest")) return rewrite_destination(remap, *dest);
    const Held action = resolve_entry(source, dict, "A");
    const CosDictionary* a = action ? action->as_dictionary() : nullptr;
    if (a == nullptr) return std::nullopt;
    const CosObject* s = a->get("S");
    if (s == nullptr || !s->is_name("GoTo")) return std::nullopt;
    const CosObject* d = a->get("D");
    if (d == nullptr) return std::nullopt;
    return rewrite_destination(remap, *d);
  }

  // A copy made only of direct objects, references followed; nothing when
  // it holds a stream, a page or the page tree, or nests too deep: such an
  // action belongs to the source's own objects.
  std::optional<CosObject> direct_copy(const CosObject& value, int depth) {
    if (depth > 8) return std::nullopt;
    const SharedObject resolved = pdf::resolve_object(source, value);
    if (!resolved || resolved->as_stream() != nullptr || resolved->as_reference() != nullptr) return std::nullopt;
    if (const CosArray* array = resolved->as_array()) {
      CosArray out;
      for (const CosObject& item : *array) {
        std::optional<CosObject> copied = direct_copy(item, depth + 1);
        if (!copied) return std::nullopt;
        out.push_back(std::move(*copied));
      }
      return CosObject::array(std::move(out));
    }
    if (const CosDictionary* dict = resolved->as_dictionary()) {
      const CosObject* type = dict->get("Type");
      if (type != nullptr && (type->is_name("Page") || type->is_name("Pages") || type->is_name("Catalog"))) {
        return std::nullopt;
      }
      CosDictionary out;
      for (const pdf::DictEntry& entry : dict->entries()) {
        std::optional<CosObject> copied = direct_copy(entry.value, depth + 1);
        if (!copied) return std::nullopt;
        pdf::dict_set(out, entry.key, std::move(*copied));
      }
      return CosObject::dictionary(std::move(out));
    }
    return *resolved;
  }

  // The bookmark's action when it leads out of the document or asks the
  // viewer for something: those mean the same in any document. Actions
  // chained after it are left behind, as they may lead to pages.
  std::optional<CosObject> outward_action(const CosDictionary& dict) {
    const Held action = resolve_entry(source, dict, "A");
    const CosDictionary* a = action ? action->as_dictionary() : nullptr;
    if (a == nullptr) return std::nullopt;
    const CosObject* s = a->get("S");
    if (s == nullptr || !(s->is_name("URI") || s->is_name("GoToR") || s->is_name("Launch") || s->is_name("Named"))) {
      return std::nullopt;
    }
    CosDictionary kept;
    for (const pdf::DictEntry& entry : a->entries()) {
      if (entry.key == "Next") continue;
      std::optional<CosObject> copied = direct_copy(entry.value, 0);
      if (!copied) return std::nullopt;
      pdf::dict_set(kept, entry.key, std::move(*copied));
    }
    return CosObject::dictionary(std::move(kept));
  }

  std::vector<CarriedBookmark> read(std::optional<CosObjectId> first, std::uint64_t depth) {
    std::vector<CarriedBookmark> items;
    if (depth > carried_depth_limit) return items;
    std::optional<CosObjectId> next = first;
    while (next) {
      if (already_visited(visited, *next) || budget == 0) break;
      --budget;
      const SharedObject object = load(source, *next);
      const CosDictionary* dict = object->as_dictionary();
      if (dict == nullptr) break;
      CarriedBookmark item;
      item.title = resolved_copy(*dict, "Title");
      item.colour = resolved_copy(*dict, "C");
      item.flags = resolved_copy(*dict, "F");
      item.destination = destination_of(*dict);
      if (!item.destination && dict->get("Dest") == nullptr) item.action = outward_action(*dict);
      item.open = is_open(source, *dict);
      item.children = read(pdf::dict_get_reference(*dict, "First"), depth + 1);
      items.push_back(std::move(item));
      next = pdf::dict_get_reference(*dict, "Next");
    }
    return items;
  }
};

void prune_carried_outline(std::vector<CarriedBookmark>& items) {
  std::vector<CarriedBookmark> kept;
  for (CarriedBookmark& item : items) {
    prune_carried_outline(item.children);
    if (item.destination || !item.children.empty()) kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

}  // namespace

std::vector<CarriedBookmark> read_carried_outline(const pdf::CosDocument& source,
                                                  const ObjectIdMap& page_map) {
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return {};
  const Held outlines = resolve_entry(source, *catalog->dict, "Outlines", catalog->object);
  const CosDictionary* root = outlines.dict();
  if (root == nullptr) return {};
  const std::optional<CosObjectId> first = pdf::dict_get_reference(*root, "First");
  if (!first) return {};
  const auto count = page_count(source);
  const bool all_pages_imported = count && page_map.size() >= *count;
  CarryReader reader{source, ObjectRemap(source, page_map), {}, carried_bookmark_limit};
  std::vector<CarriedBookmark> items = reader.read(first, 0);
  if (!all_pages_imported) prune_carried_outline(items);
  return items;
}

pdf::PdfResult<WrittenOutline> write_carried_outline(pdf::CosDocument& target, CosObjectId parent,
                                                     std::span<const CarriedBookmark> bookmarks) {
  WrittenOutline written;
  std::optional<CosObjectId> previous;
  for (const CarriedBookmark& bookmark : bookmarks) {
    const CosObjectId id{insert_new_object(target, CosObject::null()), 0};
    CosDictionary dict;
    if (bookmark.title) pdf::dict_set(dict, "Title", *bookmark.title);
    if (bookmark.colour) pdf::dict_set(dict, "C", *bookmark.colour);
    if (bookmark.flags) pdf::dict_set(dict, "F", *bookmark.flags);
    if (bookmark.destination) {
      pdf::dict_set(dict, "Dest", *bookmark.destination);
    } else if (bookmark.action) {
      pdf::dict_set(dict, "A", *bookmark.action);
    }
    pdf::dict_set(dict, "Parent", ref(parent));
    if (previous) {
      pdf::dict_set(dict, "Prev", ref(*previous));
      if (auto linked = rewrite_key(target, *previous, "Next", ref(id)); !linked) {
        return std::unexpected(std::move(linked.error()));
      }
    }
    auto children = write_carried_outline(target, id, bookmark.children);
    if (!children) return std::unexpected(std::move(children.error()));
    if (children->written) {
      pdf::dict_set(dict, "First", ref(children->first));
      pdf::dict_set(dict, "Last", ref(children->last));
      const auto n = static_cast<std::int64_t>(children->count);
      pdf::dict_set(dict, "Count", CosObject::integer(bookmark.open ? n : -n));
    }
    pdf::set_object(target, id.number, id.generation, CosObject::dictionary(std::move(dict)));
    if (!written.written) written.first = id;
    written.written = true;
    written.last = id;
    ++written.count;
    previous = id;
  }
  return written;
}

}  // namespace varnosta::organize
