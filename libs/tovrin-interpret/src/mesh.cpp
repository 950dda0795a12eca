/*
 * Decodes the bit-packed data of mesh shadings into triangles or patches and paints triangles into
 * a sparse map of pixel colours. BitReader feeds the vertex and patch readers, patch_triangles
 * cuts a patch surface into small triangles, and rasterise_triangle_batch maps triangles through a
 * transform and hands them to rasterise_triangle. Two budgets bound the work: RunLimits counts
 * triangles across batches, and the pixel map counts pixels tested and rows found empty. The map
 * should come from new_mesh_pixel_map, which sets its clip and budget, before painting starts.
 */
#include "tovrin-interpret/mesh.hpp"

#include "tovrin-interpret/settings.hpp"

#include <base/siphash.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovrin::interpret {

namespace {

// Reads unsigned values of 1 to 32 bits, highest bit first, across byte borders. From the byte
// 0xA5 (10100101), a read of 3 bits gives 5 (101) and a following read of 5 bits gives 5 (00101).
class BitReader {
 public:
  explicit BitReader(syntax::ByteView data) : data_(data) {}
  std::optional<std::uint32_t> read(std::uint32_t width) {
    if (width == 0 || width > 32) return std::nullopt;
    // A read that does not fit in the remaining data fails as a whole and leaves the position
    // where it was. Position and size are compared in bits as 64-bit values, so large data does
    // not wrap.
    if (position_ + width > std::uint64_t{data_.size()} * 8) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint32_t k = 0; k < width; ++k) {
      const std::uint64_t bit = position_ + k;
      value = value << 1 | ((data_[bit / 8] >> (7 - bit % 8)) & 1);
    }
    position_ += width;
    return static_cast<std::uint32_t>(value);
  }
  // Rounds up to the next byte border and stays put when already on one: 9 becomes 16, 16 stays
  // 16.
  void align() { position_ = (position_ + 7) / 8 * 8; }

 private:
  syntax::ByteView data_;
  std::uint64_t position_ = 0;
};

// Maps the full range of a width-bit value onto lo to hi, so that 0 gives lo and the largest value
// gives hi. With 8 bits and a range of 0 to 100, 51 gives 51 * 100 / 255 = 20.
float map_value(std::uint32_t v, std::uint32_t width, float lo, float hi) {
  const float max = std::pow(2.0F, static_cast<float>(width)) - 1;
  return lo + static_cast<float>(v) * (hi - lo) / max;
}

// With a function, a vertex carries a single parameter in place of colour components. Otherwise
// the count follows from the decode array: four entries serve x and y, then two per component, so
// 10 entries mean 3 components.
std::size_t color_count(const MeshParams& p) {
  if (p.has_function) return 1;
  return p.decode.size() >= 4 ? (p.decode.size() - 4) / 2 : 0;
}

// Requires at least four decode entries; the mesh readers check this before they start.
std::optional<Point> read_point(BitReader& bits, const MeshParams& p) {
  auto x = bits.read(p.bits_per_coordinate);
  if (!x) return std::nullopt;
  auto y = bits.read(p.bits_per_coordinate);
  if (!y) return std::nullopt;
  return Point{map_value(*x, p.bits_per_coordinate, p.decode[0], p.decode[1]),
               map_value(*y, p.bits_per_coordinate, p.decode[2], p.decode[3])};
}

std::optional<MeshColor> read_color(BitReader& bits, const MeshParams& p) {
  MeshColor color;
  const std::size_t n = color_count(p);
  // color_count answers 1 for a function whatever the length of the decode array, so the pair at
  // indices 4 and 5 has to be checked here. Without a function the count is derived from that
  // length and the indices stay in range.
  if (p.has_function && p.decode.size() < 6) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) {
    auto v = bits.read(p.bits_per_component);
    if (!v) return std::nullopt;
    color.push_back(map_value(*v, p.bits_per_component, p.decode[4 + 2 * k], p.decode[5 + 2 * k]));
  }
  return color;
}

std::optional<InterpMeshVertex> read_vertex(BitReader& bits, const MeshParams& p, bool with_flag) {
  InterpMeshVertex vertex;
  if (with_flag) {
    auto flag = bits.read(p.bits_per_flag);
    if (!flag) return std::nullopt;
    vertex.flag = *flag;
  }
  auto point = read_point(bits, p);
  if (!point) return std::nullopt;
  vertex.point = *point;
  auto color = read_color(bits, p);
  if (!color) return std::nullopt;
  vertex.color = std::move(*color);
  // Vertex data is padded to whole bytes. Without this step the next vertex would start in the
  // middle of the padding.
  bits.align();
  return vertex;
}

// Compares each axis separately, after narrowing to float. NaN coordinates never count as close.
bool close_points(const Point& a, const Point& b) {
  constexpr float tiny = 1.0F / 256;
  return std::abs(static_cast<float>(a.x) - static_cast<float>(b.x)) <= tiny &&
         std::abs(static_cast<float>(a.y) - static_cast<float>(b.y)) <= tiny;
}

// Shared by Coons patches (N = 12) and tensor patches (N = 16). Data that ends before a flag, or a
// flag above 3, ends the list and keeps the patches read so far; data that ends inside a patch
// gives up the whole mesh.
template <std::size_t N>
std::optional<std::vector<std::pair<std::array<Point, N>, std::array<MeshColor, 4>>>> read_patches(
    syntax::ByteView data, const MeshParams& p) {
  using Patch = std::pair<std::array<Point, N>, std::array<MeshColor, 4>>;
  std::vector<Patch> patches;
  if (p.decode.size() < 4) return std::nullopt;
  if (p.bits_per_flag < 1 || p.bits_per_flag > 32) return patches;
  BitReader bits(data);
  // Indexed by flag, these name the edge of the previous patch that the new one continues. Flag 1
  // takes over points 3 to 6 and colours 1 and 2. Row 0 is not used, as flag 0 starts a fresh
  // patch. The tables fit both sizes because the boundary points come first, as 0 to 11.
  static constexpr int shared_points[4][4] = {{0, 1, 2, 3}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
  static constexpr int shared_colors[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  for (;;) {
    auto flag = bits.read(p.bits_per_flag);
    if (!flag) break;
    if (patches.size() >= max_patches) break;
    if (*flag > 3) break;
    Patch patch;
    std::size_t first_point = 0;
    std::size_t first_color = 0;
    if (*flag != 0) {
      // A continued edge needs a patch before it, so a nonzero flag at the very start makes the
      // data unusable.
      if (patches.empty()) return std::nullopt;
      const Patch& previous = patches.back();
      for (int k = 0; k < 4; ++k) patch.first[static_cast<std::size_t>(k)] = previous.first[shared_points[*flag][k]];
      for (int k = 0; k < 2; ++k) patch.second[static_cast<std::size_t>(k)] = previous.second[shared_colors[*flag][k]];
      // The four shared points and two shared colours are absent from the data, so reading resumes
      // behind them: a continuing Coons patch stores 8 points and 2 colours.
      first_point = 4;
      first_color = 2;
    }
    for (std::size_t k = first_point; k < N; ++k) {
      auto point = read_point(bits, p);
      if (!point) return std::nullopt;
      patch.first[k] = *point;
    }
    for (std::size_t k = first_color; k < 4; ++k) {
      auto color = read_color(bits, p);
      if (!color) return std::nullopt;
      patch.second[k] = std::move(*color);
    }
    patches.push_back(std::move(patch));
  }
  return patches;
}

}  // namespace

std::optional<std::vector<InterpMeshTriangle>> read_free_form_mesh(syntax::ByteView data, const MeshParams& p) {
  if (p.decode.size() < 4) return std::nullopt;
  BitReader bits(data);
  std::vector<InterpMeshTriangle> triangles;
  std::optional<InterpMeshTriangle> current;
  while (triangles.size() < max_free_form_triangles) {
    auto vertex = read_vertex(bits, p, true);
    // Running out of data at the first vertex of a step is the normal end. Inside a new triangle,
    // below, it makes the whole mesh fail.
    if (!vertex) break;
    InterpMeshTriangle next;
    if (vertex->flag == 0) {
      // The second and third vertices carry flags in the data too. These must be read to stay in
      // step, but they do not affect the triangle.
      auto b = read_vertex(bits, p, true);
      if (!b) return std::nullopt;
      auto c = read_vertex(bits, p, true);
      if (!c) return std::nullopt;
      next.v = {*vertex, *b, *c};
    } else if (vertex->flag == 1 || vertex->flag == 2) {
      if (!current) return std::nullopt;
      // The new vertex joins one side of the previous triangle: its last two corners for flag 1,
      // its first and last for flag 2. After (A, B, C), a vertex D gives (B, C, D) or (A, C, D).
      next.v = {vertex->flag == 1 ? current->v[1] : current->v[0], current->v[2], *vertex};
    } else {
      if (!current) return std::nullopt;
      next = *current;
    }
    // Recorded before the check for degenerate triangles, because the next vertex may build on a
    // triangle that is itself not kept.
    current = next;
    if (close_points(next.v[0].point, next.v[1].point) || close_points(next.v[1].point, next.v[2].point)) continue;
    triangles.push_back(std::move(next));
  }
  return triangles;
}

std::optional<std::vector<InterpMeshTriangle>> read_lattice_mesh(syntax::ByteView data, const MeshParams& p) {
  if (p.decode.size() < 4) return std::nullopt;
  // At least two columns are needed to form a cell. The upper bound also limits how far one row
  // can take the total past max_lattice_vertices, which is checked between rows.
  if (p.vertices_per_row < 2 || p.vertices_per_row > max_lattice_vertices) return std::nullopt;
  BitReader bits(data);
  std::vector<std::vector<InterpMeshVertex>> rows;
  std::size_t vertices = 0;
  while (vertices < max_lattice_vertices) {
    std::vector<InterpMeshVertex> row;
    for (std::uint32_t k = 0; k < p.vertices_per_row; ++k) {
      auto v = read_vertex(bits, p, false);
      if (!v) break;
      row.push_back(std::move(*v));
    }
    // An incomplete last row is dropped and ends the reading, so the rows kept all have the same
    // length and can be indexed alike below.
    if (row.size() < p.vertices_per_row) break;
    vertices += row.size();
    rows.push_back(std::move(row));
  }
  std::vector<InterpMeshTriangle> triangles;
  // Each cell between two rows and two columns is split along the diagonal from b to c. Three rows
  // of four vertices give 2 * 3 cells and 12 triangles; fewer than two rows give none.
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    for (std::size_t k = 0; k + 1 < p.vertices_per_row; ++k) {
      const auto& a = rows[r][k];
      const auto& c = rows[r][k + 1];
      const auto& b = rows[r + 1][k];
      const auto& d = rows[r + 1][k + 1];
      triangles.push_back({{a, b, c}});
      triangles.push_back({{d, b, c}});
    }
  }
  return triangles;
}

std::optional<std::vector<InterpCoonsPatch>> read_coons_mesh(syntax::ByteView data, const MeshParams& p) {
  auto read = read_patches<12>(data, p);
  if (!read) return std::nullopt;
  std::vector<InterpCoonsPatch> out;
  for (auto& [points, colors] : *read) out.push_back({points, colors});
  return out;
}

std::optional<std::vector<InterpTensorPatch>> read_tensor_mesh(syntax::ByteView data, const MeshParams& p) {
  auto read = read_patches<16>(data, p);
  if (!read) return std::nullopt;
  std::vector<InterpTensorPatch> out;
  for (auto& [points, colors] : *read) out.push_back({points, colors});
  return out;
}

// Rasterisation.

std::size_t PixelKeyHash::operator()(std::uint32_t key) const {
  // The coordinates come from the file: hashed with this process's key.
  static const base::SipKey process_key = base::random_sip_key();
  // The bytes are taken out by shifts, so the hashed input does not depend on the machine's byte
  // order. As the key is random per process, the order of entries in a container using this hash
  // must not influence results.
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                           static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 24)};
  return static_cast<std::size_t>(base::siphash13(process_key, bytes));
}

InterpMeshPixelMap new_mesh_pixel_map(const std::optional<Rect>& area) {
  InterpMeshPixelMap map;
  // Without an area, the map keeps its default clip and budget.
  if (!area) return map;
  map.clip = *area;
  const double w = std::ceil(std::max(area->x1 - area->x0, 0.0));
  const double h = std::ceil(std::max(area->y1 - area->y0, 0.0));
  // Allows eight steps per pixel of the area, so 100 by 50 pixels give 40000. An inverted area has
  // its size raised to 0 and gets no budget of its own.
  const double budget = w * h * 8;
  // The negated comparison also catches NaN. Converting NaN or a value beyond the 64-bit range to
  // an integer would be undefined, so both become the largest budget.
  map.work_budget = !(budget < 1.8e19) ? std::numeric_limits<std::uint64_t>::max()
                                       : static_cast<std::uint64_t>(budget);
  return map;
}

namespace {

// Twice the signed area of the triangle a, b, p. Its sign tells on which side of the line from a
// to b the point lies, and it is zero on the line.
double edge(const Point& a, const Point& b, const Point& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// NaN gets a value of its own so that it can be told from a real side. The sign bit is used, so
// zero counts as a side too, with -0 negative.
int sign_of(double v) {
  if (std::isnan(v)) return 2;
  return std::signbit(v) ? -1 : 1;
}

}  // namespace

// Returns false only when the work budget runs out, in which case pixels already painted stay in
// the map. A triangle outside the clip costs nothing and returns true.
bool rasterise_triangle(InterpMeshPixelMap& map, const InterpMeshTriangle& t) {
  const Point& p0 = t.v[0].point;
  const Point& p1 = t.v[1].point;
  const Point& p2 = t.v[2].point;
  const double xmin = std::min({p0.x, p1.x, p2.x});
  const double xmax = std::max({p0.x, p1.x, p2.x});
  const double ymin = std::min({p0.y, p1.y, p2.y});
  const double ymax = std::max({p0.y, p1.y, p2.y});
  const double ox0 = std::max(xmin, map.clip.x0);
  const double ox1 = std::min(xmax, map.clip.x1);
  const double oy0 = std::max(ymin, map.clip.y0);
  const double oy1 = std::min(ymax, map.clip.y1);
  if (!(ox1 - ox0 > 0) || !(oy1 - oy0 > 0)) return true;
  // Each visible triangle adds a little budget, so a mesh of many tiny triangles is not cut short
  // by the allowance for the area alone. The sum stops at the maximum rather than wrapping to a
  // small number.
  map.work_budget = map.work_budget > std::numeric_limits<std::uint64_t>::max() - 4
                        ? std::numeric_limits<std::uint64_t>::max()
                        : map.work_budget + 4;
  // Pixel coordinates must fit the 16-bit halves of the map key. Clamping in double before the
  // cast also keeps huge values from overflowing the integer. The end row and column are
  // exclusive, so the highest index is 65534.
  auto clamp16 = [](double v) { return static_cast<std::int64_t>(std::clamp(v, 0.0, 65535.0)); };
  const std::int64_t row0 = clamp16(std::floor(oy0));
  const std::int64_t row1 = clamp16(std::ceil(oy1));
  const std::int64_t col0 = clamp16(std::floor(ox0));
  const std::int64_t col1 = clamp16(std::ceil(ox1));
  const double d00 = (p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y);
  const double d01 = (p1.x - p0.x) * (p2.x - p0.x) + (p1.y - p0.y) * (p2.y - p0.y);
  const double d11 = (p2.x - p0.x) * (p2.x - p0.x) + (p2.y - p0.y) * (p2.y - p0.y);
  const double denominator = d00 * d11 - d01 * d01;
  // Gives the barycentric weights of p1 and p2 at a point; the weight of p0 is what remains to 1.
  auto weights = [&](double x, double y) {
    const double d20 = (x - p0.x) * (p1.x - p0.x) + (y - p0.y) * (p1.y - p0.y);
    const double d21 = (x - p0.x) * (p2.x - p0.x) + (y - p0.y) * (p2.y - p0.y);
    return std::pair{(d11 * d20 - d01 * d21) / denominator, (d00 * d21 - d01 * d20) / denominator};
  };
  const Point* corners[3] = {&p0, &p1, &p2};
  for (std::int64_t y = row0; y < row1; ++y) {
    std::int64_t c0 = col0;
    std::int64_t c1 = col1;
    // Narrowing the columns pays off on wide triangles, where most of the bounding box may be
    // empty. Up to two columns are simply tested.
    if (col1 - col0 >= 3) {
      // The triangle cut by the band about this row.
      const double lo = static_cast<double>(y) - 0.001;
      const double hi = static_cast<double>(y) + 0.5 + 0.001;
      double bx0 = std::numeric_limits<double>::infinity();
      double bx1 = -std::numeric_limits<double>::infinity();
      for (int k = 0; k < 3; ++k) {
        const Point& a = *corners[k];
        const Point& b = *corners[(k + 1) % 3];
        if (a.y >= lo && a.y <= hi) {
          bx0 = std::min(bx0, a.x);
          bx1 = std::max(bx1, a.x);
        }
        for (double limit : {lo, hi}) {
          // A strict change of sign means the edge really crosses the limit, so its ends differ in
          // y and the division below is not by zero.
          if ((a.y - limit) * (b.y - limit) < 0) {
            const double x = a.x + (limit - a.y) * (b.x - a.x) / (b.y - a.y);
            bx0 = std::min(bx0, x);
            bx1 = std::max(bx1, x);
          }
        }
      }
      if (!(bx0 <= bx1)) {
        c0 = c1 = 0;
      } else {
        // The left bound allows for a pixel reached only by its centre, half a unit to the right
        // of its corner; the right bound includes the pixel whose corner is at bx1. For 10.2 to
        // 14.7, columns 9 to 14 are tested.
        c0 = std::max(col0, static_cast<std::int64_t>(std::floor(bx0 - 0.5 - 0.001)));
        c1 = std::min(col1, static_cast<std::int64_t>(std::floor(bx1 + 0.001)) + 1);
      }
    }
    if (c1 <= c0) {
      if (map.work_budget == 0) return false;
      // Empty rows are charged as well; otherwise a tall triangle could loop over many rows
      // without using up any budget.
      --map.work_budget;
      continue;
    }
    for (std::int64_t x = c0; x < c1; ++x) {
      if (map.work_budget == 0) return false;
      --map.work_budget;
      const Point p{static_cast<double>(x), static_cast<double>(y)};
      const int s0 = sign_of(edge(p0, p1, p));
      const int s1 = sign_of(edge(p1, p2, p));
      const int s2 = sign_of(edge(p2, p0, p));
      // Equal signs for all three edges mean the pixel's corner is inside, and since either sign
      // will do, the winding of the triangle does not matter. Comparing s0 with 2 is enough,
      // because the other two must equal it.
      bool covered = s0 != 2 && s0 == s1 && s1 == s2;
      if (!covered) {
        // The second chance is the pixel's centre, with a small tolerance for points on an edge.
        // It picks up pixels whose corner lies just outside.
        const auto [v, w] = weights(p.x + 0.5, p.y + 0.5);
        covered = v >= -1e-9 && w >= -1e-9 && v + w <= 1.000000001;
      }
      if (!covered) continue;
      const auto [v, w] = weights(p.x, p.y);
      const float fu = static_cast<float>(1 - v - w);
      const float fv = static_cast<float>(v);
      const float fw = static_cast<float>(w);
      MeshColor color;
      const std::size_t n = t.v[0].color.size();
      for (std::size_t k = 0; k < n; ++k) {
        // The first vertex sets the number of components; those that another vertex lacks count as
        // 0.
        const float c1v = k < t.v[1].color.size() ? t.v[1].color[k] : 0;
        const float c2v = k < t.v[2].color.size() ? t.v[2].color[k] : 0;
        color.push_back(t.v[0].color[k] * fu + c1v * fv + c2v * fw);
      }
      const auto ux = static_cast<std::uint16_t>(x);
      const auto uy = static_cast<std::uint16_t>(y);
      // The row goes into the upper half of the key and the column into the lower: x = 3, y = 2
      // gives 131075. A later triangle overwrites an earlier one, so the paint order matters.
      map.pixels.insert_or_assign(std::uint32_t{uy} << 16 | ux, std::move(color));
      if (!map.touched) {
        map.touched = true;
        map.min_x = map.max_x = ux;
        map.min_y = map.max_y = uy;
      } else {
        map.min_x = std::min(map.min_x, ux);
        map.max_x = std::max(map.max_x, ux);
        map.min_y = std::min(map.min_y, uy);
        map.max_y = std::max(map.max_y, uy);
      }
    }
  }
  return true;
}

bool rasterise_triangle_batch(RunLimits& limits, InterpMeshPixelMap& map,
                              const std::vector<InterpMeshTriangle>& batch,
                              const Matrix& transform) {
  // A batch that exceeds the remaining budget is refused whole, and setting the budget to 0 makes
  // later batches with triangles fail too.
  if (limits.triangle_budget < batch.size()) {
    limits.triangle_budget = 0;
    return false;
  }
  limits.triangle_budget -= batch.size();
  for (const InterpMeshTriangle& t : batch) {
    // Works on a copy, so the batch keeps its untransformed points. Clip and pixel coordinates
    // refer to the space after the transform.
    InterpMeshTriangle mapped = t;
    for (auto& v : mapped.v) v.point = transform.apply(v.point);
    if (!rasterise_triangle(map, mapped)) return false;
  }
  return true;
}

namespace {

// The four cubic weights add up to 1 for any t; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
double bernstein(int k, double t) {
  const double u = 1 - t;
  switch (k) {
    case 0: return u * u * u;
    case 1: return 3 * t * u * u;
    case 2: return 3 * t * t * u;
    default: return t * t * t;
  }
}

Point cubic(const Point& a, const Point& b, const Point& c, const Point& d, double t) {
  return {bernstein(0, t) * a.x + bernstein(1, t) * b.x + bernstein(2, t) * c.x + bernstein(3, t) * d.x,
          bernstein(0, t) * a.y + bernstein(1, t) * b.y + bernstein(2, t) * c.y + bernstein(3, t) * d.y};
}

// Samples the surface on a 20 by 20 grid over u and v from 0 to 1 and joins the samples into
// triangles. The divisor 19 makes the last sample fall exactly on 1, so that patches sharing an
// edge meet there.
template <typename Surface>
std::vector<InterpMeshTriangle> patch_triangles(Surface&& surface, const std::array<MeshColor, 4>& colors) {
  constexpr int n = 20;
  std::array<std::array<InterpMeshVertex, n>, n> grid;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double u = i / 19.0;
      const double v = j / 19.0;
      InterpMeshVertex& g = grid[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      g.point = surface(u, v);
      for (std::size_t k = 0; k < colors[0].size(); ++k) {
        auto at = [&](int c) { return k < colors[static_cast<std::size_t>(c)].size() ? colors[static_cast<std::size_t>(c)][k] : 0.0F; };
        // Blends the corner colours linearly in both directions. Colours 0, 1, 2 and 3 belong to
        // (u, v) = (0, 0), (0, 1), (1, 1) and (1, 0), so a surface function has to place its
        // corners in that order.
        g.color.push_back(static_cast<float>(at(0) * (1 - u) * (1 - v) + at(1) * (1 - u) * v + at(2) * u * v +
                                             at(3) * u * (1 - v)));
      }
    }
  }
  std::vector<InterpMeshTriangle> out;
  // Two triangles for each of the 19 * 19 cells.
  out.reserve(722);
  auto enlarged = [](InterpMeshTriangle t) {
    const Point c{(t.v[0].point.x + t.v[1].point.x + t.v[2].point.x) / 3,
                  (t.v[0].point.y + t.v[1].point.y + t.v[2].point.y) / 3};
    // Growing each triangle by 2.5 percent about its centroid makes neighbours overlap, which
    // covers thin gaps between them.
    for (auto& v : t.v) v.point = {c.x + 1.025 * (v.point.x - c.x), c.y + 1.025 * (v.point.y - c.y)};
    return t;
  };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = 0; j + 1 < n; ++j) {
      out.push_back(enlarged({{grid[i][j], grid[i + 1][j], grid[i][j + 1]}}));
      out.push_back(enlarged({{grid[i + 1][j + 1], grid[i + 1][j], grid[i][j + 1]}}));
    }
  }
  return out;
}

}  // namespace

std::vector<InterpMeshTriangle> tensor_patch_triangles(const InterpTensorPatch& patch) {
  // Rows follow u and columns follow v. Points 0 to 11 run around the border in data order and 12
  // to 15 are the inner ones, so the table places corners 0, 3, 6 and 9 where patch_triangles
  // expects their colours.
  static constexpr int grid[4][4] = {{0, 1, 2, 3}, {11, 12, 13, 4}, {10, 15, 14, 5}, {9, 8, 7, 6}};
  return patch_triangles(
      [&](double u, double v) {
        Point s;
        for (int r = 0; r < 4; ++r) {
          for (int c = 0; c < 4; ++c) {
            const double w = bernstein(r, u) * bernstein(c, v);
            s.x += w * patch.points[static_cast<std::size_t>(grid[r][c])].x;
            s.y += w * patch.points[static_cast<std::size_t>(grid[r][c])].y;
          }
        }
        return s;
      },
      patch.colors);
}

std::vector<InterpMeshTriangle> coons_patch_triangles(const InterpCoonsPatch& patch) {
  const auto& p = patch.points;
  return patch_triangles(
      [&](double u, double v) {
        // The two curves along v are read in the same direction, which is why the second runs
        // backwards through the data, from 9 to 6. The same holds for the two along u.
        const Point s0v = cubic(p[0], p[1], p[2], p[3], v);
        const Point s1v = cubic(p[9], p[8], p[7], p[6], v);
        const Point su0 = cubic(p[0], p[11], p[10], p[9], u);
        const Point su1 = cubic(p[3], p[4], p[5], p[6], u);
        auto corner = [&](auto pick) {
          return (1 - u) * (1 - v) * pick(p[0]) + (1 - u) * v * pick(p[3]) + u * v * pick(p[6]) +
                 u * (1 - v) * pick(p[9]);
        };
        // Adds the surfaces spanned between opposite edges and subtracts the bilinear surface of
        // the corners, which both contain. At u = v = 0 this gives p[0] + p[0] - p[0] = p[0].
        const double x = (1 - u) * s0v.x + u * s1v.x + (1 - v) * su0.x + v * su1.x -
                         corner([](const Point& q) { return q.x; });
        const double y = (1 - u) * s0v.y + u * s1v.y + (1 - v) * su0.y + v * su1.y -
                         corner([](const Point& q) { return q.y; });
        return Point{x, y};
      },
      patch.colors);
}

Rect touched_box(const InterpMeshPixelMap& map) {
  if (!map.touched) return Rect{0, 0, 0, 0};
  // The stored bounds are inclusive pixel indices, so 1 is added to reach the far side of the last
  // pixel: a lone pixel at column 5 spans 5 to 6.
  return Rect{static_cast<double>(map.min_x), static_cast<double>(map.min_y), map.max_x + 1.0, map.max_y + 1.0};
}

}  // namespace tovrin::interpret
