/*
 * Reads PDF colour space objects into ColourSpace values and turns colours of those spaces into
 * RGB from 0 to 1. Parsing recurses through names, arrays, base spaces and alternates under a
 * depth limit, and falls back to DeviceGray where a space can't be read. Conversion walks the same
 * chain: an Indexed or Separation colour becomes components of its base, which is converted in
 * turn. Calibrated and Lab colours and calculator functions go through the renderer's own code. A
 * PaletteCache, when given, shares decoded lookup tables between spaces.
 */
#include "edit/colour.hpp"

#include "content/operands.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "tovrin-interpret/calculator.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/syntax_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace varnosta::edit {

// What running a type 4 function needs. It is filled once by read_calculator_tint and then held as
// a shared constant, so copies of a ColourSpace share one program.
struct CalculatorTint {
  std::vector<tovrin::interpret::CalcOp> program;
  std::uint64_t instructions = 0;  // in the program and all its blocks
  std::vector<double> domain;  // pairs: min, max per input
  std::vector<double> range;   // pairs per output
};

namespace {

using Kind = ColourSpaceKind;

ColourSpace of_kind(Kind kind) {
  ColourSpace space;
  space.kind = kind;
  return space;
}

// A calibrated family given by bare name has no parameters, so it maps to the plain device space.
// The array forms with parameters must be caught before this is asked.
std::optional<Kind> device_space_of_name(std::string_view name) {
  if (name == "G" || name == "CalGray" || name == "DeviceGray") return Kind::DeviceGray;
  if (name == "RGB" || name == "CalRGB" || name == "DeviceRGB") return Kind::DeviceRGB;
  if (name == "CMYK" || name == "DeviceCMYK") return Kind::DeviceCMYK;
  if (name == "Pattern") return Kind::Pattern;
  return std::nullopt;
}

// Null past the end, which lets a truncated array be handled like one whose entry is absent.
const pdf::CosObject* element(const pdf::CosArray& array, std::size_t i) {
  return i < array.size() ? &array[i] : nullptr;
}

// Infinity gives 0 just as NaN does, not 1: only finite values are limited to the nearer end.
double clamp01(double x) {
  if (!std::isfinite(x)) return 0;
  return std::clamp(x, 0.0, 1.0);
}

// Missing components count as 0, so a colour with too few operands still converts without reading
// past its end.
double at(std::span<const double> c, std::size_t i) { return i < c.size() ? c[i] : 0.0; }

// How many components a colour of the space takes. Indexed uses it as the number of table bytes
// per entry, and default_colour_space uses it to test whether a space can stand in for a device
// one.
std::uint32_t component_count(const ColourSpace& space) {
  switch (space.kind) {
    case Kind::DeviceGray: return 1;
    case Kind::DeviceRGB:
    case Kind::Lab: return 3;
    case Kind::DeviceCMYK: return 4;
    case Kind::Separation: return space.component_count;
    case Kind::Indexed:
    case Kind::Pattern: return 1;
  }
  return 1;
}

// CalGray and CalRGB: the device space of their component count, with
// their parameters read as the renderer reads them (a WhitePoint,
// BlackPoint, Matrix or Gamma of the wrong size keeps its default). Without
// a dictionary the space stays the plain device space.
ColourSpace read_calibrated(const pdf::CosDocument& document, std::string_view family,
                            const pdf::CosObject* parameters) {
  namespace interp = tovrin::interpret;
  const bool gray = family == "CalGray";
  ColourSpace space = of_kind(gray ? Kind::DeviceGray : Kind::DeviceRGB);
  if (parameters == nullptr) return space;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *parameters);
  const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return space;
  // Copies an array only when its length matches the target exactly. An entry that isn't an array
  // comes back from array_numbers as empty, so it too keeps the default.
  const auto take = [&](const char* key, auto& into) {
    const pdf::CosObject* value = dict->get(key);
    if (value == nullptr) return;
    const std::vector<double> v = array_numbers(document, *value);
    if (v.size() != into.size()) return;
    for (std::size_t i = 0; i < v.size(); ++i) into[i] = static_cast<float>(v[i]);
  };
  interp::InterpColorSpace calibrated;
  if (gray) {
    interp::CalGrayParams p;
    take("WhitePoint", p.white);
    take("BlackPoint", p.black);
    if (const pdf::CosObject* g = dict->get("Gamma")) {
      if (const auto v = pdf::resolved_is_number(document, *g)) p.gamma = static_cast<float>(*v);
    }
    calibrated.family = interp::ColorFamily::CalGray;
    calibrated.params = p;
  } else {
    interp::CalRgbParams p;
    take("WhitePoint", p.white);
    take("BlackPoint", p.black);
    take("Matrix", p.matrix);
    take("Gamma", p.gamma);
    calibrated.family = interp::ColorFamily::CalRgb;
    calibrated.params = p;
  }
  // The kind stays DeviceGray or DeviceRGB, so component counts and kind tests work as for a
  // device space; colour_to_rgb looks at this pointer first and takes the calibrated route when it
  // is set.
  space.calibrated = std::make_shared<const interp::InterpColorSpace>(std::move(calibrated));
  return space;
}

// A colour of a calibrated space through the renderer's conversion.
std::array<double, 3> calibrated_to_rgb(const tovrin::interpret::InterpColorSpace& space, std::span<const double> c,
                                        std::size_t count) {
  // Room for three components, so count must not exceed 3; the callers pass 1 for gray and 3 for
  // RGB and Lab.
  std::array<float, 3> in{};
  for (std::size_t i = 0; i < count; ++i) {
    const double v = at(c, i);
    // Held where a float reaches; each space limits its own components.
    in[i] = std::isfinite(v) ? static_cast<float>(std::clamp(v, -1e6, 1e6)) : 0.0F;
  }
  std::array<std::uint8_t, 3> out{};
  // Outside any drawing: the limits are the conversion's own.
  tovrin::interpret::RunLimits limits;
  if (!tovrin::interpret::convert_components_to_rgb8(
          limits, space, std::span<const float>(in.data(), count), out)) {
    return {0, 0, 0};
  }
  // The conversion yields whole bytes, so results move in steps of 1/255: a byte of 51 comes back
  // as 0.2.
  return {out[0] / 255.0, out[1] / 255.0, out[2] / 255.0};
}

// WhitePoint needs three numbers and Range four. Either one, when absent or of another length,
// leaves the default of the ColourSpace without affecting the other.
ColourSpace read_lab(const pdf::CosDocument& document, const pdf::CosObject* parameters) {
  ColourSpace space = of_kind(Kind::Lab);
  if (parameters == nullptr) return space;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *parameters);
  const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return space;
  if (const pdf::CosObject* white = dict->get("WhitePoint")) {
    const std::vector<double> v = array_numbers(document, *white);
    if (v.size() == 3) space.white_point = {v[0], v[1], v[2]};
  }
  if (const pdf::CosObject* range = dict->get("Range")) {
    const std::vector<double> v = array_numbers(document, *range);
    if (v.size() == 4) space.range = {v[0], v[1], v[2], v[3]};
  }
  return space;
}

// Counts nested blocks too: three operations, one of them holding a then block of two and an empty
// else block, give 5. colour_space_work relies on this total to weigh a conversion.
std::uint64_t instruction_count(std::span<const tovrin::interpret::CalcOp> program) {
  std::uint64_t n = program.size();
  for (const tovrin::interpret::CalcOp& op : program) {
    n += instruction_count(op.then_block) + instruction_count(op.else_block);
  }
  return n;
}

// A calculator function: its program read by the same reader as the
// renderer's, its Domain and Range pairs of numbers. None when any of them
// is missing or unreadable.
std::optional<TintTransform> read_calculator_tint(const pdf::CosDocument& document, const pdf::CosObject& function) {
  // The function must already be resolved, since a reference is not followed here. A type 4
  // function without a stream has no program to read.
  const pdf::CosStream* stream = function.as_stream();
  if (stream == nullptr) return std::nullopt;
  CalculatorTint calculator;
  for (auto [key, out] : {std::pair{"Domain", &calculator.domain}, std::pair{"Range", &calculator.range}}) {
    const pdf::CosObject* value = stream->dict.get(key);
    if (value == nullptr) return std::nullopt;
    *out = array_numbers(document, *value);
    // Whole pairs are required here because run_calculator_tint reads both entries of a pair
    // without checking the length again.
    if (out->empty() || out->size() % 2 != 0) return std::nullopt;
  }
  const std::optional<pdf::ByteBuffer> data = decode_for_colours(document, *stream);
  if (!data) return std::nullopt;
  // The reader works on a view of the decoded bytes, so data has to outlive the parsing.
  tovrin::syntax::SyntaxReader reader(std::span<const std::uint8_t>(data->data(), data->size()));
  std::uint64_t budget = tovrin::interpret::calc_parse_budget;
  auto program = tovrin::interpret::parse_calculator_program(reader, budget, 0);
  if (!program) return std::nullopt;
  calculator.program = std::move(*program);
  calculator.instructions = instruction_count(calculator.program);
  TintTransform tint;
  tint.calculator = std::make_shared<const CalculatorTint>(std::move(calculator));
  return tint;
}

// The calculator run on the components, each limited to its Domain pair,
// the outputs to their Range pairs; empty when the program fails.
std::vector<double> run_calculator_tint(const CalculatorTint& f, std::span<const double> c, std::uint32_t inputs) {
  // The pair is ordered first because std::clamp is undefined when the lower bound exceeds the
  // upper; a pair written as 1 0 therefore limits to 0..1.
  const auto within = [](double v, std::span<const double> pairs, std::size_t i) {
    return std::clamp(v, std::min(pairs[2 * i], pairs[2 * i + 1]), std::max(pairs[2 * i], pairs[2 * i + 1]));
  };
  tovrin::interpret::CalcStack stack;
  // The Domain decides how many values are pushed, not the colour. With two pairs of 0 1 and the
  // single component 0.3, the stack receives 0.3 and 0. Capping at the stack's capacity keeps the
  // writes below inside its entries.
  const std::size_t count = std::min<std::size_t>(f.domain.size() / 2, tovrin::interpret::CalcStack::capacity);
  for (std::size_t i = 0; i < count; ++i) {
    // NaN is replaced before limiting, since std::clamp would pass it through. Infinity is left
    // for the Domain and float limits to bring in.
    double v = i < inputs && i < c.size() && !std::isnan(c[i]) ? c[i] : 0.0;
    v = within(v, f.domain, i);
    // Held where a float reaches: the stack holds 32-bit reals.
    v = std::clamp(v, double{std::numeric_limits<float>::lowest()}, double{std::numeric_limits<float>::max()});
    // Pushed in order, so the first component lies deepest and the last is on top when the program
    // starts.
    stack.entries[stack.count++] = tovrin::interpret::CalcValue{false, false, static_cast<float>(v)};
  }
  std::uint64_t budget = tovrin::interpret::calc_run_budget;
  // A failed run gives no components at all, which the base space then reads as zeros: black in
  // gray or RGB, but white in CMYK.
  if (!tovrin::interpret::run_calculator(f.program, stack, budget, 0)) return {};
  const auto outputs = tovrin::interpret::calculator_outputs(stack, f.range.size() / 2);
  std::vector<double> out;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const tovrin::interpret::CalcValue& e = outputs[i];
    // A program may leave a boolean as its result; it counts as 1 or 0 so that the base space gets
    // a number.
    double v = e.is_bool ? (e.boolean ? 1.0 : 0.0) : static_cast<double>(e.real);
    if (std::isnan(v)) v = 0;
    out.push_back(within(v, f.range, i));
  }
  return out;
}

// Reads function types 2 and 4 and gives none for others. The caller needs to tell an absent
// function from one it can't read, and does so by looking at the object again after a none.
std::optional<TintTransform> read_tint_transform(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  const pdf::CosObject* type = dict->get("FunctionType");
  if (type == nullptr || type->as_integer() == nullptr) return std::nullopt;
  // The resolved object is passed on because read_calculator_tint doesn't follow references
  // itself.
  if (*type->as_integer() == 4) return read_calculator_tint(document, *resolved);
  if (*type->as_integer() != 2) return std::nullopt;
  TintTransform tint;
  const pdf::CosObject* c0 = dict->get("C0");
  const pdf::CosObject* c1 = dict->get("C1");
  // The defaults 0 and 1 apply only to absent entries. One that is present but isn't an array
  // becomes an empty list, and interpolation then yields no components.
  tint.c0 = c0 != nullptr ? array_numbers(document, *c0) : std::vector<double>{0.0};
  tint.c1 = c1 != nullptr ? array_numbers(document, *c1) : std::vector<double>{1.0};
  if (const pdf::CosObject* n = dict->get("N")) {
    if (const auto v = content::operand_number(*n)) tint.n = *v;
  }
  return tint;
}

// True for the name None alone or for an array in which every name is None. Mixed lists such as
// None and Cyan give false, since one real colorant still marks the page.
bool colorants_are_none(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  if (!resolved) return false;
  if (resolved->is_name("None")) return true;
  const pdf::CosArray* names = resolved->as_array();
  // std::all_of is true for an empty range, so an empty list of colorants has to be turned away
  // first.
  if (names == nullptr || names->empty()) return false;
  return std::all_of(names->begin(), names->end(), [&](const pdf::CosObject& name) {
    const pdf::SharedObject r = pdf::resolve_object(document, name);
    return r && r->is_name("None");
  });
}

// Gives the Indexed table from a string or a stream, never null: anything else yields an empty
// table. Only a lookup given by reference can be cached, because the object id is the key; a
// direct one is read anew on each call.
std::shared_ptr<const std::vector<std::uint8_t>> read_palette(const pdf::CosDocument& document,
                                                              const pdf::CosObject& lookup, PaletteCache* palettes) {
  const pdf::CosObjectId* id = lookup.as_reference();
  if (palettes != nullptr && id != nullptr) {
    if (auto found = palettes->streams.find(*id); found != palettes->streams.end()) return found->second;
  }
  std::vector<std::uint8_t> table;
  const pdf::SharedObject value = pdf::resolve_object(document, lookup);
  if (value && value->as_string() != nullptr) {
    const std::string& bytes = value->as_string()->bytes;
    table.assign(bytes.begin(), bytes.end());
  } else if (value && value->as_stream() != nullptr) {
    if (auto decoded = decode_for_colours(document, *value->as_stream())) table = std::move(*decoded);
  }
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(table));
  // An empty table from a failed decode is stored as well, so a broken stream is not decoded again
  // for the next space that names it.
  if (palettes != nullptr && id != nullptr) palettes->streams.emplace(*id, shared);
  return shared;
}

// Reads the array forms, whose first element names the family. Further elements may be missing,
// and each family has its own fallback for that; an unknown family ends as DeviceGray.
ColourSpace read_array(const pdf::CosDocument& document, const pdf::CosArray& array,
                       const pdf::CosDictionary& resources, std::uint32_t depth, PaletteCache* palettes) {
  const pdf::CosObject* first = element(array, 0);
  if (first == nullptr) return of_kind(Kind::DeviceGray);
  const pdf::SharedObject head = pdf::resolve_object(document, *first);
  const pdf::CosName* name = head ? head->as_name() : nullptr;
  if (name == nullptr) return of_kind(Kind::DeviceGray);
  const std::string_view family = name->bytes;
  // Must come before the device lookup, which also knows these two names and would drop their
  // parameters.
  if (family == "CalGray" || family == "CalRGB") return read_calibrated(document, family, element(array, 1));
  if (const auto device = device_space_of_name(family)) return of_kind(*device);
  // Reads a base space one level deeper, so a space that refers back to itself stops at the depth
  // limit. The absent kind is used only when the array has no such element; an unreadable base
  // becomes DeviceGray.
  const auto nested = [&](const pdf::CosObject* value, Kind absent) -> std::shared_ptr<const ColourSpace> {
    if (value == nullptr) return std::make_shared<const ColourSpace>(of_kind(absent));
    return std::make_shared<const ColourSpace>(parse_colour_space(document, *value, resources, depth + 1, palettes));
  };
  if (family == "Lab") return read_lab(document, element(array, 1));
  if (family == "I" || family == "Indexed") {
    ColourSpace space = of_kind(Kind::Indexed);
    space.base = nested(element(array, 1), Kind::DeviceRGB);
    if (const pdf::CosObject* high = element(array, 2)) {
      // NaN has to be kept out because std::clamp doesn't remove it and converting it to an
      // integer is undefined. Other values are held to what a byte can index, so 300 becomes 255
      // and -1 becomes 0.
      if (const auto v = pdf::resolved_is_number(document, *high); v && !std::isnan(*v)) {
        space.highest_index = static_cast<std::uint32_t>(std::clamp(*v, 0.0, 255.0));
      }
    }
    if (const pdf::CosObject* lookup = element(array, 3)) {
      space.lookup = read_palette(document, *lookup, palettes);
    } else {
      space.lookup = std::make_shared<const std::vector<std::uint8_t>>();
    }
    return space;
  }
  // The profile itself is not evaluated. An Alternate decides the space when there is one;
  // otherwise N does, with 1 for gray, 4 for CMYK and anything else, including a missing N, for
  // RGB.
  if (family == "ICCBased") {
    const pdf::CosObject* profile = element(array, 1);
    const pdf::SharedObject stream = profile != nullptr ? pdf::resolve_object(document, *profile) : nullptr;
    if (!stream || stream->as_stream() == nullptr) return of_kind(Kind::DeviceRGB);
    const pdf::CosDictionary& dict = stream->as_stream()->dict;
    if (const pdf::CosObject* alternate = dict.get("Alternate")) {
      return parse_colour_space(document, *alternate, resources, depth + 1, palettes);
    }
    const pdf::CosObject* n = dict.get("N");
    const std::int64_t* count = n != nullptr ? n->as_integer() : nullptr;
    if (count != nullptr && *count == 1) return of_kind(Kind::DeviceGray);
    if (count != nullptr && *count == 4) return of_kind(Kind::DeviceCMYK);
    return of_kind(Kind::DeviceRGB);
  }
  if (family == "Separation" || family == "DeviceN") {
    const pdf::CosObject* colorants = element(array, 1);
    // With nothing but None there is no ink to compute, so the space takes the Pattern kind: one
    // component, always evaluable, and black in colour_to_rgb. Base and function are not read.
    if (colorants_are_none(document, colorants)) return of_kind(Kind::Pattern);
    ColourSpace space = of_kind(Kind::Separation);
    if (family == "DeviceN" && colorants != nullptr) {
      const pdf::SharedObject names = pdf::resolve_object(document, *colorants);
      if (names && names->as_array() != nullptr) {
        // Never below 1, so an empty list of names still leaves one component to read; a list of
        // Cyan and Magenta gives 2.
        space.component_count = static_cast<std::uint32_t>(
            std::clamp<std::size_t>(names->as_array()->size(), 1, std::numeric_limits<std::uint32_t>::max()));
      }
    }
    space.base = nested(element(array, 2), Kind::DeviceGray);
    const pdf::CosObject* function = element(array, 3);
    space.tint = read_tint_transform(document, function);
    if (!space.tint && function != nullptr) {
      const pdf::SharedObject given = pdf::resolve_object(document, *function);
      // Set only when a dictionary or stream was given but not understood. A missing function, or
      // one that is another kind of object, leaves it false, and the colour is then shown as an
      // amount of ink on white.
      space.tint_unknown = given && given->dictionary_or_stream_dict() != nullptr;
    }
    return space;
  }
  return of_kind(Kind::DeviceGray);
}

// A Lab colour as the renderer draws it: adapted from the space's white
// point to sRGB's.
std::array<double, 3> lab_to_rgb(const ColourSpace& space, double l, double a, double b) {
  tovrin::interpret::LabParams p;
  // A range written high to low holds its component all the same.
  for (std::size_t i = 0; i < 4; i += 2) {
    // Entries 0 and 1 bound a, entries 2 and 3 bound b, hence the step of two.
    p.range[i] = static_cast<float>(std::fmin(space.range[i], space.range[i + 1]));
    p.range[i + 1] = static_cast<float>(std::fmax(space.range[i], space.range[i + 1]));
  }
  for (std::size_t i = 0; i < 3; ++i) p.white[i] = static_cast<float>(space.white_point[i]);
  tovrin::interpret::InterpColorSpace lab;
  lab.family = tovrin::interpret::ColorFamily::Lab;
  lab.params = p;
  const std::array<double, 3> c{l, a, b};
  return calibrated_to_rgb(lab, c, 3);
}

}  // namespace

// Empty both for a missing object and for one that isn't an array, so callers tell good input by
// its length alone.
std::vector<double> array_numbers(const pdf::CosDocument& document, const pdf::CosObject& value) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  if (!resolved || resolved->as_array() == nullptr) return {};
  return content::object_numbers(*resolved->as_array(), document);
}

// Each call starts a budget of its own, so one large stream can't use up what another needs. A
// failed decode is reported as none, and the callers choose their fallback.
std::optional<pdf::ByteBuffer> decode_for_colours(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(colour_decode_limit, 1);
  auto decoded = pdf::decode_stream_budgeted(budget, document, stream);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Outer callers start at depth 0; names, alternates and base spaces each add one. Resources are
// consulted only for names that aren't device spaces, so a resource called DeviceRGB can't replace
// the built-in one.
ColourSpace parse_colour_space(const pdf::CosDocument& document, const pdf::CosObject& value,
                               const pdf::CosDictionary& resources, std::uint32_t depth, PaletteCache* palettes) {
  // Ends chains that loop, such as an Indexed space whose base refers to itself; the innermost
  // level simply becomes DeviceGray.
  if (depth >= colour_space_depth_limit) return of_kind(Kind::DeviceGray);
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  if (!resolved) return of_kind(Kind::DeviceGray);
  if (const pdf::CosName* name = resolved->as_name()) {
    if (const auto device = device_space_of_name(name->bytes)) return of_kind(*device);
    // A resource is read once: one that names another resource ends as
    // DeviceGray.
    if (const pdf::CosObject* named = resources.get(name->bytes)) {
      const pdf::CosDictionary none;
      return parse_colour_space(document, *named, none, depth + 1, palettes);
    }
    return of_kind(Kind::DeviceGray);
  }
  if (const pdf::CosArray* array = resolved->as_array()) return read_array(document, *array, resources, depth, palettes);
  return of_kind(Kind::DeviceGray);
}

// False when a tint function somewhere on the way to the final space couldn't be read, since
// colour_to_rgb would then only give its ink-on-white approximation. An Indexed space over such a
// Separation is therefore false too.
bool colour_space_evaluable(const ColourSpace& space) {
  const ColourSpace* at = &space;
  while (at != nullptr) {
    if (at->kind == ColourSpaceKind::Separation && at->tint_unknown) return false;
    // Only Separation and Indexed pass their colours on to a base, so the walk can stop at any
    // other kind.
    if (at->kind != ColourSpaceKind::Separation && at->kind != ColourSpaceKind::Indexed) return true;
    at = at->base.get();
  }
  return true;
}

// An estimate of the cost of converting one colour: an Indexed space over a Separation with a
// 40-instruction calculator gives 41, a plain device space gives 1.
std::uint64_t colour_space_work(const ColourSpace& space) {
  std::uint64_t work = 1;
  for (const ColourSpace* at = &space; at != nullptr; at = at->base.get()) {
    if (at->tint && at->tint->calculator) work += at->tint->calculator->instructions;
  }
  return work;
}

// Accepts any number of components: extra ones are ignored and missing ones read as 0. Recursion
// follows the base chain, whose length parsing has limited.
std::array<double, 3> colour_to_rgb(const ColourSpace& space, std::span<const double> c) {
  switch (space.kind) {
    case Kind::DeviceGray: {
      if (space.calibrated) return calibrated_to_rgb(*space.calibrated, c, 1);
      const double g = clamp01(at(c, 0));
      return {g, g, g};
    }
    case Kind::DeviceRGB:
      if (space.calibrated) return calibrated_to_rgb(*space.calibrated, c, 3);
      return {clamp01(at(c, 0)), clamp01(at(c, 1)), clamp01(at(c, 2))};
    case Kind::DeviceCMYK: {
      const double cy = clamp01(at(c, 0)), m = clamp01(at(c, 1)), y = clamp01(at(c, 2)), k = clamp01(at(c, 3));
      // Each ink takes away from its own channel and black from all three: 0.2 0 0 0.5 gives 0.4
      // 0.5 0.5.
      return {(1 - cy) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
    }
    case Kind::Lab: return lab_to_rgb(space, at(c, 0), at(c, 1), at(c, 2));
    case Kind::Indexed: {
      const ColourSpace fallback = of_kind(Kind::DeviceRGB);
      const ColourSpace& base = space.base ? *space.base : fallback;
      const std::uint32_t n = component_count(base);
      double first = std::max(at(c, 0), 0.0);
      // std::max returns its first argument when the comparison fails, so NaN passes the line
      // above and must be caught here.
      if (std::isnan(first)) first = 0;
      const double rounded = std::round(first);
      // Limited before the cast because converting a double beyond the integer's range is
      // undefined; infinity takes this branch as well.
      std::uint64_t index = rounded >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(rounded);
      index = std::min<std::uint64_t>(index, space.highest_index);
      const std::vector<std::uint8_t> none;
      const std::vector<std::uint8_t>& table = space.lookup ? *space.lookup : none;
      std::vector<double> values(n, 0.0);
      for (std::uint32_t j = 0; j < n; ++j) {
        // Entries lie one after another, n bytes each: index 2 over an RGB base reads bytes 6, 7
        // and 8. Bytes past the end of a short table stay 0.
        const std::uint64_t position = index * n + j;
        if (position < table.size()) values[j] = table[position] / 255.0;
      }
      // Table bytes span the base's own ranges, and for Lab these aren't 0..1. With an a range of
      // -100 to 100, byte 0 gives -100 and byte 255 gives 100; L always runs from 0 to 100.
      if (base.kind == Kind::Lab) {
        const double l = at(values, 0) * 100;
        const double a = base.range[0] + at(values, 1) * (base.range[1] - base.range[0]);
        const double b = base.range[2] + at(values, 2) * (base.range[3] - base.range[2]);
        return lab_to_rgb(base, l, a, b);
      }
      return colour_to_rgb(base, values);
    }
    case Kind::Separation: {
      // Without a function the strongest component is taken as ink on white: 0.2 and 0.7 give a
      // gray of 0.3.
      if (!space.tint) {
        double t = 0;
        const std::size_t count = std::min<std::size_t>(space.component_count, c.size());
        for (std::size_t i = 0; i < count; ++i) {
          if (!std::isnan(c[i])) t = std::max(t, c[i]);
        }
        t = clamp01(t);
        return {1 - t, 1 - t, 1 - t};
      }
      const ColourSpace fallback_base = of_kind(Kind::DeviceGray);
      // Checked before the interpolation because a calculator tint leaves c0 and c1 unset. It
      // receives all components, while interpolation uses only the first.
      if (space.tint->calculator) {
        return colour_to_rgb(space.base ? *space.base : fallback_base,
                             run_calculator_tint(*space.tint->calculator, c, space.component_count));
      }
      const double x = clamp01(at(c, 0));
      const double e = std::pow(x, space.tint->n);
      // Arrays of unequal length are cut to the shorter, and the base reads what is missing as 0.
      const std::size_t count = std::min(space.tint->c0.size(), space.tint->c1.size());
      std::vector<double> values(count);
      for (std::size_t j = 0; j < count; ++j) {
        // Runs from c0 at no tint to c1 at full tint. With c0 1 1 1, c1 1 0 0, n 1 and a tint of
        // 0.25 the result is 1 0.75 0.75.
        values[j] = (space.tint->c1[j] - space.tint->c0[j]) * e + space.tint->c0[j];
      }
      const ColourSpace fallback = of_kind(Kind::DeviceGray);
      return colour_to_rgb(space.base ? *space.base : fallback, values);
    }
    case Kind::Pattern: return {0, 0, 0};
  }
  return {0, 0, 0};
}

// Tests the spelling only, directly or as the sole element of an array. Names defined in resources
// and four-component ICCBased spaces give false.
bool is_cmyk_colour_space_name(const pdf::CosDocument& document, const pdf::CosObject& value) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  if (!resolved) return false;
  const auto cmyk = [](const pdf::CosObject& o) { return o.is_name("CMYK") || o.is_name("DeviceCMYK"); };
  if (cmyk(*resolved)) return true;
  const pdf::CosArray* array = resolved->as_array();
  return array != nullptr && array->size() == 1 && cmyk((*array)[0]);
}

// Stricter than parse_colour_space: calibrated names, arrays and Pattern are not taken as device
// spaces. A name that isn't a device space is looked up once in the resources, so CS0 defined as
// DeviceRGB gives DeviceRGB, but a chain of two resource names gives none.
std::optional<ColourSpaceKind> device_space_named(const pdf::CosDocument& document, const pdf::CosObject& value,
                                                  const pdf::CosDictionary& resources) {
  const auto device = [&](const pdf::CosObject& o) -> std::optional<Kind> {
    const pdf::SharedObject resolved = pdf::resolve_object(document, o);
    const pdf::CosName* name = resolved ? resolved->as_name() : nullptr;
    if (name == nullptr) return std::nullopt;
    if (name->bytes == "DeviceGray" || name->bytes == "G") return Kind::DeviceGray;
    if (name->bytes == "DeviceRGB" || name->bytes == "RGB") return Kind::DeviceRGB;
    if (name->bytes == "DeviceCMYK" || name->bytes == "CMYK") return Kind::DeviceCMYK;
    return std::nullopt;
  };
  // The device names come first, so a resource entry under the same name is not consulted.
  if (auto kind = device(value)) return kind;
  const pdf::CosName* name = value.as_name();
  const pdf::CosObject* named = name != nullptr ? resources.get(name->bytes) : nullptr;
  return named != nullptr ? device(*named) : std::nullopt;
}

std::optional<ColourSpace> default_colour_space(const pdf::CosDocument& document, const pdf::CosDictionary& resources,
                                                ColourSpaceKind device, PaletteCache* palettes) {
  const std::string_view key = device == Kind::DeviceGray  ? "DefaultGray"
                               : device == Kind::DeviceRGB ? "DefaultRGB"
                               : device == Kind::DeviceCMYK ? "DefaultCMYK"
                                                            : "";
  const pdf::CosObject* value = key.empty() ? nullptr : resources.get(key);
  if (value == nullptr) return std::nullopt;
  // Read alone: a default names no other resource, and one that is itself
  // the device space changes nothing.
  const pdf::CosDictionary none;
  ColourSpace space = parse_colour_space(document, *value, none, 0, palettes);
  // Both kinds count one component, so the test below would let them replace DeviceGray; they are
  // refused by kind instead.
  if (space.kind == Kind::Pattern || space.kind == Kind::Indexed) return std::nullopt;
  // The operands were written for the device space and are reused unchanged, so the counts must
  // agree. Lab can serve as DefaultRGB with its three, while a CMYK space there is refused. An
  // unreadable default parses as DeviceGray and so passes only for gray.
  if (component_count(space) != component_count(of_kind(device))) return std::nullopt;
  return space;
}

}  // namespace varnosta::edit
