#pragma once

#include "funcoes/opcoes.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The options of the page marks: header and footer texts with their template
// language, watermark and background settings, pictures as stamps and their
// placement on pages of different sizes.
namespace tolvanesk::motor {

// The three texts of "cabecalho" or "rodape" after template expansion.
MotorResult<std::array<std::string, 3>> marcas_stamp_texts(const Json& options, std::string_view key);

// One text of the template language: "{pagina}", "{total}", "{data}" and
// "{bates}" become the engine's placeholders; typed "<<" and ">>" do not.
MotorResult<std::string> expand_stamp_template(const Json& options, const Json* texts, std::size_t position);

// The text without "#", "<" and ">", cut to its first 40 characters.
std::string clean_bates_affix(std::string_view text);

struct HeaderFooterPlan {
  std::array<std::string, 6> texts;  // header left, centre, right, footer left, centre, right
  std::uint8_t font = 0;             // 0 Helvetica, 1 Times, 2 Courier
  double size = 9;
  Colour colour{};
  std::array<double, 4> margins{36, 36, 72, 72};  // top, bottom, left, right
  std::uint32_t start = 1;
  bool shrink = false;
};

// "fonte", "tamanho", "cor", "margens", "inicio", "encolher", in this order.
MotorResult<HeaderFooterPlan> header_footer_settings(const Json& options);

struct ImageStamp {
  bool aspect_known = false;
  double aspect = 0;
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  double scale = 0.5;
  int horizontal = 0;  // -1 left, 0 centre, +1 right
  int vertical = 0;    // -1 bottom, 0 centre, +1 top
  double margin = 24;
};

// The displayed width over height of the first page of a PDF picture (nothing
// when it has no pages), or the refusal of opening it.
using PdfAspect = std::function<MotorResult<std::optional<double>>(ByteView pdf, const std::string& name)>;

// The picture of a watermark or a background: nothing without "imagem".
MotorResult<std::optional<ImageStamp>> image_stamp_options(const Json& mark, std::span<const ByteView> inputs,
                                                           const PdfAspect& pdf_aspect);

struct PageGroup {
  std::pair<std::int64_t, std::int64_t> key;  // width and height in tenths of a point
  double offset_x = 0;
  double offset_y = 0;
  std::vector<std::uint32_t> pages;
};

// The selection grouped by page size, with each group's picture offset.
// `page_size(index)` answers the displayed width and height (0, 0 when the
// page is not listed).
std::vector<PageGroup> group_pages_by_size(const ImageStamp& stamp, std::span<const std::uint32_t> selection,
                                           const std::function<std::pair<float, float>(std::uint32_t)>& page_size);

struct WatermarkPlan {
  std::string text;  // cleaned, untrimmed
  std::optional<ImageStamp> picture;
  double font_size = 0;
  Colour colour{0.6, 0.6, 0.6};
  double opacity = 0.3;
  double rotation = 45;
  bool behind = false;
};

// The watermark options; nothing when neither a picture nor a text that is
// not blank is asked for.
MotorResult<std::optional<WatermarkPlan>> watermark_settings(const Json& mark, std::span<const ByteView> inputs,
                                                             const PdfAspect& pdf_aspect);

struct BackgroundPlan {
  std::optional<ImageStamp> picture;
  Colour colour{1.0, 0.95, 0.7};
  double opacity = 1;
};

MotorResult<BackgroundPlan> background_settings(const Json& mark, std::span<const ByteView> inputs,
                                                const PdfAspect& pdf_aspect);

// "tipos" of tirar-marcas as engine kinds (0 header and footer, 1 watermark,
// 2 background), in order; the first unknown name refuses.
MotorResult<std::vector<std::uint8_t>> tirar_marcas_kinds(const Json& options);

// "cabecalho-rodape", "marca-dagua", "fundo".
std::string_view mark_kind_name(std::uint8_t kind);

}  // namespace tolvanesk::motor
