/*
 * Mesh readers are fed hand-packed bytes, triangles are drawn into pixel maps, and a shading
 * stream is taken from a document through reading and encoding. The readers tell a refusal (no
 * value) from an accepted mesh without triangles, and the tests check both. Drawing spends from
 * budgets: a pixel map carries its own, while encodings on one context share a triangle budget, so
 * there the order and number of calls decide the result.
 */
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-interpret/mesh.hpp"

#include "interpret_test_support.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

// 8-bit flags, coordinates and one colour value: x and y map to 0..255.
MeshParams params8(std::uint32_t per_row = 0) {
  MeshParams p;
  p.bits_per_coordinate = 8;
  p.bits_per_component = 8;
  p.bits_per_flag = 8;
  p.vertices_per_row = per_row;
  // Pairs of minimum and maximum for x, y and the colour. A coordinate byte keeps its value, while
  // a colour byte is divided by 255, so 255 reads as 1.0.
  p.decode = {0, 255, 0, 255, 0, 1};
  return p;
}

TEST(InterpMeshes, FreeFormTriangles) {
  // A vertex here is four bytes: flag, x, y, colour. The flag-1 vertex (10,10) keeps b and c of
  // the first triangle, giving (10,0), (0,10), (10,10). The flag-2 vertex then keeps a and c of
  // that second triangle, not of the first, giving (10,0), (10,10), (20,20).
  const auto p = params8();
  // One flag-0 triangle, then a flag-1 and a flag-2 vertex.
  const auto mesh = read_free_form_mesh(
      bytes({0, 0, 0, 0, 0, 10, 0, 255, 0, 0, 10, 0, 1, 10, 10, 0, 2, 20, 20, 0}), p);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->size(), 3u);
  EXPECT_EQ((*mesh)[1].v[0].point, (Point{10, 0}));
  EXPECT_EQ((*mesh)[1].v[2].point, (Point{10, 10}));
  EXPECT_EQ((*mesh)[2].v[0].point, (Point{10, 0})) << "flag 2 continues from a and c";
  EXPECT_EQ((*mesh)[0].v[1].color[0], 1.0F);
  // Cut after the first vertex of a flag-0 triangle: rejected.
  EXPECT_FALSE(read_free_form_mesh(bytes({0, 0, 0, 0, 0, 10, 0, 255}), p));
  // A first vertex with flag 1: rejected.
  EXPECT_FALSE(read_free_form_mesh(bytes({1, 0, 0, 0}), p));
  // A degenerate triangle is not kept, but continues.
  const auto degenerate = read_free_form_mesh(bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 0, 1, 20, 0, 0}), p);
  // The first two vertices coincide at (0,0), so that triangle has no area. The flag-1 vertex
  // still builds on its b and c, giving (0,0), (10,10), (20,0), the one triangle kept.
  ASSERT_TRUE(degenerate);
  EXPECT_EQ(degenerate->size(), 1u);
  // BitsPerFlag 2: coordinates start at bit 2.
  MeshParams narrow = params8();
  // Fields now straddle bytes: 0x02 0x80 holds the flag 00, then x as 000010 from the first byte
  // and 10 from the second.
  narrow.bits_per_flag = 2;
  narrow.decode = {0, 255, 0, 255};
  const auto packed = read_free_form_mesh(bytes({0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x40}), narrow);
  ASSERT_TRUE(packed);
  ASSERT_EQ(packed->size(), 1u);
  EXPECT_EQ((*packed)[0].v[0].point.x, 10) << "0b00001010 after the two flag bits";
  EXPECT_TRUE((*packed)[0].v[0].color.empty()) << "four Decode numbers: no colour";
  // Three Decode numbers cannot give both x and y a range, which takes four.
  EXPECT_FALSE(read_free_form_mesh(bytes({0}), MeshParams{8, 8, 8, 0, false, {0, 1, 0}}));
}

TEST(InterpMeshes, LatticesAndPatches) {
  std::vector<std::uint8_t> rows;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) {
      rows.push_back(static_cast<std::uint8_t>(k * 10));
      rows.push_back(static_cast<std::uint8_t>(r * 10));
      rows.push_back(0);
    }
  }
  // Lattice vertices have no flag byte. Three rows of four vertices enclose 2 * 3 cells, and two
  // triangles for each cell make 12.
  EXPECT_EQ(read_lattice_mesh(rows, params8(4))->size(), 12u);
  EXPECT_FALSE(read_lattice_mesh(rows, params8(1)));
  EXPECT_FALSE(read_lattice_mesh(rows, params8(600000)));
  // Twelve bytes are one full row of four vertices. With no second row there is no cell, yet this
  // is an empty mesh and not a refusal, unlike the row lengths 1 and 600000 above.
  EXPECT_TRUE(read_lattice_mesh(std::vector<std::uint8_t>(rows.begin(), rows.begin() + 12), params8(4))->empty());

  // Coons patches: flag, 12 points, 4 colours (8 bits each).
  auto patch = [](int flag, int points, int colours) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(flag)};
    for (int k = 0; k < points; ++k) {
      out.push_back(static_cast<std::uint8_t>(k * 10));
      out.push_back(static_cast<std::uint8_t>(k * 5));
    }
    for (int k = 0; k < colours; ++k) out.push_back(static_cast<std::uint8_t>(k * 60));
    return out;
  };
  // Flag 2 borrows an edge from the patch before, and a first patch has none.
  EXPECT_FALSE(read_coons_mesh(patch(2, 8, 2), params8()));
  auto two = patch(0, 12, 4);
  // A continuing patch stores 8 points and 2 colours, as the other 4 points and 2 colours come
  // from the previous patch. Flag 1 starts at that patch's point 3, here (30,15), and its colour
  // 1.
  const auto next = patch(1, 8, 2);
  two.insert(two.end(), next.begin(), next.end());
  // A lone trailing byte does not spoil the two patches before it. In the tensor data below, a
  // flag followed by only part of a point makes the whole mesh fail.
  two.push_back(5);
  const auto coons = read_coons_mesh(two, params8());
  ASSERT_TRUE(coons);
  ASSERT_EQ(coons->size(), 2u);
  EXPECT_EQ((*coons)[1].points[0], (*coons)[0].points[3]);
  EXPECT_EQ((*coons)[1].colors[0][0], (*coons)[0].colors[1][0]);
  auto tensor = patch(0, 16, 4);
  tensor.push_back(0);
  tensor.push_back(3);  // a second patch cut short
  EXPECT_FALSE(read_tensor_mesh(tensor, params8()));
  EXPECT_TRUE(read_coons_mesh(two, MeshParams{8, 8, 0, 0, false, {0, 255, 0, 255, 0, 1}})->empty());
}

TEST(InterpMeshes, Rasterising) {
  InterpMeshTriangle big;
  big.v[0].point = {-10, -10};
  big.v[1].point = {100, -10};
  big.v[2].point = {-10, 100};
  for (auto& v : big.v) v.color.push_back(0.5F);
  auto map = new_mesh_pixel_map(Rect{0, 0, 10, 10});
  // The budget follows the area: 8 for each of the 10 * 10 pixels. Without an area, as checked
  // further down, it is a fixed number.
  EXPECT_EQ(map.work_budget, 800u);
  EXPECT_TRUE(rasterise_triangle(map, big));
  EXPECT_EQ(map.pixels.size(), 100u) << "every pixel of the area once";
  EXPECT_EQ(touched_box(map), (Rect{0, 0, 10, 10}));
  ASSERT_NE(map.at(3, 4), nullptr);
  EXPECT_FLOAT_EQ((*map.at(3, 4))[0], 0.5F);

  InterpMeshTriangle outside = big;
  for (auto& v : outside.v) v.point.x += 1000;
  auto empty = new_mesh_pixel_map(Rect{0, 0, 10, 10});
  EXPECT_TRUE(rasterise_triangle(empty, outside));
  EXPECT_TRUE(empty.pixels.empty());
  // A triangle that misses the area costs nothing and still counts as success.
  EXPECT_EQ(empty.work_budget, 800u);
  EXPECT_EQ(touched_box(empty), (Rect{0, 0, 0, 0}));

  // The later of two overlapping triangles wins.
  InterpMeshTriangle later = big;
  for (auto& v : later.v) v.color[0] = 0.25F;
  auto both = new_mesh_pixel_map(Rect{0, 0, 10, 10});
  rasterise_triangle(both, big);
  rasterise_triangle(both, later);
  EXPECT_FLOAT_EQ((*both.at(5, 5))[0], 0.25F);
  EXPECT_EQ(new_mesh_pixel_map(std::nullopt).work_budget, 16777216u);
  // A colour gradient is interpolated.
  InterpMeshTriangle ramp = big;
  // Only the corner at x = 100 has colour 1, so colour grows with x alone, as (x + 10) / 110:
  // about 0.1 at x = 1 and 0.16 at x = 8.
  ramp.v[0].color[0] = 0;
  ramp.v[1].color[0] = 1;
  ramp.v[2].color[0] = 0;
  auto gradient = new_mesh_pixel_map(Rect{0, 0, 10, 10});
  rasterise_triangle(gradient, ramp);
  EXPECT_LT((*gradient.at(1, 5))[0], (*gradient.at(8, 1))[0]);
  EXPECT_EQ(coons_patch_triangles(InterpCoonsPatch{}).size(), 722u);
}

TEST(InterpMeshes, TriangleBudgetAcrossShadings) {
  // A 1,048,576-triangle mesh encoded 33 times on one page context: the
  // thirty-third finds the per-page budget spent.
  std::string data;
  data.reserve(4 * 1048578);
  const std::string first = std::string("\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x10\x00", 12);
  data += first;
  // Each further vertex has flag 1 and adds one triangle. x switches between 16 and 0, and two
  // vertices on the same side differ in y, so no triangle is degenerate and dropped, which would
  // upset the count.
  for (std::size_t k = 1; k < 1048576; ++k) {
    data += '\x01';
    data += static_cast<char>(k % 2 ? 16 : 0);
    data += static_cast<char>((k / 2 + 1) % 200);
    data += '\x00';
  }
  testing::ObjectFile file({{6, testing::stream_body("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                                                     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                                                     data)}});
  auto context = context_new(Matrix::identity(), Rect{0, 0, 10, 10}, nullptr, default_settings(), create_shared_caches());
  const auto shading = read_shading_object(file.object(6), context->shared_limits());
  ASSERT_TRUE(shading);
  const auto& mesh = std::get<ShadingTriangleMesh>(shading->kind);
  ASSERT_GE(mesh.triangles.size(), 1000000u);
  std::size_t drawn = 0;
  // The 2 by 2 area lies inside the first triangle, (0,0), (16,0), (0,16), so an encoding that
  // draws must touch pixels. An empty map therefore marks one refused for lack of budget.
  for (int k = 0; k < 33; ++k) {
    const auto encoded = encode_shading(context->limits(), *shading, Matrix::identity(), nullptr, 1,
                                        Rect{0, 0, 2, 2});
    const auto& pixels = std::get<EncodedMesh>(encoded.kind).pixels;
    if (!pixels->pixels.empty()) ++drawn;
  }
  EXPECT_EQ(drawn, RunLimits::initial_triangle_budget / mesh.triangles.size());
  EXPECT_EQ(context->limits().triangle_budget, 0u);
}

}  // namespace
}  // namespace tovrin::interpret
