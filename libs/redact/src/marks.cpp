/*
 * Reads Redact annotations from the pages of a document into marks, and can remove those
 * annotations along with what hangs from them. read_redaction_marks goes through the Annots of
 * each page object that has a page number and fills a mark from each usable entry; an entry that
 * yields no area, or that has no object id, is reported by page number instead.
 * remove_redaction_marks starts from the same marks, follows replies, parents and popups until no
 * new object turns up, and then rewrites only the page lists that changed. Edits are made on
 * copies, which then replace the stored objects.
 */
#include "redact/marks.hpp"

#include "content/pages.hpp"
#include "pdf/text_string.hpp"
#include "redact/page_tree.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace varnosta::redact {
namespace {

using annot::ObjectIdSet;

// Values at or beyond this round to infinity as 32-bit floats.
constexpr double float_overflow = 0x1.ffffffp+127;

// Follows a reference first, so a number stored as an object of its own counts too. Integers are
// widened to double; anything that is not a number gives nullopt.
std::optional<double> resolved_number(const pdf::CosDocument& document, const pdf::CosObject& value) {
  const pdf::SharedObject object = pdf::resolve_object(document, value);
  if (const auto* i = object->as_integer()) return static_cast<double>(*i);
  if (const auto* r = object->as_real()) return *r;
  return std::nullopt;
}

// Gives one box as left, bottom, right, top for each full group of eight numbers, whatever order
// the corners come in: 0 0 10 0 0 5 10 5 becomes {0, 0, 10, 5}. A missing or non-array value gives
// an empty list, which makes read_redaction_marks fall back to Rect.
std::vector<std::array<double, 4>> quad_point_areas(const pdf::CosDocument& document,
                                                    const pdf::CosObject* value) {
  std::vector<std::array<double, 4>> areas;
  if (value == nullptr) return areas;
  const pdf::SharedObject object = pdf::resolve_object(document, *value);
  const pdf::CosArray* entries = object->as_array();
  if (entries == nullptr) return areas;
  // Numbers left over after the last full group are ignored: with 20 entries the groups start at 0
  // and 8, and 16 + 8 > 20 ends the loop.
  for (std::size_t start = 0; start + 8 <= entries->size(); start += 8) {
    std::array<double, 8> v{};
    bool usable = true;
    for (std::size_t k = 0; k < 8 && usable; ++k) {
      const std::optional<double> n = resolved_number(document, (*entries)[start + k]);
      // The limit is tested before the narrowing below, because a double that large would turn
      // into an infinite float and give a box without bounds.
      if (!n || !std::isfinite(*n) || std::fabs(*n) >= float_overflow) {
        usable = false;
      } else {
        // Going through float and back drops the extra digits, so the corner is exactly what a
        // 32-bit reader of the same number gets.
        v[k] = static_cast<double>(static_cast<float>(*n));
      }
    }
    // One bad number costs only its own group; the groups after it are still read.
    if (!usable) continue;
    areas.push_back({std::min({v[0], v[2], v[4], v[6]}), std::min({v[1], v[3], v[5], v[7]}),
                     std::max({v[0], v[2], v[4], v[6]}), std::max({v[1], v[3], v[5], v[7]})});
  }
  return areas;
}

// Keeps only numbers written straight into the array. References are not followed and other
// entries are skipped, so neither counts towards the size that interior_color switches on.
std::vector<double> direct_numbers(const pdf::CosArray& entries) {
  std::vector<double> numbers;
  for (const pdf::CosObject& entry : entries) {
    if (const auto* i = entry.as_integer()) numbers.push_back(static_cast<double>(*i));
    if (const auto* r = entry.as_real()) numbers.push_back(*r);
  }
  return numbers;
}

std::optional<std::array<double, 3>> interior_color(const pdf::CosDocument& document,
                                                    const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject object = pdf::resolve_object(document, *value);
  const pdf::CosArray* entries = object->as_array();
  if (entries == nullptr) return std::nullopt;
  const std::vector<double> n = direct_numbers(*entries);
  switch (n.size()) {
    case 1:
      return std::array{n[0], n[0], n[0]};
    case 3:
      return std::array{n[0], n[1], n[2]};
    case 4:
      // Each ink and black both scale down the light left over: CMYK 0 1 1 0 gives (1, 0, 0), and
      // 0 0 0 0.5 gives (0.5, 0.5, 0.5).
      return std::array{(1 - n[0]) * (1 - n[3]), (1 - n[1]) * (1 - n[3]), (1 - n[2]) * (1 - n[3])};
    default:
      return std::nullopt;
  }
}

// Accepts a token only if all of it is one finite number, so "12pt" is refused because parsing
// stops at the "p".
std::optional<double> parse_decimal(std::string_view token) {
  // from_chars takes no leading plus, so one is removed first: "+0.5" reads as 0.5, while "++1"
  // still fails.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars also understands "inf" and "nan", hence the test for a finite value on top of the
  // error code.
  if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Splits the string at white space and looks for operators, taking operands from the tokens just
// before each one. In "/Helv 12 Tf 0 0 1 rg" the Tf at index 2 sets Helvetica at size 12, and the
// rg at index 6 sets blue. A later operator overrides an earlier one; without a string the mark
// keeps the values it was created with.
void read_default_appearance(const pdf::CosDocument& document, const pdf::CosObject* value,
                             RedactionMark& mark) {
  if (value == nullptr) return;
  const pdf::SharedObject object = pdf::resolve_object(document, *value);
  const pdf::CosString* string = object->as_string();
  if (string == nullptr) return;
  // Invalid UTF-8 only ever replaces bytes that are not white space, so the
  // tokens can be taken straight from the bytes: numbers and the font names
  // that select a font are ASCII.
  std::vector<std::string_view> tokens;
  // The tokens are views into the bytes of the string, so they are valid only while `object` keeps
  // it alive.
  const std::string_view bytes = string->bytes;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < bytes.size()) {
    while (i < bytes.size() && space(bytes[i])) ++i;
    const std::size_t start = i;
    while (i < bytes.size() && !space(bytes[i])) ++i;
    if (i > start) tokens.push_back(bytes.substr(start, i - start));
  }
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    // The bound on k keeps the operand lookups inside the list when an operator stands too near
    // the start.
    if (tokens[k] == "g" && k >= 1) {
      if (const auto grey = parse_decimal(tokens[k - 1])) mark.text_color = {*grey, *grey, *grey};
    } else if (tokens[k] == "rg" && k >= 3) {
      const auto r = parse_decimal(tokens[k - 3]);
      const auto g = parse_decimal(tokens[k - 2]);
      const auto b = parse_decimal(tokens[k - 1]);
      // All three must parse, or the colour stays as it was; there is no half-updated colour.
      if (r && g && b) mark.text_color = {*r, *g, *b};
    } else if (tokens[k] == "Tf" && k >= 2) {
      std::string_view name = tokens[k - 2];
      while (!name.empty() && name.front() == '/') name.remove_prefix(1);
      if (name == "TiRo" || name == "TimesRoman" || name == "Times-Roman") {
        mark.font = OverlayFont::Times;
      } else if (name == "Cour" || name == "Courier") {
        mark.font = OverlayFont::Courier;
      } else {
        // Any name not listed above, unknown fonts included, ends up as Helvetica.
        mark.font = OverlayFont::Helvetica;
      }
      const auto size = parse_decimal(tokens[k - 1]);
      // A size that is negative, zero or unreadable is stored as 0, so font_size is never negative
      // after a Tf.
      mark.font_size = size && *size > 0 ? *size : 0;
    }
  }
}

// Gives a value from 0 to 2. A missing entry, or one that is neither an integer nor a whole real,
// gives 1, while a whole number out of range goes to the nearest end: 7 gives 2 and -3 gives 0.
std::uint8_t read_quadding(const pdf::CosDictionary& dict) {
  const pdf::CosObject* value = dict.get("Q");
  if (value == nullptr) return 1;
  std::int64_t q = 0;
  if (const auto* i = value->as_integer()) {
    q = *i;
  } else if (const auto* r = value->as_real(); r != nullptr && std::isfinite(*r) && std::trunc(*r) == *r) {
    // Out-of-range reals are cut down before the cast, since converting a double such as 1e300 to
    // a 64-bit integer is undefined.
    q = *r < 0 ? -1 : (*r > 2 ? 2 : static_cast<std::int64_t>(*r));
  } else {
    return 1;
  }
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(q, 0, 2));
}

// The annotation dictionary an entry refers to (a stream's dictionary for
// a stream), kept alive by `holder`; nullptr for anything else.
const pdf::CosDictionary* referenced_dict(const pdf::CosDocument& document, const pdf::CosObjectId& id,
                                          pdf::SharedObject& holder) {
  // The pointer returned below points into this object, so the caller must keep `holder` in scope,
  // and unchanged, for as long as it uses the dictionary.
  holder = pdf::get_object(document, id.number, id.generation);
  return holder->dictionary_or_stream_dict();
}

bool is_subtype(const pdf::CosDictionary& dict, std::string_view name) {
  const pdf::CosObject* subtype = dict.get("Subtype");
  return subtype != nullptr && subtype->is_name(name);
}

// Tells only that Annots is a reference, not that it leads to an array; page_annots_mut checks
// that before it writes there.
std::optional<pdf::CosObjectId> annots_array_object(const pdf::CosDictionary& page) {
  if (const pdf::CosObject* annots = page.get("Annots")) {
    if (const pdf::CosObjectId* ref = annots->as_reference()) return *ref;
  }
  return std::nullopt;
}

}  // namespace

// Returns a copy of the list, so callers can hold it while they replace objects in the document. A
// missing Annots and one that is not an array both look like an empty list.
std::vector<pdf::CosObject> read_page_annots(const pdf::CosDocument& document,
                                             const pdf::CosDictionary& page) {
  const pdf::CosObject* annots = page.get("Annots");
  if (annots == nullptr) return {};
  const pdf::SharedObject object = pdf::resolve_object(document, *annots);
  const pdf::CosArray* entries = object->as_array();
  if (entries == nullptr) return {};
  return pdf::clone_objects(*entries);
}

// Entries that are not numbers are skipped, and exactly four finite numbers must remain. Opposite
// corners may come in either order: 100 50 20 80 becomes {20, 50, 100, 80}.
std::optional<std::array<double, 4>> read_mark_rect(const pdf::CosDocument& document,
                                                    const pdf::CosObject* rect) {
  if (rect == nullptr) return std::nullopt;
  const pdf::SharedObject object = pdf::resolve_object(document, *rect);
  const pdf::CosArray* entries = object->as_array();
  if (entries == nullptr) return std::nullopt;
  std::vector<double> n;
  for (const pdf::CosObject& entry : *entries) {
    if (const auto v = resolved_number(document, entry)) n.push_back(*v);
  }
  if (n.size() != 4 || !std::all_of(n.begin(), n.end(), [](double v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  return std::array{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
                    std::max(n[1], n[3])};
}

// No page list at all selects everything, even when `numbers` is empty. An empty page list is
// different: it selects nothing.
bool any_page_selected(std::span<const std::uint64_t> numbers,
                       const std::optional<std::vector<std::uint64_t>>& pages) {
  if (!pages) return true;
  return std::any_of(numbers.begin(), numbers.end(), [&](std::uint64_t number) {
    return std::find(pages->begin(), pages->end(), number) != pages->end();
  });
}

// page_index is wrapped in a span of one, so the first page number and the further ones go through
// the same test.
bool mark_on_pages(const RedactionMark& mark, const std::optional<std::vector<std::uint64_t>>& pages) {
  return any_page_selected(std::span(&mark.page_index, 1), pages) || any_page_selected(mark.also_on_pages, pages);
}

// A page object shown as pages 2 and 5 gives marks with page_index 2 and also_on_pages {5}, not
// two marks for one annotation.
MarkReading read_redaction_marks(const pdf::CosDocument& document) {
  MarkReading reading;
  // Each page object is read once; its marks carry every page number that
  // shows it. An object no page number reaches is no page readers show.
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  const PageNumbering numbering = number_pages(document, pages);
  for (std::size_t object = 0; object < pages.size(); ++object) {
    const std::vector<std::uint64_t>& numbers = numbering.numbers_of_object[object];
    if (numbers.empty()) continue;
    const std::uint64_t index = numbers.front();
    // begin() + 1 is valid only because objects without numbers were skipped above.
    const std::vector<std::uint64_t> also(numbers.begin() + 1, numbers.end());
    // Pushes to both lists together, so that the same position in each describes the same page. It
    // runs once for each unusable annotation, so a page can be listed more than once.
    const auto unusable = [&] {
      reading.unusable_pages.push_back(index);
      reading.unusable_also_on_pages.push_back(also);
    };
    for (const pdf::CosObject& entry : read_page_annots(document, pages[object].dictionary)) {
      const pdf::CosObjectId* ref = entry.as_reference();
      if (ref == nullptr) {
        const pdf::CosDictionary* direct = entry.as_dictionary();
        // A mark is identified by the object id of its annotation. A dictionary written straight
        // into the list has none, so it is reported as unusable even if its areas could be read.
        if (direct != nullptr && is_subtype(*direct, "Redact")) unusable();
        continue;
      }
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = referenced_dict(document, *ref, holder);
      if (dict == nullptr || !is_subtype(*dict, "Redact")) continue;
      RedactionMark mark;
      mark.page_index = index;
      mark.also_on_pages = also;
      mark.annotation = *ref;
      mark.areas = quad_point_areas(document, dict->get("QuadPoints"));
      // Rect is used only when not one group in QuadPoints was usable; it does not add to areas
      // already found.
      if (mark.areas.empty()) {
        if (auto rect = read_mark_rect(document, dict->get("Rect"))) mark.areas.push_back(*rect);
      }
      if (mark.areas.empty()) {
        unusable();
        continue;
      }
      if (const pdf::CosObject* overlay = dict->get("OverlayText")) {
        const pdf::SharedObject text = pdf::resolve_object(document, *overlay);
        if (const pdf::CosString* s = text->as_string()) mark.overlay_text = pdf::decode_text_string(s->bytes);
      }
      mark.interior_color = interior_color(document, dict->get("IC"));
      read_default_appearance(document, dict->get("DA"), mark);
      mark.quadding = read_quadding(*dict);
      const pdf::CosObject* repeat = dict->get("Repeat");
      // Repeat counts only when it is a boolean that is true; anything else reads as false.
      mark.repeat = repeat != nullptr && repeat->as_boolean() != nullptr && *repeat->as_boolean();
      reading.marks.push_back(std::move(mark));
    }
  }
  return reading;
}

// Drops the list of unusable pages. A caller that must know about Redact annotations that gave no
// mark needs read_redaction_marks.
std::vector<RedactionMark> list_redaction_marks(const pdf::CosDocument& document) {
  return read_redaction_marks(document).marks;
}

// Cuts the IRT link of annotations that stay but point at one being removed, so that no reply
// refers to a missing object. A referenced annotation is changed in the document and its entry in
// the list stays the same; one written directly in the list is changed in the list itself, which
// the caller then has to write back.
pdf::PdfResult<std::vector<pdf::CosObject>> collect_replies(pdf::CosDocument& document,
                                                            std::vector<pdf::CosObject> kept,
                                                            const ObjectIdSet& removed) {
  auto points_into_removed = [&](const pdf::CosDictionary& dict) {
    if (!annot::is_group_member(dict)) return false;
    // The dereference relies on is_group_member being true only for a dictionary whose IRT is a
    // reference.
    return removed.contains(*pdf::dict_get_reference(dict, "IRT"));
  };
  for (pdf::CosObject& entry : kept) {
    if (const pdf::CosObjectId* ref = entry.as_reference()) {
      const pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr || !points_into_removed(*dict)) continue;
      pdf::CosObject copy = *object;
      pdf::CosDictionary* target = copy.as_dictionary();
      // The object is a stream if it is not a dictionary, because a dictionary was found in it
      // above.
      if (target == nullptr) target = &copy.as_stream()->dict;
      pdf::dict_remove(*target, "IRT");
      if (auto replaced = pdf::replace_object(document, ref->number, ref->generation, std::move(copy));
          !replaced) {
        return std::unexpected(std::move(replaced.error()));
      }
    } else if (pdf::CosDictionary* dict = entry.as_dictionary(); dict != nullptr && points_into_removed(*dict)) {
      pdf::dict_remove(*dict, "IRT");
    }
  }
  return kept;
}

// Writes the list back to where it came from. If Annots refers to an array object, that object is
// replaced and the page is left alone, so other pages that refer to it get the new list too.
// Otherwise the page gets a direct array, also when its reference led to something that is no
// array.
pdf::PdfResult<void> page_annots_mut(pdf::CosDocument& document, pdf::CosObjectId page,
                                     std::vector<pdf::CosObject> entries) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(page));
  if (const auto array_id = annots_array_object(*dict)) {
    const pdf::SharedObject array = pdf::get_object(document, array_id->number, array_id->generation);
    if (array->as_array() != nullptr) {
      return pdf::replace_object(document, array_id->number, array_id->generation,
                                 pdf::CosObject::array(std::move(entries)));
    }
  }
  pdf::CosObject copy = *object;
  pdf::CosDictionary* target = copy.as_dictionary();
  if (target == nullptr) target = &copy.as_stream()->dict;
  pdf::dict_set(*target, "Annots", pdf::CosObject::array(std::move(entries)));
  return pdf::replace_object(document, page.number, page.generation, std::move(copy));
}

// Works in three steps: record which annotations hang from which, spread out from the marks to all
// that must go, then filter each page list. The result counts distinct marked annotations only,
// not the replies and popups that go with them.
std::expected<std::uint64_t, RedactionError> remove_redaction_marks(pdf::CosDocument& document) {
  const std::vector<RedactionMark> marks = list_redaction_marks(document);
  if (marks.empty()) return std::unexpected(RedactionError::with_kind(RedactionErrorKind::NoMarks));
  // A set, so an annotation listed by two page objects is removed and counted once.
  ObjectIdSet starting;
  for (const RedactionMark& mark : marks) starting.insert(mark.annotation);

  // The ties: every annotation recorded under the annotations it hangs from.
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  // The key is the annotation above and the value lists those that hang from it, the reverse of
  // how the links are stored, so the search can go downwards.
  std::unordered_map<pdf::CosObjectId, std::vector<pdf::CosObjectId>, pdf::CosObjectIdHash> tied;
  std::vector<std::vector<pdf::CosObject>> page_entries;
  page_entries.reserve(pages.size());
  for (const content::PageEntry& page : pages) {
    // These copies serve twice: to collect the ties now, and as the old lists to compare with once
    // the removal is known.
    page_entries.push_back(read_page_annots(document, page.dictionary));
    for (const pdf::CosObject& entry : page_entries.back()) {
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = nullptr;
      pdf::CosObjectId own;
      if (const pdf::CosObjectId* ref = entry.as_reference()) {
        dict = referenced_dict(document, *ref, holder);
        own = *ref;
      } else if ((dict = entry.as_dictionary()) != nullptr) {
        // A dictionary without an object id cannot be a target of the search. The id of its popup
        // stands in for it, and without a popup there is nothing to tie.
        const auto popup = pdf::dict_get_reference(*dict, "Popup");
        if (!popup) continue;
        own = *popup;
      }
      if (dict == nullptr) continue;
      const annot::ReplyLinks links = annot::find_reply_group(document, *dict);
      if (links.parent_present) tied[{links.parent_number, links.parent_generation}].push_back(own);
      if (links.counted) tied[{links.irt_number, links.irt_generation}].push_back(own);
    }
  }

  // With mark 10, annotation 12 tied to it and 13 as the Popup of 12, the stack yields 10, 12 and
  // 13, and all three are removed.
  ObjectIdSet removal;
  std::vector<pdf::CosObjectId> stack(starting.begin(), starting.end());
  while (!stack.empty()) {
    const pdf::CosObjectId id = stack.back();
    stack.pop_back();
    // An id already in the set is not expanded again. An annotation and its popup can name each
    // other, so without this the loop might not end.
    if (!removal.insert(id).second) continue;
    if (const auto found = tied.find(id); found != tied.end()) {
      stack.insert(stack.end(), found->second.begin(), found->second.end());
    }
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* dict = referenced_dict(document, id, holder)) {
      // The ties come only from entries in page lists, so this also reaches a popup that no page
      // lists or that does not name its parent.
      if (const auto popup = pdf::dict_get_reference(*dict, "Popup")) stack.push_back(*popup);
    }
  }

  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<pdf::CosObject>& old_entries = page_entries[p];
    std::vector<pdf::CosObject> kept;
    for (const pdf::CosObject& entry : old_entries) {
      if (!annot::annotation_in_id_set(document, entry, removal)) kept.push_back(entry);
    }
    auto collected = collect_replies(document, std::move(kept), removal);
    if (!collected) return std::unexpected(RedactionError::from_pdf(std::move(collected.error())));
    // Replies changed through a reference leave the list equal, so the page is written only if an
    // entry went away or a direct one lost its IRT.
    const bool changed = collected->size() != old_entries.size() ||
                         !std::equal(collected->begin(), collected->end(), old_entries.begin());
    if (!changed) continue;
    if (auto written = page_annots_mut(document, pages[p].id, std::move(*collected)); !written) {
      return std::unexpected(RedactionError::from_pdf(std::move(written.error())));
    }
  }
  return starting.size();
}

}  // namespace varnosta::redact
