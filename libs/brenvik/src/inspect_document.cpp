/*
 * Opens a PDF and gathers a report: encryption, XFA kind, pages with size and rotation, Info
 * entries, optional content groups and notices. inspect_document opens the bytes first and then
 * runs the readers on that one document; opening is the step that can return an error, while the
 * readers skip entries they can't use. Pages come from walk_page_tree, with scan_for_pages as the
 * fallback when the tree yields none; both hand each page and its inherited attributes to
 * page_view. Raw pointers into objects rely on the SharedObject they came from being held.
 */
#include "brenvik/inspect_document.hpp"

#include "open_with_password.hpp"
#include "organize/document_metadata.hpp"
#include "organize/page_tree.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace brenvik {
namespace {

namespace pdf = varnosta::pdf;
namespace organize = varnosta::organize;
using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

using Box = std::array<double, 4>;

// The deepest page tree (and /Parent chain) that the inspection walks.
constexpr std::size_t page_tree_depth_limit = 256;

// Follows a reference before reading. Infinite and NaN reals give nothing, so they never reach the
// box arithmetic.
std::optional<double> number_of(const pdf::CosDocument& document, const CosObject& value) {
  const SharedObject resolved = pdf::resolve_object(document, value);
  if (const std::int64_t* i = resolved->as_integer()) return static_cast<double>(*i);
  if (const double* d = resolved->as_real()) {
    if (std::isfinite(*d)) return *d;
  }
  return std::nullopt;
}

// Accepts an array of exactly four numbers, each of which may be a reference; one bad item
// discards the whole box.
std::optional<Box> read_box(const pdf::CosDocument& document, const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const CosArray* items = resolved->as_array();
  if (items == nullptr || items->size() != 4) return std::nullopt;
  Box box{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = number_of(document, (*items)[i]);
    if (!n) return std::nullopt;
    box[i] = *n;
  }
  // The corners may come in either order: [612 792 0 0] becomes 0, 0, 612, 792, which page_view's
  // intersection depends on.
  return Box{std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
             std::max(box[1], box[3])};
}

// The attributes a page takes from its ancestors when it lacks them.
struct Inherited {
  const CosObject* media = nullptr;
  const CosObject* crop = nullptr;
  const CosObject* rotate = nullptr;
  std::vector<SharedObject> holders;  // keeps the values alive
};

// Fills just the gaps, so the first node offered wins. Callers must go from the page outwards, as
// parent_chain does; frame_for goes down the tree and overwrites instead.
void take_inherited(const CosDictionary& node, Inherited& into) {
  if (into.media == nullptr) into.media = node.get("MediaBox");
  if (into.crop == nullptr) into.crop = node.get("CropBox");
  if (into.rotate == nullptr) into.rotate = node.get("Rotate");
}

// The page's own entries win over inherited ones by presence, not by validity: an unreadable
// MediaBox on the page gives 612 by 792, not the ancestor's box. The crop box is cut to the media
// box, and the size is scaled by UserUnit, which is read from the page alone. Media 0 0 612 792
// with crop 100 100 700 500 leaves 512 by 400; a unit of 2 makes it 1024 by 800, and a quarter
// turn swaps the two.
InspectedPage page_view(const pdf::CosDocument& document, const CosDictionary& page,
                        const Inherited& inherited) {
  Inherited own;
  take_inherited(page, own);
  const CosObject* media_value = own.media != nullptr ? own.media : inherited.media;
  const CosObject* crop_value = own.crop != nullptr ? own.crop : inherited.crop;
  const CosObject* rotate_value = own.rotate != nullptr ? own.rotate : inherited.rotate;
  Box box = read_box(document, media_value).value_or(Box{0, 0, 612, 792});
  if (const auto crop = read_box(document, crop_value)) {
    box = Box{std::max(box[0], (*crop)[0]), std::max(box[1], (*crop)[1]),
              std::min(box[2], (*crop)[2]), std::min(box[3], (*crop)[3])};
  }
  double unit = 1;
  if (const CosObject* u = page.get("UserUnit")) {
    if (const auto n = number_of(document, *u); n && *n > 0) unit = *n;
  }
  std::int64_t rotation = 0;
  if (rotate_value != nullptr) {
    const SharedObject r = pdf::resolve_object(document, *rotate_value);
    if (const auto n = pdf::object_as_integer(*r)) rotation = *n % 360;
  }
  // The remainder keeps its sign, so -90 is moved to 270. The next line rounds down to a quarter
  // turn: 100 becomes 90.
  if (rotation < 0) rotation += 360;
  rotation -= rotation % 90;
  InspectedPage view;
  // A crop box outside the media box gives a negative span, which counts as 0.
  view.width = std::max(0.0, box[2] - box[0]) * unit;
  view.height = std::max(0.0, box[3] - box[1]) * unit;
  view.rotation = static_cast<std::uint32_t>(rotation);
  if (view.rotation == 90 || view.rotation == 270) std::swap(view.width, view.height);
  return view;
}

bool is_tree_node(const CosDictionary& dict) {
  if (const CosObject* type = dict.get("Type")) {
    if (type->is_name("Pages")) return true;
    if (type->is_name("Page")) return false;
  }
  return dict.get("Kids") != nullptr;
}

// One open branch of the walk. kids points into the object held by kids_holder, so the two must
// stay together; null kids makes the walk drop the frame at once.
struct Frame {
  SharedObject kids_holder;
  const CosArray* kids = nullptr;
  std::size_t next = 0;
  Inherited inherited;
};

// Copies the parent's holders and adds this node, so the inherited pointers stay valid without
// relying on the parent's frame.
Frame frame_for(const pdf::CosDocument& document, const SharedObject& node_holder,
                const CosDictionary& node, const Inherited& parent) {
  Frame frame;
  frame.inherited.holders = parent.holders;
  frame.inherited.holders.push_back(node_holder);
  frame.inherited.media = parent.media;
  frame.inherited.crop = parent.crop;
  frame.inherited.rotate = parent.rotate;
  // The node's own attributes take the place of its ancestors'.
  if (const CosObject* v = node.get("MediaBox")) frame.inherited.media = v;
  if (const CosObject* v = node.get("CropBox")) frame.inherited.crop = v;
  if (const CosObject* v = node.get("Rotate")) frame.inherited.rotate = v;
  if (const CosObject* kids = node.get("Kids")) {
    frame.kids_holder = pdf::resolve_object(document, *kids);
    frame.kids = frame.kids_holder->as_array();
  }
  return frame;
}

// Walks depth first with its own stack, so deep nesting doesn't use up the call stack, and appends
// pages in the order the tree lists them. A missing or mistyped Root or Pages gives an empty list,
// which sends inspect_document to the scan.
std::vector<InspectedPage> walk_page_tree(const pdf::CosDocument& document) {
  std::vector<InspectedPage> pages;
  const CosObject* root_value = document.trailer().get("Root");
  if (root_value == nullptr) return pages;
  const SharedObject root = pdf::resolve_object(document, *root_value);
  const CosDictionary* catalog = root->dictionary_or_stream_dict();
  if (catalog == nullptr) return pages;
  const CosObject* pages_value = catalog->get("Pages");
  if (pages_value == nullptr) return pages;
  const SharedObject tree = pdf::resolve_object(document, *pages_value);
  const CosDictionary* tree_dict = tree->dictionary_or_stream_dict();
  if (tree_dict == nullptr) return pages;
  pdf::CosObjectIdSet visited;
  if (const CosObjectId* id = pages_value->as_reference()) visited.insert(*id);
  std::vector<Frame> stack;
  stack.push_back(frame_for(document, tree, *tree_dict, Inherited{}));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.kids == nullptr || top.next >= top.kids->size()) {
      stack.pop_back();
      continue;
    }
    const CosObject& kid = (*top.kids)[top.next++];
    const CosObjectId* id = kid.as_reference();
    // Direct kids are skipped, as are ids met before; this ends cycles and counts a page listed
    // twice once.
    if (id == nullptr || pdf::object_id_set_insert(visited, *id)) continue;
    const SharedObject object = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (is_tree_node(*dict)) {
      if (stack.size() < page_tree_depth_limit) {
        Frame next = frame_for(document, object, *dict, top.inherited);
        // push_back may move the frames and leave top dangling, so nothing may use top after this
        // point in the round.
        stack.push_back(std::move(next));
      }
      continue;
    }
    pages.push_back(page_view(document, *dict, top.inherited));
  }
  return pages;
}

// The attributes a page found outside the tree inherits through its
// /Parent chain.
Inherited parent_chain(const pdf::CosDocument& document, const CosDictionary& page) {
  Inherited inherited;
  pdf::CosObjectIdSet visited;
  const CosObject* parent = page.get("Parent");
  // Stops at a repeated id, a direct parent or the depth limit, keeping what was found until then.
  for (std::size_t depth = 0; parent != nullptr && depth < page_tree_depth_limit;
       ++depth) {
    const CosObjectId* id = parent->as_reference();
    if (id == nullptr || pdf::object_id_set_insert(visited, *id)) break;
    const SharedObject node = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* dict = node->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    // Keeps node alive past this round, since parent and the inherited pointers point into it.
    inherited.holders.push_back(node);
    take_inherited(*dict, inherited);
    parent = dict->get("Parent");
  }
  return inherited;
}

std::vector<InspectedPage> scan_for_pages(const pdf::CosDocument& document) {
  std::vector<InspectedPage> pages;
  std::vector<organize::PageLocation> found = organize::scan_page_objects(document);
  std::stable_sort(found.begin(), found.end());
  for (const organize::PageLocation& location : found) {
    const SharedObject object = pdf::get_object(document, location.number, location.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    pages.push_back(page_view(document, *dict, parent_chain(document, *dict)));
  }
  return pages;
}

// Needs Root, OCProperties and the OCGs array; without one of them the list is empty. Groups keep
// the order of OCGs.
std::vector<OptionalContentGroup> read_groups(const pdf::CosDocument& document) {
  std::vector<OptionalContentGroup> groups;
  const CosObject* root_value = document.trailer().get("Root");
  if (root_value == nullptr) return groups;
  const SharedObject root = pdf::resolve_object(document, *root_value);
  const CosDictionary* catalog = root->dictionary_or_stream_dict();
  if (catalog == nullptr) return groups;
  const CosObject* properties_value = catalog->get("OCProperties");
  if (properties_value == nullptr) return groups;
  const SharedObject properties = pdf::resolve_object(document, *properties_value);
  const CosDictionary* dict = properties->dictionary_or_stream_dict();
  if (dict == nullptr) return groups;
  const CosObject* ocgs_value = dict->get("OCGs");
  if (ocgs_value == nullptr) return groups;
  const SharedObject ocgs = pdf::resolve_object(document, *ocgs_value);
  const CosArray* list = ocgs->as_array();
  if (list == nullptr) return groups;

  std::set<CosObjectId> on;
  std::set<CosObjectId> off;
  bool base_off = false;
  if (const CosObject* d_value = dict->get("D")) {
    const SharedObject d = pdf::resolve_object(document, *d_value);
    if (const CosDictionary* config = d->dictionary_or_stream_dict()) {
      // Just the name OFF reverses the default; another base state counts as on.
      if (const CosObject* base = config->get("BaseState")) base_off = base->is_name("OFF");
      auto collect = [&](std::string_view key, std::set<CosObjectId>& into) {
        const CosObject* value = config->get(key);
        if (value == nullptr) return;
        const SharedObject array = pdf::resolve_object(document, *value);
        if (const CosArray* ids = array->as_array()) {
          for (const CosObject& item : *ids) {
            if (const CosObjectId* id = item.as_reference()) into.insert(*id);
          }
        }
      };
      collect("ON", on);
      collect("OFF", off);
    }
  }
  std::set<CosObjectId> seen;
  for (const CosObject& item : *list) {
    const CosObjectId* id = item.as_reference();
    // Groups given directly or listed twice are left out; an entry is identified by its object id.
    if (id == nullptr || !seen.insert(*id).second) continue;
    const SharedObject group = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* group_dict = group->dictionary_or_stream_dict();
    if (group_dict == nullptr) continue;
    OptionalContentGroup entry;
    if (const CosObject* name = group_dict->get("Name")) {
      const SharedObject text = pdf::resolve_object(document, *name);
      if (const pdf::CosString* s = text->as_string()) entry.name = pdf::decode_text_string(s->bytes);
    }
    entry.number = id->number;
    entry.generation = id->generation;
    // With 5 in ON and 7 in OFF, a normal base shows 5 and an unlisted 9 but hides 7; an OFF base
    // shows just 5. The list that isn't consulted has no effect, even for an id in both.
    const bool visible = base_off ? on.contains(*id) : !off.contains(*id);
    entry.visible = visible ? 1 : 0;
    groups.push_back(std::move(entry));
  }
  return groups;
}

}  // namespace

std::expected<InspectionReport, OpenError> inspect_document(
    const pdf::SharedBuffer& bytes, const std::optional<std::string_view>& password) {
  auto opened = open_with_password(bytes, password);
  if (!opened) return std::unexpected(opened.error());
  const pdf::CosDocument& document = *opened;

  InspectionReport report;
  report.encrypted = document.security() != nullptr;
  report.xfa_kind = varnosta::xfa::is_dynamic_xfa_form(document);
  report.pages = walk_page_tree(document);
  if (report.pages.empty()) report.pages = scan_for_pages(document);
  report.page_count = report.pages.size();

  if (const CosObject* info_value = document.trailer().get("Info")) {
    const SharedObject info = pdf::resolve_object(document, *info_value);
    if (const CosDictionary* dict = info->dictionary_or_stream_dict()) {
      // The position in info_keys is also the position in report.info, so the two must stay in the
      // same order. A value that is blank after trimming leaves its slot untouched.
      for (std::size_t i = 0; i < info_keys.size(); ++i) {
        const CosObject* value = dict->get(info_keys[i]);
        if (value == nullptr) continue;
        const SharedObject text = pdf::resolve_object(document, *value);
        const pdf::CosString* s = text->as_string();
        if (s == nullptr) continue;
        std::string trimmed = organize::trim_unicode_space(pdf::decode_text_string(s->bytes));
        if (!trimmed.empty()) report.info[i] = std::move(trimmed);
      }
      report.custom_properties = organize::custom_info_entries(document, *dict, 256);
    }
  }
  report.groups = read_groups(document);
  for (const std::string& notice : document.notices()) {
    // The limit counts distinct notices, and it also bounds the linear search below.
    if (report.notes.size() >= report_note_limit) break;
    if (std::find(report.notes.begin(), report.notes.end(), notice) == report.notes.end()) {
      report.notes.push_back(notice);
    }
  }
  return report;
}

}  // namespace brenvik
