/*
 * Builds callable functions from PDF function dictionaries and streams, then evaluates them on
 * float inputs. Building goes through build_function, which picks a reader by FunctionType. A
 * stitching function calls back into it for its parts, and one FunctionReadState carries the
 * budget and the chain of open dictionaries through that recursion. Evaluation goes through
 * evaluate_function, which dispatches on the stored kind and also recurses for stitching.
 * Malformed input and failed evaluation both come back as an empty optional. Inputs are clamped to
 * Domain before use and outputs to Range, when there is one, at the end.
 */
#include "tovrin-interpret/function.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/filters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovrin::interpret {

using syntax::SyntaxArray;
using syntax::SyntaxDict;
using syntax::SyntaxObject;
using syntax::SyntaxStream;

// The explicit reference return type keeps the lambda from returning a copy. The result points
// into this body, so it must not outlive it.
const DomainRange& FunctionBody::domain_range() const {
  return std::visit([](const auto& k) -> const DomainRange& { return k.domain_range; }, kind);
}

// The lower bound is applied last, so a pair whose first exceeds its second always yields first. A
// NaN value comes out as the upper bound: fmin picks pair.second and fmax then keeps it.
float clamp_into(float v, FloatPair pair) {
  // std::fmin and std::fmax already pass over a NaN operand.
  return std::fmax(std::fmin(v, pair.second), pair.first);
}

namespace {

FloatPairs to_pairs(const std::vector<std::pair<float, float>>& list) {
  FloatPairs out;
  for (const auto& p : list) out.push_back(p);
  return out;
}

FunctionValues to_values(const std::vector<float>& list) {
  FunctionValues out;
  for (float v : list) out.push_back(v);
  return out;
}

// Domain is required and its absence fails the read. Range is optional and stays unset, which
// later means that outputs are not clamped.
std::optional<DomainRange> read_domain_range(const SyntaxDict& dict) {
  auto domain = syntax::syntax_dict_get_number_pairs(dict, "Domain");
  if (!domain) return std::nullopt;
  DomainRange out;
  out.domain = to_pairs(*domain);
  if (auto range = syntax::syntax_dict_get_number_pairs(dict, "Range")) out.range = to_pairs(*range);
  return out;
}

std::optional<FunctionBody> read_exponential_function(const SyntaxDict& dict) {
  ExponentialFunction f;
  auto c0 = syntax::syntax_dict_get_number_list(dict, "C0");
  auto c1 = syntax::syntax_dict_get_number_list(dict, "C1");
  // Absent C0 and C1 give a single output running from 0 to 1. Lists of different length are
  // accepted here; evaluation uses the shorter length.
  f.c0 = c0 ? to_values(*c0) : to_values({0.0F});
  f.c1 = c1 ? to_values(*c1) : to_values({1.0F});
  auto dr = read_domain_range(dict);
  if (!dr) return std::nullopt;
  f.domain_range = std::move(*dr);
  auto n = syntax::syntax_dict_get_numeric(dict, "N");
  if (!n) return std::nullopt;
  f.n = n->is_integer() ? static_cast<float>(static_cast<double>(n->integer())) : static_cast<float>(n->real());
  return FunctionBody{std::move(f)};
}

// Reads the parts first, then the edges that divide the domain among them, then the Encode pairs.
// The depth and state are passed on so that nested stitching stays within the same limits as its
// parent.
std::optional<FunctionBody> read_stitching_function(const SyntaxDict& dict, FunctionReadState& state,
                                                    std::uint32_t depth) {
  StitchingFunction f;
  auto dr = read_domain_range(dict);
  if (!dr) return std::nullopt;
  f.domain_range = std::move(*dr);
  auto functions = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Functions");
  if (!functions) return std::nullopt;
  syntax::SyntaxArrayIter iter(*functions);
  bool failed = false;
  while (auto element = read_function_array_next(iter, failed, &state, depth + 1)) {
    f.functions.push_back(std::move(*element));
  }
  // The loop ends both at the end of the array and on a bad element; only the failed flag tells
  // them apart. One unreadable part rejects the whole function.
  if (failed || f.functions.empty()) return std::nullopt;
  if (f.domain_range.domain.empty()) return std::nullopt;
  const FloatPair d = f.domain_range.domain[0];
  // The outer edges are widened a little because evaluation rejects x at or above the last edge,
  // while a clamped input can equal the end of the domain. Domain 0 to 1 with Bounds 0.5 gives the
  // edges -0.0001, 0.5, 1.0001, and so two intervals.
  f.bounds.push_back(d.first - 0.0001F);
  if (auto bounds = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Bounds")) {
    for (float b : syntax::syntax_array_collect_numbers(*bounds)) f.bounds.push_back(b);
  }
  f.bounds.push_back(d.second + 0.0001F);
  auto encode = syntax::syntax_dict_get_number_pairs(dict, "Encode");
  if (!encode) return std::nullopt;
  f.encode = to_pairs(*encode);
  return FunctionBody{std::move(f)};
}

// The sample starting at bit `bit`, or nothing when its bytes reach past
// the end of the data.
std::optional<std::uint32_t> read_sample(syntax::ByteView data, std::uint64_t bit, unsigned bits) {
  const std::uint64_t first = bit / 8;
  const unsigned skip = static_cast<unsigned>(bit % 8);
  // Rounds up to the whole bytes that the sample touches. Even a skip of 7 with 32 bits needs only
  // 5 bytes, which fits the 64-bit word.
  const unsigned bytes = (skip + bits + 7) / 8;
  if (first + bytes > data.size()) return std::nullopt;
  std::uint64_t word = 0;
  for (unsigned k = 0; k < bytes; ++k) word = (word << 8) | data[first + k];
  // Bytes were joined with the first one highest, so this drops the bits after the sample and the
  // mask drops those before it. With 4-bit samples, byte 0xA7 holds 0xA at bit 0 and 7 at bit 4.
  word >>= bytes * 8 - skip - bits;
  const std::uint64_t mask = bits == 32 ? 0xFFFFFFFFULL : ((1ULL << bits) - 1);
  return static_cast<std::uint32_t>(word & mask);
}

std::optional<FunctionBody> read_sampled_function(const SyntaxStream& stream) {
  const SyntaxDict& dict = stream.dict;
  SampledFunction f;
  auto bps = syntax::syntax_dict_get_typed<std::uint8_t>(dict, "BitsPerSample");
  if (!bps) return std::nullopt;
  switch (*bps) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: return std::nullopt;
  }
  f.bits_per_sample = *bps;
  auto dr = read_domain_range(dict);
  // Range is mandatory for this kind, since its length fixes the number of outputs stored per grid
  // point.
  if (!dr || !dr->range || dr->range->empty()) return std::nullopt;
  f.domain_range = std::move(*dr);
  const std::size_t outputs = f.domain_range.range->size();
  auto size = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Size");
  if (!size) return std::nullopt;
  {
    syntax::SyntaxArrayIter iter(*size);
    while (!iter.at_end()) {
      auto v = syntax::syntax_array_next_typed<std::uint32_t>(iter);
      if (!v) break;
      f.size.push_back(*v);
    }
  }
  if (auto encode = syntax::syntax_dict_get_number_pairs(dict, "Encode")) {
    f.encode = to_pairs(*encode);
  } else {
    // Without Encode, an input spans its whole grid: a size of 4 gives the pair 0 to 3. Size 0 is
    // handled apart because s - 1 would wrap around in unsigned arithmetic.
    for (std::uint32_t s : f.size) f.encode.push_back({0.0F, s == 0 ? 0.0F : static_cast<float>(s - 1)});
  }
  std::uint64_t points = 1;
  for (std::uint32_t s : f.size) {
    // Tested by division before multiplying, so the product cannot wrap to a small number and slip
    // under the limits below.
    if (s != 0 && points > std::numeric_limits<std::uint64_t>::max() / s) return std::nullopt;
    points *= s;
  }
  if (points > sampled_max_grid_points) return std::nullopt;
  const std::uint64_t total = points * outputs;
  if (total > sampled_max_samples) return std::nullopt;
  if (auto decode = syntax::syntax_dict_get_number_pairs(dict, "Decode")) {
    f.decode = to_pairs(*decode);
  } else {
    f.decode = *f.domain_range.range;
  }
  f.output_ranges = *f.domain_range.range;
  auto data = syntax::syntax_stream_decoded_bytes(stream);
  if (!data) return std::nullopt;
  const syntax::ByteView bytes = data->view();
  // Reserves for no more samples than the data can hold, so a large declared grid over a short
  // stream does not claim memory for all of it.
  f.samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, bytes.size() * 8 / f.bits_per_sample)));
  for (std::uint64_t k = 0; k < total; ++k) {
    auto sample = read_sample(bytes, k * f.bits_per_sample, f.bits_per_sample);
    // Short data is not an error here. The samples read so far are kept, and evaluation fails only
    // when it needs a grid point beyond them.
    if (!sample) break;
    f.samples.push_back(*sample);
  }
  // The first input varies fastest in the sample data. Sizes 3 and 4 give strides 1 and 3, counted
  // in grid points rather than single samples.
  std::uint64_t stride = 1;
  for (std::uint32_t s : f.size) {
    f.strides.push_back(stride);
    stride = (s != 0 && stride > std::numeric_limits<std::uint64_t>::max() / s)
                 ? std::numeric_limits<std::uint64_t>::max()
                 : stride * s;
  }
  return FunctionBody{std::move(f)};
}

std::optional<FunctionBody> read_calculator_function(const SyntaxStream& stream) {
  CalculatorFunction f;
  auto dr = read_domain_range(stream.dict);
  if (!dr) return std::nullopt;
  f.domain_range = std::move(*dr);
  auto data = syntax::syntax_stream_decoded_bytes(stream);
  if (!data) return std::nullopt;
  // The reader works on a view of data, so data has to stay in scope until parsing is done.
  syntax::SyntaxReader reader(data->view());
  std::uint64_t budget = calc_parse_budget;
  auto program = parse_calculator_program(reader, budget, 0);
  if (!program) return std::nullopt;
  f.program = std::move(*program);
  return FunctionBody{std::move(f)};
}

// Keeps a dictionary on the chain of reads for as long as it is read.
class VisitGuard {
 public:
  VisitGuard(FunctionReadState& state, std::pair<const std::uint8_t*, std::size_t> id) : state_(state) {
    state_.visited.push_back(id);
  }
  // Removing the entry on every way out means only dictionaries still being read count as repeats.
  // The same part may therefore appear twice side by side in one stitching function.
  ~VisitGuard() { state_.visited.pop_back(); }
  // A copy would pop the chain a second time, so copying is ruled out.
  VisitGuard(const VisitGuard&) = delete;
  VisitGuard& operator=(const VisitGuard&) = delete;

 private:
  FunctionReadState& state_;
};

}  // namespace

// Depth bounds the nesting and the budget bounds the total number of objects tried under one
// state, including those that fail later. Both are checked before the object is looked at.
std::optional<InterpFunction> build_function(const SyntaxObject& object, FunctionReadState& state,
                                             std::uint32_t depth) {
  if (depth >= function_max_depth) return std::nullopt;
  if (state.budget == 0) return std::nullopt;
  --state.budget;
  const SyntaxStream* stream = object.as_stream();
  const SyntaxDict* dict = stream ? &stream->dict : object.as_dict();
  if (dict == nullptr || dict->is_empty_handle()) return std::nullopt;
  // A dictionary is identified by where its bytes lie and how many there are, not by content, so
  // equal dictionaries at different places are distinct.
  const std::pair<const std::uint8_t*, std::size_t> id{dict->bytes().data(), dict->bytes().size()};
  // This search has to come before the guard is made, or the dictionary would find itself. A hit
  // means a function contains itself, directly or through other parts.
  if (std::find(state.visited.begin(), state.visited.end(), id) != state.visited.end()) return std::nullopt;
  VisitGuard guard(state, id);
  auto type = syntax::syntax_dict_get_typed<std::uint8_t>(*dict, "FunctionType");
  if (!type) return std::nullopt;
  std::optional<FunctionBody> body;
  switch (*type) {
    case 0:
      // Types 0 and 4 keep their data in the stream. A plain dictionary with one of these types
      // leaves body empty and fails below.
      if (stream) body = read_sampled_function(*stream);
      break;
    case 2: body = read_exponential_function(*dict); break;
    case 3: body = read_stitching_function(*dict, state, depth); break;
    case 4:
      if (stream) body = read_calculator_function(*stream);
      break;
    default: break;
  }
  if (!body) return std::nullopt;
  return InterpFunction(std::make_shared<const FunctionBody>(std::move(*body)));
}

std::optional<InterpFunction> build_function_fresh(const SyntaxObject& object) {
  FunctionReadState state;
  return build_function(object, state, 0);
}

// An empty result with failed untouched means the end of the array; with failed set it means a bad
// element. The flag is never cleared here, so the caller starts it at false. Without a state, each
// element is built with a fresh budget and chain at depth 0.
std::optional<InterpFunction> read_function_array_next(syntax::SyntaxArrayIter& iter, bool& failed,
                                                       FunctionReadState* state, std::uint32_t depth) {
  if (iter.at_end()) return std::nullopt;
  auto element = syntax::syntax_array_next_typed<SyntaxObject>(iter);
  std::optional<InterpFunction> function;
  if (element) function = state ? build_function(*element, *state, depth) : build_function_fresh(*element);
  if (!function) failed = true;
  return function;
}

namespace {

// Outputs beyond the length of Range pass through unchanged.
void clamp_outputs_to_range(const DomainRange& dr, FunctionValues& outputs) {
  if (!dr.range) return;
  const std::size_t n = std::min(outputs.size(), dr.range->size());
  for (std::size_t i = 0; i < n; ++i) outputs[i] = clamp_into(outputs[i], (*dr.range)[i]);
}

std::optional<FunctionValues> evaluate_exponential(const ExponentialFunction& f, std::span<const float> inputs) {
  if (inputs.empty()) return std::nullopt;
  float x = inputs[0];
  if (!f.domain_range.domain.empty()) x = clamp_into(x, f.domain_range.domain[0]);
  const float power = std::pow(x, f.n);
  FunctionValues out;
  const std::size_t n = std::min(f.c0.size(), f.c1.size());
  // Interpolates from c0 to c1 by x to the power n. With c0 1, c1 3, n 2 and x 0.5 the power is
  // 0.25 and the output 1.5.
  for (std::size_t i = 0; i < n; ++i) out.push_back(f.c0[i] + power * (f.c1[i] - f.c0[i]));
  clamp_outputs_to_range(f.domain_range, out);
  return out;
}

// Finds the interval that holds x, maps x through that interval's Encode pair and evaluates the
// part found there. The part's own Range is applied first, inside the nested call, and this
// function's Range afterwards.
std::optional<FunctionValues> evaluate_stitching(const StitchingFunction& f, std::span<const float> inputs) {
  if (inputs.empty()) return std::nullopt;
  float x = inputs[0];
  if (!f.domain_range.domain.empty()) x = clamp_into(x, f.domain_range.domain[0]);
  const std::vector<float>& b = f.bounds;
  if (b.empty() || x < b.front() || x >= b.back()) return std::nullopt;
  // The count of entries not above x, searched as if the list were sorted.
  std::size_t lo = 0;
  std::size_t hi = b.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (b[mid] <= x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return std::nullopt;
  // An input equal to an inner edge belongs to the interval on its right. With edges -0.0001, 0.5,
  // 1.0001 and x 0.5, two entries are not above x, so s is 1.
  const std::size_t s = lo - 1;
  // Encode or Functions may be shorter than the list of intervals, so s is checked against each
  // list before any of them is indexed.
  if (s >= b.size() - 1 || s >= f.encode.size() || s >= f.functions.size()) return std::nullopt;
  const FloatPair e = f.encode[s];
  // Maps the interval linearly onto the Encode pair. For an interval from 0.25 to 0.75 with Encode
  // 0 to 1, x 0.5 gives 0.5.
  const float y = e.first + (x - b[s]) * (e.second - e.first) / (b[s + 1] - b[s]);
  auto out = evaluate_function(f.functions[s], std::span<const float>(&y, 1));
  if (!out) return std::nullopt;
  clamp_outputs_to_range(f.domain_range, *out);
  return out;
}

// Converts with saturation, because casting a float outside the target range is undefined
// behaviour. NaN and negative values become 0.
std::uint32_t to_index(float v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Works in three steps: inputs become grid positions, the surrounding grid points are
// interpolated, and the result is scaled through Decode. The number of inputs must equal the
// number of grid dimensions.
std::optional<FunctionValues> evaluate_sampled(const SampledFunction& f, std::span<const float> inputs) {
  const std::size_t m = f.size.size();
  if (inputs.size() != m) return std::nullopt;
  const DomainRange& dr = f.domain_range;
  const std::size_t n = f.output_ranges.size();

  // Per input: the position e, the lower and the upper grid index.
  std::vector<float> e(inputs.begin(), inputs.end());
  for (std::size_t j = 0; j < std::min(m, dr.domain.size()); ++j) e[j] = clamp_into(e[j], dr.domain[j]);
  // Inputs without both a Domain and an Encode pair keep their value as the grid position. They
  // are not limited to the grid here, so the index checks further down catch them.
  const std::size_t mapped = std::min({m, dr.domain.size(), f.encode.size()});
  for (std::size_t j = 0; j < mapped; ++j) {
    const FloatPair d = dr.domain[j];
    const FloatPair enc = f.encode[j];
    // With Domain 0 to 1 and Encode 0 to 3, input 0.5 lands at 1.5, halfway between grid indices 1
    // and 2.
    float v = enc.first + (e[j] - d.first) * (enc.second - enc.first) / (d.second - d.first);
    v = std::max(v, 0.0F);  // a NaN becomes 0
    if (std::isnan(v)) v = 0;
    // For size 0 the limit is -1, which to_index turns into index 0; the check against the size
    // then fails the evaluation.
    v = std::min(static_cast<float>(f.size[j]) - 1.0F, v);
    e[j] = v;
  }
  std::vector<std::uint64_t> index(m);
  // The inputs interpolated between grid lines, with their fractions.
  std::vector<std::size_t> between;
  std::vector<float> fraction;
  for (std::size_t j = 0; j < m; ++j) {
    const std::uint32_t lower = to_index(std::floor(e[j]));
    const std::uint32_t upper = to_index(std::ceil(e[j]));
    index[j] = lower;
    if (lower == upper) continue;
    const float t = (e[j] - static_cast<float>(lower)) / static_cast<float>(upper - lower);
    // Each interpolated input doubles the number of corners to read, hence the cap. Inputs past it
    // snap to the nearer grid line, with an exact half going down.
    if (between.size() < sampled_max_interpolated_inputs) {
      between.push_back(j);
      fraction.push_back(t);
    } else if (t > 0.5F) {
      index[j] = upper;
    }
  }

  // Every corner is read, so an index outside the grid on any of them
  // fails the evaluation: the lower indices, and the upper ones of the
  // interpolated inputs, are checked once. A corner's offset is the offset
  // of the lower corner plus one step per interpolated input at its upper
  // index.
  std::uint64_t base = 0;
  for (std::size_t j = 0; j < m; ++j) {
    if (index[j] >= f.size[j]) return std::nullopt;
    base += index[j] * f.strides[j];
  }
  const std::size_t k_between = between.size();
  std::vector<std::uint64_t> step(k_between);
  for (std::size_t b = 0; b < k_between; ++b) {
    const std::size_t j = between[b];
    const std::uint32_t upper = to_index(std::ceil(e[j]));
    if (upper >= f.size[j]) return std::nullopt;
    // For an interpolated input, index[j] still holds the lower index, since only inputs past the
    // cap are moved to the upper one.
    step[b] = (upper - index[j]) * f.strides[j];
  }
  // The corners, the first interpolated input in the lowest bit of the
  // corner number; then folded from the last interpolated input to the
  // first, as the nested interpolation along each input in turn.
  const std::size_t corners = std::size_t{1} << k_between;
  std::vector<float> values(corners * n);
  for (std::size_t c = 0; c < corners; ++c) {
    std::uint64_t offset = base;
    for (std::size_t b = 0; b < k_between; ++b) {
      if (((c >> b) & 1U) != 0) offset += step[b];
    }
    // Offsets count grid points and each point holds n samples. Dividing the sample count avoids
    // an overflowing product and also rules out a last block that is only partly filled.
    if (n != 0 && offset >= f.samples.size() / n) return std::nullopt;
    const std::uint32_t* block = f.samples.data() + offset * n;
    for (std::size_t k = 0; k < n; ++k) values[c * n + k] = static_cast<float>(block[k]);
  }
  // Each pass merges the upper half of the corners into the lower half. With two inputs, corners 2
  // and 3 fold into 0 and 1, then 1 into 0, so the result ends in the first n values.
  for (std::size_t b = k_between; b-- > 0;) {
    const std::size_t half = std::size_t{1} << b;
    const float t = fraction[b];
    for (std::size_t c = 0; c < half; ++c) {
      float* a = values.data() + c * n;
      const float* hi = values.data() + (c + half) * n;
      for (std::size_t k = 0; k < n; ++k) a[k] = a[k] + (hi[k] - a[k]) * t;
    }
  }

  // The largest raw sample, 255 for 8 bits, maps to the upper end of Decode and 0 to the lower.
  // The shift is done in 64 bits because 32-bit samples would overflow a narrower type.
  const auto max_value = static_cast<float>((std::uint64_t{1} << f.bits_per_sample) - 1);
  FunctionValues out;
  const std::size_t count = std::min(f.decode.size(), n);
  for (std::size_t i = 0; i < count; ++i) {
    const FloatPair d = f.decode[i];
    out.push_back(d.first + (d.second - d.first) * values[i] / max_value);
  }
  clamp_outputs_to_range(dr, out);
  return out;
}

std::optional<FunctionValues> evaluate_calculator(const CalculatorFunction& f, std::span<const float> inputs) {
  // This check is what allows the loop below to write to the stack entries directly, without a
  // test for a full stack.
  if (inputs.size() > CalcStack::capacity) return std::nullopt;
  CalcStack stack;
  const FloatPairs& domain = f.domain_range.domain;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Inputs are pushed in order, so the last one is on top when the program starts. Those without
    // a Domain pair go in unclamped.
    const float v = i < domain.size() ? clamp_into(inputs[i], domain[i]) : inputs[i];
    stack.entries[stack.count++] = CalcValue{false, false, v};
  }
  std::uint64_t budget = calc_run_budget;
  if (!run_calculator(f.program, stack, budget, 0)) return std::nullopt;
  const std::optional<std::size_t> wanted =
      f.domain_range.range ? std::optional<std::size_t>(f.domain_range.range->size()) : std::nullopt;
  FunctionValues out;
  // With a Range, only as many values as it has pairs are taken from the top of the stack; without
  // one, the whole stack is the output. Booleans become 1 or 0.
  for (const CalcValue& v : calculator_outputs(stack, wanted)) {
    out.push_back(v.is_bool ? (v.boolean ? 1.0F : 0.0F) : v.real);
  }
  clamp_outputs_to_range(f.domain_range, out);
  return out;
}

}  // namespace

// The branch is chosen at compile time for each kind. Whatever is not named falls to the
// calculator branch, so a new kind needs a branch of its own.
std::optional<FunctionValues> evaluate_function(const InterpFunction& function, std::span<const float> inputs) {
  return std::visit(
      [&](const auto& kind) -> std::optional<FunctionValues> {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, SampledFunction>) {
          return evaluate_sampled(kind, inputs);
        } else if constexpr (std::is_same_v<T, ExponentialFunction>) {
          return evaluate_exponential(kind, inputs);
        } else if constexpr (std::is_same_v<T, StitchingFunction>) {
          return evaluate_stitching(kind, inputs);
        } else {
          return evaluate_calculator(kind, inputs);
        }
      },
      function.body().kind);
}

}  // namespace tovrin::interpret
