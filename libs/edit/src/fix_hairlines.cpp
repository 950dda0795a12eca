/*
 * Repairs hairline strokes in the content of chosen pages and in the forms, Type 3 glyphs and
 * tiling patterns they draw, and reports what changed. Each page's content is scanned first, which
 * also yields the forms it draws; those are repaired recursively, since a form's scale depends on
 * where it is drawn. Glyphs and patterns come after the page's content, because glyphs are judged
 * by the text sizes that the scan recorded. One FormFixContext lives through the whole run, so a
 * form drawn alike on several pages is repaired once, and a form also needed in another state is
 * copied instead of overwritten.
 */
#include "edit/fix_hairlines.hpp"

#include "content/operands.hpp"
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/object_edits.hpp"
#include "edit/page_content_streams.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace varnosta::edit {
namespace {

// A form and how it is drawn (the name left out).
using Key = std::pair<pdf::CosObjectId, FormDrawing>;

// State of one run, shared by all chosen pages and every level of form nesting. Most of it records
// what has become of each form, so that a later use can tell whether the object in the document
// still holds what the file had.
struct FormFixContext {
  // Streams that are also drawn from outside the chosen pages. A form in this set is never
  // overwritten; its repair becomes a new object.
  pdf::CosObjectIdSet protected_ids;
  // The object that draws a form for a given use. The value equals the id in the key when the form
  // was repaired in place or may stay as it is. As the key has no name, one form drawn alike under
  // two names has one entry.
  std::map<Key, pdf::CosObjectId> results;
  pdf::CosObjectIdSet changed_in_place;
  // What the forms changed in place held before: every further key is
  // repaired from the form as the file drew it, not from a repair made for
  // another scale.
  std::map<pdf::CosObjectId, pdf::SharedObject> originals;
  // Forms that some use draws as the file has them: a repair for another
  // use goes into a copy, not over the form.
  pdf::CosObjectIdSet drawn_as_is;
  // The form as the file had it, written again for a use that needs it
  // after the form was changed in place for another.
  std::map<pdf::CosObjectId, pdf::CosObjectId> restored;
  // Counts down over the whole run, by one for each call of repair_form that gets past its limits,
  // even if it finds nothing to fix. Uses answered from results cost nothing.
  std::uint64_t repairs_left = hairline_form_repair_limit;
  HairlineWidths widths;
  // Not owned. It has to be set before the first form is repaired, since it is dereferenced
  // without a check.
  pdf::DecodeBudget* budget = nullptr;
  // The Type 3 glyphs that the content and forms of the pages drew.
  Type3GlyphUses glyph_uses;
};

// The dictionary a value stands for, copied.
std::optional<pdf::CosDictionary> dictionary_copy(const pdf::CosDocument& document, const pdf::CosObject* value) {
  // Gives nothing for a missing value or one that is neither a dictionary nor a stream, so callers
  // can chain lookups such as Font, then CharProcs, without testing each step. The result is a
  // clone, so editing it changes nothing in the document until it is stored.
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  return pdf::clone_dict_entries(*dict);
}

// Decoded data is scanned and may be written back as the whole stream, so a decode that met
// corruption counts as a failure: keeping the readable part would drop the rest of the drawing.
std::optional<pdf::ByteBuffer> decode_within(pdf::DecodeBudget& budget, const pdf::CosDocument& document,
                                             const pdf::CosStream& stream) {
  auto decoded = pdf::decode_with_budget(budget, pdf::resolved_filter_stream(document, stream),
                                         hairline_stream_decode_limit, pdf::DecodeStep::Strict);
  if (!decoded || decoded->corrupt_seen) return std::nullopt;
  return std::move(decoded->data);
}

// Every value of the resources' XObject and Pattern dictionaries and the
// CharProcs values of every font in Font.
void collect_resource_streams(const pdf::CosDocument& document, const pdf::CosObject* resources,
                              std::vector<pdf::CosObject>& work) {
  // Values are pushed as they stand, direct or reference, and nothing is followed further here;
  // the caller's loop does that.
  const std::optional<pdf::CosDictionary> dict = dictionary_copy(document, resources);
  if (!dict) return;
  for (std::string_view key : {"XObject", "Pattern"}) {
    if (const auto values = dictionary_copy(document, dict->get(key))) {
      for (const pdf::DictEntry& entry : values->entries()) work.push_back(pdf::clone_object(entry.value));
    }
  }
  if (const auto fonts = dictionary_copy(document, dict->get("Font"))) {
    for (const pdf::DictEntry& font : fonts->entries()) {
      const auto font_dict = dictionary_copy(document, &font.value);
      if (!font_dict) continue;
      if (const auto procs = dictionary_copy(document, font_dict->get("CharProcs"))) {
        for (const pdf::DictEntry& entry : procs->entries()) work.push_back(pdf::clone_object(entry.value));
      }
    }
  }
}

// What the pages not chosen and every annotation appearance reach.
pdf::CosObjectIdSet protected_streams(const pdf::CosDocument& document, std::span<const content::PageNode> nodes,
                                      const std::vector<bool>& chosen) {
  pdf::CosObjectIdSet out;
  std::vector<pdf::CosObject> work;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // A page that was not chosen must look the same afterwards, so what its resources reach is
    // protected. For a chosen page that step is left out, but its annotations below are still
    // walked, because appearances are not repaired and may share forms with the page.
    if (!chosen[i]) collect_resource_streams(document, nodes[i].inherited("Resources"), work);
    const pdf::SharedObject page = pdf::get_object(document, nodes[i].id.number, nodes[i].id.generation);
    const pdf::CosDictionary* dict = page ? page->dictionary_or_stream_dict() : nullptr;
    const pdf::CosObject* annots_value = dict != nullptr ? dict->get("Annots") : nullptr;
    const pdf::SharedObject annots = annots_value ? pdf::resolve_object(document, *annots_value) : nullptr;
    if (annots && annots->as_array() != nullptr) {
      for (const pdf::CosObject& element : *annots->as_array()) {
        const auto annotation = dictionary_copy(document, &element);
        const auto appearances = annotation ? dictionary_copy(document, annotation->get("AP")) : std::nullopt;
        if (!appearances) continue;
        for (const pdf::DictEntry& entry : appearances->entries()) {
          // An appearance entry is either a reference, taken as one item, or a direct dictionary
          // of states, such as On and Off for a check box, whose values are taken one by one.
          if (entry.value.as_reference() != nullptr) {
            work.push_back(pdf::clone_object(entry.value));
          } else if (const pdf::CosDictionary* states = entry.value.as_dictionary()) {
            for (const pdf::DictEntry& state : states->entries()) work.push_back(pdf::clone_object(state.value));
          }
        }
      }
    }
    // Drained page by page, so the list never holds more than a page's worth.
    while (!work.empty()) {
      // The item is moved out and popped before anything else, because collect_resource_streams
      // pushes onto the same vector and could otherwise move or bury it.
      const pdf::CosObject item = std::move(work.back());
      work.pop_back();
      const pdf::CosObjectId* id = item.as_reference();
      // A true result from the insert is taken to mean that the id was already in the set.
      // Skipping it ends the walk when forms refer to each other in a circle, and spares shared
      // resources a second visit on later pages.
      if (id == nullptr || pdf::object_id_set_insert(out, *id)) continue;
      const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
      const pdf::CosDictionary* d = object ? object->dictionary_or_stream_dict() : nullptr;
      if (d != nullptr) collect_resource_streams(document, d->get("Resources"), work);
    }
  }
  return out;
}

// What fix_form_uses made of a list of content streams.
struct FormUsesFixed {
  // Has as many entries as streams were passed in, in the same order. An empty entry means that
  // the stream is to be left alone; repair_form relies on there being exactly one for its single
  // stream.
  std::vector<std::optional<pdf::ByteBuffer>> content;  // per stream, when changed
  // Fixes in the streams themselves plus those of form repairs made during this call. A repair
  // found in the context's results adds nothing, so it is not counted twice.
  std::uint64_t fixes = 0;
  std::optional<pdf::CosDictionary> xobjects;  // the new XObject dictionary, when it changed
};

// Declared ahead because it and repair_form call each other: the content's forms are repaired, and
// their content may draw further forms. Depth is 0 for a page and grows by one per form, which
// ends the recursion for a form that draws itself.
FormUsesFixed fix_form_uses(pdf::CosDocument& document, FormFixContext& context,
                            std::span<const pdf::ByteBuffer> streams, const HairlineState& start,
                            const pdf::CosDictionary* resources, std::uint64_t depth);

// The form repaired for one use and the fixes made in it; no stream when it
// stays as it is (deeper than the limit, past the repair budget, not to be
// read or decoded, or without a fix).
struct RepairedForm {
  // False results are not remembered, since the same drawing may be met again at a lesser depth,
  // where it can be tried.
  bool attempted = false;  // within the depth and the repair budget
  std::optional<pdf::CosStream> stream;
  std::uint64_t fixes = 0;
};

// Builds the repaired stream but does not store it; fix_form_uses decides whether it replaces the
// form or becomes a new object. Forms nested inside may already have been stored by the time this
// returns.
RepairedForm repair_form(pdf::CosDocument& document, FormFixContext& context, const FormUse& use,
                         std::uint64_t depth) {
  if (depth > hairline_form_depth_limit || context.repairs_left == 0) return {};
  --context.repairs_left;
  const RepairedForm unchanged{true, std::nullopt, 0};
  // Once a form has been changed in place, the document holds a repair made for another scale.
  // Starting from the saved original keeps those changed widths from being judged again under this
  // use's matrix.
  const auto original = context.originals.find(use.id);
  const pdf::SharedObject object = original != context.originals.end()
                                       ? original->second
                                       : pdf::get_object(document, use.id.number, use.id.generation);
  const pdf::CosStream* form = object ? object->as_stream() : nullptr;
  if (form == nullptr) return unchanged;
  std::optional<pdf::ByteBuffer> data = decode_within(*context.budget, document, *form);
  if (!data) return unchanged;
  HairlineState state;
  state.ctm = use.ctm;
  if (const pdf::CosObject* m = form->dict.get("Matrix"); m != nullptr) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *m);
    if (resolved && resolved->as_array() != nullptr) {
      // The form's own matrix applies before the one in force where it is drawn. A form with a
      // Matrix of scale 0.5 drawn under a scale of 2 is thus judged at scale 1. Without a usable
      // Matrix, the use's matrix stands alone.
      if (auto matrix = content::matrix_from_operands(*resolved->as_array())) {
        state.ctm = content::concat_matrix(*matrix, use.ctm);
      }
    }
  }
  // A form inherits the graphics state of the place that draws it, so a stroke inside it that sets
  // no width of its own is judged by the width in force there.
  state.line_width = use.line_width;
  state.text = use.text;
  state.glyph_uses = &context.glyph_uses;
  std::optional<pdf::CosDictionary> form_resources = dictionary_copy(document, form->dict.get("Resources"));
  const std::vector<pdf::ByteBuffer> one{std::move(*data)};
  FormUsesFixed fixed =
      fix_form_uses(document, context, one, state, form_resources ? &*form_resources : nullptr, depth);
  // The content can be unchanged while the XObject dictionary is not: a nested form was then
  // repaired into a copy, and this form must point to that copy. In that case the stream's data is
  // kept in its original encoding and just the resources are replaced.
  if (!fixed.content.front() && !fixed.xobjects) return unchanged;
  pdf::CosStream out = *form;
  if (fixed.xobjects) {
    pdf::CosDictionary r = form_resources ? std::move(*form_resources) : pdf::CosDictionary{};
    pdf::dict_set(r, "XObject", pdf::CosObject::dictionary(std::move(*fixed.xobjects)));
    pdf::dict_set(out.dict, "Resources", pdf::CosObject::dictionary(std::move(r)));
  }
  if (fixed.content.front()) {
    // These entries describe the old encoded bytes. Left in place, they would make a reader apply
    // the former filters to the newly compressed data.
    for (std::string_view key : {"Length", "Filter", "DecodeParms", "DL"}) pdf::dict_remove(out.dict, key);
    out = pdf::new_flate_stream(std::move(out.dict), *fixed.content.front());
  }
  return {true, std::move(out), fixed.fixes};
}

// The object that draws the form as the file has it, for a use that
// needs no repair: the form itself, kept so from now on, or, when a repair
// for another use already went into it, the original written as a copy.
pdf::CosObjectId form_as_drawn(pdf::CosDocument& document, FormFixContext& context, pdf::CosObjectId id) {
  // Marking the form keeps a later repair from overwriting it. The order of uses therefore does
  // not matter: if the plain use comes first, the repair goes into a copy; if the repair came
  // first, the original does.
  if (!context.changed_in_place.contains(id)) {
    context.drawn_as_is.insert(id);
    return id;
  }
  // One restored copy serves every use that needs the original, so repeated uses add no further
  // objects.
  if (auto found = context.restored.find(id); found != context.restored.end()) return found->second;
  const pdf::SharedObject original = context.originals.at(id);
  const pdf::CosObjectId copy = pdf::add_new_object(document, pdf::clone_object(*original));
  context.restored.emplace(id, copy);
  return copy;
}

// The scan of a list of streams from one starting state.
std::vector<HairlineResult> scan_streams(const pdf::CosDocument& document, std::span<const pdf::ByteBuffer> streams,
                                         const HairlineState& start, const HairlineWidths& widths,
                                         const pdf::CosDictionary* resources, std::vector<FormUse>& uses,
                                         const FormCopyTable* names) {
  // Working on a copy leaves start untouched, so fix_form_uses can scan the same streams again
  // from the very same state.
  HairlineState state = start;
  std::vector<HairlineResult> out;
  out.reserve(streams.size());
  for (const pdf::ByteBuffer& data : streams) {
    out.push_back(scan_content_hairlines(data, state, widths, resources, document, uses, names));
  }
  return out;
}

// Works in three steps: scan the streams and collect the forms they draw, settle for each distinct
// drawing which object is to draw it, then make names lead to those objects. Nothing is written
// for the streams or resources here; the caller has to store the content and XObject dictionary it
// gets back.
FormUsesFixed fix_form_uses(pdf::CosDocument& document, FormFixContext& context,
                            std::span<const pdf::ByteBuffer> streams, const HairlineState& start,
                            const pdf::CosDictionary* resources, std::uint64_t depth) {
  std::vector<FormUse> uses;
  std::vector<HairlineResult> scanned = scan_streams(document, streams, start, context.widths, resources, uses, nullptr);
  FormUsesFixed out;
  for (const HairlineResult& r : scanned) out.fixes += r.fixed;
  // Each use's result: the form itself or the object holding its repair.
  struct Drawn {
    FormDrawing drawing;
    pdf::CosObjectId original;
    pdf::CosObjectId result;
  };
  std::vector<Drawn> drawn;
  std::set<FormDrawing> seen;
  for (const FormUse& use : uses) {
    const FormDrawing drawing = form_drawing(use);
    // The name still counts here, so /A and /B drawing one form alike are two entries, as each
    // name has to be settled on its own. Clearing the name for the key below lets both share one
    // repair.
    if (!seen.insert(drawing).second) continue;
    Key key{use.id, drawing};
    key.second.name.clear();
    pdf::CosObjectId result = use.id;
    if (auto done = context.results.find(key); done != context.results.end()) {
      result = done->second;
    } else {
      // For example, form 12 is drawn at scale 1 and at 0.1, and both need a repair. The first
      // goes into object 12 itself if nothing else needs it; the second is made from the saved
      // original and stored as a new object, say 40.
      RepairedForm repaired = repair_form(document, context, use, depth + 1);
      if (repaired.stream) {
        out.fixes += repaired.fixes;
        // Tested after repair_form has returned, because the recursion may have reached this same
        // form and changed it or marked it as drawn unchanged.
        if (context.protected_ids.contains(use.id) || context.changed_in_place.contains(use.id) ||
            context.drawn_as_is.contains(use.id)) {
          result = pdf::add_new_object(document, pdf::CosObject::stream(std::move(*repaired.stream)));
        } else {
          // Has to come before set_object, after which the document no longer holds the form as
          // the file had it.
          context.originals.emplace(use.id, pdf::get_object(document, use.id.number, use.id.generation));
          pdf::set_object(document, use.id.number, use.id.generation,
                          pdf::CosObject::stream(std::move(*repaired.stream)));
          context.changed_in_place.insert(use.id);
        }
      } else {
        result = form_as_drawn(document, context, use.id);
      }
      // A use refused for depth or budget is not cached, so it does not decide the outcome for an
      // equal use elsewhere.
      if (repaired.attempted) context.results[key] = result;
    }
    drawn.push_back({drawing, use.id, result});
  }

  // Names: the first result of a name keeps it; a further, different result
  // gets a name of its own, and the content is scanned again to draw it.
  std::optional<pdf::CosDictionary> xobjects =
      resources != nullptr ? dictionary_copy(document, resources->get("XObject")) : std::nullopt;
  FormCopyTable names;
  names.redirect = true;
  std::map<std::string, pdf::CosObjectId> first;
  std::map<std::pair<std::string, pdf::CosObjectId>, std::string> named;
  bool xobjects_changed = false;
  for (const Drawn& d : drawn) {
    // Without an XObject dictionary there are no entries to point elsewhere, so no names are
    // worked out.
    if (!xobjects) break;
    const std::string& name = d.drawing.name;
    auto [at, inserted] = first.emplace(name, d.result);
    if (inserted) {
      // An in-place repair keeps its object number, so the entry already leads to it. Just a
      // result in another object needs the entry changed.
      if (d.result != d.original) {
        pdf::dict_set(*xobjects, name, pdf::CosObject::reference(d.result.number, d.result.generation));
        xobjects_changed = true;
      }
      continue;
    }
    if (at->second == d.result) continue;
    // Keyed by name and result, so several drawings that end in the same object share one new
    // name. With Fm1 leading to object 12 first and to 40 later, Fm1 stays with 12 and Fm1_hl1 is
    // added for 40.
    auto [given, fresh] = named.emplace(std::pair{name, d.result}, std::string());
    if (fresh) {
      // Counts up until a name is free in the dictionary, which already contains the names added
      // by earlier rounds. The check against UINT64_MAX keeps n from wrapping and the loop from
      // running forever.
      for (std::uint64_t n = 1;; n = n == UINT64_MAX ? n : n + 1) {
        std::string candidate = fmt::format("{}_hl{}", name, n);
        if (xobjects->get(candidate) == nullptr || n == UINT64_MAX) {
          given->second = std::move(candidate);
          break;
        }
      }
      pdf::dict_set(*xobjects, given->second, pdf::CosObject::reference(d.result.number, d.result.generation));
      xobjects_changed = true;
    }
    names.copies[d.drawing] = given->second;
  }
  // The first scan could not know the new names, so its content is replaced by that of a second
  // one. It uses the same start and the old resources, so that the drawings it meets equal the
  // keys in the table. The fixes were counted from the first scan and the uses found again are
  // dropped.
  if (!names.copies.empty()) {
    std::vector<FormUse> again;
    scanned = scan_streams(document, streams, start, context.widths, resources, again, &names);
  }
  out.content.reserve(scanned.size());
  for (HairlineResult& r : scanned) out.content.push_back(std::move(r.content));
  if (xobjects_changed) out.xobjects = std::move(xobjects);
  return out;
}

// The streams that a page's glyph procedures and tiling patterns draw, each
// with the matrix it is judged under, the page's resources and those of
// every form it reaches (breadth first, each form once). A Type 3 font's
// glyphs are judged as drawn at their thinnest by the text seen so far; a
// font no text was seen to draw, at a nominal 10 points.
std::vector<std::pair<pdf::CosObjectId, content::Matrix>> glyph_and_pattern_streams(const pdf::CosDocument& document,
                                                                                    const pdf::CosDictionary* page_resources,
                                                                                    const HairlineOptions& options,
                                                                                    const Type3GlyphUses& glyph_uses) {
  std::vector<std::pair<pdf::CosObjectId, content::Matrix>> out;
  std::set<pdf::CosObjectId> listed;
  std::set<pdf::CosObjectId> forms_seen;
  std::deque<pdf::CosDictionary> queue;
  if (page_resources != nullptr) queue.push_back(pdf::clone_dict_entries(*page_resources));
  // Takes references only, as a repair is stored under an object number. A stream reached twice
  // keeps the matrix of its first listing.
  const auto add = [&](const pdf::CosObject& value, const content::Matrix& m) {
    const pdf::CosObjectId* id = value.as_reference();
    if (id != nullptr && listed.insert(*id).second) out.emplace_back(*id, m);
  };
  while (!queue.empty()) {
    const pdf::CosDictionary resources = std::move(queue.front());
    queue.pop_front();
    if (options.type3_glyphs) {
      if (const auto fonts = dictionary_copy(document, resources.get("Font"))) {
        for (const pdf::DictEntry& entry : fonts->entries()) {
          const auto font = dictionary_copy(document, &entry.value);
          if (!font || pdf::dict_get_name(*font, "Subtype") != "Type3") continue;
          const pdf::CosObjectId* id = entry.value.as_reference();
          const auto seen = id != nullptr ? glyph_uses.find(*id) : glyph_uses.end();
          // A font given directly in the dictionary has no id to look up and so takes the nominal
          // size. With a font matrix of scale 0.001, 10 points give 0.01, so a stroke 50 units
          // wide in glyph space is judged as 0.5 points.
          const content::Matrix drawn =
              seen != glyph_uses.end()
                  ? seen->second
                  : content::concat_matrix(type3_font_matrix(document, *font), content::Matrix{10, 0, 0, 10, 0, 0});
          if (const auto procs = dictionary_copy(document, font->get("CharProcs"))) {
            for (const pdf::DictEntry& proc : procs->entries()) add(proc.value, drawn);
          }
        }
      }
    }
    if (options.tiling_patterns) {
      if (const auto patterns = dictionary_copy(document, resources.get("Pattern"))) {
        for (const pdf::DictEntry& entry : patterns->entries()) {
          const auto pattern = dictionary_copy(document, &entry.value);
          if (!pattern) continue;
          const pdf::CosObject* type = pattern->get("PatternType");
          const pdf::SharedObject resolved_type = type ? pdf::resolve_object(document, *type) : nullptr;
          // Type 1 is a tiling pattern, which has a content stream. Shading patterns have no
          // strokes to repair.
          if (!resolved_type || content::operand_number(*resolved_type) != 1.0) continue;
          content::Matrix m;
          if (const pdf::CosObject* value = pattern->get("Matrix"); value != nullptr) {
            const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
            if (resolved && resolved->as_array() != nullptr) {
              std::vector<double> numbers;
              for (const pdf::CosObject& element : *resolved->as_array()) {
                const pdf::SharedObject e = pdf::resolve_object(document, element);
                if (auto n = e ? content::operand_number(*e) : std::nullopt) numbers.push_back(*n);
              }
              // Elements that are not numbers were left out above, so an array that does not yield
              // exactly six numbers leaves the matrix at its default.
              if (numbers.size() == 6) m = {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
            }
          }
          add(entry.value, m);
        }
      }
    }
    if (const auto xobjects = dictionary_copy(document, resources.get("XObject"))) {
      for (const pdf::DictEntry& entry : xobjects->entries()) {
        const pdf::CosObjectId* id = entry.value.as_reference();
        // A form is entered once however often it is drawn, which also ends the walk for forms
        // whose resources lead back to themselves.
        if (id == nullptr || !forms_seen.insert(*id).second) continue;
        const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
        const pdf::CosStream* form = object ? object->as_stream() : nullptr;
        if (form == nullptr || pdf::dict_get_name(form->dict, "Subtype") != "Form") continue;
        if (auto r = dictionary_copy(document, form->dict.get("Resources"))) queue.push_back(std::move(*r));
      }
    }
  }
  return out;
}

// Glyph procedures and patterns repaired in place; the fixes made.
std::uint64_t fix_glyphs_and_patterns(pdf::CosDocument& document, FormFixContext& context,
                                      const pdf::CosDictionary* page_resources, const HairlineOptions& options,
                                      HairlineReport& report) {
  std::uint64_t fixes = 0;
  // The list is complete before the loop stores anything, so replacing streams here cannot disturb
  // the walk that found them. Later pages run this again with the glyph uses gathered up to then.
  for (const auto& [id, matrix] : glyph_and_pattern_streams(document, page_resources, options, context.glyph_uses)) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    const std::optional<pdf::ByteBuffer> data = decode_within(*context.budget, document, *stream);
    if (!data) continue;
    HairlineState state;
    state.ctm = matrix;
    const std::optional<pdf::CosDictionary> resources = dictionary_copy(document, stream->dict.get("Resources"));
    // Required by the scan but not used afterwards: forms drawn from inside a glyph or pattern are
    // not followed from here.
    std::vector<FormUse> uses;
    const HairlineResult r = scan_content_hairlines(*data, state, context.widths, resources ? &*resources : nullptr,
                                                    document, uses, nullptr);
    if (!r.content || r.fixed == 0) continue;
    // The rest of the dictionary, such as a pattern's steps and matrix, has to survive; just the
    // entries tied to the old encoding go.
    pdf::CosDictionary dict = pdf::clone_dict_entries(stream->dict);
    for (std::string_view key : {"Length", "Filter", "DecodeParms", "DL"}) pdf::dict_remove(dict, key);
    pdf::set_object(document, id.number, id.generation,
                    pdf::CosObject::stream(pdf::new_flate_stream(std::move(dict), *r.content)));
    fixes += r.fixed;
    // Unlike forms, these are overwritten even when something outside the chosen pages uses them.
    // The report counts such cases so that the caller can tell that other pages or annotations may
    // look different.
    if (context.protected_ids.contains(id)) ++report.shared_resources_changed;
  }
  return fixes;
}

}  // namespace

std::expected<HairlineReport, EditError> fix_hairlines(pdf::CosDocument& document,
                                                       std::span<const std::uint64_t> pages,
                                                       const HairlineOptions& options) {
  // For callers without a budget of their own: a single one covers all decoding of the run, not
  // one per page.
  pdf::DecodeBudget budget = pdf::new_decode_budget(hairline_decode_budget_bytes, 0);
  return fix_hairlines(document, pages, options, budget);
}

std::expected<HairlineReport, EditError> fix_hairlines(pdf::CosDocument& document,
                                                       std::span<const std::uint64_t> numbered_pages,
                                                       const HairlineOptions& options, pdf::DecodeBudget& budget) {
  const std::vector<content::PageNode> nodes = content::list_page_nodes(document);
  // The pages readers number, at their places in the list.
  auto listed = listing_indices(document, nodes, numbered_pages);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // A view into what listed holds, so listed has to stay alive and unchanged until the last loop
  // is done.
  const std::span<const std::uint64_t> pages = *listed;
  // Written as ranges that must hold, so a NaN fails them and is refused. A threshold of 0 passes,
  // while a width of 0 does not.
  const bool threshold_ok = options.threshold >= 0 && options.threshold <= hairline_width_limit;
  const bool width_ok = options.width > 0 && options.width <= hairline_width_limit;
  if (!threshold_ok || !width_ok) {
    return std::unexpected(
        EditError::with_message("the hairline widths must be numbers of points, above 0 and at most 10"));
  }
  std::vector<bool> chosen(nodes.size(), false);
  for (std::uint64_t index : pages) chosen[index] = true;
  FormFixContext context;
  // Has to run before the first edit, while the document still shows what the other pages and the
  // annotations reach in the file.
  context.protected_ids = protected_streams(document, nodes, chosen);
  context.widths = {options.threshold, options.width};
  context.budget = &budget;

  HairlineReport report;
  for (std::uint64_t index : pages) {
    std::optional<PageEntry> page = page_entry_of_node(document, nodes[index]);
    // Returning here or from a failed write does not undo the pages already handled; their edits
    // stay in the document.
    if (!page) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(nodes[index].id)));
    std::optional<pdf::CosDictionary> resources = dictionary_copy(document, page->dictionary.get("Resources"));
    std::uint64_t fixes = 0;
    if (const std::optional<PageContentStreams> streams =
            read_page_content_streams(document, page->dictionary, budget)) {
      HairlineState start;
      // The scan records into the context, not into a table of the page, so text on earlier pages
      // also counts when glyphs are judged.
      start.glyph_uses = &context.glyph_uses;
      FormUsesFixed fixed =
          fix_form_uses(document, context, streams->data, start, resources ? &*resources : nullptr, 0);
      fixes += fixed.fixes;
      if (auto written = write_page_content_streams(document, *streams, page->id, fixed.content); !written) {
        return std::unexpected(std::move(written.error()));
      }
      if (fixed.xobjects) {
        pdf::CosDictionary r = resources ? std::move(*resources) : pdf::CosDictionary{};
        pdf::dict_set(r, "XObject", pdf::CosObject::dictionary(std::move(*fixed.xobjects)));
        if (auto stored = set_object_entry(document, page->id, r); !stored) {
          return std::unexpected(std::move(stored.error()));
        }
        resources = std::move(r);
      }
    } else {
      // A page whose content cannot be read is counted, not treated as an error. Its glyphs and
      // patterns are still repaired below, with the nominal size for fonts that no earlier text
      // drew.
      ++report.pages_unread;
    }
    if (options.type3_glyphs || options.tiling_patterns) {
      fixes += fix_glyphs_and_patterns(document, context, resources ? &*resources : nullptr, options, report);
    }
    report.strokes_fixed += fixes;
    if (fixes > 0) ++report.pages_changed;
  }
  return report;
}

}  // namespace varnosta::edit
