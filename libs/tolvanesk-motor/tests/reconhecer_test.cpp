// Fonts of a document's text recognised against a font catalogue: the
// signatures the page sends, the matching rules at their edges, and the
// request's conversation about glyph drawings, judged on the exact report.
#include "funcoes/escaneado/reconhecer.hpp"
#include "funcoes/operacoes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A face of the test catalogue, widths for the letters a to f.
Json face(std::string chave, std::string familia, std::vector<double> widths, Json extra = Json::object()) {
  Json larguras = Json::object();
  for (std::size_t i = 0; i < widths.size(); ++i) larguras[std::string(1, static_cast<char>('a' + i))] = widths[i];
  Json f{{"chave", chave}, {"familia", familia}, {"classe", "sans"}, {"peso", 400}, {"alturaX", 0.5},
         {"larguras", larguras}};
  // Written after the defaults, so a member of extra replaces the one of the same name: {"classe",
  // "mono"} turns the sans face into a monospaced one, while {"textoDigital", false} is simply
  // added.
  for (const auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

Json signature(std::string fonte, std::vector<double> widths, Json extra = Json::object()) {
  // Starting from an explicit array keeps an empty width list as []; a default Json would stay
  // null.
  Json larguras = Json::array();
  for (std::size_t i = 0; i < widths.size(); ++i) larguras.push_back({std::string(1, static_cast<char>('a' + i)), widths[i]});
  Json s{{"fonte", fonte}, {"larguras", larguras}};
  for (const auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

// Six equal widths: just enough shared letters for a match by measures, and uniform, so on equal
// errors a monospaced face is preferred.
const std::vector<double> even{0.5, 0.5, 0.5, 0.5, 0.5, 0.5};

// The report of one request, or the refusal line. The options go through
// their text, as the page sends them: non-negative numbers read unsigned.
std::string recognise(const Json& catalogue, const Json& built, std::vector<Bytes> more = {}) {
  const Json options = Json::parse(built.dump());
  // The catalogue has to be the first input; the package of drawings, when a test has one, follows
  // it. The views are taken once files is complete, and files outlives the call.
  std::vector<Bytes> files{bytes(catalogue.dump())};
  for (Bytes& b : more) files.push_back(std::move(b));
  const std::vector<ByteView> inputs(files.begin(), files.end());
  const auto r = run_operation_with(
      MotorRequest{Operation::ReconhecerFontes, copied_input_files(inputs), options},
      default_services());
  return r ? r->report : motor_error_line(r.error());
}

// The order of the faces matters: on equal errors the earlier one is answered.
Json catalogue(std::vector<Json> faces) { return Json{{"fontes", faces}}; }

// An entry is dropped whole when fonte is absent or not a string, as in the first two here. A
// member of the wrong type is dropped alone and the rest of its entry still counts. An empty fonte
// is a valid name.
TEST(FontSignatures, LenientReading) {
  const Json entries = Json::parse(R"([
    {"larguras":[["a",0.5]]},
    {"fonte":12},
    {"fonte":"B","larguras":[["b",0.25,"x"],["a",0.5],[1,2],"c",["ab",0.7]],"formas":[5,"","xy"],
     "negrito":"true","italico":true,"angulo":-12,"alturaX":"0.5","peloNome":"Arial","deSimbolos":1},
    {"fonte":"","larguras":{"b":0.25,"ab":0.7,"a":0.5,"c":"x"},"peloNome":{"familia":null}}
  ])");
  const std::vector<FontSignature> s = read_font_signatures(entries);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].fonte, "B");
  EXPECT_EQ(s[1].fonte, "");
  const std::vector<std::pair<char32_t, double>> b_then_a{{U'b', 0.25}, {U'a', 0.5}};
  // The pair with a third element counts and its "x" is ignored, while [1,2], "c" and the
  // two-letter "ab" are passed over. The pairs keep the order of the list, b before a.
  EXPECT_EQ(s[0].larguras.pairs, b_then_a);
  // The object's members come in name order whatever the text's order; the
  // two-letter name gives no character width.
  const std::vector<std::pair<char32_t, double>> a_then_b{{U'a', 0.5}, {U'b', 0.25}};
  EXPECT_EQ(s[1].larguras.pairs, a_then_b);
  EXPECT_EQ(s[1].larguras.map.size(), 2u);
  // 5 and the empty string give no letter; "xy" gives its first character.
  EXPECT_EQ(s[0].formas, std::vector<char32_t>{U'x'});
  // The text "true" is not a boolean and reads as false, as does the number 1 given for
  // deSimbolos.
  EXPECT_FALSE(s[0].negrito);
  EXPECT_TRUE(s[0].italico);
  EXPECT_EQ(s[0].angulo, -12);
  EXPECT_FALSE(s[0].altura_x);
  EXPECT_FALSE(s[0].pelo_nome);
  EXPECT_FALSE(s[0].de_simbolos);
  // An object counts as pelo_nome even when its familia is null; the plain string "Arial" of the
  // other entry does not.
  EXPECT_TRUE(s[1].pelo_nome);
  EXPECT_TRUE(read_font_signature(Json::parse(R"({"fonte":"C","formas":[5,""]})"))->formas.empty());
}

// Repeats are kept at this stage and count towards the limit, so one letter given 100000 times
// fills the list exactly to signature_letter_limit. It is the later request for drawings that
// names a repeated letter once.
TEST(FontSignatures, OnlyTheFirstLettersOfALongShapeListAreRead) {
  Json entry{{"fonte", "A"}, {"formas", Json::array()}};
  for (int i = 0; i < 100000; ++i) entry["formas"].push_back("a");
  EXPECT_EQ(read_font_signature(entry)->formas.size(), signature_letter_limit);
}

// Builds the signature without going through JSON, whose text cannot write NaN, so that a table
// holding one can be tested too.
FontSignature with_widths(std::vector<std::pair<std::string, double>> pairs) {
  FontSignature s;
  s.larguras = build_width_table(std::move(pairs));
  return s;
}

// Uniform needs six plain letters, capitals included, whose widths lie close together. The
// accented letter and the digit neither bring five letters up to six nor, at 0.9 and 0.2, spoil
// six equal ones. One letter at 0.6099 among others at 0.6 still passes, at 0.61 it fails, and a
// NaN among the letters makes the answer false.
TEST(FontSignatures, UniformWidths) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::pair<std::string, double>> pairs;
    bool uniform;
  };
  const Case cases[] = {
      {{{"a", 0.6}, {"b", 0.6}, {"c", 0.6}, {"D", 0.6}, {"e", 0.6}, {"f", 0.6}}, true},
      {{{"a", 0.6}, {"b", 0.6}, {"c", 0.6}, {"D", 0.6}, {"e", 0.6}}, false},
      {{{"a", 0.6}, {"b", 0.6}, {"c", 0.6}, {"d", 0.6}, {"e", 0.6}, {"\xC3\xA9", 0.9}, {"1", 0.2}}, false},
      {{{"a", 0.6}, {"b", 0.6}, {"c", 0.6}, {"d", 0.6}, {"e", 0.6}, {"f", 0.6}, {"\xC3\xA9", 0.9}, {"1", 0.2}}, true},
      {{{"a", 0.6}, {"b", 0.6}, {"c", 0.6}, {"d", 0.6}, {"e", 0.6}, {"f", 0.6099}}, true},
      {{{"a", 0.6}, {"b", 0.6}, {"c", 0.6}, {"d", 0.6}, {"e", 0.6}, {"f", 0.61}}, false},
      {{{"a", 0.6}, {"b", 0.6}, {"c", 0.6}, {"d", 0.6}, {"e", 0.6}, {"f", 0.6}, {"g", nan}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(widths_uniform(with_widths(c.pairs)), c.uniform) << c.pairs.size();
}

TEST(FontSignatures, WidthErrorOverSharedLettersAndNumbers) {
  const auto read = recognise_fonts_faces(bytes(catalogue({face("k", "F", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5})}).dump()));
  ASSERT_TRUE(read);
  // Refers into read, which has to stay alive as long as f is used.
  const Face& f = read->front();
  // With five shared letters there is no error value at all, however far a is off.
  EXPECT_FALSE(width_error(with_widths({{"a", 0.6}, {"b", 0.5}, {"c", 0.5}, {"d", 0.5}, {"e", 0.5}}), f));
  // Punctuation and letters the face lacks do not count.
  EXPECT_FALSE(width_error(with_widths({{"a", 0.6}, {"b", 0.5}, {"c", 0.5}, {"d", 0.5}, {"e", 0.5}, {"g", 0.5}, {"-", 0.5}}), f));
  // The error is the sum of the absolute differences divided by the sum of the face's widths: 0.3
  // on the letter a, over 6 * 0.5 = 3.0, gives 0.1.
  EXPECT_DOUBLE_EQ(*width_error(with_widths({{"a", 0.8}, {"b", 0.5}, {"c", 0.5}, {"d", 0.5}, {"e", 0.5}, {"f", 0.5}}), f), 0.1);
}

// Up means towards plus infinity, not away from zero: 12.5 thousandths become 13, but -12.5 become
// -12. The result stays a floating-point number, hence "0.0" rather than "0", and infinity, which
// JSON cannot write, comes out as null.
TEST(FontSignatures, ThousandthsRoundHalvesUp) {
  EXPECT_EQ(thousandths(0.0125).dump(), "0.013");
  EXPECT_EQ(thousandths(-0.0125).dump(), "-0.012");
  EXPECT_EQ(thousandths(0.0004999).dump(), "0.0");
  EXPECT_EQ(thousandths(std::numeric_limits<double>::infinity()).dump(), "null");
}

// A font marked as known by name, or as a symbol font with its face at hand, is answered without
// measuring. The others go by width error, where style and class choose between faces that measure
// alike.
TEST(FontRecognition, MatchingRulesAtTheirEdges) {
  const Json one = catalogue({face("k", "F", even)});
  // The widths of even fit F exactly and are far from 0.9, so an answer of STIX Two Text can only
  // come from the deSimbolos mark.
  const Json stix = catalogue({face("k", "F", even), face("s", "STIX Two Text", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9})});
  // The single 0.6 keeps these widths from being uniform, so the preference for monospaced faces
  // stays out of the cases that use them.
  const std::vector<double> varied{0.5, 0.6, 0.5, 0.5, 0.5, 0.5};
  const Json twins = catalogue({face("k1", "F", varied), face("k2", "G", varied)});
  // The four faces have the same widths, so the error cannot separate them and weight, italics and
  // class must decide.
  const Json styles = catalogue({face("r", "F", varied), face("b", "F", varied, {{"peso", 700}}),
                                 face("i", "F", varied, {{"italico", true}}),
                                 face("m", "M", varied, {{"classe", "mono"}})});
  // k1 would win the tie by its place in the catalogue if it were not kept out by textoDigital.
  const Json hidden = catalogue({face("k1", "F", varied, {{"textoDigital", false}}), face("k2", "G", varied)});
  // The widths add up to 3.0, so a width of 0 for the letter a, 0.045 off, gives an error of
  // 0.015.
  const Json edge = catalogue({face("k", "F", {0.045, 0.591, 0.591, 0.591, 0.591, 0.591})});
  struct Case {
    const char* what;
    Json catalogue;
    Json signature;
    std::string answer;  // the answer object, or "" for none
  };
  // Worked errors against a width sum of 3.0: 0.95 for the letter a is 0.45 off and gives 0.15,
  // the largest error still answered, while 0.9500003 gives 0.1500001 and no answer. Uniform
  // widths against varied differ by 0.1 over a sum of 3.1, which is 0.032 for each face of styles,
  // and m wins although it stands last. By name, the familia is copied as it came, even a number,
  // and como is "nome" unless the signature brings its own; without a familia there is no answer,
  // though the widths would fit.
  const Case cases[] = {
      {"by name without a family", one, signature("A", even, {{"peloNome", Json::object()}}), ""},
      {"a family that is a number", one, signature("A", even, {{"peloNome", {{"familia", 5}}}}),
       R"({"como":"nome","familia":5,"mesmasMedidas":false})"},
      {"by name with its own way and name", one,
       signature("A", {}, {{"peloNome", {{"familia", "X"}, {"como", "medidas"}, {"original", "Arial"}}}}),
       R"({"como":"medidas","familia":"X","mesmasMedidas":false,"original":"Arial"})"},
      {"symbols with the face", stix, signature("A", even, {{"deSimbolos", true}}),
       R"({"como":"medidas","familia":"STIX Two Text","mesmasMedidas":false,"original":"Symbol"})"},
      {"symbols without it", one, signature("A", even, {{"deSimbolos", true}}),
       R"({"chave":"k","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true})"},
      {"five shared letters", one, signature("A", {0.5, 0.5, 0.5, 0.5, 0.5}), ""},
      {"six shared letters", one, signature("A", even),
       R"({"chave":"k","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true})"},
      {"best error 0.15", one, signature("A", {0.95, 0.5, 0.5, 0.5, 0.5, 0.5}),
       R"({"chave":"k","como":"medidas","erro":0.15,"familia":"F","mesmasMedidas":false})"},
      {"best error 0.1500001", one, signature("A", {0.9500003, 0.5, 0.5, 0.5, 0.5, 0.5}), ""},
      {"error 0.015 is not the same measures", edge, signature("A", {0, 0.591, 0.591, 0.591, 0.591, 0.591}),
       R"({"chave":"k","como":"medidas","erro":0.015,"familia":"F","mesmasMedidas":false})"},
      {"ties keep catalogue order", twins, signature("A", varied),
       R"({"chave":"k1","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true})"},
      {"faces without digital text stay out", hidden, signature("A", varied),
       R"({"chave":"k2","como":"medidas","erro":0.0,"familia":"G","mesmasMedidas":true})"},
      {"regular", styles, signature("A", varied),
       R"({"chave":"r","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true})"},
      {"bold", styles, signature("A", varied, {{"negrito", true}}),
       R"({"chave":"b","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true})"},
      {"italic by its angle", styles, signature("A", varied, {{"angulo", -12}}),
       R"({"chave":"i","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true})"},
      {"an angle of 3 is upright", styles, signature("A", varied, {{"angulo", 3}}),
       R"({"chave":"r","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true})"},
      {"uniform widths prefer a monospaced face", styles, signature("A", even),
       R"({"chave":"m","como":"medidas","erro":0.032,"familia":"M","mesmasMedidas":false})"},
  };
  for (const Case& c : cases) {
    const Json options{{"assinaturas", Json::array({c.signature})}};
    // Each answer is a pair of font name and answer object. A signature without an answer is left
    // out of the list, not paired with null.
    const std::string expected = c.answer.empty() ? R"({"fontes":[]})" : R"({"fontes":[["A",)" + c.answer + "]]}";
    EXPECT_EQ(recognise(c.catalogue, options), expected) << c.what;
  }
}

TEST(FontRecognition, RequestEdges) {
  const Json one = catalogue({face("k", "F", even)});
  struct Case {
    const char* what;
    std::string catalogue;
    Json options;
    std::string report;
  };
  Json thousand{{"assinaturas", Json::array()}};
  for (int i = 0; i < 1000; ++i) thousand["assinaturas"].push_back(i);
  const Case cases[] = {
      {"an empty object", "{}", {{"assinaturas", {signature("A", even)}}, {"semForma", true}}, R"({"fontes":[]})"},
      {"an empty array", "[]", {{"assinaturas", {signature("A", even)}}, {"semForma", true}}, R"({"fontes":[]})"},
      {"1000 signatures", "{}", thousand, R"({"fontes":[]})"},
      {"one font twice, the later unanswered", one.dump(),
       {{"assinaturas", {signature("A", even), signature("B", even), signature("A", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9})}}},
       R"({"fontes":[["A",{"chave":"k","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}],)"
       R"(["B",{"chave":"k","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}]]})"},
      {"one font twice, both answered", one.dump(),
       {{"assinaturas", {signature("A", {0.5, 0.5, 0.5, 0.5, 0.5, 0.55}), signature("B", even), signature("A", even)}}},
       R"({"fontes":[["A",{"chave":"k","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}],)"
       R"(["B",{"chave":"k","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}]]})"},
      {"one font twice, the earlier unanswered", one.dump(),
       {{"assinaturas", {signature("A", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9}), signature("B", even),
                         signature("A", {0.5, 0.5, 0.5, 0.5, 0.5, 0.55})}}},
       R"({"fontes":[["B",{"chave":"k","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}],)"
       R"(["A",{"chave":"k","como":"medidas","erro":0.017,"familia":"F","mesmasMedidas":false}]]})"},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> files{bytes(c.catalogue)};
    const std::vector<ByteView> inputs(files.begin(), files.end());
    const auto r =
        run_operation_with(MotorRequest{Operation::ReconhecerFontes, copied_input_files(inputs),
                                        Json::parse(c.options.dump())},
                           default_services());
    // A refusal stops the test with its own message, where recognise would hand it back as if it
    // were a report.
    ASSERT_TRUE(r) << c.what << ": " << motor_error_line(r.error());
    EXPECT_EQ(r->report, c.report) << c.what;
  }
}

// A drawing of 4154 grey bytes: a bar of ink from column `from`.
Bytes drawing(std::size_t from) {
  // 4154 is 62 rows of 67 columns. Paper is 255 and ink 0, and the bar is ten columns wide, so
  // drawing(20) inks columns 20 to 29 of each row. Bars from 0, 20 and 40 do not overlap.
  Bytes d(4154, 255);
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i % 67 >= from && i % 67 < from + 10) d[i] = 0;
  }
  return d;
}

// The operation keeps nothing between calls: each round sends the whole options again, with the
// drawings gathered so far, and the report is either a precisa with what is lacking or the final
// fontes.
TEST(FontRecognition, AsksForDrawingsOnceThenComparesThem) {
  // Two faces measure alike; the drawings tell them apart.
  const Json faces = catalogue({face("k1", "F", even), face("k2", "G", even, {{"classe", "serif"}})});
  // The width 0.501 gives an error of 0.001 / 3.0, reported as 0.0. The repeated a is asked for
  // once, so two letters make four face drawings and two from the document.
  Json options{{"assinaturas", {signature("A", {0.5, 0.5, 0.5, 0.5, 0.5, 0.501}, {{"formas", {"a", "e", "a"}}})}}};
  EXPECT_EQ(recognise(faces, options),
            R"({"precisa":{"faces":[{"face":"k1","letra":"a"},{"face":"k1","letra":"e"},)"
            R"({"face":"k2","letra":"a"},{"face":"k2","letra":"e"}],)"
            R"("pdf":[{"assinatura":0,"letra":"a"},{"assinatura":0,"letra":"e"}]}})");
  // Entries with a fractional or negative index are left out; a letter of
  // two characters is its first one.
  Bytes package;
  // Appends a drawing and returns its place as offset and length. The offset is read before the
  // insertion: the first drawing lies at [0,4154], the second at [4154,4154].
  const auto add = [&](const Bytes& d) {
    const Json range = Json::array({package.size(), d.size()});
    package.insert(package.end(), d.begin(), d.end());
    return range;
  };
  const Json doc_a = add(drawing(20)), doc_e = add(drawing(40)), far = add(drawing(0));
  // Of the document's entries only "ax" is usable, as the drawing of a, so e is still lacking. k2
  // gets the very drawings of the document and k1 gets bars elsewhere.
  options["desenhos"] = {
      {"pdf", {{{"assinatura", 2.0}, {"letra", "a"}, {"dados", doc_a}},
               {{"assinatura", -1}, {"letra", "e"}, {"dados", doc_e}},
               {{"assinatura", 0}, {"letra", "ax"}, {"dados", doc_a}},
               {{"assinatura", 0}, {"letra", ""}, {"dados", doc_e}}}},
      {"faces", {{{"face", "k1"}, {"letra", "a"}, {"dados", far}}, {{"face", "k1"}, {"letra", "e"}, {"dados", far}},
                 {{"face", "k2"}, {"letra", "a"}, {"dados", doc_a}}, {{"face", "k2"}, {"letra", "e"}, {"dados", doc_e}}}}};
  EXPECT_EQ(recognise(faces, options, {package}), R"({"precisa":{"faces":[],"pdf":[{"assinatura":0,"letra":"e"}]}})");
  // With the last drawing in place the shapes decide: k2 matches fully, forma 1.0, and beats k1,
  // which comes first in the catalogue.
  options["desenhos"]["pdf"].push_back({{"assinatura", 0}, {"letra", "e"}, {"dados", doc_e}});
  EXPECT_EQ(recognise(faces, options, {package}),
            R"({"fontes":[["A",{"chave":"k2","como":"medidas","erro":0.0,"familia":"G","forma":1.0,"mesmasMedidas":true}]]})");
  // Measures alone: no request and no shape.
  options["semForma"] = true;
  // With the drawings gone as well, the tie falls back to catalogue order and k1 is answered, with
  // no forma member.
  options.erase("desenhos");
  EXPECT_EQ(recognise(faces, options),
            R"({"fontes":[["A",{"chave":"k1","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}]]})");
  // A document drawing of the wrong length rests the answer on measures.
  options["semForma"] = false;
  // The range covers 10 bytes where a drawing has 4154. The request is not repeated for it.
  options["desenhos"] = {{"pdf", {{{"assinatura", 0}, {"letra", "a"}, {"dados", {0, 10}}}}}};
  EXPECT_EQ(recognise(faces, options, {package}),
            R"({"fontes":[["A",{"chave":"k1","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}]]})");
}

// With documento set, families matched for sure in a first pass weigh in a second one.
TEST(FontRecognition, SecondPassPrefersFamiliesFoundForSure) {
  // B is nearer to G by 0.01 of width error, which the preferred family's
  // bonus outweighs once A is surely F.
  const Json faces = catalogue({face("g", "G", {0.5, 0.5, 0.5, 0.5, 0.5, 0.55}), face("f", "F", even)});
  const Json sure = signature("A", even);
  // Against G the error is 0.05 / 3.05 = 0.016, against F 0.1 / 3.0 = 0.033; neither is low enough
  // to be sure.
  const Json unsure = signature("B", {0.5, 0.5, 0.5, 0.5, 0.5, 0.6});
  const std::string g_for_b = R"(["B",{"chave":"g","como":"medidas","erro":0.016,"familia":"G","mesmasMedidas":false}])";
  const std::string f_for_a = R"(["A",{"chave":"f","como":"medidas","erro":0.0,"familia":"F","mesmasMedidas":true}])";
  EXPECT_EQ(recognise(faces, {{"assinaturas", {sure, unsure}}}), R"({"fontes":[)" + f_for_a + "," + g_for_b + "]}");
  // The preference changes which face is chosen, not the error reported: B moves to F and still
  // shows 0.033.
  EXPECT_EQ(recognise(faces, {{"assinaturas", {sure, unsure}}, {"documento", true}}),
            R"({"fontes":[)" + f_for_a +
                R"(,["B",{"chave":"f","como":"medidas","erro":0.033,"familia":"F","mesmasMedidas":false}]]})");
  // No sure answer: the second pass does not run.
  EXPECT_EQ(recognise(faces, {{"assinaturas", {unsure}}, {"documento", true}}), R"({"fontes":[)" + g_for_b + "]}");
}

}  // namespace
