/*
 * Rewrites one paragraph of a page and returns the new PDF with a report. op_editar_texto reads
 * the page to turn the options into a TextEditRequest, then calls choose_edit_font one or more
 * times; a call opens the same input buffer anew, loads the fonts it needs, makes the edit and
 * notes characters that came out in an unwanted font. The outcome kept goes to edit_drawings,
 * which pushes the content below, describes the paragraph as it then stands and writes the file.
 * Segments, completion ranges and font lookups share byte offsets into the normalised
 * request.text.
 */
#include "funcoes/texto/editar.hpp"

#include "funcoes/assinatura/fontes_da_pagina.hpp"
#include "funcoes/avisos.hpp"
#include "funcoes/descer/empurrar.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/texto.hpp"
#include "funcoes/texto/estilos.hpp"
#include "funcoes/utilidades.hpp"

#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "edit/drawings.hpp"
#include "edit/logical_order.hpp"
#include "edit/style_sources.hpp"
#include "engine/edit_action.hpp"
#include "engine/export_document.hpp"
#include "engine/page_font_resources.hpp"
#include "engine/page_text_for_editing.hpp"
#include "engine/select_objects.hpp"
#include "engine/session_document.hpp"
#include "fonts/program_reader.hpp"
#include "pdf/object.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;
namespace engine = varnosta::engine;
namespace edit = varnosta::edit;

// Expands to a declaration and an `if`, so it cannot be the lone body of an unbraced `if` or loop,
// and a name serves once per scope. `var` is the expected itself: the value is read as `*var`, and
// an error returns from the enclosing function or lambda at once.
#define MOTOR_TRY(var, expr) \
  auto var = (expr);         \
  if (!var) return std::unexpected(std::move(var.error()))

// For a font key `abc`, bold and upright gives `abc|n1i0`. select_completion_font cuts the key at
// the `|` to compare fonts across styles.
std::string style_key(std::string_view font_name, bool bold, bool italic) {
  return fmt::format("{}|n{}i{}", block_font_key(font_name), bold ? 1 : 0, italic ? 1 : 0);
}

// Gives one segment per source piece, in the same order. A piece with no valid line keeps its
// range with an empty key, so select_completion_font still finds the position and can go on to a
// completion without a key.
std::vector<TextSegment> run_font_keys(std::span<const edit::StyleSource> pieces, std::span<const PageLine> lines) {
  std::vector<TextSegment> segments;
  segments.reserve(pieces.size());
  for (const edit::StyleSource& piece : pieces) {
    std::string key;
    if (piece.line < lines.size()) {
      const PageLine& line = lines[piece.line];
      key = style_key(line.font_base_name, line.flags.bold, line.flags.italic);
    }
    segments.push_back(TextSegment{piece.start, piece.end, std::move(key)});
  }
  return segments;
}

// Makes line ends `\n` and spells out the Latin ligatures, which many fonts have no glyph for:
// `a\r\nb` becomes `a\nb`, and U+FB03 becomes `ffi`. Lengths can change, so offsets into the text
// as sent need not hold for the result.
std::string normalise_new_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    switch (c) {
      case U'\r':
        out.push_back('\n');
        if (pos < text.size() && text[pos] == '\n') ++pos;
        break;
      case 0xFB00: out += "ff"; break;
      case 0xFB01: out += "fi"; break;
      case 0xFB02: out += "fl"; break;
      case 0xFB03: out += "ffi"; break;
      case 0xFB04: out += "ffl"; break;
      case 0xFB05:
      case 0xFB06: out += "st"; break;
      // Copies the source bytes instead of encoding `c` again, so whatever the decoder made of
      // malformed bytes does not reach the result.
      default: out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

namespace {

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (base::is_white_space(base::decode_utf8_lossy(text, pos))) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      word.clear();
    } else {
      word.append(text.substr(start, pos - start));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

// Gives the share of the block's words that the new text still holds, from 0 to 1. The divisor is
// the larger of the old word count and the number of distinct new words, so added words can lower
// the score as well as removed ones. `a casa da rua` against `a casa azul` keeps 2 of 4 and gives
// 0.5; if either text has no words the result is 0.
double block_text_similarity(std::string_view block_text, std::string_view new_text) {
  const std::vector<std::string> fresh = words_of(new_text);
  const std::set<std::string> distinct(fresh.begin(), fresh.end());
  const std::vector<std::string> old = words_of(block_text);
  if (distinct.empty() || old.empty()) return 0;
  const auto kept = std::count_if(old.begin(), old.end(), [&](const std::string& w) { return distinct.contains(w); });
  return static_cast<double>(kept) / static_cast<double>(std::max(old.size(), distinct.size()));
}

MotorResult<TextEditRequest> text_edit_request(const Json& options, std::span<const TextBlock> blocks,
                                               std::span<const PageLine> lines, std::uint32_t page,
                                               const std::set<std::string>& type3_keys) {
  const Json* bloco = member(options, "bloco");
  if (bloco == nullptr || !bloco->is_number_unsigned()) {
    return std::unexpected(option_error("bloco: falta o número do parágrafo"));
  }
  const std::uint64_t wanted = bloco->get<std::uint64_t>();
  std::optional<std::string> original;
  if (const Json* o = member(options, "original"); o != nullptr && o->is_string()) {
    original = collapse_whitespace(o->get_ref<const std::string&>());
  }
  const auto matches = [&](const TextBlock& b) {
    return !original || collapse_whitespace(b.reflowed_text) == *original || collapse_whitespace(b.text) == *original;
  };
  std::optional<std::uint64_t> chosen;
  // The index asked for goes first, so of two paragraphs with the same text that one is kept. If
  // it no longer holds the original text, the first block that does is taken; without an original
  // there is nothing to search for, and an index out of range is refused.
  if (wanted < blocks.size() && matches(blocks[wanted])) {
    chosen = wanted;
  } else if (original) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (matches(blocks[i])) {
        chosen = i;
        break;
      }
    }
  }
  if (!chosen) return std::unexpected(option_error("o parágrafo mudou desde que foi aberto: clique nele de novo"));
  const TextBlock& block = blocks[*chosen];
  if (block.all_invisible) return std::unexpected(option_error("esse texto é a camada de um OCR: use o editar escaneado"));

  TextEditRequest request;
  request.page = page;
  request.block_index = *chosen;
  request.block_box = block.page_box;
  request.block_size = block.font_size;

  const Json* texto = member(options, "texto");
  if (texto == nullptr || !texto->is_string()) return std::unexpected(option_error("texto: falta o texto novo"));
  request.text = normalise_new_text(texto->get_ref<const std::string&>());

  // An option set to null counts as absent, and the payload field stays unset.
  const auto present = [&](std::string_view key) {
    const Json* v = member(options, key);
    return v != nullptr && !v->is_null();
  };
  if (present("tamanho")) {
    MOTOR_TRY(size, number_option(options, "tamanho", 0, 1, 400));
    request.payload.font_size = *size;
  }
  if (present("largura")) {
    MOTOR_TRY(width, number_option(options, "largura", 0, 4, 20000));
    request.payload.width = *width;
  }
  if (present("cor")) {
    MOTOR_TRY(colour, read_colour_option(options, Colour{}));
    request.payload.fill_color = edit::Rgb{colour->r, colour->g, colour->b};
  }
  // A missing, non-numeric or non-finite entry counts as 0, and the rest are held within 20000
  // either way. The option's y grows downward while page space grows upward, hence the sign: [10,
  // 5] becomes the offset (10, -5). A zero move leaves the offset unset.
  if (const Json* d = member(options, "deslocamento"); d != nullptr && d->is_array()) {
    const auto element = [&](std::size_t i) {
      if (i >= d->size() || !(*d)[i].is_number()) return 0.0;
      const double v = (*d)[i].get<double>();
      return std::isfinite(v) ? std::clamp(v, -20000.0, 20000.0) : 0.0;
    };
    const double dx = element(0), dy = element(1);
    if (dx != 0 || dy != 0) request.payload.offset = std::pair{dx, -dy};
  }
  // The order matters: the position in this list is the number put in the payload, from 0 for
  // `esquerda` to 3 for `justificado`.
  static constexpr std::string_view alignments[] = {"esquerda", "centro", "direita", "justificado"};
  std::string_view asked;
  if (const Json* a = member(options, "alinhamento"); a != nullptr && a->is_string()) {
    asked = trim_white_space(a->get_ref<const std::string&>());
    if (!asked.empty() &&
        std::find(std::begin(alignments), std::end(alignments), asked) == std::end(alignments)) {
      return std::unexpected(
          option_error_from_string(fmt::format("alinhamento: {} não existe", asked)));
    }
  }
  if (asked.empty()) {
    // The block keeps the alignment its description shows. The rewrite
    // finds a centred paragraph by itself and takes any other as laid out
    // from the left, so a justified or right-aligned one is named here:
    // its rewritten rows came out ragged or moved to the left margin.
    const std::string_view own =
        block_alignment(block, block_row_boxes(block, lines),
                        OtherLineEnds(block_line_extents(blocks, lines)), *chosen);
    // A right-to-left paragraph is laid out from the right already.
    if (own == "justificado" || (own == "direita" && !edit::text_is_mostly_rtl(block.text)))
      asked = own;
  }
  if (!asked.empty()) {
    // The search cannot miss: `asked` was either checked against the list or comes from
    // block_alignment, whose names are all in it.
    const auto hit = std::find(std::begin(alignments), std::end(alignments), asked);
    request.payload.alignment = static_cast<std::uint8_t>(hit - std::begin(alignments));
  }
  if (const Json* f = member(options, "fonte"); f != nullptr && !f->is_null()) {
    if (const Json* r = member(*f, "recurso"); r != nullptr) {
      request.font_choice =
          PageFontResource{std::string(trim_white_space(r->is_string() ? r->get_ref<const std::string&>() : ""))};
    } else if (const Json* p = member(*f, "padrao"); p != nullptr) {
      const std::string value = p->is_string() ? p->get<std::string>() : json_text(*p);
      const std::string_view name = trim_white_space(value);
      StandardFont standard;
      if (name == "helvetica") standard.family = 0;
      else if (name == "times" || name == "times-roman") standard.family = 1;
      else if (name == "courier") standard.family = 2;
      else {
        return std::unexpected(option_error_from_string(
            fmt::format("fonte: {} não é uma das padrão (helvetica, times, courier)", name)));
      }
      // Flags left out follow the block, so a bold paragraph stays bold in the new family.
      standard.bold = bool_option(*f, "negrito", block.bold);
      standard.italic = bool_option(*f, "italico", block.italic);
      request.font_choice = standard;
    } else {
      MOTOR_TRY(file, read_font_file_option(*f, "fonte"));
      request.font_choice = std::move(*file);
    }
  }
  // An array is read as a list of completions, which may carry style keys. A single file becomes
  // one completion without a key, which select_completion_font takes for a segment that no key
  // matches.
  if (const Json* c = member(options, "completar"); c != nullptr && !c->is_null()) {
    if (c->is_array()) {
      MOTOR_TRY(completions, read_font_completions(*c));
      request.completion_fonts = std::move(*completions);
    } else {
      MOTOR_TRY(file, read_font_file_option(*c, "completar"));
      request.completion_fonts.push_back(FontCompletion{std::nullopt, std::move(*file)});
    }
  }
  // The sources are measured against the normalised text, so the segments made from them use the
  // offsets of request.text. read_text_styles is given the text as sent as well, because the two
  // can differ in length.
  const std::vector<edit::StyleSource> sources = edit::word_diff_style_sources(block, request.text);
  MOTOR_TRY(styles,
            read_text_styles(options, texto->get_ref<const std::string&>(), block, sources, lines));
  request.payload.ranges = std::move(*styles);
  request.push = bool_option(options, "empurrar", true);
  collect_block_font_keys(block.lines, lines, request.block_font_keys);
  request.segments = run_font_keys(sources, lines);
  request.type3_font = std::any_of(request.block_font_keys.begin(), request.block_font_keys.end(),
                                   [&](const std::string& k) { return type3_keys.contains(k); });
  return request;
}

// Doubles go in as their bits, which gives the key a total order even with NaN and makes the
// slightest move count as a different line. choose_edit_font relies on this to tell untouched
// lines from rewritten ones.
PageLineKey page_line_key(const PageLine& line) {
  const Box& b = line.page_box;
  return {line.text,
          line.font_base_name,
          {std::bit_cast<std::uint64_t>(b[0]), std::bit_cast<std::uint64_t>(b[1]),
           std::bit_cast<std::uint64_t>(b[2]), std::bit_cast<std::uint64_t>(b[3])},
          std::bit_cast<std::uint64_t>(line.font_size)};
}

namespace {

// The base font name of a font resource of the page.
std::optional<std::string> page_font_base_name(const pdf::CosDocument& document, std::uint32_t page,
                                               std::string_view resource) {
  const std::vector<varnosta::content::PageNode> pages = varnosta::content::list_page_nodes(document);
  if (page >= pages.size()) return std::nullopt;
  // The holders stay in scope until the name is read, since the dictionaries are used through
  // plain pointers. Resources can be inherited from a parent node of the page tree, so looking at
  // the page's own dictionary alone would miss some.
  pdf::SharedObject resources_holder, fonts_holder, font_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, pages[page].inherited("Resources"), resources_holder);
  if (resources == nullptr) return std::nullopt;
  const pdf::CosDictionary* fonts = pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder);
  if (fonts == nullptr) return std::nullopt;
  const pdf::CosDictionary* font = pdf::resolve_to_dictionary(document, fonts->get(resource), font_holder);
  if (font == nullptr) return std::nullopt;
  if (auto name = pdf::dict_get_name(*font, "BaseFont")) return base::utf8_lossy(*name);
  return std::nullopt;
}

// A line broken by hyphenation ends in a hyphen that the new text lacks: `exem-` has to be looked
// up as `exem`.
std::string without_trailing_hyphens(std::string text) {
  while (!text.empty() && text.back() == '-') text.pop_back();
  return text;
}

}  // namespace

// Picks the completion for the style at a byte position, from the closest match to the loosest:
// same font and style, a key naming the font alone, the same font in another style, a completion
// without a key, then the first. For `abc|n1i0` it tries `abc|n1i0`, then `abc`, then a key such
// as `abc|n0i0`. Callers must have at least one completion, since 0 is returned for an empty list
// too.
std::size_t select_completion_font(const TextEditRequest& request, std::size_t position) {
  const std::vector<FontCompletion>& fonts = request.completion_fonts;
  const auto font_part = [](std::string_view key) { return key.substr(0, key.find('|')); };
  // Segments are half open, so a position on a border belongs to the one that starts there. A
  // position outside all segments goes straight to index 0.
  const auto segment = std::find_if(request.segments.begin(), request.segments.end(), [&](const TextSegment& s) {
    return s.start <= position && position < s.end;
  });
  if (segment != request.segments.end()) {
    const std::string_view key = segment->style_key;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i].key && *fonts[i].key == key) return i;
    }
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i].key && *fonts[i].key == font_part(key)) return i;
    }
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i].key && font_part(*fonts[i].key) == font_part(key)) return i;
    }
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      if (!fonts[i].key) return i;
    }
  }
  return 0;
}

namespace {

// Compares the font program's bytes, not its name, as two fonts can share a name and differ in
// glyphs.
std::optional<LoadedFont> page_font_with_program(const engine::SessionDocument& document, std::uint32_t page,
                                                 const std::vector<std::uint8_t>& program) {
  for (engine::PageFontProgram& f : engine::page_font_resources(document, page)) {
    if (f.program == program) return LoadedFont{std::move(f.resource_key), std::move(f.font_name)};
  }
  return std::nullopt;
}

}  // namespace

// Puts a font file in the page's resources and returns its resource key and name. A font already
// there with the same bytes is reused without touching the document. Otherwise the new key is
// found by comparing the resources before and after the load, so the old keys have to be gathered
// first.
MotorResult<LoadedFont> load_font_file(OpenedInput& opened, std::uint32_t page, const FontFile& file) {
  static const std::vector<std::uint8_t> no_bytes;
  const std::vector<std::uint8_t>& program = file.bytes ? *file.bytes : no_bytes;
  std::set<std::string> before;
  {
    // The scope ends before the load: the batch changes the session, and the document is looked up
    // again after it.
    MOTOR_TRY(doc, find_session_document(opened));
    if (auto same = page_font_with_program(**doc, page, program)) return std::move(*same);
    for (engine::PageFontProgram& f : engine::page_font_resources(**doc, page)) before.insert(std::move(f.resource_key));
  }
  const pdf::SharedBuffer data = file.bytes ? file.bytes : std::make_shared<const pdf::ByteBuffer>();
  if (auto ran = run_batch_for_operation(opened, engine::LoadDocumentFont{page, data}); !ran) {
    if (ran.error().message.empty()) return std::unexpected(std::move(ran.error()));
    return std::unexpected(MotorError{
        MotorErrorKind::Edicao, fmt::format("a fonte {} não entrou no PDF: {}", file.nome, ran.error().message)});
  }
  MOTOR_TRY(doc, find_session_document(opened));
  for (engine::PageFontProgram& f : engine::page_font_resources(**doc, page)) {
    if (!before.contains(f.resource_key) && !f.resource_key.starts_with("VNApproved")) {
      return LoadedFont{std::move(f.resource_key), std::move(f.font_name)};
    }
  }
  if (auto same = page_font_with_program(**doc, page, program)) return std::move(*same);
  return std::unexpected(MotorError{MotorErrorKind::Edicao, fmt::format("a fonte {} não entrou no PDF", file.nome)});
}

// Runs one complete attempt at the edit and reports how it came out. It opens `pdf_bytes` anew, so
// attempts with other modes do not build on each other, and the changed session is handed back
// inside the outcome. The grouping takes the page counted from 1, while request.page counts from
// 0.
MotorResult<EditOutcome> choose_edit_font(const TextEditRequest& request,
                                          const pdf::SharedBuffer& pdf_bytes,
                                          const EditMode& mode) {
  MOTOR_TRY(grouped, group_page_text_for_blocks(pdf_bytes, Json{{"pagina", request.page + 1}}));
  MOTOR_TRY(doc, find_session_document(grouped->opened));
  // Keys of the fonts the result is expected in. The set must be complete before the lines are
  // read back, because a rewritten line in another font sends its characters to
  // foreign_characters.
  std::set<std::string> wanted = request.block_font_keys;
  edit::StyledTextRequest payload = request.payload;
  const auto want_standard_fonts = [&] {
    for (const char* family : {"helvetica", "times", "courier"}) {
      for (const char* style : {"", "bold", "oblique", "italic", "boldoblique", "bolditalic", "roman"}) {
        wanted.insert(std::string(family) + style);
      }
    }
  };
  // The stretches the person set in bold or italic are drawn in standard
  // fonts on purpose.
  if (std::any_of(payload.ranges.begin(), payload.ranges.end(),
                  [](const edit::StyleRange& r) { return r.font_choice.has_value(); })) {
    want_standard_fonts();
  }
  // A copy of the ranges as requested: the loop below appends completion ranges to payload.ranges,
  // and those must not count as styled by the person.
  const std::vector<edit::StyleRange> styled = payload.ranges;
  if (const auto* resource = std::get_if<PageFontResource>(&request.font_choice)) {
    payload.font_resource = resource->name;
    // The option holds a resource key, while lines report base font names, so the name is looked
    // up before it can become a wanted key.
    if ((*doc)->document) {
      if (auto base = page_font_base_name(*(*doc)->document, request.page, resource->name)) {
        wanted.insert(block_font_key(*base));
      }
    }
  } else if (const auto* standard = std::get_if<StandardFont>(&request.font_choice)) {
    payload.font_choice = edit::FontChoice{standard->bold, standard->family, standard->italic};
    want_standard_fonts();
  } else if (const auto* file = std::get_if<FontFile>(&request.font_choice)) {
    MOTOR_TRY(loaded, load_font_file(grouped->opened, request.page, *file));
    payload.font_resource = loaded->resource;
    wanted.insert(block_font_key(loaded->base_name));
  }
  // One slot per completion, filled at first use: a font is loaded only when something needs it,
  // and ranges that share it get the same resource.
  std::vector<std::optional<std::string>> slots(request.completion_fonts.size());
  const auto slot = [&](std::size_t i) -> MotorResult<std::string> {
    if (!slots[i]) {
      MOTOR_TRY(loaded, load_font_file(grouped->opened, request.page, request.completion_fonts[i].file));
      wanted.insert(block_font_key(loaded->base_name));
      slots[i] = loaded->resource;
    }
    return *slots[i];
  };
  if (const auto* completion = std::get_if<CompletionMode>(&mode)) {
    for (const auto& [start, end] : completion->ranges) {
      // A stretch styled by the person keeps its own font.
      if (std::any_of(styled.begin(), styled.end(),
                      [&](const edit::StyleRange& r) { return r.start < end && start < r.end; })) {
        continue;
      }
      MOTOR_TRY(resource, slot(select_completion_font(request, start)));
      edit::StyleRange range;
      range.start = start;
      range.end = end;
      range.font_resource = std::move(*resource);
      payload.ranges.push_back(std::move(range));
    }
  } else if (std::holds_alternative<ReplacementMode>(mode) && !slots.empty()) {
    MOTOR_TRY(resource, slot(0));
    payload.font_resource = std::move(*resource);
  }
  // The fonts loaded above changed the session: the paragraphs are read
  // from the document as it now stands.
  MOTOR_TRY(loaded_doc, find_session_document(grouped->opened));
  doc = std::move(loaded_doc);

  // Counts the equal lines before the edit. A match afterwards uses up one count, so with two
  // equal lines before and three after, the third is seen as new.
  std::map<PageLineKey, std::size_t> before;
  for (const PageLine& line : engine::document_page_text_blocks(**doc, request.page))
    ++before[page_line_key(line)];

  MOTOR_TRY(ran, run_batch_for_operation(
                     grouped->opened, engine::EditParagraph{request.page, request.block_index, request.text, payload}));
  MOTOR_TRY(after_doc, find_session_document(grouped->opened));

  EditOutcome outcome;
  const std::string collapsed_text = collapse_whitespace(request.text);
  for (const PageLine& line : engine::document_page_text_blocks(**after_doc, request.page)) {
    if (auto it = before.find(page_line_key(line)); it != before.end() && it->second > 0) {
      --it->second;
      continue;
    }
    // A changed line counts as part of the rewrite only if its text is one stretch of the
    // collapsed new text, hyphens at its end aside. A blank line goes on as well: its font is
    // recorded, but it is kept out of drawn_box further down.
    const std::string piece = collapse_whitespace(line.text);
    if (!piece.empty() && collapsed_text.find(without_trailing_hyphens(piece)) == std::string::npos) continue;
    std::string face(strip_subset_prefix(line.font_base_name));
    if (!wanted.contains(block_font_key(face))) {
      // The line carries one font name, so all its characters are listed, even those the wanted
      // fonts could draw.
      for (std::size_t pos = 0; pos < line.text.size();) {
        outcome.foreign_characters.insert(base::decode_utf8_lossy(line.text, pos));
      }
    }
    if (std::find(outcome.faces.begin(), outcome.faces.end(), face) == outcome.faces.end()) {
      outcome.faces.push_back(std::move(face));
    }
    if (piece.empty()) continue;
    const Box& b = line.page_box;
    if (!outcome.drawn_box) {
      outcome.drawn_box = b;
    } else {
      Box& d = *outcome.drawn_box;
      d = {std::min(d[0], b[0]), std::min(d[1], b[1]), std::max(d[2], b[2]), std::max(d[3], b[3])};
    }
  }
  outcome.opened = std::move(grouped->opened);
  return outcome;
}

namespace {

// Whether a rewrite's text, its lowest point at `bottom`, ends below every
// paragraph the page had and within the page's lowest 7 % (where the push
// finds no room): a footnote or last paragraph grown into the bottom
// margin, which nothing below moves out of the way of.
bool runs_into_bottom_margin(const TextEditRequest& request, double bottom, double page_y0, double page_y1) {
  // With no paragraphs recorded, as when the page's objects did not list, there is nothing to
  // compare with.
  if (request.paragraph_lines.empty() || !std::isfinite(bottom)) return false;
  double lowest = std::numeric_limits<double>::infinity();
  for (const ParagraphLines& p : request.paragraph_lines) lowest = std::fmin(lowest, p.box[1]);
  // On a page from 0 to 842 the lowest 7 % ends at 58.94: with the lowest paragraph at 60, a
  // rewrite reaching 45 is reported and one reaching 59.5 is not. The block's own old box is among
  // the paragraphs, so an edit that ends where the block did raises nothing.
  return bottom < lowest - 1.0 && bottom < page_y0 + 0.07 * (page_y1 - page_y0);
}

// The report and the bytes of a finished rewrite, after the content below a
// grown paragraph was pushed out of its way.
MotorResult<MotorOutput> edit_drawings(const TextEditRequest& request, EditOutcome outcome, std::string_view word) {
  const Box& b = request.block_box;
  const auto [dx, dy] = request.payload.offset.value_or(std::pair{0.0, 0.0});
  double w = b[2] - b[0];
  if (request.payload.width && !std::isnan(*request.payload.width)) w = std::max(*request.payload.width, w);
  // The old box moved by the offset, widened when a larger width was asked for but never narrowed.
  // Its height stays the old one; a paragraph that grew downward is still found below as long as
  // it overlaps this area.
  const Box area{b[0] + dx, b[1] + dy, b[0] + dx + w, b[3] + dy};
  // The push comes first because it changes the session: the description, the index and the bytes
  // below have to show the page after it.
  MOTOR_TRY(pushed, push_below(request, outcome, area));

  MOTOR_TRY(doc, find_session_document(outcome.opened));
  const engine::SessionDocument& document = **doc;
  const engine::PageTextForEditing text = engine::page_text_and_paragraphs(document, request.page);
  std::optional<std::size_t> found;
  double best = 0;
  for (std::size_t i = 0; i < text.paragraphs.size(); ++i) {
    const Box& p = text.paragraphs[i].page_box;
    if (!(area[2] > p[0] && p[2] > area[0] && area[3] > p[1] && p[3] > area[1])) continue;
    const double s = block_text_similarity(text.paragraphs[i].flowing_text, request.text);
    // Of the paragraphs that overlap the area, the one most like the new text wins, and the later
    // of two equals.
    if (!found || s >= best) {
      found = i;
      best = s;
    }
  }
  const varnosta::render::PageInfo& info = document.report.pages[request.page];
  Json entry = nullptr;
  // A best score of 0 means no word was recognised, and `bloco` stays null rather than describe a
  // neighbour.
  if (found && best > 0) {
    const std::vector<LineExtent> extents = block_line_extents(text.paragraphs, text.lines);
    entry = describe_text_block(text.paragraphs[*found], text.lines, PageBox{info.x0, info.y0, info.x1, info.y1},
                                OtherLineEnds(extents), *found);
    entry["indice"] = *found;
  }
  std::string foreign;
  for (const char32_t c : outcome.foreign_characters) base::append_utf8(foreign, c);
  Json names = Json::array();
  for (const FontCompletion& c : request.completion_fonts) names.push_back(c.file.nome);
  // The words the edit took out must not stay readable in the revisions
  // before it; a signed document keeps them, as its signatures cover them.
  const bool is_signed = document.signed_file;
  MOTOR_TRY(bytes, session_document_bytes(outcome.opened, true, EarlierRevisions::Dropped));
  // `empurrados` already includes the drawings: 3 objects and 2 drawings give 5, with
  // `desenhosDescidos` at 2, so the two must not be added up.
  Json report{{"bloco", std::move(entry)},
                    {"completarCom", std::move(names)},
                    {"desenhada", request.type3_font},
                    {"desenhosDescidos", pushed->drawings_moved},
                    {"empurrados", pushed->objects_moved + pushed->drawings_moved},
                    {"faces", outcome.faces},
                    {"fonte", std::string(word)},
                    {"letrasSemFonte", foreign},
                    {"motivo", pushed->reason == PushReason::Page      ? Json("pagina")
                               : pushed->reason == PushReason::Drawing ? Json("desenho")
                                                                       : Json(nullptr)},
                    {"naoDesceu", pushed->not_moved},
                    {"pagina", request.page + 1}};
  if (is_signed) {
    add_aviso(report, aviso("O texto antigo continua nas versões anteriores do arquivo, guardadas pela assinatura."));
  }
  // A paragraph that the request itself moves up or down gets no warning, as its new height on the
  // page was asked for.
  if (dy == 0 && outcome.drawn_box &&
      runs_into_bottom_margin(request, (*outcome.drawn_box)[1], info.y0, info.y1)) {
    add_aviso(report, aviso("O texto novo desce até a margem de baixo da página, abaixo de todo o texto que ela tinha.",
                            "the new text runs into the page's bottom margin, below all the text the page had"));
  }
  add_usage_rights_avisos(report, outcome.opened);
  return report_and_pdf(report, std::move(*bytes));
}

}  // namespace

namespace {

// The ranges of a completion rewrite: each word holding a character that
// came out in another font, cut to the runs its completion font has glyphs
// for (the whole word when that font does not read).
std::vector<std::pair<std::size_t, std::size_t>> completion_ranges(const TextEditRequest& request,
                                                                   const std::set<char32_t>& foreign) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::map<std::size_t, std::optional<varnosta::fonts::FontProgramReader>> readers;
  const std::string& text = request.text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (unicode_white_space(base::decode_utf8_lossy(text, pos))) continue;
    std::size_t end = pos;
    while (end < text.size()) {
      std::size_t next = end;
      if (unicode_white_space(base::decode_utf8_lossy(text, next))) break;
      end = next;
    }
    pos = end;
    bool holds_foreign = false;
    // The lookup must stand left of `||`: the decoder moves `at`, and with the operands swapped
    // the first hit would skip it and the loop would never end.
    for (std::size_t at = start; at < end;) holds_foreign = foreign.contains(base::decode_utf8_lossy(text, at)) || holds_foreign;
    if (!holds_foreign) continue;
    const std::size_t index = select_completion_font(request, start);
    // A reader is opened once per completion font. An entry left empty, for a font without bytes
    // or one that does not open, is remembered too.
    auto [it, fresh] = readers.try_emplace(index);
    if (fresh) {
      const FontFile& file = request.completion_fonts[index].file;
      if (file.bytes) it->second = varnosta::fonts::FontProgramReader::open(*file.bytes, varnosta::fonts::ProgramFormat::Sfnt);
    }
    if (!it->second) {
      ranges.emplace_back(start, end);
      continue;
    }
    // Maximal runs of one kind (with or without a glyph); a run with a
    // glyph that holds a foreign character is drawn in the completion font.
    std::size_t run = start;
    bool run_drawn = false;
    bool run_foreign = false;
    // `at <= end` gives one extra pass, which closes the last run. For `xéy`, with é foreign and
    // the only letter the completion font has, the runs are 0-1, 1-3 and 3-4, and just 1-3 is
    // returned. When the font has all the letters the word is a single run and comes back whole.
    for (std::size_t at = start; at <= end;) {
      const std::size_t here = at;
      bool drawn = false;
      char32_t c = 0;
      if (at < end) {
        c = base::decode_utf8_lossy(text, at);
        drawn = it->second->unicode_glyph(c) != 0;
      }
      // `here > run` keeps the first character from closing an empty run, as run_drawn starts out
      // false whatever that character is.
      if (here == end || (here > run && drawn != run_drawn)) {
        if (run_drawn && run_foreign) ranges.emplace_back(run, here);
        if (here == end) break;
        run = here;
        run_foreign = false;
      }
      run_drawn = drawn;
      run_foreign = run_foreign || foreign.contains(c);
    }
  }
  return ranges;
}

}  // namespace

// Tries the edit from the smallest change to the largest: the paragraph's own or chosen font, then
// completion fonts for the words that lacked one, then the first completion font for the whole
// paragraph. A Type 3 paragraph with completions and no chosen font skips the first step. The word
// passed to edit_drawings tells the report which result was kept.
MotorResult<MotorOutput> op_editar_texto(const MotorRequest& request) {
  // Every opening below reads the request's own buffer.
  const pdf::SharedBuffer pdf_bytes = request_input_buffer(request, 0);
  TextEditRequest edit_request;
  {
    MOTOR_TRY(grouped, group_page_text_for_blocks(pdf_bytes, request.options));
    MOTOR_TRY(doc, find_session_document(grouped->opened));
    const engine::SessionDocument& document = **doc;
    if (!engine::document_allows_copying(document)) {
      return std::unexpected(motor_error(MotorErrorKind::NaoPermitido));
    }
    const engine::PageTextForEditing text = engine::page_text_and_paragraphs(document, grouped->page);
    std::set<std::string> type3;
    if (document.document) type3 = page_type3_font_keys(*document.document, grouped->page);
    MOTOR_TRY(filled, text_edit_request(request.options, text.paragraphs, text.lines, grouped->page, type3));
    edit_request = std::move(*filled);
    // A page whose objects do not list gives nothing to push.
    if (auto objects = engine::document_select_objects(document, grouped->page)) {
      edit_request.paragraph_boxes = page_object_boxes_of_kind(*objects, 1);
      // Boxes and line keys are recorded as they are before the edit; runs_into_bottom_margin
      // later measures the rewrite against these boxes, which the changed page could no longer
      // supply.
      for (const TextBlock& block : text.paragraphs) {
        ParagraphLines& kept = edit_request.paragraph_lines.emplace_back();
        kept.box = block.page_box;
        for (const std::uint64_t m : block.lines) {
          if (m < text.lines.size()) kept.lines.push_back(page_line_key(text.lines[m]));
        }
      }
      edit_request.artwork_boxes = page_object_boxes_of_kind(*objects, 2);
    }
    // Drawings are listed only when a push is wanted, and if the listing fails the edit goes on
    // without them.
    if (edit_request.push && document.document) {
      if (auto drawings = varnosta::edit::list_page_drawings(*document.document, grouped->page)) {
        for (const auto& d : *drawings) {
          edit_request.drawing_boxes.push_back({d.bounding_box.x0, d.bounding_box.y0, d.bounding_box.x1, d.bounding_box.y1});
        }
      }
    }
  }
  const bool chosen_font = !std::holds_alternative<KeepFont>(edit_request.font_choice);
  const bool completions = !edit_request.completion_fonts.empty();
  const auto replaced = [&]() -> MotorResult<MotorOutput> {
    MOTOR_TRY(whole, choose_edit_font(edit_request, pdf_bytes, ReplacementMode{}));
    const bool clean = whole->foreign_characters.empty();
    return edit_drawings(edit_request, std::move(*whole), clean ? "trocada" : "substituida");
  };
  if (completions && !chosen_font && edit_request.type3_font) {
    // Type 3 glyphs cannot draw new text: the completion fonts take over.
    CompletionMode mode;
    bool other_than_first = false;
    for (const TextSegment& s : edit_request.segments) {
      mode.ranges.emplace_back(s.start, s.end);
      other_than_first = other_than_first || select_completion_font(edit_request, s.start) != 0;
    }
    // If the segments all pick the first completion, a mixed attempt would draw with the same
    // single font as full replacement, so it is skipped.
    if (other_than_first) {
      if (auto mixed = choose_edit_font(edit_request, pdf_bytes, mode); mixed && mixed->foreign_characters.empty()) {
        return edit_drawings(edit_request, std::move(*mixed), "trocada");
      }
    }
    return replaced();
  }
  MOTOR_TRY(plain, choose_edit_font(edit_request, pdf_bytes));
  const bool clean = plain->foreign_characters.empty();
  // A chosen font is kept even when foreign characters remain; the report still lists them under
  // `letrasSemFonte`.
  if (clean || chosen_font) return edit_drawings(edit_request, std::move(*plain), "mesma");
  if (!completions) return edit_drawings(edit_request, std::move(*plain), "substituida");

  // The words that came out in other fonts, cut to the runs the completion
  // font has glyphs for.
  CompletionMode mode;
  mode.ranges = completion_ranges(edit_request, plain->foreign_characters);
  if (!mode.ranges.empty()) {
    // A failed or incomplete attempt is dropped without an error, since `plain` is still whole and
    // full replacement may do better.
    if (auto completed = choose_edit_font(edit_request, pdf_bytes, mode);
        completed && completed->foreign_characters.empty()) {
      return edit_drawings(edit_request, std::move(*completed), "completada");
    }
  }
  if (auto whole = choose_edit_font(edit_request, pdf_bytes, ReplacementMode{})) {
    const bool whole_clean = whole->foreign_characters.empty();
    return edit_drawings(edit_request, std::move(*whole), whole_clean ? "trocada" : "substituida");
  }
  // `plain` has not been moved on the path that gets here, so it still holds its session and can
  // be written although the later attempts failed.
  return edit_drawings(edit_request, std::move(*plain), "substituida");
}

}  // namespace tolvanesk::motor
