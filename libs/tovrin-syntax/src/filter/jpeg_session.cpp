// The only code that calls libjpeg: its errors leave through longjmp, so
// nothing with a destructor may live between setjmp and the library calls.
#include "filter/jpeg_session.hpp"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace tovrin::syntax {
namespace {

// Progressive files may carry many scans; this many is plenty for any
// real image.
constexpr int max_scans = 1000;

// `base` must stay the first member: libjpeg hands back a pointer to it, which the error handler
// casts to the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that this handler not return, so it jumps back to the setjmp in `run`.
[[noreturn]] void on_error(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

// Warnings come this way too, so damage that libjpeg can work around does not stop the decode.
void on_message(j_common_ptr, int) {}

// libjpeg calls this during its passes, which lets a file with too many scans be stopped midway
// through the ordinary error path.
void on_progress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->inputctl != nullptr && d->input_scan_number > max_scans) {
    on_error(info);
  }
}

J_COLOR_SPACE to_libjpeg(JpegModel model) {
  switch (model) {
    case JpegModel::Gray: return JCS_GRAYSCALE;
    case JpegModel::YCbCr: return JCS_YCbCr;
    case JpegModel::Rgb: return JCS_RGB;
    case JpegModel::Cmyk: return JCS_CMYK;
    case JpegModel::Ycck: return JCS_YCCK;
    case JpegModel::Unknown: return JCS_UNKNOWN;
  }
  return JCS_UNKNOWN;
}

JpegModel from_libjpeg(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return JpegModel::Gray;
    case JCS_YCbCr: return JpegModel::YCbCr;
    case JCS_RGB: return JpegModel::Rgb;
    case JCS_CMYK: return JpegModel::Cmyk;
    case JCS_YCCK: return JpegModel::Ycck;
    default: return JpegModel::Unknown;
  }
}

// Runs one pass over the data; `out` receives the samples when `decode`.
bool run(ByteView data, bool decode, JpegModel output, std::uint32_t max_side, unsigned reduction,
         JpegHeader& header, std::vector<std::uint8_t>* out) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&errors.base);
  // jpeg_std_error has just filled in the defaults, so the overrides must come after it.
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  // Every library call that can fail must come after this point. The samples and header belong to
  // the caller, so a jump skips no destructor; they may be half filled, and the callers discard
  // them on failure.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // Creating the decompressor clears its struct, so the monitor can be attached only afterwards.
  progress.progress_monitor = on_progress;
  info.progress = &progress;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  header.width = info.image_width;
  header.height = info.image_height;
  header.components = info.num_components;
  header.model = from_libjpeg(info.jpeg_color_space);
  // The full size is checked before any sample memory is reserved, whatever the reduction.
  if (header.width == 0 || header.height == 0 || header.width > max_side || header.height > max_side) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (!decode) {
    jpeg_destroy_decompress(&info);
    return true;
  }
  // Reading the header sets default output parameters, so the model and scale must be set after it
  // and before the decompression starts.
  info.out_color_space = output == JpegModel::Unknown ? info.jpeg_color_space : to_libjpeg(output);
  if (reduction == 2 || reduction == 4 || reduction == 8) {
    info.scale_num = 1;
    info.scale_denom = reduction;
  }
  jpeg_start_decompress(&info);
  // The output size is known only once decompression has started: a 1001-wide RGB frame halved
  // gives 501 * 3 = 1503 bytes a row.
  const std::size_t row = std::size_t{info.output_width} * static_cast<std::size_t>(info.output_components);
  out->resize(row * info.output_height);
  header.width = info.output_width;
  header.height = info.output_height;
  header.components = info.output_components;
  while (info.output_scanline < info.output_height) {
    // The library advances output_scanline itself, so each line's address is worked out from it
    // anew.
    JSAMPROW line = out->data() + row * info.output_scanline;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<JpegHeader> jpeg_read_header(ByteView data, std::uint32_t max_side) {
  JpegHeader header;
  if (!run(data, false, JpegModel::Unknown, max_side, 1, header, nullptr)) return std::nullopt;
  return header;
}

// On failure any samples already written are dropped, so a partial picture is never returned.
std::optional<JpegPixels> jpeg_decode(ByteView data, JpegModel output, std::uint32_t max_side,
                                      unsigned reduction) {
  JpegHeader header;
  std::vector<std::uint8_t> samples;
  if (!run(data, true, output, max_side, reduction, header, &samples)) return std::nullopt;
  return JpegPixels{header.width, header.height, header.components, std::move(samples)};
}

}  // namespace tovrin::syntax
