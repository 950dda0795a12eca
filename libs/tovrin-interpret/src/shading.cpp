/*
 * Turns shading dictionaries into typed shadings, then into an encoded form that yields colours
 * for painting. read_shading_object picks the dictionary out of a stream or plain object,
 * read_shading validates it and fills one kind, and encode_shading ties that kind to a paint
 * transform: an inverse matrix for function, axial and radial shadings, a rasterised pixel map for
 * meshes. The colour lookups take the encoded result and share shading_color, which runs function,
 * colour space, opacity and transfer in that order. A shading whose transform cannot be inverted
 * stays a dummy that paints nothing.
 */
#include "tovrin-interpret/shading.hpp"

#include "tovrin-interpret/ext_gstate.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <base/siphash.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tovrin::interpret {

using syntax::SyntaxArray;
using syntax::SyntaxDict;
using syntax::SyntaxName;
using syntax::SyntaxObject;

namespace {

// The device space a shading names directly, with a key of its own.
std::optional<std::pair<ColorSpaceHandle, std::uint8_t>> device_space_of(const SyntaxObject& object) {
  // A bare name and an array holding the name give the same answer, so /DeviceRGB and [/DeviceRGB]
  // share one space and one tag. The tag (1, 2 or 3) goes into the cache key in read_shading.
  // Other names return nullopt and leave the space to the shared reader.
  std::optional<SyntaxName> name;
  if (const auto* n = object.as_name()) name = *n;
  if (const auto* a = object.as_array()) {
    syntax::SyntaxArrayIter iter(*a);
    name = syntax::syntax_array_next_typed<SyntaxName>(iter);
  }
  if (!name) return std::nullopt;
  if (*name == "DeviceGray" || *name == "G") return std::pair{new_device_gray(), std::uint8_t{1}};
  if (*name == "DeviceRGB" || *name == "RGB") return std::pair{new_device_rgb(), std::uint8_t{2}};
  if (*name == "DeviceCMYK" || *name == "CMYK") return std::pair{new_device_cmyk(), std::uint8_t{3}};
  return std::nullopt;
}

// Wraps one function that yields all colour components by itself, as opposed to the array form
// with one function per component.
InterpShadingFunction single(InterpFunction f) {
  InterpShadingFunction out;
  out.functions.push_back(std::move(f));
  return out;
}

}  // namespace

// Accepts either an array of functions or one function object. The colour space must be known
// first, because the array form is checked against its component count.
std::optional<InterpShadingFunction> read_shading_function(const SyntaxDict& dict, const InterpColorSpace& space) {
  if (auto array = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Function")) {
    InterpShadingFunction out;
    out.per_component = true;
    syntax::SyntaxArrayIter iter(*array);
    bool failed = false;
    while (auto f = read_function_array_next(iter, failed)) out.functions.push_back(std::move(*f));
    // Each function supplies one component, so a three-component space needs exactly three
    // entries. Two entries, or one that cannot be read, refuse the whole set rather than leave a
    // component undefined.
    if (failed || out.functions.size() != space.component_count()) return std::nullopt;
    return out;
  }
  auto object = syntax::syntax_dict_get_typed<SyntaxObject>(dict, "Function");
  if (!object) return std::nullopt;
  auto f = build_function_fresh(*object);
  if (!f) return std::nullopt;
  return single(std::move(*f));
}

// Returns null whenever a required entry is missing or malformed. The type and colour space are
// settled before the kind is read, since the function check depends on the space. Only the mesh
// types touch the stream and its decode limits.
std::shared_ptr<const InterpShading> read_shading(const SyntaxDict& dict,
                                                  const std::optional<syntax::SyntaxStream>& stream,
                                                  const std::shared_ptr<RunLimits>& limits,
                                                  InterpObjectCache* cache) {
  auto type = syntax::syntax_dict_get_typed<std::uint8_t>(dict, "ShadingType");
  // Types 1 to 7 pass, so the default branch of the switch below handles exactly 4 to 7.
  if (!type || *type < 1 || *type > 7) return nullptr;
  auto cs = syntax::syntax_dict_get_typed<SyntaxObject>(dict, "ColorSpace");
  if (!cs) return nullptr;
  auto shading = std::make_shared<InterpShading>();
  shading->type = *type;
  const CacheKey dict_hash = fixed_hash_bytes(dict.bytes());
  shading->cache_key = dict_hash;
  if (auto device = device_space_of(*cs)) {
    shading->color_space = device->first;
    // Bytes 0 to 7 hold the low half of the dictionary hash and 8 to 15 the high half, least
    // significant byte first. Shifting instead of copying memory keeps the key independent of the
    // machine's byte order. Byte 16 carries the device tag, so the three device spaces give
    // different hash inputs.
    std::uint8_t bytes[32] = {};
    for (int k = 0; k < 8; ++k) {
      bytes[k] = static_cast<std::uint8_t>(dict_hash.lo >> (8 * k));
      bytes[8 + k] = static_cast<std::uint8_t>(dict_hash.hi >> (8 * k));
    }
    bytes[16] = device->second;
    shading->cache_key = base::siphash13_128(base::SipKey{}, bytes);
  } else {
    shading->color_space = new_color_space_shared(*cs, cache, 0);
  }
  // A shading's colours are never patterns.
  if (!shading->color_space || shading->color_space->family == ColorFamily::Pattern) return nullptr;
  switch (*type) {
    case 1: {
      // Domain and Matrix are optional and leave the defaults of the struct in place when absent.
      // The function is required.
      ShadingFunctionBased kind;
      if (auto d = syntax::syntax_dict_get_numbers<4>(dict, "Domain")) kind.domain = *d;
      if (auto m = syntax::syntax_dict_get_matrix(dict, "Matrix")) kind.matrix = Matrix::from_array(*m);
      auto f = read_shading_function(dict, *shading->color_space);
      if (!f) return nullptr;
      kind.function = std::move(*f);
      shading->kind = std::move(kind);
      break;
    }
    case 2:
    case 3: {
      ShadingRadialAxial kind;
      kind.axial = *type == 2;
      if (auto d = syntax::syntax_dict_get_numbers<2>(dict, "Domain")) kind.domain = *d;
      auto f = read_shading_function(dict, *shading->color_space);
      if (!f) return nullptr;
      kind.function = std::move(*f);
      if (auto e = syntax::syntax_dict_get_bool_pair(dict, "Extend")) kind.extend = *e;
      // The same array has two layouts. Axial stores x0, y0, x1, y1 and two zeros; radial stores
      // x0, y0, r0, x1, y1, r1. Index 2 is therefore the end x in one and the start radius in the
      // other, and readers must check the axial flag first.
      if (kind.axial) {
        auto c = syntax::syntax_dict_get_numbers<4>(dict, "Coords");
        if (!c) return nullptr;
        kind.coords = {(*c)[0], (*c)[1], (*c)[2], (*c)[3], 0, 0};
      } else {
        auto c = syntax::syntax_dict_get_numbers<6>(dict, "Coords");
        if (!c) return nullptr;
        kind.coords = *c;
      }
      const auto& c = kind.coords;
      // Ends closer than 1/256 (about 0.0039) in every coordinate count as one point, or as one
      // circle for radial. An axis from (10, 10) to (10.003, 10) becomes a dummy. This also keeps
      // encode_shading from dividing by a squared axis length of zero.
      constexpr float tiny = 1.0F / 256;
      const bool degenerate = kind.axial ? std::abs(c[0] - c[2]) <= tiny && std::abs(c[1] - c[3]) <= tiny
                                         : std::abs(c[0] - c[3]) <= tiny && std::abs(c[1] - c[4]) <= tiny &&
                                               std::abs(c[2] - c[5]) <= tiny;
      if (degenerate) {
        shading->kind = ShadingDummy{};
      } else {
        shading->kind = std::move(kind);
      }
      break;
    }
    default: {
      // Mesh vertices live in the stream data, so a mesh type given as a plain dictionary is
      // refused here.
      if (!stream) return nullptr;
      auto decoded = stream_data_decoded(*stream, limits);
      if (!decoded) return nullptr;
      MeshParams params;
      auto bpc = syntax::syntax_dict_get_typed<std::uint8_t>(dict, "BitsPerCoordinate");
      auto bpcomp = syntax::syntax_dict_get_typed<std::uint8_t>(dict, "BitsPerComponent");
      auto bpf = syntax::syntax_dict_get_typed<std::uint8_t>(dict, "BitsPerFlag");
      // Type 5 lays its vertices out in rows and needs no edge flags, so only there may
      // BitsPerFlag be absent; it is then stored as 0.
      if (!bpc || !bpcomp || (*type != 5 && !bpf)) return nullptr;
      params.bits_per_coordinate = *bpc;
      params.bits_per_component = *bpcomp;
      params.bits_per_flag = bpf.value_or(0);
      auto decode = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Decode");
      if (!decode) return nullptr;
      params.decode = syntax::syntax_array_collect_numbers(*decode);
      if (*type == 5) {
        auto per_row = syntax::syntax_dict_get_typed<std::int64_t>(dict, "VerticesPerRow");
        if (!per_row) return nullptr;
        // A negative count or one above 2147483647 becomes 0 instead of wrapping in the narrowing
        // cast, so -1 does not turn into 4294967295.
        params.vertices_per_row =
            *per_row < 0 || *per_row > 0x7FFFFFFF ? 0 : static_cast<std::uint32_t>(*per_row);
      }
      // Unlike types 1 to 3, a mesh may lack a function. An absent or unreadable one does not
      // refuse the shading: has_function tells the mesh readers about it, and shading_color then
      // takes the stored values as colour components.
      auto function = read_shading_function(dict, *shading->color_space);
      params.has_function = function.has_value();
      // The view points into decoded, which must stay alive until the mesh reader has returned.
      const syntax::ByteView data = decoded->view();
      if (*type == 4 || *type == 5) {
        auto triangles = *type == 4 ? read_free_form_mesh(data, params) : read_lattice_mesh(data, params);
        if (!triangles) return nullptr;
        shading->kind = ShadingTriangleMesh{std::move(*triangles), std::move(function)};
      } else if (*type == 6) {
        auto patches = read_coons_mesh(data, params);
        if (!patches) return nullptr;
        shading->kind = ShadingCoonsMesh{std::move(*patches), std::move(function)};
      } else {
        auto patches = read_tensor_mesh(data, params);
        if (!patches) return nullptr;
        shading->kind = ShadingTensorMesh{std::move(*patches), std::move(function)};
      }
      break;
    }
  }
  if (auto box = syntax::syntax_dict_get_typed<syntax::SyntaxRect>(dict, "BBox")) {
    // The box becomes a closed four-corner path in the shading's own coordinates. It is only
    // stored here, not applied.
    InterpPath clip;
    clip.move_to({box->x0, box->y0});
    clip.line_to({box->x1, box->y0});
    clip.line_to({box->x1, box->y1});
    clip.line_to({box->x0, box->y1});
    clip.close();
    shading->clip_path = std::move(clip);
  }
  if (auto background = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Background")) {
    shading->background = syntax::syntax_array_collect_numbers(*background);
  }
  return shading;
}

// A stream passes its dictionary and itself, a dictionary passes no stream, and any other object
// gives null.
std::shared_ptr<const InterpShading> read_shading_object(const SyntaxObject& object,
                                                         const std::shared_ptr<RunLimits>& limits,
                                                         InterpObjectCache* cache) {
  if (const auto* s = object.as_stream()) return read_shading(s->dict, *s, limits, cache);
  if (const auto* d = object.as_dict()) return read_shading(*d, std::nullopt, limits, cache);
  return nullptr;
}

// Gives the colour components for one input. An empty set, or one function that fails, fails the
// whole evaluation, so a caller does not get a partly filled colour.
std::optional<std::vector<float>> evaluate_shading_function(const InterpShadingFunction& function,
                                                            std::span<const float> inputs) {
  if (function.functions.empty()) return std::nullopt;
  std::vector<float> out;
  for (const InterpFunction& f : function.functions) {
    auto values = evaluate_function(f, inputs);
    if (!values) return std::nullopt;
    // A single function returns the full component list at once, so the loop ends on its first
    // pass.
    if (!function.per_component) return std::vector<float>(values->begin(), values->end());
    if (values->empty()) return std::nullopt;
    // In the per-component form only the first output counts; three functions returning 0.2, 0.5
    // and 0.9 give {0.2, 0.5, 0.9}.
    out.push_back((*values)[0]);
  }
  return out;
}

// Draws the mesh kinds into a pixel map limited by area. Kinds without triangles or patches return
// the new map with nothing drawn.
InterpMeshPixelMap rasterise_mesh(RunLimits& limits, const InterpShadingKind& kind,
                                  const Matrix& transform, const std::optional<Rect>& area) {
  InterpMeshPixelMap map = new_mesh_pixel_map(area);
  if (const auto* t = std::get_if<ShadingTriangleMesh>(&kind)) {
    rasterise_triangle_batch(limits, map, t->triangles, transform);
    return map;
  }
  // Patches are split into triangles one at a time, so a spent budget stops the work before the
  // next patch is expanded. What was drawn up to then stays in the map, which makes a partial mesh
  // a possible result.
  auto patches = [&](const auto& list, auto triangles_of) {
    for (const auto& patch : list) {
      if (limits.triangle_budget == 0) return;
      if (!rasterise_triangle_batch(limits, map, triangles_of(patch), transform)) return;
    }
  };
  if (const auto* c = std::get_if<ShadingCoonsMesh>(&kind)) patches(c->patches, coons_patch_triangles);
  if (const auto* t = std::get_if<ShadingTensorMesh>(&kind)) patches(t->patches, tensor_patch_triangles);
  return map;
}

// Prepares a shading for painting under one transform. The result starts as a dummy, and the early
// returns below rely on that: without an inverse, pixels cannot be traced back to shading
// coordinates, and the dummy paints nothing.
InterpEncodedShading encode_shading(RunLimits& limits, const InterpShading& shading,
                                    const Matrix& paint_transform,
                                    std::shared_ptr<const InterpTransferFunction> transfer,
                                    float opacity, const std::optional<Rect>& area) {
  InterpEncodedShading out;
  out.transfer = std::move(transfer);
  out.color_space = shading.color_space;
  if (shading.background && shading.color_space) {
    // A background that cannot be converted becomes opaque black. Opacity and transfer are not
    // worked in here; both are stored separately on the result.
    out.background = convert_color_components(limits, *shading.color_space, *shading.background, 1)
                         .value_or(Rgba{0, 0, 0, 1});
  } else if (shading.background) {
    out.background = Rgba{0, 0, 0, 1};
  }
  out.opacity = opacity;
  out.kind = EncodedDummy{};
  if (const auto* f = std::get_if<ShadingFunctionBased>(&shading.kind)) {
    // The shading's own matrix applies first and the paint transform second, so the inverse leads
    // from painted positions back into the function's domain.
    const auto inverse = (f->matrix * paint_transform).inverse();
    if (!inverse) return out;
    out.transform = *inverse;
    // Domain lists x0, x1, y0, y1 while Rect takes x0, y0, x1, y1, hence the swapped middle
    // indices: {0, 2, 0, 1} becomes Rect{0, 0, 2, 1}.
    out.kind = EncodedFunctionBased{f->function, Rect{f->domain[0], f->domain[2], f->domain[1], f->domain[3]}};
  } else if (const auto* r = std::get_if<ShadingRadialAxial>(&shading.kind)) {
    const auto inverse = paint_transform.inverse();
    if (!inverse) return out;
    const double x0 = r->coords[0];
    const double y0 = r->coords[1];
    EncodedRadialAxial encoded{r->function, !r->axial, {}, r->domain, r->extend};
    Matrix axis;
    if (r->axial) {
      const double dx = r->coords[2] - x0;
      const double dy = r->coords[3] - y0;
      const double l = dx * dx + dy * dy;
      // Maps the axis onto the unit interval: x becomes the position along it, 0 at the start and
      // 1 at the end, and y the offset across it. From (10, 0) to (30, 0), dx is 20 and l is 400,
      // so x maps to x / 20 - 0.5, which gives 0 at 10 and 1 at 30.
      axis = Matrix{dx / l, -dy / l, dy / l, dx / l, -(dx * x0 + dy * y0) / l, (dy * x0 - dx * y0) / l};
    } else {
      // The start circle's centre moves to the origin, so the stored values are the end centre
      // relative to it, followed by the start and end radii.
      axis = Matrix::translate(-x0, -y0);
      encoded.radial_values = {r->coords[3] - x0, r->coords[4] - y0, r->coords[2], r->coords[5]};
    }
    // The left factor applies first: back to shading coordinates, then onto the normalised axis.
    out.transform = *inverse * axis;
    out.kind = std::move(encoded);
  } else if (!std::holds_alternative<ShadingDummy>(shading.kind)) {
    if (!paint_transform.inverse()) return out;
    // The mesh is rasterised with the paint transform already applied, so out.transform is left
    // alone for this kind.
    auto map = std::make_shared<InterpMeshPixelMap>(
        rasterise_mesh(limits, shading.kind, paint_transform, area));
    // Coverage narrows painting to the touched pixels. With a background, the area around the mesh
    // needs paint too, so no narrowing is set.
    if (!shading.background) out.coverage = touched_box(*map);
    std::optional<InterpShadingFunction> function;
    std::visit(
        [&](const auto& k) {
          // Only the mesh kinds have patches or triangles; the compile-time test keeps the other
          // kinds from being asked for a mesh function.
          if constexpr (requires { k.patches; } || requires { k.triangles; }) function = k.function;
        },
        shading.kind);
    out.kind = EncodedMesh{std::move(map), std::move(function)};
  }
  return out;
}

namespace {

// Turns function inputs, or ready components when there is no function, into the final colour. The
// two failures differ: a function that cannot be evaluated gives full transparency, a failed
// colour conversion gives opaque black.
Rgba shading_color(RunLimits& limits, const InterpEncodedShading& shading,
                   const std::optional<InterpShadingFunction>& function,
                   std::span<const float> values) {
  std::vector<float> components(values.begin(), values.end());
  if (function) {
    auto evaluated = evaluate_shading_function(*function, values);
    if (!evaluated) return Rgba{0, 0, 0, 0};
    components = std::move(*evaluated);
  }
  Rgba rgba{0, 0, 0, 1};
  if (shading.color_space) {
    rgba = convert_color_components(limits, *shading.color_space, components, 1)
               .value_or(Rgba{0, 0, 0, 1});
  }
  // Opacity scales alpha alone and the transfer changes only the first three channels, so the
  // colour is not premultiplied here.
  rgba[3] *= shading.opacity;
  if (shading.transfer) rgba = apply_transfer(*shading.transfer, rgba);
  return rgba;
}

}  // namespace

// Picks the function belonging to the encoded kind. Values are function inputs in domain units,
// not normalised positions; gradient_color_at does that scaling itself.
Rgba encoded_shading_color(RunLimits& limits, const InterpEncodedShading& shading,
                           std::span<const float> values) {
  std::optional<InterpShadingFunction> function;
  if (const auto* r = std::get_if<EncodedRadialAxial>(&shading.kind)) function = r->function;
  if (const auto* f = std::get_if<EncodedFunctionBased>(&shading.kind)) function = f->function;
  if (const auto* m = std::get_if<EncodedMesh>(&shading.kind)) function = m->function;
  if (std::holds_alternative<EncodedDummy>(shading.kind)) return Rgba{0, 0, 0, 0};
  return shading_color(limits, shading, function, values);
}

Rgba gradient_color_at(RunLimits& limits, const InterpEncodedShading& shading, float x) {
  const auto* r = std::get_if<EncodedRadialAxial>(&shading.kind);
  if (r == nullptr) return Rgba{0, 0, 0, 0};
  // Scales a normalised position into the domain: with domain {2, 4}, x = 0.25 gives t = 2.5.
  const float t = r->domain[0] + (r->domain[1] - r->domain[0]) * x;
  return shading_color(limits, shading, r->function, std::span<const float>(&t, 1));
}

// Appends stops so that straight interpolation between neighbours stays close to the real
// gradient. Only end stops are pushed, so the caller has to add the very first stop itself.
void refine_gradient_stops(RunLimits& limits, const InterpEncodedShading& shading,
                           std::vector<InterpGradientStop>& stops, const InterpGradientStop& start,
                           const InterpGradientStop& end, int depth) {
  const float span = end.position - start.position;
  bool close = true;
  // Three probes catch curves that happen to meet the straight line at the middle. For start 0,
  // end 1 and a true value of 0.0625 at one quarter, the line predicts 0.25; the error of 0.1875
  // exceeds 0.01 and forces a split.
  for (const float f : {0.25F, 0.5F, 0.75F}) {
    const Rgba actual = gradient_color_at(limits, shading, start.position + f * span);
    const Rgba a{start.red, start.green, start.blue, start.alpha};
    const Rgba b{end.red, end.green, end.blue, end.alpha};
    float error = 0;
    for (int c = 0; c < 4; ++c) error = std::max(error, std::abs(actual[c] - (a[c] + f * (b[c] - a[c]))));
    if (error > 0.01F) {
      close = false;
      break;
    }
  }
  // The depth limit bounds steep jumps, which halving cannot smooth out. Starting from depth 0, at
  // most 1024 stops are added.
  if (close || depth >= 10) {
    stops.push_back(end);
    return;
  }
  const float middle = start.position + 0.5F * span;
  const Rgba m = gradient_color_at(limits, shading, middle);
  const InterpGradientStop mid{m[0], m[1], m[2], m[3], middle};
  // The left half must go first, because the stops are appended in order of position.
  refine_gradient_stops(limits, shading, stops, start, mid, depth + 1);
  refine_gradient_stops(limits, shading, stops, mid, end, depth + 1);
}

// Returns nullopt for a pixel with no mesh value, which lets the caller tell it apart from a pixel
// whose colour came out transparent.
std::optional<Rgba> mesh_color_at(RunLimits& limits, const InterpEncodedShading& shading,
                                  std::uint16_t x, std::uint16_t y) {
  const auto* mesh = std::get_if<EncodedMesh>(&shading.kind);
  if (mesh == nullptr || !mesh->pixels) return std::nullopt;
  const MeshColor* value = mesh->pixels->at(x, y);
  if (value == nullptr) return std::nullopt;
  return shading_color(limits, shading, mesh->function,
                       std::span<const float>(value->data(), value->size()));
}

// Collects the inputs at which a stitching function switches pieces, including switches inside
// nested stitching functions, mapped back to this function's input. Other function types give an
// empty list.
std::vector<float> stitching_breakpoints(const InterpFunction& function) {
  const auto* stitching = std::get_if<StitchingFunction>(&function.body().kind);
  if (stitching == nullptr) return {};
  const auto& bounds = stitching->bounds;
  std::vector<float> points;
  // The first and last bounds are the ends of the range, not switches, so {0, 0.5, 1} yields just
  // 0.5.
  if (bounds.size() > 2) points.assign(bounds.begin() + 1, bounds.end() - 1);
  for (std::size_t i = 0; i < stitching->functions.size() && i < stitching->encode.size() && i + 1 < bounds.size();
       ++i) {
    const auto [e0, e1] = stitching->encode[i];
    // A piece whose encode range is a single value feeds its function a constant, so inner
    // switches are not crossed; it would also divide by zero below.
    if (std::abs(e1 - e0) <= 1.1920929e-7F) continue;
    const float lo = bounds[i];
    const float hi = bounds[i + 1];
    for (float s : stitching_breakpoints(stitching->functions[i])) {
      // Inverts the encode mapping. With bounds 0.5 to 1 and encode 1 to 0, an inner switch at 0.4
      // lands at 0.5 + (-0.6 * 0.5) / -1 = 0.8. Points on or outside the piece's ends are dropped.
      const float v = lo + (s - e0) * (hi - lo) / (e1 - e0);
      if (v > std::min(lo, hi) && v < std::max(lo, hi)) points.push_back(v);
    }
  }
  // Comparing bit patterns as integers, with the lower bits of negatives flipped, orders every
  // float, NaN included. A plain less-than would break the ordering the sort requires if a NaN
  // appeared.
  std::stable_sort(points.begin(), points.end(), [](float a, float b) {
    auto key = [](float f) {
      const auto bits = std::bit_cast<std::int32_t>(f);
      return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
    };
    return key(a) < key(b);
  });
  std::vector<float> out;
  for (float v : points) {
    // Sorting has put near-equal points side by side, so comparing with the last kept one is
    // enough to remove duplicates.
    if (!out.empty() && std::abs(v - out.back()) <= 1.1920929e-7F) continue;
    out.push_back(v);
  }
  return out;
}

// A disc is convex, so holding all four corners means holding the whole rectangle. A negative
// radius is refused first, since squaring would make it look positive.
bool circle_contains_rect(double cx, double cy, double r, const Rect& rect) {
  if (r < 0) return false;
  for (const Point p : {Point{rect.x0, rect.y0}, Point{rect.x1, rect.y0}, Point{rect.x0, rect.y1},
                        Point{rect.x1, rect.y1}}) {
    if ((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) > r * r) return false;
  }
  return true;
}

// Applies one function per channel or a shared one to all three. Alpha is left alone, and a
// channel whose function fails or returns nothing keeps its value.
std::array<float, 4> apply_transfer(const InterpTransferFunction& transfer, std::array<float, 4> rgba) {
  if (transfer.functions.empty()) return rgba;
  for (std::size_t c = 0; c < 3; ++c) {
    const InterpFunction& f = transfer.per_component() ? transfer.functions[c] : transfer.functions[0];
    auto out = evaluate_function(f, std::span<const float>(&rgba[c], 1));
    if (out && !out->empty()) rgba[c] = (*out)[0];
  }
  return rgba;
}

}  // namespace tovrin::interpret
