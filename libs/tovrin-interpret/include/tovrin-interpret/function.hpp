#pragma once

#include "tovrin-interpret/calculator.hpp"
#include "tovrin-syntax/small_vector.hpp"
#include "tovrin-syntax/syntax_object.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

// PDF functions: sampled (type 0), exponential (2), stitching (3) and
// calculator (4), read from function dictionaries and streams and
// evaluated on lists of 32-bit reals.
namespace tovrin::interpret {

using syntax::SmallVector;
using FloatPair = std::pair<float, float>;
using FunctionValues = SmallVector<float, 4>;
using FloatPairs = SmallVector<FloatPair, 4>;

struct FunctionBody;

// A shared, immutable function; copies share it.
class InterpFunction {
 public:
  explicit InterpFunction(std::shared_ptr<const FunctionBody> body) : body_(std::move(body)) {}
  const FunctionBody& body() const { return *body_; }
  const std::shared_ptr<const FunctionBody>& handle() const { return body_; }

 private:
  std::shared_ptr<const FunctionBody> body_;
};

struct DomainRange {
  FloatPairs domain;
  std::optional<FloatPairs> range;
};

struct SampledFunction {
  DomainRange domain_range;
  std::vector<std::uint32_t> samples;
  std::vector<std::uint32_t> size;
  std::vector<std::uint64_t> strides;
  FloatPairs output_ranges;
  FloatPairs encode;
  FloatPairs decode;
  std::uint8_t bits_per_sample = 8;
};

struct ExponentialFunction {
  DomainRange domain_range;
  FunctionValues c0;
  FunctionValues c1;
  float n = 1;
};

struct StitchingFunction {
  DomainRange domain_range;
  std::vector<InterpFunction> functions;
  std::vector<float> bounds;  // Domain[0].min - 0.0001, Bounds..., Domain[0].max + 0.0001
  FloatPairs encode;
};

struct CalculatorFunction {
  DomainRange domain_range;
  std::vector<CalcOp> program;
};

struct FunctionBody {
  std::variant<SampledFunction, ExponentialFunction, StitchingFunction, CalculatorFunction> kind;
  const DomainRange& domain_range() const;
};

// What one top-level build and the nested builds it causes share.
struct FunctionReadState {
  // The dictionaries being read on the current chain, by the place and
  // length of their bytes.
  std::vector<std::pair<const std::uint8_t*, std::size_t>> visited;
  std::uint64_t budget = 10000;
};

// The fixed limits of reading.
inline constexpr std::uint32_t function_max_depth = 64;
inline constexpr std::uint64_t sampled_max_grid_points = 2097152;
inline constexpr std::uint64_t sampled_max_samples = 8388608;
// Sampled functions interpolate along at most this many inputs that fall
// between grid lines; later such inputs take the nearer grid index.
inline constexpr std::size_t sampled_max_interpolated_inputs = 12;

std::optional<InterpFunction> build_function_fresh(const syntax::SyntaxObject& object);
std::optional<InterpFunction> build_function(const syntax::SyntaxObject& object, FunctionReadState& state,
                                             std::uint32_t depth);

// The next element of an array of function objects (a reference resolved
// first), built with `state` at `depth` when given, else fresh. Nothing at
// the end; an element that does not build sets `failed` and ends the
// iteration.
std::optional<InterpFunction> read_function_array_next(syntax::SyntaxArrayIter& iter, bool& failed,
                                                       FunctionReadState* state = nullptr,
                                                       std::uint32_t depth = 0);

// The outputs; nothing when the evaluation cannot be completed. A
// successful evaluation may give fewer outputs than a caller expects.
std::optional<FunctionValues> evaluate_function(const InterpFunction& function, std::span<const float> inputs);

// min(v, hi) then max(that, lo), each passing over a NaN operand.
float clamp_into(float v, FloatPair pair);

}  // namespace tovrin::interpret
