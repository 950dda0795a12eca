/*
 * Pastes copied page objects by building a temporary form XObject from their content and
 * resources, ungrouping it into plain page operations and writing those as a stream on top of the
 * page. The resources are first walked to enforce size limits, and the ids found then decide
 * whether they can be used as they stand or must be copied into the target document under new
 * numbers. A copied set carries its source document along, because its references mean nothing
 * without it. A whole page can be turned into such a set too, and then takes the same path.
 */
#include "edit/paste.hpp"

#include "annot/draw.hpp"
#include "base/text_replace.hpp"
#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/group_selection.hpp"
#include "edit/images.hpp"
#include "edit/object_edits.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit/place.hpp"
#include "organize/dedupe.hpp"
#include "organize/object_remap.hpp"
#include "pdf/decode_budget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

namespace varnosta::edit {
namespace {

constexpr std::string_view cannot_paste = "the copied objects can't be pasted: ";

EditError refused(std::string text) { return EditError::with_message(std::move(text)); }

// The limit itself is allowed. NaN and infinity fail on isfinite, so later arithmetic and number
// writing see only finite values.
bool within_limit(double v) { return std::isfinite(v) && std::fabs(v) <= paste_coordinate_limit; }

// The resources as they stand in `document`: the copied dictionary itself
// or its copy into the document with new numbers, merged with objects the
// document already holds.
std::expected<pdf::CosDictionary, EditError> resources_in_document(pdf::CosDocument& document,
                                                                   const CopiedObjects& objects,
                                                                   std::span<const pdf::CosObjectId> reached) {
  // When each reached object is the same here, the references in the dictionary already point at
  // the right objects and nothing needs to be added.
  if (copied_from_same_document(document, objects, reached)) return objects.resources;
  organize::ObjectRemap remap(*objects.source);
  auto copied = organize::copy_page_objects(remap, document, pdf::CosObject::dictionary(objects.resources));
  if (!copied) return std::unexpected(refused(std::string(cannot_paste) + copied.error().text()));
  // The holder keeps the copy reachable while duplicates are merged, so
  // that its references follow the merge.
  pdf::CosDictionary holder;
  pdf::dict_set(holder, "Resources", std::move(*copied));
  const pdf::CosObjectId holder_id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(holder)));
  std::vector<pdf::CosObjectId> added{holder_id};
  for (const auto& [from, to] : remap.object_map) added.push_back(to);
  organize::dedupe_objects(document, added, true);
  // Fetched again after the merge because the merge may have rewritten the holder's references.
  // The shared pointer keeps the dictionary readable after its object is deleted on the next line.
  const pdf::SharedObject kept = pdf::get_object(document, holder_id.number, holder_id.generation);
  pdf::delete_object(document, holder_id.number, holder_id.generation);
  const pdf::CosDictionary* kept_dict = kept ? kept->as_dictionary() : nullptr;
  const pdf::CosObject* resources = kept_dict != nullptr ? kept_dict->get("Resources") : nullptr;
  // The entry has to be a direct dictionary, as it was when stored in the holder. A reference in
  // its place is refused and not followed.
  if (resources == nullptr || resources->as_dictionary() == nullptr) {
    return std::unexpected(refused("the copied objects' resources could not be copied"));
  }
  return *resources->as_dictionary();
}

}  // namespace

// Walks depth first with an explicit stack, so deeply nested values don't use up the call stack.
// Ids that lead to no object are returned as well, which lets copied_from_same_document check that
// they are missing on both sides.
std::expected<std::vector<pdf::CosObjectId>, EditError> walk_copied_objects(const pdf::CosDocument& source,
                                                                           const pdf::CosDictionary& resources) {
  const auto too_many = [] {
    return refused(fmt::format("{}it uses more than {} objects or {} MB of fonts, images and other data; copy "
                               "fewer objects at a time",
                               cannot_paste, paste_object_limit, paste_data_limit / 1048576));
  };
  std::vector<pdf::CosObjectId> reached;
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> seen;
  // Loaded objects stay alive while the values inside them wait on the stack.
  std::vector<pdf::SharedObject> loaded;
  std::vector<const pdf::CosObject*> pending;
  std::uint64_t data = 0;
  const auto enter_dictionary = [&](const pdf::CosDictionary& dict) {
    for (const pdf::DictEntry& entry : dict.entries()) pending.push_back(&entry.value);
  };
  enter_dictionary(resources);
  while (!pending.empty()) {
    const pdf::CosObject* value = pending.back();
    pending.pop_back();
    switch (value->kind()) {
      case pdf::CosKind::Array:
        for (const pdf::CosObject& item : *value->as_array()) pending.push_back(&item);
        break;
      case pdf::CosKind::Dictionary:
        enter_dictionary(*value->as_dictionary());
        break;
      case pdf::CosKind::Stream:
        // Counts the bytes the stream object holds, without decoding them. An object referred to
        // from ten places is entered once, so its data counts once.
        data += value->as_stream()->data.size();
        if (data > paste_data_limit) return std::unexpected(too_many());
        enter_dictionary(value->as_stream()->dict);
        break;
      case pdf::CosKind::Reference: {
        const pdf::CosObjectId id = *value->as_reference();
        // Also ends cycles: if A refers to B and B back to A, the second visit to A stops here.
        if (!seen.insert(id).second) break;
        reached.push_back(id);
        // Checked after the push, so exactly paste_object_limit objects pass and the next one is
        // refused.
        if (reached.size() > paste_object_limit) return std::unexpected(too_many());
        pdf::SharedObject object = pdf::get_object(source, id.number, id.generation);
        if (object) {
          pending.push_back(object.get());
          loaded.push_back(std::move(object));
        }
        break;
      }
      default:
        break;
    }
  }
  return reached;
}

// The same origin is not enough, since either document may have been edited after the copy.
// Because reached includes objects referred to indirectly, a change deep inside a font, say, is
// found at its own id. One difference sends the paste down the copying route.
bool copied_from_same_document(const pdf::CosDocument& document, const CopiedObjects& objects,
                               std::span<const pdf::CosObjectId> reached) {
  if (!objects.source || objects.source->source() != document.source()) return false;
  for (const pdf::CosObjectId& id : reached) {
    const pdf::SharedObject there = pdf::get_object(*objects.source, id.number, id.generation);
    const pdf::SharedObject here = pdf::get_object(document, id.number, id.generation);
    // Covers an object both documents share, which needs no deep comparison, and an id missing
    // from both, where two null pointers compare equal.
    if (there == here) continue;
    if (!there || !here || !pdf::object_eq(*there, *here)) return false;
  }
  return true;
}

std::expected<void, EditError> paste_copied_objects(pdf::CosDocument& document, std::uint64_t page_index,
                                                    const CopiedObjects& objects, double dx, double dy) {
  if (!objects.source) return std::unexpected(refused("the copied objects' resources could not be copied"));
  auto reached = walk_copied_objects(*objects.source, objects.resources);
  if (!reached) return std::unexpected(reached.error());

  const auto& box = objects.box;
  const double x0 = box[0] + dx, y0 = box[1] + dy, x1 = box[2] + dx, y1 = box[3] + dy;
  // The offsets and the moved corners are both checked: a box 10 20 110 70 moved by 5 and -20
  // becomes 15 0 115 50. Writing the size tests as !(x1 > x0) refuses a box of zero width or
  // height as well as a reversed one.
  if (!within_limit(dx) || !within_limit(dy) || !within_limit(x0) || !within_limit(y0) || !within_limit(x1) ||
      !within_limit(y1) || !(x1 > x0) || !(y1 > y0)) {
    return std::unexpected(refused("the paste position is out of range"));
  }

  auto target = page_for_edit(document, page_index);
  if (!target) return std::unexpected(std::move(target.error()));
  const content::PageEntry& page = *target;
  // Called for its check alone: Contents nested too deeply are refused here, before the document
  // is copied and the artwork is ungrouped.
  if (auto streams = page_content_streams(document, page.id); !streams) return std::unexpected(streams.error());

  // From here the changes go to this copy, which replaces document only after the last step. An
  // error return in between drops it, so no half-finished paste is left behind.
  pdf::CosDocument working = document;
  auto resources = resources_in_document(working, objects, *reached);
  if (!resources) return std::unexpected(resources.error());

  pdf::SharedObject holder;
  const pdf::CosObject* resources_value = page.dictionary.get("Resources");
  const pdf::CosDictionary* found =
      resources_value != nullptr ? resolve_dict_ref(working, *resources_value, holder) : nullptr;
  // Copied by value because Resources may be an object that other pages refer to; adding the
  // temporary form must not show up there. The XObject dictionary below is copied for the same
  // reason.
  pdf::CosDictionary page_resources = found != nullptr ? *found : pdf::CosDictionary();
  pdf::SharedObject xobjects_holder;
  const pdf::CosObject* xobjects_value = page_resources.get("XObject");
  const pdf::CosDictionary* xobjects_found =
      xobjects_value != nullptr ? resolve_dict_ref(working, *xobjects_value, xobjects_holder) : nullptr;
  pdf::CosDictionary xobjects = xobjects_found != nullptr ? *xobjects_found : pdf::CosDictionary();
  // One more number is tried than there are entries, so a free name has to turn up: with three
  // XObjects, four candidates are tried and at most three are taken.
  const std::optional<std::string> name = first_unused_resource_name("VNPaste", 1, xobjects.size() + 1, xobjects);
  if (!name) return std::unexpected(refused("the page's XObject resources are full"));

  pdf::CosDictionary form;
  pdf::dict_set(form, "Type", pdf::new_name_object("XObject"));
  pdf::dict_set(form, "Subtype", pdf::new_name_object("Form"));
  // A form's BBox clips what it paints. It is set to the whole coordinate range and not to
  // objects.box, so strokes or other marks that reach past the copied box are not cut off.
  pdf::dict_set(form, "BBox",
                pdf::CosObject::array({pdf::CosObject::real(-paste_coordinate_limit),
                                       pdf::CosObject::real(-paste_coordinate_limit),
                                       pdf::CosObject::real(paste_coordinate_limit),
                                       pdf::CosObject::real(paste_coordinate_limit)}));
  // A pure translation: a point x y of the copied content lands at x+dx y+dy, with no scaling or
  // rotation.
  pdf::dict_set(form, "Matrix",
                pdf::CosObject::array({pdf::CosObject::integer(1), pdf::CosObject::integer(0),
                                       pdf::CosObject::integer(0), pdf::CosObject::integer(1),
                                       pdf::CosObject::real(dx), pdf::CosObject::real(dy)}));
  pdf::dict_set(form, "Resources", pdf::CosObject::dictionary(std::move(*resources)));
  // Missing content counts as an empty stream, not as an error.
  pdf::SharedBytes data = objects.content ? pdf::SharedBytes(objects.content, 0, objects.content->size())
                                          : pdf::SharedBytes::from_bytes({});
  // The form is stored directly in the dictionary, although a PDF file needs streams to be
  // indirect objects. That works only because the entry is taken out again before the resources
  // are written to the page.
  pdf::dict_set(xobjects, *name, pdf::CosObject::stream(pdf::CosStream{std::move(form), std::move(data)}));
  pdf::dict_set(page_resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));

  const std::vector<content::ContentOperation> paint{
      content::new_content_operation("Do", {pdf::new_name_object(*name)})};
  content::Matrix placement;
  placement.e = dx;
  placement.f = dy;
  pdf::DecodeBudget budget = pdf::new_decode_budget(paste_decode_limit, std::numeric_limits<std::uint64_t>::max());
  auto ungrouped = ungroup_artwork(working, page_resources, paint, 0, nullptr, placement, budget);
  if (!ungrouped) {
    EditError error = std::move(ungrouped.error());
    // The message was worded for ungrouping, so the phrase is swapped for one about pasting. Other
    // error kinds pass through unchanged.
    if (error.kind == EditErrorKind::Message) {
      error.message = base::replace_all(error.message, "this artwork can't be ungrouped",
                                  "the copied objects can't be pasted here");
    }
    return std::unexpected(std::move(error));
  }

  pdf::CosDictionary& merged = ungrouped->resources;
  // Drops the temporary form, whose operations now stand on their own. A direct XObject dictionary
  // is edited in place; one behind a reference is copied first, so that the object it refers to
  // stays as it is. A reference that leads to no dictionary is replaced by an empty one.
  if (pdf::CosObject* entry = merged.get_mut("XObject"); entry != nullptr && entry->as_dictionary() != nullptr) {
    pdf::dict_remove(*entry->as_dictionary(), *name);
  } else if (entry != nullptr) {
    pdf::SharedObject held;
    const pdf::CosDictionary* resolved = resolve_dict_ref(working, *entry, held);
    pdf::CosDictionary copy = resolved != nullptr ? *resolved : pdf::CosDictionary();
    pdf::dict_remove(copy, *name);
    pdf::dict_set(merged, "XObject", pdf::CosObject::dictionary(std::move(copy)));
  }
  if (!ungrouped->pattern_copies.empty()) {
    pdf::SharedObject held;
    const pdf::CosObject* entry = merged.get("Pattern");
    const pdf::CosDictionary* resolved = entry != nullptr ? resolve_dict_ref(working, *entry, held) : nullptr;
    pdf::CosDictionary patterns = resolved != nullptr ? *resolved : pdf::CosDictionary();
    // Each pattern becomes an object of its own, because a tiling pattern is a stream and can't
    // sit directly in the dictionary. Patterns the page already had are kept beside them.
    for (auto& [pattern_name, object] : ungrouped->pattern_copies) {
      const pdf::CosObjectId id = pdf::add_new_object(working, std::move(object));
      pdf::dict_set(patterns, pattern_name, pdf::CosObject::reference(id.number, id.generation));
    }
    pdf::dict_set(merged, "Pattern", pdf::CosObject::dictionary(std::move(patterns)));
  }
  // The pasted operations draw with names from merged, so this entry and the new stream have to
  // reach the page together.
  if (auto set = set_object_entry(working, page.id, merged); !set) return std::unexpected(set.error());
  pdf::ByteBuffer written = content::write_content(ungrouped->operations);
  // With behind false the stream goes last in Contents. Old content that leaves marked content or
  // saves open, or draws outside q and Q, is first enclosed in a wrap pair, so that its graphics
  // state doesn't carry over to the pasted objects.
  if (auto placed = wrap_placed_content(working, page.id, "Pasted", std::move(written), false); !placed) {
    return std::unexpected(placed.error());
  }
  if (auto listed = select_objects_together(working, page_index); !listed) return std::unexpected(listed.error());
  document = std::move(working);
  return {};
}

// Builds the same structure that copied objects use: the joined content, the page's resources and
// the page box, with the source kept alive for the references.
std::expected<CopiedObjects, EditError> copy_whole_page(std::shared_ptr<const pdf::CosDocument> source,
                                                        std::uint64_t page_index) {
  // The page readers number so: a page object the tree lists twice is
  // read at either number.
  const std::vector<content::PageNode> nodes = content::list_page_nodes(*source);
  const auto id = annot::page_id_by_index(*source, page_index);
  const auto node = id ? std::find_if(nodes.begin(), nodes.end(), [&](const content::PageNode& n) { return n.id == *id; })
                       : nodes.end();
  if (node == nodes.end()) return std::unexpected(EditError::missing_page(page_index));
  const std::optional<content::PageEntry> entry = page_entry_of_node(*source, *node);
  if (!entry) return std::unexpected(EditError::missing_page(page_index));
  const content::PageEntry& page = *entry;
  auto parts = read_page_content(*source, page.dictionary);
  if (!parts) return std::unexpected(parts.error());
  pdf::ByteBuffer content;
  for (const ContentPart& part : *parts) {
    // One unreadable part refuses the page, since joining the rest could drop drawing or leave a q
    // without its Q.
    if (part.state != ContentPartState::Intact) return std::unexpected(refused("the page's content can't be read whole"));
    content.insert(content.end(), part.data.begin(), part.data.end());
    // Parts are separated as tokens are: without the line feed, one ending in Q and the next
    // starting with q would read as the single word Qq.
    content.push_back('\n');
  }
  CopiedObjects copied;
  copied.content = std::make_shared<const pdf::ByteBuffer>(std::move(content));
  pdf::SharedObject holder;
  const pdf::CosObject* resources_value = page.dictionary.get("Resources");
  const pdf::CosDictionary* resources =
      resources_value != nullptr ? resolve_dict_ref(*source, *resources_value, holder) : nullptr;
  // A page without usable Resources leaves the dictionary empty, which pasting accepts.
  if (resources != nullptr) copied.resources = *resources;
  const content::Rect box = content::page_box(page.dictionary, *source);
  copied.box = {box.x0, box.y0, box.x1, box.y1};
  // Moved last, because the reads above go through *source and the moved-from pointer is null.
  copied.source = std::move(source);
  return copied;
}

}  // namespace varnosta::edit
