// FDF files: the values of the /Fields tree, read in pre-order with the
// import budget and loops through /Kids cut, and the comments of /Annots
// copied into the document with what they refer to, placed on their pages
// with their pop-ups, and linked to the comments they reply to.
#include "exchange_internal.hpp"
#include "forms/exchange/comments.hpp"
#include "forms/exchange/import.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace varnosta::forms {

namespace {

using pdf::CosObject;
using pdf::CosObjectId;

// 2 to the power 30, handed to open_document as its last argument. It is separate from
// ImportBudget, which counts what is read out of the FDF once it is open.
constexpr std::uint64_t fdf_decode_limit = 1073741824;
// Kids below this many levels are left out without a word.
constexpr std::size_t fdf_field_depth = 32;
// A comment's objects nested deeper than this refuse the file.
constexpr std::size_t comment_depth = 256;

// Matched exactly, case included. Popup, Link and Widget are absent, so such entries of /Annots
// are passed over; a pop-up comes in through the /Popup of its comment instead. The count must
// equal the number of names: a larger one would leave empty entries, and an empty subtype would
// then match.
constexpr std::array<std::string_view, 17> comment_subtypes = {
    "Text",      "FreeText",  "Line",  "Square",   "Circle", "Polygon", "PolyLine", "Highlight",      "Underline",
    "Squiggly",  "StrikeOut", "Stamp", "Caret",    "Ink",    "FileAttachment", "Sound", "Redact"};

// The test is turned round to max - b so that it cannot itself overflow. A total past the range
// sticks at the maximum, which the budget then refuses, where a wrapped sum could look small
// enough to pass.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Walks the field tree depth first and adds to out in that order. The ancestry list holds the
// references on the path down to the current field, not those seen so far, so a field shared by
// two branches is read, and charged, under both names.
struct FieldReader {
  const pdf::CosDocument& fdf;
  ImportBudget& budget;
  std::vector<CosObjectId> ancestry;
  std::vector<ImportedEntry>& out;

  std::expected<void, ExchangeError> read(const pdf::CosArray& fields, const std::string& parent, std::size_t depth) {
    // The /Fields array itself is depth 0, so arrays at depths 0 to 32 are read and one at depth
    // 33 returns success with nothing added.
    if (depth > fdf_field_depth) return {};
    for (const CosObject& element : fields) {
      // Charged before the element is looked at, so that elements skipped below, for a loop or a
      // missing /T, still use up the budget.
      if (auto charged = budget.charge(1, 0); !charged) return charged;
      const CosObjectId* ref = element.as_reference();
      if (ref != nullptr && std::find(ancestry.begin(), ancestry.end(), *ref) != ancestry.end()) continue;
      const pdf::SharedObject resolved = pdf::resolve_object(fdf, element);
      const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr) continue;
      const CosObject* t = dict->get("T");
      const pdf::SharedObject t_resolved = t != nullptr ? pdf::resolve_object(fdf, *t) : nullptr;
      const pdf::CosString* t_string = t_resolved ? t_resolved->as_string() : nullptr;
      // A field without a string /T is dropped together with its /Kids, whatever names those
      // carry.
      if (t_string == nullptr) continue;
      const std::string partial = pdf::decode_text_string(t_string->bytes);
      // Parent "a.b" and partial "c" give "a.b.c"; at the root the parent is empty and no leading
      // dot appears. The full name is charged, so a long prefix is paid for again at each level
      // below it.
      std::string name = parent.empty() ? partial : parent + "." + partial;
      if (auto charged = budget.charge(0, name.size()); !charged) return charged;
      // A string or a name gives one value, an array gives its string items. Other kinds give an
      // entry with an empty list, which differs from a field without /V: that one gets no entry.
      if (const CosObject* v = dict->get("V")) {
        const pdf::SharedObject value = pdf::resolve_object(fdf, *v);
        std::vector<std::string> values;
        if (const pdf::CosString* s = value->as_string()) {
          values.push_back(pdf::decode_text_string(s->bytes));
        } else if (value->as_name() != nullptr) {
          values.push_back(*text_of_string_or_name(*value));
        } else if (const pdf::CosArray* items = value->as_array()) {
          // Paid before the items are resolved, so dropped non-string items count too. The values
          // kept are charged again below: an array of three strings costs 3 and then 3 more,
          // besides the 1 for the field.
          if (auto charged = budget.charge(items->size(), 0); !charged) return charged;
          for (const CosObject& item : *items) {
            const pdf::SharedObject resolved_item = pdf::resolve_object(fdf, item);
            if (const pdf::CosString* item_text = resolved_item->as_string()) {
              values.push_back(pdf::decode_text_string(item_text->bytes));
            }
          }
        }
        std::uint64_t bytes = 0;
        for (const std::string& text : values) bytes = saturating_add(bytes, text.size());
        if (auto charged = budget.charge(values.size(), bytes); !charged) return charged;
        // The name is copied, not moved, because the kids below still need it as their parent.
        out.push_back({name, std::move(values)});
      }
      if (const CosObject* kids = dict->get("Kids")) {
        const pdf::SharedObject kids_resolved = pdf::resolve_object(fdf, *kids);
        if (const pdf::CosArray* array = kids_resolved->as_array()) {
          // A field written directly in the array has no id, so it cannot be the target of a loop
          // and is not recorded. The pop comes before the error check so that the path stays
          // balanced on both outcomes.
          if (ref != nullptr) ancestry.push_back(*ref);
          auto read_kids = read(*array, name, depth + 1);
          if (ref != nullptr) ancestry.pop_back();
          if (!read_kids) return read_kids;
        }
      }
    }
    return {};
  }
};

// Comment objects copied out of the FDF: everything but streams inline,
// each stream once as a new object, pages cut off, loops cut.
struct CommentCopier {
  const pdf::CosDocument& fdf;
  pdf::CosDocument& target;
  ImportBudget& budget;
  // Stream ids in the FDF to the ids of their copies in the target. The map outlives a single
  // comment, so a stream used by two comments is added once. Other referenced objects are not
  // recorded: they are copied inline, and charged, at each mention.
  std::unordered_map<CosObjectId, CosObjectId, pdf::CosObjectIdHash> copies;
  // Ids open on the current copy path. The caller puts the comment's own id here first, so that an
  // object pointing back to its comment gets null in place of a second copy.
  std::vector<CosObjectId> ancestry;

  std::expected<CosObject, ExchangeError> copy_dictionary(const pdf::CosDictionary& dict, std::size_t depth) {
    // Looked at before any entry is copied: following a page's entries would pull in its contents,
    // its siblings and the rest of the page tree.
    if (const CosObject* type = dict.get("Type")) {
      const pdf::SharedObject resolved = pdf::resolve_object(fdf, *type);
      if (resolved->is_name("Page") || resolved->is_name("Pages")) return CosObject::null();
    }
    pdf::CosDictionary out;
    for (const pdf::DictEntry& entry : dict.entries()) {
      auto value = copy(entry.value, depth + 1);
      if (!value) return value;
      pdf::dict_set(out, entry.key, std::move(*value));
    }
    return CosObject::dictionary(std::move(out));
  }

  std::expected<CosObject, ExchangeError> copy(const CosObject& value, std::size_t depth) {
    // One value is charged per call, whatever the kind, nulls and references included. The budget
    // bounds the breadth of the copy and the depth check below bounds the recursion.
    if (auto charged = budget.charge(1, 0); !charged) return std::unexpected(charged.error());
    if (depth > comment_depth) {
      return std::unexpected(ExchangeError::unreadable(
          fmt::format("a comment's objects nest more than {} levels deep", comment_depth)));
    }
    switch (value.kind()) {
      case pdf::CosKind::String: {
        if (auto charged = budget.charge(0, value.as_string()->bytes.size()); !charged) {
          return std::unexpected(charged.error());
        }
        return pdf::clone_object(value);
      }
      case pdf::CosKind::Name: {
        if (auto charged = budget.charge(0, value.as_name()->bytes.size()); !charged) {
          return std::unexpected(charged.error());
        }
        return pdf::clone_object(value);
      }
      case pdf::CosKind::Array: {
        pdf::CosArray out;
        out.reserve(value.as_array()->size());
        for (const CosObject& item : *value.as_array()) {
          auto copied = copy(item, depth + 1);
          if (!copied) return copied;
          out.push_back(std::move(*copied));
        }
        return CosObject::array(std::move(out));
      }
      case pdf::CosKind::Dictionary:
        return copy_dictionary(*value.as_dictionary(), depth);
      // Streams are copied in the reference case, where there is an id to remember them by. One
      // met without a reference becomes null.
      case pdf::CosKind::Stream:
        return CosObject::null();
      case pdf::CosKind::Reference: {
        const CosObjectId id = *value.as_reference();
        // Checked before the map of copies, because a stream enters that map only after its
        // dictionary has been copied. Until then this check is what stops a stream whose
        // dictionary refers to itself.
        if (std::find(ancestry.begin(), ancestry.end(), id) != ancestry.end()) return CosObject::null();
        if (auto known = copies.find(id); known != copies.end()) {
          return CosObject::reference(known->second.number, known->second.generation);
        }
        const pdf::SharedObject loaded = pdf::get_object(fdf, id.number, id.generation);
        if (const pdf::CosStream* stream = loaded->as_stream()) {
          if (auto charged = budget.charge(0, stream->data.size()); !charged) return std::unexpected(charged.error());
          ancestry.push_back(id);
          auto dict = copy_dictionary(stream->dict, depth + 1);
          ancestry.pop_back();
          if (!dict) return dict;
          // A stream whose dictionary claims to be a page is cut off just like a page dictionary.
          if (dict->is_null()) return CosObject::null();
          pdf::CosStream copied{std::move(*dict->as_dictionary()), stream->data};
          pdf::dict_remove(copied.dict, "Length");
          // The stream joins the target at once, while the comment that needs it is still being
          // copied. An error further on leaves it there.
          const CosObjectId new_id = pdf::add_new_object(target, CosObject::stream(std::move(copied)));
          copies.emplace(id, new_id);
          return CosObject::reference(new_id.number, new_id.generation);
        }
        // A referenced object that is no stream is copied in place of its reference. Following the
        // reference takes one nesting level and one more value of the budget.
        ancestry.push_back(id);
        auto copied = copy(*loaded, depth + 1);
        ancestry.pop_back();
        return copied;
      }
      default:
        return pdf::clone_object(value);
    }
  }
};

bool known_subtype(std::string_view subtype) {
  return std::find(comment_subtypes.begin(), comment_subtypes.end(), subtype) != comment_subtypes.end();
}

// An integer, or a real with an integral value, from 0 to the page count
// less one.
std::optional<std::size_t> page_index(const CosObject* value, std::size_t pages) {
  if (value == nullptr) return std::nullopt;
  double n = 0;
  if (const std::int64_t* i = value->as_integer()) {
    if (*i < 0 || static_cast<std::uint64_t>(*i) >= pages) return std::nullopt;
    return static_cast<std::size_t>(*i);
  }
  if (const double* r = value->as_real()) n = *r;
  else return std::nullopt;
  // The range is tested on the double, before the cast, since casting an out-of-range double to an
  // integer is undefined. With 5 pages, 4.0 gives 4, while 4.5, 5.0, -1.0 and NaN give nothing.
  if (!std::isfinite(n) || std::trunc(n) != n || n < 0 || n >= static_cast<double>(pages)) return std::nullopt;
  return static_cast<std::size_t>(n);
}

// The dict pointer looks into the object held by fdf_object, so the two must stay together for as
// long as dict is used.
struct OpenedFdf {
  pdf::CosDocument fdf;
  pdf::SharedObject fdf_object;
  const pdf::CosDictionary* dict = nullptr;
};

// Opens the bytes as a document without credentials and finds the /FDF dictionary of its catalog.
// A file that does not open, or has no /Root reference, is unreadable; one that opens but has no
// /FDF dictionary is reported as not being form data.
std::expected<OpenedFdf, ExchangeError> open_fdf(std::span<const std::uint8_t> bytes) {
  auto source = std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end());
  auto opened = pdf::open_document(std::move(source), pdf::SecurityCredentials::none(), fdf_decode_limit);
  if (!opened) return std::unexpected(ExchangeError::unreadable(opened.error().text()));
  OpenedFdf out{std::move(*opened), nullptr, nullptr};
  const CosObject* root = out.fdf.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return std::unexpected(ExchangeError::unreadable("no /Root"));
  const pdf::SharedObject catalog = pdf::resolve_object(out.fdf, *root);
  const pdf::CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  const CosObject* fdf_entry = catalog_dict != nullptr ? catalog_dict->get("FDF") : nullptr;
  if (fdf_entry != nullptr) out.fdf_object = pdf::resolve_object(out.fdf, *fdf_entry);
  out.dict = out.fdf_object ? out.fdf_object->dictionary_or_stream_dict() : nullptr;
  if (out.dict == nullptr) return std::unexpected(ExchangeError{ExchangeErrorKind::NotFormData, {}, {}});
  return out;
}

// A missing /Fields, or one that is no array, is a success with no entries, so a file that carries
// just comments passes. The budget belongs to the caller, which may go on spending it.
std::expected<void, ExchangeError> read_fdf_fields(const OpenedFdf& opened, ImportBudget& budget,
                                                   std::vector<ImportedEntry>& entries) {
  if (const CosObject* fields = opened.dict->get("Fields")) {
    const pdf::SharedObject array = pdf::resolve_object(opened.fdf, *fields);
    if (const pdf::CosArray* items = array->as_array()) {
      FieldReader reader{opened.fdf, budget, {}, entries};
      if (auto done = reader.read(*items, "", 0); !done) return done;
    }
  }
  return {};
}

// A reply may stand before the comment it answers, so links wait until the whole array is placed.
// The source is the answered comment's id in the FDF's numbering, and nm is its name, the fallback
// when that id leads nowhere.
struct PendingReply {
  CosObjectId comment;
  std::optional<CosObjectId> source;
  std::optional<std::string> nm;
};

}  // namespace

std::expected<void, ExchangeError> ImportBudget::charge(std::uint64_t values, std::uint64_t bytes) {
  // Both amounts are tested before either is taken, so the unsigned counters cannot wrap below
  // zero and a refused charge changes nothing.
  if (values > values_left_ || bytes > bytes_left_) {
    return std::unexpected(ExchangeError::unreadable(fmt::format(
        "the file expands to more than {} values or {} MiB of text", start_values, start_bytes >> 20)));
  }
  values_left_ -= values;
  bytes_left_ -= bytes;
  return {};
}

// Reads the fields alone, with a budget of its own and no document to change. The comments are
// handled by read_fdf.
std::expected<ReadValues, ExchangeError> read_fdf_values(std::span<const std::uint8_t> bytes) {
  auto opened = open_fdf(bytes);
  if (!opened) return std::unexpected(opened.error());
  ReadValues read;
  ImportBudget budget;
  if (auto done = read_fdf_fields(*opened, budget, read.entries); !done) return std::unexpected(done.error());
  return read;
}

namespace exchange_detail {

// The fields are read first, then the comments placed and linked, and the values applied last,
// once nothing more can be refused here. An error on the way leaves comments already placed in the
// working document, but no imported values.
std::expected<void, ExchangeError> read_fdf(pdf::CosDocument& working, std::span<const std::uint8_t> bytes,
                                            ImportSummary& summary) {
  auto opened = open_fdf(bytes);
  if (!opened) return std::unexpected(opened.error());
  const pdf::CosDocument& fdf = opened->fdf;
  ImportBudget budget;
  std::vector<ImportedEntry> entries;
  if (auto done = read_fdf_fields(*opened, budget, entries); !done) return done;

  CommentPlacer placer(working);
  const std::vector<CosObjectId>& pages = placer.pages();
  CommentCopier copier{fdf, working, budget, {}, {}};
  std::unordered_map<CosObjectId, CosObjectId, pdf::CosObjectIdHash> placed_from;
  std::vector<PendingReply> replies;
  const CosObject* annots = opened->dict->get("Annots");
  const pdf::SharedObject annots_array = annots != nullptr ? pdf::resolve_object(fdf, *annots) : nullptr;
  const pdf::CosArray* items = annots_array ? annots_array->as_array() : nullptr;
  for (const CosObject& element : items != nullptr ? *items : pdf::CosArray{}) {
    const pdf::SharedObject resolved = pdf::resolve_object(fdf, element);
    const pdf::CosDictionary* source = resolved->as_dictionary();
    if (source == nullptr) continue;
    const std::optional<std::string_view> subtype = pdf::dict_get_name(*source, "Subtype");
    // The failure is raised only when a comment of a known subtype needs a page. A file with just
    // field values still imports into a document whose pages could not be numbered.
    if (placer.page_numbering_failure() && subtype && known_subtype(*subtype)) {
      return std::unexpected(*placer.page_numbering_failure());
    }
    const std::optional<std::size_t> page = page_index(source->get("Page"), pages.size());
    if (!page || !subtype || !known_subtype(*subtype)) continue;

    // These entries are removed from a clone before the copier runs, so that what they refer to is
    // neither followed nor charged. /IRT could drag in another comment; it and /Popup are rebuilt
    // below against the new ids.
    pdf::CosDictionary comment = pdf::clone_dict_entries(*source);
    const std::optional<CosObject> irt = pdf::dict_remove(comment, "IRT");
    std::optional<CosObject> popup = pdf::dict_remove(comment, "Popup");
    pdf::dict_remove(comment, "P");
    if (*subtype == "Redact") pdf::dict_remove(comment, "AP");
    // A comment needs no action: what a data file carries in A or AA
    // (scripts, launches) stays out of the document.
    const bool had_action = pdf::dict_remove(comment, "A").has_value();
    // The removal stands on the left of the "or" on purpose: on the right it would be skipped
    // whenever /A was present, and /AA would stay in the comment.
    const bool had_actions = pdf::dict_remove(comment, "AA").has_value() || had_action;
    if (had_actions) {
      const CosObject* nm = source->get("NM");
      const std::optional<std::string> nm_text = nm != nullptr ? text_of_string_or_name(*nm) : std::nullopt;
      summary.warnings.push_back(fmt::format("{}: its actions were not imported", nm_text.value_or(std::string(*subtype))));
    }
    const CosObjectId* element_id = element.as_reference();
    if (element_id != nullptr) copier.ancestry.push_back(*element_id);
    auto copied = copier.copy(CosObject::dictionary(std::move(comment)), 0);
    // The copier pops what it pushed, but not the comment's own id. Without this the id would stay
    // on the path while the next comments are copied.
    copier.ancestry.clear();
    if (!copied) return std::unexpected(copied.error());
    // The copy is null when the entry calls itself a page by its /Type.
    if (copied->is_null()) continue;
    pdf::CosDictionary placed = std::move(*copied->as_dictionary());
    // /Page is the FDF's page number. It has been turned into an index already, and the link to
    // the document's own page takes its place.
    pdf::dict_remove(placed, "Page");
    const CosObjectId page_id = pages[*page];
    pdf::dict_set(placed, "P", CosObject::reference(page_id.number, page_id.generation));
    auto id = placer.add_imported_annotation(page_id, std::move(placed));
    if (!id) return std::unexpected(id.error());
    // The pop-up is not copied but made anew from its /Rect and /Open. If the rectangle cannot be
    // read as finite numbers, the comment stays and no pop-up is attached.
    if (popup) {
      const pdf::SharedObject popup_resolved = pdf::resolve_object(fdf, *popup);
      const pdf::CosDictionary* popup_dict = popup_resolved->dictionary_or_stream_dict();
      const CosObject* rect = popup_dict != nullptr ? popup_dict->get("Rect") : nullptr;
      if (const std::optional<std::array<double, 4>> numbers = rect != nullptr ? read_finite_rect(fdf, *rect) : std::nullopt) {
        const CosObject* open = popup_dict->get("Open");
        const bool is_open = open != nullptr && open->as_boolean() != nullptr && *open->as_boolean();
        if (auto attached = placer.attach_popup(page_id, *id, *numbers, is_open); !attached) {
          return std::unexpected(ExchangeError{ExchangeErrorKind::Pdf, {}, attached.error()});
        }
      }
    }
    // A comment written directly in the array has no id in the FDF, so it is not recorded for
    // replies that refer by id.
    if (element_id != nullptr) placed_from[*element_id] = *id;
    if (irt) {
      PendingReply reply{*id, std::nullopt, std::nullopt};
      if (const CosObjectId* target = irt->as_reference()) reply.source = *target;
      const pdf::SharedObject target = pdf::resolve_object(fdf, *irt);
      if (const pdf::CosDictionary* target_dict = target->dictionary_or_stream_dict()) {
        if (const CosObject* nm = target_dict->get("NM")) reply.nm = text_of_string_or_name(*nm);
      }
      replies.push_back(std::move(reply));
    }
    ++summary.comments_added;
  }
  // The id within the file goes first, then the name, which can also find a comment the document
  // already had. With no target, or with the reply itself as target, the comment remains as one
  // that answers nothing.
  for (const PendingReply& reply : replies) {
    std::optional<CosObjectId> target;
    if (reply.source) {
      if (auto found = placed_from.find(*reply.source); found != placed_from.end()) target = found->second;
    }
    if (!target && reply.nm) target = placer.find_annotation_by_nm(*reply.nm);
    if (!target || *target == reply.comment) continue;
    if (auto linked = link_reply(working, reply.comment, *target); !linked) return linked;
  }
  if (auto finished = placer.finish(); !finished) return finished;
  apply_imported_values(working, entries, summary);
  return {};
}

}  // namespace exchange_detail

}  // namespace varnosta::forms
