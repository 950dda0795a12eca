/*
 * Backs the page-mark commands: each takes plain arguments, calls the edit and pdf helpers, and
 * returns either the reply text or an error message. The read-only commands take a const document
 * and build JSON from what the helpers report, while the mark template command needs no document
 * at all. The changing commands edit the document in memory first, then save it through one shared
 * writer, and reply only when that save succeeded. An edit that fails therefore never reaches the
 * output path, though the in-memory document must not be assumed unchanged. Page numbers count
 * from 1 in arguments and replies, and the helpers take indices from 0, except where a list of
 * indices is passed in.
 */
#include "mark_commands.hpp"

#include "content/pages.hpp"
#include "edit/object_edits.hpp"
#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/page_fill.hpp"
#include "edit/page_mark_helpers.hpp"
#include "edit/place.hpp"
#include "edit/printer_marks.hpp"
#include "edit/thai_rows.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

namespace varnosta::edit_tool {

namespace {

using nlohmann::json;

// JSON has no spelling for NaN or infinity, so such a value is written as null and the reader must
// expect null wherever a number is listed.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
// Indent -1 keeps the object on one line, and the closing newline lets several dumps be joined
// into one object a line. The replace handler puts U+FFFD in place of invalid UTF-8, where the
// default handler would throw on text taken from a damaged PDF.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// Turns a page number from 1 into the helper's index from 0, so page 1 asks for index 0. Zero has
// to be refused before the subtraction, because the unsigned value would wrap to the largest
// 64-bit number.
std::expected<content::PageEntry, std::string> page_entry(const pdf::CosDocument& document, std::uint64_t page) {
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  auto entry = edit::page_for_edit(document, page - 1);
  if (!entry) return std::unexpected(entry.error().text());
  return std::move(*entry);
}

// The holder belongs to the caller so that a resolved object can outlive this call. Keep it in
// scope for as long as the returned pointer is used, and expect null when there is no dictionary
// to resolve.
const pdf::CosDictionary* page_resources(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                         pdf::SharedObject& holder) {
  return pdf::resolve_to_dictionary(document, page.get("Resources"), holder);
}

// The page's THSarabunPSK subsets as source fonts, read as a styled edit
// reads them.
edit::ThaiSourceFonts page_source_fonts(const pdf::CosDocument& document, const pdf::CosDictionary& fonts_dict) {
  edit::ThaiSourceFonts sources;
  // One budget is made before the loop and passed to each read, so the allowance covers all the
  // page's matching fonts together and not each one separately. The second limit is the largest
  // 64-bit value, which leaves the first as the one that counts.
  pdf::DecodeBudget allowance =
      pdf::new_decode_budget(edit::thai_source_font_allowance, std::numeric_limits<std::uint64_t>::max());
  for (const auto& entry : fonts_dict.entries()) {
    // A fresh holder per entry means dict is good only within this pass; what is kept in sources
    // is the font value that was read.
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &entry.value, holder);
    if (dict == nullptr) continue;
    const std::string name = fonts::font_base_name(document, *dict);
    std::string_view base = name;
    // Cuts a subset tag off the name: "ABCDEF+THSarabunPSK-Bold" becomes "THSarabunPSK-Bold". A
    // name with no plus sign is left whole. The view points into name, which must stay alive and
    // unchanged beside it.
    if (const auto plus = base.rfind('+'); plus != std::string_view::npos) base.remove_prefix(plus + 1);
    // A prefix test, so names with a style suffix are taken as well as the plain one.
    if (!base.starts_with("THSarabunPSK")) continue;
    edit::ThaiSourceFont source = edit::read_thai_source_font(document, fonts_dict, *dict, allowance);
    // Only a font reached by reference has an object number to record. A dictionary written
    // directly in the resources is still added, with these fields left as the read returned them.
    if (const auto* id = entry.value.as_reference()) {
      source.indirect = true;
      source.object_number = id->number;
      source.generation = id->generation;
    }
    sources.emplace(entry.key, std::move(source));
  }
  return sources;
}

}  // namespace

// Two layers of result come back from the shaping call: a failed outer one is an error, while an
// empty inner one is a valid answer, reported as road "none" without advance or glyphs.
std::expected<std::string, std::string> shape_json(const pdf::CosDocument& document, std::uint64_t page,
                                                   const std::string& font_name, const std::string& text) {
  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  pdf::SharedObject holder, fonts_holder;
  const pdf::CosDictionary* resources = page_resources(document, entry->dictionary, holder);
  // Stands in when the page has no resources or no Font dictionary, so shaping still runs, with no
  // source fonts, and decides the outcome itself. It is declared at this level because fonts_dict
  // may point to it until the call below returns.
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* fonts_dict =
      resources != nullptr ? pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder) : nullptr;
  if (fonts_dict == nullptr) fonts_dict = &empty;
  edit::ThaiShapingContext context;
  context.sources = page_source_fonts(document, *fonts_dict);
  auto row = edit::shape_thai_paragraph(document, *fonts_dict, context, font_name, text);
  if (!row) return std::unexpected(row.error().text());
  json out;
  if (!*row) {
    out["road"] = "none";
    return dump(out);
  }
  const edit::ShapedThaiRow& r = **row;
  // The row's source is a variant; whatever is neither a builtin face nor a font program is
  // reported as "source".
  out["road"] = std::holds_alternative<edit::BuiltinFaceRow>(r.source)   ? "builtin"
                : std::holds_alternative<edit::FontProgramRow>(r.source) ? "program"
                                                                          : "source";
  out["advance"] = number(r.advance);
  json glyphs = json::array();
  for (std::size_t i = 0; i < r.glyphs.size(); ++i) {
    const auto& g = r.glyphs[i];
    json item = {{"glyph", g.glyph}, {"x", number(g.x)}, {"y", number(g.y)}, {"text", g.text}};
    // For a source-font row, a second glyph list runs parallel to r.glyphs and is matched by
    // index. The size test guards against a shorter list, in which case the glyph is listed
    // without a resource and code.
    if (const auto* source = std::get_if<edit::SourceFontsRow>(&r.source); source && i < source->glyphs.size()) {
      item["resource"] = source->glyphs[i].resource;
      std::string hex;
      // Two upper-case digits a byte, zero-padded so byte boundaries stay readable: bytes 0x0A and
      // 0xF3 give "0AF3".
      for (unsigned char c : source->glyphs[i].code) hex += fmt::format("{:02X}", c);
      item["code"] = hex;
    }
    glyphs.push_back(std::move(item));
  }
  out["glyphs"] = std::move(glyphs);
  return dump(out);
}

// A page without a fill is a success with found set to false, and kind is then left out.
std::expected<std::string, std::string> fill_json(const pdf::CosDocument& document, std::uint64_t page) {
  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  const auto scan = edit::find_leading_page_fill(document, entry->dictionary);
  json out;
  out["found"] = scan.has_value();
  if (scan) {
    out["kind"] = scan->kind;
    // The offsets and parts are reported for kind 0 alone; a reader must check kind before looking
    // for them.
    if (scan->kind == 0) {
      out["fill_start"] = scan->fill_start;
      out["fill_end"] = scan->fill_end;
      json parts = json::array();
      for (const auto& p : scan->parts) parts.push_back({{"position", p.position}, {"object", p.id.text()}});
      out["parts"] = std::move(parts);
    }
  }
  return dump(out);
}

// The whole document is serialised in memory before the path is opened. Opening truncates an
// existing file, so this order keeps the old file when the serialising fails.
std::expected<void, std::string> write_file(const pdf::CosDocument& document, const std::string& out_path) {
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  // Binary mode matters: newline translation on some platforms would change the bytes and shift
  // the offsets a PDF relies on.
  std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
  if (!file) return std::unexpected(fmt::format("cannot write {}", out_path));
  file.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  if (!file) return std::unexpected(fmt::format("cannot write {}", out_path));
  return {};
}

std::expected<std::string, std::string> fix_hairlines(pdf::CosDocument& document, std::uint64_t page,
                                                      double min_width, double target_width,
                                                      const std::string& out_path) {
  // Written as !(x > 0) and not x <= 0 so that NaN, which fails every ordered comparison, is
  // refused too. The isfinite tests then catch infinity.
  if (!(min_width > 0) || !(target_width > 0) || !std::isfinite(min_width) || !std::isfinite(target_width)) {
    return std::unexpected(std::string("the hairline widths must be numbers of points, above 0"));
  }
  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  auto parts = edit::read_page_content(document, entry->dictionary);
  if (!parts) return std::unexpected(parts.error().text());
  // All parts are later replaced by a single stream built from their joined bytes, so a part that
  // was not read whole would lose its remaining content for good. The check comes before any
  // change to the document.
  for (const auto& part : *parts) {
    if (part.state != edit::ContentPartState::Intact) {
      return std::unexpected(std::string("the page's content is damaged; nothing was written"));
    }
  }
  const auto joined = edit::read_content_parts(*parts);
  pdf::SharedObject holder;
  const pdf::CosDictionary* resources = page_resources(document, entry->dictionary, holder);
  edit::HairlineState state;
  std::vector<edit::FormUse> forms;
  // Forms drawn by the page are gathered into forms during the same scan, and the resources
  // pointer needs its holder alive until the scan is done.
  const edit::HairlineResult result = edit::scan_content_hairlines(joined.bytes, state, {min_width, target_width},
                                                                   resources, document, forms, nullptr);
  json out;
  out["fixed"] = result.fixed;
  json listed = json::array();
  // The matrix is written as six numbers in the order a, b, c, d, e, f, the order of a PDF cm
  // operator.
  for (const auto& f : forms) {
    listed.push_back({{"name", f.name},
                      {"object", f.id.text()},
                      {"matrix", {number(f.ctm.a), number(f.ctm.b), number(f.ctm.c), number(f.ctm.d), number(f.ctm.e),
                                  number(f.ctm.f)}},
                      {"line_width", number(f.line_width)}});
  }
  out["forms"] = std::move(listed);
  // Without new content the page is left as it is, but the document is still saved to out_path and
  // the reply still lists the forms.
  if (result.content) {
    const pdf::CosStream stream = pdf::new_flate_stream(pdf::CosDictionary{}, *result.content);
    const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::stream(stream));
    const pdf::SharedObject page_object = pdf::get_object(document, entry->id.number, entry->id.generation);
    if (!page_object || page_object->as_dictionary() == nullptr) {
      return std::unexpected(std::string("the page object can't be read"));
    }
    // The object from the document is shared, so a clone is edited and set back under the same
    // number and generation. References to the page, such as the one in the page tree, stay valid,
    // and Contents becomes one reference even where it was an array.
    pdf::CosObject replaced = pdf::clone_object(*page_object);
    pdf::dict_set(*replaced.as_dictionary(), "Contents", pdf::CosObject::reference(id.number, id.generation));
    pdf::set_object(document, entry->id.number, entry->id.generation, std::move(replaced));
  }
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return dump(out);
}

std::expected<std::string, std::string> mark_text(const std::string& text, std::string_view page,
                                                  std::string_view count, std::string_view bates,
                                                  std::string_view date) {
  // Accepts digits alone and the whole string: "12a" stops before the "a" and is refused, as are
  // an empty string, a sign, a space and a value too large for 64 bits.
  const auto unsigned_number = [](std::string_view s) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const auto p = unsigned_number(page), n = unsigned_number(count), b = unsigned_number(bates);
  // The page number is narrowed to 32 bits in the final call, so a larger value must be refused
  // here or it would be cut silently. The count and the Bates number stay 64-bit and need no such
  // limit.
  if (!p || *p > 4294967295ULL) return std::unexpected(fmt::format("invalid page number {}", page));
  if (!n) return std::unexpected(fmt::format("invalid page count {}", count));
  if (!b) return std::unexpected(fmt::format("invalid Bates number {}", bates));
  // The length is tested first, which makes the two index reads and the fixed substr offsets below
  // valid. The year is then characters 0 to 3, the month 5 and 6, the day 8 and 9.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
    return std::unexpected(fmt::format("invalid date {} (YYYY-MM-DD)", date));
  }
  const auto y = unsigned_number(date.substr(0, 4)), m = unsigned_number(date.substr(5, 2)),
             d = unsigned_number(date.substr(8, 2));
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) {
    return std::unexpected(fmt::format("invalid date {} (YYYY-MM-DD)", date));
  }
  const edit::MarkDate when{static_cast<std::int64_t>(*y), static_cast<std::uint32_t>(*m),
                            static_cast<std::uint32_t>(*d)};
  return edit::mark_text_for_page(text, static_cast<std::uint32_t>(*p), *n, *b, when) + "\n";
}

namespace {

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The last return covers a value outside the enumeration.
std::string_view nesting_name(edit::NestingKind kind) {
  switch (kind) {
    case edit::NestingKind::Balanced: return "balanced";
    case edit::NestingKind::NeedsWrap: return "needs-wrap";
    case edit::NestingKind::Unbalanced: return "unbalanced";
    case edit::NestingKind::TooDeep: return "too-deep";
  }
  return "unbalanced";
}

}  // namespace

// A document without pages gives an empty string, and nothing here returns an error.
std::expected<std::string, std::string> placed_json(const pdf::CosDocument& document) {
  std::string out;
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(document);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::vector<pdf::CosObject> elements = edit::page_contents_elements(document, pages[i]);
    json kinds = json::array();
    for (const pdf::CosObject& element : elements) {
      const auto kind = edit::placed_stream_kind(document, element);
      // An element without a kind still gets a null entry, so a position in kinds is the same
      // position in the page's Contents.
      kinds.push_back(kind ? json(*kind) : json(nullptr));
    }
    const edit::ContentNesting nesting = edit::analyse_content_nesting(document, elements);
    json pairs = json::array();
    for (const edit::WrapPair& pair : nesting.wrap_pairs) pairs.push_back(json::array({pair.opening, pair.closing}));
    out += dump(json{{"page", i + 1}, {"kinds", kinds}, {"wraps", pairs}, {"nesting", nesting_name(nesting.kind)}});
  }
  return out;
}

std::expected<std::string, std::string> remove_marks(pdf::CosDocument& document, std::string_view kind,
                                                     const std::string& out_path) {
  std::optional<edit::MarkKind> mark;
  // Names are compared with the ones the edit helper gives, exactly and by case. A further kind
  // has to be added to this list and to the message below.
  for (const edit::MarkKind k : {edit::MarkKind::HeaderFooter, edit::MarkKind::Watermark, edit::MarkKind::Background,
                                 edit::MarkKind::PrinterMarks}) {
    if (edit::mark_kind_name(k) == kind) mark = k;
  }
  if (!mark) {
    return std::unexpected(
        fmt::format("unknown mark kind {} (HeaderFooter, Watermark, Background or PrinterMarks)", kind));
  }
  // Indices of all pages from 0, so a three-page document gives 0, 1, 2.
  std::vector<std::uint64_t> pages(content::list_page_ids(document).size());
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  auto removed = edit::remove_added_marks(document, pages, *mark);
  if (!removed) return std::unexpected(removed.error().text());
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return dump(json{{"removed", *removed}});
}

// The kind is handed on without a check here, and the content's bytes are copied unchanged into
// the buffer. The reply gives the object number of the placed stream.
std::expected<std::string, std::string> place_content(pdf::CosDocument& document, std::uint64_t page,
                                                      std::string_view kind, const std::string& content,
                                                      const std::string& out_path) {
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  auto placed = edit::place_marked_content(document, page - 1, kind, pdf::ByteBuffer(content.begin(), content.end()));
  if (!placed) return std::unexpected(placed.error().text());
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return dump(json{{"stream", placed->number}});
}

std::expected<std::string, std::string> add_printer_marks(pdf::CosDocument& document,
                                                          const std::optional<std::vector<std::uint64_t>>& pages,
                                                          const edit::PrinterMarkSettings& settings, bool replace,
                                                          const std::string& out_path) {
  std::vector<std::uint64_t> chosen;
  // An absent list means all pages, while a list that is present but empty chooses none.
  if (pages) {
    chosen = *pages;
  } else {
    chosen.resize(content::list_page_ids(document).size());
    for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
  }
  auto enlarged = edit::add_printer_marks(document, chosen, settings, replace);
  if (!enlarged) return std::unexpected(enlarged.error().text());
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  json grown = json::array();
  // The helper reports indices from 0; index 0 is listed as page 1.
  for (const std::uint64_t index : *enlarged) grown.push_back(index + 1);
  return dump(json{{"enlarged", grown}});
}

}  // namespace varnosta::edit_tool
