/*
 * Turns one JSON object of an actions file into an engine edit action that adds a measurement,
 * sets a measurement scale or adds a 3D model. The entry point at the end looks at the kind first
 * and hands only its own three kinds to the parser, which builds the action from small typed
 * readers. Those readers throw on a bad value, and the entry point turns the throw into an error
 * text, so no reader has to pass errors up by hand. Model and poster files are read while parsing,
 * so an unreadable one refuses the action before it reaches the engine.
 */
#include "measure_actions.hpp"

#include "json_numbers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace varnosta::annot_tool {
namespace {

using nlohmann::json;

// Carries a refusal's text from any depth of the readers up to measure_action_of, which catches
// it; it stays within this unit.
struct Bad {
  std::string text;
};

// Reads an optional member. Absent and null both give the fallback, while a present value of
// another type is refused instead of being replaced by the fallback. The type is tested before the
// conversion because the JSON library converts between number types silently, so 2.7 read as an
// integer would become 2.
template <typename T>
T get(const json& object, const char* key, T fallback) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return fallback;
  if (!tool_args::holds_exactly<T>(*found)) throw Bad{fmt::format("\"{}\" has the wrong type", key)};
  try {
    return found->get<T>();
  } catch (const json::exception&) {
    throw Bad{fmt::format("\"{}\" has the wrong type", key)};
  }
}

// Reads a required list of exactly N numbers. There is no fallback: absent, null, a wrong length
// and a non-number entry all give the same refusal.
template <std::size_t N>
std::array<double, N> numbers(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array() || found->size() != N) {
    throw Bad{fmt::format("\"{}\" is {} numbers", key, N)};
  }
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!(*found)[i].is_number()) throw Bad{fmt::format("\"{}\" is {} numbers", key, N)};
    out[i] = (*found)[i].get<double>();
  }
  return out;
}

std::optional<std::array<double, 3>> colour(const json& object, const char* key) {
  // The key is tested before it is indexed because indexing a constant JSON object with a missing
  // key is undefined in this library. The same order is kept wherever a member is indexed below.
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  return numbers<3>(object, key);
}

std::optional<double> optional_number(const json& object, const char* key) {
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  // The fallback 0 can't come out here, since absent and null have already returned. An empty
  // result therefore means "not given", and a 0 in the file stays a real 0.
  return get<double>(object, key, 0);
}

// Builds one link of a format chain. Each member is optional and "style" defaults to decimal, so
// an empty object is accepted; an unknown style name is refused.
measure::NumberFormat number_format(const json& value) {
  if (!value.is_object()) throw Bad{"a number format is an object"};
  measure::NumberFormat f;
  f.unit = get<std::string>(value, "unit", "");
  f.thousands = get<std::string>(value, "thousands", "");
  f.decimal = get<std::string>(value, "decimal", "");
  f.prefix = get<std::string>(value, "prefix", "");
  f.suffix = get<std::string>(value, "suffix", "");
  f.factor = get<double>(value, "factor", 1);
  f.precision = get<std::uint64_t>(value, "precision", 100);
  f.keep_form = get<bool>(value, "keep_form", false);
  f.label_first = get<bool>(value, "label_first", false);
  const std::string style = get<std::string>(value, "style", "decimal");
  if (style == "decimal") {
    f.style = measure::NumberFormatStyle::Decimal;
  } else if (style == "fraction") {
    f.style = measure::NumberFormatStyle::Fraction;
  } else if (style == "round") {
    f.style = measure::NumberFormatStyle::Round;
  } else if (style == "truncate") {
    f.style = measure::NumberFormatStyle::Truncate;
  } else {
    throw Bad{"a number format's \"style\" is decimal, fraction, round or truncate"};
  }
  return f;
}

// The list itself is required but may be empty. Order is kept, and the first bad entry refuses the
// whole chain.
std::vector<measure::NumberFormat> chain(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) throw Bad{fmt::format("\"{}\" is a list of number formats", key)};
  std::vector<measure::NumberFormat> out;
  for (const json& f : *found) out.push_back(number_format(f));
  return out;
}

measure::MeasurementScale scale_of(const json& value) {
  if (!value.is_object()) throw Bad{"\"scale\" is an object"};
  measure::MeasurementScale s;
  s.distance_unit = get<std::string>(value, "distance_unit", s.distance_unit);
  s.area_unit = get<std::string>(value, "area_unit", s.area_unit);
  s.ratio = get<std::string>(value, "ratio", "");
  s.x_factor = get<double>(value, "x_factor", s.x_factor);
  // Falls back to the x factor just read, so x has to be read first: with "x_factor" 2 and no
  // "y_factor", both axes get 2.
  s.y_factor = get<double>(value, "y_factor", s.x_factor);
  s.distance_factor = get<double>(value, "distance_factor", 1);
  s.area_factor = get<double>(value, "area_factor", 1);
  const auto precision = get<unsigned>(value, "precision", 2);
  // Limits before narrowing to eight bits. A precision of 300 becomes 255; a bare cast would wrap
  // it to 44.
  s.precision = static_cast<std::uint8_t>(std::min(precision, 255u));
  // Without "formats" the scale's own formats stay unset. Once the object is given, its x,
  // distance and area chains are required, while y may be left out or null.
  if (value.contains("formats") && !value["formats"].is_null()) {
    const json& f = value["formats"];
    if (!f.is_object()) throw Bad{"\"formats\" is an object"};
    measure::MeasurementFormats formats;
    formats.x = chain(f, "x");
    formats.distance = chain(f, "distance");
    formats.area = chain(f, "area");
    if (f.contains("y") && !f["y"].is_null()) formats.y = chain(f, "y");
    formats.y_to_x = get<double>(f, "cyx", 1);
    s.formats = std::move(formats);
  }
  return s;
}

// Reads the whole file into a shared buffer. A relative path is resolved against the working
// directory, not against the place of the actions file.
pdf::SharedBuffer read_named_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Bad{fmt::format("cannot read {}", path)};
  auto bytes = std::make_shared<pdf::ByteBuffer>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bytes;
}

// Expects one of the three kinds measure_action_of lets through. The last part has no test of its
// own and takes whatever is neither of the first two as Add3dModel, so a kind added to that filter
// needs its branch before it.
engine::EditAction parse(const json& value, const std::string& kind) {
  const auto page = get<std::uint64_t>(value, "page", 0);
  if (kind == "AddMeasurement") {
    engine::AddMeasurement edit;
    const std::string what = get<std::string>(value, "measure", "distance");
    if (what == "distance") {
      edit.kind = measure::MeasurementKind::Distance;
    } else if (what == "perimeter") {
      edit.kind = measure::MeasurementKind::Perimeter;
    } else if (what == "area") {
      edit.kind = measure::MeasurementKind::Area;
    } else {
      throw Bad{"\"measure\" is distance, perimeter or area"};
    }
    measure::MeasurementSpec& spec = edit.record;
    // An absent list becomes null, which fails the array test, so "points" is required. An empty
    // list passes, as no minimum number of points is checked here.
    const json points = value.contains("points") ? value["points"] : json();
    if (!points.is_array()) throw Bad{"points are a list of [x, y] pairs"};
    for (const json& p : points) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
        throw Bad{"points are a list of [x, y] pairs"};
      }
      spec.points.emplace_back(p[0].get<double>(), p[1].get<double>());
    }
    // An absent scale is read as an empty object and so gets the defaults of scale_of, while an
    // explicit null is refused there as not an object.
    spec.scale = scale_of(value.contains("scale") ? value["scale"] : json::object());
    spec.label = get<std::string>(value, "label", "");
    spec.author = get<std::string>(value, "author", "");
    spec.page = page;
    spec.style.colour = colour(value, "colour");
    spec.style.fill = colour(value, "fill");
    spec.style.opacity = optional_number(value, "opacity");
    spec.style.fill_opacity = optional_number(value, "fill_opacity");
    spec.style.width = optional_number(value, "width");
    return edit;
  }
  if (kind == "SetMeasurementScale") {
    engine::SetMeasurementScale edit;
    edit.page = page;
    edit.scale = scale_of(value.contains("scale") ? value["scale"] : json::object());
    const json viewports = value.contains("viewports") ? value["viewports"] : json();
    if (!viewports.is_array()) throw Bad{"\"viewports\" is a list"};
    for (const json& v : viewports) {
      if (!v.is_object()) throw Bad{"a viewport is an object"};
      // The braces evaluate left to right, so a bad rectangle is reported before a bad name.
      edit.viewports.push_back({numbers<4>(v, "rect"), get<std::string>(v, "name", "")});
    }
    return edit;
  }
  engine::Add3dModel edit;
  edit.page = page;
  edit.model = read_named_file(get<std::string>(value, "model", ""));
  if (value.contains("poster") && !value["poster"].is_null()) {
    const std::string path = get<std::string>(value, "poster", "");
    // The path serves twice, as the source's name and as the file to read. "poster_page" has a
    // meaning only with a poster, so it is read only here.
    edit.poster = engine::StampSource{path, read_named_file(path), get<std::uint64_t>(value, "poster_page", 0)};
  }
  edit.rect = numbers<4>(value, "rect");
  edit.contents = get<std::string>(value, "contents", "");
  const auto activation = get<unsigned>(value, "activation", 0);
  // Checked while still a full unsigned number. After the cast to eight bits 256 would be 0 and
  // pass as a valid choice.
  if (activation > 2) throw Bad{"\"activation\" is 0 (explicitly), 1 (page opens) or 2 (page visible)"};
  edit.activation = static_cast<std::uint8_t>(activation);
  return edit;
}

}  // namespace

// Has three outcomes: an action, a refusal text, or success holding nothing for a kind handled
// elsewhere. A value that isn't an object, or whose "kind" isn't a string, counts as the last, so
// the caller reports it in its own words.
std::expected<std::optional<engine::EditAction>, std::string> measure_action_of(const json& value) {
  const std::string kind = value.is_object() && value.contains("kind") && value["kind"].is_string()
                               ? value["kind"].get<std::string>()
                               : std::string();
  if (kind != "AddMeasurement" && kind != "SetMeasurementScale" && kind != "Add3dModel") {
    return std::optional<engine::EditAction>();
  }
  try {
    return std::optional<engine::EditAction>(parse(value, kind));
  } catch (const Bad& bad) {
    return std::unexpected(bad.text);
  }
}

}  // namespace varnosta::annot_tool
