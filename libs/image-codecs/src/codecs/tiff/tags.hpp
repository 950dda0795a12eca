/*
 * Names the numeric codes by which directory entries are looked up, so that code such as page_info
 * can ask for a tag without a bare number. The constants are 16 bits wide, like the tag field of
 * an entry, and stand in ascending order. They have a namespace of their own, which a source file
 * can pull in with a using directive.
 */
#pragma once

#include <cstdint>

// The TIFF tags the image library reads.
namespace varnosta::image::tiff_tags {

// A set of bit flags, unlike the older tag below, which holds a single number.
constexpr std::uint16_t tag_new_subfile_type = 254;
constexpr std::uint16_t tag_subfile_type = 255;
constexpr std::uint16_t tag_width = 256;
constexpr std::uint16_t tag_height = 257;
constexpr std::uint16_t tag_bits = 258;
constexpr std::uint16_t tag_compression = 259;
constexpr std::uint16_t tag_photometric = 262;
constexpr std::uint16_t tag_fill_order = 266;
constexpr std::uint16_t tag_strip_offsets = 273;
constexpr std::uint16_t tag_orientation = 274;
constexpr std::uint16_t tag_samples = 277;
constexpr std::uint16_t tag_rows_per_strip = 278;
constexpr std::uint16_t tag_strip_byte_counts = 279;
constexpr std::uint16_t tag_x_resolution = 282;
constexpr std::uint16_t tag_y_resolution = 283;
constexpr std::uint16_t tag_planar = 284;
constexpr std::uint16_t tag_resolution_unit = 296;
constexpr std::uint16_t tag_predictor = 317;
constexpr std::uint16_t tag_color_map = 320;
constexpr std::uint16_t tag_tile_width = 322;
constexpr std::uint16_t tag_tile_length = 323;
// Its mere presence makes page_info call a page tiled.
constexpr std::uint16_t tag_tile_offsets = 324;
constexpr std::uint16_t tag_tile_byte_counts = 325;
// Holds offsets of child directories, which the walker follows as sub-pages.
constexpr std::uint16_t tag_sub_ifds = 330;
constexpr std::uint16_t tag_extra_samples = 338;
constexpr std::uint16_t tag_sample_format = 339;
constexpr std::uint16_t tag_jpeg_tables = 347;
constexpr std::uint16_t tag_coefficients = 529;
constexpr std::uint16_t tag_ycbcr_subsampling = 530;
constexpr std::uint16_t tag_reference_black_white = 532;
constexpr std::uint16_t tag_xmp = 700;
constexpr std::uint16_t tag_photoshop = 34377;
constexpr std::uint16_t tag_exif_ifd = 34665;
constexpr std::uint16_t tag_icc = 34675;
constexpr std::uint16_t tag_gps_ifd = 34853;
constexpr std::uint16_t tag_image_source_data = 37724;
constexpr std::uint16_t tag_interoperability_ifd = 40965;
constexpr std::uint16_t tag_dng_version = 50706;

}  // namespace varnosta::image::tiff_tags
