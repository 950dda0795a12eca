/*
 * Small JSON literals go through j into the readers of scanned-document options, and each test
 * compares either the value that comes back or the exact message of the refusal. The messages are
 * part of what is checked: they start with the key at fault or with the name of the list being
 * read. Some malformed values are refused, while others quietly leave a part empty or fall back to
 * a default, and the tables pin down which is which. Byte ranges are resolved against a package
 * buffer that the test owns.
 */
#include "funcoes/escaneado/opcoes_escaneado.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

Json j(std::string_view text) { return Json::parse(text); }

TEST(NumberOption, FiniteNumbersOnly) {
  EXPECT_EQ(read_number_option(j(R"({"corpo":12.5})"), "corpo"), 12.5);
  EXPECT_EQ(read_number_option(j(R"({"corpo":12})"), "corpo"), 12);
  // Text that looks like a number, an absent key and a null share one message: a string is not
  // converted.
  for (std::string_view o : {R"({"corpo":"12"})", R"({})", R"({"corpo":null})"}) {
    EXPECT_EQ(read_number_option(j(o), "corpo").error().message, "corpo: falta um número") << o;
  }
  // Options that are not an object at all give the same refusal as a missing key.
  EXPECT_EQ(read_number_option(Json(3), "escala").error().message, "escala: falta um número");
}

TEST(Drawings, EntriesAndBitmaps) {
  // 164 is 100 + 64, so the range [100,64] used below ends exactly on the last byte.
  std::vector<std::uint8_t> package(164, 7);
  const auto ok = read_drawing_entries(
      j(R"([{"fonte":"f","texto":"ab","corpo":12,"largura":8,"altura":8,"base":6,"dados":[100,64]},)"
        R"({"fonte":"f","texto":"ab","corpo":12,"largura":8,"altura":9,"base":6,"dados":[100,64]},)"
        R"({"fonte":"f","texto":"ab","corpo":12,"largura":8,"altura":8,"base":6,"dados":[100.0,64]}])"),
      package);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 3u);
  ASSERT_TRUE((*ok)[0].bitmap);
  EXPECT_EQ((*ok)[0].bitmap->size(), 64u);
  // The same address means that the bitmap is a view into the package and not a copy, so the
  // package must outlive the entries.
  EXPECT_EQ((*ok)[0].bitmap->data(), package.data() + 100);
  // An 8 by 9 drawing needs 72 bytes and the range gives 64, so the entry stays but has no bitmap.
  // The third entry loses its bitmap because the offset 100.0 is not an integer.
  EXPECT_FALSE((*ok)[1].bitmap);
  EXPECT_FALSE((*ok)[2].bitmap);
  // One byte less than the range needs: 100 + 64 ends past 163.
  std::vector<std::uint8_t> short_package(163);
  EXPECT_FALSE((*read_drawing_entries(j(R"([{"fonte":"f","texto":"a","corpo":1,"largura":8,"altura":8,"base":6,"dados":[100,64]}])"),
                                      short_package))[0]
                   .bitmap);
  struct Bad {
    std::string_view entry, message;
  };
  // Entries with two faults fix the order of the checks: fonte is named before the missing corpo,
  // and texto before the corpo that is a string. A largura of 10.0 counts as missing, since the
  // size must be written as an integer.
  const Bad bad[] = {
      {R"({"texto":"a","largura":1,"altura":1,"base":0})", "desenhos: falta fonte"},
      {R"({"fonte":"f","corpo":"12","largura":1,"altura":1,"base":0})", "desenhos: falta texto"},
      {R"({"fonte":"f","texto":"a","corpo":"12","largura":1,"altura":1,"base":0})", "corpo: falta um número"},
      {R"({"fonte":"f","texto":"a","corpo":1,"largura":10.0,"altura":1,"base":0})", "desenhos: falta largura"},
      {R"({"fonte":"f","texto":"a","corpo":1,"largura":1,"base":0})", "desenhos: falta altura"},
      {R"({"fonte":"f","texto":"a","corpo":1,"largura":1,"altura":1})", "base: falta um número"},
      {R"(7)", "desenhos: falta fonte"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(read_drawing_entries(j("[" + std::string(b.entry) + "]"), package).error().message, b.message) << b.entry;
  }
}

TEST(ByteRanges, Resolution) {
  std::vector<std::uint8_t> p(10);
  EXPECT_EQ(resolve_byte_range(p, j("[0,10]")).bytes->size(), 10u);
  EXPECT_FALSE(resolve_byte_range(p, j("[1,10]")).bytes);
  // The range ends at 11 in a package of 10, so there are no bytes, yet the length asked for is
  // still reported.
  EXPECT_EQ(resolve_byte_range(p, j("[1,10]")).length, 10u);
  // In 64 bits this offset plus 2 wraps round to 1, which a plain comparison of the sum with the
  // size would accept.
  EXPECT_FALSE(resolve_byte_range(p, j("[18446744073709551615,2]")).bytes);
  EXPECT_FALSE(resolve_byte_range(p, j("[-1,2]")).bytes);
  EXPECT_FALSE(resolve_byte_range(p, j("[1]")).bytes);
  // Elements after the first two are ignored.
  EXPECT_TRUE(resolve_byte_range(p, j("[1,2,\"x\"]")).bytes);
}

TEST(OcrLineSamples, Checks) {
  std::string long_text;
  // Each é takes two bytes in UTF-8, so 8000 bytes pass as 4000 characters; the limit does not
  // count bytes.
  for (int i = 0; i < 4000; ++i) long_text += "é";
  Json ok = j(R"([{"caixa":[1,2,3,4],"pxPorEm":10,"negrito":"sim"}])");
  ok[0]["texto"] = long_text;
  const auto r = read_ocr_line_samples(ok);
  ASSERT_TRUE(r);
  // The string "sim" is no boolean and reads as not bold, without a refusal.
  EXPECT_FALSE((*r)[0].bold);
  EXPECT_EQ((*r)[0].text, long_text);
  ok[0]["texto"] = long_text + "a";
  EXPECT_EQ(read_ocr_line_samples(ok).error().message, "linhas: no máximo 4000 caracteres por linha");
  struct Bad {
    std::string_view lines, message;
  };
  const Bad bad[] = {
      {R"([{"caixa":[1,2,3,4,5],"pxPorEm":1}])", "linhas: a caixa é [x, y, largura, altura]"},
      {R"([3])", "linhas: a caixa é [x, y, largura, altura]"},
      {R"([{"caixa":[1,2,"3",4],"pxPorEm":1}])", "linhas: a caixa tem de ter números"},
      {R"([{"caixa":[1,2,3,4]}])", "pxPorEm: falta um número"},
  };
  for (const Bad& b : bad) EXPECT_EQ(read_ocr_line_samples(j(b.lines)).error().message, b.message) << b.lines;
}

TEST(FontFiles, Base64AndCompletions) {
  // The JSON escape becomes a real line break inside the base64, and the decoder skips it: AAEC
  // gives 0, 1, 2 and Aw== gives 3.
  const auto f = read_font_file_option(j(R"({"dados":"AAEC\nAw==","nome":"x.ttf"})"), "fonte");
  ASSERT_TRUE(f);
  EXPECT_EQ(*f->bytes, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(f->nome, "x.ttf");
  // Missing padding is accepted, and a font without a nome gets a default one.
  EXPECT_EQ(read_font_file_option(j(R"({"dados":"AA"})"), "fonte")->nome, "escolhida");
  EXPECT_EQ(read_font_file_option(j(R"({"dados":""})"), "completar").error().message,
            "completar: falta a fonte (dados em base64)");
  EXPECT_EQ(read_font_file_option(j(R"(3)"), "completar").error().message,
            "completar: falta a fonte (dados em base64)");
  EXPECT_EQ(read_font_file_option(j(R"({"dados":"AA*A"})"), "fonte").error().message, "fonte: a fonte não está em base64");
  Json big = Json::object();
  // 16777216 / 3 * 4 + 8 is 22369628 characters, which decode to 16777221 bytes, five more than 16
  // MB.
  big["dados"] = std::string(16777216 / 3 * 4 + 8, 'A');
  EXPECT_EQ(read_font_file_option(big, "fonte").error().message, "fonte: a fonte passa de 16 MB");
  const auto c = read_font_completions(j(R"([{"para":"ABCDEF+Arial-Bold","negrito":true,"dados":"AA"},)"
                                         R"({"para":"ABCDEF+Arial-Bold","dados":"AA"},{"dados":"AA"}])"));
  ASSERT_TRUE(c);
  // The key drops the subset prefix and the hyphen and is in lower case. The style suffix appears
  // when negrito is given, and an entry without para has no key.
  EXPECT_EQ((*c)[0].key, "arialbold|n1i0");
  EXPECT_EQ((*c)[1].key, "arialbold");
  EXPECT_FALSE((*c)[2].key);
  EXPECT_EQ(read_font_completions(j(R"([{"para":"x"}])")).error().message, "completar: falta a fonte (dados em base64)");
  EXPECT_EQ(strip_subset_prefix("ABCDEF+Arial"), "Arial");
  // The prefix must be six capitals and then a plus: here the sixth letter is small, and below the
  // first plus comes too early.
  EXPECT_EQ(strip_subset_prefix("ABCDEf+Arial"), "ABCDEf+Arial");
  EXPECT_EQ(strip_subset_prefix("AB+CDEF+Arial"), "AB+CDEF+Arial");
}

TEST(Rotation, Values) {
  struct Case {
    std::string_view options;
    int degrees;  // -1: refused
  };
  // Whole turns are taken off, so -90 becomes 270 and 450 becomes 90. A value that is not an
  // integer in range (a string, 90.0, or one past the largest signed 64-bit number) reads as 0,
  // while the integer 45 is refused.
  const Case cases[] = {{R"({})", 0},           {R"({"rotacao":90})", 90},      {R"({"rotacao":-90})", 270},
                        {R"({"rotacao":450})", 90}, {R"({"rotacao":"90"})", 0}, {R"({"rotacao":90.0})", 0},
                        {R"({"rotacao":45})", -1},  {R"({"rotacao":9223372036854775808})", 0}};
  for (const Case& c : cases) {
    const auto r = read_rotation_option(j(c.options));
    if (c.degrees < 0) {
      EXPECT_EQ(r.error().message, "rotacao: 0, 90, 180 ou 270");
    } else {
      EXPECT_EQ(r, c.degrees) << c.options;
    }
  }
}

}  // namespace
