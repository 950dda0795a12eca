// Which glyphs of which Type 3 fonts the remaining content of a document
// still shows, and the removal of every other glyph procedure.
#include "annot/info.hpp"
#include "base/utf8.hpp"
#include "content/joined_content.hpp"
#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/cleanup.hpp"
#include "redact/interp.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include <fmt/format.h>

#include <deque>
#include <limits>

namespace varnosta::redact {

namespace {

using content::ContentOperation;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// The ceiling handed to the decoder for each referenced stream on its own; 268435456 is 2^28, or
// 256 MiB. It is not a total: a document with many large forms can decode more than this in sum.
constexpr std::uint64_t referenced_stream_limit = 268435456;
// Caps the forms marked visited in two separate walks: the one through the page-tree resources,
// and the one that starts anew for each font's own resources. Going past it fails the cleanup
// instead of leaving the rest unread.
constexpr std::size_t max_form_references = 1000000;
// Counts levels of forms below a font's resources. The forms the font names itself are at depth 0,
// so depth 64 is still accepted and 65 is refused.
constexpr std::uint64_t max_font_form_depth = 64;

RedactionError refusal(std::string_view text) { return RedactionError(std::string(text)); }
RedactionError cleanup_refusal(std::string_view what) {
  return RedactionError(fmt::format("redaction could not establish safe Type 3 font cleanup: {}", what));
}

// Returns null when there are no operands or the last one is not a name, so `0.5 scn` gives null
// and `/P1 scn` gives P1. The pointer leads into the operation's own operand and must not outlive
// it.
const std::string* last_name(const ContentOperation& op) {
  if (op.operands.empty()) return nullptr;
  const auto* n = op.operands.back().as_name();
  return n != nullptr ? &n->bytes : nullptr;
}

// Filter parameters may themselves be references, so they are resolved against the document before
// the decoder, which gets only the stream, sees them.
pdf::PdfResult<pdf::ByteBuffer> decode_referenced(const pdf::CosDocument& document,
                                                  const pdf::CosStream& stream) {
  return pdf::decode_stream(pdf::stream_with_resolved_parameters(document, stream),
                            referenced_stream_limit);
}

// The subdictionaries that the inspection of one content looks names up in.
struct ContentResources {
  CosDictionary fonts;
  CosDictionary ext_gstates;
  CosDictionary xobjects;
  CosDictionary patterns;
};

// The lookup tables are taken once per content, before its first operation, so a content with
// thousands of operators does not resolve the same subdictionaries again for each one.
ContentResources content_resources(const pdf::CosDocument& document, const CosDictionary& resources) {
  return {resource_subdictionary(document, resources, "Font"),
          resource_subdictionary(document, resources, "ExtGState"),
          resource_subdictionary(document, resources, "XObject"),
          resource_subdictionary(document, resources, "Pattern")};
}

using WatchedFonts = std::unordered_map<CosObjectId, fonts::CodeSpace, pdf::CosObjectIdHash>;

// Returns the identity of a font worth tracking, or nothing. A watched font is accepted by its
// reference alone, whatever its Subtype; a font outside that map must resolve to a Type3
// dictionary. A font written directly into the dictionary has no object id to report under, so it
// also yields nothing.
std::optional<CosObjectId> font_of_name(const pdf::CosDocument& document, const CosDictionary& fonts,
                                        std::string_view name, const WatchedFonts* watched = nullptr) {
  const CosObject* entry = fonts.get(name);
  const CosObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
  if (ref == nullptr) return std::nullopt;
  if (watched != nullptr && watched->contains(*ref)) return *ref;
  pdf::SharedObject holder;
  const CosDictionary* dict = pdf::resolve_to_dictionary(document, entry, holder);
  if (dict == nullptr || pdf::dict_get_name(*dict, "Subtype") != "Type3") return std::nullopt;
  return *ref;
}

// The Type 3 font that a gs operation's ExtGState Font array names.
std::optional<CosObjectId> ext_gstate_type3_font(const pdf::CosDocument& document,
                                                 const CosDictionary& ext_gstates,
                                                 std::string_view name, const WatchedFonts& watched) {
  pdf::SharedObject holder;
  const CosDictionary* g = pdf::resolve_to_dictionary(document, ext_gstates.get(name), holder);
  if (g == nullptr || g->get("Font") == nullptr) return std::nullopt;
  pdf::SharedObject array_holder = pdf::resolve_object(document, *g->get("Font"));
  const auto* array = array_holder->as_array();
  if (array == nullptr || array->empty()) return std::nullopt;
  const CosObjectId* ref = (*array)[0].as_reference();
  if (ref == nullptr) return std::nullopt;
  if (watched.contains(*ref)) return *ref;
  pdf::SharedObject font_holder;
  const CosDictionary* font = pdf::resolve_to_dictionary(document, &(*array)[0], font_holder);
  if (font == nullptr || pdf::dict_get_name(*font, "Subtype") != "Type3") return std::nullopt;
  return *ref;
}

// The codes a watched font shows, split in its code space.
void record_watched_codes(InspectionContext& context, std::optional<CosObjectId> font, std::string_view bytes) {
  if (!font) return;
  const auto watched = context.watched.find(*font);
  if (watched == context.watched.end()) return;
  std::unordered_set<std::uint32_t>& codes = context.shown[*font];
  for (const fonts::CharCode& code : fonts::split_char_codes(watched->second, bytes)) codes.insert(code.code);
}

// Feeds both records from one string. Each half ignores a font it does not know, so a font can be
// in the name tables, among the watched fonts, in both or in neither.
void record_shown(InspectionContext& context, std::optional<CosObjectId> font, std::string_view bytes) {
  record_shown_codes(context.tables, context.used, font, bytes);
  record_watched_codes(context, font, bytes);
}

// Keeps `font` in step with the content and records strings under it. `font` is the caller's
// variable, which the caller also saves and restores at q and Q, so changes made here last until
// the matching Q.
void track_text_operation(InspectionContext& context, const ContentResources& resources,
                          const ContentOperation& op, std::optional<CosObjectId>& font) {
  const auto& v = op.operands;
  if (op.op == "Tf") {
    // The name is the operand before the size: in `/F1 12 Tf` there are two operands and the name
    // is at index 2 - 2 = 0. Counting from the end still finds it if stray operands come before.
    if (v.size() >= 2) {
      if (const auto* name = v[v.size() - 2].as_name()) {
        // The assignment happens even when the lookup finds nothing. Selecting an ordinary font
        // thus clears the tracked one, and the strings that follow are not charged to the Type 3
        // font chosen earlier.
        font = font_of_name(context.document, resources.fonts, name->bytes, &context.watched);
        if (font) context.selected.insert(*font);
      }
    }
  } else if (op.op == "gs") {
    if (const std::string* name = last_name(op)) {
      // A graphics state without a usable Font leaves the current font as it is, unlike Tf,
      // because gs changes only the parameters that its dictionary holds.
      if (auto f = ext_gstate_type3_font(context.document, resources.ext_gstates, *name, context.watched)) {
        font = f;
        context.selected.insert(*f);
      }
    }
  } else if (op.op == "Tj" || op.op == "'" || op.op == "\"") {
    // The string is the last operand in all three forms. The double quote operator puts word and
    // character spacing before it, so taking the first operand would read a number.
    if (!v.empty()) {
      if (const auto* s = v.back().as_string()) record_shown(context, font, s->bytes);
    }
  } else if (op.op == "TJ") {
    if (!v.empty()) {
      if (const auto* array = v.back().as_array()) {
        // The array mixes strings with numbers that move the text position. Only the strings show
        // glyphs, so `[(A) -120 (B)]` records A and B.
        for (const auto& e : *array) {
          if (const auto* s = e.as_string()) record_shown(context, font, s->bytes);
        }
      }
    }
  }
}

// The glyph procedures of a Type 3 font without resources name those of the
// content that shows their glyphs: what they show there (another Type 3
// font's glyphs, say) is that content's too.
std::expected<void, RedactionError> inspect_shown_procedures(
    InspectionContext& context, const ContentOperation& op, std::optional<CosObjectId> font,
    const CosDictionary& resources, CosObjectId owner, std::uint64_t depth) {
  if (!font || op.operands.empty()) return {};
  // Must run after track_text_operation has updated the font for the same operation. Operators
  // that show no text end here, so the font object is not loaded for them.
  if (op.op != "Tj" && op.op != "TJ" && op.op != "'" && op.op != "\"") return {};
  const auto table = context.tables.find(*font);
  if (table == context.tables.end()) return {};
  pdf::SharedObject object = pdf::get_object(context.document, font->number, font->generation);
  const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  // A font with resources of its own is left out, since its procedures do not take their names
  // from the content that shows them.
  if (dict == nullptr || !is_type3_without_resources(context.document, *dict)) return {};
  const CosDictionary procedures =
      detail::read_resolved_dict_entry(context.document, *dict, "CharProcs");
  const auto inspect = [&](std::string_view bytes) -> std::expected<void, RedactionError> {
    for (const char c : bytes) {
      // The cast is needed because char may be signed: byte 0xE9 would otherwise become -23 and
      // index before the start of the table.
      const auto& name = table->second[static_cast<std::uint8_t>(c)];
      const CosObject* entry = name ? procedures.get(*name) : nullptr;
      const CosObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
      if (ref == nullptr) continue;
      // The showing content's resources and owner go along, so that names in the procedure are
      // looked up there. The procedure starts without a current font. Repeated letters cost
      // little: a second visit with the same stream, font and owner returns at once.
      if (auto r = inspect_referenced_stream(context, resources, owner, *ref, std::nullopt, depth);
          !r)
        return r;
    }
    return {};
  };
  const CosObject& shown = op.operands.back();
  if (const auto* array = op.op == "TJ" ? shown.as_array() : nullptr) {
    for (const auto& e : *array) {
      if (const auto* str = e.as_string()) {
        if (auto r = inspect(str->bytes); !r) return r;
      }
    }
  } else if (const auto* str = shown.as_string()) {
    return inspect(str->bytes);
  }
  return {};
}

}  // namespace

// Passes no watched fonts, so here the answer can only be a font whose Subtype is Type3.
std::optional<CosObjectId> type3_font_for_name(const pdf::CosDocument& document,
                                               const CosDictionary& resources,
                                               std::string_view name) {
  return font_of_name(document, resource_subdictionary(document, resources, "Font"), name);
}

// Turns each byte into a glyph name through the font's table and adds the name to the font's set.
// Fonts without a table are ignored, which is why the tables have to be filled before content is
// inspected.
void record_shown_codes(const GlyphNameTables& tables, UsedGlyphMap& used,
                        std::optional<CosObjectId> font, std::string_view bytes) {
  if (!font) return;
  auto table = tables.find(*font);
  if (table == tables.end()) return;
  NameSet* names = nullptr;
  for (const char c : bytes) {
    const auto& name = table->second[static_cast<std::uint8_t>(c)];
    if (!name) continue;
    // The entry is created only once a byte maps to a name. A font absent from `used` has
    // therefore shown no named glyph, even if strings were drawn with it, and the cleanup treats
    // it as wholly unused.
    if (names == nullptr) names = &used[*font];
    names->insert(*name);
  }
}

// Lists the streams of the normal, rollover and down appearances, for all their states and not
// just the one in force. The result is empty without an AP dictionary, and the same stream may be
// listed more than once.
std::vector<CosObjectId> annotation_appearance_streams(const pdf::CosDocument& document,
                                                       const CosObject& annotation) {
  std::vector<CosObjectId> ids;
  pdf::SharedObject holder;
  const CosDictionary* annot = pdf::resolve_to_dictionary(document, &annotation, holder);
  if (annot == nullptr || annot->get("AP") == nullptr) return ids;
  pdf::SharedObject ap_holder = pdf::resolve_object(document, *annot->get("AP"));
  const CosDictionary* ap = ap_holder->as_dictionary();
  if (ap == nullptr) return ids;
  for (std::string_view key : {"N", "R", "D"}) {
    const CosObject* value = ap->get(key);
    if (value == nullptr) continue;
    pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    // The resolved value is tested before the reference. An entry that refers to a dictionary of
    // states, such as /On and /Off, must add the streams of those states; testing the reference
    // first would list the dictionary's own id as if it were a stream.
    if (const CosDictionary* states = resolved->as_dictionary()) {
      for (const auto& entry : states->entries()) {
        if (const auto* ref = entry.value.as_reference()) ids.push_back(*ref);
      }
    } else if (const auto* ref = value->as_reference()) {
      ids.push_back(*ref);
    }
  }
  return ids;
}

// Maps the object number of a form to the object number of the hidden comment that leads to it.
// Two passes are needed: what is shown anywhere is known only after the last page, so the looks of
// hidden annotations are set aside and followed afterwards.
std::unordered_map<std::uint32_t, std::uint32_t> hidden_comment_appearances(
    const pdf::CosDocument& document, std::span<const content::PageEntry> pages) {
  constexpr std::int64_t hidden = 2;
  constexpr std::int64_t no_view = 32;
  // Forms followed down through forms' resources, at most this many.
  constexpr std::size_t most_forms = 65536;
  std::unordered_map<std::uint32_t, std::uint32_t> out;
  // What some shown annotation or a page may draw shows on the page. The
  // forms a page's resources name count as drawn, used or not.
  std::unordered_set<std::uint32_t> shown;
  std::size_t followed = 0;
  // Adds `start` and the forms its resources name, down to the last, to
  // `into`; the objects already there are not followed again.
  const auto reach = [&](const CosObjectId& start, const CosObject* resources, auto&& add) {
    std::vector<std::pair<CosObjectId, const CosObject*>> stack;
    // Keeps the loaded objects alive while `named` points into a form's dictionary.
    std::vector<pdf::SharedObject> held;
    // Object number 0 stands for a page's resources, which are no form and must not be added. A
    // real start that is already in the set has been followed before, so the walk ends there.
    if (start.number != 0 && !add(start)) return;
    stack.emplace_back(start, resources);
    while (!stack.empty() && followed < most_forms) {
      auto [at, named] = stack.back();
      stack.pop_back();
      ++followed;
      // A null pointer marks a form whose Resources are still to be read from the object. Only the
      // first stack entry can carry resources given by the caller; forms found on the way are
      // pushed with null.
      if (named == nullptr) {
        held.push_back(pdf::get_object(document, at.number, at.generation));
        const pdf::CosStream* form = held.back() ? held.back()->as_stream() : nullptr;
        if (form == nullptr) continue;
        named = form->dict.get("Resources");
      }
      const std::optional<CosDictionary> own = detail::resolve_resources_dict(document, named);
      if (!own) continue;
      pdf::SharedObject xobjects_holder;
      const CosDictionary* xobjects =
          pdf::resolve_to_dictionary(document, own->get("XObject"), xobjects_holder);
      if (xobjects == nullptr) continue;
      for (const auto& entry : xobjects->entries()) {
        const CosObjectId* ref = entry.value.as_reference();
        if (ref != nullptr && add(*ref)) stack.emplace_back(*ref, nullptr);
      }
    }
  };
  std::vector<std::pair<CosObjectId, std::uint32_t>> unseen_looks;
  for (const content::PageEntry& page : pages) {
    reach(CosObjectId{}, page.dictionary.get("Resources"),
          [&](const CosObjectId& id) { return shown.insert(id.number).second; });
    for (const CosObject& entry : read_page_annots(document, page.dictionary)) {
      pdf::SharedObject holder;
      const CosDictionary* annotation = pdf::resolve_to_dictionary(document, &entry, holder);
      if (annotation == nullptr) continue;
      // The flags are tested against 2 | 32 = 34. A value of 4 gives 0 and counts as shown, while
      // 36 gives 32 and counts as unseen. Widgets count as shown whatever their flags are.
      const bool unseen =
          (annot::read_annotation_flags(document, *annotation) & (hidden | no_view)) != 0 &&
          pdf::dict_get_name(*annotation, "Subtype") != "Widget";
      const CosObjectId* ref = entry.as_reference();
      for (const CosObjectId& look : annotation_appearance_streams(document, entry)) {
        if (unseen) {
          // An annotation written directly into the Annots array has no object number, so the
          // number of its appearance stream takes its place in the result.
          unseen_looks.emplace_back(look, ref != nullptr ? ref->number : look.number);
        } else {
          reach(look, nullptr,
                [&](const CosObjectId& id) { return shown.insert(id.number).second; });
        }
      }
    }
  }
  for (const auto& [look, comment] : unseen_looks) {
    // try_emplace keeps the first comment that reaches a form. When hidden comments 7 and 9 both
    // lead to form 12, in that order, the map holds 12 -> 7.
    reach(look, nullptr,
          [&, c = comment](const CosObjectId& id) { return out.try_emplace(id.number, c).second; });
  }
  // A form that a page or a shown annotation also reaches is still visible, so it cannot be
  // counted as hidden. This has to come last, when both sets are complete.
  std::erase_if(out, [&](const auto& form) { return shown.contains(form.first); });
  return out;
}

// Runs through one content in drawing order, with `font` as the only graphics state it follows.
// Patterns, soft masks, forms and glyph procedures are entered through inspect_referenced_stream,
// which calls back here one level deeper. `owner` names the object whose resources are in force,
// and the findings gather in `context`.
std::expected<void, RedactionError> inspect_glyph_usage(InspectionContext& context,
                                                        const std::vector<pdf::ByteBuffer>& parts,
                                                        CosObjectId owner,
                                                        const CosDictionary& resources,
                                                        std::optional<CosObjectId> current_font,
                                                        std::uint64_t depth) {
  // Depth starts at 0 for a page and grows by one for each stream entered. Visited keys stop exact
  // repeats; this bound stops long chains of different streams before they exhaust the call stack.
  if (depth > max_type3_inspection_depth) {
    return std::unexpected(refusal("redaction exceeded max depth inspecting Type 3 font content"));
  }
  const pdf::CosDocument& document = context.document;
  const ContentResources subs = content_resources(document, resources);
  // The parts are joined before reading because a page's content may be split between streams at
  // any token boundary: operands at the end of one part can belong to the operator that opens the
  // next.
  const content::JoinedContent joined = content::join_content_parts(parts);
  content::ContentLexer lexer = content::new_content_lexer(joined.bytes, {});
  std::vector<std::optional<CosObjectId>> font_stack;
  std::optional<CosObjectId> font = current_font;
  while (auto op = content::read_content_operation(lexer)) {
    const std::string& o = op->op;
    if (op->inline_image) continue;
    if (o == "q") {
      // The current font is part of the graphics state, so it is saved even when it is empty.
      // After `q /T3 1 Tf Q` the font is again the one from before q.
      font_stack.push_back(font);
    } else if (o == "Q") {
      // A Q without a matching q leaves the font unchanged; popping an empty stack would be
      // undefined.
      if (!font_stack.empty()) {
        font = font_stack.back();
        font_stack.pop_back();
      }
    } else if (o == "SCN" || o == "scn") {
      const std::string* name = last_name(*op);
      if (name == nullptr) continue;
      const CosObject* entry = subs.patterns.get(*name);
      if (entry == nullptr || entry->as_reference() == nullptr) continue;
      // A pattern starts without the current font, since its content does not inherit the text
      // state of the place that paints with it. A shading pattern given as a plain dictionary is
      // no stream, and the call then returns without doing anything.
      if (auto r = inspect_referenced_stream(context, resources, owner, *entry->as_reference(),
                                             std::nullopt, depth);
          !r) {
        return r;
      }
    } else if (o == "gs") {
      // One gs can both select a font and set a soft mask. The font is handled first, because the
      // steps below leave this operation early when there is no mask group to follow.
      track_text_operation(context, subs, *op, font);
      const std::string* name = last_name(*op);
      if (name == nullptr) continue;
      pdf::SharedObject holder;
      const CosDictionary* g = pdf::resolve_to_dictionary(document, subs.ext_gstates.get(*name), holder);
      if (g == nullptr) continue;
      pdf::SharedObject mask_holder;
      const CosDictionary* mask = pdf::resolve_to_dictionary(document, g->get("SMask"), mask_holder);
      const CosObject* group = mask != nullptr ? mask->get("G") : nullptr;
      if (group == nullptr || group->as_reference() == nullptr) continue;
      if (auto r = inspect_referenced_stream(context, resources, owner, *group->as_reference(),
                                             std::nullopt, depth);
          !r) {
        return r;
      }
    } else if (o == "Do") {
      const std::string* name = last_name(*op);
      if (name == nullptr) continue;
      const CosObject* entry = subs.xobjects.get(*name);
      const CosObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
      if (ref == nullptr) continue;
      pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      // Image XObjects hold samples and no operators, so only forms are entered.
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
      // The current font goes along, because a form begins with the graphics state in force at Do
      // and may show text without a Tf of its own. Without it those glyphs would look unused and
      // be removed.
      if (auto r = inspect_referenced_stream(context, resources, owner, *ref, font, depth); !r) return r;
    } else {
      // Tracking comes before the look at the procedures, although one operation never needs both
      // a font change and a string: this order keeps the recorded names and the procedures entered
      // under the same font.
      track_text_operation(context, subs, *op, font);
      if (auto r = inspect_shown_procedures(context, *op, font, resources, owner, depth); !r)
        return r;
    }
  }
  // Bytes the lexer could not read might hold a Tj or a Do. A glyph shown there would be missing
  // from the record and later deleted, so the inspection fails instead of going on with an
  // incomplete answer.
  if (lexer.skipped != 0 || lexer.uncertain_inline_images != 0) {
    return std::unexpected(refusal("redaction could not fully inspect content stream syntax"));
  }
  return {};
}

// Enters one stream and returns without error if the object is missing or is not a stream.
// Resources of its own take precedence; otherwise the names are looked up in the resources of the
// content that uses it.
std::expected<void, RedactionError> inspect_referenced_stream(
    InspectionContext& context, const CosDictionary& inherited_resources,
    CosObjectId inherited_owner, CosObjectId id, std::optional<CosObjectId> current_font,
    std::uint64_t depth) {
  const pdf::CosDocument& document = context.document;
  pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr) return {};
  std::optional<CosDictionary> own = detail::resolve_resources_dict(document, stream->dict.get("Resources"));
  // The owner identifies the resources in force, so it changes to this stream only when the stream
  // brings its own.
  const CosObjectId owner = own ? id : inherited_owner;
  // The same stream can show different glyphs under another starting font or other inherited
  // resources, so both are part of the key. A form without resources drawn from two pages is read
  // twice, once per owner; with its own resources and the same font it is read once. Inserting
  // before the content is read also ends cycles.
  if (!context.visited.insert(VisitKey{id, current_font, owner}).second) return {};
  // Records the id without font or owner. The final pass over the collected forms needs to know
  // only whether a form was read at all.
  context.visited_streams.insert(id);
  auto decoded = decode_referenced(document, *stream);
  if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
  const std::vector<pdf::ByteBuffer> parts{std::move(*decoded)};
  return inspect_glyph_usage(context, parts, owner, own ? *own : inherited_resources, current_font,
                             depth + 1);
}

// Reads the object afresh at each call, so it sees resources rewritten since the last one. Gives
// nothing when the object is missing or is no dictionary or stream.
std::optional<CosDictionary> resources_of_object(const pdf::CosDocument& document, CosObjectId id) {
  pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  return detail::resolve_resources_dict(document, dict->get("Resources"));
}

namespace {

// The four base encodings by code, as ISO 32000-1 Annex D gives them.
struct BaseEncodingTables {
  std::array<const char*, 256> standard{};
  std::array<const char*, 256> mac_roman{};
  std::array<const char*, 256> win_ansi{};
  std::array<const char*, 256> mac_expert{};
  // The names the tables point to, each ended by a NUL: the renderer's
  // names are views into one block of characters, not C strings.
  std::deque<std::string> names;
  BaseEncodingTables() {
    namespace ti = tovrin::interpret;
    for (int c = 0; c < 256; ++c) {
      const auto code = static_cast<std::uint8_t>(c);
      auto keep = [this](std::optional<std::string_view> n) -> const char* {
        return n ? names.emplace_back(*n).c_str() : nullptr;
      };
      standard[c] = keep(ti::standard_encoding_name(code));
      mac_roman[c] = keep(ti::builtin_encoding_lookup_a(code));
      mac_expert[c] = keep(ti::mac_expert_encoding_name(code));
      // The renderer's reading fills WinAnsi's unused codes with bullet;
      // the table itself has it at 0x95 alone.
      auto win = ti::builtin_encoding_lookup_c(code);
      // Unused codes get null, so they map to no glyph name at all. With bullet kept there,
      // showing such a code would mark a glyph called bullet as used and keep its procedure.
      win_ansi[c] = (win && (*win != "bullet" || code == 0x95)) ? keep(win) : nullptr;
    }
  }
};

const BaseEncodingTables& base_tables() {
  // Built at the first use and kept until the program ends, which lets base_encoding_table hand
  // out pointers. The object is constructed in place and never copied; a copy's tables would still
  // point into the names of the original.
  static const BaseEncodingTables tables;
  return tables;
}

struct FontEntry {
  CosObjectId id;
  CosDictionary dict;
};

// The Type 3 fonts of the document's resources, in the order found.
struct Type3FontSet {
  std::vector<FontEntry> fonts;
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> ids;
};

// Ignores values that are not Type 3 fonts and fonts already registered, so each font is cleaned
// once however many resources name it.
std::expected<void, RedactionError> register_type3_font(const pdf::CosDocument& document,
                                                        Type3FontSet& set, const CosObject& value) {
  pdf::SharedObject holder;
  const CosDictionary* dict = pdf::resolve_to_dictionary(document, &value, holder);
  if (dict == nullptr || pdf::dict_get_name(*dict, "Subtype") != "Type3") return {};
  const CosObjectId* ref = value.as_reference();
  // The cleanup rewrites a font by its object id, so a direct one cannot be handled. Direct fonts
  // in Font dictionaries have been lifted into objects by then; one written directly into an
  // ExtGState Font array still ends here.
  if (ref == nullptr) return std::unexpected(cleanup_refusal("a Type 3 font is not an indirect object"));
  if (set.ids.insert(*ref).second) set.fonts.push_back({*ref, *dict});
  return {};
}

std::optional<CosObject> extgstate_font_reference(const pdf::CosDocument& document, const CosObject& entry) {
  pdf::SharedObject holder;
  const CosDictionary* g = pdf::resolve_to_dictionary(document, &entry, holder);
  if (g == nullptr || g->get("Font") == nullptr) return std::nullopt;
  pdf::SharedObject array_holder = pdf::resolve_object(document, *g->get("Font"));
  const auto* array = array_holder->as_array();
  if (array == nullptr || array->empty()) return std::nullopt;
  // Returns the element unresolved, since register_type3_font needs the reference itself and not
  // the dictionary behind it.
  return (*array)[0];
}

// Looks in both places a font can be named from: the Font subdictionary, used by Tf, and the Font
// arrays of graphics states, used by gs.
std::expected<void, RedactionError> collect_type3_fonts(const pdf::CosDocument& document,
                                                        const CosDictionary& resources,
                                                        Type3FontSet& set) {
  const CosDictionary listed1 = resource_subdictionary(document, resources, "Font");
  for (const auto& entry : listed1.entries()) {
    if (auto r = register_type3_font(document, set, entry.value); !r) return r;
  }
  const CosDictionary listed2 = resource_subdictionary(document, resources, "ExtGState");
  for (const auto& entry : listed2.entries()) {
    if (auto first = extgstate_font_reference(document, entry.value)) {
      if (auto r = register_type3_font(document, set, *first); !r) return r;
    }
  }
  return {};
}

}  // namespace

// Builds the map from code to glyph name: names in Differences win, and the base encoding fills
// the codes they leave open. A code that neither names stays empty. An unreadable Encoding is an
// error, because guessing the names could make a used glyph look unused.
std::expected<GlyphNameTable, RedactionError> glyph_name_table(const pdf::CosDocument& document,
                                                               const CosDictionary& font) {
  const CosObject* encoding = font.get("Encoding");
  if (encoding == nullptr) return std::unexpected(cleanup_refusal("missing Encoding"));
  pdf::SharedObject resolved = pdf::resolve_object(document, *encoding);
  // This base applies when the encoding is a dictionary without a BaseEncoding.
  std::string base = "StandardEncoding";
  GlyphNameTable differences;
  if (const auto* name = resolved->as_name()) {
    base = name->bytes;
  } else if (const CosDictionary* dict = resolved->as_dictionary()) {
    if (const CosObject* d = dict->get("Differences")) {
      pdf::SharedObject array_holder = pdf::resolve_object(document, *d);
      if (const auto* array = array_holder->as_array()) {
        std::uint64_t code = 0;
        for (const CosObject& element : *array) {
          pdf::SharedObject e = pdf::resolve_object(document, element);
          if (const auto* i = e->as_integer()) {
            // A number sets the code for the names after it: `[65 /a /b 200 /c]` gives 65 a, 66 b
            // and 200 c. A negative number becomes a huge unsigned one, so its names fall outside
            // the table and are dropped.
            code = static_cast<std::uint64_t>(*i);
          } else if (const auto* n = e->as_name()) {
            if (code <= 255) differences[code] = n->bytes;
            // Stops the counter at its largest value. After -1, which converts to that value, a
            // wrap to 0 would assign the following names to real codes from 0 upwards.
            if (code != std::numeric_limits<std::uint64_t>::max()) ++code;
          }
        }
      }
    }
    if (auto b = pdf::dict_get_name(*dict, "BaseEncoding")) base = std::string(*b);
  } else {
    return std::unexpected(cleanup_refusal("invalid Encoding object"));
  }
  const std::array<const char*, 256>* table = base_encoding_table(base);
  // An encoding name outside the four known ones fails the cleanup; falling back to another table
  // would attach the wrong names to codes.
  if (table == nullptr) {
    return std::unexpected(cleanup_refusal(
        fmt::format("unsupported BaseEncoding: {}", base::utf8_lossy(base))));
  }
  GlyphNameTable result;
  for (std::size_t c = 0; c < 256; ++c) {
    if (differences[c]) {
      result[c] = differences[c];
    } else if ((*table)[c] != nullptr) {
      result[c] = std::string((*table)[c]);
    }
  }
  return result;
}

namespace {

// Every entry of the Font subdictionary that refers to one of the fonts
// leaves it; the resources' Font key is set to what remains (a direct
// dictionary), or removed.
bool remove_font_references(const pdf::CosDocument& document, CosDictionary& resources,
                            const std::unordered_set<CosObjectId, pdf::CosObjectIdHash>& fonts) {
  if (resources.get("Font") == nullptr) return false;
  // This is a copy, so a Font dictionary shared by reference stays as it is. The result is written
  // into `resources` directly, and the caller decides whether to turn it into a shared object
  // again.
  CosDictionary sub = resource_subdictionary(document, resources, "Font");
  // The keys are gathered first because removing an entry while iterating over the same dictionary
  // would invalidate the iteration.
  std::vector<std::string> gone;
  for (const auto& entry : sub.entries()) {
    if (const auto* ref = entry.value.as_reference(); ref != nullptr && fonts.contains(*ref)) {
      gone.push_back(entry.key);
    }
  }
  if (gone.empty()) return false;
  for (const auto& key : gone) pdf::dict_remove(sub, key);
  if (sub.empty()) {
    pdf::dict_remove(resources, "Font");
  } else {
    pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(sub)));
  }
  return true;
}

// Sets one key on a copy of the object as it stands now and stores the copy under the same id, so
// earlier changes to other keys survive and references to the object need no update. Works for
// dictionaries and for the dictionary of a stream; a missing object gives the not-a-dictionary
// error.
pdf::PdfResult<void> replace_with_entry(pdf::CosDocument& document, CosObjectId id,
                                        std::string_view key, CosObject value) {
  pdf::SharedObject current = pdf::get_object(document, id.number, id.generation);
  CosObject copy = current ? *current : CosObject{};
  CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr) {
    if (auto* stream = copy.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  if (key.empty()) return {};
  pdf::dict_set(*dict, std::string(key), std::move(value));
  return pdf::replace_object(document, id.number, id.generation, std::move(copy));
}

struct FormResourceRecord {
  CosObjectId id;
  // A copy taken when the form was found. Later changes to the form do not show here, so the forms
  // have to be collected again after their resources change.
  CosDictionary resources;
};

}  // namespace

// Null means the name is unknown. Otherwise the pointer stays valid for the life of the program,
// and entries of the table may be null.
const std::array<const char*, 256>* base_encoding_table(std::string_view name) {
  const BaseEncodingTables& t = base_tables();
  if (name == "StandardEncoding") return &t.standard;
  if (name == "MacRomanEncoding") return &t.mac_roman;
  if (name == "WinAnsiEncoding") return &t.win_ansi;
  if (name == "MacExpertEncoding") return &t.mac_expert;
  return nullptr;
}

namespace {

// The forms with resources of their own that the holders' resources reach.
std::expected<std::vector<FormResourceRecord>, RedactionError> collect_resource_forms(
    const pdf::CosDocument& document, const ResourceHolders& holders) {
  // 2. Forms with resources of their own, reached from the holders.
  std::vector<FormResourceRecord> forms;
  {
    std::vector<CosDictionary> work;
    for (const auto& h : holders.holders) {
      if (auto r = resources_of_object(document, h.id)) work.push_back(std::move(*r));
    }
    std::unordered_set<CosObjectId, pdf::CosObjectIdHash> visited;
    while (!work.empty()) {
      const CosDictionary resources = std::move(work.back());
      work.pop_back();
      const CosDictionary listed3 = resource_subdictionary(document, resources, "XObject");
      for (const auto& entry : listed3.entries()) {
        const CosObjectId* ref = entry.value.as_reference();
        if (ref == nullptr) continue;
        // Marked before the type is checked, so images and missing objects are looked up once too.
        // They count towards the limit as well.
        if (!visited.insert(*ref).second) continue;
        if (visited.size() > max_form_references) {
          return std::unexpected(refusal("redaction exceeded max depth inspecting form resources"));
        }
        pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
        const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
        if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
        auto own = detail::resolve_resources_dict(document, stream->dict.get("Resources"));
        if (!own) continue;
        forms.push_back({*ref, *own});
        work.push_back(std::move(*own));
      }
    }
  }

  return forms;
}

// Step 5 of the cleanup: what the remaining content shows.
std::expected<void, RedactionError> inspect_collected_content(InspectionContext& inspection,
                                                              const ResourceHolders& holders,
                                                              const std::vector<FormResourceRecord>& forms) {
  const pdf::CosDocument& document = inspection.document;
  // 5. What the remaining content shows.
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> holder_of_page;
  for (std::size_t k = 0; k < holders.holders.size(); ++k) {
    for (const auto& p : holders.holders[k].pages) holder_of_page.emplace(p, k);
  }
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const content::PageEntry& page = pages[i];
    auto content = reread_page_content(document, page.dictionary, i);
    if (!content) return std::unexpected(content.error());
    // The page's own entry wins, then the holder's, then an empty dictionary. With the empty one
    // no font name resolves, so the page's text records nothing.
    std::optional<CosDictionary> resources =
        detail::resolve_resources_dict(document, page.dictionary.get("Resources"));
    if (!resources) {
      if (auto it = holder_of_page.find(page.id); it != holder_of_page.end()) {
        resources = resources_of_object(document, holders.holders[it->second].id);
      }
    }
    const CosDictionary page_resources = resources.value_or(CosDictionary{});
    if (auto r = inspect_glyph_usage(inspection, content->bytes, page.id, page_resources,
                                     std::nullopt, 0);
        !r) {
      return r;
    }
    if (const CosObject* annots = page.dictionary.get("Annots")) {
      pdf::SharedObject list = pdf::resolve_object(document, *annots);
      if (const auto* array = list->as_array()) {
        for (const auto& annotation : *array) {
          // Annotation appearances are drawn apart from the page content, so the walk above does
          // not meet them. The page's resources serve only the appearances that have none of their
          // own.
          for (const CosObjectId& ap : annotation_appearance_streams(document, annotation)) {
            if (auto r = inspect_referenced_stream(inspection, page_resources, page.id, ap,
                                                   std::nullopt, 0);
                !r) {
              return r;
            }
          }
        }
      }
    }
  }
  // Takes the forms that resources name but no content drew. They stay in the file and can still
  // show glyphs, so what they use is kept too. They are read without a starting font and with the
  // resources recorded for them.
  for (const auto& form : forms) {
    if (inspection.visited_streams.contains(form.id)) continue;
    pdf::SharedObject object = pdf::get_object(document, form.id.number, form.id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    auto decoded = decode_referenced(document, *stream);
    if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
    const std::vector<pdf::ByteBuffer> parts{std::move(*decoded)};
    if (auto r = inspect_glyph_usage(inspection, parts, form.id, form.resources, std::nullopt, 0); !r) {
      return r;
    }
  }

  return {};
}

}  // namespace

// The caller fills the name tables, the watched fonts or both beforehand and reads the findings
// from the same context afterwards. With neither filled, no strings are recorded. A document
// without resource holders succeeds with nothing recorded.
std::expected<void, RedactionError> inspect_document_glyphs(InspectionContext& context) {
  const ResourceHolders holders = collect_resource_holders(context.document);
  if (holders.holders.empty()) return {};
  auto forms = collect_resource_forms(context.document, holders);
  if (!forms) return std::unexpected(forms.error());
  return inspect_collected_content(context, holders, *forms);
}

namespace {

// Type 3 fonts written straight into a Font dictionary (field appearances
// drawn with fallback fonts have them) become objects of their own, so the
// cleanup can find each one again and rewrite it in place. The Font
// dictionary keeps its keys; only the values turn into references, which
// changes nothing a reader draws, so a shared Resources or Font dictionary
// is changed where it stands.
// True when the object's own Resources changed, so copies taken of them
// are stale.
pdf::PdfResult<bool> lift_direct_type3_fonts(pdf::CosDocument& document, CosObjectId id) {
  // Values that are already references are passed over. When two holders share a dictionary, the
  // second call therefore finds nothing to lift and creates no second copy of the fonts.
  auto lift = [&](CosDictionary& fonts) {
    // New values are held back until the loop ends, because setting keys inside it would change
    // the dictionary being iterated.
    std::vector<std::pair<std::string, CosObject>> lifted;
    for (const auto& entry : fonts.entries()) {
      const CosDictionary* font = entry.value.as_dictionary();
      if (font == nullptr || pdf::dict_get_name(*font, "Subtype") != "Type3") continue;
      const CosObjectId to = pdf::add_new_object(document, entry.value);
      lifted.emplace_back(entry.key, CosObject::reference(to.number, to.generation));
    }
    for (auto& [key, value] : lifted) pdf::dict_set(fonts, key, std::move(value));
    return !lifted.empty();
  };
  // Lifts the fonts of a Resources dictionary; true when the dictionary
  // itself changed (a Font dictionary of its own rather than a reference).
  auto lift_in_resources = [&](CosDictionary& resources) -> pdf::PdfResult<bool> {
    const CosObject* font_value = resources.get("Font");
    if (font_value == nullptr) return false;
    if (const CosObjectId* ref = font_value->as_reference()) {
      pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      if (!object || object->as_dictionary() == nullptr) return false;
      CosObject copy = *object;
      if (!lift(*copy.as_dictionary())) return false;
      // Stored under the number it already has, so other resources that refer to this Font
      // dictionary see the lifted fonts as well.
      if (auto r = pdf::replace_object(document, ref->number, ref->generation, std::move(copy)); !r) {
        return std::unexpected(r.error());
      }
      return false;  // the resources themselves are unchanged
    }
    CosDictionary* fonts = resources.get_mut("Font")->as_dictionary();
    return fonts != nullptr && lift(*fonts);
  };
  pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (!object || object->dictionary_or_stream_dict() == nullptr) return false;
  const CosObject* value = object->dictionary_or_stream_dict()->get("Resources");
  if (value == nullptr) return false;
  if (const CosObjectId* ref = value->as_reference()) {
    pdf::SharedObject shared = pdf::get_object(document, ref->number, ref->generation);
    if (!shared || shared->as_dictionary() == nullptr) return false;
    CosObject copy = *shared;
    // Works on a copy and stores it only if it changed. When just a separate Font object was
    // rewritten, the answer is false and the Resources object is left alone.
    auto changed = lift_in_resources(*copy.as_dictionary());
    if (!changed) return std::unexpected(changed.error());
    if (*changed) {
      if (auto r = pdf::replace_object(document, ref->number, ref->generation, std::move(copy)); !r) {
        return std::unexpected(r.error());
      }
    }
    return *changed;
  }
  if (value->as_dictionary() == nullptr) return false;
  CosDictionary resources = *value->as_dictionary();
  auto changed = lift_in_resources(resources);
  if (!changed) return std::unexpected(changed.error());
  if (*changed) {
    if (auto r = detail::set_object_resources(document, id, std::move(resources)); !r) {
      return std::unexpected(r.error());
    }
  }
  return *changed;
}

}  // namespace

// Removes unused glyph procedures in an order that matters: fonts get object ids first, name
// tables come before the inspection that reads them, and nothing is deleted until all the content
// has been read. An error in a later step returns at once and does not undo changes already made
// to `document`, so a caller must not use the document after a failure.
std::expected<void, RedactionError> cleanup_type3_fonts(pdf::CosDocument& document) {
  // 1. The page tree's resource holders.
  const ResourceHolders holders = collect_resource_holders(document);
  if (holders.holders.empty()) return {};

  // 2. Forms with resources of their own, reached from the holders.
  auto collected = collect_resource_forms(document, holders);
  if (!collected) return std::unexpected(collected.error());
  bool lifted = false;
  for (const auto& h : holders.holders) {
    auto r = lift_direct_type3_fonts(document, h.id);
    if (!r) return std::unexpected(RedactionError::from_pdf(r.error()));
    lifted = lifted || *r;
  }
  for (const auto& f : *collected) {
    auto r = lift_direct_type3_fonts(document, f.id);
    if (!r) return std::unexpected(RedactionError::from_pdf(r.error()));
    lifted = lifted || *r;
  }
  if (lifted) {
    // The records hold copies of the resources from before the lift, still with direct fonts in
    // them, which registration would refuse. The holders need no such refresh, as their resources
    // are read again by id.
    collected = collect_resource_forms(document, holders);
    if (!collected) return std::unexpected(collected.error());
  }
  const std::vector<FormResourceRecord>& forms = *collected;

  // 3. The Type 3 fonts those resources name.
  Type3FontSet set;
  for (const auto& h : holders.holders) {
    if (auto r = resources_of_object(document, h.id)) {
      if (auto c = collect_type3_fonts(document, *r, set); !c) return c;
    }
  }
  for (const auto& f : forms) {
    if (auto c = collect_type3_fonts(document, f.resources, set); !c) return c;
  }
  if (set.fonts.empty()) return {};

  // 4. Their glyph name tables.
  InspectionContext inspection{document, {}, {}, {}, {}, {}, {}, {}};
  for (const auto& font : set.fonts) {
    auto table = glyph_name_table(document, font.dict);
    if (!table) return std::unexpected(table.error());
    inspection.tables.emplace(font.id, std::move(*table));
  }

  // 5. What the remaining content shows.
  if (auto r = inspect_collected_content(inspection, holders, forms); !r) return r;

  // 6. Each font loses the glyphs nothing shows.
  std::unordered_map<CosObjectId, ResourceUsage, pdf::CosObjectIdHash> glyph_cache;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> stripped;
  for (const auto& font : set.fonts) {
    // Stays empty for a font that showed no named glyph, and then its whole CharProcs dictionary
    // goes.
    NameSet used;
    if (auto it = inspection.used.find(font.id); it != inspection.used.end()) used = it->second;
    const CosObject* char_procs_value = font.dict.get("CharProcs");
    if (char_procs_value == nullptr) return std::unexpected(cleanup_refusal("missing CharProcs"));
    auto char_procs = detail::resolve_resources_dict(document, char_procs_value);
    if (!char_procs) return std::unexpected(cleanup_refusal("CharProcs is not a dict"));
    std::vector<std::string> unused;
    for (const auto& entry : char_procs->entries()) {
      if (!used.contains(entry.key)) unused.push_back(entry.key);
    }
    // Works on a resolved copy. A CharProcs object shared with another font is not touched,
    // because the reduced dictionary is later written into this font directly.
    for (const auto& key : unused) pdf::dict_remove(*char_procs, key);
    if (char_procs->empty()) {
      pdf::SharedObject current = pdf::get_object(document, font.id.number, font.id.generation);
      CosObject copy = current ? *current : CosObject{};
      CosDictionary* dict = copy.as_dictionary();
      if (dict == nullptr) {
        if (auto* s = copy.as_stream()) dict = &s->dict;
      }
      if (dict == nullptr) {
        return std::unexpected(RedactionError::from_pdf(pdf::PdfError::not_a_dictionary(font.id)));
      }
      pdf::dict_remove(*dict, "Resources");
      // A font the content still selects stays where it is named, drawing
      // nothing: no glyph, no code that maps to one, no text a reader could
      // take from its codes; its widths and matrix keep the text after it
      // where it was. A font nothing selects leaves the resources below.
      const bool selected = inspection.selected.contains(font.id);
      if (selected) {
        pdf::dict_set(*dict, "CharProcs", CosObject::dictionary(CosDictionary{}));
        CosDictionary encoding;
        pdf::dict_set(encoding, "Type", CosObject::name("Encoding"));
        pdf::dict_set(encoding, "Differences", CosObject::array({}));
        pdf::dict_set(*dict, "Encoding", CosObject::dictionary(std::move(encoding)));
        pdf::dict_remove(*dict, "ToUnicode");
      } else {
        pdf::dict_remove(*dict, "CharProcs");
      }
      // Written back under the same id, so resources that name a selected font go on finding it.
      if (auto r = pdf::replace_object(document, font.id.number, font.id.generation, std::move(copy)); !r) {
        return std::unexpected(RedactionError::from_pdf(r.error()));
      }
      // Only fonts that nothing selects are collected here. Their names are removed from the
      // resources after the loop, when the full set is known and each dictionary needs just one
      // rewrite.
      if (!selected) stripped.insert(font.id);
      continue;
    }
    if (!unused.empty()) {
      if (auto r = replace_with_entry(document, font.id, "CharProcs", CosObject::dictionary(*char_procs)); !r) {
        return std::unexpected(RedactionError::from_pdf(r.error()));
      }
    }
    // Such a font has no resources to prune; its procedures use the names of the content that
    // shows them.
    if (font.dict.get("Resources") == nullptr) continue;
    CosDictionary font_resources =
        detail::resolve_resources_dict(document, font.dict.get("Resources")).value_or(CosDictionary{});
    ResourceUsage usage;
    for (const auto& entry : char_procs->entries()) {
      const CosObjectId* ref = entry.value.as_reference();
      if (ref != nullptr) {
        if (auto it = glyph_cache.find(*ref); it != glyph_cache.end()) {
          merge_resource_usage(usage, it->second);
          continue;
        }
      }
      pdf::SharedObject glyph = pdf::resolve_object(document, entry.value);
      const pdf::CosStream* stream = glyph->as_stream();
      if (stream == nullptr) return std::unexpected(cleanup_refusal("CharProc is not a stream"));
      auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
      if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
      ResourceUsage glyph_usage;
      content::ContentLexer lexer = content::new_content_lexer(*decoded, {});
      while (auto op = content::read_content_operation(lexer)) record_resource_use(*op, glyph_usage);
      // An operator that could not be read might use a resource that the pruning below would
      // remove, so the cleanup fails here.
      if (lexer.skipped != 0 || lexer.uncertain_inline_images != 0) {
        return std::unexpected(refusal("redaction could not fully inspect glyph stream syntax"));
      }
      merge_resource_usage(usage, glyph_usage);
      // Only referenced procedures have an id to be found under again. The merge above must come
      // first, since this moves the usage away.
      if (ref != nullptr) glyph_cache.emplace(*ref, std::move(glyph_usage));
    }
    // Reduces `font_resources` in place, so the form walk below starts only from the XObjects that
    // remain.
    if (prune_resources(document, font_resources, usage)) {
      if (auto r = store_object_resources(document, font.id, font_resources); !r) {
        return std::unexpected(RedactionError::from_pdf(r.error()));
      }
    }
    // The forms the remaining glyphs draw.
    std::vector<std::pair<CosObjectId, std::uint64_t>> work;
    auto push_forms = [&](const CosDictionary& resources, std::uint64_t depth) {
      const CosDictionary x = resource_subdictionary(document, resources, "XObject");
      for (const auto& entry : x.entries()) {
        if (const auto* ref = entry.value.as_reference()) work.emplace_back(*ref, depth);
      }
    };
    push_forms(font_resources, 0);
    std::unordered_set<CosObjectId, pdf::CosObjectIdHash> visited;
    while (!work.empty()) {
      const auto [id, depth] = work.back();
      work.pop_back();
      if (visited.contains(id)) continue;
      if (depth > max_font_form_depth || visited.size() + 1 > max_form_references) {
        return std::unexpected(cleanup_refusal("forms nest too deep"));
      }
      // Each form is handled once per font, at the depth where it is first taken from the stack.
      // This also ends the loop when forms refer to each other in a circle.
      visited.insert(id);
      pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form" ||
          stream->dict.get("Resources") == nullptr) {
        continue;
      }
      pdf::SharedObject res = pdf::resolve_object(document, *stream->dict.get("Resources"));
      if (res->is_null()) continue;
      const CosDictionary* res_dict = res->dictionary_or_stream_dict();
      if (res_dict == nullptr) return std::unexpected(cleanup_refusal("a form's /Resources is not a dictionary"));
      CosDictionary form_resources = *res_dict;
      auto decoded = decode_referenced(document, *stream);
      if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
      // A new budget for each form, whereas the glyph procedures above share a single one across
      // all fonts.
      pdf::DecodeBudget form_budget = pdf::default_decode_budget();
      auto operations = read_content_with_inherited_forms(document, form_budget, form_resources,
                                                          {std::move(*decoded)});
      if (!operations) return std::unexpected(operations.error());
      ResourceUsage form_usage;
      for (const auto& op : *operations) record_resource_use(op, form_usage);
      // Operators such as rg and g name no colour space, yet a reader applies these defaults to
      // them when the resources have them. No recorded operation mentions them, so they would be
      // pruned and the colours could change.
      extend_name_set(form_usage.color_space, {"DefaultRGB", "DefaultGray", "DefaultCMYK"});
      if (prune_resources(document, form_resources, form_usage)) {
        if (auto r = store_form_resources(document, id, form_resources); !r) {
          return std::unexpected(RedactionError::from_pdf(r.error()));
        }
      }
      // Comes after the pruning, so forms that this one no longer names are not followed.
      push_forms(form_resources, depth + 1);
    }
  }

  // The fonts that show nothing leave the page-tree and form resources,
  // in one pass after the last font. Objects that shared one Resources
  // (or one Font) dictionary share its rewritten copy, a new object; the
  // old one stays for its other users.
  if (stripped.empty()) return {};
  // From the old shared Resources object to its new copy, or to nothing when no stripped font was
  // in it. Recording the unchanged ones as well saves checking them again for each further user.
  std::unordered_map<CosObjectId, std::optional<CosObjectId>, pdf::CosObjectIdHash> rewritten;
  // A shared Font dictionary's fate: unchanged, gone (emptied), or a new
  // object.
  struct FontRewrite {
    bool changed = false;
    std::optional<CosObjectId> to;
  };
  std::unordered_map<CosObjectId, FontRewrite, pdf::CosObjectIdHash> rewritten_fonts;
  // Rewrites the resources of one object without the stripped fonts. With `stream_only` set, an
  // object that is not a stream is skipped.
  auto clean = [&](CosObjectId id, bool stream_only) -> std::expected<void, RedactionError> {
    pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    if (!object) return {};
    const CosDictionary* dict = stream_only ? (object->as_stream() ? &object->as_stream()->dict : nullptr)
                                            : object->dictionary_or_stream_dict();
    if (dict == nullptr || dict->get("Resources") == nullptr) return {};
    const CosObject& value = *dict->get("Resources");
    const CosObjectId* shared = value.as_reference();
    if (shared != nullptr) {
      if (auto it = rewritten.find(*shared); it != rewritten.end()) {
        // An empty entry means the shared dictionary was checked before and needed no change, so
        // the object keeps its old reference.
        if (!it->second) return {};
        if (auto r = replace_with_entry(document, id, "Resources",
                                        CosObject::reference(it->second->number, it->second->generation));
            !r) {
          return std::unexpected(RedactionError::from_pdf(r.error()));
        }
        return {};
      }
    }
    auto resources = detail::resolve_resources_dict(document, &value);
    if (!resources) return {};
    bool changed = false;
    const CosObject* font_value = resources->get("Font");
    const CosObjectId* shared_font = font_value != nullptr ? font_value->as_reference() : nullptr;
    if (shared_font != nullptr && rewritten_fonts.contains(*shared_font)) {
      const FontRewrite& known = rewritten_fonts[*shared_font];
      if (known.changed) {
        if (known.to) {
          pdf::dict_set(*resources, "Font", CosObject::reference(known.to->number, known.to->generation));
        } else {
          pdf::dict_remove(*resources, "Font");
        }
        changed = true;
      }
    } else {
      // The id is copied before the removal because `shared_font` points into the dictionary that
      // the next call changes, and would be left dangling.
      const std::optional<CosObjectId> font_ref =
          shared_font != nullptr ? std::optional(*shared_font) : std::nullopt;
      changed = remove_font_references(document, *resources, stripped);
      if (font_ref) {
        // For example, a shared Font dictionary has F1 and F2, and F2 is stripped. The first user
        // creates a new object with F1 alone, and later users are pointed to it. If both are
        // stripped, `to` stays empty and later users lose their Font key.
        FontRewrite fate{changed, std::nullopt};
        if (changed) {
          if (const CosObject* f = resources->get("Font")) {
            fate.to = pdf::add_new_object(document, *f);
            pdf::dict_set(*resources, "Font", CosObject::reference(fate.to->number, fate.to->generation));
          }
        }
        rewritten_fonts.emplace(*font_ref, fate);
      }
    }
    if (shared != nullptr) {
      std::optional<CosObjectId> to;
      // A new object is made only for a real change, so untouched shared resources keep their
      // number and gain no duplicate.
      if (changed) to = pdf::add_new_object(document, CosObject::dictionary(*resources));
      rewritten.emplace(*shared, to);
      if (!to) return {};
      if (auto r = replace_with_entry(document, id, "Resources", CosObject::reference(to->number, to->generation));
          !r) {
        return std::unexpected(RedactionError::from_pdf(r.error()));
      }
      return {};
    }
    if (!changed) return {};
    // Reached only for Resources written directly in the object, which no other object can share,
    // so they are replaced where they are.
    if (auto r = detail::set_object_resources(document, id, std::move(*resources)); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
    return {};
  };
  for (const auto& h : holders.holders) {
    if (auto r = clean(h.id, false); !r) return r;
  }
  for (const auto& f : forms) {
    // The recorded form resources are not used here, only the ids; `clean` reads the current
    // dictionary of each form.
    if (auto r = clean(f.id, true); !r) return r;
  }
  return {};
}

}  // namespace varnosta::redact
