// Reads the input as the data of a mesh shading of each type (the first
// bytes choose the bit widths, row length and Decode ranges) and
// rasterises what is read into a small area.
#include "tovrin-interpret/mesh.hpp"
#include "tovrin-interpret/settings.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin::interpret;
  if (size < 5) return 0;
  MeshParams p;
  p.bits_per_coordinate = static_cast<std::uint8_t>(1 + data[0] % 33);
  p.bits_per_component = static_cast<std::uint8_t>(1 + data[1] % 17);
  p.bits_per_flag = static_cast<std::uint8_t>(data[2] % 9);
  p.vertices_per_row = 1 + data[3] % 8;
  p.has_function = data[4] & 1;
  p.decode = {0, 64, 0, 64, 0, 1, 0, 1, 0, 1};
  p.decode.resize(4 + 2 * (data[4] >> 1) % 7);
  const tovrin::syntax::ByteView mesh(data + 5, size - 5);
  RunLimits limits;
  reset_run_limits(limits, 0);
  const tovrin::interpret::Matrix m{2, 0.5, -0.5, 2, 3, 3};
  auto draw = [&](const std::vector<InterpMeshTriangle>& triangles) {
    auto map = new_mesh_pixel_map(Rect{0, 0, 128, 128});
    rasterise_triangle_batch(limits, map, triangles, m);
    (void)touched_box(map);
  };
  if (auto t = read_free_form_mesh(mesh, p)) draw(*t);
  if (auto t = read_lattice_mesh(mesh, p)) draw(*t);
  if (auto patches = read_coons_mesh(mesh, p)) {
    for (std::size_t k = 0; k < patches->size() && k < 8; ++k) draw(coons_patch_triangles((*patches)[k]));
  }
  if (auto patches = read_tensor_mesh(mesh, p)) {
    for (std::size_t k = 0; k < patches->size() && k < 8; ++k) draw(tensor_patch_triangles((*patches)[k]));
  }
  return 0;
}
