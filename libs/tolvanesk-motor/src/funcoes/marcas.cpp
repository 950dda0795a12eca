/*
 * Turns the JSON options of page marks into checked plans: header and footer texts with their
 * settings, watermarks, backgrounds and the list of mark kinds to remove. Each reader takes its
 * options in a fixed order and returns at the first one refused, so that order decides which error
 * a caller sees. Watermark and background settings both get their picture through
 * image_stamp_options, which picks the input, finds its aspect and copies its bytes into an
 * ImageStamp. That stamp later goes to group_pages_by_size, which works out one offset per page
 * size. Nothing is kept between calls.
 */
#include "funcoes/marcas.hpp"

#include "funcoes/texto.hpp"

#include "base/utf8.hpp"
#include "create/input_file_kind.hpp"
#include "image-codecs/image_format.hpp"
#include "image-codecs/probe_image_size.hpp"
#include "image-codecs/tiff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvanesk::motor {

// The three dropped characters delimit the fields and the end of the Bates placeholder built in
// expand_stamp_template, so an affix holding one would shift or close its fields. The limit counts
// kept characters, not bytes, and dropped ones do not use it up: "A#B" gives "AB" with kept at 2.
std::string clean_bates_affix(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < text.size() && kept < 40;) {
    const std::size_t at = pos;
    // Decoding moves pos past the character, which is why the loop has no increment of its own.
    // The original bytes between at and pos are copied, not a re-encoded character.
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == '#' || c == '<' || c == '>') continue;
    out.append(text.substr(at, pos - at));
    ++kept;
  }
  return out;
}

// Expands one text in steps whose order matters: clean, neutralise typed brackets, then put in the
// engine's own placeholders. A missing list, a position past its end or an entry that is not a
// string starts from an empty text and is no error.
MotorResult<std::string> expand_stamp_template(const Json& options, const Json* texts, std::size_t position) {
  std::string raw;
  if (texts != nullptr && texts->is_array() && position < texts->size() && (*texts)[position].is_string()) {
    raw = (*texts)[position].get<std::string>();
  }
  auto cleaned = clean_option_text(raw);
  if (!cleaned) return cleaned;
  // Typed text never forms a placeholder of the engine.
  std::string t = replace_all(*cleaned, "<<", "\u2039\u2039");
  t = replace_all(t, ">>", "\u203a\u203a");
  // These replacements must follow the bracket swap above, which would otherwise rewrite the
  // "<<1>>" they insert. A typed "<<1>>" has by now become ‹‹1›› and stays plain text.
  t = replace_all(t, "{pagina}", "<<1>>");
  t = replace_all(t, "{página}", "<<1>>");
  t = replace_all(t, "{total}", "<<n>>");
  // The date is read only when the text asks for it, so a refused "data" does not stop a text
  // without {data}.
  if (t.find("{data}") != std::string::npos) {
    auto date = text_option(options, "data");
    if (!date) return date;
    t = replace_all(t, "{data}", trim_white_space(*date));
  }
  if (t.find("{bates}") != std::string::npos) {
    const Json* bates = member(options, "bates");
    const Json empty = Json::object();
    // An absent or malformed "bates" falls back to the empty object, so the number_option calls
    // below give their defaults: 6 digits, starting at 1. The reference binds to one of two live
    // objects and copies neither.
    const Json& b = (bates != nullptr && bates->is_object()) ? *bates : empty;
    auto digits = number_option(b, "digitos", 6, 1, 15);
    if (!digits) return std::unexpected(digits.error());
    // The upper bound is the largest number of 15 digits, matching the widest "digitos". It lies
    // below 2^53, so a double holds every whole number in the range exactly.
    auto start = number_option(b, "inicio", 1, 0, 999999999999999.0);
    if (!start) return std::unexpected(start.error());
    // With 6 digits, start 1, prefix "A-" and an empty suffix this gives "<<Bates
    // Number#6#1#A-#>>". Fractions are cut, not rounded: a start of 7.9 becomes 7.
    const std::string placeholder =
        fmt::format("<<Bates Number#{}#{}#{}#{}>>", static_cast<std::uint64_t>(std::trunc(*digits)),
                    static_cast<std::uint64_t>(std::trunc(*start)), clean_bates_affix(string_option(b, "prefixo")),
                    clean_bates_affix(string_option(b, "sufixo")));
    t = replace_all(t, "{bates}", placeholder);
  }
  return t;
}

// Expands positions 0, 1 and 2 of the list under the key. A shorter list leaves the later texts to
// start empty, entries past the third are ignored, and the first refused text ends the call.
MotorResult<std::array<std::string, 3>> marcas_stamp_texts(const Json& options, std::string_view key) {
  const Json* texts = member(options, key);
  std::array<std::string, 3> out;
  for (std::size_t i = 0; i < 3; ++i) {
    auto t = expand_stamp_template(options, texts, i);
    if (!t) return std::unexpected(t.error());
    out[i] = std::move(*t);
  }
  return out;
}

// Fills everything in the plan except its texts, which stay empty here. An empty font name counts
// as Helvetica, and the names are matched exactly, capitals included.
MotorResult<HeaderFooterPlan> header_footer_settings(const Json& options) {
  HeaderFooterPlan plan;
  const std::string font = string_option(options, "fonte");
  if (font.empty() || font == "Helvetica") {
    plan.font = 0;
  } else if (font == "Times") {
    plan.font = 1;
  } else if (font == "Courier") {
    plan.font = 2;
  } else {
    return std::unexpected(
        option_error_from_string(fmt::format("fonte: {} (Helvetica, Times ou Courier)", json_text(Json(font)))));
  }
  auto size = number_option(options, "tamanho", 9, 4, 72);
  if (!size) return std::unexpected(size.error());
  plan.size = *size;
  auto colour = read_colour_option(options, Colour{0, 0, 0});
  if (!colour) return std::unexpected(colour.error());
  plan.colour = *colour;
  // When "margens" is absent or not an array, the plan keeps its own defaults.
  if (const Json* m = member(options, "margens"); m != nullptr && m->is_array()) {
    std::vector<double> numbers;
    for (const Json& e : *m) {
      // Entries that are not finite numbers are skipped before the count is checked, so [10, "x",
      // 20, 30, 40] still yields four margins. Values are clamped, not refused: -5 becomes 0 and
      // 400 becomes 300.
      if (e.is_number() && std::isfinite(e.get<double>())) numbers.push_back(std::clamp(e.get<double>(), 0.0, 300.0));
    }
    if (numbers.size() != 4) return std::unexpected(option_error("margens: 4 números (cima, baixo, esquerda, direita)"));
    std::copy(numbers.begin(), numbers.end(), plan.margins.begin());
  }
  // The upper bound is the largest 32-bit unsigned value, so the cast below cannot overflow.
  auto start = number_option(options, "inicio", 1, 1, 4294967295.0);
  if (!start) return std::unexpected(start.error());
  plan.start = static_cast<std::uint32_t>(std::trunc(*start));
  plan.shrink = bool_option(options, "encolher", false);
  return plan;
}

namespace {

// Reads four bytes, highest first; the caller must make sure that at + 3 is inside the view. Each
// byte is widened before its shift, because shifting a promoted signed int by 24 could reach the
// sign bit.
std::uint32_t be32(ByteView d, std::size_t at) {
  return (static_cast<std::uint32_t>(d[at]) << 24) | (static_cast<std::uint32_t>(d[at + 1]) << 16) |
         (static_cast<std::uint32_t>(d[at + 2]) << 8) | d[at + 3];
}

// The pixel size of a picture from its header, by the format its leading
// bytes name. PNG is read from its IHDR chunk, TIFF from its main page
// (turned by its Orientation); JPEG has no header probe in this build yet, so
// its aspect stays unknown, which centres the picture; every other format asks
// the image library's header probe.
std::optional<std::pair<double, double>> picture_size(ByteView d) {
  const auto format = varnosta::image::detect_image_format(d);
  if (!format) return std::nullopt;
  switch (*format) {
    case varnosta::image::ImageFormat::Png: {
      // Bytes 12 to 15 hold the chunk's type, 16 to 19 the width and 20 to 23 the height, so 24
      // bytes is the least that keeps both reads in bounds.
      if (d.size() < 24 || d[12] != 'I' || d[13] != 'H' || d[14] != 'D' || d[15] != 'R') return std::nullopt;
      const std::uint32_t w = be32(d, 16), h = be32(d, 20);
      if (w == 0 || h == 0) return std::nullopt;
      return std::pair<double, double>(w, h);
    }
    case varnosta::image::ImageFormat::Tiff: {
      const auto structure = varnosta::image::probe_tiff_header(d);
      if (!structure) return std::nullopt;
      const auto main = varnosta::image::find_main_tiff_page(structure->pages);
      if (!main) return std::nullopt;
      const auto& page = structure->pages[*main];
      const std::uint16_t orientation = varnosta::image::tiff_page_orientation(d, *main);
      // Orientations from 5 up include a quarter turn, so the sides change places: a stored 600 by
      // 400 page with orientation 6 is shown as 400 by 600.
      if (orientation >= 5) return std::pair<double, double>(page.height, page.width);
      return std::pair<double, double>(page.width, page.height);
    }
    default: {
      const auto size = varnosta::image::probe_image_size(d);
      if (!size) return std::nullopt;
      return std::pair<double, double>(size->width, size->height);
    }
  }
}

// The two numbers are signs, not distances: group_pages_by_size multiplies its offsets by them, so
// 0 keeps the picture centred on that axis.
struct Position {
  std::string_view name;
  int vertical, horizontal;
};

// The empty name makes an empty "posicao" mean the centre. Names are compared exactly, so
// "direita-cima" is not found although "cima-direita" is.
constexpr Position positions[] = {
    {"", 0, 0},        {"centro", 0, 0},        {"cima", 1, 0},           {"baixo", -1, 0},
    {"direita", 0, 1}, {"esquerda", 0, -1},     {"cima-direita", 1, 1},   {"cima-esquerda", 1, -1},
    {"baixo-direita", -1, 1}, {"baixo-esquerda", -1, -1},
};

// Rounding to tenths lets sizes that differ by float noise share a group: 595.28 and 595.32 both
// become 5953. NaN and values beyond the 64-bit range are handled before the cast, which would be
// undefined for them.
std::int64_t tenths(float v) {
  const double r = std::round(static_cast<double>(v) * 10.0);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

// An absent or null "imagem" gives an empty optional and no error, while any other unusable value
// is refused.
MotorResult<std::optional<ImageStamp>> image_stamp_options(const Json& mark, std::span<const ByteView> inputs,
                                                           const PdfAspect& pdf_aspect) {
  const Json* imagem = member(mark, "imagem");
  if (imagem == nullptr || imagem->is_null()) return std::optional<ImageStamp>();
  // The number indexes the inputs directly and 0 is refused: with three inputs, 1 and 2 are
  // accepted. The unsigned test comes first, so a negative or fractional number never reaches the
  // conversion.
  if (!imagem->is_number_unsigned() || imagem->get<std::uint64_t>() < 1 || imagem->get<std::uint64_t>() >= inputs.size()) {
    return std::unexpected(
        option_error_from_string(fmt::format("imagem: {} não é um dos arquivos enviados", json_text(*imagem))));
  }
  const ByteView file = inputs[imagem->get<std::uint64_t>()];
  ImageStamp stamp;
  stamp.name = std::string(trim_white_space(string_option(mark, "nome_da_imagem")));
  if (stamp.name.empty()) stamp.name = "imagem";
  // Zero means the aspect is unknown. It stays so when a PDF has no pages or a picture's header
  // gives no size, and neither case is refused.
  double aspect = 0;
  switch (varnosta::create::sniff_input_file_kind(stamp.name, file)) {
    case varnosta::create::InputFileKind::Pdf: {
      auto a = pdf_aspect(file, stamp.name);
      if (!a) return std::unexpected(a.error());
      if (*a) aspect = **a;
      break;
    }
    case varnosta::create::InputFileKind::Image:
      if (const auto size = picture_size(file)) aspect = size->first / (size->second == 0 ? 1 : size->second);
      break;
    default: return std::unexpected(motor_error(MotorErrorKind::Formato, stamp.name));
  }
  const std::string position = string_option(mark, "posicao");
  const auto p = std::find_if(std::begin(positions), std::end(positions),
                              [&](const Position& x) { return x.name == position; });
  if (p == std::end(positions)) {
    return std::unexpected(option_error_from_string(fmt::format(
        "posicao: {} (centro, cima, baixo, esquerda, direita ou um canto)", json_text(Json(position)))));
  }
  stamp.vertical = p->vertical;
  stamp.horizontal = p->horizontal;
  auto scale = number_option(mark, "escala", 0.5, 0.02, 1);
  if (!scale) return std::unexpected(scale.error());
  stamp.scale = *scale;
  auto margin = number_option(mark, "margem", 24, 0, 300);
  if (!margin) return std::unexpected(margin.error());
  stamp.margin = *margin;
  // Later code divides by the aspect only under this flag, so zero and infinite values must leave
  // it false.
  stamp.aspect_known = aspect > 0 && std::isfinite(aspect);
  stamp.aspect = aspect;
  // The bytes are copied because the input is only a view. Copies of the stamp then share this one
  // buffer.
  stamp.bytes = std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end());
  return std::optional<ImageStamp>(std::move(stamp));
}

// Groups come out by rising width, then height, since the map orders its keys, and not in the
// order first met. Within a group the pages keep the selection's order, and a repeated index is
// kept twice. The first page of a size sets the offsets for its whole group.
std::vector<PageGroup> group_pages_by_size(const ImageStamp& stamp, std::span<const std::uint32_t> selection,
                                           const std::function<std::pair<float, float>(std::uint32_t)>& page_size) {
  std::map<std::pair<std::int64_t, std::int64_t>, PageGroup> groups;
  for (const std::uint32_t index : selection) {
    const auto [w, h] = page_size(index);
    const std::pair<std::int64_t, std::int64_t> key{tenths(w), tenths(h)};
    auto it = groups.find(key);
    if (it == groups.end()) {
      PageGroup g;
      g.key = key;
      if (stamp.aspect_known && w > 0 && h > 0) {
        // The picture is fitted inside the page, then scaled. On a 600 by 800 page with aspect 2,
        // scale 0.5 and margin 24, the height is min(300, 800) * 0.5 = 150 and the width 300, so
        // the offsets towards a corner are 126 and 301.
        const double pic_h = std::min<double>(w / stamp.aspect, h) * stamp.scale;
        const double pic_w = stamp.aspect * pic_h;
        // The floor at zero keeps a wide margin from pushing the picture past the centre to the
        // opposite side.
        g.offset_x = std::max(0.0, (w - pic_w) * 0.5 - stamp.margin) * stamp.horizontal;
        g.offset_y = std::max(0.0, (h - pic_h) * 0.5 - stamp.margin) * stamp.vertical;
      }
      it = groups.emplace(key, std::move(g)).first;
    }
    it->second.pages.push_back(index);
  }
  std::vector<PageGroup> out;
  for (auto& [key, g] : groups) out.push_back(std::move(g));
  return out;
}

// A picture takes precedence over a text, yet the text is read first, so a refused text fails the
// call even when a picture is given.
MotorResult<std::optional<WatermarkPlan>> watermark_settings(const Json& mark, std::span<const ByteView> inputs,
                                                             const PdfAspect& pdf_aspect) {
  auto text = text_option(mark, "texto");
  if (!text) return std::unexpected(text.error());
  auto picture = image_stamp_options(mark, inputs, pdf_aspect);
  if (!picture) return std::unexpected(picture.error());
  WatermarkPlan plan;
  plan.text = std::move(*text);
  if (*picture) {
    plan.picture = std::move(*picture);
    plan.text.clear();
    // A picture has its own defaults, opacity 0.5 and no rotation, where a text gets 0.3 and 45
    // degrees. They are set here because the plan's initial values are those of a text.
    auto opacity = number_option(mark, "opacidade", 0.5, 0.02, 1);
    if (!opacity) return std::unexpected(opacity.error());
    auto rotation = number_option(mark, "rotacao", 0, -360, 360);
    if (!rotation) return std::unexpected(rotation.error());
    plan.opacity = *opacity;
    plan.rotation = *rotation;
    plan.behind = bool_option(mark, "atras", false);
    return std::optional<WatermarkPlan>(std::move(plan));
  }
  // Tested only once no picture was found. The options below are not read for a blank text, so a
  // bad one among them goes unreported.
  if (is_blank(plan.text)) return std::optional<WatermarkPlan>();
  auto size = number_option(mark, "tamanho", 0, 0, 400);
  if (!size) return std::unexpected(size.error());
  auto colour = read_colour_option(mark, Colour{0.6, 0.6, 0.6});
  if (!colour) return std::unexpected(colour.error());
  auto opacity = number_option(mark, "opacidade", 0.3, 0.02, 1);
  if (!opacity) return std::unexpected(opacity.error());
  auto rotation = number_option(mark, "rotacao", 45, -360, 360);
  if (!rotation) return std::unexpected(rotation.error());
  plan.font_size = *size;
  plan.colour = *colour;
  plan.opacity = *opacity;
  plan.rotation = *rotation;
  plan.behind = bool_option(mark, "atras", false);
  return std::optional<WatermarkPlan>(std::move(plan));
}

// Always yields a plan, unlike watermark_settings: without a picture the colour and opacity stand
// alone. The plan's initial colour serves as the default.
MotorResult<BackgroundPlan> background_settings(const Json& mark, std::span<const ByteView> inputs,
                                                const PdfAspect& pdf_aspect) {
  BackgroundPlan plan;
  auto colour = read_colour_option(mark, plan.colour);
  if (!colour) return std::unexpected(colour.error());
  plan.colour = *colour;
  auto opacity = number_option(mark, "opacidade", 1, 0.02, 1);
  if (!opacity) return std::unexpected(opacity.error());
  plan.opacity = *opacity;
  auto picture = image_stamp_options(mark, inputs, pdf_aspect);
  if (!picture) return std::unexpected(picture.error());
  plan.picture = std::move(*picture);
  return plan;
}

// The kind indexes the table directly, so it must be 0, 1 or 2. A new kind also needs the loop
// bound and the default list in tirar_marcas_kinds changed.
std::string_view mark_kind_name(std::uint8_t kind) {
  static constexpr std::string_view names[] = {"cabecalho-rodape", "marca-dagua", "fundo"};
  return names[kind];
}

MotorResult<std::vector<std::uint8_t>> tirar_marcas_kinds(const Json& options) {
  const Json* tipos = member(options, "tipos");
  // No usable list means every kind, whereas an empty array gives an empty result.
  if (tipos == nullptr || !tipos->is_array()) return std::vector<std::uint8_t>{0, 1, 2};
  std::vector<std::uint8_t> out;
  for (const Json& e : *tipos) {
    // Entries that are not strings are passed over, while an unknown string is refused. Repeats
    // are kept: "fundo" given twice yields 2 twice.
    if (!e.is_string()) continue;
    const std::string& name = e.get_ref<const std::string&>();
    std::optional<std::uint8_t> kind;
    for (std::uint8_t k = 0; k < 3; ++k) {
      if (mark_kind_name(k) == name) kind = k;
    }
    if (!kind) return std::unexpected(option_error_from_string(fmt::format("tipos: {} não existe", json_text(e))));
    out.push_back(*kind);
  }
  return out;
}

}  // namespace tolvanesk::motor
