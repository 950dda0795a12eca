/*
 * Matches the font signatures of a document against the catalogue's faces, and reports either the
 * chosen families or the glyph drawings still needed. One GlyphImageStore is shared by a whole
 * run: it is first filled with the drawings the request brought, then passed to each recognition,
 * which records in it what it lacks. A single signature is settled by a known name, by the symbol
 * rule, by shape first when its widths are uniform, or by measures. An optional second pass then
 * retries the unsure ones with a preference for families already found with certainty.
 */
#include "funcoes/escaneado/reconhecer.hpp"

#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "funcoes/opcoes.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvanesk::motor {

namespace {

using Json = nlohmann::json;

constexpr std::string_view symbol_family = "STIX Two Text";
constexpr std::size_t shape_first_faces = 24;
constexpr std::size_t shortlist_size = 8;
constexpr std::size_t least_shared_characters = 6;
constexpr double uniform_spread = 0.01;
constexpr double largest_best_error = 0.15;
constexpr double same_measures_error = 0.015;
// Sets how far likeness of shape can outweigh the measures: a shape score of 0.9 lowers a
// candidate's score by 0.108.
constexpr double shape_weight = 0.12;

// Only the first character counts, so "ab" gives 'a'; an empty text gives none.
std::optional<char32_t> first_char_of_text_value(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  return base::decode_utf8_lossy(text, pos);
}

std::optional<double> number_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

bool bool_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

bool is_letter_or_number(char32_t c) {
  // Lossless only up to the last code point: a larger value could turn negative in the signed
  // UChar32.
  if (c > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

bool usable_height(double h) { return h != 0 && !std::isnan(h); }

// A slant of more than 3 either way counts even without the italic flag: -12 does, exactly 3 does
// not.
bool signature_is_italic(const FontSignature& s) { return s.italico || (s.angulo && std::fabs(*s.angulo) > 3); }

// |ln(signature x-height / face x-height)| when both are usable.
std::optional<double> x_height_distance(const FontSignature& s, const Face& face) {
  if (!s.altura_x || !usable_height(*s.altura_x) || !usable_height(face.altura_x)) return std::nullopt;
  // The logarithm makes the distance symmetric: 0.5 against 0.4 and 0.4 against 0.5 both give
  // about 0.223. Heights of opposite sign give a not-a-number, which the sorts place last.
  return std::fabs(std::log(*s.altura_x / face.altura_x));
}

// Ascending with a not-a-number after every number, so that the sorts
// below have a strict weak order on any input.
bool ascending(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

std::string letter_text(std::uint32_t c) {
  std::string out;
  base::append_utf8(out, static_cast<char32_t>(c));
  return out;
}

Json measures_answer(const Face& face, double error) {
  return Json{{"familia", face.familia},
              {"chave", face.chave},
              {"como", "medidas"},
              {"erro", thousandths(error)},
              {"mesmasMedidas", error < same_measures_error}};
}

// Shape scores through the shared scorer, which only reads the faces' keys.
std::optional<FontScores> shape_scores(GlyphImageStore& store, std::uint64_t index,
                                       std::span<const std::uint32_t> letters, std::span<const Face* const> faces) {
  // Copies the keys alone, which spares copying each face's width table. Any other field the
  // scorer came to read would hold its default.
  std::vector<Face> keys(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) keys[i].chave = faces[i]->chave;
  return score_catalogue_fonts(store, index, letters, keys);
}

// Folds "nothing was scored" and "this face was not scored" into one empty result, so callers
// simply pass over the face.
std::optional<double> score_of(const std::optional<FontScores>& scores, const std::string& key) {
  if (!scores) return std::nullopt;
  const auto it = scores->find(key);
  if (it == scores->end()) return std::nullopt;
  return it->second;
}

// Serves uniform widths, which say little about which face it is. The x-height picks up to 24
// faces to compare, and the shape score less the x-height distance picks among them. None comes
// back when no face was scored, and the caller then goes on to the measures.
std::optional<Json> by_shape_first(const FontSignature& s, std::uint64_t index, std::span<const Face* const> faces,
                                   GlyphImageStore& store, std::span<const std::uint32_t> letters) {
  struct Ranked {
    const Face* face;
    double distance;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(faces.size());
  // An unknown x-height counts as distance 0, so such a face sorts with the perfect matches
  // instead of being cut off. The stable sort keeps catalogue order among equals.
  for (const Face* f : faces) ranked.push_back({f, x_height_distance(s, *f).value_or(0)});
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return ascending(a.distance, b.distance); });
  if (ranked.size() > shape_first_faces) ranked.resize(shape_first_faces);
  std::vector<const Face*> kept;
  for (const Ranked& r : ranked) kept.push_back(r.face);
  const std::optional<FontScores> scores = shape_scores(store, index, letters, kept);
  const Ranked* leader = nullptr;
  double lead_value = 0, lead_shape = 0;
  for (const Ranked& r : ranked) {
    const auto score = score_of(scores, r.face->chave);
    if (!score) continue;
    // A score of 0.90 at distance 0.05 gives 0.85 and beats 0.92 at distance 0.10, which gives
    // 0.82. On a tie the face ranked earlier stays.
    const double value = *score - r.distance;
    if (leader == nullptr || value > lead_value) {
      leader = &r;
      lead_value = value;
      lead_shape = *score;
    }
  }
  if (leader == nullptr) return std::nullopt;
  // A face without a usable width error is reported with error 1, which can never pass as the same
  // measures.
  Json answer = measures_answer(*leader->face, width_error(s, *leader->face).value_or(1));
  answer["forma"] = thousandths(lead_shape);
  return answer;
}

// Ranks faces by a penalty score, lowest first, then lets shape scores reorder a shortlist when
// there are letters to compare. Every path without shape scores falls back to the first face by
// measures.
std::optional<Json> by_measures(const FontSignature& s, std::uint64_t index, std::span<const Face* const> faces,
                                GlyphImageStore& store, std::span<const std::uint32_t> letters,
                                std::span<const std::string> preferred, bool uniform) {
  struct Candidate {
    const Face* face;
    double error;
    double score;
  };
  const bool bold = s.negrito;
  const bool italic = signature_is_italic(s);
  std::vector<Candidate> candidates;
  for (const Face* f : faces) {
    const auto e = width_error(s, *f);
    if (!e) continue;
    // With width error 0.04 and x-height distance 0.10 the score is 0.09; a light face for a bold
    // signature makes it 0.11, and a preferred family brings that to 0.08. Weight and slant are
    // charged in one direction only: a bold face costs a regular signature nothing.
    double score = *e;
    if (const auto d = x_height_distance(s, *f)) score = 0.5 * *d + *e;
    if (bold && f->peso < 600) score += 0.02;
    if (italic && !f->italico) score += 0.02;
    if ((f->classe == "mono") != uniform) score += 0.05;
    if (std::find(preferred.begin(), preferred.end(), f->familia) != preferred.end()) score -= 0.03;
    candidates.push_back({f, *e, score});
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return ascending(a.score, b.score); });
  double smallest = std::numeric_limits<double>::infinity();
  for (const Candidate& c : candidates) {
    // std::min would silently pass over a not-a-number here. Carried on instead, it makes the
    // comparison below false, so the limit does not apply.
    if (std::isnan(c.error)) {
      smallest = c.error;
      break;
    }
    smallest = std::min(smallest, c.error);
  }
  // The limit looks at the smallest width error of all candidates, not at that of the first. A
  // leader with error 0.17 and distance 0 scores 0.17 and stays when another face has error 0.10
  // but distance 0.2, and so scores 0.20.
  if (smallest > largest_best_error) return std::nullopt;
  const Candidate& first = candidates.front();
  if (letters.empty()) return measures_answer(*first.face, first.error);
  std::vector<const Candidate*> shortlist;
  // The shortlist points into `candidates`, which must not grow or be sorted again from here on.
  for (std::size_t i = 0; i < std::min(shortlist_size, candidates.size()); ++i) shortlist.push_back(&candidates[i]);
  // Adds the best candidate of each class that the first eight lack, so shape can still overturn a
  // wrong guess of class. The shortlist holds at most eleven faces.
  for (const std::string_view classe : {"sans", "serif", "mono"}) {
    const bool present =
        std::any_of(shortlist.begin(), shortlist.end(), [&](const Candidate* c) { return c->face->classe == classe; });
    if (present) continue;
    const auto it = std::find_if(candidates.begin(), candidates.end(),
                                 [&](const Candidate& c) { return c.face->classe == classe; });
    if (it != candidates.end()) shortlist.push_back(&*it);
  }
  std::vector<const Face*> shortlisted;
  for (const Candidate* c : shortlist) shortlisted.push_back(c->face);
  const std::optional<FontScores> scores = shape_scores(store, index, letters, shortlisted);
  if (!scores || scores->empty()) return measures_answer(*first.face, first.error);
  const Candidate* chosen = nullptr;
  double best = 0, chosen_shape = 0;
  for (const Candidate* c : shortlist) {
    const auto shape = score_of(scores, c->face->chave);
    if (!shape) continue;
    // Lower is better: score 0.07 with shape 0.90 gives -0.038 and beats score 0.05 with shape
    // 0.60, which gives -0.022.
    const double combined = c->score - shape_weight * *shape;
    if (chosen == nullptr || combined < best) {
      chosen = c;
      best = combined;
      chosen_shape = *shape;
    }
  }
  if (chosen == nullptr) return measures_answer(*first.face, first.error);
  // The answer carries the plain width error, so penalties and the preference for a family
  // influence the choice but never the reported `erro` or `mesmasMedidas`.
  Json answer = measures_answer(*chosen->face, chosen->error);
  answer["forma"] = thousandths(chosen_shape);
  return answer;
}

// Keeps one answer per font name. A later answer replaces the earlier one in place, so the order
// is that of the first answers.
void put_font_answer(std::vector<std::pair<std::string, Json>>& answers, const std::string& fonte, Json answer) {
  for (auto& [name, existing] : answers) {
    if (name == fonte) {
      existing = std::move(answer);
      return;
    }
  }
  answers.emplace_back(fonte, std::move(answer));
}

}  // namespace

std::optional<FontSignature> read_font_signature(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json* fonte = member(entry, "fonte");
  if (fonte == nullptr || !fonte->is_string()) return std::nullopt;
  FontSignature s;
  s.fonte = fonte->get<std::string>();
  std::vector<std::pair<std::string, double>> pairs;
  // Widths come as an array of pairs or as an object from name to width. In both forms an entry
  // that does not fit is skipped and the signature stays usable.
  if (const Json* larguras = member(entry, "larguras")) {
    if (larguras->is_array()) {
      for (const Json& e : *larguras) {
        if (auto p = name_number_pair(e)) pairs.push_back(std::move(*p));
      }
    } else if (larguras->is_object()) {
      // Sorted maps: members come in ascending byte order of their names.
      for (const auto& [name, value] : larguras->items()) {
        if (value.is_number()) pairs.emplace_back(name, value.get<double>());
      }
    }
  }
  s.larguras = build_width_table(std::move(pairs));
  if (const Json* formas = member(entry, "formas"); formas != nullptr && formas->is_array()) {
    for (const Json& e : *formas) {
      // Counts the letters kept, not the entries seen, so entries without a letter use up no
      // place.
      if (s.formas.size() == signature_letter_limit) break;
      if (const auto c = first_char_of_text_value(e)) s.formas.push_back(*c);
    }
  }
  s.negrito = bool_member(entry, "negrito");
  s.italico = bool_member(entry, "italico");
  s.de_simbolos = bool_member(entry, "deSimbolos");
  s.angulo = number_member(entry, "angulo");
  s.altura_x = number_member(entry, "alturaX");
  if (const Json* pelo_nome = member(entry, "peloNome"); pelo_nome != nullptr && pelo_nome->is_object()) {
    s.pelo_nome = *pelo_nome;
  }
  return s;
}

std::vector<FontSignature> read_font_signatures(const Json& assinaturas) {
  std::vector<FontSignature> out;
  if (!assinaturas.is_array()) return out;
  for (const Json& e : assinaturas) {
    // Dropped entries shift the numbering: after one unusable entry, the next usable one has index
    // 0. Drawing requests and the drawings sent back both use this index, not the position in the
    // JSON array.
    if (auto s = read_font_signature(e)) out.push_back(std::move(*s));
  }
  return out;
}

// Digits and accented letters are left out; digits often share one width even in proportional
// fonts. Six letters between 0.600 and 0.605 are uniform.
bool widths_uniform(const FontSignature& signature) {
  std::size_t count = 0;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const auto& [c, w] : signature.larguras.pairs) {
    if (!is_ascii_letter(c)) continue;
    if (std::isnan(w)) return false;
    ++count;
    lo = std::min(lo, w);
    hi = std::max(hi, w);
  }
  // Without any letter, hi - lo is minus infinity and under the limit, so it is the count that
  // says no.
  return count >= least_shared_characters && hi - lo < uniform_spread;
}

// Divides the summed differences by the summed widths of the face: six characters of 0.52 against
// 0.50 give 0.12 / 3.0 = 0.04.
std::optional<double> width_error(const FontSignature& signature, const Face& face) {
  double sum = 0, total = 0;
  std::size_t count = 0;
  for (const auto& [c, w] : signature.larguras.pairs) {
    if (!is_letter_or_number(c)) continue;
    const auto it = face.larguras.map.find(c);
    // Written as a negation so that a not-a-number width is skipped along with zero and negative
    // ones.
    if (it == face.larguras.map.end() || !(it->second > 0)) continue;
    sum += std::fabs(w - it->second);
    total += it->second;
    ++count;
  }
  if (count < least_shared_characters || !(total > 0)) return std::nullopt;
  return sum / total;
}

Json thousandths(double value) {
  const double y = 1000 * value;
  // Tests the product, which also catches a finite value that overflows when multiplied. Otherwise
  // 0.12345 becomes 123.45, then 123, then 0.123.
  if (!std::isfinite(y)) return nullptr;
  return round_half_up(y) / 1000;
}

std::optional<Json> recognise_fonts(const FontSignature& signature, std::uint64_t index,
                                    std::span<const Face* const> faces, GlyphImageStore& store,
                                    std::span<const std::string> preferred) {
  // A known name settles the matter: without a `familia` the signature gets no answer, and the
  // measures are not tried. The default `como` of "nome" makes the answer sure although
  // `mesmasMedidas` is false.
  if (signature.pelo_nome) {
    const Json& by_name = *signature.pelo_nome;
    const Json* familia = member(by_name, "familia");
    if (familia == nullptr) return std::nullopt;
    Json answer{{"familia", *familia}, {"mesmasMedidas", false}};
    const Json* como = member(by_name, "como");
    answer["como"] = como != nullptr ? *como : Json("nome");
    if (const Json* original = member(by_name, "original"); original != nullptr && original->is_string()) {
      answer["original"] = *original;
    }
    return answer;
  }
  // Applies only when the symbol family is among the faces taking part; otherwise the signature
  // goes on to the ordinary matching. Its "medidas" without equal measures makes the answer
  // unsure, so it lends no family to the second pass.
  if (signature.de_simbolos &&
      std::any_of(faces.begin(), faces.end(), [](const Face* f) { return f->familia == symbol_family; })) {
    return Json{{"familia", symbol_family}, {"como", "medidas"}, {"original", "Symbol"}, {"mesmasMedidas", false}};
  }
  std::vector<std::uint32_t> letters(signature.formas.begin(), signature.formas.end());
  const bool uniform = widths_uniform(signature);
  if (!letters.empty() && uniform) {
    if (auto answer = by_shape_first(signature, index, faces, store, letters)) return answer;
  }
  return by_measures(signature, index, faces, store, letters, preferred, uniform);
}

bool answer_is_sure(const Json& answer) {
  const Json* same = member(answer, "mesmasMedidas");
  if (same != nullptr && same->is_boolean() && same->get<bool>()) return true;
  const Json* como = member(answer, "como");
  // An answer without `como` counts as sure; only the text "medidas" without equal measures does
  // not.
  return como == nullptr || !(como->is_string() && como->get<std::string>() == "medidas");
}

// Each item names a signature index and a letter, the same pair under which
// read_recognition_drawings files the drawing when it comes back.
Json pdf_drawing_needs_report(const GlyphImageStore& store) {
  Json out = Json::array();
  for (const auto& [index, letter] : store.document_requests) {
    out.push_back(Json{{"assinatura", index}, {"letra", letter_text(letter)}});
  }
  return out;
}

Json face_drawing_needs_report(const GlyphImageStore& store) {
  Json out = Json::array();
  for (const auto& [face, letter] : store.font_requests) {
    out.push_back(Json{{"face", face}, {"letra", letter_text(letter)}});
  }
  return out;
}

Json font_answers_report(const std::vector<std::pair<std::string, Json>>& answers) {
  Json out = Json::array();
  // Pairs in an array keep the order of the answers, whereas an object of this JSON type would
  // sort them by name.
  for (const auto& [fonte, answer] : answers) out.push_back(Json::array({fonte, answer}));
  return out;
}

void read_recognition_drawings(GlyphImageStore& store, const Json& desenhos, ByteView package) {
  if (!desenhos.is_object()) return;
  // Copies the bytes, so the store does not depend on the package staying alive. Missing or
  // unreachable bytes give none, yet the entry is still stored under its key, which sets it apart
  // from a drawing that was never sent. A repeated key keeps the last entry.
  const auto drawing = [&](const Json& entry) -> std::optional<std::vector<std::uint8_t>> {
    const Json* dados = member(entry, "dados");
    if (dados == nullptr) return std::nullopt;
    const ByteRange range = resolve_byte_range(package, *dados);
    if (!range.bytes) return std::nullopt;
    return std::vector<std::uint8_t>(range.bytes->begin(), range.bytes->end());
  };
  if (const Json* pdf = member(desenhos, "pdf"); pdf != nullptr && pdf->is_array()) {
    for (const Json& entry : *pdf) {
      const Json* assinatura = member(entry, "assinatura");
      if (assinatura == nullptr || !assinatura->is_number_unsigned()) continue;
      const Json* letra = member(entry, "letra");
      const auto letter = letra != nullptr ? first_char_of_text_value(*letra) : std::nullopt;
      if (!letter) continue;
      store.document_images.insert_or_assign({assinatura->get<std::uint64_t>(), *letter}, drawing(entry));
    }
  }
  if (const Json* faces = member(desenhos, "faces"); faces != nullptr && faces->is_array()) {
    for (const Json& entry : *faces) {
      const Json* face = member(entry, "face");
      if (face == nullptr || !face->is_string()) continue;
      const Json* letra = member(entry, "letra");
      const auto letter = letra != nullptr ? first_char_of_text_value(*letra) : std::nullopt;
      if (!letter) continue;
      store.font_images.insert_or_assign({face->get<std::string>(), *letter}, drawing(entry));
    }
  }
}

Json recognise_document_fonts(const std::vector<Face>& faces, const Json& assinaturas, const Json& options,
                              ByteView drawings) {
  const std::vector<FontSignature> signatures = read_font_signatures(assinaturas);
  GlyphImageStore store;
  store.scoring_off = bool_option(options, "semForma", false);
  if (const Json* desenhos = member(options, "desenhos")) read_recognition_drawings(store, *desenhos, drawings);
  const bool second_pass = bool_option(options, "documento", false);
  std::vector<const Face*> taking_part;
  for (const Face& f : faces) {
    // Only a face that says false is left out; one that says nothing takes part. The pointers
    // refer to the caller's `faces`.
    if (f.texto_digital.value_or(true)) taking_part.push_back(&f);
  }
  std::vector<std::pair<std::string, Json>> answers;
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    if (auto a = recognise_fonts(signatures[i], i, taking_part, store, {})) put_font_answer(answers, signatures[i].fonte, std::move(*a));
  }
  if (second_pass) {
    std::vector<std::string> families;
    for (const auto& [fonte, answer] : answers) {
      if (!answer_is_sure(answer)) continue;
      const Json* familia = member(answer, "familia");
      if (familia == nullptr || !familia->is_string()) continue;
      const std::string& f = familia->get_ref<const std::string&>();
      if (std::find(families.begin(), families.end(), f) == families.end()) families.push_back(f);
    }
    if (!signatures.empty() && !families.empty()) {
      // New answers go into a copy while certainty is looked up in the first-pass answers, so the
      // result for one signature cannot affect the next. A signature that gets no new answer keeps
      // its earlier one.
      std::vector<std::pair<std::string, Json>> final_answers = answers;
      for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto sure = std::find_if(answers.begin(), answers.end(), [&](const auto& a) {
          return a.first == signatures[i].fonte && answer_is_sure(a.second);
        });
        if (sure != answers.end()) continue;
        if (auto a = recognise_fonts(signatures[i], i, taking_part, store, families)) {
          put_font_answer(final_answers, signatures[i].fonte, std::move(*a));
        }
      }
      answers = std::move(final_answers);
    }
  }
  // Checked after both passes, so one report gathers the requests of both. A single missing
  // drawing holds back all answers, as they could still change once it arrives.
  if (!store.document_requests.empty() || !store.font_requests.empty()) {
    return Json{{"precisa", Json{{"pdf", pdf_drawing_needs_report(store)}, {"faces", face_drawing_needs_report(store)}}}};
  }
  return Json{{"fontes", font_answers_report(answers)}};
}

}  // namespace tolvanesk::motor
