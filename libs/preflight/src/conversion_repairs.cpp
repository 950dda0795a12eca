/*
 * Repairs a document in place towards PDF/A and judges whether attachments are PDF/A files
 * themselves. The repairs share a pattern: list the objects or pages, change a copy of what needs
 * it, put it back under its old number through store(), and return a tally of changes and notes.
 * An error from storing ends a repair at once, and what it stored earlier stays. The attachment
 * repair looks at file specifications that are objects of their own, so make_file_specs_indirect
 * has to run before it for those written inside other objects.
 */
#include "preflight/conversion_repairs.hpp"

#include "a11y/structure_tree.hpp"

#include "annot/redraw.hpp"
#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "forms/regenerate_appearances.hpp"
#include "organize/attachments.hpp"
#include "organize/object_remap.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/drawn_content.hpp"
#include "preflight/icc_profiles.hpp"
#include "preflight/object_checks.hpp"
#include "preflight/resource_scans.hpp"
#include "preflight/srgb_profile.hpp"
#include "preflight/text_unicode.hpp"
#include "preflight/xmp/schema_check.hpp"
#include "tovrin-interpret/icc.hpp"
#include "walk_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace varnosta::preflight {
namespace {

using detail::resolved;

// Limits in bytes handed to the decoders: 256 MiB for a stream being recompressed, 64 MiB for one
// embedded file. When decoding fails, the stream is left as it is, and the attachment counts as
// not proven.
constexpr std::uint64_t lzw_decode_limit = 268435456;
constexpr std::uint64_t embedded_pdf_limit = 67108864;
// Bounds the recursion of the walks that replace colour spaces, prune name trees and fit values. A
// name tree whose Kids lead back to one of its own ancestors ends here too, and what lies deeper
// is left unchanged.
constexpr std::uint32_t value_depth_limit = 64;

// The object must be a stream or a dictionary: for another kind the second return would
// dereference null. Callers test dictionary_or_stream_dict() first, or have just built the
// dictionary. The reference points into `object`, so it is used before the object is moved away.
pdf::CosDictionary& dictionary_of(pdf::CosObject& object) {
  if (pdf::CosStream* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

// Replaces the object under the same number and generation, so that references elsewhere in the
// document still lead to it. Loaded objects are shared and read-only here, which is why callers
// clone or copy one, change the copy and pass it in.
pdf::PdfResult<void> store(pdf::CosDocument& document, pdf::CosObjectId id, pdf::CosObject object) {
  return pdf::replace_object(document, id.number, id.generation, std::move(object));
}

// Asks for an N entry in AP and doesn't look at what N holds: an appearance dictionary with only D
// or R counts as none.
bool has_appearance(const pdf::CosDocument& document, const pdf::CosDictionary& annotation) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = detail::resolved_dict(document, annotation, "AP", holder);
  return ap != nullptr && ap->get("N") != nullptr;
}

// Tells whether both the width and the height are zero, give or take a millionth, whichever corner
// is written first. [10 10 10 10] is empty, [10 10 10 40] is not, as it still has a height. A
// missing Rect, or one without four numbers, isn't called empty, so callers that need its size
// check it again.
bool empty_rect(const pdf::CosDocument& document, const pdf::CosDictionary& annotation) {
  pdf::SharedObject holder;
  const pdf::CosObject* rect = detail::resolved_entry(document, annotation, "Rect", holder);
  if (rect == nullptr || rect->as_array() == nullptr) return false;
  std::vector<double> n;
  for (const pdf::CosObject& e : *rect->as_array()) {
    if (auto v = pdf::resolved_is_number(document, e)) n.push_back(*v);
  }
  return n.size() == 4 && std::abs(n[2] - n[0]) < 0.000001 && std::abs(n[3] - n[1]) < 0.000001;
}

// Expands the short filter names that inline images may use, so that their data can be decoded as
// an ordinary stream's. Other names, full ones included, come back unchanged.
std::string filter_name_of(std::string_view abbreviation) {
  if (abbreviation == "AHx") return "ASCIIHexDecode";
  if (abbreviation == "A85") return "ASCII85Decode";
  if (abbreviation == "LZW") return "LZWDecode";
  if (abbreviation == "Fl") return "FlateDecode";
  if (abbreviation == "RL") return "RunLengthDecode";
  if (abbreviation == "CCF") return "CCITTFaxDecode";
  if (abbreviation == "DCT") return "DCTDecode";
  return std::string(abbreviation);
}

// Filters whose output is image samples. The LZW repair writes Flate as the only filter, so a
// chain holding one of these is left alone: its data would no longer be in the codec's form.
bool is_image_codec(std::string_view name) {
  return name == "DCTDecode" || name == "JPXDecode" || name == "CCITTFaxDecode" || name == "JBIG2Decode" ||
         name == "DCT" || name == "CCF";
}

// The filter names of a Filter value, resolved.
std::vector<std::string> filter_names(const pdf::CosDocument& document, const pdf::CosObject* filter) {
  std::vector<std::string> names;
  if (filter == nullptr) return names;
  pdf::SharedObject holder;
  // Both the Filter value and the members of its array may be references, so each is resolved,
  // with a holder that keeps the loaded object alive while its name is read. Members that aren't
  // names are skipped, so the list can be shorter than the array.
  const pdf::CosObject& value = resolved(document, *filter, holder);
  if (const pdf::CosName* n = value.as_name()) names.push_back(n->bytes);
  if (const pdf::CosArray* a = value.as_array()) {
    for (const pdf::CosObject& e : *a) {
      pdf::SharedObject h;
      if (const pdf::CosName* n = resolved(document, e, h).as_name()) names.push_back(n->bytes);
    }
  }
  return names;
}

// Accepts the short name too, since a list may come from a dictionary whose names were not
// expanded.
bool has_lzw(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n == "LZWDecode" || n == "LZW"; });
}

// The name of an attachment as people see it.
std::string attachment_name(const pdf::CosDocument& document, const pdf::CosDictionary& spec) {
  // UF, the Unicode name, goes before F. A name that is missing, is no string or decodes to
  // nothing passes the choice to the next key, and the fixed text at the end serves when neither
  // is usable. The result is used in notes and to pick a MIME type.
  for (const std::string_view key : {"UF", "F"}) {
    pdf::SharedObject h;
    const pdf::CosObject* v = detail::resolved_entry(document, spec, key, h);
    if (v != nullptr && v->as_string() != nullptr) {
      const std::string text = pdf::decode_text_string(v->as_string()->bytes);
      if (!text.empty()) return text;
    }
  }
  return "(sem nome)";
}

std::string mime_type_of(std::string_view name) {
  // Takes what follows the last dot, in lower case: "Report.PDF" gives "pdf" and so
  // application/pdf, while "data.tar.gz" gives "gz", which isn't in the table, and falls to
  // application/octet-stream. A name with no dot leaves the extension empty and ends the same way.
  const std::size_t dot = name.rfind('.');
  std::string ext;
  if (dot != std::string_view::npos) {
    for (const char c : name.substr(dot + 1)) ext.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  static const std::map<std::string, std::string_view> types = {
      {"pdf", "application/pdf"},
      {"xml", "application/xml"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
  };
  const auto it = types.find(ext);
  return std::string(it == types.end() ? std::string_view("application/octet-stream") : it->second);
}

}  // namespace

// Gathers the streams that EF names by reference, in the order of its entries. A value that isn't
// a reference, or leads to something other than a stream, is passed over. Callers rely on this and
// dereference as_stream() of the ids they get without a test.
std::vector<pdf::CosObjectId> embedded_file_streams(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& file_specification) {
  std::vector<pdf::CosObjectId> streams;
  pdf::SharedObject eh;
  const pdf::CosDictionary* ef = detail::resolved_dict(document, file_specification, "EF", eh);
  if (ef == nullptr) return streams;
  pdf::CosObjectIdSet seen;
  for (const pdf::DictEntry& e : ef->entries()) {
    const pdf::CosObjectId* ref = e.value.as_reference();
    // F and UF in EF usually name the same stream. The set makes it count once, so that the file
    // isn't judged, or its bytes counted, twice.
    if (ref == nullptr || pdf::object_id_set_insert(seen, *ref)) continue;
    if (pdf::get_object(document, ref->number, ref->generation)->as_stream() != nullptr) streams.push_back(*ref);
  }
  return streams;
}

namespace {

// How deep embedded files nest, how many are judged in all and how many of
// their bytes, past which an attachment isn't taken as proven.
constexpr std::uint32_t embedded_nesting_limit = 8;
// The limit holds for one call of embedded_file_is_pdfa, over all nesting levels together: 64
// files are examined, and a 65th makes the answer no.
constexpr std::size_t embedded_files_limit = 64;
// 256 MiB of decoded data summed over the files examined in one call, beside the limit that each
// file has when it is decoded.
constexpr std::uint64_t embedded_bytes_limit = 268435456;

// The decoded data of every embedded file stream of a file specification;
// none when it has none, or one can't be decoded.
std::optional<std::vector<pdf::ByteBuffer>> embedded_files_bytes(const pdf::CosDocument& document,
                                                                 const pdf::CosDictionary& file_specification) {
  std::vector<pdf::ByteBuffer> files;
  for (const pdf::CosObjectId& id : embedded_file_streams(document, file_specification)) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    auto bytes = pdf::decode_stream(pdf::resolved_filter_stream(document, *object->as_stream()), embedded_pdf_limit);
    // One file that can't be decoded spoils the whole answer, as the specification can't be proven
    // from the rest.
    if (!bytes) return std::nullopt;
    files.push_back(std::move(*bytes));
  }
  if (files.empty()) return std::nullopt;
  return files;
}

// What PDF/A-1 forbids and PDF/A-2 allows, in one dictionary: a soft mask,
// soft-mask data in an image, a transparency group, a blend mode other than
// Normal or Compatible, an opacity other than 1, JPEG 2000.
bool dictionary_uses_what_pdfa1_forbids(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                        bool stream) {
  pdf::SharedObject h;
  // An SMask of None in a graphics state switches masking off, so neither it nor a null counts as
  // a soft mask.
  if (const pdf::CosObject* mask = detail::resolved_entry(document, dict, "SMask", h);
      mask != nullptr && !mask->is_null() && !mask->is_name("None")) {
    return true;
  }
  if (const pdf::CosObject* in_data = dict.get("SMaskInData")) {
    if (const auto v = pdf::resolved_is_number(document, *in_data); v && *v != 0) return true;
  }
  pdf::SharedObject gh;
  if (const pdf::CosDictionary* group = detail::resolved_dict(document, dict, "Group", gh);
      group != nullptr && group->get("S") != nullptr && group->get("S")->is_name("Transparency")) {
    return true;
  }
  pdf::SharedObject bh;
  if (const pdf::CosObject* mode = detail::resolved_entry(document, dict, "BM", bh)) {
    // BM may be one name or an array of names for a reader to choose from. Every member of an
    // array has to be allowed, since which one a reader takes isn't known: [/Normal /Multiply] is
    // refused.
    const auto allowed = [](const pdf::CosObject& m) { return m.is_name("Normal") || m.is_name("Compatible"); };
    const pdf::CosArray* modes = mode->as_array();
    if (modes != nullptr ? !std::all_of(modes->begin(), modes->end(), allowed) : !allowed(*mode)) return true;
  }
  for (const std::string_view key : {std::string_view("CA"), std::string_view("ca")}) {
    // CA is the opacity of strokes and ca that of fills. The test is for exactly 1, so 0.99 is
    // refused, while a value that isn't a number is passed over.
    const pdf::CosObject* alpha = dict.get(key);
    if (alpha == nullptr) continue;
    if (const auto a = pdf::resolved_is_number(document, *alpha); a && *a != 1.0) return true;
  }
  // Filter is looked at in stream dictionaries alone, since in a plain dictionary the key has no
  // such meaning. JPXDecode is looked for both as the single name and inside an array of filters.
  if (!stream) return false;
  pdf::SharedObject fh;
  const pdf::CosObject* filter = detail::resolved_entry(document, dict, "Filter", fh);
  if (filter == nullptr) return false;
  if (filter->is_name("JPXDecode")) return true;
  if (const pdf::CosArray* list = filter->as_array()) {
    for (const pdf::CosObject& f : *list) {
      pdf::SharedObject eh;
      if (resolved(document, f, eh).is_name("JPXDecode")) return true;
    }
  }
  return false;
}

// The same over a value and the dictionaries it holds directly.
bool value_uses_what_pdfa1_forbids(const pdf::CosDocument& document, const pdf::CosObject& value,
                                   std::uint32_t depth) {
  // References aren't followed: the caller runs this over every object of the file, so a
  // referenced dictionary gets its turn as an object. That also keeps the walk free of cycles, and
  // the depth bounds nesting written in place.
  if (depth > limit_scan_depth) return false;
  if (const pdf::CosDictionary* dict = value.dictionary_or_stream_dict()) {
    if (dictionary_uses_what_pdfa1_forbids(document, *dict, value.as_stream() != nullptr)) return true;
    for (const pdf::DictEntry& e : dict->entries()) {
      if (value_uses_what_pdfa1_forbids(document, e.value, depth + 1)) return true;
    }
  } else if (const pdf::CosArray* array = value.as_array()) {
    for (const pdf::CosObject& e : *array) {
      if (value_uses_what_pdfa1_forbids(document, e, depth + 1)) return true;
    }
  }
  return false;
}

// The annotation types PDF 1.4 defines, less FileAttachment, Sound and
// Movie: PDF/A-1 allows no other (ISO 19005-1, 6.5.3), where PDF/A-2 allows
// FileAttachment and the types of PDF 1.5 to 1.7 (Polygon, PolyLine, Caret,
// Watermark, Redact).
constexpr std::string_view pdfa1_annotation_subtypes[] = {
    "Text",      "Link",      "FreeText", "Line",      "Square", "Circle", "Highlight",   "Underline",
    "Squiggly",  "StrikeOut", "Stamp",    "Ink",       "Popup",  "Widget", "PrinterMark", "TrapNet"};

// Whether a page's annotations include one of a type PDF/A-1 doesn't allow.
bool page_has_annotation_pdfa1_forbids(const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  pdf::SharedObject ah;
  const pdf::CosObject* annots = detail::resolved_entry(document, page, "Annots", ah);
  if (annots == nullptr || annots->as_array() == nullptr) return false;
  for (const pdf::CosObject& e : *annots->as_array()) {
    pdf::SharedObject eh;
    const pdf::CosDictionary* annotation = resolved(document, e, eh).as_dictionary();
    if (annotation == nullptr) continue;
    // An annotation without a Subtype name is passed over here, so it doesn't by itself make the
    // page refused.
    const auto subtype = pdf::dict_get_name(*annotation, "Subtype");
    if (subtype && !pdf::bytes_in_list(*subtype, pdfa1_annotation_subtypes)) return true;
  }
  return false;
}

// What PDF/A-1 forbids and PDF/A-2 allows, as the objects write it:
// optional content, an EmbeddedFiles entry in the name dictionary even
// when its tree is empty (6.1.11), annotations of the types above, and the
// above. The files it embeds are judged by the caller.
bool uses_what_pdfa1_forbids(const pdf::CosDocument& document, const ObjectList& objects) {
  // The catalog and the name dictionary are tested before the pages, and the pages before the walk
  // over all objects, so the cheapest tests can settle the answer first.
  const pdf::CosDictionary catalog = catalog_dictionary(document);
  if (catalog.get("OCProperties") != nullptr) return true;
  pdf::SharedObject nh;
  if (const pdf::CosDictionary* names = detail::resolved_dict(document, catalog, "Names", nh);
      names != nullptr && names->get("EmbeddedFiles") != nullptr) {
    return true;
  }
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  if (std::any_of(pages.begin(), pages.end(), [&](const content::PageEntry& page) {
        return page_has_annotation_pdfa1_forbids(document, page.dictionary);
      })) {
    return true;
  }
  return std::any_of(objects.begin(), objects.end(),
                     [&](const auto& entry) { return value_uses_what_pdfa1_forbids(document, *entry.second, 0); });
}

// Whether a file claiming level A is tagged as its level asks (ISO
// 19005-1, 6.8.2.2 and 6.8.3.4; ISO 19005-2, 6.7.2.2 and 6.7.3.4): its
// catalog marks it so (MarkInfo with Marked true) and holds its structure
// tree, and every element of the tree has a standard structure type or one
// the tree's role map maps to a standard type. A tree too large to walk
// whole is not proved.
bool tagged_for_level_a(const pdf::CosDocument& document, const pdf::CosDictionary& catalog) {
  pdf::SharedObject mh;
  const pdf::CosDictionary* mark = detail::resolved_dict(document, catalog, "MarkInfo", mh);
  pdf::SharedObject marked_holder;
  const pdf::CosObject* marked =
      mark == nullptr ? nullptr : detail::resolved_entry(document, *mark, "Marked", marked_holder);
  // Marked has to be a boolean and true. A missing MarkInfo, a missing Marked or a value of
  // another type counts the same as false.
  if (marked == nullptr || marked->as_boolean() == nullptr || !*marked->as_boolean()) return false;
  const std::optional<pdf::CosDictionary> root = a11y::find_struct_tree_root(document);
  if (!root) return false;
  const pdf::CosDictionary role_map = a11y::struct_tree_role_map(document, *root);
  const std::vector<a11y::StructElementRecord> elements = a11y::collect_structure_elements(document);
  // At the limit the list may have been cut short, and elements beyond it would go unjudged, so
  // reaching the limit is already a no.
  if (elements.size() >= a11y::structure_walk_record_limit) return false;
  // The role read for an element takes the role map into account. One without a role, or whose
  // role isn't a standard type, fails the whole tree. A tree with no elements passes this step, as
  // all_of is true for an empty list.
  return std::all_of(elements.begin(), elements.end(), [&](const a11y::StructElementRecord& element) {
    const std::optional<std::string> role = a11y::element_role(document, role_map, element.dict);
    return role && a11y::is_standard_structure_type(*role);
  });
}

}  // namespace

// Appends the dictionaries holding an EF entry that are written in `value`, itself included. The
// results point into `value`, so whoever owns it must keep it alive and unchanged while they are
// used. References aren't followed, so callers pass each object of the document in turn.
void collect_embedded_specifications(const pdf::CosObject& value, std::uint32_t depth,
                                     std::vector<WrittenSpecification>& out, bool associated) {
  if (depth > limit_scan_depth) return;
  if (const pdf::CosDictionary* dict = value.dictionary_or_stream_dict()) {
    if (dict->get("EF") != nullptr) out.push_back({&value, associated});
    for (const pdf::DictEntry& e : dict->entries()) {
      // The mark says that the specification stands under an AF key, directly or in its array. It
      // is set anew at each dictionary entry and handed on through arrays: in /AF [<< /EF ... >>]
      // the dictionary is marked, but one nested under another key inside it is not.
      collect_embedded_specifications(e.value, depth + 1, out, e.key == "AF");
    }
  } else if (const pdf::CosArray* array = value.as_array()) {
    for (const pdf::CosObject& e : *array) collect_embedded_specifications(e, depth + 1, out, associated);
  }
}

// Works through a queue rather than by recursion: the files of the given specification enter at
// depth 0, and each file that passes adds the files it embeds one level deeper. The first failure
// answers no for the whole specification, and yes needs the queue to run empty. A file that can't
// be decoded, opened or read far enough to judge is a failure too.
bool embedded_file_is_pdfa(const pdf::CosDocument& document, const pdf::CosDictionary& file_specification) {
  // The files a PDF/A-2 file embeds must be PDF/A-1 or PDF/A-2 files in
  // turn: each is judged, and the files it embeds after it.
  std::deque<std::pair<pdf::ByteBuffer, std::uint32_t>> pending;
  auto first = embedded_files_bytes(document, file_specification);
  if (!first) return false;
  for (pdf::ByteBuffer& file : *first) pending.emplace_back(std::move(file), 0);
  std::size_t examined = 0;
  std::uint64_t bytes_examined = 0;
  while (!pending.empty()) {
    // The entry is moved out before it is popped, so the file's bytes aren't copied.
    auto [bytes, depth] = std::move(pending.front());
    pending.pop_front();
    bytes_examined += bytes.size();
    // The counts are raised before the test, so the 64th file is still examined and the 65th
    // isn't. This keeps files that embed many others, or large ones, from making the check run on.
    if (++examined > embedded_files_limit || bytes_examined > embedded_bytes_limit) return false;
    // A PDF header such as %PDF-1.7 alone takes 8 bytes, so shorter data needn't be opened.
    if (bytes.size() < 8) return false;
    // The bytes go into shared ownership because the opened document reads from this buffer for as
    // long as it lives.
    auto shared = std::make_shared<const pdf::ByteBuffer>(std::move(bytes));
    // Opened without credentials, so a file that can't be read without a password counts as not
    // proven.
    auto embedded = pdf::open_document(shared, pdf::SecurityCredentials::none());
    if (!embedded) return false;
    const pdf::CosDictionary catalog = catalog_dictionary(*embedded);
    pdf::SharedObject mh;
    const pdf::CosObject* metadata = detail::resolved_entry(*embedded, catalog, "Metadata", mh);
    if (metadata == nullptr || metadata->as_stream() == nullptr) return false;
    auto packet =
        pdf::decode_stream(pdf::resolved_filter_stream(*embedded, *metadata->as_stream()), packet_decode_limit);
    if (!packet) return false;
    const std::string_view text(reinterpret_cast<const char*>(packet->data()), packet->size());
    const auto part = pdfaid_value(text, "part");
    if (!part || (*part != "1" && *part != "2")) return false;
    // The claim names a level of its part too: A or B, or U for PDF/A-2;
    // without one, or with another letter, the file is no PDF/A file.
    const auto conformance = pdfaid_value(text, "conformance");
    // With part 1 the letters A and B pass, with part 2 also U: part 2 with U goes on, part 1 with
    // U is refused.
    if (!conformance || (*conformance != "A" && *conformance != "B" && (*part == "1" || *conformance != "U"))) {
      return false;
    }
    const ObjectList objects = list_all_objects(*embedded);
    // The specifications point into `objects`, which must stay alive until their files are queued
    // at the end of the loop body.
    std::vector<WrittenSpecification> specifications;
    for (const auto& [id, object] : objects) collect_embedded_specifications(*object, 0, specifications);
    // A file is held to the rules its claim names, not taken at its word.
    // The rules PDF/A-1 shares with PDF/A-2 are checked, and what PDF/A-1
    // forbids besides, embedded files first.
    if (*part == "1" && (!specifications.empty() || uses_what_pdfa1_forbids(*embedded, objects))) return false;
    // It is checked at the level that accepts any embedded file, its own
    // being judged here in turn; its claim was read above.
    std::vector<PdfaFinding> findings = check_pdfa_document_objects(*embedded, PdfaLevel::Pdfa3b, objects);
    // A claim of level A or U is a claim of what level B doesn't ask: the
    // text of a file at either level maps to Unicode, and a file at level A
    // is tagged, its catalog marking it so and holding a structure tree of
    // standard types (ISO 19005-1, 6.3.8 and 6.8; ISO 19005-2, 6.2.11.7 and
    // 6.7). A file
    // that claims a level it doesn't reach is no PDF/A file of its part.
    if (*conformance == "A" || *conformance == "U") {
      check_text_unicode(*embedded, survey_drawn_content(*embedded).fonts, findings);
    }
    // For level A this comes on top of the Unicode check above, whose faults join `findings` and
    // are weighed below.
    if (*conformance == "A" && !tagged_for_level_a(*embedded, catalog)) return false;
    for (const PdfaFinding& f : findings) {
      // Two kinds of finding don't count. Clause 6.8 is about embedded files, which this loop
      // judges itself, and the file was checked as PDF/A-3b while it claims part 1 or 2, so its
      // identification can't match that level. Other findings refuse the file.
      if (f.clause == "6.8" || f.template_text == "The metadata doesn't identify the file as {}") continue;
      return false;
    }
    // Files enter at depth 0, so a file at depth 7 may embed nothing more: 7 + 1 reaches the limit
    // of 8. A file at that depth without attachments still passes.
    if (!specifications.empty() && depth + 1 >= embedded_nesting_limit) return false;
    for (const WrittenSpecification& specification : specifications) {
      // The value has a dictionary, as only dictionaries and stream dictionaries with EF are
      // collected. An EF that gives no file refuses the whole, as nothing can be shown about it.
      auto nested = embedded_files_bytes(*embedded, *specification.value->dictionary_or_stream_dict());
      if (!nested) return false;
      for (pdf::ByteBuffer& file : *nested) pending.emplace_back(std::move(file), depth + 1);
    }
  }
  return true;
}

namespace {

// Whether a field or one of its parents has a value.
bool has_field_value(const pdf::CosDocument& document, const pdf::CosDictionary& widget) {
  // Climbs from the widget through Parent, at most 32 levels, which also ends a chain of parents
  // that loops. It asks whether V is there, not what it holds, so an empty string counts as a
  // value.
  const pdf::CosDictionary* dict = &widget;
  pdf::SharedObject holder;
  for (int depth = 0; dict != nullptr && depth < 32; ++depth) {
    if (dict->get("V") != nullptr) return true;
    pdf::SharedObject parent;
    const pdf::CosDictionary* next = detail::resolved_dict(document, *dict, "Parent", parent);
    // `dict` may point into the object that `holder` keeps alive, so the parent is looked up from
    // it first and the holder replaced afterwards. The other order could free the dictionary while
    // it is being read.
    holder = parent;
    dict = next;
  }
  return false;
}

// Kids of a field that lack the Parent entry pointing back to it get one,
// so the field type and value they inherit can be read from the widget.
pdf::PdfResult<void> link_field_kids(pdf::CosDocument& document) {
  const pdf::CosDictionary catalog = catalog_dictionary(document);
  pdf::SharedObject fh;
  const pdf::CosDictionary* form = detail::resolved_dict(document, catalog, "AcroForm", fh);
  if (form == nullptr) return {};
  pdf::SharedObject lh;
  const pdf::CosObject* fields = detail::resolved_entry(document, *form, "Fields", lh);
  if (fields == nullptr || fields->as_array() == nullptr) return {};
  // A stack of fields still to visit. Fields written directly in the array have no number that a
  // Parent entry could refer to, so only references are taken.
  std::vector<pdf::CosObjectId> pending;
  for (const pdf::CosObject& e : *fields->as_array()) {
    if (const pdf::CosObjectId* id = e.as_reference()) pending.push_back(*id);
  }
  std::set<pdf::CosObjectId> seen;
  // `seen` both ends cycles among Kids and caps the walk at 100000 fields.
  while (!pending.empty() && seen.size() < 100000) {
    const pdf::CosObjectId field = pending.back();
    pending.pop_back();
    if (!seen.insert(field).second) continue;
    const pdf::SharedObject object = pdf::get_object(document, field.number, field.generation);
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    pdf::SharedObject kh;
    const pdf::CosObject* kids = detail::resolved_entry(document, *dict, "Kids", kh);
    if (kids == nullptr || kids->as_array() == nullptr) continue;
    for (const pdf::CosObject& e : *kids->as_array()) {
      const pdf::CosObjectId* id = e.as_reference();
      // A kid already visited is skipped, so when two fields list the same kid, it gets its Parent
      // from whichever is met first and isn't changed again.
      if (id == nullptr || seen.count(*id) != 0) continue;
      pending.push_back(*id);
      const pdf::SharedObject kid = pdf::get_object(document, id->number, id->generation);
      const pdf::CosDictionary* kid_dict = kid->as_dictionary();
      // An existing Parent is left as it stands, even when it names another field.
      if (kid_dict == nullptr || kid_dict->get("Parent") != nullptr) continue;
      pdf::CosDictionary copy = *kid_dict;
      // The reference carries the field's own generation, so that it resolves to the same object
      // the Kids array was read from.
      pdf::dict_set(copy, "Parent", pdf::CosObject::reference(field.number, field.generation));
      if (auto stored = store(document, *id, pdf::CosObject::dictionary(std::move(copy))); !stored) return stored;
    }
  }
  return {};
}

// The states of each widget's normal appearance, by widget.
std::map<pdf::CosObjectId, pdf::CosDictionary> widget_states(const pdf::CosDocument& document) {
  std::map<pdf::CosObjectId, pdf::CosDictionary> states;
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosDictionary* widget = object->as_dictionary();
    if (widget == nullptr) continue;
    const auto subtype = pdf::dict_get_name(*widget, "Subtype");
    if (!subtype || *subtype != "Widget") continue;
    pdf::SharedObject ah;
    const pdf::CosDictionary* ap = detail::resolved_dict(document, *widget, "AP", ah);
    if (ap == nullptr) continue;
    pdf::SharedObject nh;
    const pdf::CosObject* n = detail::resolved_entry(document, *ap, "N", nh);
    // Only a dictionary N is remembered, since it maps state names to appearances. A stream N is a
    // single appearance with no states to lose. The dictionaries are copied, as the document they
    // come from is replaced by the redraw.
    if (n != nullptr && n->as_dictionary() != nullptr) states.emplace(id, *n->as_dictionary());
  }
  return states;
}

// Redrawn buttons keep the states the redraw did not cover, so that they
// can still be switched.
pdf::PdfResult<void> keep_other_states(pdf::CosDocument& document,
                                       const std::map<pdf::CosObjectId, pdf::CosDictionary>& before) {
  // `before` must have been taken by widget_states before the redraw. For each widget the new N
  // keeps its entries and gains the old ones under names it lacks: old {Off, Yes} and new {Yes}
  // give the new Yes and the old Off.
  for (const auto& [id, old_states] : before) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* widget = object->as_dictionary();
    if (widget == nullptr) continue;
    pdf::SharedObject ah;
    const pdf::CosDictionary* ap = detail::resolved_dict(document, *widget, "AP", ah);
    if (ap == nullptr) continue;
    pdf::SharedObject nh;
    const pdf::CosObject* n = detail::resolved_entry(document, *ap, "N", nh);
    if (n == nullptr || n->as_dictionary() == nullptr) continue;
    pdf::CosDictionary merged = *n->as_dictionary();
    bool added = false;
    for (const pdf::DictEntry& entry : old_states.entries()) {
      // The redrawn state goes before the old one of the same name.
      if (merged.get(entry.key) != nullptr) continue;
      pdf::dict_set(merged, entry.key, entry.value);
      added = true;
    }
    if (!added) continue;
    // AP is rebuilt from its resolved copy and written directly into the widget, so an AP object
    // that several widgets refer to isn't changed for the others.
    pdf::CosDictionary new_ap = *ap;
    pdf::dict_set(new_ap, "N", pdf::CosObject::dictionary(std::move(merged)));
    pdf::CosDictionary copy = *widget;
    pdf::dict_set(copy, "AP", pdf::CosObject::dictionary(std::move(new_ap)));
    if (auto stored = store(document, id, pdf::CosObject::dictionary(std::move(copy))); !stored) return stored;
  }
  return {};
}

// Annotations written into a page's Annots array become objects of their
// own, which the appearance builders work on.
pdf::PdfResult<void> make_annotations_indirect(pdf::CosDocument& document) {
  for (const content::PageEntry& page : content::list_pages(document)) {
    const pdf::SharedObject page_object = pdf::get_object(document, page.id.number, page.id.generation);
    const pdf::CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
    if (page_dict == nullptr) continue;
    pdf::SharedObject ah;
    const pdf::CosObject* annots = detail::resolved_entry(document, *page_dict, "Annots", ah);
    if (annots == nullptr || annots->as_array() == nullptr) continue;
    const bool direct = std::any_of(annots->as_array()->begin(), annots->as_array()->end(),
                                    [](const pdf::CosObject& e) { return e.as_dictionary() != nullptr; });
    // Pages whose annotations are references already are left untouched, so they aren't written
    // again for nothing.
    if (!direct) continue;
    pdf::CosArray rebuilt;
    for (const pdf::CosObject& e : *annots->as_array()) {
      if (e.as_dictionary() == nullptr) {
        // References and other values keep their place, because the order of Annots is the order
        // in which annotations are painted.
        rebuilt.push_back(e);
        continue;
      }
      pdf::CosObject annotation = pdf::clone_object(e);
      // P names the page that holds the annotation. It is set from the page being walked,
      // replacing a P that was there.
      pdf::dict_set(*annotation.as_dictionary(), "P", pdf::CosObject::reference(page.id.number, page.id.generation));
      const std::uint32_t n = organize::insert_new_object(document, std::move(annotation));
      rebuilt.push_back(pdf::CosObject::reference(n, 0));
    }
    pdf::CosObject copy = pdf::clone_object(*page_object);
    // The rebuilt array is written directly into the page, also where Annots was a reference, so
    // an array shared with another page keeps its old content.
    pdf::dict_set(dictionary_of(copy), "Annots", pdf::CosObject::array(std::move(rebuilt)));
    if (auto stored = store(document, page.id, std::move(copy)); !stored) return stored;
  }
  return {};
}

}  // namespace

// Works in four steps whose order matters: annotations become objects, field kids get their
// parents, the form builder draws the fields and the comment builder the rest, and last the
// widgets still bare get an empty appearance. The later steps find annotations by their object
// ids, and the builders read the field type and value through Parent.
pdf::PdfResult<RepairTally> draw_missing_appearances(pdf::CosDocument& document) {
  RepairTally tally;
  if (auto made = make_annotations_indirect(document); !made) return std::unexpected(made.error());
  // Form fields, through the field appearance builder (which also draws
  // what NeedAppearances asks for).
  if (auto linked = link_field_kids(document); !linked) return std::unexpected(linked.error());
  forms::AppearanceCache cache;
  // Taken before the redraw, which replaces the document and with it the old state dictionaries.
  const std::map<pdf::CosObjectId, pdf::CosDictionary> states = widget_states(document);
  // Nothing comes back when the builder has no new document to give, and then the old one stays.
  // Otherwise the count takes in appearances built as well as those reused from the cache, and the
  // lost button states are merged into the new document.
  if (std::optional<pdf::CosDocument> drawn = forms::regenerate_appearances(document, cache)) {
    tally.count += cache.build_count + cache.reuse_count;
    document = std::move(*drawn);
    if (auto kept = keep_other_states(document, states); !kept) return std::unexpected(kept.error());
  }
  // Comments, through the comment appearance builder.
  for (const content::PageEntry& page : content::list_pages(document)) {
    pdf::SharedObject ah;
    const pdf::CosObject* annots = detail::resolved_entry(document, page.dictionary, "Annots", ah);
    if (annots == nullptr || annots->as_array() == nullptr) continue;
    // A copy, because rebuilding an appearance changes the document while the list is being
    // walked.
    const pdf::CosArray list = *annots->as_array();
    for (const pdf::CosObject& e : list) {
      const pdf::CosObjectId* id = e.as_reference();
      if (id == nullptr) continue;
      const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
      const pdf::CosDictionary* annotation = object->as_dictionary();
      if (annotation == nullptr) continue;
      const auto subtype = pdf::dict_get_name(*annotation, "Subtype");
      // Widgets were handled by the form builder above, and Link and Popup get no appearance here.
      // The types PDF/A forbids are passed over, as an appearance wouldn't make them allowed.
      if (!subtype || *subtype == "Widget" || *subtype == "Link" || *subtype == "Popup" ||
          is_forbidden_annotation_subtype(*subtype)) {
        continue;
      }
      // An annotation that has an appearance keeps it, even if it is poor, and one without any
      // area has nothing to show.
      if (has_appearance(document, *annotation) || empty_rect(document, *annotation)) continue;
      // A failure here isn't an error of the repair: the annotation stays as it is and isn't
      // counted.
      if (annot::rebuild_annotation_appearance(document, id->number, id->generation, page.id)) ++tally.count;
    }
  }
  // A widget the builders left without an appearance gets an empty one
  // when there is nothing to draw: it is of no field type, or has neither a
  // value nor a border or background.
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosDictionary* widget = object->as_dictionary();
    if (widget == nullptr) continue;
    const auto subtype = pdf::dict_get_name(*widget, "Subtype");
    if (!subtype || *subtype != "Widget" || has_appearance(document, *widget) || empty_rect(document, *widget)) continue;
    // A field with a value, or with an MK entry that may describe a border or background, has
    // something to show. An empty appearance would hide that, so the widget is left without one.
    if (inherited_field_type(document, *widget) && (widget->get("MK") != nullptr || has_field_value(document, *widget))) {
      continue;
    }
    pdf::SharedObject rh;
    const pdf::CosObject* rect = detail::resolved_entry(document, *widget, "Rect", rh);
    std::vector<double> n;
    if (rect != nullptr && rect->as_array() != nullptr) {
      for (const pdf::CosObject& v : *rect->as_array()) {
        if (auto x = pdf::resolved_is_number(document, v)) n.push_back(*x);
      }
    }
    // empty_rect says no to a Rect that is missing or malformed, so such a widget gets this far
    // and is dropped here, before its corners are used.
    if (n.size() != 4) continue;
    pdf::CosDictionary form;
    pdf::dict_set(form, "Type", pdf::new_name_object("XObject"));
    pdf::dict_set(form, "Subtype", pdf::new_name_object("Form"));
    // The box starts at the origin and takes the size of Rect, whatever corners it names: [150 220
    // 100 200] gives [0 0 50 20].
    pdf::dict_set(form, "BBox", pdf::CosObject::array({pdf::CosObject::real(0), pdf::CosObject::real(0),
                                                       pdf::CosObject::real(std::abs(n[2] - n[0])),
                                                       pdf::CosObject::real(std::abs(n[3] - n[1]))}));
    // The form has no content, so it paints nothing, yet the widget now has a normal appearance.
    const std::uint32_t appearance =
        organize::insert_new_object(document, pdf::CosObject::stream(pdf::new_stream(std::move(form), {})));
    pdf::CosDictionary copy = *widget;
    pdf::CosDictionary ap;
    pdf::dict_set(ap, "N", pdf::CosObject::reference(appearance, 0));
    pdf::dict_set(copy, "AP", pdf::CosObject::dictionary(std::move(ap)));
    if (auto stored = store(document, id, pdf::CosObject::dictionary(std::move(copy))); !stored) {
      return std::unexpected(stored.error());
    }
    ++tally.count;
  }
  return tally;
}

// Counts pages, not boxes: the changed boxes of a page are gathered first and written together,
// and a page without any isn't stored again.
pdf::PdfResult<RepairTally> fit_page_boundaries(pdf::CosDocument& document) {
  RepairTally tally;
  static constexpr std::string_view boxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  for (const content::PageEntry& page : content::list_pages(document)) {
    pdf::CosDictionary changes;
    for (const std::string_view key : boxes) {
      pdf::SharedObject h;
      const pdf::CosObject* value = detail::resolved_entry(document, page.dictionary, key, h);
      if (value == nullptr || value->as_array() == nullptr) continue;
      std::vector<double> n;
      for (const pdf::CosObject& e : *value->as_array()) {
        if (auto x = pdf::resolved_is_number(document, e)) n.push_back(*x);
      }
      if (n.size() != 4) continue;
      // A box under 3 units grows to 3 about its centre; one over 14400
      // can't shrink without cutting the page, and is left.
      bool grown = false;
      for (const std::size_t axis : {std::size_t{0}, std::size_t{1}}) {
        const double low = std::min(n[axis], n[axis + 2]);
        const double high = std::max(n[axis], n[axis + 2]);
        // Each axis is judged alone. [0 0 2 500] has a width of 2, so x becomes 1 - 1.5 = -0.5 to
        // 1 + 1.5 = 2.5, while y stays. Exactly 3 is wide enough.
        if (high - low >= 3.0) continue;
        const double middle = (low + high) / 2;
        // The lower value goes first, which also puts the corners of this axis in the usual order
        // when they were written the other way round.
        n[axis] = middle - 1.5;
        n[axis + 2] = middle + 1.5;
        grown = true;
      }
      if (!grown) continue;
      pdf::dict_set(changes, std::string(key), pdf::CosObject::array({pdf::CosObject::real(n[0]), pdf::CosObject::real(n[1]),
                                                                     pdf::CosObject::real(n[2]),
                                                                     pdf::CosObject::real(n[3])}));
    }
    if (changes.empty()) continue;
    const pdf::SharedObject page_object = pdf::get_object(document, page.id.number, page.id.generation);
    if (page_object->dictionary_or_stream_dict() == nullptr) continue;
    pdf::CosObject copy = pdf::clone_object(*page_object);
    // The box is set on the page's own object, so other pages keep theirs.
    for (const pdf::DictEntry& e : changes.entries()) pdf::dict_set(dictionary_of(copy), e.key, e.value);
    if (auto stored = store(document, page.id, std::move(copy)); !stored) return std::unexpected(stored.error());
    ++tally.count;
  }
  return tally;
}

namespace {

// The annotation's appearance dictionary and actions as PDF/A has them;
// true when the dictionary changed.
bool clean_annotation(const pdf::CosDocument& document, pdf::CosDictionary& annotation,
                      std::uint64_t& actions_removed) {
  bool changed = false;
  const auto subtype = pdf::dict_get_name(annotation, "Subtype");
  const bool widget = subtype && *subtype == "Widget";
  // The action A goes from widgets alone, and other annotation types keep theirs here. The counter
  // is the caller's, so that one note can cover the whole document.
  if (widget && pdf::dict_remove(annotation, "A")) {
    changed = true;
    ++actions_removed;
  }
  pdf::SharedObject holder;
  const pdf::CosDictionary* found = detail::resolved_dict(document, annotation, "AP", holder);
  // Without a normal appearance there is nothing to keep, so AP is left as it is and only the
  // action can have changed.
  if (found == nullptr || found->get("N") == nullptr) return changed;
  // Copies: an AP written into the annotation moves when AS is set below.
  const pdf::CosDictionary ap_copy = *found;
  const pdf::CosDictionary* ap = &ap_copy;
  // The value as written, often a reference, is kept beside the resolved one: the new dictionary
  // can then go on referring to the same appearance stream instead of holding a copy.
  const pdf::CosObject normal = *ap->get("N");
  pdf::SharedObject nh;
  const pdf::CosObject& n = resolved(document, normal, nh);
  // A push button is a Btn field too, so it gets a state dictionary like check boxes and radio
  // buttons.
  const bool button = widget && inherited_field_type(document, annotation) == "Btn";
  pdf::CosObject new_normal = normal;
  if (button && n.as_stream() != nullptr) {
    // A button needs a dictionary of states, so its single stream becomes the one state. With AS
    // /Yes the result is N << /Yes stream >>. Without AS, or with Off, the state is called On. AS
    // is set to the same name, so that it selects an entry that exists.
    std::string state = "On";
    if (auto as = pdf::dict_get_name(annotation, "AS"); as && *as != "Off") state = std::string(*as);
    pdf::CosDictionary states;
    pdf::dict_set(states, state, normal);
    new_normal = pdf::CosObject::dictionary(std::move(states));
    pdf::dict_set(annotation, "AS", pdf::CosObject::name(state));
  } else if (!button && n.as_dictionary() != nullptr) {
    // The opposite case: other annotations need a stream, so one state is chosen, the one AS names
    // or else the first. An empty dictionary offers none and stays as it was.
    const pdf::CosDictionary& states = *n.as_dictionary();
    const pdf::CosObject* chosen = nullptr;
    if (auto as = pdf::dict_get_name(annotation, "AS")) chosen = states.get(*as);
    if (chosen == nullptr && !states.entries().empty()) chosen = &states.entries().front().value;
    if (chosen != nullptr) new_normal = *chosen;
  }
  // Rewriting AP drops its other entries, such as R and D. When N is alone already and its value
  // is unchanged, AP is left and only a removed action is reported.
  const bool only_n = ap->entries().size() == 1;
  if (only_n && pdf::object_eq(new_normal, normal)) return changed;
  pdf::CosDictionary new_ap;
  pdf::dict_set(new_ap, "N", std::move(new_normal));
  pdf::dict_set(annotation, "AP", pdf::CosObject::dictionary(std::move(new_ap)));
  return true;
}

}  // namespace

// Runs over annotations that are objects of their own and then over those written in the pages'
// arrays. Both add to one counter of removed actions, which becomes a single note at the end.
pdf::PdfResult<RepairTally> clean_appearance_dictionaries(pdf::CosDocument& document) {
  RepairTally tally;
  std::uint64_t actions_removed = 0;
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    const auto type = pdf::dict_get_name(*dict, "Type");
    const auto subtype = pdf::dict_get_name(*dict, "Subtype");
    if (!is_annotation_dict(document, *dict, type, subtype, true)) continue;
    // Subtype and Rect are required of an annotation, so a dictionary that lacks one is more
    // likely something else and is left alone.
    if (!subtype || dict->get("Rect") == nullptr) continue;
    pdf::CosDictionary copy = *dict;
    if (!clean_annotation(document, copy, actions_removed)) continue;
    if (auto stored = store(document, id, pdf::CosObject::dictionary(std::move(copy))); !stored) {
      return std::unexpected(stored.error());
    }
    ++tally.count;
  }
  // Annotations written into a page's Annots array.
  for (const content::PageEntry& page : content::list_pages(document)) {
    const pdf::SharedObject page_object = pdf::get_object(document, page.id.number, page.id.generation);
    const pdf::CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
    if (page_dict == nullptr) continue;
    const pdf::CosObject* annots = page_dict->get("Annots");
    if (annots == nullptr || annots->as_array() == nullptr) continue;
    // The loop changes a copy of the array, and the page is written once however many of its
    // annotations changed.
    pdf::CosArray rebuilt = *annots->as_array();
    bool changed = false;
    for (pdf::CosObject& e : rebuilt) {
      if (pdf::CosDictionary* d = e.as_dictionary(); d != nullptr && clean_annotation(document, *d, actions_removed)) {
        changed = true;
        ++tally.count;
      }
    }
    if (!changed) continue;
    pdf::CosObject copy = pdf::clone_object(*page_object);
    pdf::dict_set(dictionary_of(copy), "Annots", pdf::CosObject::array(std::move(rebuilt)));
    if (auto stored = store(document, page.id, std::move(copy)); !stored) return std::unexpected(stored.error());
  }
  // A button that no longer submits, resets or opens a link is told.
  if (actions_removed != 0) {
    tally.notes.push_back(fmt::format(
        "{}: removed the actions of widgets (form buttons and fields), which PDF/A forbids", actions_removed));
  }
  return tally;
}

namespace {

// An inline image's data compressed again with Flate when it was LZW;
// false when it was not or can't be decoded.
bool recompress_inline_image(content::InlineImage& image) {
  pdf::CosDictionary& entries = image.entries;
  // An inline image may write its keys short or long. The key found is used again below, so the
  // new filter replaces the old one instead of standing beside it.
  const std::string filter_key = entries.get("F") != nullptr ? "F" : "Filter";
  const pdf::CosObject* filter = entries.get(filter_key);
  if (filter == nullptr) return false;
  std::vector<std::string> names;
  if (const pdf::CosName* n = filter->as_name()) names.push_back(filter_name_of(n->bytes));
  if (const pdf::CosArray* a = filter->as_array()) {
    for (const pdf::CosObject& e : *a) {
      if (const pdf::CosName* n = e.as_name()) names.push_back(filter_name_of(n->bytes));
    }
  }
  if (!has_lzw(names)) return false;
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return is_image_codec(n); })) return false;
  pdf::CosDictionary dict;
  pdf::CosArray full;
  // The decoder is given full names in an array, one for each step of the chain: /F [/A85 /LZW]
  // becomes [/ASCII85Decode /LZWDecode], and the data is undone in that order.
  for (const std::string& n : names) full.push_back(pdf::CosObject::name(n));
  pdf::dict_set(dict, "Filter", pdf::CosObject::array(std::move(full)));
  const std::string parms_key = entries.get("DP") != nullptr ? "DP" : "DecodeParms";
  if (const pdf::CosObject* parms = entries.get(parms_key)) pdf::dict_set(dict, "DecodeParms", *parms);
  auto decoded = pdf::decode_stream_whole(pdf::new_stream(std::move(dict), image.data), lzw_decode_limit);
  // Nothing in the image has been changed up to here, so a failure leaves it exactly as it was.
  if (!decoded) return false;
  const pdf::CosStream flate = pdf::new_flate_stream(pdf::CosDictionary(), *decoded);
  const auto bytes = flate.data.bytes();
  image.data.assign(bytes.begin(), bytes.end());
  // The old parameters described the old filters, and left in place they would be applied to the
  // Flate data.
  pdf::dict_remove(entries, parms_key);
  pdf::dict_set(entries, filter_key, pdf::CosObject::name("Fl"));
  return true;
}

// An inline image's request to be interpolated taken out; false when it
// made none.
bool clear_inline_interpolation(content::InlineImage& image) {
  bool cleared = false;
  for (const std::string_view key : {std::string_view("I"), std::string_view("Interpolate")}) {
    const pdf::CosObject* value = image.entries.get(key);
    // An Interpolate that is false asks for nothing, so it may stay and doesn't cause the content
    // to be written again.
    if (value != nullptr && value->as_boolean() != nullptr && *value->as_boolean()) {
      pdf::dict_remove(image.entries, key);
      cleared = true;
    }
  }
  return cleared;
}

}  // namespace

// Two reasons lead to a rewrite: the stream itself is compressed with LZW, or it is content that
// holds an inline image needing change. The second is why content compressed otherwise is decoded
// too. Streams meeting neither are passed over before decoding.
pdf::PdfResult<RepairTally> recompress_lzw(pdf::CosDocument& document) {
  RepairTally tally;
  const ObjectList objects = list_all_objects(document);
  const std::set<pdf::CosObjectId> content_streams = collect_content_stream_ids(document, objects);
  for (const auto& [id, object] : objects) {
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    const std::vector<std::string> names = filter_names(document, stream->dict.get("Filter"));
    const bool lzw_stream =
        has_lzw(names) && std::none_of(names.begin(), names.end(), [](const std::string& n) { return is_image_codec(n); });
    const bool content = content_streams.contains(id) || is_form_like_stream(stream->dict);
    if (!lzw_stream && !content) continue;
    // A stream that can't be decoded to its end stays as it is: written
    // again from what decoded, it would lose the rest.
    auto data = pdf::decode_stream_whole(pdf::resolved_filter_stream(document, *stream), lzw_decode_limit);
    if (!data) continue;
    bool changed = lzw_stream;
    // Content that holds inline images: those compressed with LZW, or
    // asking to be interpolated, are written again, also in content that
    // was itself compressed with LZW.
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    // A quick search for the two operators' letters, to spare parsing most content. They can turn
    // up by chance in other text, so a hit only means that the content is worth parsing.
    if (content && text.find("ID") != std::string_view::npos && text.find("BI") != std::string_view::npos) {
      content::ParsedContent parsed = content::parse_content(*data, {});
      bool images_changed = false;
      for (content::ContentOperation& op : parsed.operations) {
        if (op.op != "BI" || !op.inline_image) continue;
        // The call stands before the || so that it runs for each image: the other way round, the
        // first changed image would stop the rest from being repaired. A rewritten image doesn't
        // keep its neighbour from being looked at either.
        images_changed = recompress_inline_image(*op.inline_image) || images_changed;
        images_changed = clear_inline_interpolation(*op.inline_image) || images_changed;
      }
      if (images_changed) {
        *data = content::write_content(parsed.operations);
        changed = true;
      }
    }
    if (!changed) continue;
    pdf::CosDictionary dict = stream->dict;
    // These three describe the old encoding. The data is now plain, and the new Flate stream takes
    // the place of the whole filter chain.
    pdf::dict_remove(dict, "Filter");
    pdf::dict_remove(dict, "DecodeParms");
    pdf::dict_remove(dict, "Length");
    if (auto stored = store(document, id, pdf::CosObject::stream(pdf::new_flate_stream(std::move(dict), *data)));
        !stored) {
      return std::unexpected(stored.error());
    }
    ++tally.count;
  }
  return tally;
}

namespace {

// Called for 1, 3 or 4 components, so the last return stands for 3.
std::string_view device_name_of(std::uint32_t components) {
  if (components == 1) return "DeviceGray";
  if (components == 4) return "DeviceCMYK";
  return "DeviceRGB";
}

// The value with every [/ICCBased R] of a refused profile replaced by its
// alternate or the device space of its components.
bool replace_icc_spaces(pdf::CosObject& value, const std::map<pdf::CosObjectId, pdf::CosObject>& replacements,
                        std::uint32_t depth) {
  if (depth > value_depth_limit) return false;
  if (pdf::CosArray* array = value.as_array()) {
    // Matches an array of exactly the name and a reference: [/ICCBased 12 0 R] becomes /DeviceRGB
    // when 12 0 is mapped to it. The whole array is replaced, also where it is the base or
    // alternate of another space, as the walk goes into nested arrays.
    if (array->size() == 2 && array->front().is_name("ICCBased")) {
      if (const pdf::CosObjectId* ref = (*array)[1].as_reference()) {
        if (const auto it = replacements.find(*ref); it != replacements.end()) {
          value = it->second;
          return true;
        }
      }
    }
    bool changed = false;
    for (pdf::CosObject& e : *array) changed = replace_icc_spaces(e, replacements, depth + 1) || changed;
    return changed;
  }
  pdf::CosDictionary* dict = value.as_dictionary();
  if (dict == nullptr) {
    if (pdf::CosStream* s = value.as_stream()) dict = &s->dict;
  }
  if (dict == nullptr) return false;
  bool changed = false;
  // Walks by index because dict_set writes to the dictionary during the loop. The key and the
  // value are copied first, so neither refers to an entry being replaced.
  for (std::size_t i = 0; i < dict->entries().size(); ++i) {
    const std::string key = dict->entries()[i].key;
    pdf::CosObject copy = dict->entries()[i].value;
    if (replace_icc_spaces(copy, replacements, depth + 1)) {
      pdf::dict_set(*dict, key, std::move(copy));
      changed = true;
    }
  }
  return changed;
}

// The resources an object paints with, to change: the dictionary to write
// into and how to store it.
pdf::PdfResult<bool> add_default_space(pdf::CosDocument& document, pdf::CosObjectId owner, std::string_view key,
                                       const pdf::CosObject& space) {
  const pdf::SharedObject loaded = pdf::get_object(document, owner.number, owner.generation);
  if (loaded->dictionary_or_stream_dict() == nullptr) return false;
  const pdf::CosDictionary& owner_dict = *loaded->dictionary_or_stream_dict();
  // The ColorSpace dictionary is changed where it stands: an object of its
  // own, the resources' object, or the owner itself.
  const auto add_to_spaces = [&](pdf::CosDictionary& resources) -> pdf::PdfResult<bool> {
    // Adds the space to a resources dictionary unless the key is there, so a default the file
    // already defines is kept. True means that `resources` was changed and must be stored by the
    // caller. False means it needn't be, either because nothing was added or because ColorSpace is
    // an object of its own and was stored here.
    const pdf::CosObject* spaces = resources.get("ColorSpace");
    if (spaces != nullptr && spaces->as_reference() != nullptr) {
      const pdf::CosObjectId sid = *spaces->as_reference();
      const pdf::SharedObject s = pdf::get_object(document, sid.number, sid.generation);
      if (s->as_dictionary() == nullptr) return false;
      pdf::CosDictionary copy = *s->as_dictionary();
      if (copy.get(key) != nullptr) return false;
      pdf::dict_set(copy, std::string(key), space);
      if (auto stored = store(document, sid, pdf::CosObject::dictionary(std::move(copy))); !stored) {
        return std::unexpected(stored.error());
      }
      return false;  // the resources themselves are unchanged
    }
    pdf::CosDictionary copy = spaces != nullptr && spaces->as_dictionary() != nullptr ? *spaces->as_dictionary()
                                                                                       : pdf::CosDictionary();
    if (copy.get(key) != nullptr) return false;
    pdf::dict_set(copy, std::string(key), space);
    pdf::dict_set(resources, "ColorSpace", pdf::CosObject::dictionary(std::move(copy)));
    return true;
  };
  const pdf::CosObject* resources = owner_dict.get("Resources");
  if (resources != nullptr && resources->as_reference() != nullptr) {
    const pdf::CosObjectId rid = *resources->as_reference();
    const pdf::SharedObject r = pdf::get_object(document, rid.number, rid.generation);
    if (r->as_dictionary() == nullptr) return false;
    pdf::CosDictionary copy = *r->as_dictionary();
    auto changed = add_to_spaces(copy);
    if (!changed) return changed;
    // A resources object of its own is changed in place, so other pages or forms that refer to it
    // get the default space as well.
    if (*changed) {
      if (auto stored = store(document, rid, pdf::CosObject::dictionary(std::move(copy))); !stored) {
        return std::unexpected(stored.error());
      }
    }
    return true;
  }
  pdf::CosDictionary res;
  if (resources != nullptr && resources->as_dictionary() != nullptr) {
    res = *resources->as_dictionary();
  } else {
    // A page whose resources are its ancestors': a copy of them becomes
    // its own.
    for (const content::PageEntry& page : content::list_pages(document)) {
      if (page.id != owner) continue;
      pdf::SharedObject h;
      if (const pdf::CosDictionary* inherited = detail::resolved_dict(document, page.dictionary, "Resources", h)) {
        res = *inherited;
      }
      break;
    }
  }
  // `res` is by now the owner's own dictionary, a copy of what it inherits, or empty. Starting
  // from the inherited one matters: a page with its own Resources no longer sees its ancestors',
  // and its fonts and images would be lost.
  auto changed = add_to_spaces(res);
  if (!changed) return changed;
  if (!*changed && resources != nullptr) return true;
  pdf::CosObject copy = pdf::clone_object(*loaded);
  pdf::dict_set(dictionary_of(copy), "Resources", pdf::CosObject::dictionary(std::move(res)));
  if (auto stored = store(document, owner, std::move(copy)); !stored) return std::unexpected(stored.error());
  return true;
}

// Whether the output intent covers a device colour. Gray is covered by any intent, RGB by one with
// 3 components, CMYK by one with 4. So with 3 components CMYK isn't covered, and with no intent
// nothing is.
bool family_allowed(ColourFamily family, const OutputIntentState& intent) {
  if (intent.kind == OutputIntentState::Kind::None) return false;
  if (family == ColourFamily::Gray) return true;
  if (intent.kind != OutputIntentState::Kind::Components) return false;
  return intent.components == (family == ColourFamily::Rgb ? 3 : 4);
}

}  // namespace

// The order of the steps matters: replacing a bad profile can leave plain device colour behind,
// which the second step must see, so the content is surveyed again in between. The count mixes
// profiles, owners of resources and graphics states, one for each repaired.
pdf::PdfResult<RepairTally> repair_colour(pdf::CosDocument& document) {
  RepairTally tally;
  // 1. ICCBased spaces whose profile can't be used.
  DrawnContent drawn = survey_drawn_content(document);
  std::map<pdf::CosObjectId, pdf::CosObject> replacements;
  for (const pdf::CosObjectId& id : drawn.icc_profiles) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    const auto n = pdf::dict_get_integer(stream->dict, "N");
    // Stays empty when the profile can't be decoded, so that case is treated like a profile that
    // was checked and refused.
    std::optional<IccProfileCheck> check;
    if (auto bytes = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), profile_decode_limit)) {
      check = check_icc_profile(*bytes, n);
    }
    if (check && check->valid) continue;
    const pdf::CosObject* alternate = stream->dict.get("Alternate");
    // An alternate given as a name is preferred. Otherwise N decides: 1 gives DeviceGray, 3
    // DeviceRGB, 4 DeviceCMYK. With neither, the profile gets no replacement and stays.
    if (alternate != nullptr && alternate->as_name() != nullptr) {
      replacements.emplace(id, *alternate);
    } else if (n && (*n == 1 || *n == 3 || *n == 4)) {
      replacements.emplace(id, pdf::new_name_object(device_name_of(static_cast<std::uint32_t>(*n))));
    }
  }
  if (!replacements.empty()) {
    for (const auto& [id, object] : list_all_objects(document)) {
      // Each object is cloned before it is known to change, since the replacement works in place.
      // Unchanged clones are dropped and not stored.
      pdf::CosObject copy = pdf::clone_object(*object);
      if (!replace_icc_spaces(copy, replacements, 0)) continue;
      if (auto stored = store(document, id, std::move(copy)); !stored) return std::unexpected(stored.error());
    }
    tally.count += replacements.size();
    drawn = survey_drawn_content(document);
  }
  // 2. Default spaces where the output intent doesn't describe the device
  // colour painted.
  const OutputIntentState intent = output_intent_state(document);
  std::map<ColourFamily, pdf::CosObject> defaults;
  // Builds the ICCBased space for a family at first use and hands out the same reference
  // afterwards, so a document gets at most one profile stream per family, and none when no scope
  // needs it.
  const auto default_space = [&](ColourFamily family) -> const pdf::CosObject& {
    auto it = defaults.find(family);
    if (it != defaults.end()) return it->second;
    pdf::CosDictionary dict;
    std::vector<std::uint8_t> profile;
    if (family == ColourFamily::Cmyk) {
      const auto bytes = tovrin::interpret::builtin_cmyk_profile_bytes();
      profile.assign(bytes.begin(), bytes.end());
      // N has to agree with the profile's channels: 4 for the CMYK profile, 3 for sRGB.
      pdf::dict_set(dict, "N", pdf::CosObject::integer(4));
    } else {
      profile = build_srgb_profile();
      pdf::dict_set(dict, "N", pdf::CosObject::integer(3));
    }
    const std::uint32_t p =
        organize::insert_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(dict), profile)));
    const std::uint32_t space = organize::insert_new_object(
        document, pdf::CosObject::array({pdf::new_name_object("ICCBased"), pdf::CosObject::reference(p, 0)}));
    return defaults.emplace(family, pdf::CosObject::reference(space, 0)).first->second;
  };
  std::set<std::pair<int, pdf::CosObjectId>> done;
  for (const UncoveredScope& scope : drawn.uncovered_scopes) {
    // Gray gets no default space here, whatever the intent, so default_space is asked for RGB and
    // CMYK alone.
    if (scope.family == ColourFamily::Gray || family_allowed(scope.family, intent)) continue;
    // The same owner can be reported more than once for a family, and this adds its default space
    // once. RGB and CMYK in one owner are two separate entries.
    if (!done.insert({static_cast<int>(scope.family), scope.owner}).second) continue;
    const std::string_view key = scope.family == ColourFamily::Cmyk ? "DefaultCMYK" : "DefaultRGB";
    auto added = add_default_space(document, scope.owner, key, default_space(scope.family));
    if (!added) return std::unexpected(added.error());
    if (*added) ++tally.count;
  }
  // 3. Overprint mode 1 with ICCBased CMYK.
  if (drawn.icc_cmyk_overprint) {
    for (const auto& [id, object] : list_all_objects(document)) {
      const pdf::CosDictionary* dict = object->as_dictionary();
      if (dict == nullptr) continue;
      const auto mode = pdf::dict_get_integer(*dict, "OPM");
      // Dictionaries with mode 1 are set to 0, and other values, or none, are left. It runs only
      // when the survey met overprinted ICCBased CMYK, so other documents keep their overprint
      // mode.
      if (!mode || *mode != 1) continue;
      pdf::CosDictionary copy = *dict;
      pdf::dict_set(copy, "OPM", pdf::CosObject::integer(0));
      if (auto stored = store(document, id, pdf::CosObject::dictionary(std::move(copy))); !stored) {
        return std::unexpected(stored.error());
      }
      ++tally.count;
    }
  }
  return tally;
}

pdf::PdfResult<RepairTally> remove_static_xfa(pdf::CosDocument& document) {
  RepairTally tally;
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return tally;
  pdf::CosDictionary catalog = catalog_dictionary(document);
  const pdf::CosObject* needs = catalog.get("NeedsRendering");
  pdf::SharedObject nh;
  const pdf::CosObject* needs_value = needs == nullptr ? nullptr : &resolved(document, *needs, nh);
  const bool dynamic = needs_value != nullptr && needs_value->as_boolean() != nullptr && *needs_value->as_boolean();
  // A form that needs rendering gets its pages from the XFA data, so removing that would lose
  // content. The document is left whole, NeedsRendering included, and the empty tally tells that
  // nothing was done.
  if (dynamic) return tally;
  bool catalog_changed = false;
  // Reached when the entry is false or no boolean. It is taken out all the same, but doesn't add
  // to the count, which is for XFA data.
  if (needs != nullptr) {
    pdf::dict_remove(catalog, "NeedsRendering");
    catalog_changed = true;
  }
  if (const pdf::CosObject* form = catalog.get("AcroForm")) {
    // AcroForm may be an object of its own, stored here at once, or be written in the catalog,
    // which is then stored below together with the other change.
    if (const pdf::CosObjectId* ref = form->as_reference()) {
      const pdf::SharedObject loaded = pdf::get_object(document, ref->number, ref->generation);
      if (const pdf::CosDictionary* d = loaded->as_dictionary(); d != nullptr && d->get("XFA") != nullptr) {
        pdf::CosDictionary copy = *d;
        pdf::dict_remove(copy, "XFA");
        if (auto stored = store(document, *ref, pdf::CosObject::dictionary(std::move(copy))); !stored) {
          return std::unexpected(stored.error());
        }
        ++tally.count;
      }
    } else if (const pdf::CosDictionary* d = form->as_dictionary(); d != nullptr && d->get("XFA") != nullptr) {
      pdf::CosDictionary copy = *d;
      pdf::dict_remove(copy, "XFA");
      pdf::dict_set(catalog, "AcroForm", pdf::CosObject::dictionary(std::move(copy)));
      catalog_changed = true;
      ++tally.count;
    }
  }
  if (catalog_changed) {
    const pdf::SharedObject loaded = pdf::get_object(document, root->number, root->generation);
    pdf::CosObject copy = pdf::clone_object(*loaded);
    if (copy.dictionary_or_stream_dict() != nullptr) {
      // The catalog was edited as a copy, and it replaces the root object's dictionary whole.
      // Nothing may store the root between reading that copy and this point, or the change would
      // be overwritten.
      dictionary_of(copy) = std::move(catalog);
      if (auto stored = store(document, *root, std::move(copy)); !stored) return std::unexpected(stored.error());
    }
  }
  if (tally.count != 0) {
    tally.notes.push_back("Removed the form's XFA data: its AcroForm fields stand for it");
  }
  return tally;
}

pdf::PdfResult<RepairTally> clean_form_xobjects(pdf::CosDocument& document) {
  RepairTally tally;
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
    if (!subtype || *subtype != "Form") continue;
    const pdf::CosObject* subtype2 = stream->dict.get("Subtype2");
    // PostScript shows in two ways, a PS entry or Subtype2 with the value PS, and either is
    // enough.
    const bool postscript = stream->dict.get("PS") != nullptr || (subtype2 != nullptr && subtype2->is_name("PS"));
    if (stream->dict.get("OPI") == nullptr && stream->dict.get("Ref") == nullptr && !postscript) continue;
    pdf::CosStream copy = *stream;
    pdf::dict_remove(copy.dict, "OPI");
    pdf::dict_remove(copy.dict, "Ref");
    // The PostScript a form carries for printers; the form draws the same
    // without it.
    pdf::dict_remove(copy.dict, "PS");
    // Subtype2 goes only when it says PS, so another value there is kept.
    if (postscript && subtype2 != nullptr && subtype2->is_name("PS")) pdf::dict_remove(copy.dict, "Subtype2");
    if (auto stored = store(document, id, pdf::CosObject::stream(std::move(copy))); !stored) {
      return std::unexpected(stored.error());
    }
    ++tally.count;
  }
  return tally;
}

namespace {

// Every file specification an AF array names.
void collect_associated(const pdf::CosDocument& document, const pdf::CosObject& value, std::uint32_t depth,
                        std::set<pdf::CosObjectId>& out) {
  if (depth > value_depth_limit) return;
  const pdf::CosDictionary* dict = value.dictionary_or_stream_dict();
  if (dict == nullptr) return;
  // Looks at the AF of this one dictionary, not at those of dictionaries inside it. Members
  // written directly have no id to record and are passed over.
  if (const pdf::CosObject* af = dict->get("AF")) {
    pdf::SharedObject h;
    if (const pdf::CosArray* list = resolved(document, *af, h).as_array()) {
      for (const pdf::CosObject& e : *list) {
        if (const pdf::CosObjectId* id = e.as_reference()) out.insert(*id);
      }
    }
  }
}

// Removes from a name tree's Names arrays the entries whose value is one of
// the ids; the tree's nodes are objects of their own or written directly.
pdf::PdfResult<std::optional<pdf::CosObject>> prune_name_tree(pdf::CosDocument& document, const pdf::CosObject& node,
                                                              const std::set<pdf::CosObjectId>& removed,
                                                              std::uint32_t depth);

// The node without the removed files' entries; none when it keeps them all.
pdf::PdfResult<std::optional<pdf::CosDictionary>> prune_name_node(pdf::CosDocument& document,
                                                                  const pdf::CosDictionary& dict,
                                                                  const std::set<pdf::CosObjectId>& removed,
                                                                  std::uint32_t depth) {
  // Returns a changed copy, or none so that the caller knows there is nothing to store. Kids are
  // pruned first: a kid written in place comes back changed and is put into the new array, while a
  // kid that is an object is stored by prune_name_tree and needs no change here.
  pdf::CosDictionary copy = dict;
  bool changed = false;
  if (const pdf::CosObject* kids = dict.get("Kids"); kids != nullptr && kids->as_array() != nullptr) {
    pdf::CosArray new_kids = *kids->as_array();
    bool kids_changed = false;
    for (pdf::CosObject& kid : new_kids) {
      auto pruned = prune_name_tree(document, kid, removed, depth + 1);
      if (!pruned) return std::unexpected(pruned.error());
      if (*pruned) {
        kid = std::move(**pruned);
        kids_changed = true;
      }
    }
    if (kids_changed) {
      pdf::dict_set(copy, "Kids", pdf::CosObject::array(std::move(new_kids)));
      changed = true;
    }
  }
  if (const pdf::CosObject* names = dict.get("Names"); names != nullptr && names->as_array() != nullptr) {
    const pdf::CosArray& list = *names->as_array();
    pdf::CosArray kept;
    bool names_changed = false;
    // Names holds pairs of key and value, so the walk goes two by two and drops both halves
    // together. With 7 0 removed, [(a) 5 0 R (b) 7 0 R] becomes [(a) 5 0 R].
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
      const pdf::CosObjectId* value = list[i + 1].as_reference();
      if (value != nullptr && removed.contains(*value)) {
        names_changed = true;
        continue;
      }
      kept.push_back(list[i]);
      kept.push_back(list[i + 1]);
    }
    if (names_changed) {
      pdf::dict_set(copy, "Names", pdf::CosObject::array(std::move(kept)));
      changed = true;
    }
  }
  if (!changed) return std::optional<pdf::CosDictionary>();
  return std::optional<pdf::CosDictionary>(std::move(copy));
}

// The name tree without the removed files' entries: a node written in
// place comes back changed (none when unchanged); a node that is an object
// of its own is stored changed.
pdf::PdfResult<std::optional<pdf::CosObject>> prune_name_tree(pdf::CosDocument& document, const pdf::CosObject& node,
                                                              const std::set<pdf::CosObjectId>& removed,
                                                              std::uint32_t depth) {
  if (depth > value_depth_limit) return std::optional<pdf::CosObject>();
  if (const pdf::CosDictionary* direct = node.as_dictionary()) {
    auto pruned = prune_name_node(document, *direct, removed, depth);
    if (!pruned) return std::unexpected(pruned.error());
    if (!*pruned) return std::optional<pdf::CosObject>();
    return std::optional<pdf::CosObject>(pdf::CosObject::dictionary(std::move(**pruned)));
  }
  const pdf::CosObjectId* id = node.as_reference();
  if (id == nullptr) return std::optional<pdf::CosObject>();
  const pdf::SharedObject loaded = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* dict = loaded->as_dictionary();
  if (dict == nullptr) return std::optional<pdf::CosObject>();
  auto pruned = prune_name_node(document, *dict, removed, depth);
  if (!pruned) return std::unexpected(pruned.error());
  if (*pruned) {
    // The object keeps its number, so the parent's reference still holds and the empty result
    // below tells the parent to stay as it is.
    if (auto stored = store(document, *id, pdf::CosObject::dictionary(std::move(**pruned))); !stored) {
      return std::unexpected(stored.error());
    }
  }
  return std::optional<pdf::CosObject>();
}

}  // namespace

// A tree holding a direct specification is written again as one node, its
// keys as they were.
namespace {

// Every dictionary with embedded files written inside `value` (or `value`
// itself, unless it is the object's top) moved into an object of its own,
// a reference standing in its place; true when one was.
bool lift_written_specifications(pdf::CosDocument& document, pdf::CosObject& value, std::uint32_t depth, bool top) {
  if (depth > limit_scan_depth) return false;
  // The array's members are passed with `top` false, so a specification written as a member gets
  // an object of its own.
  if (pdf::CosArray* array = value.as_array()) {
    bool changed = false;
    for (pdf::CosObject& e : *array) changed = lift_written_specifications(document, e, depth + 1, false) || changed;
    return changed;
  }
  pdf::CosDictionary* dict = value.as_dictionary();
  if (dict == nullptr && value.as_stream() != nullptr) dict = &value.as_stream()->dict;
  if (dict == nullptr) return false;
  // The changed children are kept aside and set after the loop, since writing to the dictionary
  // would disturb the entries being walked. Children go before the dictionary itself, so a
  // specification inside another one is lifted first and the outer one moves with the reference
  // already in it.
  std::vector<std::pair<std::string, pdf::CosObject>> replaced;
  for (const pdf::DictEntry& e : dict->entries()) {
    if (e.value.as_dictionary() == nullptr && e.value.as_array() == nullptr) continue;
    pdf::CosObject child = pdf::clone_object(e.value);
    if (lift_written_specifications(document, child, depth + 1, false)) replaced.emplace_back(e.key, std::move(child));
  }
  for (auto& [key, child] : replaced) pdf::dict_set(*dict, key, std::move(child));
  // The top value is an object already and keeps its number. A stream can't be lifted, as it isn't
  // a dictionary and must be an object in any case.
  if (!top && value.as_dictionary() != nullptr && dict->get("EF") != nullptr) {
    // `value` is moved into the new object and is then given the reference in the next step, so it
    // must not be read in between.
    const std::uint32_t n = organize::insert_new_object(document, std::move(value));
    value = pdf::CosObject::reference(n, 0);
    return true;
  }
  return !replaced.empty();
}

}  // namespace

pdf::PdfResult<void> make_file_specs_indirect(pdf::CosDocument& document) {
  const auto is_spec = [](const pdf::CosObject& value) {
    const pdf::CosDictionary* d = value.as_dictionary();
    return d != nullptr && d->get("EF") != nullptr;
  };
  std::vector<organize::NameTreeEntry> entries = organize::read_embedded_files(document);
  // The name tree is written again only when it holds a specification in place. A tree of
  // references alone keeps its shape.
  if (std::any_of(entries.begin(), entries.end(), [&](const organize::NameTreeEntry& e) { return is_spec(e.value); })) {
    for (organize::NameTreeEntry& e : entries) {
      if (!is_spec(e.value)) continue;
      const std::uint32_t n = organize::insert_new_object(document, pdf::clone_object(e.value));
      e.value = pdf::CosObject::reference(n, 0);
    }
    if (auto written = organize::write_embedded_files(document, std::move(entries), false); !written) {
      const organize::OrganizeError& error = written.error();
      return std::unexpected(error.kind == organize::OrganizeErrorKind::Pdf ? error.pdf
                                                                            : pdf::PdfError::decode(error.text()));
    }
  }
  // Elsewhere (an annotation's FS, an action's F, an AF array), the objects
  // that hold one are written again with a reference in its place.
  for (const auto& [id, object] : list_all_objects(document)) {
    std::vector<WrittenSpecification> written;
    collect_embedded_specifications(*object, 0, written);
    // The pointer comparison leaves out a specification that is the object itself. Only one found
    // deeper inside calls for a rewrite.
    if (std::none_of(written.begin(), written.end(),
                     [&](const WrittenSpecification& spec) { return spec.value != object.get(); })) {
      continue;
    }
    pdf::CosObject copy = pdf::clone_object(*object);
    lift_written_specifications(document, copy, 0, true);
    if (auto stored = store(document, id, std::move(copy)); !stored) return stored;
  }
  return {};
}

// The catalog is added by itself and then every object is looked at, so files associated with a
// page, an annotation or a form count as well. The result is a set, so seeing the catalog twice
// does no harm.
std::set<pdf::CosObjectId> associated_files(const pdf::CosDocument& document) {
  std::set<pdf::CosObjectId> associated;
  collect_associated(document, pdf::CosObject::dictionary(catalog_dictionary(document)), 0, associated);
  for (const auto& [id, object] : list_all_objects(document)) collect_associated(document, *object, 0, associated);
  return associated;
}

// The level decides the treatment. At PDF/A-2 an attachment that isn't proven to be PDF/A loses
// its files and then its traces in the name tree, AF and page annotations. At PDF/A-3b it stays
// and gets the entries it lacks. The catalog is changed once, after all specifications, from the
// two lists gathered on the way.
pdf::PdfResult<RepairTally> repair_attachments(pdf::CosDocument& document, PdfaLevel level) {
  RepairTally tally;
  const ObjectList objects = list_all_objects(document);
  // Read before anything changes, so it tells what the file itself associates. Specifications
  // missing from it join the catalog's AF below.
  const std::set<pdf::CosObjectId> associated = associated_files(document);
  std::set<pdf::CosObjectId> removed;
  std::vector<pdf::CosObjectId> to_associate;
  for (const auto& [id, object] : objects) {
    const pdf::CosDictionary* spec = object->as_dictionary();
    if (spec == nullptr) continue;
    if (!embeds_files(*spec)) continue;
    const std::string name = attachment_name(document, *spec);
    if (level != PdfaLevel::Pdfa3b) {
      if (embedded_file_is_pdfa(document, *spec)) continue;
      pdf::CosDictionary copy = *spec;
      // The specification stays as an object without its files, so a reference from somewhere not
      // cleaned below still resolves. RF lists related files, so it goes with EF.
      pdf::dict_remove(copy, "EF");
      pdf::dict_remove(copy, "RF");
      if (auto stored = store(document, id, pdf::CosObject::dictionary(std::move(copy))); !stored) {
        return std::unexpected(stored.error());
      }
      removed.insert(id);
      ++tally.count;
      tally.notes.push_back(fmt::format(
          "Removed the attachment {}: PDF/A-2 keeps only attachments that are PDF/A files (PDF/A-3 keeps any)", name));
      continue;
    }
    // PDF/A-3b: both names, a MIME type, and an association.
    pdf::CosDictionary copy = *spec;
    bool changed = false;
    // F is handled first and UF second, on the same copy. With only UF, F takes its value. With
    // neither, F becomes "attachment" and UF then copies it from F, so both end up equal.
    for (const auto& [key, other] : {std::pair<std::string_view, std::string_view>{"F", "UF"}, {"UF", "F"}}) {
      if (copy.get(key) != nullptr) continue;
      if (const pdf::CosObject* value = copy.get(other)) {
        pdf::dict_set(copy, std::string(key), *value);
      } else {
        pdf::dict_set_string(copy, std::string(key), pdf::encode_text_string("attachment"));
      }
      changed = true;
    }
    if (changed) {
      if (auto stored = store(document, id, pdf::CosObject::dictionary(std::move(copy))); !stored) {
        return std::unexpected(stored.error());
      }
    }
    // Reading EF from the old `spec` is enough, since only the two names changed above. An
    // existing Subtype is kept, and a missing one is chosen by the extension of the attachment's
    // name.
    for (const pdf::CosObjectId& stream_id : embedded_file_streams(document, *spec)) {
      const pdf::SharedObject stream = pdf::get_object(document, stream_id.number, stream_id.generation);
      if (stream->as_stream()->dict.get("Subtype") != nullptr) continue;
      pdf::CosStream updated = *stream->as_stream();
      pdf::dict_set(updated.dict, "Subtype", pdf::CosObject::name(mime_type_of(name)));
      if (auto stored = store(document, stream_id, pdf::CosObject::stream(std::move(updated))); !stored) {
        return std::unexpected(stored.error());
      }
      changed = true;
    }
    if (!associated.contains(id)) {
      to_associate.push_back(id);
      changed = true;
    }
    // One count per attachment, however many of its entries, streams or associations were mended.
    if (changed) ++tally.count;
  }
  // The catalog: removed files leave its name tree and AF; files not
  // associated with any part join its AF.
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  // The catalog can only be stored again when the trailer refers to it, and it is left alone when
  // no attachment was removed or has to be associated.
  if (root && (!removed.empty() || !to_associate.empty())) {
    pdf::CosDictionary catalog = catalog_dictionary(document);
    pdf::SharedObject nh;
    if (const pdf::CosDictionary* names = detail::resolved_dict(document, catalog, "Names", nh); names && !removed.empty()) {
      if (const pdf::CosObject* tree = names->get("EmbeddedFiles")) {
        auto pruned = prune_name_tree(document, *tree, removed, 0);
        if (!pruned) return std::unexpected(pruned.error());
        // A tree written into the Names dictionary changes that dictionary,
        // in the catalog or as an object of its own.
        if (*pruned) {
          pdf::CosDictionary new_names = *names;
          pdf::dict_set(new_names, "EmbeddedFiles", std::move(**pruned));
          // Names may be an object that the catalog refers to, and then it is stored there.
          // Otherwise the new dictionary goes into the catalog's copy, stored further down.
          if (const pdf::CosObjectId* names_id = catalog.get("Names")->as_reference()) {
            if (auto stored = store(document, *names_id, pdf::CosObject::dictionary(std::move(new_names))); !stored) {
              return std::unexpected(stored.error());
            }
          } else {
            pdf::dict_set(catalog, "Names", pdf::CosObject::dictionary(std::move(new_names)));
          }
        }
      }
    }
    pdf::CosArray af;
    pdf::SharedObject ah;
    if (const pdf::CosObject* old = detail::resolved_entry(document, catalog, "AF", ah); old && old->as_array()) {
      for (const pdf::CosObject& e : *old->as_array()) {
        const pdf::CosObjectId* ref = e.as_reference();
        // Old members keep their order, without the removed ones, and the new ones follow. At
        // PDF/A-2 nothing is added, so the list may end up empty, and then AF is taken out rather
        // than left as an empty array.
        if (ref != nullptr && removed.contains(*ref)) continue;
        af.push_back(e);
      }
    }
    for (const pdf::CosObjectId& id : to_associate) af.push_back(pdf::CosObject::reference(id.number, id.generation));
    if (!af.empty()) {
      pdf::dict_set(catalog, "AF", pdf::CosObject::array(std::move(af)));
    } else {
      pdf::dict_remove(catalog, "AF");
    }
    const pdf::SharedObject loaded = pdf::get_object(document, root->number, root->generation);
    pdf::CosObject copy = pdf::clone_object(*loaded);
    if (copy.dictionary_or_stream_dict() != nullptr) {
      dictionary_of(copy) = std::move(catalog);
      if (auto stored = store(document, *root, std::move(copy)); !stored) return std::unexpected(stored.error());
    }
  }
  // File attachment annotations of removed files go with them.
  if (!removed.empty()) {
    for (const content::PageEntry& page : content::list_pages(document)) {
      const pdf::SharedObject page_object = pdf::get_object(document, page.id.number, page.id.generation);
      const pdf::CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
      if (page_dict == nullptr) continue;
      pdf::SharedObject ah;
      const pdf::CosObject* annots = detail::resolved_entry(document, *page_dict, "Annots", ah);
      if (annots == nullptr || annots->as_array() == nullptr) continue;
      pdf::CosArray kept;
      bool changed = false;
      for (const pdf::CosObject& e : *annots->as_array()) {
        pdf::SharedObject eh;
        const pdf::CosDictionary* a = resolved(document, e, eh).as_dictionary();
        // The annotation is found by its FS reference to a removed specification. Without this it
        // would still be shown on the page and offer a file that is gone.
        const pdf::CosObject* fs = a == nullptr ? nullptr : a->get("FS");
        if (fs != nullptr && fs->as_reference() != nullptr && removed.contains(*fs->as_reference())) {
          changed = true;
          continue;
        }
        kept.push_back(e);
      }
      if (!changed) continue;
      pdf::CosObject copy = pdf::clone_object(*page_object);
      pdf::dict_set(dictionary_of(copy), "Annots", pdf::CosObject::array(std::move(kept)));
      if (auto stored = store(document, page.id, std::move(copy)); !stored) return std::unexpected(stored.error());
    }
  }
  return tally;
}

// Works in two rounds: the first finds the metadata streams that fail, the second removes the
// Metadata entries that refer to them. The streams themselves aren't touched, so the count is of
// entries removed, and two objects sharing one stream count twice.
pdf::PdfResult<RepairTally> drop_refused_metadata(pdf::CosDocument& document) {
  RepairTally tally;
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  const ObjectList objects = list_all_objects(document);
  std::set<pdf::CosObjectId> refused;
  for (const auto& [id, object] : objects) {
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    const auto type = pdf::dict_get_name(stream->dict, "Type");
    if (!type || *type != "Metadata") continue;
    std::vector<PdfaFinding> findings;
    // A list of this one object, so that the findings can be laid to this stream and not to
    // another.
    const ObjectList one{{id, object}};
    xmp::check_xmp_schemas(document, one, findings);
    if (auto bytes = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), packet_decode_limit)) {
      const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      const std::size_t start = text.find("<?xpacket");
      // The header runs from the first "<?xpacket" to the next "?>". Only that stretch is
      // searched, so a bytes or encoding attribute elsewhere in the packet doesn't count. The
      // leading space in the search keeps a longer attribute name that merely ends in the same
      // letters from matching.
      const std::size_t end = start == std::string_view::npos ? start : text.find("?>", start);
      if (end != std::string_view::npos) {
        const std::string_view header = text.substr(start, end - start);
        if (header.find(" bytes=") != std::string_view::npos || header.find(" encoding=") != std::string_view::npos) {
          refused.insert(id);
        }
      }
    }
    if (!findings.empty()) refused.insert(id);
  }
  if (refused.empty()) return tally;
  for (const auto& [id, object] : objects) {
    // The document's own metadata must stay, as PDF/A requires it, so the catalog keeps its entry
    // even when that stream was refused.
    if (root && id == *root) continue;
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const pdf::CosObject* metadata = dict->get("Metadata");
    // An entry that isn't a reference can't name one of the refused streams, which are known by
    // their ids.
    if (metadata == nullptr || metadata->as_reference() == nullptr || !refused.contains(*metadata->as_reference())) {
      continue;
    }
    pdf::CosObject copy = pdf::clone_object(*object);
    pdf::dict_remove(dictionary_of(copy), "Metadata");
    if (auto stored = store(document, id, std::move(copy)); !stored) return std::unexpected(stored.error());
    ++tally.count;
  }
  return tally;
}

namespace {

// The largest magnitude PDF/A-2 allows for a real, near the limit of a single-precision float.
// Beyond it values are cut to it with their sign.
constexpr double real_limit = 3.403e38;
// The smallest magnitude other than zero. Anything closer to zero becomes 0.
constexpr double real_floor = 1.175e-38;

// The value within the implementation limits; `removed` gets the keys of
// entries dropped for a string too long.
bool fit_value(pdf::CosObject& value, std::uint32_t depth, std::vector<std::string>& removed) {
  // Changes the value in place and tells whether it did. Numbers are moved to the nearest allowed
  // value, while a string can't be shortened without changing what it says, so its dictionary
  // entry is dropped and its key reported.
  if (depth > value_depth_limit) return false;
  if (const std::int64_t* i = value.as_integer()) {
    // The range of a signed 32-bit integer: 3000000000 becomes 2147483647 and -3000000000 becomes
    // -2147483648.
    if (*i > 2147483647 || *i < -2147483648ll) {
      value = pdf::CosObject::integer(*i > 0 ? 2147483647 : -2147483648ll);
      return true;
    }
    return false;
  }
  if (const double* r = value.as_real()) {
    // 1e39 becomes 3.403e38. An infinity keeps its sign in the same way, and the test for a finite
    // value has to be there for NaN, which no comparison would catch.
    if (!std::isfinite(*r) || std::abs(*r) > real_limit) {
      value = pdf::CosObject::real(*r > 0 ? real_limit : -real_limit);
      return true;
    }
    if (*r != 0 && std::abs(*r) < real_floor) {
      value = pdf::CosObject::real(0);
      return true;
    }
    return false;
  }
  if (pdf::CosArray* array = value.as_array()) {
    bool changed = false;
    for (pdf::CosObject& e : *array) changed = fit_value(e, depth + 1, removed) || changed;
    return changed;
  }
  pdf::CosDictionary* dict = value.as_dictionary();
  if (dict == nullptr) {
    if (pdf::CosStream* s = value.as_stream()) dict = &s->dict;
  }
  if (dict == nullptr) return false;
  bool changed = false;
  std::vector<std::string> drop;
  for (std::size_t i = 0; i < dict->entries().size(); ++i) {
    const pdf::DictEntry& e = dict->entries()[i];
    // 32767 bytes are still allowed, and 32768 are not. The length is that of the string's bytes,
    // not of its characters. The key is only noted here, because removing an entry now would shift
    // the ones the index has yet to reach.
    if (const pdf::CosString* s = e.value.as_string(); s != nullptr && s->bytes.size() > 32767) {
      drop.push_back(e.key);
      continue;
    }
    pdf::CosObject copy = e.value;
    if (fit_value(copy, depth + 1, removed)) {
      pdf::dict_set(*dict, e.key, std::move(copy));
      changed = true;
    }
  }
  for (const std::string& key : drop) {
    pdf::dict_remove(*dict, key);
    removed.push_back(key);
    changed = true;
  }
  return changed;
}

}  // namespace

pdf::PdfResult<RepairTally> fit_implementation_limits(pdf::CosDocument& document) {
  RepairTally tally;
  for (const auto& [id, object] : list_all_objects(document)) {
    ContentLimitFlags flags;
    scan_object_limits(flags, *object, 0);
    // The scan is read-only and spares most objects a clone. A name that is too long isn't asked
    // about, since fit_value changes no names and the object would be cloned for nothing.
    if (!flags.integer_out_of_range && !flags.real_out_of_range && !flags.string_too_long) continue;
    pdf::CosObject copy = pdf::clone_object(*object);
    std::vector<std::string> removed;
    // The scan may report something fit_value has no change for, and then the object isn't stored
    // or counted.
    if (!fit_value(copy, 0, removed)) continue;
    if (auto stored = store(document, id, std::move(copy)); !stored) return std::unexpected(stored.error());
    ++tally.count;
    // One note for each entry dropped, naming its key and object, because text was lost. Numbers
    // that were moved to a limit are counted with their object but not listed.
    for (const std::string& key : removed) {
      tally.notes.push_back(
          fmt::format("Removed the entry {} of object {}: its text is longer than PDF/A allows", key, id.text()));
    }
  }
  return tally;
}

}  // namespace varnosta::preflight
