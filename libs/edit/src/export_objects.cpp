#include "edit/export_objects.hpp"

#include "base/utf8.hpp"
#include "content/joined_content.hpp"
#include "content/operands.hpp"
#include "create/image_export.hpp"
#include "edit/content_core.hpp"
#include "edit/page_background.hpp"
#include "edit/page_content.hpp"
#include "edit/page_object_records.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnosta::edit {
namespace {

bool is_roman_or_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return true;
  switch (c) {
    case U'C': case U'D': case U'I': case U'L': case U'M': case U'V': case U'X':
    case U'c': case U'd': case U'i': case U'l': case U'm': case U'v': case U'x':
      return true;
    default:
      return false;
  }
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8_lossy(text, pos));
  return out;
}

bool starts_with_white_space(std::string_view text) {
  std::size_t pos = 0;
  return !text.empty() && base::is_white_space(base::decode_utf8_lossy(text, pos));
}

bool ends_with_white_space(std::string_view text) {
  const std::vector<char32_t> cps = code_points(text);
  return !cps.empty() && base::is_white_space(cps.back());
}

// The lines' shared style, by the rule the paragraphs use.
bool same_style(const TextLine& a, const TextLine& b) {
  return same_line_context(a, b) && same_font_style_size(a, b);
}

void append_paragraphs(std::vector<ExportParagraph>& out, std::span<const TextLine> lines) {
  if (lines.empty()) return;
  for (TextParagraph& p : group_text_runs(lines, false)) {
    ExportParagraph e;
    for (std::size_t k = 0; k < p.lines.size(); ++k) {
      if (p.lines[k] >= lines.size()) continue;
      if (!e.line_text.empty() || k > 0) e.line_text += '\n';
      e.line_text += lines[p.lines[k]].text;
    }
    e.paragraph = std::move(p);
    out.push_back(std::move(e));
  }
}

Box union_box(const Box& a, const Box& b) {
  return {std::fmin(a[0], b[0]), std::fmin(a[1], b[1]), std::fmax(a[2], b[2]), std::fmax(a[3], b[3])};
}

}  // namespace

bool is_contents_line(std::string_view text) {
  std::vector<char32_t> cps = code_points(text);
  while (!cps.empty() && base::is_white_space(cps.back())) cps.pop_back();
  std::size_t end = cps.size();
  while (end > 0 && is_roman_or_digit(cps[end - 1])) --end;
  if (end == cps.size()) return false;  // no page number
  std::size_t leader = end;
  std::uint64_t dots = 0;
  while (leader > 0 && (base::is_white_space(cps[leader - 1]) || cps[leader - 1] == U'.' ||
                        cps[leader - 1] == U'\u2026')) {
    --leader;
    if (cps[leader] == U'.') dots += 1;
    if (cps[leader] == U'\u2026') dots += 3;
  }
  if (leader == 0 || dots < 3) return false;
  return std::any_of(cps.begin(), cps.begin() + static_cast<std::ptrdiff_t>(leader), [](char32_t c) {
    return (c < 0x80 && ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) ||
           (c > 0xA9 && u_isUAlphabetic(static_cast<UChar32>(c)));
  });
}

std::vector<ExportParagraph> group_export_paragraphs(std::span<const TextLine> lines) {
  std::vector<ExportParagraph> out;
  std::size_t i = 0, c = 0;
  while (i < lines.size()) {
    std::size_t n = 1;
    while (i + n < lines.size()) {
      const TextLine& a = lines[i + n - 1];
      const TextLine& b = lines[i + n];
      double least = std::fmin(a.font_size, b.font_size);
      if (std::isnan(least)) least = a.font_size;
      if (!same_style(a, b) || !(std::abs(a.start_y - b.start_y) < 0.2 * least)) break;
      ++n;
    }
    std::string joined;
    for (std::size_t k = 0; k < n; ++k) {
      const TextLine& line = lines[i + k];
      if (k > 0 && !ends_with_white_space(joined) && !starts_with_white_space(line.text) &&
          line.page_box[0] - lines[i + k - 1].page_box[2] > 0.12 * line.font_size) {
        joined += ' ';
      }
      joined += line.text;
    }
    if (is_contents_line(joined)) {
      append_paragraphs(out, lines.subspan(c, i - c));
      TextLine merged = lines[i];
      merged.text = std::move(joined);
      merged.pieces.clear();
      for (std::size_t k = 1; k < n; ++k) {
        merged.page_box = union_box(merged.page_box, lines[i + k].page_box);
        merged.frame_box = union_box(merged.frame_box, lines[i + k].frame_box);
      }
      append_paragraphs(out, std::span<const TextLine>(&merged, 1));
      c = i + n;
    }
    i += n;
  }
  append_paragraphs(out, lines.subspan(c));
  return out;
}

ExportContext::ExportContext(const pdf::CosDocument& from, bool images, std::uint64_t output_allowance)
    : document(from),
      include_images(images),
      output_left(output_allowance),
      decode(pdf::new_decode_budget(pdf::whole_document_decode_allowance(from),
                                    pdf::default_decode_budget_streams)) {}

double export_view_scale(const content::PageViewMapping& m) {
  const double w = static_cast<double>(m.box_x1) - static_cast<double>(m.box_x0);
  const double e = m.rotation % 180 == 0 ? m.view_width : m.view_height;
  if (!(w > 0) || !std::isfinite(w) || !std::isfinite(e)) return 1;
  return e / w;
}

std::array<double, 4> export_view_box(const content::PageViewMapping& m, double x0, double y0, double x1,
                                      double y1) {
  const auto [ax, ay] = content::page_point_to_view(m, static_cast<float>(x0), static_cast<float>(y0));
  const auto [bx, by] = content::page_point_to_view(m, static_cast<float>(x1), static_cast<float>(y1));
  // fmin and fmax keep the other value when one is NaN.
  const double h = m.view_height;
  return {std::fmin(ax, bx), h - std::fmax(ay, by), std::fmax(ax, bx), h - std::fmin(ay, by)};
}

std::optional<ExportImage> export_page_image(ExportContext& context, const content::PageViewMapping& mapping,
                                             const ImagePlacement& use, bool& lost) {
  if (!use.xobject_id || use.is_form) return std::nullopt;
  auto found = context.image_cache.find(*use.xobject_id);
  if (found == context.image_cache.end()) {
    ExportedImageOutcome outcome;
    const std::uint64_t refused_before = context.decode.refused;
    auto exported = create::extract_image_by_id(context.document, *use.xobject_id, context.decode);
    if (!exported) {
      outcome.left_out = context.decode.refused > refused_before;
    } else if (!exported->bytes.empty()) {
      if (context.output_left < exported->bytes.size()) {
        outcome.left_out = true;
      } else {
        context.output_left -= exported->bytes.size();
        outcome.format = exported->format == "jpg" ? "jpg" : "png";
        outcome.data = std::make_shared<const pdf::ByteBuffer>(std::move(exported->bytes));
      }
    }
    found = context.image_cache.emplace(*use.xobject_id, std::move(outcome)).first;
  }
  const ExportedImageOutcome& outcome = found->second;
  if (outcome.format == nullptr) {
    if (outcome.left_out) lost = true;
    return std::nullopt;
  }
  const double k = export_view_scale(mapping);
  const content::Matrix& m = use.matrix;
  const std::array<double, 4> box =
      export_view_box(mapping, use.page_box.x0, use.page_box.y0, use.page_box.x1, use.page_box.y1);
  ExportImage image;
  image.format = outcome.format;
  image.data = outcome.data;
  image.x0 = box[0], image.y0 = box[1], image.x1 = box[2], image.y1 = box[3];
  image.width = std::hypot(m.a, m.b) * k;
  image.height = std::hypot(m.c, m.d) * k;
  image.angle = std::atan2(m.b, m.a) * 180 / std::numbers::pi - mapping.rotation;
  return image;
}

namespace {

bool name_has(std::string_view lower, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != lower.npos; });
}

// The page's text items; sets `lost` when a form was left out for a limit.
std::vector<ExportTextItem> page_text_items(const pdf::CosDocument& document, const content::PageEntry& page,
                                            const ParsedPageContent& own, const content::PageViewMapping& mapping,
                                            bool& lost) {
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) resources = &empty;
  const auto& operations = own.parsed.operations;
  const ContentPartOf part_of = [&](std::uint64_t index) -> std::uint64_t {
    return index < operations.size() ? content::content_part_index(own.joined.part_ends, operations[index].start) : 0;
  };
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  ExtractionContext context(document, budget);
  context.form_counter = own.joined.part_ends.size();
  TextInterpreterState state = default_graphics_state();
  std::optional<LineAnchor> anchor;
  if (!extract_form_xobject_objects(context, operations, *resources, state, anchor, part_of)) return {};
  if (context.limit_reached) lost = true;
  std::vector<TextLine> lines = std::move(context.records);
  finish_text_lines(lines);

  const double k = export_view_scale(mapping);
  std::vector<ExportTextItem> items;
  for (ExportParagraph& e : group_export_paragraphs(lines)) {
    TextParagraph& p = e.paragraph;
    if (base::is_blank(p.text)) continue;
    ExportTextItem item;
    item.text = std::move(p.text);
    const std::array<double, 4> box = export_view_box(mapping, p.page_box[0], p.page_box[1], p.page_box[2],
                                                      p.page_box[3]);
    item.x0 = box[0], item.y0 = box[1], item.x1 = box[2], item.y1 = box[3];
    item.font_size = p.font_size * k;
    item.colour = p.fill_colour;
    item.angle = p.direction - mapping.rotation;
    item.space_before = starts_with_white_space(e.line_text);
    item.space_after = ends_with_white_space(e.line_text);
    const std::string lower = base::ascii_lower(p.font_base_name);
    item.bold = name_has(lower, {"bold", "black", "heavy"});
    item.italic = name_has(lower, {"italic", "oblique"});
    items.push_back(std::move(item));
  }
  return items;
}

// The page's images; sets `lost` when an allowance refused one.
std::vector<ExportImage> page_images(ExportContext& context, const content::PageEntry& page,
                                     const ParsedPageContent& own, const content::PageViewMapping& mapping,
                                     bool& lost) {
  const pdf::CosDocument& document = context.document;
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) resources = &empty;
  const auto& operations = own.parsed.operations;
  const ContentPartOf part_of = [&](std::uint64_t index) -> std::uint64_t {
    return index < operations.size() ? content::content_part_index(own.joined.part_ends, operations[index].start) : 0;
  };
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  ExtractionContext walk_context(document, budget);
  ClipTracker walk = new_clip_tracker(content::page_box(page.dictionary, document));
  std::vector<ImagePlacement> uses;
  if (!collect_page_images(walk_context, operations, *resources, walk, part_of, uses)) return {};
  std::vector<ExportImage> images;
  for (const ImagePlacement& use : uses) {
    if (std::optional<ExportImage> image = export_page_image(context, mapping, use, lost)) {
      images.push_back(std::move(*image));
    }
  }
  return images;
}

}  // namespace

ExportPageObject extract_page_objects(ExportContext& context, const content::PageViewMapping& mapping,
                                      const content::PageEntry* page, std::uint64_t page_index) {
  ExportPageObject record;
  record.view_width = mapping.view_width;
  record.view_height = mapping.view_height;
  if (page == nullptr) return record;
  // The page's own content is read and parsed once for the four walks.
  const auto own = parse_page_content(context.document, *page);
  if (!own) return record;
  bool lost = false;
  record.texts = page_text_items(context.document, *page, *own, mapping, lost);
  if (context.include_images) record.images = page_images(context, *page, *own, mapping, lost);
  if (lost && (context.incomplete_pages.empty() || context.incomplete_pages.back() < page_index)) {
    context.incomplete_pages.push_back(page_index);
  }
  record.background = find_page_background(context.document, *page, *own);
  if (auto lines = find_ruled_lines(*own)) {
    record.ruled_lines.reserve(lines->size());
    for (const RuledLine& line : *lines) {
      const std::array<double, 4> box = export_view_box(mapping, line.x0, line.y0, line.x1, line.y1);
      record.ruled_lines.push_back({box[0], box[1], box[2], box[3]});
    }
  }
  return record;
}

CollectedPageObjects collect_page_objects(const pdf::CosDocument& document,
                                          std::span<const content::PageViewMapping> pages, bool include_images,
                                          std::uint64_t output_allowance) {
  ExportContext context(document, include_images, output_allowance);
  const std::vector<content::PageNode> nodes = content::list_page_nodes(document);
  CollectedPageObjects out;
  out.pages.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::optional<content::PageEntry> entry;
    if (i < nodes.size()) entry = page_entry_of_node(document, nodes[i]);
    out.pages.push_back(extract_page_objects(context, pages[i], entry ? &*entry : nullptr, i));
  }
  out.incomplete_pages = std::move(context.incomplete_pages);
  return out;
}

}  // namespace varnosta::edit
