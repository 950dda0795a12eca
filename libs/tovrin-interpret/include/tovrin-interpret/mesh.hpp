#pragma once

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/geometry.hpp"

#include "tovrin-syntax/small_vector.hpp"
#include "tovrin-syntax/syntax_bytes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// Mesh shadings: the triangles and patches of their bit streams, and their
// rasterisation into a sparse map of device pixels within work budgets.
namespace tovrin::interpret {

struct RunLimits;

using MeshColor = syntax::SmallVector<float, 4>;

struct InterpMeshVertex {
  Point point;
  MeshColor color;
  std::uint32_t flag = 0;
};
struct InterpMeshTriangle {
  std::array<InterpMeshVertex, 3> v;
};
struct InterpCoonsPatch {
  std::array<Point, 12> points;
  std::array<MeshColor, 4> colors;
};
struct InterpTensorPatch {
  std::array<Point, 16> points;
  std::array<MeshColor, 4> colors;
};

struct MeshParams {
  std::uint8_t bits_per_coordinate = 0;
  std::uint8_t bits_per_component = 0;
  std::uint8_t bits_per_flag = 0;
  std::uint32_t vertices_per_row = 0;
  bool has_function = false;
  std::vector<float> decode;
};

inline constexpr std::size_t max_free_form_triangles = 1048576;
inline constexpr std::size_t max_lattice_vertices = 524288;
inline constexpr std::size_t max_patches = 65536;

std::optional<std::vector<InterpMeshTriangle>> read_free_form_mesh(syntax::ByteView data, const MeshParams& params);
std::optional<std::vector<InterpMeshTriangle>> read_lattice_mesh(syntax::ByteView data, const MeshParams& params);
std::optional<std::vector<InterpCoonsPatch>> read_coons_mesh(syntax::ByteView data, const MeshParams& params);
std::optional<std::vector<InterpTensorPatch>> read_tensor_mesh(syntax::ByteView data, const MeshParams& params);

struct PixelKeyHash {
  std::size_t operator()(std::uint32_t key) const;
};

struct InterpMeshPixelMap {
  std::unordered_map<std::uint32_t, MeshColor, PixelKeyHash> pixels;  // (y << 16) | x
  Rect clip{0, 0, 65536, 65536};
  std::uint64_t work_budget = 16777216;
  bool touched = false;
  std::uint16_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;

  const MeshColor* at(std::uint16_t x, std::uint16_t y) const {
    auto it = pixels.find(std::uint32_t{y} << 16 | x);
    return it == pixels.end() ? nullptr : &it->second;
  }
};

InterpMeshPixelMap new_mesh_pixel_map(const std::optional<Rect>& area);
// False when the work budget ran out.
bool rasterise_triangle(InterpMeshPixelMap& map, const InterpMeshTriangle& triangle);
// False when the triangle budget of `limits` could not cover the batch
// (then nothing is drawn) or the work budget ran out.
bool rasterise_triangle_batch(RunLimits& limits, InterpMeshPixelMap& map,
                              const std::vector<InterpMeshTriangle>& batch,
                              const Matrix& transform);
// The patches' 722 triangles each.
std::vector<InterpMeshTriangle> coons_patch_triangles(const InterpCoonsPatch& patch);
std::vector<InterpMeshTriangle> tensor_patch_triangles(const InterpTensorPatch& patch);
// The touched box (max + 1), or the empty rectangle.
Rect touched_box(const InterpMeshPixelMap& map);

}  // namespace tovrin::interpret
