/*
 * Finds the page an edit is about, splices replacement bytes into its content, and writes the
 * result back as new streams. Page indices count listings as readers number them, and are matched
 * by object id to the page list, which holds each page object once. An edit sorts its
 * replacements, spreads the joined bytes back over their parts, checks those against damaged
 * streams, then stores new Contents on the page. That work runs on a copy of the document, which
 * replaces the caller's only on success. The remaining helpers check selections and moves and
 * build the operator text that replacements carry.
 */
#include "edit/content_core.hpp"

#include "annot/draw.hpp"
#include "pdf/filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>

namespace varnosta::edit {

namespace {

EditError refused(std::string_view text) { return EditError::with_message(std::string(text)); }

// Only the first letter counts, and only in lower case: "image" takes "an", while an empty noun
// takes "a".
std::string_view article_of(std::string_view noun) {
  return !noun.empty() && std::string_view("aeiou").contains(noun.front()) ? "an" : "a";
}

// Copies the unchanged bytes from `from` to `to` into the vectors of the
// parts whose ranges they overlap; separators are left out.
void copy_unchanged(const content::JoinedContent& joined, std::vector<pdf::ByteBuffer>& out, std::uint64_t from,
                    std::uint64_t to) {
  if (from >= to || joined.part_ends.empty()) return;
  for (std::size_t part = content::content_part_index(joined.part_ends, from); part < joined.part_ends.size();
       ++part) {
    const auto [start, end] = content::content_part_span(joined, part);
    // Spans come in ascending order, so the first part that starts at or past the end of the range
    // finishes the walk.
    if (start >= to) break;
    // The overlap of the range with this part. With spans [0,2) and [3,5) and a range of 1 to 4,
    // the first part gets byte 1, the second byte 3, and the separator at 2 goes to neither.
    const std::uint64_t a = std::max(start, from);
    const std::uint64_t b = std::min(end, to);
    if (a < b) out[part].insert(out[part].end(), joined.bytes.begin() + static_cast<std::ptrdiff_t>(a),
                                joined.bytes.begin() + static_cast<std::ptrdiff_t>(b));
  }
}

// Compares bytes, so a replacement that writes back what was there counts as no change and its
// part keeps its stream.
bool changed(const ContentPart& part, const pdf::ByteBuffer& bytes) { return part.data != bytes; }

// The space after each part keeps its last token from running into the next part's first. Ends are
// appended to the vector, not reset, and include that space: parts of 3 and 2 bytes give ends 4
// and 7.
pdf::ByteBuffer join_with_spaces(std::span<const pdf::ByteBuffer> parts, std::vector<std::uint64_t>* ends) {
  pdf::ByteBuffer out;
  for (const pdf::ByteBuffer& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
    out.push_back(' ');
    if (ends != nullptr) ends->push_back(out.size());
  }
  return out;
}

}  // namespace

// Builds a detached copy of the page's dictionary, with inherited attributes written in as if they
// were its own. Gives nothing when the node's id leads to no dictionary.
std::optional<PageEntry> page_entry_of_node(const pdf::CosDocument& document, const content::PageNode& node) {
  const pdf::SharedObject page = pdf::get_object(document, node.id.number, node.id.generation);
  const pdf::CosDictionary* dict = page ? page->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  PageEntry entry{pdf::clone_dict_entries(*dict), node.id};
  for (std::string_view key : content::inheritable_page_attributes) {
    // A value on the page itself hides the inherited one, so only missing keys are filled in.
    if (entry.dictionary.get(key) != nullptr) continue;
    if (const pdf::CosObject* value = node.inherited(key)) {
      pdf::dict_set(entry.dictionary, std::string(key), pdf::clone_object(*value));
    }
  }
  return entry;
}

namespace {

// Refused for the second listing of a page object (`first` its first).
std::expected<void, EditError> check_first_listing(std::span<const pdf::CosObjectId> numbered,
                                                   std::uint64_t page_index) {
  // This range check comes first because the callers index the numbered list with the same value
  // once this function has passed it.
  if (page_index >= numbered.size()) return std::unexpected(EditError::missing_page(page_index));
  // The search always succeeds, at the latest at page_index itself. For listings A, B, A, index 2
  // is found at 0 and refused as page 3 being the same object as page 1; index 0 passes.
  const auto first = std::find(numbered.begin(), numbered.end(), numbered[page_index]);
  if (const auto at = static_cast<std::uint64_t>(first - numbered.begin()); at != page_index) {
    return std::unexpected(EditError::with_message(fmt::format(
        "page {} is the same page object as page {}: a change to it would show on both", page_index + 1, at + 1)));
  }
  return {};
}

// The pages as readers number them; where they can't be numbered, the
// reason, refused when a page is asked for.
std::expected<std::vector<pdf::CosObjectId>, EditError> numbered_listings(
    const pdf::CosDocument& document, bool asked) {
  auto numbered = annot::list_pages_as_numbered(document);
  if (numbered) return std::move(*numbered);
  if (asked) return std::unexpected(refused(numbered.error().text()));
  // With no page asked for, a document that can't be numbered is no error: the caller gets an
  // empty list and its loops do nothing.
  return std::vector<pdf::CosObjectId>{};
}

}  // namespace

// The result points into nodes, so it lasts only as long as the storage behind that span. A page
// that readers number but the page list leaves out is reported as missing.
std::expected<const content::PageNode*, EditError> numbered_page_node(const pdf::CosDocument& document,
                                                                      std::span<const content::PageNode> nodes,
                                                                      std::uint64_t page_index) {
  // The page list holds each page object once; readers number each listing.
  const auto listings = numbered_listings(document, true);
  if (!listings) return std::unexpected(listings.error());
  const std::vector<pdf::CosObjectId>& numbered = *listings;
  if (auto checked = check_first_listing(numbered, page_index); !checked) return std::unexpected(checked.error());
  const pdf::CosObjectId id = numbered[page_index];
  const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const content::PageNode& n) { return n.id == id; });
  if (node == nodes.end()) return std::unexpected(EditError::missing_page(page_index));
  return &*node;
}

// Turns reader page indices into positions in nodes, in the order of pages. The two differ once a
// page object is listed twice: with listings A, B, A, C and nodes A, B, C, index 3 becomes 2.
std::expected<std::vector<std::uint64_t>, EditError> listing_indices(const pdf::CosDocument& document,
                                                                     std::span<const content::PageNode> nodes,
                                                                     std::span<const std::uint64_t> pages) {
  const auto listings = numbered_listings(document, !pages.empty());
  if (!listings) return std::unexpected(listings.error());
  const std::vector<pdf::CosObjectId>& numbered = *listings;
  std::unordered_map<pdf::CosObjectId, std::uint64_t, pdf::CosObjectIdHash> at;
  // A map built once spares a search through the nodes for each page. Were an id to occur twice,
  // emplace would keep its first position.
  for (std::size_t i = 0; i < nodes.size(); ++i) at.emplace(nodes[i].id, i);
  std::vector<std::uint64_t> out;
  out.reserve(pages.size());
  for (const std::uint64_t index : pages) {
    if (auto checked = check_first_listing(numbered, index); !checked) return std::unexpected(checked.error());
    const auto found = at.find(numbered[index]);
    if (found == at.end()) return std::unexpected(EditError::missing_page(index));
    out.push_back(found->second);
  }
  return out;
}

// Gives one node for each listing, repeats included, so the result can be indexed directly with
// reader page numbers, unlike the page list itself.
std::expected<std::vector<content::PageNode>, EditError> numbered_page_nodes(const pdf::CosDocument& document,
                                                                           std::span<const std::uint64_t> pages) {
  const auto listings = numbered_listings(document, !pages.empty());
  if (!listings) return std::unexpected(listings.error());
  const std::vector<pdf::CosObjectId>& numbered = *listings;
  for (const std::uint64_t index : pages) {
    if (auto checked = check_first_listing(numbered, index); !checked) return std::unexpected(checked.error());
  }
  const std::vector<content::PageNode> listed = content::list_page_nodes(document);
  std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash> at;
  for (std::size_t i = 0; i < listed.size(); ++i) at.emplace(listed[i].id, i);
  std::vector<content::PageNode> nodes;
  nodes.reserve(numbered.size());
  for (const pdf::CosObjectId& id : numbered) {
    const auto found = at.find(id);
    // A listing the page list leaves out keeps its id and no attributes.
    nodes.push_back(found != at.end() ? listed[found->second] : content::PageNode{id, {}});
  }
  // A listing without a node is tolerated above for pages nobody asked for; a page that was asked
  // for must be in the page list. The earlier loop has already checked that these indices are in
  // range.
  for (const std::uint64_t index : pages) {
    if (!at.contains(numbered[index])) return std::unexpected(EditError::missing_page(index));
  }
  return nodes;
}

std::expected<PageEntry, EditError> page_for_edit(const pdf::CosDocument& document, std::uint64_t page_index) {
  // Only the wanted page is copied: copying every page's dictionary made an
  // edit of each page of a long document quadratic.
  const std::vector<content::PageNode> nodes = content::list_page_nodes(document);
  const auto node = numbered_page_node(document, nodes, page_index);
  if (!node) return std::unexpected(std::move(node.error()));
  auto entry = page_entry_of_node(document, **node);
  // The page is listed, but its object holds no dictionary to edit.
  if (!entry) return std::unexpected(EditError::missing_page(page_index));
  return std::move(*entry);
}

// Expects the replacements in ascending order of start, since the cursor never moves back. Over
// the bytes abcdef in one part, replacing 1 to 3 with X and 2 to 4 with Y gives aXYef: the second
// start is pulled up to 3, so no byte is copied twice.
std::vector<pdf::ByteBuffer> apply_content_replacements(const content::JoinedContent& joined,
                                                        std::vector<ContentReplacement> replacements) {
  std::vector<pdf::ByteBuffer> out(joined.part_ends.size());
  for (std::size_t part = 0; part < out.size(); ++part) {
    const auto [start, end] = content::content_part_span(joined, part);
    out[part].reserve(end - start);
  }
  const std::uint64_t total = joined.bytes.size();
  std::uint64_t cursor = 0;
  for (ContentReplacement& r : replacements) {
    // The cursor is itself clamped to total, so the lower bound never exceeds the upper one, as
    // std::clamp requires.
    const std::uint64_t v = std::clamp(r.start, cursor, total);
    copy_unchanged(joined, out, cursor, v);
    if (!r.replacement.empty() && !out.empty()) {
      // The new bytes go whole into the part picked for their start. When a replaced range spans
      // several parts, the later ones just lose their bytes.
      pdf::ByteBuffer& target = out[content::content_part_index(joined.part_ends, v)];
      target.insert(target.end(), r.replacement.begin(), r.replacement.end());
    }
    // An end that lies before the start is raised to it, which makes the replacement a plain
    // insertion.
    cursor = std::clamp(r.end, v, total);
  }
  copy_unchanged(joined, out, cursor, total);
  return out;
}

// Looks only at the order of changes and damage. With the first damaged part at 1, a last change
// at 1 passes here and one at 2 is refused; the writer refuses a change to the damaged part itself
// in its third step.
std::expected<void, EditError> check_no_damage_before(std::span<const ContentPart> parts,
                                                      std::optional<std::size_t> last_changed) {
  if (!last_changed) return {};
  // Stays at the number of parts when all are intact, an index that no changed part can exceed.
  std::size_t first_damaged = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].state != ContentPartState::Intact) {
      first_damaged = i;
      break;
    }
  }
  if (*last_changed > first_damaged) return std::unexpected(refused(change_after_damage_message));
  return {};
}

// Returns the new Contents value without attaching it to a page. New streams are added to the
// document only after the three checks have passed, so a refusal leaves it untouched.
std::expected<pdf::CosObject, EditError> write_page_content_checked(pdf::CosDocument& document,
                                                                    std::span<const ContentPart> parts,
                                                                    std::vector<pdf::ByteBuffer> new_parts) {
  const std::size_t m = std::min(parts.size(), new_parts.size());
  std::optional<std::size_t> last_changed;
  for (std::size_t i = 0; i < m; ++i) {
    // Overwritten at each change, so it ends as the highest changed index.
    if (changed(parts[i], new_parts[i])) last_changed = i;
  }
  // 1. Nothing may change after the first part that was not read whole.
  if (auto checked = check_no_damage_before(parts, last_changed); !checked) return std::unexpected(checked.error());

  // 2. A text object left open where the damage begins must end as it was.
  std::size_t first_damaged = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].state != ContentPartState::Intact) {
      first_damaged = i;
      break;
    }
  }
  if (first_damaged < parts.size()) {
    std::vector<pdf::ByteBuffer> read;
    // The damaged part's own data is included, since a text object may begin in the bytes that
    // could still be read from it.
    for (std::size_t i = 0; i <= first_damaged; ++i) read.push_back(parts[i].data);
    std::vector<std::uint64_t> ends;
    const pdf::ByteBuffer old_joined = join_with_spaces(read, &ends);
    const content::ParsedContent parsed = content::parse_content(old_joined, ends);
    bool open = false;
    std::uint64_t bt_offset = 0;
    // Leaves open set only if the last BT has no ET after it, with bt_offset at that BT.
    for (const content::ContentOperation& op : parsed.operations) {
      if (op.op == "BT") {
        open = true;
        bt_offset = op.start;
      } else if (op.op == "ET") {
        open = false;
      }
    }
    if (open) {
      const std::size_t count = std::min(first_damaged + 1, new_parts.size());
      const pdf::ByteBuffer new_joined = join_with_spaces(std::span(new_parts).first(count), nullptr);
      // Everything from the open BT onwards must come out byte for byte, while content before it
      // may change length. With 100 old bytes and BT at 80, the last 20 new bytes must equal the
      // last 20 old ones.
      const std::uint64_t tail = old_joined.size() - bt_offset;
      // The size is compared first, because stepping back by tail in a shorter buffer would pass
      // its beginning.
      const bool kept = new_joined.size() >= tail &&
                        std::equal(old_joined.begin() + static_cast<std::ptrdiff_t>(bt_offset), old_joined.end(),
                                   new_joined.end() - static_cast<std::ptrdiff_t>(tail));
      if (!kept) return std::unexpected(refused(text_object_into_damage_message));
    }
  }

  // 3. A changed part must have been read whole.
  for (std::size_t i = 0; i < m; ++i) {
    if (!changed(parts[i], new_parts[i])) continue;
    if (parts[i].state == ContentPartState::DamagedPartway) return std::unexpected(refused(damaged_stream_message));
    if (parts[i].state == ContentPartState::Unreadable) return std::unexpected(refused(undecodable_stream_message));
  }

  // 4. Write the changed parts as new streams.
  std::vector<pdf::CosObject> entries;
  entries.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (!changed(parts[i], new_parts[i])) {
      // An unchanged part keeps its original entry, so its stream is neither decoded nor written
      // again.
      entries.push_back(pdf::clone_object(parts[i].source));
      continue;
    }
    pdf::CosDictionary dict;
    const pdf::SharedObject resolved = pdf::resolve_object(document, parts[i].source);
    // The new stream starts from the old one's dictionary, without Length, which described the old
    // data. A source that resolves to no stream starts from an empty dictionary.
    if (resolved && resolved->as_stream() != nullptr) dict = resolved->as_stream()->dict;
    pdf::dict_remove(dict, "Length");
    pdf::CosStream stream = pdf::new_flate_stream(std::move(dict), new_parts[i]);
    // The part gets a new object rather than overwriting the old one, which other pages may also
    // draw from.
    const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::stream(std::move(stream)));
    entries.push_back(pdf::CosObject::reference(id.number, id.generation));
  }
  // A single part is returned on its own, not wrapped in an array; no parts at all give an empty
  // array.
  if (entries.size() == 1) return std::move(entries.front());
  return pdf::CosObject::array(std::move(entries));
}

// Passes no resources, so the page's Resources entry stays as it is.
std::expected<void, EditError> clone_resolved_object(pdf::CosDocument& document, pdf::CosObjectId page,
                                                     pdf::CosObject contents) {
  return clone_resolved_object(document, page, std::move(contents), nullptr);
}

// Stores contents, and resources when given, on the page: the page object is copied, the copy
// altered, and the object replaced under the same id, so references to the page still hold.
std::expected<void, EditError> clone_resolved_object(pdf::CosDocument& document, pdf::CosObjectId page,
                                                     pdf::CosObject contents, const pdf::CosDictionary* resources) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  // A missing page object becomes null, which has no dictionary and so ends in the error below.
  pdf::CosObject copy = object ? pdf::clone_object(*object) : pdf::CosObject::null();
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(page)));
  pdf::dict_set(*dict, "Contents", std::move(contents));
  // Written directly on the page, where it takes precedence over any Resources inherited from the
  // page tree.
  if (resources != nullptr) pdf::dict_set(*dict, "Resources", pdf::CosObject::dictionary(*resources));
  if (auto replaced = pdf::replace_object(document, page.number, page.generation, std::move(copy)); !replaced) {
    return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

std::vector<pdf::CosObject> clone_object_vec(std::span<const pdf::CosObject> objects) {
  return pdf::clone_objects(objects);
}

void push_content_op(std::vector<content::ContentOperation>& operations, content::ContentOperation operation) {
  operations.push_back(std::move(operation));
}

// Carries a null pointer over as an empty optional; otherwise the entry's dictionary is copied.
std::optional<PageEntry> clone_optional_page_entry(const PageEntry* entry) {
  if (entry == nullptr) return std::nullopt;
  return PageEntry{pdf::clone_dict_entries(entry->dictionary), entry->id};
}

namespace {

std::expected<void, EditError> replace_content(pdf::CosDocument& document, pdf::CosObjectId page,
                                               std::span<const ContentPart> parts,
                                               const content::JoinedContent& joined,
                                               std::vector<ContentReplacement> replacements,
                                               const pdf::CosDictionary* resources) {
  // The splice needs ascending starts. The sort is stable, so two insertions at the same offset
  // appear in the order the caller gave them.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const ContentReplacement& a, const ContentReplacement& b) { return a.start < b.start; });
  // New streams go into this copy. If writing the content or storing the page fails, the copy is
  // dropped and the caller's document keeps its state.
  pdf::CosDocument copy = document;
  std::vector<pdf::ByteBuffer> new_parts = apply_content_replacements(joined, std::move(replacements));
  auto contents = write_page_content_checked(copy, parts, std::move(new_parts));
  if (!contents) return std::unexpected(contents.error());
  if (auto stored = clone_resolved_object(copy, page, std::move(*contents), resources); !stored)
    return stored;
  document = std::move(copy);
  return {};
}

}  // namespace

std::expected<void, EditError> replace_page_content(pdf::CosDocument& document,
                                                    pdf::CosObjectId page,
                                                    std::span<const ContentPart> parts,
                                                    const content::JoinedContent& joined,
                                                    std::vector<ContentReplacement> replacements) {
  return replace_content(document, page, parts, joined, std::move(replacements), nullptr);
}

// Takes page id, parts and joined bytes from one PageContent, so they belong together. Null
// resources leave the page's own entry alone.
std::expected<void, EditError> replace_page_content(pdf::CosDocument& document,
                                                    const PageContent& content,
                                                    std::vector<ContentReplacement> replacements,
                                                    const pdf::CosDictionary* resources) {
  return replace_content(document, content.page.id, content.parts, content.joined,
                         std::move(replacements), resources);
}

std::expected<void, EditError> check_selection(std::span<const std::uint64_t> selection,
                                               std::size_t count, std::string_view noun) {
  // A set drops repeats, so a smaller size means a duplicate: 2, 5, 2 leaves two of three. This is
  // tested before the range, and an empty selection passes both tests.
  if (std::set<std::uint64_t>(selection.begin(), selection.end()).size() != selection.size()) {
    return std::unexpected(
        refused(fmt::format("{} {} was selected more than once", article_of(noun), noun)));
  }
  for (const std::uint64_t index : selection) {
    if (index >= count)
      return std::unexpected(refused(fmt::format("a selected {} no longer exists", noun)));
  }
  return {};
}

// The operation must have been parsed from this same joined content, as its offsets are used
// without a check.
std::string original_bytes(const content::JoinedContent& joined,
                           const content::ContentOperation& operation) {
  return std::string(joined.bytes.begin() + static_cast<std::ptrdiff_t>(operation.start),
                     joined.bytes.begin() + static_cast<std::ptrdiff_t>(operation.end));
}

// Text put in at start must not merge with the token before it, so a newline is supplied unless
// the previous byte is already white space. At offset 0 nothing precedes it, and an offset past
// the end gets no lead either.
std::string lead_for(const content::JoinedContent& joined, std::uint64_t start) {
  if (start == 0 || start > joined.bytes.size()) return {};
  const std::uint8_t c = joined.bytes[start - 1];
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ? std::string()
                                                                      : std::string("\n");
}

// Equal start and end insert the text without removing anything.
ContentReplacement text_replacement(std::uint64_t start, std::uint64_t end, std::string_view text) {
  return {start, end, pdf::ByteBuffer(text.begin(), text.end())};
}

std::string written_operations(std::span<const content::ContentOperation> operations) {
  const pdf::ByteBuffer bytes = content::write_content(operations);
  return std::string(bytes.begin(), bytes.end());
}

std::string written_operation(const content::ContentOperation& operation) {
  std::string text = written_operations(std::span(&operation, 1));
  // Drops a single final newline, leaving the caller to choose what follows the operator.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Removes floating-point noise without losing real digits. 0.30000000000000004 becomes 0.3, but
// 0.12345678 stays, because its four-decimal form 0.1235 is far more than 1e-9 away. Above 1 the
// tolerance grows with the value.
double tidy_number(double value) {
  const double r = std::round(value * 10000.0) / 10000.0;
  // If scaling by 10000 overflows, or the value is not finite, the value is returned as given.
  // Comparing with zero turns a negative zero into a plain one.
  if (std::isfinite(r) && std::fabs(value - r) <= 1e-9 * std::max(1.0, std::fabs(value)))
    return r == 0 ? 0.0 : r;
  return value;
}

pdf::CosObject real_operand(double value) { return pdf::CosObject::real(tidy_number(value)); }

content::ContentOperation cm_operation(const content::Matrix& m) {
  return content::new_content_operation(
      "cm", {real_operand(m.a), real_operand(m.b), real_operand(m.c), real_operand(m.d),
             real_operand(m.e), real_operand(m.f)});
}

// Draws one operation under an extra matrix, with q and Q keeping that matrix from what follows.
// The operation's bytes are copied, not written anew. Q also undoes any graphics state the
// operation sets, so this suits operations that paint.
std::string operation_under_matrix(const content::JoinedContent& joined,
                                   const content::ContentOperation& operation,
                                   const content::Matrix& matrix) {
  const content::ContentOperation opening[] = {content::new_content_operation("q", {}),
                                               cm_operation(matrix)};
  return lead_for(joined, operation.start) + written_operations(opening) +
         original_bytes(joined, operation) + "\nQ\n";
}

std::expected<void, EditError> check_move(double dx, double dy) {
  // Finiteness is tested first because comparisons with NaN are false and would let it through.
  // Only a move with both parts zero is refused for being zero: 0 by 5 passes.
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e9 || std::fabs(dy) > 1e9 ||
      (dx == 0 && dy == 0)) {
    return std::unexpected(refused("the move must be finite and non-zero"));
  }
  return {};
}

// Converts a move given outside the matrix into the units inside it, using the inverse. For a
// matrix that scales by 2, a move of 10 by -4 becomes 5 by -2.
std::expected<std::pair<double, double>, EditError> offset_in_space(const content::Matrix& matrix,
                                                                    double dx, double dy,
                                                                    std::string_view noun) {
  const auto inverse = content::invert_matrix(matrix);
  if (!inverse)
    return std::unexpected(refused(fmt::format("{} {} has no area", article_of(noun), noun)));
  // Uses only the linear part of the inverse: e and f shift points, and a difference between two
  // points is not affected by them.
  const double ux = inverse->a * dx + inverse->c * dy;
  const double uy = inverse->b * dx + inverse->d * dy;
  // A matrix that is nearly flat can still have an inverse, with entries so large that the
  // products overflow.
  if (!std::isfinite(ux) || !std::isfinite(uy)) {
    return std::unexpected(refused(fmt::format("the {} move is too large", noun)));
  }
  return std::pair{ux, uy};
}

}  // namespace varnosta::edit
