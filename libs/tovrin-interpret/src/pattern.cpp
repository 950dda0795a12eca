#include "tovrin-interpret/pattern.hpp"

#include "tovrin-interpret/painting.hpp"

namespace tovrin::interpret {

Matrix pattern_space_transform(const InterpPattern& pattern, const Matrix& base) { return pattern.matrix * base; }

}  // namespace tovrin::interpret
