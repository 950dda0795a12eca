/*
 * Feeds JSON option literals straight to the option readers for headers, stamps, watermarks and
 * backgrounds, and compares the settings they return or the one-line text of their refusal.
 * Pictures are built in memory with little more than the header an aspect is read from. The PDF
 * aspect reader is passed in as a callback, so no PDF has to be opened. The tests share only
 * constants and can run in any order.
 */
#include "funcoes/marcas.hpp"

#include <gtest/gtest.h>

#include "tiff_testing/tiff_builder.hpp"

namespace {

using namespace tolvanesk::motor;

Json j(std::string_view t) { return Json::parse(t); }

// A success reads "(ok)", so a test that expected a refusal fails with readable text, and error()
// is not called on a result that holds a value.
template <typename T>
std::string error_of(const MotorResult<T>& r) {
  return r ? std::string("(ok)") : motor_error_line(r.error());
}

// The text at this position and the refusal come back in the same string, so one comparison covers
// both outcomes. The position is not checked against the size.
std::string header(std::string_view options, std::size_t position = 0) {
  const Json o = j(options);
  auto t = marcas_stamp_texts(o, "cabecalho");
  return t ? (*t)[position] : motor_error_line(t.error());
}

TEST(StampTemplates, Placeholders) {
  EXPECT_EQ(header(R"({"cabecalho":["{página} de {total}"]})"), "<<1>> de <<n>>");
  EXPECT_EQ(header(R"({"cabecalho":["{pagina}"]})"), "<<1>>");
  // Typed << and >> become pairs of U+2039 and U+203A, so that "<<1>>" written by hand is not
  // taken for the page number token that {página} produces.
  EXPECT_EQ(header(R"({"cabecalho":["<<1>> >>"]})"), "\u2039\u20391\u203a\u203a \u203a\u203a");
  EXPECT_EQ(header(R"({"cabecalho":["{data}"]})"), "");
  EXPECT_EQ(header(R"({"cabecalho":["em {data}"],"data":"  1/2/2024\t"})"), "em 1/2/2024");
  EXPECT_EQ(header(R"({"cabecalho":["<<{data}"],"data":"<<x>>"})"), "\u2039\u2039<<x>>");
  EXPECT_EQ(header(R"({"cabecalho":["{bates}"]})"), "<<Bates Number#6#1##>>");
  // Out-of-range values are fitted, not refused: 40 digits become 15 and a start of 12.7 becomes
  // 12. The # separates the token's fields, so it is dropped from the prefix with < and >:
  // "a<b>c#d" becomes "abcd".
  EXPECT_EQ(header(R"({"cabecalho":["{bates}"],"bates":{"digitos":40,"inicio":12.7,"prefixo":"a<b>c#d","sufixo":"-X"}})"),
            "<<Bates Number#15#12#abcd#-X>>");
  EXPECT_EQ(header(R"({"cabecalho":["{bates}"],"bates":{"digitos":"6"}})"), "opcoes: digitos: \"6\" não é um número");
  // An entry that is not text leaves its own place empty and does not shift the others: "c" is
  // still at position 2.
  EXPECT_EQ(header(R"({"cabecalho":[1,"b","c","d"]})", 0), "");
  EXPECT_EQ(header(R"({"cabecalho":[1,"b","c","d"]})", 2), "c");
  EXPECT_EQ(header(R"({"cabecalho":"abc"})", 1), "");
  Json long_text = {{"cabecalho", {std::string(501, 'a')}}};
  EXPECT_EQ(error_of(marcas_stamp_texts(long_text, "cabecalho")), "opcoes: texto com mais de 500 caracteres");
  Json long_date = {{"cabecalho", {"{data}"}}, {"data", std::string(501, 'a')}};
  EXPECT_EQ(error_of(marcas_stamp_texts(long_date, "cabecalho")),
            "opcoes: data: texto com mais de 500 caracteres");
  EXPECT_EQ(clean_bates_affix(std::string(50, 'x')).size(), 40u);
}

TEST(HeaderFooter, Settings) {
  const auto d = header_footer_settings(j("{}"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->font, 0);
  EXPECT_EQ(d->size, 9);
  EXPECT_EQ(d->margins, (std::array<double, 4>{36, 36, 72, 72}));
  EXPECT_EQ(d->start, 1u);
  // Each value here meets a limit: size 100 becomes 72, start 0 becomes 1. In the margins "x" and
  // null are dropped first, which leaves the four numbers -5, 12.5, 400 and 7, then fitted to 0,
  // 12.5, 300 and 7.
  const auto s = header_footer_settings(j(R"({"fonte":"Courier","tamanho":100,"margens":[-5,12.5,"x",400,null,7],"inicio":0,"encolher":true})"));
  ASSERT_TRUE(s) << error_of(s);
  EXPECT_EQ(s->font, 2);
  EXPECT_EQ(s->size, 72);
  EXPECT_EQ(s->margins, (std::array<double, 4>{0, 12.5, 300, 7}));
  EXPECT_EQ(s->start, 1u);
  EXPECT_TRUE(s->shrink);
  EXPECT_EQ(error_of(header_footer_settings(j(R"({"fonte":"Arial"})"))), "opcoes: fonte: \"Arial\" (Helvetica, Times ou Courier)");
  EXPECT_EQ(error_of(header_footer_settings(j(R"({"margens":[1,2,3]})"))), "opcoes: margens: 4 números (cima, baixo, esquerda, direita)");
  // Margins that are no list at all are let through, unlike a list with three numbers.
  EXPECT_TRUE(header_footer_settings(j(R"({"margens":"x"})")));
}

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Both sides are written high byte first, as PNG stores them: 200 becomes 0, 0, 0, 200. The data
  // ends after the height.
  for (std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  return b;
}

// A GIF whose logical screen is w x h, with a 1 x 1 frame.
std::vector<std::uint8_t> gif(std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                 static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 0x80, 0, 0,
                                 0, 0, 0, 255, 255, 255, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
  return b;
}

// Answers 1.0 whatever it is given, so a wide or tall picture wrongly sent to the PDF reader would
// show up as a wrong aspect.
const PdfAspect no_pdf = [](ByteView, const std::string&) -> MotorResult<std::optional<double>> {
  return std::optional<double>(1.0);
};

// The aspect of a picture is read from its header by the format its bytes
// name; formats without a header reader here leave it unknown.
// A TIFF whose first directory is a 10 x 10 reduced image and whose second,
// the main page, is w x h with this Orientation.
std::vector<std::uint8_t> tiff(std::uint64_t w, std::uint64_t h, std::uint64_t orientation) {
  tiff_test::TiffBuilder b(false, false);
  // The main page is added first because its offset is the link the reduced directory needs;
  // set_first then makes the reduced one the start of the chain.
  const std::uint64_t main = b.add_ifd({tiff_test::longs(256, {w}), tiff_test::longs(257, {h}),
                                        tiff_test::shorts(274, {orientation})});
  b.set_first(b.add_ifd({tiff_test::shorts(254, {1}), tiff_test::longs(256, {10}), tiff_test::longs(257, {10})}, main));
  return b.bytes();
}

TEST(ImageStamps, PictureAspectByFormat) {
  const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', '-'};
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  jpeg.resize(40, 0);
  std::vector<std::uint8_t> no_header = png(200, 100);
  no_header[12] = 'X';  // a first chunk that is not IHDR
  // No aspect means the stamp is accepted with aspect_known false. Orientation 6 swaps the sides,
  // so 300 by 150 gives 0.5, while 4 only mirrors and keeps 2.0.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<double> aspect;
  } cases[] = {{"wide.png", png(200, 100), 2.0},
               {"empty.png", png(0, 100), std::nullopt},
               {"photo.jpg", jpeg, std::nullopt},
               {"odd.png", no_header, std::nullopt},
               {"wide.gif", gif(640, 480), 640.0 / 480.0},
               {"tall.gif", gif(100, 300), 100.0 / 300.0},
               {"wide.tif", tiff(300, 100, 1), 3.0},
               {"turned.tif", tiff(300, 150, 6), 0.5},
               {"mirrored.tif", tiff(300, 150, 4), 2.0},
               {"no-full-page.tif", tiff(0, 100, 1), 1.0},  // the first directory stands in
               {"cut.tif", std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}, std::nullopt}};
  for (const auto& c : cases) {
    // Input 0 is the document, so "imagem":1 names the picture after it.
    const ByteView inputs[] = {pdf, c.bytes};
    const auto s = image_stamp_options(j("{\"imagem\":1,\"nome_da_imagem\":\"" + std::string(c.name) + "\"}"),
                                       inputs, no_pdf);
    ASSERT_TRUE(s && *s) << c.name;
    EXPECT_EQ((*s)->aspect_known, c.aspect.has_value()) << c.name;
    if (c.aspect) {
      EXPECT_EQ((*s)->aspect, *c.aspect) << c.name;
    }
  }
}

TEST(ImageStamps, OptionsAndRefusals) {
  const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', '-'};
  const std::vector<std::uint8_t> square = png(100, 100);
  const std::vector<std::uint8_t> text = {'h', 'i'};
  const ByteView inputs[] = {pdf, square, text};
  // With two files after the document, 0 and 3 are out of range; 1.0 and "1" are refused for their
  // JSON type although they look like 1.
  for (std::string_view bad : {"0", "3", "1.0", "\"1\""}) {
    const Json mark = j("{\"imagem\":" + std::string(bad) + "}");
    EXPECT_EQ(error_of(image_stamp_options(mark, inputs, no_pdf)),
              "opcoes: imagem: " + std::string(bad) + " não é um dos arquivos enviados");
  }
  EXPECT_FALSE(image_stamp_options(j("{}"), inputs, no_pdf).value());
  const auto s = image_stamp_options(j(R"({"imagem":1,"nome_da_imagem":" logo.png ","posicao":"baixo-direita"})"), inputs, no_pdf);
  ASSERT_TRUE(s) << error_of(s);
  ASSERT_TRUE(*s);
  EXPECT_EQ((*s)->name, "logo.png");
  EXPECT_TRUE((*s)->aspect_known);
  EXPECT_EQ((*s)->aspect, 1);
  EXPECT_EQ((*s)->horizontal, 1);
  EXPECT_EQ((*s)->vertical, -1);
  EXPECT_EQ(error_of(image_stamp_options(j(R"({"imagem":2})"), inputs, no_pdf)),
            "formato: imagem: este tipo de arquivo não vira PDF");
  EXPECT_EQ(error_of(image_stamp_options(j(R"({"imagem":1,"posicao":"topo"})"), inputs, no_pdf)),
            "opcoes: posicao: \"topo\" (centro, cima, baixo, esquerda, direita ou um canto)");
  const PdfAspect locked = [](ByteView, const std::string&) -> MotorResult<std::optional<double>> {
    return std::unexpected(motor_error(MotorErrorKind::Senha));
  };
  const ByteView pdf_second[] = {pdf, pdf};
  // The callback's own error comes through unchanged.
  EXPECT_EQ(error_of(image_stamp_options(j(R"({"imagem":1})"), pdf_second, locked)), "senha: o PDF está protegido por senha");
}

TEST(ImageStamps, GroupsBySizeWithOffsets) {
  ImageStamp stamp;
  stamp.aspect_known = true;
  stamp.aspect = 1;
  stamp.scale = 0.5;
  stamp.margin = 24;
  stamp.horizontal = 1;
  stamp.vertical = -1;
  const std::uint32_t selection[] = {0, 1, 2};
  const auto size = [](std::uint32_t i) {
    return i == 1 ? std::pair<float, float>{612, 792} : std::pair<float, float>{595.28f, 841.89f};
  };
  const auto groups = group_pages_by_size(stamp, selection, size);
  ASSERT_EQ(groups.size(), 2u);
  // The key is the page size in tenths of a point, rounded: 595.28 gives 5953 and 841.89 gives
  // 8419.
  EXPECT_EQ(groups[0].key, (std::pair<std::int64_t, std::int64_t>{5953, 8419}));
  EXPECT_EQ(groups[0].pages, (std::vector<std::uint32_t>{0, 2}));
  // Half of 595.28 is 297.64, and aspect 1 makes the stamp as high. The free space on each side is
  // 148.82 across and 272.125 down; less the margin of 24 that is 124.82 and 248.125, negative
  // because the stamp goes to the bottom.
  EXPECT_NEAR(groups[0].offset_x, 124.82, 1e-4);
  EXPECT_NEAR(groups[0].offset_y, -248.125, 1e-4);
  EXPECT_EQ(groups[1].key.first, 6120);
  ImageStamp unknown = stamp;
  unknown.aspect_known = false;
  EXPECT_EQ(group_pages_by_size(unknown, selection, size)[0].offset_x, 0);
}

TEST(Watermark, TextOrPicture) {
  const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', '-'};
  const std::vector<std::uint8_t> square = png(10, 10);
  const ByteView inputs[] = {pdf, square};
  const auto text = watermark_settings(j(R"({"texto":" RASCUNHO\t"})"), inputs, no_pdf);
  ASSERT_TRUE(text && *text);
  EXPECT_EQ((*text)->text, " RASCUNHO");
  EXPECT_EQ((*text)->opacity, 0.3);
  EXPECT_EQ((*text)->rotation, 45);
  EXPECT_EQ((*text)->colour, (Colour{0.6, 0.6, 0.6}));
  // When both are given the picture wins and brings its own defaults for opacity and rotation.
  const auto picture = watermark_settings(j(R"({"texto":"x","imagem":1})"), inputs, no_pdf);
  ASSERT_TRUE(picture && *picture);
  EXPECT_TRUE((*picture)->picture);
  EXPECT_EQ((*picture)->opacity, 0.5);
  EXPECT_EQ((*picture)->rotation, 0);
  EXPECT_FALSE(watermark_settings(j(R"({"texto":"  "})"), inputs, no_pdf).value());
  Json long_text = {{"texto", std::string(501, 'a')}, {"imagem", 1}};
  // The text's length is checked even when a picture would replace it.
  EXPECT_EQ(error_of(watermark_settings(long_text, inputs, no_pdf)),
            "opcoes: texto: texto com mais de 500 caracteres");
  const auto bg = background_settings(j("{}"), inputs, no_pdf);
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->colour, (Colour{1.0, 0.95, 0.7}));
  EXPECT_EQ(bg->opacity, 1);
  EXPECT_FALSE(bg->picture);
}

TEST(TirarMarcas, Kinds) {
  EXPECT_EQ(tirar_marcas_kinds(j("{}")), (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_EQ(tirar_marcas_kinds(j(R"({"tipos":["fundo",7]})")), (std::vector<std::uint8_t>{2}));
  // An empty list means no kinds; only a missing one means all three.
  EXPECT_TRUE(tirar_marcas_kinds(j(R"({"tipos":[]})"))->empty());
  EXPECT_EQ(error_of(tirar_marcas_kinds(j(R"({"tipos":["Fundo"]})"))), "opcoes: tipos: \"Fundo\" não existe");
}

}  // namespace
