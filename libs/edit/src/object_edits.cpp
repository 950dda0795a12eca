/*
 * Gathers separate steps of editing a document's objects: pruning trees linked through Kids,
 * turning replaced operations into byte splices, finding a free resource name and leaving out
 * paragraphs of given content streams. Pruning changes the document: prune_kids_entries starts
 * kids_node_stays at each referenced entry with one shared memo, and the walk rewrites nodes that
 * lost a kid on its way back up. The other functions work from their arguments and return new
 * results.
 */
#include "edit/object_edits.hpp"

#include "content/joined_content.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::edit {

// Entries that are no references have no id to test and are kept. The caller gets the shortened
// list back and has to store it; just the nodes below are rewritten here.
std::vector<pdf::CosObject> prune_kids_entries(pdf::CosDocument& document, std::span<const pdf::CosObject> entries,
                                               const std::set<pdf::CosObjectId>& removed,
                                               const std::set<pdf::CosObjectId>* leaves, KidsMemo& memo) {
  std::vector<pdf::CosObject> kept;
  for (const pdf::CosObject& entry : entries) {
    const pdf::CosObjectId* id = entry.as_reference();
    if (id == nullptr || kids_node_stays(document, *id, removed, leaves, memo, 0).stays) kept.push_back(entry);
  }
  return kept;
}

KidsAnswer kids_node_stays(pdf::CosDocument& document, pdf::CosObjectId id, const std::set<pdf::CosObjectId>& removed,
                           const std::set<pdf::CosObjectId>* leaves, KidsMemo& memo, std::uint64_t depth) {
  if (removed.contains(id)) return {false, false};
  // Past the limit the node is kept unexamined, and cut_short tells the nodes above that their
  // answers rest on an unfinished walk.
  if (depth > kids_depth_limit) return {true, true};
  if (auto it = memo.find(id); it != memo.end()) {
    // A cut-short answer holds for the same depth or deeper. From nearer the top the walk could
    // reach further down, so an answer found at depth 10 serves depth 12 but not depth 4.
    if (!it->second.cut_short) return {it->second.stays, false};
    if (depth >= it->second.depth) return {it->second.stays, true};
  }
  // While the walk is under a node, a loop back to it answers that it
  // holds nothing more: what it holds is counted where the walk first met
  // it, so a loop of nodes holding no kept field goes, and a node that
  // holds one stays from its other kids, its Kids no longer reaching back.
  const std::uint64_t examinations = memo[id].examinations + 1;
  memo[id] = {false, false, depth, examinations};
  const pdf::SharedObject node = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = node ? node->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) {
    memo[id] = {true, false, depth, examinations};
    return {true, false};
  }
  pdf::SharedObject kids_holder;
  const pdf::CosObject* kids_value = dict->get("Kids");
  if (kids_value != nullptr && kids_value->as_reference() != nullptr) {
    kids_holder = pdf::resolve_object(document, *kids_value);
    kids_value = kids_holder.get();
  }
  // A node without a Kids array is a leaf: with no `leaves` set it stays, otherwise it must be in
  // the set.
  if (kids_value == nullptr || kids_value->as_array() == nullptr) {
    const bool stays = leaves == nullptr || leaves->contains(id);
    memo[id] = {stays, false, depth, examinations};
    return {stays, false};
  }
  // A copy, so that the rewriting done by the recursion cannot change the list being walked.
  const pdf::CosArray kids = *kids_value->as_array();
  pdf::CosArray kept;
  bool cut_short = false;
  for (const pdf::CosObject& kid : kids) {
    const pdf::CosObjectId* kid_id = kid.as_reference();
    if (kid_id == nullptr) {
      kept.push_back(kid);
      continue;
    }
    const KidsAnswer answer = kids_node_stays(document, *kid_id, removed, leaves, memo, depth + 1);
    cut_short = cut_short || answer.cut_short;
    if (answer.stays) kept.push_back(kid);
  }
  // Only a node that lost a kid is written back, as a changed clone. A Kids array that was a
  // separate object becomes a direct one here.
  if (kept.size() < kids.size()) {
    pdf::CosObject replaced = pdf::clone_object(*node);
    pdf::CosDictionary* target = replaced.as_dictionary();
    if (target == nullptr && replaced.as_stream() != nullptr) target = &replaced.as_stream()->dict;
    if (target != nullptr) {
      pdf::dict_set(*target, "Kids", pdf::CosObject::array(kept));
      pdf::set_object(document, id.number, id.generation, std::move(replaced));
    }
  }
  // A node whose Kids array was empty from the start goes too.
  const bool stays = !kept.empty();
  memo[id] = {stays, cut_short, depth, examinations};
  return {stays, cut_short};
}

// The map is ordered, so the splices come out by rising operation index. One index past the end
// fails the whole call.
std::expected<std::vector<ContentSplice>, EditError> added_item_placement(
    const std::map<std::uint64_t, content::ContentOperation>& edits,
    std::span<const content::ContentOperation> operations) {
  std::vector<ContentSplice> out;
  for (const auto& [index, replacement] : edits) {
    if (index >= operations.size()) {
      return std::unexpected(EditError::with_message("an added item placement is missing"));
    }
    const pdf::ByteBuffer bytes = content::write_content(std::span(&replacement, 1));
    std::string text(bytes.begin(), bytes.end());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back({operations[index].start, operations[index].end, std::move(text)});
  }
  return out;
}

std::optional<std::string> first_unused_resource_name(std::string_view prefix, std::uint64_t first,
                                                      std::uint64_t last, const pdf::CosDictionary& dict) {
  // The dictionary holds at most size() names, so one of the first
  // size() + 1 numbers is free when the range has them.
  std::uint64_t tried = 0;
  // The test against `last` inside the loop ends it before ++n can wrap to 0, which would happen
  // when `last` is the largest 64-bit value.
  for (std::uint64_t n = first; n <= last; ++n) {
    const std::string name = fmt::format("{}{}", prefix, n);
    if (dict.get(name) == nullptr) return name;
    if (++tried > dict.size() || n == last) break;
  }
  return std::nullopt;
}

bool is_quote_text_op(std::span<const content::ContentOperation> operations, std::uint64_t index) {
  return index < operations.size() && (operations[index].op == "'" || operations[index].op == "\"");
}

std::optional<std::string> first_named(std::span<const std::optional<std::string>> names) {
  for (const auto& name : names) {
    if (name) return name;
  }
  return std::nullopt;
}

namespace {

bool part_excluded(std::uint64_t part, std::span<const ContentPart> parts, const std::set<pdf::CosObjectId>& excluded) {
  if (part >= parts.size()) return false;
  const pdf::CosObjectId* id = parts[part].source.as_reference();
  return id != nullptr && excluded.contains(*id);
}

}  // namespace

// One line in an excluded stream is enough to drop the paragraph. The number returned is the
// paragraph's place in the input, and the pointers lead into the caller's span, which must outlive
// them.
std::vector<std::pair<std::uint64_t, const TextParagraph*>> paragraphs_outside_streams(
    std::span<const TextParagraph> paragraphs, std::span<const TextLine> lines, std::span<const ContentPart> parts,
    const std::set<pdf::CosObjectId>& excluded) {
  std::vector<std::pair<std::uint64_t, const TextParagraph*>> out;
  for (std::uint64_t i = 0; i < paragraphs.size(); ++i) {
    const bool skip = std::any_of(paragraphs[i].lines.begin(), paragraphs[i].lines.end(), [&](std::uint64_t l) {
      return l < lines.size() && part_excluded(lines[l].content_part, parts, excluded);
    });
    if (!skip) out.emplace_back(i, &paragraphs[i]);
  }
  return out;
}

std::vector<std::pair<std::uint64_t, const PartParagraph*>> paragraphs_outside_streams(
    std::span<const PartParagraph> records, std::span<const ContentPart> parts,
    const std::set<pdf::CosObjectId>& excluded) {
  std::vector<std::pair<std::uint64_t, const PartParagraph*>> out;
  for (std::uint64_t i = 0; i < records.size(); ++i) {
    if (!part_excluded(records[i].content_part, parts, excluded)) out.emplace_back(i, &records[i]);
  }
  return out;
}

}  // namespace varnosta::edit
