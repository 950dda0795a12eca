// A colour turned into CMYK by inverting the built-in CMYK profile: K from
// the darkness of the colour, then C, M and Y by Newton steps on the
// profile's float transform.
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/icc.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tovrin::interpret {

namespace {

// A non-finite channel counts as failure too, so the Newton steps never work on NaN or infinity
// from the profile.
bool evaluate(const Cmyk& cmyk, std::array<float, 3>& rgb) {
  if (!builtin_cmyk_to_srgb(cmyk, rgb)) return false;
  return std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2]);
}

float clamp01(float v) { return std::min(1.0F, std::max(0.0F, v)); }

}  // namespace

// A colour without a space, or one that cannot be converted, is inverted as black. If twelve
// rounds do not get close enough, the last x is still returned.
std::optional<Cmyk> color_to_cmyk(RunLimits& limits, const InterpColor& color,
                                  CmykInverseMemo* memo) {
  for (float c : color.components) {
    if (!std::isfinite(c)) return std::nullopt;
  }
  Rgba rgba{0, 0, 0, 1};
  if (color.space) {
    if (auto converted =
            convert_color_components(limits, *color.space, color.components, color.alpha))
      rgba = *converted;
  }
  std::array<float, 3> t{};
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(rgba[i])) return std::nullopt;
    t[i] = clamp01(rgba[i]);
  }
  const std::array<std::uint32_t, 3> bits{std::bit_cast<std::uint32_t>(t[0]), std::bit_cast<std::uint32_t>(t[1]),
                                          std::bit_cast<std::uint32_t>(t[2])};
  // The result depends on the clamped target alone, so equal bits in t give the same answer
  // whatever colour space they came from.
  if (memo != nullptr && memo->filled && memo->target == bits) return memo->result;

  const float u = 1 - std::max({t[0], t[1], t[2]});
  const float u2 = u * u;
  const float u8 = u2 * u2 * u2 * u2;
  // K stays fixed from here on. White has u = 0 and K = 0, black has u = 1 and K = 1, and a
  // brightest channel of 0.5 gives 0.1 + 0.0023, about 0.102.
  Cmyk x{1 - t[0], 1 - t[1], 1 - t[2], 0.4F * u2 + 0.6F * u8};
  std::array<float, 3> f{};
  if (!evaluate(x, f)) return std::nullopt;
  for (int round = 0; round < 12; ++round) {
    if (round > 0 && !evaluate(x, f)) return std::nullopt;
    bool close = true;
    // The tolerance is half of 1/255, half an 8-bit step in each channel.
    for (int i = 0; i < 3; ++i) close = close && std::fabs(f[i] - t[i]) < 0.0019607844F;
    if (close) break;
    // Jacobian by forward differences in C, M and Y.
    float j[3][3];
    for (int col = 0; col < 3; ++col) {
      // Near full ink the step goes backwards, so that the probe stays within 0..1: 1.0 is probed
      // at 0.98.
      const float h = x[col] > 0.98F ? -0.02F : 0.02F;
      Cmyk moved = x;
      moved[col] += h;
      std::array<float, 3> g{};
      if (!evaluate(moved, g)) return std::nullopt;
      for (int row = 0; row < 3; ++row) {
        j[row][col] = (g[row] - f[row]) / h;
        if (!std::isfinite(j[row][col])) return std::nullopt;
      }
    }
    const float det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                      j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                      j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
    // With a determinant near zero the division below would blow up, so the x reached so far is
    // kept as the answer.
    if (!std::isfinite(det) || std::fabs(det) < 1e-9F) break;
    const float r[3] = {-(f[0] - t[0]), -(f[1] - t[1]), -(f[2] - t[2])};
    float delta[3];
    bool finite = true;
    for (int col = 0; col < 3; ++col) {
      float m[3][3];
      for (int row = 0; row < 3; ++row) {
        // Cramer's rule: column col of the Jacobian is replaced by the residual, and that
        // determinant over det is the step for this ink.
        for (int k = 0; k < 3; ++k) m[row][k] = k == col ? r[row] : j[row][k];
      }
      const float d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      delta[col] = d / det;
      finite = finite && std::isfinite(delta[col]);
    }
    if (!finite) break;
    for (int col = 0; col < 3; ++col) x[col] = clamp01(x[col] + delta[col]);
  }
  if (memo != nullptr) *memo = CmykInverseMemo{true, bits, x};
  return x;
}

}  // namespace tovrin::interpret
