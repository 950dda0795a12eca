/*
 * Gives each decoder failure a constant and supplies the means to pass it on. Functions return
 * Result or Status, a failing step returns fail() with one of the constants, and callers hand the
 * same error upwards. Work limits use that path too, through charge().
 */
#pragma once

#include <cstdint>
#include <expected>

#include "tovrin-jbig2/jbig2_error.hpp"

// Every failure of the decoder by name: the group and the kind within it.
namespace tovrin::jbig2::errors {

using K = Jbig2ErrorKind;

// Numbers restart at 0 in each group, so only the kind and the number together identify a failure.
// A new constant needs a number not yet used in its group.
inline constexpr Jbig2Error unexpected_end{K::UnexpectedEnd, 0};

inline constexpr Jbig2Error invalid_file_header{K::Header, 0};
inline constexpr Jbig2Error reserved_bits_set{K::Header, 1};
inline constexpr Jbig2Error missing_page_information{K::Header, 2};
inline constexpr Jbig2Error unknown_page_height{K::Header, 3};
inline constexpr Jbig2Error empty_page{K::Header, 4};

inline constexpr Jbig2Error unknown_segment_type{K::Segment, 0};
inline constexpr Jbig2Error invalid_referred_count{K::Segment, 1};
inline constexpr Jbig2Error forward_reference{K::Segment, 2};
inline constexpr Jbig2Error missing_end_marker{K::Segment, 3};
inline constexpr Jbig2Error missing_pattern_dictionary{K::Segment, 4};

inline constexpr Jbig2Error invalid_huffman_code{K::Huffman, 0};
inline constexpr Jbig2Error invalid_table_selection{K::Huffman, 1};
inline constexpr Jbig2Error missing_referred_tables{K::Huffman, 2};
// For a Huffman-coded number that must not be out-of-band; symbol_out_of_band is its counterpart
// in arithmetic-coded text regions.
inline constexpr Jbig2Error huffman_out_of_band{K::Huffman, 3};
inline constexpr Jbig2Error conflicting_codes{K::Huffman, 4};
inline constexpr Jbig2Error prefix_length_too_large{K::Huffman, 5};

inline constexpr Jbig2Error invalid_combination_operator{K::Region, 0};
inline constexpr Jbig2Error invalid_dimension{K::Region, 1};
inline constexpr Jbig2Error invalid_mmr_data{K::Region, 2};
inline constexpr Jbig2Error gray_value_too_large{K::Region, 3};

inline constexpr Jbig2Error invalid_template{K::Template, 0};
inline constexpr Jbig2Error invalid_adaptive_pixel{K::Template, 1};

inline constexpr Jbig2Error no_symbols{K::Symbol, 0};
// Text regions also return this when a strip holds more instances than the header declares.
inline constexpr Jbig2Error dictionary_too_large{K::Symbol, 1};
inline constexpr Jbig2Error symbol_id_out_of_range{K::Symbol, 2};
inline constexpr Jbig2Error symbol_out_of_band{K::Symbol, 3};
inline constexpr Jbig2Error invalid_symbol{K::Symbol, 4};
inline constexpr Jbig2Error strip_delta_overflow{K::Symbol, 5};
inline constexpr Jbig2Error too_many_instances{K::Symbol, 6};

inline constexpr Jbig2Error bitmap_dimension_overflow{K::Limit, 0};
inline constexpr Jbig2Error grid_dimension_overflow{K::Limit, 1};
// Returned when a strip or instance position leaves the signed 32-bit range.
inline constexpr Jbig2Error placement_overflow{K::Limit, 2};
inline constexpr Jbig2Error reference_offset_overflow{K::Limit, 3};
inline constexpr Jbig2Error index_overflow{K::Limit, 4};
inline constexpr Jbig2Error too_many_symbols{K::Limit, 5};
inline constexpr Jbig2Error too_many_retained_bitmaps{K::Limit, 6};
inline constexpr Jbig2Error too_many_segments{K::Limit, 7};
inline constexpr Jbig2Error work_budget_exceeded{K::Limit, 8};
inline constexpr Jbig2Error bitmap_too_large{K::Limit, 9};

}  // namespace tovrin::jbig2::errors

namespace tovrin::jbig2 {

// Holds either the value or the error, so callers must test it before they dereference it.
template <typename T>
using Result = std::expected<T, Jbig2Error>;
using Status = std::expected<void, Jbig2Error>;

// The unexpected wrapper converts to a Result of any value type, so an error can pass between
// functions that return different things.
inline std::unexpected<Jbig2Error> fail(Jbig2Error e) { return std::unexpected(e); }

// Takes `cost` units from the work allowance, or refuses and leaves it as
// it was when fewer remain.
inline Status charge(std::uint64_t& allowance, std::uint64_t cost) {
  // Comparing first keeps the unsigned subtraction from wrapping. A cost equal to the allowance is
  // accepted and leaves 0.
  if (cost > allowance) return fail(errors::work_budget_exceeded);
  allowance -= cost;
  return {};
}

}  // namespace tovrin::jbig2
