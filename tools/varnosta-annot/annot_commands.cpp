/*
 * Lists annotations, shows the appearance the builder makes for one, paints those appearances into
 * a document, or redraws a single comment. Listing and showing read the document through a const
 * reference. Painting and redrawing take it by value, change that copy and return its saved bytes.
 * Painting and showing share build_appearance, so both draw from the same followed entries.
 * Painting ends in a full save, redrawing in an incremental one.
 */
#include "annot_commands.hpp"

#include "annot/appearance.hpp"
#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/drawn_text.hpp"
#include "annot/redraw.hpp"
#include "content/pages.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/object_writer.hpp"

#include <fmt/format.h>

namespace varnosta::annot_tool {
namespace {

using annot::Rect;

// Numbers pass through the PDF object writer, so a listing spells them as a saved file would.
std::string number_text(double v) {
  pdf::ByteBuffer out;
  pdf::write_object(pdf::CosObject::real(v), out);
  return std::string(out.begin(), out.end());
}

// A missing rectangle becomes "-", which keeps its column filled in the tab-separated listing.
std::string rect_text(const std::optional<Rect>& r) {
  if (!r) return "-";
  return fmt::format("[{} {} {} {}]", number_text((*r)[0]), number_text((*r)[1]),
                     number_text((*r)[2]), number_text((*r)[3]));
}

std::optional<Rect> page_box_of(const content::PageEntry& page, const pdf::CosDocument& document) {
  const content::Rect box = content::page_box(page.dictionary, document);
  return Rect{box.x0, box.y0, box.x1, box.y1};
}

// The annotation's entries with their references followed once, but for
// the links to other objects.
pdf::CosDictionary resolved_entries(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& dict) {
  // The copy takes the changes while the loop walks the original, so replacing a value can't
  // disturb the iteration. Direct values are already right in the copy.
  pdf::CosDictionary out = dict;
  for (const pdf::DictEntry& e : dict.entries()) {
    // These keys lead to other objects such as the page or the pop-up. Following them would put a
    // copy of the whole object where only a link belongs.
    if (e.key == "P" || e.key == "Popup" || e.key == "IRT" || e.key == "Parent" || e.key == "AP") {
      continue;
    }
    if (e.value.as_reference() == nullptr) continue;
    pdf::dict_set(out, e.key, *pdf::resolve_object(document, e.value));
  }
  return out;
}

// The appearance of the annotation with its entries followed, or as it
// stands when that gives none (a picture stamp names its picture by a
// reference).
std::optional<pdf::CosStream> build_appearance(const pdf::CosDocument& document,
                                               const pdf::CosDictionary& dict,
                                               const std::optional<Rect>& page_box) {
  // The raw dictionary is tried only when the followed one gives nothing, so a result from the
  // followed entries wins.
  if (auto stream = annot::build_annotation_appearance(document, resolved_entries(document, dict), page_box)) {
    return stream;
  }
  return annot::build_annotation_appearance(document, dict, page_box);
}

// Tests only that AP has an N entry. What N holds isn't looked at. The holder keeps a resolved AP
// alive while the pointer into it is used.
bool has_normal_appearance(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict.get("AP"), holder);
  return ap != nullptr && ap->get("N") != nullptr;
}

// Gives one line for a resource category, such as "Font /F1 /F2". A value that isn't itself a
// dictionary, such as an array, gives no line, and an empty dictionary gives the key alone.
std::string names_of(const pdf::CosDictionary& resources, std::string_view key) {
  const pdf::CosObject* value = resources.get(key);
  if (value == nullptr || value->as_dictionary() == nullptr) return {};
  std::string out(key);
  for (const pdf::DictEntry& e : value->as_dictionary()->entries()) out += " /" + e.key;
  return out + "\n";
}

}  // namespace

std::string list_annotations(const pdf::CosDocument& document) {
  std::string out;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<pdf::CosObject> entries = annot::page_annotation_refs(document, pages[p].id);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // This shared object must outlive dict, which points into it.
      const pdf::SharedObject object = pdf::resolve_object(document, entries[i]);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      // An entry without a dictionary still gets a row, so the printed index stays the position
      // that the other commands expect.
      if (dict == nullptr) {
        out += fmt::format("{}\t{}\t-\t-\t-\t-\n", p + 1, i);
        continue;
      }
      const std::string subtype(pdf::dict_get_name(*dict, "Subtype").value_or("-"));
      std::string undrawn = "-";
      if (const auto u = annot::annotation_texts_to_draw(*dict)) {
        // The code is padded to at least four hex digits: 0x416 prints as U+0416, 0x1F600 as
        // U+1F600.
        undrawn = fmt::format("U+{:04X} {}", static_cast<std::uint32_t>(u->character), u->label);
      }
      out += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", p + 1, i, subtype,
                         rect_text(annot::read_normalised_rect(*dict)),
                         has_normal_appearance(document, *dict) ? "N" : "-", undrawn);
    }
  }
  return out;
}

// A page or index out of range is an error, while an annotation with nothing to draw is a
// successful "none". Callers can tell a wrong request from an empty result.
std::expected<std::string, std::string> appearance_listing(const pdf::CosDocument& document,
                                                            std::uint64_t page,
                                                            std::uint64_t index) {
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  // Zero has to be refused before the subtraction below, because page is unsigned and 0 - 1 would
  // wrap to a huge index.
  if (page == 0 || page > pages.size()) return std::unexpected(fmt::format("page {} does not exist", page));
  const std::vector<pdf::CosObject> entries =
      annot::page_annotation_refs(document, pages[page - 1].id);
  if (index >= entries.size()) {
    return std::unexpected(fmt::format("there is no comment {} on page {}", index, page));
  }
  const pdf::SharedObject object = pdf::resolve_object(document, entries[index]);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return std::string("none\n");
  const auto stream = build_appearance(document, *dict, page_box_of(pages[page - 1], document));
  if (!stream) return std::string("none\n");
  std::string out;
  for (std::string_view key : {"BBox", "Matrix"}) {
    if (const pdf::CosObject* value = stream->dict.get(key)) {
      pdf::ByteBuffer text;
      pdf::write_object(*value, text);
      out += fmt::format("{} {}\n", key, std::string(text.begin(), text.end()));
    }
  }
  if (const pdf::CosObject* resources = stream->dict.get("Resources");
      resources != nullptr && resources->as_dictionary() != nullptr) {
    for (const pdf::DictEntry& e : resources->as_dictionary()->entries()) {
      out += names_of(*resources->as_dictionary(), e.key);
    }
  }
  auto content = pdf::decode_stream(*stream, std::uint64_t{1} << 30);
  if (!content) return std::unexpected(content.error().text());
  // The decoded bytes follow this marker unchanged, with no line end added, so the content has to
  // be the last part of the listing.
  out += "content\n";
  out.append(content->begin(), content->end());
  return out;
}

std::expected<PaintResult, std::string> paint_annotations(pdf::CosDocument document) {
  PaintResult result;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  for (const content::PageEntry& page : pages) {
    const std::optional<Rect> box = page_box_of(page, document);
    // This is a working list. Painted direct entries are replaced in it, and it goes back into the
    // document after the loop.
    std::vector<pdf::CosObject> entries = annot::page_annotation_refs(document, page.id);
    bool direct_changed = false;
    for (pdf::CosObject& entry : entries) {
      const pdf::CosObjectId* ref = entry.as_reference();
      pdf::CosDictionary dict;
      if (ref != nullptr) {
        dict = annot::load_annotation_dict(document, ref->number, ref->generation);
      } else if (const pdf::CosDictionary* d = entry.as_dictionary()) {
        dict = *d;
      } else {
        continue;
      }
      // The appearance is built before Rect and AP are changed, so it reflects the annotation as
      // it was found.
      const auto stream = build_appearance(document, dict, box);
      if (!stream) continue;
      const auto subtype = pdf::dict_get_name(dict, "Subtype");
      std::optional<Rect> rect = annot::read_normalised_rect(dict);
      if (subtype == "Text" || subtype == "FileAttachment") {
        // Keeps the top-left corner: [100 700 150 750] becomes [100 730 120 750].
        if (rect) rect = Rect{(*rect)[0], (*rect)[3] - 20, (*rect)[0] + 20, (*rect)[3]};
      } else if (const pdf::CosObject* bbox = stream->dict.get("BBox");
                 bbox != nullptr && stream->dict.get("Matrix") == nullptr) {
        if (auto n = annot::numbers_from_objects(*bbox->as_array()); n && n->size() == 4) {
          rect = Rect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
        }
      }
      if (rect) pdf::dict_set(dict, "Rect", pdf::CosObject::array(annot::reals_array(*rect)));
      // The stream is added first because AP needs its object number. The new AP holds N alone and
      // replaces the old dictionary whole, including any rollover or down appearance.
      const pdf::CosObjectId ap = pdf::add_new_object(document, pdf::CosObject::stream(*stream));
      pdf::CosDictionary ap_dict;
      pdf::dict_set(ap_dict, "N", pdf::CosObject::reference(ap.number, ap.generation));
      pdf::dict_set(dict, "AP", pdf::CosObject::dictionary(std::move(ap_dict)));
      ++result.painted;
      // A referenced annotation is rewritten under its own number, so the links to it stay valid.
      // A direct one has no number and can only be stored through the list that contains it.
      if (ref != nullptr) {
        pdf::set_object(document, ref->number, ref->generation, pdf::CosObject::dictionary(std::move(dict)));
      } else {
        entry = pdf::CosObject::dictionary(std::move(dict));
        direct_changed = true;
      }
    }
    if (direct_changed) {
      pdf::CosDictionary page_dict = annot::load_annotation_dict(document, page.id.number, page.id.generation);
      const pdf::CosObject* annots = page_dict.get("Annots");
      // Annots may be an object of its own or sit inside the page. The first case replaces just
      // that array, the second rewrites the page dictionary.
      if (annots != nullptr && annots->as_reference() != nullptr) {
        const pdf::CosObjectId id = *annots->as_reference();
        pdf::set_object(document, id.number, id.generation, pdf::CosObject::array(std::move(entries)));
      } else {
        pdf::dict_set(page_dict, "Annots", pdf::CosObject::array(std::move(entries)));
        pdf::set_object(document, page.id.number, page.id.generation,
                        pdf::CosObject::dictionary(std::move(page_dict)));
      }
    }
  }
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  result.file = std::move(*saved);
  return result;
}

std::expected<pdf::ByteBuffer, std::string> redraw_comment(pdf::CosDocument document,
                                                           std::uint64_t page, std::uint64_t index) {
  // Checked before page - 1, which would wrap for zero.
  if (page == 0) return std::unexpected(std::string("pages are numbered from 1"));
  const auto found = annot::find_comment_for_edit(document, page - 1, index);
  if (!found) return std::unexpected(found.error().text());
  // The lookup has given the comment's object number and generation, and the redraw changes that
  // object within this copy. Any refusal returns before the save, so no bytes come out of a failed
  // redraw.
  if (auto redrawn = annot::redraw_annotation_appearance(document, found->comment.number,
                                                         found->comment.generation);
      !redrawn) {
    return std::unexpected(redrawn.error().text());
  }
  auto saved = pdf::save_incremental(document, pdf::SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  return std::move(*saved);
}

}  // namespace varnosta::annot_tool
