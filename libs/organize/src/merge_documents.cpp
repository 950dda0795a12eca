/*
 * Joins selected pages of several documents into a new one, with the document-wide data that
 * belongs to them. For each input in turn the pages are inserted first; the resulting maps from
 * source objects to their copies then steer the steps for form fields, tags, bookmarks and the
 * opening view. Labels, tags, bookmarks and attachments gather across the inputs and are written
 * after the last one. Language, viewing choices and output intents survive only where the inputs
 * agree. Much of what stays behind is reported in the result by input name, while the first error
 * ends the join.
 */
#include "organize/merge_documents.hpp"

#include "organize/attachments.hpp"
#include "organize/dedupe.hpp"
#include "organize/form_merge.hpp"
#include "organize/import_pages.hpp"
#include "organize/object_remap.hpp"
#include "organize/outline.hpp"
#include "organize/outline_error.hpp"
#include "organize/page_labels.hpp"
#include "organize/page_tree.hpp"
#include "organize/xmp.hpp"

#include "cos_access.hpp"

#include "base/text_replace.hpp"
#include "base/utf8.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/structure_tree.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace varnosta::organize {
namespace {

using namespace detail;

// Output profiles and packets are decoded up to this many bytes.
constexpr std::uint64_t carried_decode_limit = 67108864;

OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

CosObject ref(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

// One output intent reduced to values that can be compared between files. An element that is not a
// dictionary still yields an entry, with empty fields, so positions in the list stay aligned with
// the source array.
struct OutputIntentSummary {
  std::string subtype;
  std::string condition_identifier;
  std::string profile;
  friend bool operator==(const OutputIntentSummary&, const OutputIntentSummary&) = default;
};

// What one input states about its printing condition. import_pages_carrying keeps the first
// input's data as the reference and compares each later input with it.
struct CarriedDocumentData {
  std::vector<OutputIntentSummary> output_intents;
  std::optional<std::string> pdfx_version;
  std::optional<std::string> pdfx_conformance;
  // The entry as it stands in the source. Its references have meaning in that document alone, so
  // it is left out of the comparison and has to be copied through a remap before the joined file
  // can hold it.
  std::optional<CosObject> output_intents_value;
  std::optional<std::string> trapped;
  bool has_xmp = false;

  // The lists are compared in order, so the same intents in another order do not agree. Whether a
  // file has an XMP packet does not count.
  bool agrees_with(const CarriedDocumentData& other) const {
    return output_intents == other.output_intents && pdfx_version == other.pdfx_version &&
           pdfx_conformance == other.pdfx_conformance && trapped == other.trapped;
  }
};

// A stream that fails to decode, or that exceeds the limit, gives no value rather than an error,
// so callers choose a fallback: the stored bytes for a profile, no packet for metadata.
std::optional<pdf::ByteBuffer> decode_limited(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(carried_decode_limit, 1);
  auto bytes = pdf::decode_stream_budgeted(budget, document, stream);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The profile is compared by content, not by object: the same profile compressed differently in
// two files decodes to the same bytes and counts as equal.
OutputIntentSummary summarize_output_intent(const pdf::CosDocument& document, const CosObject& element) {
  OutputIntentSummary summary;
  const Held intent = resolve_held(document, &element);
  const CosDictionary* dict = intent.value != nullptr ? intent->as_dictionary() : nullptr;
  if (dict == nullptr) return summary;
  if (auto s = pdf::dict_get_name(*dict, "S")) summary.subtype = std::string(*s);
  const Held condition = resolve_entry(document, *dict, "OutputConditionIdentifier", intent.holder);
  if (condition && condition->as_string() != nullptr) summary.condition_identifier = condition->as_string()->bytes;
  const Held profile = resolve_entry(document, *dict, "DestOutputProfile", intent.holder);
  if (const pdf::CosStream* stream = profile.value != nullptr ? profile->as_stream() : nullptr) {
    if (auto decoded = decode_limited(document, *stream)) {
      summary.profile.assign(decoded->begin(), decoded->end());
    } else {
      // A profile that cannot be decoded is represented by its stored bytes, so two such inputs
      // still agree when their streams are byte for byte the same.
      const auto raw = stream->data.bytes();
      summary.profile.assign(raw.begin(), raw.end());
    }
  }
  return summary;
}

// Anything but the three standard names counts as absent. build_pdfx_xmp_packet writes the value
// into XML without escaping and relies on this restriction.
std::optional<std::string> parse_trapped_name(std::string_view bytes) {
  if (bytes == "True" || bytes == "False" || bytes == "Unknown") return std::string(bytes);
  return std::nullopt;
}

// The document's own metadata entry is asked first. One that is blank after trimming is treated as
// missing, and the XMP packet, if there is one, is searched instead.
std::optional<std::string> read_text_property(const pdf::CosDocument& document, std::string_view key,
                                              const std::optional<std::string>& packet,
                                              std::string_view property) {
  if (auto value = read_document_metadata(document, key)) {
    std::string trimmed = trim_unicode_white_space(*value);
    if (!trimmed.empty()) return trimmed;
  }
  if (!packet) return std::nullopt;
  return read_xmp_simple_value(*packet, property);
}

// Collects the comparable data of one input. The XMP packet is decoded before the other properties
// are read because it is the fallback for each of them; an input without a catalog or an Info
// dictionary simply leaves the matching fields empty.
CarriedDocumentData read_carried_data(const pdf::CosDocument& document) {
  CarriedDocumentData data;
  const std::optional<Catalog> catalog = find_catalog(document);
  std::optional<std::string> packet;
  if (catalog) {
    if (const CosObject* intents = catalog->dict->get("OutputIntents")) {
      data.output_intents_value = *intents;
      const Held array = resolve_held(document, intents, catalog->object);
      if (const CosArray* items = array.array()) {
        for (const CosObject& item : *items) data.output_intents.push_back(summarize_output_intent(document, item));
      }
    }
    const Held metadata = resolve_entry(document, *catalog->dict, "Metadata", catalog->object);
    if (const pdf::CosStream* stream = metadata.value != nullptr ? metadata->as_stream() : nullptr) {
      if (auto bytes = decode_limited(document, *stream)) {
        // Invalid UTF-8 is replaced instead of rejected, so one damaged byte does not cost the
        // whole packet; the property search below needs text, not a well-formed document.
        packet = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        data.has_xmp = true;
      }
    }
  }
  SharedObject holder;
  if (const CosDictionary* info = pdf::resolve_to_dictionary(document, document.trailer().get("Info"), holder)) {
    const Held trapped = resolve_entry(document, *info, "Trapped", holder);
    if (trapped) {
      if (const pdf::CosName* name = trapped->as_name()) data.trapped = parse_trapped_name(name->bytes);
      if (const pdf::CosString* s = trapped->as_string()) data.trapped = parse_trapped_name(s->bytes);
    }
  }
  // The packet is also asked when Info has a Trapped entry with an unaccepted value: /Trapped
  // /Maybe parses to nothing, and a pdf:Trapped of "True" in the packet is then used.
  if (!data.trapped && packet) {
    if (auto value = read_xmp_simple_value(*packet, "pdf:Trapped")) data.trapped = parse_trapped_name(*value);
  }
  data.pdfx_version = read_text_property(document, "GTS_PDFXVersion", packet, "pdfxid:GTS_PDFXVersion");
  data.pdfx_conformance = read_text_property(document, "GTS_PDFXConformance", packet, "pdfxid:GTS_PDFXConformance");
  return data;
}

// Builds a fresh packet that states just the PDF/X version and, where known, the trapping state
// and conformance. Nothing else from the input's packet is carried. The two free-text values are
// escaped; lines are joined by newlines with none after the last.
std::string build_pdfx_xmp_packet(const CarriedDocumentData& data, std::string_view version) {
  std::vector<std::string> lines = {
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">",
      "<rdf:Description rdf:about=\"\"",
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"",
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"",
      "xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">",
  };
  if (data.trapped) lines.push_back(fmt::format("   <pdf:Trapped>{}</pdf:Trapped>", *data.trapped));
  lines.push_back(fmt::format("   <pdfxid:GTS_PDFXVersion>{}</pdfxid:GTS_PDFXVersion>", escape_xml_text(version)));
  if (data.pdfx_conformance) {
    lines.push_back(fmt::format("   <pdfxid:GTS_PDFXConformance>{}</pdfxid:GTS_PDFXConformance>",
                                escape_xml_text(*data.pdfx_conformance)));
  }
  lines.insert(lines.end(), {"  </rdf:Description>", "</rdf:RDF>", "</x:xmpmeta>", "<?xpacket end=\"w\"?>"});
  std::string packet;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    packet += lines[i];
    if (i + 1 < lines.size()) packet.push_back('\n');
  }
  return packet;
}

// Sets one key of the joined file's catalog, replacing an earlier value. The trailer must already
// have a Root reference, otherwise the missing page tree is reported. Several later steps write
// through here, so the last call for a key decides its value.
OrganizeResult<void> set_catalog_entry(pdf::CosDocument& document, std::string key, CosObject value) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(OrganizeError::no_page_tree());
  auto stored = rewrite_key(document, *root, std::move(key), std::move(value));
  if (!stored) return std::unexpected(organize_pdf(std::move(stored.error())));
  return {};
}

// To be called only once all inputs are known to agree, since it takes the values of the first for
// the whole file. `data` must come from `first`, because the output intents are copied out of that
// document.
OrganizeResult<void> carry_reference_data(pdf::CosDocument& merged, const pdf::CosDocument& first,
                                          const CarriedDocumentData& data) {
  if (data.output_intents_value) {
    ObjectRemap remap(first);
    auto copied = copy_page_objects(remap, merged, *data.output_intents_value);
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (auto set = set_catalog_entry(merged, "OutputIntents", std::move(*copied)); !set) return set;
  }
  // Output intents come along with or without PDF/X. The conformance, trapping and metadata
  // entries below are written only beside a PDF/X version, which is also why the packet builder
  // can be given the version unconditionally.
  if (!data.pdfx_version) return {};
  if (auto set = set_info_entry(merged, "GTS_PDFXVersion", CosObject(pdf::encode_text_string(*data.pdfx_version))); !set) {
    return set;
  }
  if (data.pdfx_conformance) {
    auto set = set_info_entry(merged, "GTS_PDFXConformance", CosObject(pdf::encode_text_string(*data.pdfx_conformance)));
    if (!set) return set;
  }
  if (data.trapped) {
    if (auto set = set_info_entry(merged, "Trapped", CosObject::name(*data.trapped)); !set) return set;
  }
  // The inputs' packets are not copied. When the reference had one that could be decoded, a new
  // packet repeats the Info entries set above, so the two places state the same values.
  if (data.has_xmp) {
    CosDictionary dict;
    pdf::dict_set(dict, "Type", CosObject::name("Metadata"));
    pdf::dict_set(dict, "Subtype", CosObject::name("XML"));
    const std::string packet = build_pdfx_xmp_packet(data, *data.pdfx_version);
    const std::uint32_t number =
        insert_new_object(merged, CosObject::stream(pdf::new_stream(std::move(dict), pdf::ByteBuffer(packet.begin(), packet.end()))));
    if (auto set = set_catalog_entry(merged, "Metadata", CosObject::reference(number, 0)); !set) return set;
  }
  return {};
}

// Turns a zero-based page index into its ordinary one-based number: index 0 gives 1. A number past
// the 32-bit range, as for index 4294967295, falls back to 1 instead of wrapping to 0.
std::uint32_t fallback_first(std::uint64_t page) {
  return page + 1 <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(page + 1) : 1;
}

// Labels of one source's selection appended to the working list.
OrganizeResult<void> prepare_labels(const pdf::CosDocument& source, std::span<const std::uint64_t> selection,
                                    std::uint64_t offset, std::vector<PageLabelRange>& labels,
                                    bool& labels_present) {
  // The prefixes of all inputs share one budget of bytes. Those already in the working list are
  // counted first, and the subtraction is guarded because an unsigned remainder would wrap to a
  // huge budget.
  std::uint64_t used = 0;
  for (const PageLabelRange& range : labels) used += range.prefix.size();
  std::uint64_t budget = used > label_prefix_budget ? 0 : label_prefix_budget - used;
  // Labels that cannot be read count as no labels; they do not stop the join.
  auto read = read_page_labels(source);
  std::vector<PageLabelRange> ranges = read ? std::move(*read) : std::vector<PageLabelRange>{};
  for (PageLabelRange& range : ranges) {
    // A range without number style or prefix would leave its pages with blank labels. It is given
    // plain decimal numbers that match the page positions: a range starting at index 4 begins with
    // 5.
    if (range.style == PageLabelStyle::NoNumber && range.prefix.empty()) {
      range.style = PageLabelStyle::Decimal;
      range.first = fallback_first(range.start);
    }
  }
  if (!ranges.empty()) labels_present = true;
  // A range at page 0 is guaranteed from here on. The search further down steps back one place
  // from upper_bound, which needs at least one range starting at or before any page.
  if (ranges.empty() || ranges.front().start != 0) ranges.insert(ranges.begin(), default_label_range);

  // The end, in joined page numbers and exclusive, of the pages one range labels within a run of
  // `k` pages from `p`. With p = 3, k = 4, base = 10 and the next range starting at 5, the limit
  // is 10 + (5 - 3) = 12; without a next range inside the run it is 14.
  auto limit_for = [&](std::size_t index, std::uint64_t p, std::uint64_t k, std::uint64_t base) {
    if (index + 1 < ranges.size()) {
      const std::uint64_t s2 = ranges[index + 1].start;
      if (s2 > p && s2 < p + k) return base + (s2 - p);
    }
    return base + k;
  };
  // A range whose labels do not fit up to its limit is replaced by plain decimal numbering from
  // its source page, keeping its start. The shared prefix budget is passed on with each range.
  auto push = [&](PageLabelRange candidate, std::uint64_t limit, std::uint64_t fallback_page) -> OrganizeResult<void> {
    if (!range_labels_fit(candidate, limit)) {
      candidate = PageLabelRange{{}, candidate.start, fallback_first(fallback_page), PageLabelStyle::Decimal};
    }
    return push_label_range(labels, budget, candidate);
  };
  // The selection is split into runs of consecutive source pages, since numbering continues only
  // within a run. Selecting 2, 3, 4, 8 gives runs of three and one; a repeated page, as in 2, 2,
  // starts a new run.
  for (std::size_t i = 0; i < selection.size();) {
    std::size_t k = 1;
    while (i + k < selection.size() && selection[i + k] == selection[i + k - 1] + 1) ++k;
    const std::uint64_t p = selection[i];
    const std::uint64_t base = offset + i;
    // Finds the last range that starts at or before `p`. With ranges at 0, 5 and 9 and p = 6,
    // upper_bound stops at 9 and one step back gives the range at 5.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), p,
                                        [](std::uint64_t page, const PageLabelRange& r) { return page < r.start; });
    const std::size_t r = static_cast<std::size_t>(after - ranges.begin()) - 1;
    PageLabelRange candidate{ranges[r].prefix, base, 1, ranges[r].style};
    // A run that begins in the middle of a range has to carry on with the number that page already
    // had, not with the range's first number. If no such number can be given, the page's position
    // is used.
    if (auto number = page_number_in_range(ranges[r], p)) {
      candidate.first = *number;
    } else {
      candidate = PageLabelRange{{}, base, fallback_first(p), PageLabelStyle::Decimal};
    }
    if (auto pushed = push(candidate, limit_for(r, p, k, base), p); !pushed) return pushed;
    // Ranges that start inside the run begin anew at their shifted place. With p = 3 and base =
    // 10, a range starting at source page 5 starts at joined page 12 and keeps its own first
    // number.
    for (std::size_t j = r + 1; j < ranges.size() && ranges[j].start < p + k; ++j) {
      const std::uint64_t s = ranges[j].start;
      PageLabelRange later{ranges[j].prefix, base + (s - p), ranges[j].first, ranges[j].style};
      if (auto pushed = push(later, limit_for(j, s, p + k - s, base + (s - p)), s); !pushed) return pushed;
    }
    i += k;
  }
  return {};
}

// Whether a field tree holds a widget or a signature: such a tree belongs
// to the pages its widgets were on (a widget that no page lists any more
// was taken off), and a signature to the file it signed.
bool field_tree_has_widget_or_signature(const pdf::CosDocument& source, CosObjectId root,
                                        IdSet& visited) {
  // An explicit stack replaces recursion over the kids. When the answer is false, `visited` holds
  // the references reached within the depth limit, and carry_fields_of_no_page uses it as the set
  // of objects to keep; after an early true it is incomplete.
  std::vector<std::pair<CosObjectId, int>> pending{{root, 0}};
  while (!pending.empty()) {
    const auto [id, depth] = pending.back();
    pending.pop_back();
    // The visited set ends loops in a malformed tree, where a kid names its own ancestor, and the
    // depth limit bounds long chains. A subtree cut off this way is not examined further.
    if (depth > field_depth_limit || already_visited(visited, id)) continue;
    const SharedObject object = load(source, id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const CosObject* subtype = dict->get("Subtype");
    const CosObject* type = dict->get("FT");
    if ((subtype != nullptr && subtype->is_name("Widget")) || (type != nullptr && type->is_name("Sig"))) return true;
    const Held kids = resolve_entry(source, *dict, "Kids", object);
    if (const CosArray* array = kids.array()) {
      for (const CosObject& item : *array) {
        if (const CosObjectId* kid = item.as_reference()) pending.emplace_back(*kid, depth + 1);
      }
    }
  }
  return false;
}

// Fields of the source's form that have no widget at all (the hidden
// helper of a calculation, a field that only holds data) belong to the
// whole document rather than to a page: a source taken whole or in part
// brings them along, renamed apart like the fields of its pages, so that
// their values and their turn in the calculation order are not lost. Taken
// in part, their field actions keep only the fields that came, as those of
// the pages do.
OrganizeResult<std::vector<RenamedField>> carry_fields_of_no_page(pdf::CosDocument& merged,
                                                                  const pdf::CosDocument& source,
                                                                  ImportedPages& imported,
                                                                  bool whole) {
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return {};
  const Held form = resolve_entry(source, *catalog->dict, "AcroForm", catalog->object);
  const CosDictionary* form_dict = form.dict();
  if (form_dict == nullptr) return {};
  const Held fields = resolve_entry(source, *form_dict, "Fields", form.holder);
  const CosArray* roots = fields.array();
  if (roots == nullptr) return {};
  std::vector<CosObjectId> carried;
  auto kept = std::make_shared<ObjectIdSet>();
  for (const CosObject& item : *roots) {
    const CosObjectId* id = item.as_reference();
    // A field that the page import has already copied must not come a second time. Direct objects
    // in the list have no identity to map and are passed over.
    if (id == nullptr || imported.object_map.contains(*id)) continue;
    IdSet tree;
    if (field_tree_has_widget_or_signature(source, *id, tree)) continue;
    carried.push_back(*id);
    kept->insert(tree.begin(), tree.end());
  }
  if (carried.empty()) return {};
  // For an input taken in part, the kept set is the carried trees plus the objects copied with the
  // pages. A whole input gets no such set, so its field actions are not narrowed.
  for (const auto& [from, to] : imported.object_map) kept->insert(from);
  ObjectRemap remap(source, imported.page_map, whole ? nullptr : std::move(kept));
  // Starting from the objects already copied makes a reference to one of them lead to the existing
  // copy. An empty map would produce second copies, and links between page fields and these fields
  // would break.
  remap.object_map = imported.object_map;
  for (const CosObjectId& id : carried) {
    // Copying one field follows its references, which may have brought a later one of the list
    // along already.
    if (remap.object_map.contains(id)) continue;
    auto copied = copy_referenced_object(remap, merged, id);
    if (!copied) return std::unexpected(std::move(copied.error()));
  }
  if (remap.copied_root_fields.empty()) return {};
  if (auto fixed = fix_copied_annotations(remap, merged, {}); !fixed) return std::unexpected(std::move(fixed.error()));
  // `copied_root_fields` was filled while copying. Clashing names are settled before these fields
  // are appended to the joined form, and the list of renames then drives the script changes below.
  auto renamed = rename_clashing_fields(merged, remap.copied_root_fields);
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  if (auto appended = append_form_fields(merged, remap.copied_root_fields); !appended) {
    return std::unexpected(std::move(appended.error()));
  }
  // The results go back into `imported`, because the later steps for form defaults and tags take
  // their root fields and object map from there and must see these copies as well.
  imported.root_fields.insert(imported.root_fields.end(), remap.copied_root_fields.begin(),
                              remap.copied_root_fields.end());
  imported.object_map = std::move(remap.object_map);
  imported.field_actions_left_behind += remap.left_behind.field_actions;
  imported.empty_hides += remap.left_behind.empty_hides;
  // The page fields' calculations may name these fields, and theirs the
  // page fields renamed before.
  std::vector<RenamedField> every = imported.renamed_fields;
  // Scripts are updated against both lists together: with only the new renames, a calculation in a
  // carried field would still use the old name of a page field. The caller gets just the new ones,
  // as it has recorded the page fields' renames already.
  every.insert(every.end(), renamed->begin(), renamed->end());
  if (auto followed = rename_in_imported_scripts(merged, imported.root_fields, every); !followed) {
    return std::unexpected(std::move(followed.error()));
  }
  return renamed;
}

// The tags of the inputs, gathered under one structure tree: each input's
// top elements, its parent tree with its keys moved past those of the
// inputs before it, and the pages' and annotations' keys moved with them.
struct MergedStructure {
  CosObjectId root{0, 0};  // reserved at the first tagged input
  CosArray kids;
  // Keys are stored here already shifted by their input's offset.
  std::vector<std::pair<std::int64_t, CosObject>> parent_tree;
  // The first key no input so far uses, and so the offset of the next input. If the first input
  // uses keys 0 to 9, this is 10, and key 3 of the second input becomes 13.
  std::int64_t next_key = 0;
  CosDictionary role_map;
  CosDictionary class_map;
  // Once cleared it stays cleared, by an untagged input as well as by one whose tags were lost. It
  // decides whether write_structure marks the file as tagged.
  bool every_input_tagged = true;
  bool left_untagged = false;  // the last input's tags could not come along
  // The IDs of elements (IDTree keys) the inputs so far gave, and the
  // joined tree's pairs (ID, element's copy).
  std::set<std::string> ids;
  std::vector<std::pair<std::string, CosObject>> id_tree;
};

// The strings of a /Headers array that name a renamed ID given their new
// names; whether any did.
bool rename_headers(CosDictionary& attributes, const std::map<std::string, std::string>& renamed) {
  CosObject* headers = attributes.get_mut("Headers");
  CosArray* list = headers != nullptr ? headers->as_array() : nullptr;
  if (list == nullptr) return false;
  bool changed = false;
  for (CosObject& item : *list) {
    const pdf::CosString* id = item.as_string();
    if (id == nullptr) continue;
    const auto found = renamed.find(id->bytes);
    if (found == renamed.end()) continue;
    // The string's hexadecimal notation is kept, so an ID is written in the same form as before.
    item = CosObject::string(found->second, id->hex);
    changed = true;
  }
  return changed;
}

// The names this input's copied elements give that the joined tree knows
// them by under another name: IDs, structure types (its role map's names)
// and attribute classes.
struct ElementRenames {
  std::map<std::string, std::string> ids;
  std::map<std::string, std::string> roles;
  std::map<std::string, std::string> classes;
  bool empty() const { return ids.empty() && roles.empty() && classes.empty(); }
};

// Elements named by ID (the header cells that a table's data cells list in
// /Headers) keep their names: the input's IDTree pairs whose element came
// along join the joined tree's. An ID an earlier input gave (the same file
// twice) takes a new one, "{}-{}", told in `renames`.
void carry_element_ids(const pdf::CosDocument& source, const CosDictionary& root, const ObjectRemap& remap,
                       MergedStructure& structure, ElementRenames& renames) {
  const CosObject* tree = root.get("IDTree");
  if (tree == nullptr) return;
  std::vector<NameTreeEntry> entries;
  ObjectIdSet visited;
  collect_name_tree_entries(source, *tree, 0, visited, entries);
  // The input's own IDs are collected before any renaming, so that a made-up name can be checked
  // against those that come later in the tree too.
  std::set<std::string> own;
  for (const NameTreeEntry& entry : entries) own.insert(entry.key);
  std::set<std::string> seen;
  for (const NameTreeEntry& entry : entries) {
    const CosObjectId* id = entry.value.as_reference();
    const auto copy = id != nullptr ? remap.object_map.find(*id) : remap.object_map.end();
    // Pairs whose element was not copied are dropped, as they would point at nothing in the joined
    // file. Of pairs with the same key the first one wins.
    if (copy == remap.object_map.end() || !seen.insert(entry.key).second) continue;
    std::string key = entry.key;
    // If "h1" is taken by an earlier input, "h1-2" is tried. Should this input itself use "h1-2",
    // the key goes back to "h1", which is still taken, so the loop runs on with "h1-3". It ends at
    // the first name free on both sides.
    for (std::uint32_t n = 2; structure.ids.contains(key) && n < std::numeric_limits<std::uint32_t>::max(); ++n) {
      key = fmt::format("{}-{}", entry.key, n);
      if (own.contains(key)) key = entry.key;
    }
    if (key != entry.key) renames.ids.emplace(entry.key, key);
    structure.ids.insert(key);
    structure.id_tree.emplace_back(std::move(key), ref(copy->second));
  }
}

// A name of `names` given its new name; whether it had one.
bool renamed_name(CosObject& value, const std::map<std::string, std::string>& names) {
  const pdf::CosName* name = value.as_name();
  if (name == nullptr) return false;
  const auto found = names.find(name->bytes);
  if (found == names.end()) return false;
  value = CosObject::name(found->second);
  return true;
}

// This input's copied elements and attribute objects given the new names:
// an element's /ID and /S, the classes of its /C, and the IDs its
// attributes' /Headers name (held in the element, in an array of
// attributes, or in an attribute object of its own).
OrganizeResult<void> rename_in_copied_elements(pdf::CosDocument& merged, const std::set<std::uint32_t>& before,
                                               const ElementRenames& renames) {
  if (renames.empty()) return {};
  // `before` holds the object numbers present before this input's tags were copied, so the loop
  // sees the new objects alone. Elements of earlier inputs with the same IDs or roles must keep
  // their names.
  for (const CosObjectId id : new_object_ids(merged, before)) {
    const SharedObject object = load(merged, id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    // Objects with none of the five keys cannot need a rename. Skipping them here avoids taking an
    // editable copy of each content stream or other object that came along.
    if (dict == nullptr || (dict->get("ID") == nullptr && dict->get("A") == nullptr && dict->get("Headers") == nullptr &&
                            dict->get("S") == nullptr && dict->get("C") == nullptr)) {
      continue;
    }
    auto owned = owned_dictionary_object(merged, id);
    if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
    CosDictionary& edited = *owned->dict();
    bool changed = false;
    if (const CosObject* own_id = edited.get("ID"); own_id != nullptr && own_id->as_string() != nullptr) {
      if (const auto found = renames.ids.find(own_id->as_string()->bytes); found != renames.ids.end()) {
        pdf::dict_set(edited, "ID", CosObject::string(found->second, own_id->as_string()->hex));
        changed = true;
      }
    }
    // Only structure elements give a type: an action's /S is no role.
    const CosObject* type = edited.get("Type");
    const bool element = edited.get("P") != nullptr && (type == nullptr || type->is_name("StructElem"));
    if (CosObject* role = edited.get_mut("S"); role != nullptr && element) {
      // The call stands to the left of `|| changed` so that it runs each time. The other way
      // round, a change already made would short-circuit the expression and leave the remaining
      // names unchanged.
      changed = renamed_name(*role, renames.roles) || changed;
    }
    if (CosObject* classes = edited.get_mut("C"); classes != nullptr && element) {
      changed = renamed_name(*classes, renames.classes) || changed;
      if (CosArray* many = classes->as_array()) {
        for (CosObject& item : *many) changed = renamed_name(item, renames.classes) || changed;
      }
    }
    // This runs without the element test because an attribute object of its own has Headers at its
    // top level and no parent entry. Attributes held inside an element are handled through A
    // below.
    changed = rename_headers(edited, renames.ids) || changed;
    if (CosObject* attributes = edited.get_mut("A"); attributes != nullptr && element) {
      if (CosDictionary* one = attributes->as_dictionary()) changed = rename_headers(*one, renames.ids) || changed;
      if (CosArray* many = attributes->as_array()) {
        for (CosObject& item : *many) {
          if (CosDictionary* one = item.as_dictionary()) changed = rename_headers(*one, renames.ids) || changed;
        }
      }
    }
    // Edits so far are in the owned copy only; an object without a match is not stored again.
    if (!changed) continue;
    if (auto stored = store(merged, id, std::move(owned->object)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
  }
  return {};
}

std::optional<std::int64_t> integer_entry(const pdf::CosDocument& document, const CosDictionary& dict,
                                          std::string_view key) {
  // A missing entry and a value that is no integer give the same empty answer, so callers decide
  // on the default or skip the key.
  const Held value = resolve_entry(document, dict, key);
  if (!value) return std::nullopt;
  return pdf::object_as_integer(*value);
}

OrganizeResult<void> shift_key(pdf::CosDocument& merged, CosObjectId id, std::string key, std::int64_t value) {
  if (auto set = rewrite_key(merged, id, std::move(key), CosObject::integer(value)); !set) {
    return std::unexpected(organize_pdf(std::move(set.error())));
  }
  return {};
}

// A role that leads to a renamed one is renamed too, through this many
// roles at most.
constexpr std::size_t role_chain_limit = 32;

// Carries one input's tags when the input came whole and once per page;
// otherwise its pages arrive untagged and the joined file does not claim
// to be tagged.
OrganizeResult<void> carry_structure(pdf::CosDocument& merged, const pdf::CosDocument& source,
                                     const ImportedPages& imported, bool whole_once, MergedStructure& structure) {
  const std::optional<Catalog> catalog = find_catalog(source);
  const CosObject* root_value = catalog ? catalog->dict->get("StructTreeRoot") : nullptr;
  // The root has to be an indirect object: its ID is mapped to the joined root further down, which
  // is how the copied elements find their new parent.
  const CosObjectId* root_id = root_value != nullptr ? root_value->as_reference() : nullptr;
  const SharedObject root_object = root_id != nullptr ? load(source, *root_id) : SharedObject{};
  const CosDictionary* root = root_object ? root_object->dictionary_or_stream_dict() : nullptr;
  if (root == nullptr) {
    structure.every_input_tagged = false;
    return {};
  }
  // Both flags are set here, with different meanings: the first stops the joined file from
  // claiming to be tagged, the second reports that this input had tags and lost them. An input
  // without a structure tree sets the first alone.
  if (!whole_once) {
    structure.every_input_tagged = false;
    structure.left_untagged = true;
    return {};
  }
  // Keys that are no non-negative 32-bit integer are passed over; a tree
  // whose walk stopped (a loop, past its bounds) leaves the input untagged.
  std::vector<std::pair<std::int64_t, CosObject>> pairs;
  if (const CosObject* tree = root->get("ParentTree")) {
    pdf::NumberTreePairs read = pdf::read_number_tree_pairs(source, *tree);
    if (read.stopped) {
      structure.every_input_tagged = false;
      structure.left_untagged = true;
      return {};
    }
    for (auto& [key, value] : read.pairs) {
      // The largest 32-bit value is excluded as well, so that key + 1, the next free key, still
      // fits the range. The page and annotation keys below follow the same bounds.
      if (key >= 0 && key < std::numeric_limits<std::int32_t>::max())
        pairs.emplace_back(key, std::move(value));
    }
  }
  // The joined file says it is tagged only when every input said so.
  const Held mark_info = resolve_entry(source, *catalog->dict, "MarkInfo", catalog->object);
  const Held marked = mark_info.dict() != nullptr ? resolve_entry(source, *mark_info.dict(), "Marked", mark_info.holder)
                                                  : Held{};
  if (!marked || marked->as_boolean() == nullptr || !*marked->as_boolean()) structure.every_input_tagged = false;
  // The joined root's number is reserved with a null object, since elements need it as their
  // parent before its contents are known. write_structure fills it in; if no tags arrive,
  // import_pages_carrying deletes it.
  if (structure.root.number == 0) structure.root = {insert_new_object(merged, CosObject::null()), 0};
  const std::int64_t offset = structure.next_key;
  // The declared next key is a starting point, not relied on: a missing one counts as 0, and each
  // key found in the tree, on a page or on an annotation raises it. A file declaring 5 but using
  // key 8 ends with 9.
  std::int64_t next = std::clamp<std::int64_t>(integer_entry(source, *root, "ParentTreeNextKey").value_or(0), 0,
                                               std::numeric_limits<std::int32_t>::max());
  for (const auto& pair : pairs) next = std::max(next, pair.first + 1);

  // The elements and the parent tree's values are copied first: a tree that
  // cannot be copied (nested past the copying depth) leaves nothing behind,
  // and the input's pages come untagged.
  const std::vector<std::uint32_t> numbers = pdf::list_object_numbers(merged);
  // The snapshot belongs after the reservation of the root and before the first copy. On failure
  // the objects not in it are deleted, and the shared root must not be among them.
  const std::set<std::uint32_t> before(numbers.begin(), numbers.end());
  ObjectRemap remap(source, imported.page_map);
  remap.object_map = imported.object_map;
  // With the source's root mapped to the joined one, a top element's parent entry leads to the
  // joined root, and following it does not copy the source's root along.
  remap.object_map[*root_id] = structure.root;
  // The top elements as the root lists them: an element named by reference
  // stays one object, the parent its kids' /P name.
  std::vector<CosObject> tops;
  // K may be a single element or an array. In the single case the unresolved value is kept, so
  // that a reference is copied as a reference.
  if (const CosObject* k = root->get("K")) {
    const Held kids = resolve_held(source, k, root_object);
    if (const CosArray* list = kids.array()) {
      tops.assign(list->begin(), list->end());
    } else {
      tops.push_back(*k);
    }
  }
  CosArray copied_kids;
  std::vector<std::pair<std::int64_t, CosObject>> copied_pairs;
  ElementRenames renames;
  // The maps are extended as working copies and handed back at the end. A copy that fails halfway
  // thus leaves the names of earlier inputs as they were.
  CosDictionary role_map = structure.role_map;
  CosDictionary class_map = structure.class_map;
  // The copying is gathered in one function so that a failure at any step reaches the same
  // clean-up. It fills local lists and maps, not `structure`.
  auto copy_all = [&]() -> OrganizeResult<void> {
    for (const CosObject& top : tops) {
      auto copied = copy_page_objects(remap, merged, top);
      if (!copied) return std::unexpected(std::move(copied.error()));
      copied_kids.push_back(std::move(*copied));
    }
    for (auto& [key, value] : pairs) {
      auto copied = copy_page_objects(remap, merged, value);
      if (!copied) return std::unexpected(std::move(copied.error()));
      copied_pairs.emplace_back(key + offset, std::move(*copied));
    }
    // Role and class maps: a name the inputs before gave keeps their
    // meaning. This input's other meaning of such a name comes under a new
    // name, "{}-{}", which its elements then give: its paragraphs are not
    // read as another file's headings. A role that leads to a renamed one
    // is renamed too.
    for (auto [key, into, names] : {std::tuple{"RoleMap", &role_map, &renames.roles},
                                    std::tuple{"ClassMap", &class_map, &renames.classes}}) {
      const Held map = resolve_entry(source, *root, key, root_object);
      const CosDictionary* dict = map.dict();
      if (dict == nullptr) continue;
      // Values are copied into the joined file before they are compared, so references in them are
      // expressed in the same object numbers as those already in the map.
      std::vector<std::pair<std::string, CosObject>> copies;
      for (const pdf::DictEntry& entry : dict->entries()) {
        auto copied = copy_page_objects(remap, merged, entry.value);
        if (!copied) return std::unexpected(std::move(copied.error()));
        copies.emplace_back(entry.key, std::move(*copied));
      }
      std::set<std::string> chosen;
      bool grown = true;
      // Repeats until a pass renames nothing, because one rename can cause another. Say earlier
      // inputs gave Note to Para and Para to P, and this one gives Note to Para and Para to H1.
      // Note matches at first; Para becomes Para-2; in the next pass Note leads to Para-2, differs
      // from the earlier meaning and becomes Note-2.
      for (std::size_t step = 0; grown && step < role_chain_limit; ++step) {
        grown = false;
        for (auto& [name, value] : copies) {
          if (names->contains(name)) continue;
          const CosObject* existing = into->get(name);
          if (existing == nullptr) continue;
          CosObject mapped = value;
          renamed_name(mapped, *names);
          if (pdf::object_eq(*existing, mapped)) continue;
          // A new name an earlier input's same meaning took is taken again.
          std::string fresh;
          for (std::uint32_t n = 2; n < std::numeric_limits<std::uint32_t>::max(); ++n) {
            fresh = fmt::format("{}-{}", name, n);
            // A new name must not be one that this input defines itself or has just been given for
            // another entry, or two meanings would fall together.
            if (dict->get(fresh) != nullptr || chosen.contains(fresh)) continue;
            const CosObject* taken = into->get(fresh);
            if (taken == nullptr || pdf::object_eq(*taken, mapped)) break;
          }
          chosen.insert(fresh);
          names->emplace(name, std::move(fresh));
          grown = true;
        }
      }
      // Values are renamed once more before storing, as a name may have been renamed after its
      // entry was last looked at. An entry already present is kept; after the passes it normally
      // has the same meaning.
      for (auto& [name, value] : copies) {
        renamed_name(value, *names);
        const auto fresh = names->find(name);
        const std::string& stored = fresh != names->end() ? fresh->second : name;
        if (into->get(stored) == nullptr) pdf::dict_set(*into, stored, std::move(value));
      }
    }
    // An annotation that only the tags name (no page lists it) arrives
    // with its actions and destinations aimed into the joined file too.
    return fix_copied_annotations(remap, merged, {});
  };
  // A failed copy costs this input its tags, not the join: the objects made for it are removed and
  // success is returned, with the loss recorded in the flags.
  if (auto copied = copy_all(); !copied) {
    for (CosObjectId id : new_object_ids(merged, before)) pdf::delete_object(merged, id.number, id.generation);
    structure.every_input_tagged = false;
    structure.left_untagged = true;
    return {};
  }
  // This step changes `structure` directly and needs the finished object map, so it waits until
  // the copying has succeeded. Its renames must be complete before the copied elements are edited
  // in the next call.
  carry_element_ids(source, *root, remap, structure, renames);
  if (auto renamed = rename_in_copied_elements(merged, before, renames); !renamed) return renamed;

  // The keys the pages and their annotations give, moved by the offset.
  for (const auto& [from, to] : imported.page_map) {
    const SharedObject page = load(source, from);
    const CosDictionary* dict = page->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    // The key is read from the source page, where it is still unshifted, and written to the copy.
    // Key 4 with offset 10 becomes 14, the same shift the parent tree's keys received; a different
    // one would tie the page to another input's elements.
    if (const auto key = integer_entry(source, *dict, "StructParents"); key && *key >= 0 && *key < std::numeric_limits<std::int32_t>::max()) {
      next = std::max(next, *key + 1);
      if (auto set = shift_key(merged, to, "StructParents", *key + offset); !set) return set;
    }
    const Held annots = resolve_entry(source, *dict, "Annots", page);
    const CosArray* list = annots.array();
    if (list == nullptr) continue;
    for (const CosObject& item : *list) {
      const CosObjectId* id = item.as_reference();
      if (id == nullptr) continue;
      // Annotations without a copy from the page import have nothing to update.
      const auto copy = imported.object_map.find(*id);
      if (copy == imported.object_map.end()) continue;
      const SharedObject annotation = load(source, *id);
      const CosDictionary* a = annotation->dictionary_or_stream_dict();
      const auto key = a != nullptr ? integer_entry(source, *a, "StructParent") : std::nullopt;
      if (!key || *key < 0 || *key >= std::numeric_limits<std::int32_t>::max()) continue;
      next = std::max(next, *key + 1);
      if (auto set = shift_key(merged, copy->second, "StructParent", *key + offset); !set) return set;
    }
  }
  // The input's language stays with its tags: the joined file's catalog
  // names one only when every input agrees.
  const Held lang = resolve_entry(source, *catalog->dict, "Lang", catalog->object);
  if (lang && lang->as_string() != nullptr && !lang->as_string()->bytes.empty()) {
    for (const CosObject& kid : copied_kids) {
      const CosObjectId* id = kid.as_reference();
      if (id == nullptr) continue;
      const SharedObject element = load(merged, *id);
      const CosDictionary* dict = element->dictionary_or_stream_dict();
      // An element with its own language keeps it, and elements below a top element inherit its
      // language, so setting it at the top is enough.
      if (dict == nullptr || dict->get("Lang") != nullptr) continue;
      if (auto set = rewrite_key(merged, *id, "Lang", *lang.value); !set) {
        return std::unexpected(organize_pdf(std::move(set.error())));
      }
    }
  }
  // From here on the input counts as carried: the gathered lists and maps take over the local
  // results in one go.
  structure.kids.insert(structure.kids.end(), std::make_move_iterator(copied_kids.begin()),
                        std::make_move_iterator(copied_kids.end()));
  structure.parent_tree.insert(structure.parent_tree.end(), std::make_move_iterator(copied_pairs.begin()),
                               std::make_move_iterator(copied_pairs.end()));
  structure.role_map = std::move(role_map);
  structure.class_map = std::move(class_map);
  // `next` counts in the source's own keys, hence the offset. With offset 10 and a highest source
  // key of 4, `next` is 5 and the following input starts at 15.
  structure.next_key = offset + next;
  return {};
}

OrganizeResult<void> write_structure(pdf::CosDocument& merged, MergedStructure& structure) {
  // Readers search a number tree by order, so its keys have to ascend. Inputs occupy separate key
  // ranges, but the order within one input is not relied on.
  std::sort(structure.parent_tree.begin(), structure.parent_tree.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  CosArray nums;
  for (auto& [key, value] : structure.parent_tree) {
    nums.push_back(CosObject::integer(key));
    nums.push_back(std::move(value));
  }
  CosDictionary tree;
  pdf::dict_set(tree, "Nums", CosObject::array(std::move(nums)));
  CosDictionary root;
  pdf::dict_set(root, "Type", CosObject::name("StructTreeRoot"));
  pdf::dict_set(root, "K", CosObject::array(std::move(structure.kids)));
  pdf::dict_set(root, "ParentTree", ref({insert_new_object(merged, CosObject::dictionary(std::move(tree))), 0}));
  pdf::dict_set(root, "ParentTreeNextKey", CosObject::integer(structure.next_key));
  if (!structure.id_tree.empty()) {
    // A name tree likewise has to be sorted by key. The renamed IDs make this necessary even when
    // each input's own tree was in order.
    std::sort(structure.id_tree.begin(), structure.id_tree.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    CosArray names;
    for (auto& [key, value] : structure.id_tree) {
      names.push_back(CosObject::string(std::move(key)));
      names.push_back(std::move(value));
    }
    CosDictionary ids;
    pdf::dict_set(ids, "Names", CosObject::array(std::move(names)));
    pdf::dict_set(root, "IDTree", ref({insert_new_object(merged, CosObject::dictionary(std::move(ids))), 0}));
  }
  if (!structure.role_map.empty()) pdf::dict_set(root, "RoleMap", CosObject::dictionary(std::move(structure.role_map)));
  if (!structure.class_map.empty()) {
    pdf::dict_set(root, "ClassMap", CosObject::dictionary(std::move(structure.class_map)));
  }
  // Fills the object reserved at the first tagged input; the copied top elements already name it
  // as their parent.
  pdf::set_object(merged, structure.root.number, structure.root.generation, CosObject::dictionary(std::move(root)));
  if (auto set = set_catalog_entry(merged, "StructTreeRoot", ref(structure.root)); !set) return set;
  if (structure.every_input_tagged) {
    CosDictionary mark;
    pdf::dict_set(mark, "Marked", CosObject::boolean(true));
    if (auto set = set_catalog_entry(merged, "MarkInfo", CosObject::dictionary(std::move(mark))); !set) return set;
  }
  return {};
}

// One top bookmark of the joined file: it bears the input's name, opens the first page that came
// from it, and holds the input's own bookmarks below it. Inputs that brought no page have none.
struct MergedOutlineEntry {
  std::string name;
  CosObjectId first_page;
  std::vector<CarriedBookmark> items;
};

// `entries` must not be empty, as the first and last IDs are taken without a check; the caller
// tests for it.
OrganizeResult<void> write_merged_outline(pdf::CosDocument& merged, const std::vector<MergedOutlineEntry>& entries) {
  const CosObjectId root{insert_new_object(merged, CosObject::null()), 0};
  std::vector<CosObjectId> ids;
  // The numbers are reserved up front because each bookmark refers to its successor, which has not
  // been written yet, as well as to the common root.
  for (std::size_t i = 0; i < entries.size(); ++i) ids.push_back({insert_new_object(merged, CosObject::null()), 0});
  for (std::size_t j = 0; j < entries.size(); ++j) {
    CosDictionary dict;
    pdf::dict_set_string(dict, "Title", pdf::encode_text_string(entries[j].name));
    pdf::dict_set(dict, "Parent", ref(root));
    pdf::dict_set(dict, "Dest", CosObject::array({ref(entries[j].first_page), CosObject::name("Fit")}));
    if (j > 0) pdf::dict_set(dict, "Prev", ref(ids[j - 1]));
    if (j + 1 < entries.size()) pdf::dict_set(dict, "Next", ref(ids[j + 1]));
    auto written = write_carried_outline(merged, ids[j], entries[j].items);
    if (!written) return std::unexpected(organize_pdf(std::move(written.error())));
    if (written->written) {
      pdf::dict_set(dict, "First", ref(written->first));
      pdf::dict_set(dict, "Last", ref(written->last));
      // A negative count marks the bookmark as closed: its descendants exist but are not shown
      // until it is opened.
      pdf::dict_set(dict, "Count", CosObject::integer(-static_cast<std::int64_t>(written->count)));
    }
    pdf::set_object(merged, ids[j].number, 0, CosObject::dictionary(std::move(dict)));
  }
  CosDictionary outlines;
  pdf::dict_set(outlines, "Type", CosObject::name("Outlines"));
  pdf::dict_set(outlines, "First", ref(ids.front()));
  pdf::dict_set(outlines, "Last", ref(ids.back()));
  pdf::dict_set(outlines, "Count", CosObject::integer(static_cast<std::int64_t>(entries.size())));
  pdf::set_object(merged, root.number, 0, CosObject::dictionary(std::move(outlines)));
  if (auto set = set_catalog_entry(merged, "Outlines", ref(root)); !set) return set;
  if (auto set = set_catalog_entry(merged, "PageMode", CosObject::name("UseOutlines")); !set) return set;
  // The recount receives the document alone, so the outline has to be linked from the catalog by
  // then.
  if (auto recounted = recount_outline(merged); !recounted) {
    return std::unexpected(outline_error_to_organize(recounted.error()));
  }
  return {};
}

// The first input's opening view (the page and zoom it opens at) becomes
// the joined file's, aimed at that page's copy; nothing when the page did
// not come. An opening action of another kind (a script, a launch, a form
// submission) is left behind: written for one file, it would run each time
// the joined file opens, over the other files' pages and fields too. The
// answer names the kind of action left behind.
OrganizeResult<std::optional<std::string>> carry_open_action(pdf::CosDocument& merged, const pdf::CosDocument& source,
                                                             const ObjectIdMap& page_map) {
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return std::nullopt;
  const Held action = resolve_entry(source, *catalog->dict, "OpenAction", catalog->object);
  if (!action || action->is_null()) return std::nullopt;
  std::optional<std::string> left;
  const CosObject* destination = action.value;
  if (const CosDictionary* dict = action->as_dictionary()) {
    const Held kind = resolve_entry(source, *dict, "S", action.holder);
    const pdf::CosName* name = kind ? kind->as_name() : nullptr;
    // A value that is no dictionary is itself the destination. For a dictionary, only a GoTo
    // action with a D entry supplies one; a GoTo without D ends up reported as left behind under
    // its own name.
    destination = name != nullptr && name->bytes == "GoTo" ? dict->get("D") : nullptr;
    if (destination == nullptr) {
      // The kind as the standard names it; "?" for a name of the file's own.
      static constexpr std::array<std::string_view, 20> kinds = {
          "GoTo",      "GoToR",      "GoToE",       "GoToDp",      "Launch", "Thread",     "URI",
          "Sound",     "Movie",      "Hide",        "Named",       "SubmitForm", "ResetForm", "ImportData",
          "JavaScript", "SetOCGState", "Rendition", "Trans",       "GoTo3DView", "RichMediaExecute"};
      const bool known = name != nullptr && std::find(kinds.begin(), kinds.end(), name->bytes) != kinds.end();
      left = known ? name->bytes : std::string("?");
    } else if (const CosObject* next = dict->get("Next"); next != nullptr && !next->is_null()) {
      // The jump comes; the actions chained after it do not.
      left = "Next";
    }
  }
  if (destination != nullptr) {
    // The remap needs just the page map, since the destination is to point at a page that has
    // already been copied. If none can be made, the joined file gets no opening action.
    ObjectRemap remap(source, page_map);
    if (std::optional<CosObject> aimed = rewrite_destination(remap, *destination)) {
      if (auto set = set_catalog_entry(merged, "OpenAction", std::move(*aimed)); !set) {
        return std::unexpected(std::move(set.error()));
      }
    }
  }
  return left;
}

// How a viewer shows and prints the document: its page layout and viewer
// preferences (the printing scale a form is printed at, the reading
// direction of a book), each as a direct value. The page ranges to print
// name the input's own pages and stay out.
using ViewingChoices = std::map<std::string, CosObject, std::less<>>;

ViewingChoices read_viewing_choices(const pdf::CosDocument& source) {
  ViewingChoices choices;
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return choices;
  static constexpr std::array<std::string_view, 6> layouts = {"SinglePage",    "OneColumn",   "TwoColumnLeft",
                                                              "TwoColumnRight", "TwoPageLeft", "TwoPageRight"};
  // An unknown layout name is ignored instead of carried, so it neither reaches the joined file
  // nor takes part in the comparison of the inputs.
  if (const Held layout = resolve_entry(source, *catalog->dict, "PageLayout", catalog->object);
      layout && layout->as_name() != nullptr &&
      std::find(layouts.begin(), layouts.end(), layout->as_name()->bytes) != layouts.end()) {
    choices.emplace("PageLayout", *layout);
  }
  const Held preferences = resolve_entry(source, *catalog->dict, "ViewerPreferences", catalog->object);
  const CosDictionary* dict = preferences.dict();
  if (dict == nullptr) return choices;
  for (std::string_view key : {"HideToolbar", "HideMenubar", "HideWindowUI", "FitWindow", "CenterWindow",
                               "DisplayDocTitle", "NonFullScreenPageMode", "Direction", "ViewArea", "ViewClip",
                               "PrintArea", "PrintClip", "PrintScaling", "Duplex", "PickTrayByPDFSize",
                               "NumCopies"}) {
    const Held value = resolve_entry(source, *dict, key, preferences.holder);
    // Names, booleans and integers hold no references. They can be compared between documents and
    // placed in the joined file without a remap; values of another type are skipped.
    if (value && (value->as_name() != nullptr || value->as_boolean() != nullptr || value->as_integer() != nullptr)) {
      choices.emplace(std::string(key), *value);
    }
  }
  return choices;
}

// The choices every input makes alike; a choice one input leaves to the
// viewer is left to it.
void keep_shared_choices(ViewingChoices& kept, const ViewingChoices& other) {
  // The kept set can only shrink. If the first input sets Duplex and FitWindow and the second sets
  // the same FitWindow alone, FitWindow remains; a choice made only by later inputs is never
  // added.
  std::erase_if(kept, [&](const auto& choice) {
    const auto found = other.find(choice.first);
    return found == other.end() || !pdf::object_eq(found->second, choice.second);
  });
}

OrganizeResult<void> write_viewing_choices(pdf::CosDocument& merged, ViewingChoices choices) {
  CosDictionary preferences;
  for (auto& [key, value] : choices) {
    // PageLayout is an entry of the catalog itself, whereas the remaining keys belong in the
    // ViewerPreferences dictionary, which is left out when it would be empty.
    if (key == "PageLayout") {
      if (auto set = set_catalog_entry(merged, key, std::move(value)); !set) return set;
      continue;
    }
    pdf::dict_set(preferences, key, std::move(value));
  }
  if (preferences.empty()) return {};
  return set_catalog_entry(merged, "ViewerPreferences", CosObject::dictionary(std::move(preferences)));
}

// The events of the source's document actions (the catalog's /AA), which
// the joined file does not take: each would run over every file joined.
std::vector<std::string> document_action_events(const pdf::CosDocument& source) {
  std::vector<std::string> events;
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return events;
  const Held actions = resolve_entry(source, *catalog->dict, "AA", catalog->object);
  const CosDictionary* dict = actions.dict();
  if (dict == nullptr) return events;
  for (std::string_view event : {"WC", "WS", "DS", "WP", "DP"}) {
    const Held action = resolve_entry(source, *dict, event, actions.holder);
    // Only an event whose action is a dictionary is counted; a null or malformed entry would not
    // have done anything.
    if (action.dict() != nullptr) events.emplace_back(event);
  }
  return events;
}

// Whether the source chains article threads (the catalog's /Threads: the
// reading order of an article through its columns), which a join leaves.
bool has_article_threads(const pdf::CosDocument& source) {
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return false;
  const Held threads = resolve_entry(source, *catalog->dict, "Threads", catalog->object);
  const CosArray* list = threads.array();
  return list != nullptr && !list->empty();
}

}  // namespace

std::string unescape_basic_entities(std::string_view text) { return base::unescape_basic_entities(text); }

// Searches the text instead of parsing XML, so the prefix must match as given. Both spellings are
// found: pdf:Trapped="True" as an attribute, in either kind of quote, and
// <pdf:Trapped>True</pdf:Trapped> as an element. Empty values count as absent.
std::optional<std::string> read_xmp_simple_value(std::string_view packet, std::string_view property) {
  for (char quote : {'"', '\''}) {
    const std::string needle = fmt::format("{}={}", property, quote);
    const std::size_t at = packet.find(needle);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + needle.size();
    const std::size_t end = packet.find(quote, start);
    // An attribute whose closing quote is missing ends the search; the element form is not tried
    // after it.
    if (end == std::string_view::npos) return std::nullopt;
    std::string value = unescape_basic_entities(packet.substr(start, end - start));
    if (value.empty()) return std::nullopt;
    return value;
  }
  const std::string open = fmt::format("<{}>", property);
  const std::size_t at = packet.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string close = fmt::format("</{}>", property);
  const std::size_t end = packet.find(close, at + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  // White space is trimmed before entities are decoded, so the trimming sees only characters
  // written literally around the value.
  std::string value = unescape_basic_entities(
      trim_unicode_white_space(packet.substr(at + open.size(), end - at - open.size())));
  if (value.empty()) return std::nullopt;
  return value;
}

// Runs the whole join. Each input must have a document. `pages` without a value selects all pages
// in order; with one, the indices are zero-based and may repeat or come in any order. An error
// returns no partial result.
OrganizeResult<MergeResult> import_pages_carrying(const std::vector<MergeInput>& inputs) {
  MergeResult result{pdf::new_document(), {}};
  pdf::CosDocument& merged = result.document;
  std::vector<PageLabelRange> labels;
  bool labels_present = false;
  bool all_agree = true;
  std::optional<CarriedDocumentData> reference;
  std::vector<NameTreeEntry> attachments;
  std::vector<MergedOutlineEntry> outline;
  MergedStructure structure;
  std::optional<std::string> common_lang;
  ViewingChoices viewing;

  for (const MergeInput& input : inputs) {
    const pdf::CosDocument& source = *input.document;
    auto n = page_count(source);
    if (!n) return std::unexpected(std::move(n.error()));
    std::vector<std::uint64_t> selection;
    if (input.pages) {
      // The whole selection is checked before any page of this input is inserted.
      for (std::uint64_t index : *input.pages) {
        if (index >= *n) return std::unexpected(OrganizeError::page_not_found(index));
      }
      selection = *input.pages;
    } else {
      for (std::uint64_t i = 0; i < *n; ++i) selection.push_back(i);
    }
    // The joined page count before the insertion is the index of this input's first page. Labels
    // and insertion both work from it, so it has to be taken afresh for each input.
    auto offset = page_count(merged);
    if (!offset) return std::unexpected(std::move(offset.error()));
    std::vector<PageLabelRange> working = labels;
    if (!selection.empty()) {
      if (auto prepared = prepare_labels(source, selection, *offset, working, labels_present); !prepared) {
        return std::unexpected(std::move(prepared.error()));
      }
    }
    std::vector<std::uint64_t> distinct = selection;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Whole means that each page was chosen at least once. For three pages, the selection 0, 1, 2,
    // 1 is whole, so attachments come along, but it is not free of repeats, so the tags do not:
    // one element cannot stand for two copies of a page.
    const bool whole = distinct.size() == *n;
    auto imported = insert_imported_pages(merged, source, selection, *offset, false);
    if (!imported) return std::unexpected(std::move(imported.error()));
    // The reference points into a vector that next grows with the following input, so it stays
    // valid for the rest of this pass.
    std::vector<RenamedField>& own_renamed = result.renamed_by_input.emplace_back(imported->renamed_fields);
    if (!selection.empty()) {
      auto renamed = carry_fields_of_no_page(merged, source, *imported, whole);
      if (!renamed) return std::unexpected(std::move(renamed.error()));
      own_renamed.insert(own_renamed.end(), renamed->begin(), renamed->end());
    }
    result.renamed_fields.insert(result.renamed_fields.end(), own_renamed.begin(), own_renamed.end());
    // This has to follow the fields without a page, which have just extended the root fields and
    // the object map passed here.
    if (auto carried = merge_form_defaults(merged, source, imported->root_fields, imported->object_map);
        !carried) {
      return std::unexpected(std::move(carried.error()));
    }
    labels = std::move(working);
    // The flag tells about one input only and is cleared before each.
    structure.left_untagged = false;
    if (auto carried = carry_structure(merged, source, *imported, whole && distinct.size() == selection.size(),
                                       structure);
        !carried) {
      return std::unexpected(std::move(carried.error()));
    }
    if (structure.left_untagged && !selection.empty()) result.untagged_inputs.emplace_back(input.name);
    if (!imported->new_pages.empty()) {
      outline.push_back({std::string(input.name), imported->new_pages.front(),
                         read_carried_outline(source, imported->page_map)});
    }
    if (whole) {
      ObjectRemap remap(source);
      for (NameTreeEntry& entry : read_embedded_files(source)) {
        auto copied = copy_page_objects(remap, merged, entry.value);
        if (!copied) return std::unexpected(std::move(copied.error()));
        attachments.push_back({std::move(entry.key), std::move(*copied)});
      }
    } else if (!selection.empty() && !read_embedded_files(source).empty()) {
      result.attachments_left.emplace_back(input.name);
    }
    if (imported->jumps_left_behind > 0) {
      result.jumps_left_behind.emplace_back(std::string(input.name), imported->jumps_left_behind);
    }
    if (!imported->unread.empty()) {
      result.unread.push_back({std::string(input.name), std::move(imported->unread)});
    }
    if (imported->field_actions_left_behind > 0 || imported->empty_hides > 0 ||
        imported->replies_cut > 0) {
      result.pruned_actions.push_back({std::string(input.name), imported->field_actions_left_behind,
                                       imported->empty_hides, imported->replies_cut});
    }
    if (!selection.empty()) {
      if (std::vector<std::string> events = document_action_events(source); !events.empty()) {
        result.document_actions_left.emplace_back(std::string(input.name), std::move(events));
      }
      if (has_article_threads(source)) result.threads_left.emplace_back(input.name);
      if (const std::size_t names = read_named_destinations(source).size(); names > 0) {
        result.names_left.emplace_back(std::string(input.name), names);
      }
    }
    std::optional<std::string> lang;
    if (const std::optional<Catalog> catalog = find_catalog(source)) {
      const Held value = resolve_entry(source, *catalog->dict, "Lang", catalog->object);
      if (value && value->as_string() != nullptr && !value->as_string()->bytes.empty()) {
        lang = value->as_string()->bytes;
      }
    }
    // Inputs are told apart by address, not by document, so a file listed twice is treated as the
    // first only once.
    if (&input == &inputs.front()) {
      auto carried = carry_open_action(merged, source, imported->page_map);
      if (!carried) return std::unexpected(std::move(carried.error()));
      result.open_action_left = std::move(*carried);
      common_lang = lang;
    } else if (common_lang != lang) {
      common_lang.reset();
    }
    if (&input == &inputs.front()) {
      viewing = read_viewing_choices(source);
    } else {
      keep_shared_choices(viewing, read_viewing_choices(source));
    }
    CarriedDocumentData data = read_carried_data(source);
    // The first input's data becomes the reference; a single input therefore agrees with itself
    // and its printing data is carried.
    if (!reference) {
      reference = std::move(data);
    } else if (!data.agrees_with(*reference)) {
      all_agree = false;
    }
  }
  if (reference && all_agree) {
    if (auto carried = carry_reference_data(merged, *inputs.front().document, *reference); !carried) {
      return std::unexpected(std::move(carried.error()));
    }
  }
  if (common_lang) {
    if (auto set = set_catalog_entry(merged, "Lang", CosObject::string(*common_lang)); !set) {
      return std::unexpected(std::move(set.error()));
    }
  }
  if (auto written = write_viewing_choices(merged, std::move(viewing)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // The list is taken now, so the label, outline and tag objects written below are not among those
  // handed to the deduplication.
  std::vector<CosObjectId> every;
  for (std::uint32_t number : pdf::list_object_numbers(merged)) every.push_back({number, pdf::object_generation(merged, number)});
  dedupe_objects(merged, every, false);
  if (labels_present && !labels.empty()) {
    if (auto written = write_page_labels(merged, labels); !written) return std::unexpected(std::move(written.error()));
  }
  // A root was reserved but no element or key arrived, for instance because the copying failed for
  // each tagged input. The placeholder is removed so that no empty structure tree is announced.
  if (structure.root.number != 0 && structure.kids.empty() && structure.parent_tree.empty()) {
    pdf::delete_object(merged, structure.root.number, structure.root.generation);
  } else if (structure.root.number != 0) {
    if (auto written = write_structure(merged, structure); !written) return std::unexpected(std::move(written.error()));
  }
  if (!outline.empty()) {
    if (auto written = write_merged_outline(merged, outline); !written) return std::unexpected(std::move(written.error()));
  }
  if (auto written = write_embedded_files(merged, std::move(attachments), true); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return result;
}

}  // namespace varnosta::organize
