/*
 * Moves text that a page draws through form XObjects into the page's own content, and repairs the
 * character maps of certain legacy Thai fonts. The main function works on a copy of the document
 * in sweeps: each reads the page, replaces text-showing forms by their operations and stores the
 * page, and the next looks at what was brought in, where nested forms may now stand. Forms no
 * longer drawn are then dropped from the resources and the font maps repaired. The copy is
 * assigned back only at the end and only if something changed, so an error leaves the caller's
 * document as it was.
 */
#include "edit/grouped_text.hpp"

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "edit/content_core.hpp"
#include "edit/images.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/sfnt_font.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace varnosta::edit {
namespace {

using content::ContentOperation;

// Serves both as one budget for all the sweeps together and as the limit for each single form
// decoded when undrawn forms are dropped.
constexpr std::uint64_t decode_allowance = 16777216;
// Bounds the bytes of the flattened operations, summed over all sweeps of one call.
constexpr std::uint64_t editing_allowance = 16777216;
constexpr std::size_t category_entry_limit = 4096;
constexpr std::size_t structure_element_limit = 200000;
constexpr std::uint64_t thai_font_limit = 64;
constexpr std::uint64_t tounicode_allowance = 1048576;
// The outermost form has depth 0, so forms at depth 32 are still read and one at depth 33 is not.
constexpr std::size_t text_scan_depth_limit = 32;

EditError refuse(std::string_view text) { return EditError::with_message(std::string(text)); }

// The test is made by subtraction, since the sum itself could wrap. With b = 5 and a one below the
// maximum, the result is the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A zero byte doesn't count here; at the splice this costs no more than an extra newline.
bool is_content_white(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// A null value gives an empty dictionary, so results of get can be passed without a test. Callers
// change and store the copy, which leaves an object shared with other pages as it is.
pdf::CosDictionary resolved_copy(const pdf::CosDocument& document, const pdf::CosObject* value) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* d = pdf::resolve_to_dictionary(document, value, holder);
  return d ? pdf::clone_dict_entries(*d) : pdf::CosDictionary();
}

// Unchecked outranks ShowsText: text already found doesn't matter once some nested form can't be
// judged.
enum class TextStatus : std::uint8_t { NoText, ShowsText, Unchecked };

// Whether a form, with the forms it draws, shows text; a form that draws
// itself, nests too deeply or cannot be read is unchecked.
class FormTextScan {
 public:
  // Both arguments are kept by reference and must outlive the scan. What is decoded here is
  // charged to the caller's budget.
  FormTextScan(const pdf::CosDocument& document, pdf::DecodeBudget& budget) : document_(document), budget_(budget) {}

  TextStatus scan(const pdf::CosStream& form, const pdf::CosDictionary& inherited, std::size_t depth) {
    if (depth > text_scan_depth_limit) return TextStatus::Unchecked;
    auto data = pdf::decode_stream_budgeted(budget_, document_, form);
    if (!data) return TextStatus::Unchecked;
    // A form with its own Resources finds its names there; one without uses those of the content
    // that draws it, and passes them on to its nested forms.
    const pdf::CosDictionary own = form.dict.get("Resources") ? resolved_copy(document_, form.dict.get("Resources"))
                                                               : pdf::clone_dict_entries(inherited);
    const pdf::CosDictionary xobjects = resolved_copy(document_, own.get("XObject"));
    bool text = false;
    for (const ContentOperation& op : content::parse_content(*data, {}).operations) {
      // The loop goes on after text is found, because a later nested form can still make the
      // result Unchecked.
      if (op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"") text = true;
      if (op.op != "Do" || op.operands.empty() || op.operands.front().as_name() == nullptr) continue;
      const pdf::CosObject* entry = xobjects.get(op.operands.front().as_name()->bytes);
      // A name with no entry draws nothing that could be read, so it is passed over and doesn't
      // make the form Unchecked.
      if (entry == nullptr) continue;
      std::optional<pdf::CosObjectId> id;
      if (const auto* r = entry->as_reference()) id = *r;
      // The path holds just the forms now being scanned, so drawing one form twice side by side is
      // allowed, while a form inside itself is caught before it is decoded again.
      if (id && std::find(path_.begin(), path_.end(), *id) != path_.end()) return TextStatus::Unchecked;
      const pdf::SharedObject nested = pdf::resolve_object(document_, *entry);
      const pdf::CosStream* stream = nested ? nested->as_stream() : nullptr;
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
      if (id) path_.push_back(*id);
      // The nested form inherits the resources in force here, not those given to the outermost
      // call.
      const TextStatus inner = scan(*stream, own, depth + 1);
      if (id) path_.pop_back();
      if (inner == TextStatus::Unchecked) return inner;
      if (inner == TextStatus::ShowsText) text = true;
    }
    return text ? TextStatus::ShowsText : TextStatus::NoText;
  }

  // The caller puts the id of the outermost form here before the scan, as scan itself adds only
  // nested ones. Without it a form that draws itself would be entered once more before the loop is
  // seen.
  std::vector<pdf::CosObjectId> path_;

 private:
  const pdf::CosDocument& document_;
  pdf::DecodeBudget& budget_;
};

struct Deferred {
  std::uint64_t index = 0;
  std::string message;
};

// What one sweep hands to the next, with positions in the numbering of the page's operations after
// the replacements.
struct SweepCarry {
  // Half-open ranges of the operations that came out of flattened forms.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::vector<Deferred> deferred;
  // The predicted number of operations. If the stored page parses to another number, the positions
  // can't be relied on and the next sweep considers the whole page.
  std::uint64_t expected_count = 0;
};

// A deferred placement may go ahead once every resource its form names is
// already on the page with an equal value.
bool resources_already_on_page(const pdf::CosDocument& document, const pdf::CosDictionary& form_resources,
                               const pdf::CosDictionary& working) {
  static constexpr std::array<std::string_view, 7> categories = {"Font",    "XObject", "ExtGState", "ColorSpace",
                                                                 "Pattern", "Shading", "Properties"};
  for (std::string_view category : categories) {
    if (form_resources.get(category) == nullptr) continue;
    const pdf::CosDictionary form_entries = resolved_copy(document, form_resources.get(category));
    const pdf::CosDictionary page_entries = resolved_copy(document, working.get(category));
    if (form_entries.size() > category_entry_limit || page_entries.size() > category_entry_limit) return false;
    for (const auto& entry : form_entries.entries()) {
      if (category == "ColorSpace" &&
          (entry.key == "DefaultGray" || entry.key == "DefaultRGB" || entry.key == "DefaultCMYK")) {
        continue;
      }
      const pdf::CosObject* there = page_entries.get(entry.key);
      if (there == nullptr || !(*there == entry.value)) return false;
    }
  }
  return true;
}

// The comparison is by object id, so a missing Stm or one that isn't a reference is no match.
bool stm_is_form(const pdf::CosDictionary& dict, pdf::CosObjectId form) {
  const pdf::CosObject* stm = dict.get("Stm");
  return stm != nullptr && stm->as_reference() != nullptr && *stm->as_reference() == form;
}

// In a structure tree, Stm says that marked content lives in a stream other than the page's. Once
// the form's operations are in the page content, the same marks are found through Pg alone.
void retarget_to_page(pdf::CosDictionary& dict, pdf::CosObjectId page) {
  pdf::dict_remove(dict, "Stm");
  pdf::dict_remove(dict, "StmOwn");
  pdf::dict_set(dict, "Pg", pdf::CosObject::reference(page.number, page.generation));
}

// Returns whether the value was changed. References are queued and not followed, so the caller
// loads each as an element of its own, and the recursion goes only through direct arrays.
bool rewrite_structure_kids(pdf::CosObject& value, pdf::CosObjectId page, pdf::CosObjectId form,
                            std::deque<pdf::CosObjectId>& pending) {
  if (pdf::CosArray* array = value.as_array()) {
    bool changed = false;
    // The call stands on the left of the "or", so it runs for the remaining elements even after
    // one has changed. The other order would skip them.
    for (pdf::CosObject& element : *array) changed = rewrite_structure_kids(element, page, form, pending) || changed;
    return changed;
  }
  if (pdf::CosDictionary* dict = value.as_dictionary()) {
    if (!stm_is_form(*dict, form)) return false;
    retarget_to_page(*dict, page);
    return true;
  }
  if (const auto* id = value.as_reference()) pending.push_back(*id);
  return false;
}

// Walks the structure tree breadth first from its root and points each entry that names the form
// at the page. A document without a structure tree is left alone.
void retarget_structure(pdf::CosDocument& document, pdf::CosObjectId page, pdf::CosObjectId form) {
  const pdf::SharedObject root = pdf::resolve_object(document, *document.trailer().get("Root"));
  const pdf::CosDictionary* catalog = root ? root->dictionary_or_stream_dict() : nullptr;
  if (catalog == nullptr) return;
  const pdf::CosObject* tree = catalog->get("StructTreeRoot");
  if (tree == nullptr || tree->as_reference() == nullptr) return;
  std::deque<pdf::CosObjectId> pending{*tree->as_reference()};
  std::set<pdf::CosObjectId> visited;
  std::vector<std::pair<pdf::CosObjectId, pdf::CosDictionary>> changed;
  while (!pending.empty()) {
    const pdf::CosObjectId id = pending.front();
    pending.pop_front();
    // A child listed twice, or a loop in the tree, is processed once.
    if (!visited.insert(id).second) continue;
    // Past the limit the walk stops, and the changes gathered so far are still stored.
    if (visited.size() > structure_element_limit) break;
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* element = object ? object->dictionary_or_stream_dict() : nullptr;
    if (element == nullptr) continue;
    // The queued object can itself be a content reference with its own Stm. It is changed as a
    // whole and has no children to follow.
    if (stm_is_form(*element, form)) {
      pdf::CosDictionary copy = pdf::clone_dict_entries(*element);
      retarget_to_page(copy, page);
      changed.emplace_back(id, std::move(copy));
      continue;
    }
    const pdf::CosObject* kids = element->get("K");
    if (kids == nullptr) continue;
    pdf::CosObject copy = pdf::clone_object(*kids);
    // This call also queues the children that are references, so it matters even when it returns
    // false.
    if (rewrite_structure_kids(copy, page, form, pending)) {
      pdf::CosDictionary element_copy = pdf::clone_dict_entries(*element);
      pdf::dict_set(element_copy, "K", std::move(copy));
      changed.emplace_back(id, std::move(element_copy));
    }
  }
  // Storing waits until the walk is over, so each element was read as it stood before the changes.
  for (auto& [id, dict] : changed) pdf::set_object(document, id.number, id.generation, pdf::CosObject::dictionary(std::move(dict)));
}

// Pads to four digits, as 0xD6 gives "00D6". The pairs written here are below 0x10000, so four
// digits are enough.
std::string hex4(std::uint32_t v) { return fmt::format("{:04X}", v); }

// The Thai vowel signs and tone marks that sit above or below a consonant, which are expected to
// have no advance width.
bool is_thai_combining(char32_t c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }

// The candidate (glyph, character) pairs of the legacy layout.
std::vector<std::pair<std::uint32_t, char32_t>> legacy_thai_pairs() {
  std::vector<std::pair<std::uint32_t, char32_t>> pairs;
  // Glyph 0x00D6 gives U+0E01 and glyph 0x010F gives U+0E3A.
  for (std::uint32_t code = 0x00D6; code <= 0x010F; ++code) pairs.emplace_back(code, static_cast<char32_t>(code + 0x0D2B));
  // The offset grows by four because U+0E3B to U+0E3E are unassigned: glyph 0x0110 goes on at
  // U+0E3F, and 0x012A ends at U+0E59.
  for (std::uint32_t code = 0x0110; code <= 0x012A; ++code) pairs.emplace_back(code, static_cast<char32_t>(code + 0x0D2F));
  // Further glyphs for characters the ranges already cover. U+0E48, for one, has glyph 0x0119 in
  // the range and also 0x015B and 0x0160 here.
  const std::pair<std::uint32_t, char32_t> extra[] = {{0x0157, 0x0E34}, {0x0158, 0x0E35}, {0x015B, 0x0E48},
                                                      {0x015F, 0x0E4C}, {0x0160, 0x0E48}, {0x0161, 0x0E49},
                                                      {0x0164, 0x0E4C}, {0x0166, 0x0E31}, {0x0168, 0x0E47}};
  pairs.insert(pairs.end(), std::begin(extra), std::end(extra));
  return pairs;
}

// A subset tag is cut off at the last plus sign, and the rest must match exactly.
bool legacy_thai_name(std::string_view base) {
  const std::size_t plus = base.rfind('+');
  const std::string_view tail = plus == std::string_view::npos ? base : base.substr(plus + 1);
  return tail == "THSarabunPSK" || tail == "THSarabunPSK-Bold" || tail == "THSarabunPSK-Italic" ||
         tail == "THSarabunPSK-BoldItalic";
}

// The repaired ToUnicode map of one font, or none when the font is left
// alone; a map that fails to decode fails the whole operation.
std::expected<std::optional<pdf::ByteBuffer>, EditError> repaired_thai_map(const pdf::CosDocument& document,
                                                                           const pdf::CosDictionary& font) {
  // The repair writes glyph numbers as character codes. That holds only for a composite font with
  // Identity-H, where codes are CIDs, and with an identity CIDToGIDMap, where CIDs are glyph
  // numbers.
  if (pdf::dict_get_name(font, "Subtype") != "Type0") return std::nullopt;
  if (pdf::dict_get_name(font, "Encoding") != "Identity-H") return std::nullopt;
  const pdf::SharedObject descendants = pdf::resolve_object(document, font.get("DescendantFonts") ? *font.get("DescendantFonts") : pdf::CosObject());
  const pdf::CosArray* list = descendants ? descendants->as_array() : nullptr;
  if (list == nullptr || list->empty()) return std::nullopt;
  pdf::SharedObject descendant_holder;
  const pdf::CosDictionary* descendant = pdf::resolve_to_dictionary(document, &list->front(), descendant_holder);
  if (descendant == nullptr) return std::nullopt;
  // A missing entry means Identity by default, so only a different one rules the font out.
  if (const pdf::CosObject* map = descendant->get("CIDToGIDMap")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *map);
    if (!resolved || !resolved->is_name("Identity")) return std::nullopt;
  }
  // 3. The fingerprint.
  pdf::DecodeBudget map_budget = fonts::unlimited_decode_budget();
  fonts::FontReadContext context{document, map_budget};
  const fonts::UnicodeMap map = fonts::read_font_unicode_map(document, font, true, context);
  const auto& prints = legacy_thai_fingerprints();
  // The font's name isn't enough: its present map must also match one of the known sets of probes
  // before anything is added.
  if (!std::any_of(prints.begin(), prints.end(), [&](const LegacyThaiFingerprint& p) {
        return fonts::unicode_map_matches_probe(map, p.probes, p.range_unit);
      })) {
    return std::nullopt;
  }
  // 4. The glyph program, under the descendant font's descriptor.
  const auto program = fonts::read_font_file2(document, *descendant);
  if (!program) return std::nullopt;
  const auto sfnt = fonts::SfntFont::parse(*program);
  if (!sfnt) return std::nullopt;
  const std::vector<std::uint32_t> loca = sfnt->loca();
  // Without glyph offsets there is no telling which glyphs the font really contains.
  if (loca.empty()) return std::nullopt;
  // 5. The pairs whose glyphs have outlines.
  std::vector<std::pair<std::uint32_t, char32_t>> used;
  for (const auto& [glyph, c] : legacy_thai_pairs()) {
    // A subset font keeps only some glyphs, and those without an outline get no entry.
    if (!fonts::glyph_has_outline(loca, glyph)) continue;
    const auto advance = sfnt->advance(glyph);
    // Combining marks must have zero advance and the other characters a non-zero one. Glyph 0x0166
    // for U+0E31 needs 0, while glyph 0x00D6 for U+0E01 must not have it. One mismatch means the
    // glyphs don't follow this layout, so the whole font is left alone.
    if (!advance || (*advance == 0) != is_thai_combining(c)) return std::nullopt;
    used.emplace_back(glyph, c);
  }
  // 6. The map with the pairs added before its end.
  const pdf::SharedObject to_unicode = pdf::resolve_object(document, font.get("ToUnicode") ? *font.get("ToUnicode") : pdf::CosObject());
  const pdf::CosStream* stream = to_unicode ? to_unicode->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  pdf::DecodeBudget budget = pdf::new_decode_budget(tounicode_allowance, 1);
  auto data = pdf::decode_stream_budgeted(budget, document, *stream);
  if (!data) return std::unexpected(EditError::from_pdf(std::move(data.error())));
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  // The last occurrence is taken, so the map's own sections stay whole and the new section follows
  // them.
  const std::size_t end = text.rfind("endcmap");
  if (end == std::string_view::npos) return std::nullopt;
  std::string out(text.substr(0, end));
  // There can be at most 94 pairs (58 and 27 from the ranges and 9 extra), under the 100 entries
  // that one bfchar section may hold, so a single section is enough.
  out += fmt::format("\n{} beginbfchar\n", used.size());
  // Glyph 0x00D6 gives the line "<00D6> <0E01>".
  for (const auto& [glyph, c] : used) out += "<" + hex4(glyph) + "> <" + hex4(static_cast<std::uint32_t>(c)) + ">\n";
  out += "endbfchar\n";
  out += text.substr(end);
  return pdf::ByteBuffer(out.begin(), out.end());
}

// Repairs every legacy Thai font of the page's Font resources; the count.
std::expected<std::uint64_t, EditError> repair_legacy_thai_maps(pdf::CosDocument& document, std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  pdf::CosDictionary resources = resolved_copy(document, page->dictionary.get("Resources"));
  pdf::CosDictionary fonts = resolved_copy(document, resources.get("Font"));
  std::uint64_t candidates = 0, repaired = 0;
  // Replacements are gathered first because the font dictionary is being iterated; they are set
  // after the loop.
  std::vector<std::pair<std::string, pdf::CosObject>> replaced;
  for (const auto& entry : fonts.entries()) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* font = pdf::resolve_to_dictionary(document, &entry.value, holder);
    if (font == nullptr) continue;
    const auto base = pdf::dict_get_name(*font, "BaseFont");
    if (!base || base->find("THSarabunPSK") == std::string_view::npos) continue;
    // Each font whose name contains the family name counts, even one that the exact test below
    // turns away. The 65th stops the whole operation.
    if (++candidates > thai_font_limit) {
      return std::unexpected(refuse("too many legacy Thai font maps to repair safely; the page was left unchanged"));
    }
    if (!legacy_thai_name(*base)) continue;
    auto map = repaired_thai_map(document, *font);
    if (!map) return std::unexpected(std::move(map.error()));
    if (!*map) continue;
    // The map and the font become new objects, and only this page's resources point to them, so
    // other users of the old font object aren't affected.
    const pdf::CosObjectId map_id =
        pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream({}, **map)));
    pdf::CosDictionary copy = pdf::clone_dict_entries(*font);
    pdf::dict_set(copy, "ToUnicode", pdf::CosObject::reference(map_id.number, map_id.generation));
    const pdf::CosObjectId font_id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(copy)));
    replaced.emplace_back(entry.key, pdf::CosObject::reference(font_id.number, font_id.generation));
    ++repaired;
  }
  // With nothing repaired the page isn't stored again.
  if (repaired == 0) return 0;
  for (auto& [key, value] : replaced) pdf::dict_set(fonts, key, std::move(value));
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(fonts)));
  if (auto stored = set_object_entry(document, page->id, resources); !stored) return std::unexpected(stored.error());
  return repaired;
}


}  // namespace

// Removes those candidate names from the page's XObject resources that nothing drawn with these
// resources still uses. When some content can't be read, it succeeds without removing anything.
std::expected<void, EditError> drop_undrawn_xobjects(pdf::CosDocument& document, std::uint64_t page_index,
                                                    const std::set<std::string>& candidates) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const content::JoinedContent joined = read_content_parts(*parts);
  const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
  // A skipped stretch could hold a Do for one of the candidates, so nothing is removed.
  if (parsed.skipped > 0) return {};
  std::set<std::string> drawn;
  // A `Do` given more than its one name draws by the first for some readers
  // and by the last for others: every name it is given stays drawn.
  const auto collect = [&](std::span<const ContentOperation> operations) {
    for (const ContentOperation& op : operations) {
      if (op.op != "Do") continue;
      for (const pdf::CosObject& operand : op.operands) {
        if (const pdf::CosName* name = operand.as_name()) drawn.insert(name->bytes);
      }
    }
  };
  collect(parsed.operations);
  pdf::CosDictionary resources = resolved_copy(document, page->dictionary.get("Resources"));
  pdf::CosDictionary xobjects = resolved_copy(document, resources.get("XObject"));
  // A form without resources of its own draws with the page's.
  for (const auto& entry : xobjects.entries()) {
    const pdf::SharedObject form = pdf::resolve_object(document, entry.value);
    const pdf::CosStream* stream = form ? form->as_stream() : nullptr;
    // A form with its own Resources looks its names up there, so its Do operators say nothing
    // about the page's names.
    if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form" ||
        stream->dict.get("Resources") != nullptr) {
      continue;
    }
    auto data = pdf::decode_stream_whole(*stream, decode_allowance);
    // An undecodable form might draw a candidate, so everything is kept.
    if (!data) return {};
    collect(content::parse_content(*data, {}).operations);
  }
  bool dropped = false;
  for (const std::string& name : candidates) {
    if (!drawn.contains(name) && pdf::dict_remove(xobjects, name)) dropped = true;
  }
  // The page is stored only if an entry was really removed.
  if (!dropped) return {};
  pdf::dict_set(resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
  if (auto stored = set_object_entry(document, page->id, resources); !stored) return std::unexpected(stored.error());
  return {};
}

// Each set mixes codes that still give the layout's Thai character, such as 0x00D9 for U+0E04,
// with codes that give another value, such as 0x00D6 for 0x000F where the layout has U+0E01. The
// reference stays valid for the life of the program.
const std::array<LegacyThaiFingerprint, 3>& legacy_thai_fingerprints() {
  static const std::array<LegacyThaiFingerprint, 3> prints = {{
      {{{{0x00D9, 0x0E04}, {0x00E2, 0x0E0D}, {0x00FA, 0x0E25}, {0x0100, 0x0E2B}, {0x0102, 0x0E2D}, {0x0164, 0x0E4C},
         {0x0166, 0x0E31}, {0x0168, 0x0E47}, {0x00D6, 0x000F}, {0x00F0, 0x0029}, {0x00F8, 0x0023}, {0x0105, 0x003E},
         {0x0107, 0x0040}, {0x0109, 0x003E}, {0x0111, 0x004E}, {0x0160, 0x004E}, {0x0161, 0x004F}}},
       0x0032},
      {{{{0x00D9, 0x0E04}, {0x0100, 0x0E2B}, {0x0102, 0x0E2D}, {0x0129, 0x0E58}, {0x015B, 0x0E48}, {0x0164, 0x0E4C},
         {0x0166, 0x0E31}, {0x0168, 0x0E47}, {0x00D6, 0x000F}, {0x00E2, 0x000F}, {0x00F0, 0x0027}, {0x00F8, 0x002F},
         {0x00FA, 0x0031}, {0x0109, 0x0042}, {0x0111, 0x004E}, {0x0160, 0x004E}, {0x0161, 0x004F}}},
       0x0032},
      {{{{0x00D9, 0x0E04}, {0x00E2, 0x0E0D}, {0x00E8, 0x0E13}, {0x00EA, 0x0E15}, {0x00EC, 0x0E17}, {0x00F3, 0x0E1E},
         {0x00FA, 0x0E25}, {0x0100, 0x0E2B}, {0x0102, 0x0E2D}, {0x0164, 0x0E4C}, {0x00D6, 0x000F}, {0x00F0, 0x0021},
         {0x00F8, 0x0031}, {0x0107, 0x0040}, {0x0111, 0x004E}, {0x0160, 0x004E}, {0x0161, 0x004F}}},
       0x0030},
  }};
  return prints;
}

std::expected<GroupedTextReport, EditError> prepare_grouped_text(pdf::CosDocument& document, std::uint64_t page_index) {
  // All edits and notices go to this copy, and every early error return discards it.
  pdf::CosDocument working = document;
  GroupedTextReport report;
  // Created once outside the loop, so repeated sweeps can't renew the allowance.
  pdf::DecodeBudget budget = pdf::new_decode_budget(decode_allowance, std::numeric_limits<std::uint64_t>::max());
  std::uint64_t editing_left = editing_allowance;
  // Counts attempts over all sweeps, including those that end with the form left as it is.
  std::uint64_t counted = 0;
  // Forms found to show no text. Their further placements, in this sweep or a later one, are
  // passed over without a new scan.
  std::set<pdf::CosObjectId> skip;
  std::optional<SweepCarry> carry;
  // The resource names of flattened forms, which are the candidates for removal at the end.
  std::set<std::string> drawn_into_page;
  const auto remove_message = [&](const std::string& text) {
    if (auto it = std::find(report.left_intact.begin(), report.left_intact.end(), text); it != report.left_intact.end()) {
      report.left_intact.erase(it);
    }
  };

  // Each sweep opens one level of nesting. The last one only reports what is still grouped, and
  // the loop ends sooner once a sweep replaces nothing.
  for (std::uint64_t sweep = 0; sweep < grouped_sweep_limit; ++sweep) {
    // 1.
    auto page = page_for_edit(working, page_index);
    if (!page) return std::unexpected(std::move(page.error()));
    auto parts = read_page_content(working, page->dictionary);
    if (!parts) return std::unexpected(std::move(parts.error()));
    if (std::any_of(parts->begin(), parts->end(), [](const ContentPart& p) { return p.state != ContentPartState::Intact; })) {
      return std::unexpected(refuse("the page has a missing or unreadable content stream"));
    }
    const content::JoinedContent joined = read_content_parts(*parts);
    const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
    if (parsed.skipped > 0) return std::unexpected(refuse("the page has unreadable content; grouped text was left unchanged"));
    const std::vector<ContentOperation>& operations = parsed.operations;
    // 2.
    const bool continuing = carry && carry->expected_count == operations.size();
    std::vector<Deferred> deferred = continuing ? carry->deferred : std::vector<Deferred>();
    // Later sweeps take up the operations the previous one brought in; the others were judged
    // before.
    const auto candidate = [&](std::uint64_t index) {
      if (!continuing) return true;
      return std::any_of(carry->ranges.begin(), carry->ranges.end(),
                         [&](const auto& r) { return index >= r.first && index < r.second; });
    };
    // 3 and 4.
    pdf::CosDictionary resources = resolved_copy(working, page->dictionary.get("Resources"));
    const std::optional<pdf::CosObject> group = page_group_colour_space(working, page->dictionary);
    auto placements = list_image_placements(working, page_index);
    if (!placements) return std::unexpected(std::move(placements.error()));
    // Ordered by operation index, so forms are handled in drawing order, and a second placement
    // with the same index is ignored.
    std::map<std::uint64_t, ImagePlacement> forms;
    for (ImagePlacement& p : *placements) {
      if (p.is_form) forms.try_emplace(p.operation_index, std::move(p));
    }
    // 5.
    std::vector<Deferred> next_deferred;
    std::map<std::uint64_t, std::vector<ContentOperation>> replaced;
    std::set<pdf::CosObjectId> failed, flattened;
    bool tagged_accepted = false;
    std::optional<std::int64_t> struct_parents;
    std::optional<pdf::CosObjectId> tagged_form;
    // Read in each sweep, so a number taken over from a form in one sweep blocks tagged forms in
    // the next.
    const bool page_tagged = page->dictionary.get("StructParents") != nullptr;
    for (auto& [index, placement] : forms) {
      const std::string& name = placement.resource_name;
      // a.
      if (placement.xobject_id && skip.contains(*placement.xobject_id)) continue;
      // b.
      bool retried = false;
      if (!candidate(index)) {
        const auto it = std::find_if(deferred.begin(), deferred.end(), [&](const Deferred& d) { return d.index == index; });
        if (it == deferred.end()) continue;
        Deferred taken = std::move(*it);
        deferred.erase(it);
        if (sweep == grouped_sweep_limit - 1) {
          next_deferred.push_back(std::move(taken));
          continue;
        }
        // d.
        const ContentOperation& draw = operations[index];
        const pdf::CosDictionary xobjects = resolved_copy(working, resources.get("XObject"));
        const pdf::CosObject* entry = !draw.operands.empty() && draw.operands.back().as_name()
                                          ? xobjects.get(draw.operands.back().as_name()->bytes)
                                          : nullptr;
        const pdf::SharedObject form = entry ? pdf::resolve_object(working, *entry) : nullptr;
        const pdf::CosStream* stream = form ? form->as_stream() : nullptr;
        pdf::SharedObject form_resources_holder;
        const pdf::CosDictionary* form_resources =
            stream ? pdf::resolve_to_dictionary(working, stream->dict.get("Resources"), form_resources_holder) : nullptr;
        if (form_resources == nullptr || !resources_already_on_page(working, *form_resources, resources)) {
          next_deferred.push_back(std::move(taken));
          continue;
        }
        remove_message(taken.message);
        retried = true;
      }
      // c.
      if (!retried) {
        // Going over the limit fails the whole call and doesn't just leave the remaining forms
        // grouped.
        if (counted + 1 > grouped_placement_limit) {
          return std::unexpected(
              refuse("too many grouped text placements on this page (limit 64); the page was left unchanged"));
        }
        ++counted;
      }
      // e and f.
      auto ungrouped = ungroup_artwork(working, resources, operations, index, group ? &*group : nullptr,
                                       placement.matrix, budget);
      if (!ungrouped) {
        // A refusal is recorded for the report and the other forms go on.
        report.left_intact.push_back(fmt::format("{}: {}", name, ungrouped.error().text()));
        continue;
      }
      // g to i.
      TextStatus status = TextStatus::Unchecked;
      {
        const pdf::CosDictionary xobjects = resolved_copy(working, resources.get("XObject"));
        const pdf::CosObject* entry = xobjects.get(name);
        const pdf::SharedObject form = entry ? pdf::resolve_object(working, *entry) : nullptr;
        if (form && form->as_stream()) {
          FormTextScan scan(working, budget);
          // Seeds the path with the form itself, so that drawing itself directly is noticed.
          if (placement.xobject_id) scan.path_.push_back(*placement.xobject_id);
          status = scan.scan(*form->as_stream(), resources, 0);
        }
      }
      // Artwork without text stays grouped and isn't reported.
      if (status == TextStatus::NoText) {
        if (placement.xobject_id) skip.insert(*placement.xobject_id);
        continue;
      }
      if (status == TextStatus::Unchecked) {
        report.left_intact.push_back(fmt::format("{}: it draws recursive forms, or nested content that can't be checked", name));
        continue;
      }
      // Tested after the text scan, so only forms that do show text are reported as too deep.
      if (sweep == grouped_sweep_limit - 1) {
        report.left_intact.push_back(
            fmt::format("{}: its text is grouped more than {} levels deep", name, grouped_nesting_limit));
        continue;
      }
      // j.
      if (ungrouped->tagged) {
        // A page has room for one StructParents number. A second tagged form, or a page with a
        // number of its own, would need two, so the form stays grouped.
        if (tagged_accepted || page_tagged) {
          report.left_intact.push_back(
              fmt::format("{}: it is tagged content, and the page's structure already links other content", name));
          continue;
        }
        tagged_accepted = true;
        struct_parents = *ungrouped->tagged;
        tagged_form = placement.xobject_id;
      }
      // k.
      const pdf::ByteBuffer bytes = content::write_content(ungrouped->operations);
      // Checked against what the earlier placements left over, and the excess fails the whole
      // call.
      if (bytes.size() > editing_left) {
        return std::unexpected(refuse("grouped page content exceeds the 16 MiB editing budget; the page was left unchanged"));
      }
      editing_left -= bytes.size();
      // l.
      if (!ungrouped->pattern_copies.empty()) {
        // The copied patterns become objects of the document, and the merged resources get
        // references to them under the names given with the copies.
        pdf::CosDictionary patterns = resolved_copy(working, ungrouped->resources.get("Pattern"));
        for (auto& [pattern, object] : ungrouped->pattern_copies) {
          const pdf::CosObjectId id = pdf::add_new_object(working, std::move(object));
          pdf::dict_set(patterns, pattern, pdf::CosObject::reference(id.number, id.generation));
        }
        pdf::dict_set(ungrouped->resources, "Pattern", pdf::CosObject::dictionary(std::move(patterns)));
      }
      // m.
      resources = std::move(ungrouped->resources);
      replaced.emplace(index, std::move(ungrouped->operations));
      drawn_into_page.insert(name);
      ++report.prepared;
      if (placement.xobject_id) flattened.insert(*placement.xobject_id);
    }
    // 6 and 7.
    for (const pdf::CosObjectId& id : failed) {
      if (!flattened.contains(id)) skip.insert(id);
    }
    // Without a replacement the page is as this sweep found it, and another sweep would bring
    // nothing new.
    if (replaced.empty()) break;
    // 8.
    SweepCarry next;
    // Gives the position an operation has after all the replacements. If 5 operations replace the
    // one at 3 and 2 replace the one at 10, then 3 stays 3, 10 becomes 14 and 20 becomes 25.
    const auto shifted = [&](std::uint64_t at) {
      // The index moved by (m - 1) for every replacement before it.
      std::int64_t s = 0;
      for (const auto& [index, ops] : replaced) {
        // A replacement at the position itself doesn't count, so its own growth doesn't move its
        // start.
        if (index >= at) break;
        // The clamps keep the signed sum from overflowing.
        s = std::clamp<std::int64_t>(s + static_cast<std::int64_t>(ops.size()) - 1, -(std::int64_t{1} << 62),
                                     std::int64_t{1} << 62);
      }
      const std::int64_t moved = static_cast<std::int64_t>(std::min<std::uint64_t>(at, std::uint64_t{1} << 62)) + s;
      return static_cast<std::uint64_t>(std::max<std::int64_t>(moved, 0));
    };
    // With the same numbers the ranges are 3 up to 8 and 14 up to 16, with the end left out.
    for (const auto& [index, ops] : replaced) {
      const std::uint64_t start = shifted(index);
      next.ranges.emplace_back(start, saturating_add(start, ops.size()));
    }
    for (Deferred& d : next_deferred) next.deferred.push_back(Deferred{shifted(d.index), d.message});
    {
      // A page of 30 operations would then be expected to have 30 + 4 + 1 = 35.
      std::int64_t total = static_cast<std::int64_t>(operations.size());
      for (const auto& [index, ops] : replaced) total += static_cast<std::int64_t>(ops.size()) - 1;
      next.expected_count = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0));
    }
    carry = std::move(next);
    // 9.
    std::vector<ContentReplacement> splices;
    for (const auto& [index, ops] : replaced) {
      const ContentOperation& op = operations[index];
      pdf::ByteBuffer bytes;
      // The old operation may have touched the token before it, as in "Q/F Do". Without the
      // newline, a replacement that starts with "q" would turn this into "Qq".
      if (op.start > 0 && !is_content_white(joined.bytes[op.start - 1])) bytes.push_back('\n');
      const pdf::ByteBuffer written = content::write_content(ops);
      bytes.insert(bytes.end(), written.begin(), written.end());
      // All offsets refer to the joined bytes as read, so the splices are handed over together and
      // not applied one by one.
      splices.push_back({op.start, op.end, std::move(bytes)});
    }
    auto contents = write_page_content_checked(working, *parts, apply_content_replacements(joined, std::move(splices)));
    if (!contents) return std::unexpected(std::move(contents.error()));
    // 10.
    const pdf::SharedObject object = pdf::get_object(working, page->id.number, page->id.generation);
    pdf::CosObject copy = pdf::clone_object(*object);
    pdf::CosDictionary* dict = copy.as_dictionary();
    if (dict == nullptr) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(page->id)));
    // Contents and Resources go into the same page object, so the new content isn't stored without
    // the names it uses.
    pdf::dict_set(*dict, "Contents", std::move(*contents));
    pdf::dict_set(*dict, "Resources", pdf::CosObject::dictionary(resources));
    // The page takes over the form's number, under which the structure's parent tree lists the
    // marks that now stand in the page content.
    if (tagged_accepted && struct_parents) pdf::dict_set(*dict, "StructParents", pdf::CosObject::integer(*struct_parents));
    if (auto stored = pdf::replace_object(working, page->id.number, page->id.generation, std::move(copy)); !stored) {
      return std::unexpected(EditError::from_pdf(std::move(stored.error())));
    }
    // 11.
    if (tagged_accepted && tagged_form) retarget_structure(working, page->id, *tagged_form);
  }
  if (report.prepared > 0) {
    // This waits until the sweeps are done, because a flattened form can still be drawn elsewhere
    // on the page. Names that are still drawn are kept.
    if (auto dropped = drop_undrawn_xobjects(working, page_index, drawn_into_page); !dropped) {
      return std::unexpected(std::move(dropped.error()));
    }
  }
  // The same form can be refused at several placements or in several sweeps; sorting brings equal
  // messages together so that one of each remains.
  std::sort(report.left_intact.begin(), report.left_intact.end());
  report.left_intact.erase(std::unique(report.left_intact.begin(), report.left_intact.end()), report.left_intact.end());

  // Runs after the flattening, so fonts that the forms brought into the page's resources are
  // looked at as well.
  auto repaired = repair_legacy_thai_maps(working, page_index);
  if (!repaired) return std::unexpected(std::move(repaired.error()));
  report.repaired_fonts = *repaired;
  // The document isn't assigned, and the messages about forms left intact reach the caller only
  // through the report.
  if (report.prepared == 0 && report.repaired_fonts == 0) return report;
  if (report.repaired_fonts > 0) {
    pdf::add_document_notice(working, fmt::format("Recovered the damaged legacy THSarabunPSK Thai character map in {} page "
                                                  "font(s); original glyph programs were preserved",
                                                  report.repaired_fonts));
  }
  for (const std::string& text : report.left_intact) pdf::add_document_notice(working, "Grouped text left intact: " + text);
  if (report.prepared > 0) {
    pdf::add_document_notice(working, fmt::format("Prepared {} grouped text placement(s) on page {} for direct "
                                                  "source-text editing",
                                                  report.prepared, page_index + 1));
  }
  // The one place where the caller's document changes, reached after every step that can fail has
  // succeeded.
  document = std::move(working);
  return report;
}

}  // namespace varnosta::edit
