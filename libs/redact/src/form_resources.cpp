// XObject and property-list entries that point at removed things leave the
// resources of page-tree nodes and forms, where no content that uses those
// resources still names them.
#include "content/joined_content.hpp"
#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "pdf/filters.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/cleanup.hpp"
#include "redact/interp.hpp"
#include "redact/sanitize.hpp"

#include <limits>
#include <unordered_map>

namespace varnosta::redact {

namespace {

using content::ContentOperation;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Handed to the page-tree walker as its node limit; a walk cut short leaves the collected holders
// marked incomplete.
constexpr std::size_t max_page_tree_nodes = 1000000;
// Counts the distinct XObject references met in the form walk, images included, since a reference
// is counted before its object is looked at.
constexpr std::size_t max_forms = 1000000;
// Page content has depth 0 and a form gets the depth of its user plus one. Content at depth 49 may
// still open a form at depth 50, but an inheriting form named from there is not opened and the
// record becomes incomplete.
constexpr std::uint64_t max_used_name_depth = 49;
// 256 MiB (256 * 1024 * 1024), the cap on the decoded size of a single form, not on the sum of all
// forms.
constexpr std::uint64_t form_stream_limit = 268435456;
constexpr std::string_view shared_form_refusal = "redaction could not fully inspect shared form resources";

using IdSet = std::unordered_set<CosObjectId, pdf::CosObjectIdHash>;

// The candidates of one resources dictionary: XObject entries referring to
// removed objects, Properties entries equal to removed property lists.
struct Candidates {
  // A resolved copy of the whole XObject dictionary, not just the candidates: names in content are
  // looked up in it, and pruning removes entries from it before it is written back.
  CosDictionary xobjects;
  std::vector<std::string> xobject_names;
  // Matched by value, where xobject_names are matched by object id.
  std::vector<std::string> property_names;
  bool empty() const { return xobject_names.empty() && property_names.empty(); }
};

// Only XObject entries that are references can match, as the removed objects are known by id. A
// Properties entry is compared as it is stored, without being resolved first.
Candidates find_candidates(const pdf::CosDocument& document, const CosDictionary& resources,
                           const IdSet& removed_ids, const std::vector<CosObject>& removed_properties) {
  Candidates c;
  c.xobjects = detail::read_resolved_dict_entry(document, resources, "XObject");
  for (const auto& entry : c.xobjects.entries()) {
    if (const auto* ref = entry.value.as_reference(); ref != nullptr && removed_ids.contains(*ref)) {
      c.xobject_names.push_back(entry.key);
    }
  }
  if (!removed_properties.empty()) {
    const CosDictionary properties = detail::read_resolved_dict_entry(document, resources, "Properties");
    for (const auto& entry : properties.entries()) {
      for (const CosObject& gone : removed_properties) {
        if (pdf::object_eq(entry.value, gone)) {
          c.property_names.push_back(entry.key);
          // One match is enough; going on would list the name twice when two removed lists are
          // equal.
          break;
        }
      }
    }
  }
  return c;
}

// Objects that referred to one Resources object and end with equal
// rewritten dictionaries share one new object; the old one stays for its
// other users.
struct SharedRewrites {
  // The key is the id of the Resources object before the rewrite; each value pairs a rewritten
  // dictionary with the new object that holds it.
  std::unordered_map<CosObjectId, std::vector<std::pair<CosDictionary, CosObjectId>>,
                     pdf::CosObjectIdHash>
      by_source;

  // An inline Resources value stays inline. For a reference, say two pages that both use object
  // 12: if both lose the same entry, the second page gets the object made for the first; if they
  // lose different entries, each gets its own. Object 12 is not edited in either case.
  CosObject value_for(pdf::CosDocument& document, const CosObject& old_value, CosDictionary dict) {
    const CosObjectId* source = old_value.as_reference();
    if (source == nullptr) return CosObject::dictionary(std::move(dict));
    auto& known = by_source[*source];
    for (const auto& [d, id] : known) {
      // The comparison takes a single length for both entry lists, so the sizes have to be equal
      // before it is called.
      if (d.size() == dict.size() && pdf::dict_entries_eq(d.entries(), dict.entries(), d.size())) {
        return CosObject::reference(id.number, id.generation);
      }
    }
    // The new object gets a copy because the dictionary itself is moved into the table on the next
    // line.
    const CosObjectId id = pdf::add_new_object(document, CosObject::dictionary(dict));
    known.emplace_back(std::move(dict), id);
    return CosObject::reference(id.number, id.generation);
  }
};

// Edits a copy of the object and puts it back under the same id, so references to it keep working.
// With stream_only set, a plain dictionary is refused as well, which is the mode used for forms.
pdf::PdfResult<void> store_resources_value(pdf::CosDocument& document, CosObjectId id,
                                           CosObject value, bool stream_only) {
  pdf::SharedObject current = pdf::get_object(document, id.number, id.generation);
  CosObject copy = current ? *current : CosObject{};
  CosDictionary* dict = nullptr;
  if (auto* stream = copy.as_stream()) {
    dict = &stream->dict;
  } else if (!stream_only) {
    dict = copy.as_dictionary();
  }
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  pdf::dict_set(*dict, "Resources", std::move(value));
  return pdf::replace_object(document, id.number, id.generation, std::move(copy));
}

}  // namespace

// Gives each holder the pages that take their resources from it. The result is marked incomplete
// when a page has no id, a page or node is met again, or the walk is cut off.
ResourceHolders collect_resource_holders(const pdf::CosDocument& document) {
  // The pages are those the renderer draws (pdf/page_tree_walk.hpp); each
  // takes its resources from the nearest object on its path that holds
  // some, itself included.
  ResourceHolders result;
  pdf::PageTreeWalker walker(
      document,
      pdf::PageTreeLimits{std::numeric_limits<std::uint64_t>::max(), max_page_tree_nodes});
  // Holds positions rather than pointers, because the holders vector may move its elements as it
  // grows.
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> holder_of;
  auto holds_resources = [&](CosObjectId id) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
    return dict != nullptr && dict->get("Resources") != nullptr;
  };
  // Registers a node the first time it is seen with a Resources entry and returns the same
  // position afterwards, so a node above many pages still has one record.
  auto note_holder = [&](CosObjectId id) -> std::optional<std::size_t> {
    if (const auto known = holder_of.find(id); known != holder_of.end()) return known->second;
    if (!holds_resources(id)) return std::nullopt;
    result.holders.push_back({id, {}});
    holder_of.emplace(id, result.holders.size() - 1);
    return result.holders.size() - 1;
  };
  while (const auto step = walker.next()) {
    if (!step->id) {
      // Drawn, but with no object to name: what it inherits can't be
      // tied to it.
      result.complete = false;
      continue;
    }
    if (step->again) {
      // Listed under another node, it may inherit other resources there.
      result.complete = false;
      continue;
    }
    std::optional<std::size_t> holder;
    // The last match wins, which makes the node nearest the page its holder. If the root and a
    // node below it both hold resources and the page has none, the page is listed under the lower
    // node only; the root is still registered.
    for (const CosObjectId& node : walker.path_ids()) {
      if (const auto held = note_holder(node)) holder = held;
    }
    // Comes after the path loop so that the page's own resources override inherited ones.
    if (const auto own = note_holder(*step->id)) holder = own;
    if (holder) result.holders[*holder].pages.push_back(*step->id);
  }
  if (walker.cut_off() || walker.nodes_met_again() > 0) result.complete = false;
  // Nodes that hold resources but no page.
  for (const CosObjectId& node : walker.nodes_in_order()) note_holder(node);
  return result;
}

// Gathers the names that Do operators use against one XObject dictionary. It starts from the
// joined page content and follows forms without resources of their own, because names in those are
// looked up in the same dictionary. An explicit stack takes the place of recursion.
UsedNames collect_used_xobject_names(const pdf::CosDocument& document,
                                     const std::vector<pdf::ByteBuffer>& parts,
                                     const CosDictionary& xobjects) {
  UsedNames result;
  struct Item {
    std::optional<pdf::ByteBuffer> content;
    CosObjectId form;
    std::uint64_t depth = 0;
  };
  std::vector<Item> stack;
  // The parts are joined before they are read because an operand may end one part while its
  // operator begins the next.
  stack.push_back({content::join_content_parts(parts).bytes, {}, 0});
  IdSet visited;
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    pdf::ByteBuffer bytes;
    if (item.content) {
      bytes = std::move(*item.content);
    } else {
      pdf::SharedObject object = pdf::get_object(document, item.form.number, item.form.generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr) continue;
      auto decoded = pdf::decode_stream_whole(pdf::stream_with_resolved_parameters(document, *stream),
                                        form_stream_limit);
      if (!decoded) {
        // Names in this form stay unknown, so a name missing from the record no longer proves that
        // it is unused. Names already found still count.
        result.incomplete = true;
        continue;
      }
      bytes = std::move(*decoded);
    }
    content::ContentLexer lexer = content::new_content_lexer(bytes, {});
    while (auto op = content::read_content_operation(lexer)) {
      if (op->inline_image || op->op != "Do" || op->operands.empty()) continue;
      const auto* name = op->operands.back().as_name();
      // Every content read here shares one dictionary, so a repeated name would lead to the same
      // entry and needs no second lookup.
      if (name == nullptr || !result.names.insert(name->bytes).second) continue;
      const CosObject* entry = xobjects.get(name->bytes);
      const CosObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
      if (ref == nullptr) continue;
      pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
      // Names inside such a form refer to its own dictionary and say nothing about this one. A
      // Resources value that can't be resolved is treated like a missing one.
      if (detail::resolve_resources_dict(document, stream->dict.get("Resources"))) continue;
      // Two names may refer to one form, and forms may name each other in a circle; either way
      // each form is read once.
      if (visited.contains(*ref)) continue;
      if (item.depth > max_used_name_depth) {
        result.incomplete = true;
        continue;
      }
      visited.insert(*ref);
      stack.push_back({std::nullopt, *ref, item.depth + 1});
    }
  }
  return result;
}

// Reads all contents before it removes anything, so a read error leaves the resources as they
// were. The result tells whether the resources changed.
std::expected<bool, RedactionError> prune_candidate_properties(
    const pdf::CosDocument& document, CosDictionary& resources,
    const std::vector<std::string>& candidates,
    const std::vector<std::vector<pdf::ByteBuffer>>& contents) {
  if (candidates.empty()) return false;
  NameSet used;
  for (const auto& parts : contents) {
    // Each content starts with a fresh budget, so a large page doesn't use up what the next one
    // needs.
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    auto operations = read_content_with_inherited_forms(document, budget, resources, parts);
    if (!operations) return std::unexpected(operations.error());
    for (const auto& op : *operations) {
      // The property list is the last operand: "/OC /MC0 BDC" marks MC0 as used. A list written
      // inline is a dictionary, not a name, and adds nothing.
      if ((op.op == "BDC" || op.op == "DP") && !op.operands.empty()) {
        if (const auto* name = op.operands.back().as_name()) used.insert(name->bytes);
      }
    }
  }
  CosDictionary properties = detail::read_resolved_dict_entry(document, resources, "Properties");
  bool lost = false;
  for (const auto& name : candidates) {
    if (used.contains(name)) continue;
    // The removal stands left of the || so that it still runs once lost is true; swapped, only the
    // first unused name would go.
    lost = pdf::dict_remove(properties, name).has_value() || lost;
  }
  if (!lost) return false;
  if (properties.empty()) {
    pdf::dict_remove(resources, "Properties");
  } else {
    // The pruned copy is stored inline, so a Properties object that other resources refer to keeps
    // its entries.
    pdf::dict_set(resources, "Properties", CosObject::dictionary(std::move(properties)));
  }
  return true;
}

namespace {

// Removes the XObject candidates that no record names; a candidate that
// can't be proven unused gives the refusal.
std::expected<bool, RedactionError> prune_xobject_candidates(const pdf::CosDocument& document,
                                                             CosDictionary& resources,
                                                             Candidates& c,
                                                             const std::vector<std::vector<pdf::ByteBuffer>>& contents,
                                                             const RedactionError& unproven) {
  if (c.xobject_names.empty()) return false;
  std::vector<UsedNames> records;
  bool incomplete = false;
  // One incomplete record is enough to spoil the proof for every name that no record contains.
  for (const auto& parts : contents) {
    records.push_back(collect_used_xobject_names(document, parts, c.xobjects));
    incomplete = incomplete || records.back().incomplete;
  }
  bool removed = false;
  for (const auto& name : c.xobject_names) {
    bool named = false;
    for (const auto& r : records) named = named || r.names.contains(name);
    // A name that was seen is kept even if the records are incomplete; only an unseen name needs
    // complete records.
    if (named) continue;
    if (incomplete) return std::unexpected(unproven);
    removed = pdf::dict_remove(c.xobjects, name).has_value() || removed;
  }
  // Written once at the end, so a refusal halfway through the names leaves the resources
  // unchanged.
  if (removed) pdf::dict_set(resources, "XObject", CosObject::dictionary(c.xobjects));
  return removed;
}

}  // namespace

// Works in two passes: first the page-tree holders, then the forms reached from their rewritten
// resources. An error in the second pass, or at a later holder, can come after earlier rewrites
// are already in the document.
std::expected<void, RedactionError> inspect_form_resources(
    pdf::CosDocument& document, const std::vector<CosObjectId>& removed_xobject_ids,
    const std::vector<CosObject>& removed_property_lists) {
  // Runs before the early return, so it happens even when nothing was removed.
  if (auto r = cleanup_type3_fonts(document); !r) return r;
  if (removed_xobject_ids.empty() && removed_property_lists.empty()) return {};
  const IdSet removed(removed_xobject_ids.begin(), removed_xobject_ids.end());
  const ResourceHolders holders = collect_resource_holders(document);
  // Maps a page id to its zero-based position; emplace keeps the first position if an id is listed
  // twice.
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> page_index;
  {
    const std::vector<CosObjectId> ids = content::list_page_ids(document);
    for (std::size_t i = 0; i < ids.size(); ++i) page_index.emplace(ids[i], i);
  }
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  SharedRewrites shared;

  for (const ResourceHolder& holder : holders.holders) {
    pdf::SharedObject object = pdf::get_object(document, holder.id.number, holder.id.generation);
    const CosDictionary* holder_dict = object ? object->dictionary_or_stream_dict() : nullptr;
    if (holder_dict == nullptr || holder_dict->get("Resources") == nullptr) continue;
    // Kept as stored, reference or inline, because value_for decides by it whether the rewrite
    // becomes a shared object.
    const CosObject old_value = *holder_dict->get("Resources");
    auto resources = detail::resolve_resources_dict(document, &old_value);
    if (!resources) continue;
    Candidates c = find_candidates(document, *resources, removed, removed_property_lists);
    if (c.empty()) continue;
    // Stays empty for a holder without pages; then no name counts as used and all its candidates
    // are removed.
    std::vector<std::vector<pdf::ByteBuffer>> contents;
    for (const CosObjectId& page : holder.pages) {
      std::uint64_t index = 0;
      CosDictionary dict;
      if (auto it = page_index.find(page); it != page_index.end() && it->second < pages.size()) {
        index = it->second;
        dict = pages[index].dictionary;
      } else {
        // A page that has no usable position in the list is read through its object instead, with
        // index 0.
        pdf::SharedObject p = pdf::get_object(document, page.number, page.generation);
        if (p && p->dictionary_or_stream_dict() != nullptr) dict = *p->dictionary_or_stream_dict();
      }
      auto read = reread_page_content(document, dict, index);
      // Content that can't be read stops the whole run, as its names might include a candidate.
      if (!read) return std::unexpected(read.error());
      contents.push_back(std::move(read->bytes));
    }
    auto pruned = prune_xobject_candidates(document, *resources, c, contents,
                                           RedactionError::with_kind(RedactionErrorKind::StillUnderMarks, 1));
    if (!pruned) return std::unexpected(pruned.error());
    auto properties = prune_candidate_properties(document, *resources, c.property_names, contents);
    if (!properties) return std::unexpected(properties.error());
    // Nothing was lost, so the holder keeps its original value and no new object is made.
    if (!*pruned && !*properties) continue;
    CosObject value = shared.value_for(document, old_value, std::move(*resources));
    if (auto r = store_resources_value(document, holder.id, std::move(value), false); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
  }

  // Each form is walked with the number of the first page that reaches it
  // (0 when its holder draws no page), so that a form whose content can't be
  // read is told as that page's damaged content.
  struct Reached {
    CosDictionary resources;
    std::uint64_t page_number = 0;
  };
  std::vector<Reached> stack;
  for (const ResourceHolder& holder : holders.holders) {
    std::uint64_t page_number = 0;
    for (const CosObjectId& page : holder.pages) {
      if (auto it = page_index.find(page); it != page_index.end()) {
        // Page numbers start at 1, and the lowest one is kept: pages at positions 4 and 2 give
        // first 5, then 3.
        if (page_number == 0 || it->second + 1 < page_number) page_number = it->second + 1;
      }
    }
    // The resources are read again after the first pass, so entries that were just pruned are not
    // followed.
    if (auto r = resources_of_object(document, holder.id)) stack.push_back({std::move(*r), page_number});
  }
  // One set serves all holders: a form shared between them is inspected once, and forms that list
  // each other don't loop.
  IdSet visited;
  while (!stack.empty()) {
    const CosDictionary resources = std::move(stack.back().resources);
    const std::uint64_t page_number = stack.back().page_number;
    stack.pop_back();
    const CosDictionary listed1 = detail::read_resolved_dict_entry(document, resources, "XObject");
    for (const auto& entry : listed1.entries()) {
      const CosObjectId* ref = entry.value.as_reference();
      if (ref == nullptr || !visited.insert(*ref).second) continue;
      if (visited.size() > max_forms) return std::unexpected(RedactionError(std::string(shared_form_refusal)));
      pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      // A form without its own Resources has no dictionary to prune; the names it uses are counted
      // against the resources of the content that draws it.
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form" ||
          stream->dict.get("Resources") == nullptr) {
        continue;
      }
      const CosObject old_value = *stream->dict.get("Resources");
      auto form_resources = detail::resolve_resources_dict(document, &old_value);
      if (!form_resources) continue;
      Candidates c = find_candidates(document, *form_resources, removed, removed_property_lists);
      if (c.empty()) {
        // The form's content isn't decoded when it has no candidates, but its resources are still
        // walked for nested forms that may have some.
        stack.push_back({std::move(*form_resources), page_number});
        continue;
      }
      // Any decoding error ends the run here, because names lost with the undecoded part could
      // make a used entry look unused.
      pdf::ChainOutput decoded = pdf::run_decode_step(pdf::stream_with_resolved_parameters(document, *stream),
                                                      form_stream_limit, pdf::DecodeStep::Strict);
      if (decoded.error) {
        // A form larger than the limit is no damaged one: told as what it is.
        const bool too_large = decoded.error->is(codecs::StreamCodecErrorKind::OutputLimit) ||
                               decoded.error->is(codecs::StreamCodecErrorKind::Budget);
        if (page_number != 0) {
          return std::unexpected(too_large ? RedactionError::content_too_large(page_number)
                                           : RedactionError::unreadable_content(page_number));
        }
        return std::unexpected(RedactionError::from_pdf(pdf::decode_error(*decoded.error)));
      }
      // One content made of one part, the same shape as the page contents, so both pruning
      // functions work for forms too.
      const std::vector<std::vector<pdf::ByteBuffer>> contents{{std::move(decoded.data)}};
      auto pruned = prune_xobject_candidates(document, *form_resources, c, contents,
                                             RedactionError(std::string(shared_form_refusal)));
      if (!pruned) return std::unexpected(pruned.error());
      auto properties = prune_candidate_properties(document, *form_resources, c.property_names, contents);
      if (!properties) return std::unexpected(properties.error());
      if (*pruned || *properties) {
        // Passes a copy, since the same dictionary is still needed below for the walk.
        CosObject value = shared.value_for(document, old_value, *form_resources);
        if (auto r = store_resources_value(document, *ref, std::move(value), true); !r) {
          return std::unexpected(RedactionError::from_pdf(r.error()));
        }
      }
      // The pruned dictionary goes on the stack, so the walk doesn't follow the entries removed
      // above.
      stack.push_back({std::move(*form_resources), page_number});
    }
  }
  return {};
}

}  // namespace varnosta::redact
