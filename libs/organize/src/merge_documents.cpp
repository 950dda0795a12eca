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
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::organize {
namespace {

using namespace detail;

// Output profiles and packets are decoded up to this many bytes.
constexpr std::uint64_t carried_decode_limit = 67108864;

OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

CosObject ref(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

struct OutputIntentSummary {
  std::string subtype;
  std::string condition_identifier;
  std::string profile;
  friend bool operator==(const OutputIntentSummary&, const OutputIntentSummary&) = default;
};

struct CarriedDocumentData {
  std::vector<OutputIntentSummary> output_intents;
  std::optional<std::string> pdfx_version;
  std::optional<std::string> pdfx_conformance;
  std::optional<CosObject> output_intents_value;
  std::optional<std::string> trapped;
  bool has_xmp = false;

  bool agrees_with(const CarriedDocumentData& other) const {
    return output_intents == other.output_intents && pdfx_version == other.pdfx_version &&
           pdfx_conformance == other.pdfx_conformance && trapped == other.trapped;
  }
};

std::optional<pdf::ByteBuffer> decode_limited(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(carried_decode_limit, 1);
  auto bytes = pdf::decode_stream_budgeted(budget, document, stream);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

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
      const auto raw = stream->data.bytes();
      summary.profile.assign(raw.begin(), raw.end());
    }
  }
  return summary;
}

std::optional<std::string> parse_trapped_name(std::string_view bytes) {
  if (bytes == "True" || bytes == "False" || bytes == "Unknown") return std::string(bytes);
  return std::nullopt;
}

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
  if (!data.trapped && packet) {
    if (auto value = read_xmp_simple_value(*packet, "pdf:Trapped")) data.trapped = parse_trapped_name(*value);
  }
  data.pdfx_version = read_text_property(document, "GTS_PDFXVersion", packet, "pdfxid:GTS_PDFXVersion");
  data.pdfx_conformance = read_text_property(document, "GTS_PDFXConformance", packet, "pdfxid:GTS_PDFXConformance");
  return data;
}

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

OrganizeResult<void> set_catalog_entry(pdf::CosDocument& document, std::string key, CosObject value) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(OrganizeError::no_page_tree());
  auto stored = rewrite_key(document, *root, std::move(key), std::move(value));
  if (!stored) return std::unexpected(organize_pdf(std::move(stored.error())));
  return {};
}

OrganizeResult<void> carry_reference_data(pdf::CosDocument& merged, const pdf::CosDocument& first,
                                          const CarriedDocumentData& data) {
  if (data.output_intents_value) {
    ObjectRemap remap(first);
    auto copied = copy_page_objects(remap, merged, *data.output_intents_value);
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (auto set = set_catalog_entry(merged, "OutputIntents", std::move(*copied)); !set) return set;
  }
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

std::uint32_t fallback_first(std::uint64_t page) {
  return page + 1 <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(page + 1) : 1;
}

// Labels of one source's selection appended to the working list.
OrganizeResult<void> prepare_labels(const pdf::CosDocument& source, std::span<const std::uint64_t> selection,
                                    std::uint64_t offset, std::vector<PageLabelRange>& labels,
                                    bool& labels_present) {
  std::uint64_t used = 0;
  for (const PageLabelRange& range : labels) used += range.prefix.size();
  std::uint64_t budget = used > label_prefix_budget ? 0 : label_prefix_budget - used;
  auto read = read_page_labels(source);
  std::vector<PageLabelRange> ranges = read ? std::move(*read) : std::vector<PageLabelRange>{};
  for (PageLabelRange& range : ranges) {
    if (range.style == PageLabelStyle::NoNumber && range.prefix.empty()) {
      range.style = PageLabelStyle::Decimal;
      range.first = fallback_first(range.start);
    }
  }
  if (!ranges.empty()) labels_present = true;
  if (ranges.empty() || ranges.front().start != 0) ranges.insert(ranges.begin(), default_label_range);

  auto limit_for = [&](std::size_t index, std::uint64_t p, std::uint64_t k, std::uint64_t base) {
    if (index + 1 < ranges.size()) {
      const std::uint64_t s2 = ranges[index + 1].start;
      if (s2 > p && s2 < p + k) return base + (s2 - p);
    }
    return base + k;
  };
  auto push = [&](PageLabelRange candidate, std::uint64_t limit, std::uint64_t fallback_page) -> OrganizeResult<void> {
    if (!range_labels_fit(candidate, limit)) {
      candidate = PageLabelRange{{}, candidate.start, fallback_first(fallback_page), PageLabelStyle::Decimal};
    }
    return push_label_range(labels, budget, candidate);
  };
  for (std::size_t i = 0; i < selection.size();) {
    std::size_t k = 1;
    while (i + k < selection.size() && selection[i + k] == selection[i + k - 1] + 1) ++k;
    const std::uint64_t p = selection[i];
    const std::uint64_t base = offset + i;
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), p,
                                        [](std::uint64_t page, const PageLabelRange& r) { return page < r.start; });
    const std::size_t r = static_cast<std::size_t>(after - ranges.begin()) - 1;
    PageLabelRange candidate{ranges[r].prefix, base, 1, ranges[r].style};
    if (auto number = page_number_in_range(ranges[r], p)) {
      candidate.first = *number;
    } else {
      candidate = PageLabelRange{{}, base, fallback_first(p), PageLabelStyle::Decimal};
    }
    if (auto pushed = push(candidate, limit_for(r, p, k, base), p); !pushed) return pushed;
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
bool field_tree_has_widget_or_signature(const pdf::CosDocument& source, CosObjectId root) {
  IdSet visited;
  std::vector<std::pair<CosObjectId, int>> pending{{root, 0}};
  while (!pending.empty()) {
    const auto [id, depth] = pending.back();
    pending.pop_back();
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
// whole document rather than to a page: a source taken whole brings them
// along, renamed apart like the fields of its pages, so that their values
// and their turn in the calculation order are not lost.
OrganizeResult<std::vector<RenamedField>> carry_fields_of_no_page(pdf::CosDocument& merged,
                                                                  const pdf::CosDocument& source,
                                                                  ImportedPages& imported) {
  const std::optional<Catalog> catalog = find_catalog(source);
  if (!catalog) return {};
  const Held form = resolve_entry(source, *catalog->dict, "AcroForm", catalog->object);
  const CosDictionary* form_dict = form.dict();
  if (form_dict == nullptr) return {};
  const Held fields = resolve_entry(source, *form_dict, "Fields", form.holder);
  const CosArray* roots = fields.array();
  if (roots == nullptr) return {};
  ObjectRemap remap(source, imported.page_map);
  remap.object_map = imported.object_map;
  for (const CosObject& item : *roots) {
    const CosObjectId* id = item.as_reference();
    if (id == nullptr || remap.object_map.contains(*id) || field_tree_has_widget_or_signature(source, *id)) continue;
    auto copied = copy_referenced_object(remap, merged, *id);
    if (!copied) return std::unexpected(std::move(copied.error()));
  }
  if (remap.copied_root_fields.empty()) return {};
  if (auto fixed = fix_copied_annotations(remap, merged, {}); !fixed) return std::unexpected(std::move(fixed.error()));
  auto renamed = rename_clashing_fields(merged, remap.copied_root_fields);
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  if (auto appended = append_form_fields(merged, remap.copied_root_fields); !appended) {
    return std::unexpected(std::move(appended.error()));
  }
  imported.root_fields.insert(imported.root_fields.end(), remap.copied_root_fields.begin(),
                              remap.copied_root_fields.end());
  imported.object_map = std::move(remap.object_map);
  // The page fields' calculations may name these fields, and theirs the
  // page fields renamed before.
  std::vector<RenamedField> every = imported.renamed_fields;
  every.insert(every.end(), renamed->begin(), renamed->end());
  if (auto followed = rename_in_imported_calculations(merged, imported.root_fields, every); !followed) {
    return std::unexpected(std::move(followed.error()));
  }
  return renamed;
}

struct MergedOutlineEntry {
  std::string name;
  CosObjectId first_page;
  std::vector<CarriedBookmark> items;
};

OrganizeResult<void> write_merged_outline(pdf::CosDocument& merged, const std::vector<MergedOutlineEntry>& entries) {
  const CosObjectId root{insert_new_object(merged, CosObject::null()), 0};
  std::vector<CosObjectId> ids;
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
  if (auto recounted = recount_outline(merged); !recounted) {
    return std::unexpected(outline_error_to_organize(recounted.error()));
  }
  return {};
}

}  // namespace

std::string unescape_basic_entities(std::string_view text) { return base::unescape_basic_entities(text); }

std::optional<std::string> read_xmp_simple_value(std::string_view packet, std::string_view property) {
  for (char quote : {'"', '\''}) {
    const std::string needle = fmt::format("{}={}", property, quote);
    const std::size_t at = packet.find(needle);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + needle.size();
    const std::size_t end = packet.find(quote, start);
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
  std::string value = unescape_basic_entities(
      trim_unicode_white_space(packet.substr(at + open.size(), end - at - open.size())));
  if (value.empty()) return std::nullopt;
  return value;
}

OrganizeResult<MergeResult> import_pages_carrying(const std::vector<MergeInput>& inputs) {
  MergeResult result{pdf::new_document(), {}};
  pdf::CosDocument& merged = result.document;
  std::vector<PageLabelRange> labels;
  bool labels_present = false;
  bool all_agree = true;
  std::optional<CarriedDocumentData> reference;
  std::vector<NameTreeEntry> attachments;
  std::vector<MergedOutlineEntry> outline;

  for (const MergeInput& input : inputs) {
    const pdf::CosDocument& source = *input.document;
    auto n = page_count(source);
    if (!n) return std::unexpected(std::move(n.error()));
    std::vector<std::uint64_t> selection;
    if (input.pages) {
      for (std::uint64_t index : *input.pages) {
        if (index >= *n) return std::unexpected(OrganizeError::page_not_found(index));
      }
      selection = *input.pages;
    } else {
      for (std::uint64_t i = 0; i < *n; ++i) selection.push_back(i);
    }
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
    const bool whole = distinct.size() == *n;
    auto imported = insert_imported_pages(merged, source, selection, *offset, false);
    if (!imported) return std::unexpected(std::move(imported.error()));
    result.renamed_fields.insert(result.renamed_fields.end(), imported->renamed_fields.begin(),
                                 imported->renamed_fields.end());
    if (whole) {
      auto renamed = carry_fields_of_no_page(merged, source, *imported);
      if (!renamed) return std::unexpected(std::move(renamed.error()));
      result.renamed_fields.insert(result.renamed_fields.end(), renamed->begin(), renamed->end());
    }
    if (auto carried = merge_form_defaults(merged, source, imported->root_fields, imported->object_map);
        !carried) {
      return std::unexpected(std::move(carried.error()));
    }
    labels = std::move(working);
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
    }
    CarriedDocumentData data = read_carried_data(source);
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
  std::vector<CosObjectId> every;
  for (std::uint32_t number : pdf::list_object_numbers(merged)) every.push_back({number, pdf::object_generation(merged, number)});
  dedupe_objects(merged, every, false);
  if (labels_present && !labels.empty()) {
    if (auto written = write_page_labels(merged, labels); !written) return std::unexpected(std::move(written.error()));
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
