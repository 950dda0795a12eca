#pragma once

#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/mesh.hpp"
#include "tovrin-interpret/path.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

// Shadings: the dictionary read into one immutable record, and the
// encoding of axial, radial and function-based shadings for one paint.
namespace tovrin::interpret {

class InterpContext;
struct InterpTransferFunction;

struct InterpShadingFunction {
  // One function for all components, or one per component.
  std::vector<InterpFunction> functions;
  bool per_component = false;
};

struct ShadingFunctionBased {
  InterpShadingFunction function;
  std::array<float, 4> domain{0, 1, 0, 1};  // x0 x1 y0 y1
  Matrix matrix;
};
struct ShadingRadialAxial {
  InterpShadingFunction function;
  std::array<float, 6> coords{};
  std::array<float, 2> domain{0, 1};
  std::array<bool, 2> extend{false, false};
  bool axial = true;
};
struct ShadingTriangleMesh {
  std::vector<InterpMeshTriangle> triangles;
  std::optional<InterpShadingFunction> function;
};
struct ShadingCoonsMesh {
  std::vector<InterpCoonsPatch> patches;
  std::optional<InterpShadingFunction> function;
};
struct ShadingTensorMesh {
  std::vector<InterpTensorPatch> patches;
  std::optional<InterpShadingFunction> function;
};
struct ShadingDummy {};
using InterpShadingKind = std::variant<ShadingFunctionBased, ShadingRadialAxial, ShadingTriangleMesh,
                                       ShadingCoonsMesh, ShadingTensorMesh, ShadingDummy>;

struct InterpShading {
  std::uint8_t type = 0;
  std::optional<std::vector<float>> background;
  CacheKey cache_key{};
  std::optional<InterpPath> clip_path;
  InterpShadingKind kind;
  ColorSpaceHandle color_space;
};

std::optional<InterpShadingFunction> read_shading_function(const syntax::SyntaxDict& dict,
                                                           const InterpColorSpace& space);
// `stream` is given for types 4 to 7, decoded under `limits`. The object
// cache (may be null) shares the ICC profiles of the colour space.
std::shared_ptr<const InterpShading> read_shading(const syntax::SyntaxDict& dict,
                                                  const std::optional<syntax::SyntaxStream>& stream,
                                                  const std::shared_ptr<RunLimits>& limits,
                                                  InterpObjectCache* cache = nullptr);
// The dictionary or stream of a shading object.
std::shared_ptr<const InterpShading> read_shading_object(const syntax::SyntaxObject& object,
                                                         const std::shared_ptr<RunLimits>& limits,
                                                         InterpObjectCache* cache = nullptr);
// A shading function at the inputs: a single function's outputs, or the
// first output of each per-component function; none when one fails.
std::optional<std::vector<float>> evaluate_shading_function(const InterpShadingFunction& function,
                                                            std::span<const float> inputs);

struct EncodedRadialAxial {
  InterpShadingFunction function;
  bool radial = false;
  std::array<double, 4> radial_values{};  // x1 - x0, y1 - y0, r0, r1
  std::array<float, 2> domain{0, 1};
  std::array<bool, 2> extend{false, false};
};
struct EncodedFunctionBased {
  InterpShadingFunction function;
  Rect domain;
};
struct EncodedMesh {
  std::shared_ptr<const InterpMeshPixelMap> pixels;
  std::optional<InterpShadingFunction> function;
};
struct EncodedDummy {};
using EncodedShadingKind = std::variant<EncodedRadialAxial, EncodedFunctionBased, EncodedMesh, EncodedDummy>;

struct InterpEncodedShading {
  std::shared_ptr<const InterpTransferFunction> transfer;
  std::optional<Rect> coverage;
  EncodedShadingKind kind;
  ColorSpaceHandle color_space;
  // Device space to parameter space.
  Matrix transform;
  // The converted Background, or transparent.
  Rgba background{0, 0, 0, 0};
  float opacity = 1;
};

struct InterpGradientStop {
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 0;
  float position = 0;
  friend bool operator==(const InterpGradientStop&, const InterpGradientStop&) = default;
};

// Dummy when M or the paint transform has no inverse.
InterpEncodedShading encode_shading(RunLimits& limits, const InterpShading& shading,
                                    const Matrix& paint_transform,
                                    std::shared_ptr<const InterpTransferFunction> transfer,
                                    float opacity, const std::optional<Rect>& area = std::nullopt);
// The pixel map of a mesh shading's kind under the paint transform.
InterpMeshPixelMap rasterise_mesh(RunLimits& limits, const InterpShadingKind& kind,
                                  const Matrix& transform, const std::optional<Rect>& area);
// The colour of an encoded shading's values (the function's inputs when it
// has a function, else colour components): transparent when the function
// fails or the shading is a dummy, opaque black when the colour does not
// convert; the opacity and the transfer applied.
Rgba encoded_shading_color(RunLimits& limits, const InterpEncodedShading& shading,
                           std::span<const float> values);
// The colour of an axial or radial shading at a gradient position x in
// 0..1: transparent when the function fails, opaque black when the colour
// does not convert; the opacity and the transfer applied.
Rgba gradient_color_at(RunLimits& limits, const InterpEncodedShading& shading, float x);
// Appends stops after `start` up to and including `end`, splitting where
// the straight blend between them is more than 0.01 off the shading's
// colour, at most 10 levels deep.
void refine_gradient_stops(RunLimits& limits, const InterpEncodedShading& shading,
                           std::vector<InterpGradientStop>& stops, const InterpGradientStop& start,
                           const InterpGradientStop& end, int depth = 0);
// The colour of a pixel of an encoded mesh: its stored value through the
// function (when there is one) and the colour space; none for a pixel the
// mesh did not touch.
std::optional<Rgba> mesh_color_at(RunLimits& limits, const InterpEncodedShading& shading,
                                  std::uint16_t x, std::uint16_t y);
std::vector<float> stitching_breakpoints(const InterpFunction& function);
bool circle_contains_rect(double cx, double cy, double r, const Rect& rect);
std::array<float, 4> apply_transfer(const InterpTransferFunction& transfer, std::array<float, 4> rgba);

}  // namespace tovrin::interpret
