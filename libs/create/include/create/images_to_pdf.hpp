#pragma once

#include "create/image_xobject.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Image files into prepared images for new pages: JPEG and JPEG 2000 data
// kept as they are, other formats decoded to 8-bit samples with alpha split
// into a soft mask.
namespace varnosta::create {

struct CreateError {
  std::string file_name;
  std::string message;
  friend bool operator==(const CreateError&, const CreateError&) = default;
};

CreateError create_error(std::string_view file_name, std::string message);

// The pictures of one file in file order (only TIFF files can have more
// than one; `max_images` bounds their pages).
std::expected<std::vector<PreparedImage>, CreateError> images_to_pdf(
    std::string_view file_name, std::span<const std::uint8_t> bytes,
    std::uint64_t max_images = std::numeric_limits<std::uint64_t>::max());

// The pictures of several files, file by file, with no limit on TIFF pages;
// the first file that fails stops the run with its error.
struct ImageFileInput {
  std::string name;
  std::span<const std::uint8_t> bytes;
};
std::expected<std::vector<std::vector<PreparedImage>>, CreateError> image_files_to_prepared(
    std::span<const ImageFileInput> files);

// A new document with a page of its own for each image (its size from
// image_page_size, the image drawn over the whole page) and the title in its
// information; the message when there is no image or the page tree cannot
// be written.
std::expected<pdf::CosDocument, std::string> images_document(std::vector<PreparedImage> images,
                                                             std::string_view title);

// The first picture of a file stored in the document: its id, its size in
// points, and what the picture leaves out of its file (an animated
// picture's later frames), each note led by the file's name as a new
// document's pages tell it, for the person to be told.
struct InsertedImage {
  pdf::CosObjectId id;
  double width = 0;
  double height = 0;
  std::vector<std::string> notes;
};
std::expected<InsertedImage, CreateError> insert_image_file(pdf::CosDocument& document,
                                                            std::string_view file_name,
                                                            std::span<const std::uint8_t> bytes);

// 8-bit RGBA pixels as a gray or RGB image (RGB when `keep_rgb`), with a
// soft mask unless every pixel is opaque.
PreparedImage prepared_image_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height, double x_resolution, double y_resolution,
                                       bool keep_rgb = false);

// A BMP whose pixel-data offset points into its header, corrected.
std::vector<std::uint8_t> repair_bmp_data_offset(std::span<const std::uint8_t> bytes);

// The boxes of a JP2 file: (type, payload).
struct Jp2Box {
  std::string type;
  std::span<const std::uint8_t> payload;
};
std::vector<Jp2Box> read_jp2_boxes(std::span<const std::uint8_t> data);

std::expected<PreparedImage, CreateError> jpx_to_prepared_image(std::string_view file_name,
                                                                std::span<const std::uint8_t> bytes);
std::expected<PreparedImage, CreateError> pcx_to_prepared_image(std::string_view file_name,
                                                                std::span<const std::uint8_t> bytes);

// The page a prepared image gets in a new document: its size in points,
// the longer side at most 14400.
std::pair<double, double> image_page_size(const PreparedImage& image);

}  // namespace varnosta::create
