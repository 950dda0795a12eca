#pragma once

#include "funcoes/escaneado/catalogo.hpp"
#include "funcoes/servicos_escaneado.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The fonts of a document's own text, as the editor page describes them,
// matched against the editor's font catalogue: by the name the page already
// knows, by a fixed rule for symbol fonts, or by the widths, x-height,
// weight and slant of their letters, and by the likeness of glyph drawings
// where the page sends them.
namespace tolvanesk::motor {

// How the page describes one font of the document.
struct FontSignature {
  std::string fonte;
  WidthTable larguras;
  std::vector<char32_t> formas;  // letters to draw, repeats kept
  bool negrito = false;
  bool italico = false;
  std::optional<double> angulo;
  std::optional<double> altura_x;
  std::optional<nlohmann::json> pelo_nome;
  bool de_simbolos = false;
};

// Shape comparisons cost a correlation of two drawings per letter and face:
// only this many letters of a signature's `formas` are read.
inline constexpr std::size_t signature_letter_limit = 64;

// One entry of `assinaturas`; none unless it is an object with a text
// under `fonte`. Unusable fields take their defaults.
std::optional<FontSignature> read_font_signature(const nlohmann::json& entry);

// The usable entries, in order: a signature's position here is its index.
std::vector<FontSignature> read_font_signatures(const nlohmann::json& assinaturas);

// At least 6 ASCII letters among the widths, all within 0.01 em of each
// other (a not-a-number among them says no).
bool widths_uniform(const FontSignature& signature);

// The face's relative width error over the letters and numbers both know,
// valid with at least 6 of them.
std::optional<double> width_error(const FontSignature& signature, const Face& face);

// A value rounded to thousandths, halves up; null when not finite.
nlohmann::json thousandths(double value);

// The answer for one signature, or none. `faces` are the faces that take
// part, in catalogue order; missing drawings are recorded in the store.
std::optional<nlohmann::json> recognise_fonts(const FontSignature& signature, std::uint64_t index,
                                              std::span<const Face* const> faces, GlyphImageStore& store,
                                              std::span<const std::string> preferred);

// Whether an answer can be relied on: same measures, or found by other
// means than measures.
bool answer_is_sure(const nlohmann::json& answer);

// The drawings that a request still needs, and the answers, as reported.
nlohmann::json pdf_drawing_needs_report(const GlyphImageStore& store);
nlohmann::json face_drawing_needs_report(const GlyphImageStore& store);
nlohmann::json font_answers_report(const std::vector<std::pair<std::string, nlohmann::json>>& answers);

// The drawings of a request: `desenhos.pdf` by signature index and letter,
// `desenhos.faces` by face key and letter, their bytes in `package`.
void read_recognition_drawings(GlyphImageStore& store, const nlohmann::json& desenhos, ByteView package);

// A whole recognition after its options were checked: the catalogue's
// faces, the `assinaturas` array, the options and the drawing package give
// the `precisa` or the `fontes` report.
nlohmann::json recognise_document_fonts(const std::vector<Face>& faces, const nlohmann::json& assinaturas,
                                        const nlohmann::json& options, ByteView drawings);

}  // namespace tolvanesk::motor
