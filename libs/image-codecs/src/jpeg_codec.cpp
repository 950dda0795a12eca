// The only file that calls libjpeg-turbo. The library reports fatal errors
// through error_exit, which longjmps back to the call that set its jump
// point; those calls hold no C++ object across the libjpeg calls.
#include "jpeg_codec.hpp"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>

namespace varnosta::image::jpeg_codec {

namespace {

// Wraps libjpeg so that a fatal error ends in a false return with a stored message. On the
// decoding side, open_decoder prepares a heap-held Decoder, read_header fixes the output colour
// space and decode fills the caller's rows, in that order; encode does the whole compression in
// one call. Both sides embed an ErrorManager, whose jump point is set again by each function that
// enters the library, because a jmp_buf is usable only while the function that called setjmp is
// still running. The message and flags outlive the jump, so error_message and limit_hit can be
// asked afterwards.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool scan_limit;
  int code;
};

void on_error_exit(j_common_ptr cinfo) {
  // Valid only because base is the first member of ErrorManager, so the jpeg_error_mgr pointer is
  // also the address of the whole struct. Keep base first.
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  // The text is for people; the numeric code is what limit_hit compares, so it has to be saved
  // before the jump.
  e->code = cinfo->err->msg_code;
  std::longjmp(e->jump, 1);
}

// Warnings (a truncated file, a corrupt segment the library steps over) do
// not fail a decode.
void on_emit_message(j_common_ptr, int) {}
void on_output_message(j_common_ptr) {}

void init_errors(ErrorManager& e) {
  // jpeg_std_error fills in every callback with the library's defaults, and its error_exit ends
  // the process. The overrides therefore have to come after it.
  jpeg_std_error(&e.base);
  e.base.error_exit = on_error_exit;
  e.base.emit_message = on_emit_message;
  e.base.output_message = on_output_message;
  e.message[0] = '\0';
  e.scan_limit = false;
  e.code = 0;
}

}  // namespace

// cinfo points back into this object through err, progress and client_data, so a Decoder must stay
// at one address for its whole life. That is why it lives on the heap behind DecoderPtr.
struct Decoder {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  jpeg_progress_mgr progress;
  int max_scans = 0;
  // Tells the deleter whether cinfo was set up far enough to be destroyed; started tells
  // read_header whether the input source was attached as well.
  bool created = false;
  bool started = false;
};

namespace {

void on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor == 0) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* owner = static_cast<Decoder*>(d->client_data);
  // The scan number counts from 1, so with max_scans 500 the 500th scan still passes and the 501st
  // stops the decode. Baseline files have progressive_mode 0 and are not counted.
  if (d->progressive_mode != 0 && d->input_scan_number > owner->max_scans) {
    owner->errors.scan_limit = true;
    std::snprintf(owner->errors.message, sizeof owner->errors.message, "the JPEG has more than %d scans",
                  owner->max_scans);
    // Leaves the library without going through error_exit, so code stays 0 and scan_limit is what
    // marks this failure as a bound. The jump lands in whichever function last set the jump point.
    std::longjmp(owner->errors.jump, 1);
  }
}

}  // namespace

void DecoderDeleter::operator()(Decoder* d) const {
  // If jpeg_create_decompress itself failed, cinfo holds nothing that could be destroyed, and only
  // the memory of the Decoder is released.
  if (d->created) jpeg_destroy_decompress(&d->cinfo);
  delete d;
}

namespace {

// The order matters: jpeg_create_decompress clears cinfo apart from err and client_data and
// creates the memory manager, so progress and the memory bound can be set only after it. Empty
// input makes jpeg_mem_src raise an error, which comes out as false with created already true.
bool start_decoder(Decoder& d, const std::uint8_t* data, std::size_t size, std::uint64_t max_memory) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.client_data = &d;
  d.progress.progress_monitor = on_progress;
  d.cinfo.progress = &d.progress;
  // The bound covers the large buffers (the coefficients of a progressive
  // file); the decoder's own small state comes on top.
  const std::uint64_t bound = max_memory > std::numeric_limits<std::uint64_t>::max() - (1U << 20)
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : max_memory + (1U << 20);
  // The field is a long, so the bound is cut to what a long holds. Where long has 32 bits, a
  // request of 4 GiB becomes 2147483647 bytes.
  d.cinfo.mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(bound, std::numeric_limits<long>::max()));
  // The source keeps the pointer and copies nothing, so the input bytes must outlive the decoder.
  jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
  return true;
}

}  // namespace

// Returns a non-null pointer even when the setup fails. The failure shows up as false from
// read_header, with the message already stored. The error manager has to be in place before
// start_decoder, since creating the decompressor can already report an error.
DecoderPtr open_decoder(std::span<const std::uint8_t> data, std::uint64_t max_memory, int max_scans) {
  DecoderPtr d(new Decoder);
  init_errors(d->errors);
  d->max_scans = max_scans;
  d->cinfo.err = &d->errors.base;
  d->started = start_decoder(*d, data.data(), data.size(), max_memory);
  return d;
}

bool read_header(Decoder& d, Header& header, bool as_stored) {
  if (!d.started) return false;
  if (setjmp(d.errors.jump)) return false;
  jpeg_read_header(&d.cinfo, TRUE);
  if (as_stored) {
    // jpeg_read_header sets a default output space, so the choice has to be made after it and
    // before jpeg_start_decompress. Equal input and output spaces mean no conversion: a YCbCr file
    // gives Y, Cb, Cr triples and is still reported as Rgb.
    d.cinfo.out_color_space = d.cinfo.jpeg_color_space;
    header.width = d.cinfo.image_width;
    header.height = d.cinfo.image_height;
    header.components = d.cinfo.num_components;
    header.colour = d.cinfo.jpeg_color_space == JCS_GRAYSCALE ? Colour::Gray : Colour::Rgb;
    return true;
  }
  switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d.cinfo.out_color_space = JCS_GRAYSCALE;
      header.colour = Colour::Gray;
      break;
    case JCS_CMYK:
      d.cinfo.out_color_space = JCS_CMYK;
      header.colour = Colour::Cmyk;
      break;
    // libjpeg can turn YCCK into CMYK itself, but here the four raw channels are handed on and the
    // caller converts them.
    case JCS_YCCK:
      d.cinfo.out_color_space = JCS_YCCK;
      header.colour = Colour::Ycck;
      break;
    default:
      d.cinfo.out_color_space = JCS_RGB;
      header.colour = Colour::Rgb;
      break;
  }
  header.width = d.cinfo.image_width;
  header.height = d.cinfo.image_height;
  header.components = header.colour == Colour::Gray ? 1 : header.colour == Colour::Rgb ? 3 : 4;
  return true;
}

// Needs a read_header that returned true, and out must hold height rows of width x components
// bytes. On failure, rows already written stay in out.
bool decode(Decoder& d, std::uint8_t* out) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_start_decompress(&d.cinfo);
  const std::size_t row = std::size_t{d.cinfo.output_width} * static_cast<std::size_t>(d.cinfo.output_components);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW rows[1] = {out + std::size_t{d.cinfo.output_scanline} * row};
    // The library advances output_scanline itself, which moves both the loop and the row address.
    // When the data runs out early, it warns and fills in the rest, so the loop still reaches the
    // last row.
    jpeg_read_scanlines(&d.cinfo, rows, 1);
  }
  return true;
}

std::string error_message(const Decoder& d) { return d.errors.message; }
bool limit_hit(const Decoder& d) {
  // Working memory beyond max_memory_to_use asks for a backing store, which
  // this build of the library does not have.
  return d.errors.scan_limit || d.errors.code == JERR_NO_BACKING_STORE || d.errors.code == JERR_OUT_OF_MEMORY;
}

namespace {

struct Encoder {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  // Room for the largest script: one DC scan plus one AC scan for each of four CMYK components.
  jpeg_scan_info scans[5];
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
};

// The four-scan progressive script: the DC coefficients of every component
// in one scan, then the AC coefficients 1 to 63 of each component.
int progressive_script(jpeg_scan_info* scans, int components) {
  scans[0].comps_in_scan = components;
  for (int c = 0; c < components; ++c) scans[0].component_index[c] = c;
  scans[0].Ss = 0;
  scans[0].Se = 0;
  scans[0].Ah = 0;
  scans[0].Al = 0;
  for (int c = 0; c < components; ++c) {
    // Entry 0 is the shared DC scan, so component c uses entry c + 1. Three components fill
    // entries 1 to 3 and the function returns 4; gray returns 2 and CMYK 5.
    jpeg_scan_info& s = scans[1 + c];
    s.comps_in_scan = 1;
    s.component_index[0] = c;
    s.Ss = 1;
    s.Se = 63;
    s.Ah = 0;
    s.Al = 0;
  }
  return 1 + components;
}

// Everything that calls libjpeg; answers false after a longjmp.
bool run_encoder(Encoder& e, const EncodeSettings& s, const std::uint8_t* pixels, const Segment* segments,
                 std::size_t segment_count) {
  if (setjmp(e.errors.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  jpeg_mem_dest(&e.cinfo, &e.buffer, &e.size);
  e.cinfo.image_width = s.width;
  e.cinfo.image_height = s.height;
  const int components = s.colour == Colour::Gray ? 1 : s.colour == Colour::Rgb ? 3 : 4;
  e.cinfo.input_components = components;
  e.cinfo.in_color_space = s.colour == Colour::Gray ? JCS_GRAYSCALE : s.colour == Colour::Rgb ? JCS_RGB : JCS_CMYK;
  // Picks its defaults from in_color_space, so that must be set first. It also resets quality,
  // sampling, scan script and density, so those settings have to follow.
  jpeg_set_defaults(&e.cinfo);
  if (s.colour == Colour::Cmyk) jpeg_set_colorspace(&e.cinfo, JCS_CMYK);
  // TRUE limits the quantisation values to 255, as baseline files require.
  jpeg_set_quality(&e.cinfo, s.quality, TRUE);
  for (int c = 0; c < e.cinfo.num_components; ++c) {
    // Factors of 2 for the first component and 1 for the others store chroma at half size both
    // ways: a 16x16 area takes four Y blocks and one block each of Cb and Cr. With all factors at
    // 1 nothing is reduced.
    e.cinfo.comp_info[c].h_samp_factor = (c == 0 && s.subsampled) ? 2 : 1;
    e.cinfo.comp_info[c].v_samp_factor = (c == 0 && s.subsampled) ? 2 : 1;
  }
  e.cinfo.optimize_coding = s.optimized ? TRUE : FALSE;
  if (s.progressive) {
    e.cinfo.num_scans = progressive_script(e.scans, e.cinfo.num_components);
    e.cinfo.scan_info = e.scans;
  }
  if (s.density) {
    // Unit 1 is dots per inch. The values go into the JFIF header, which libjpeg writes for gray
    // and YCbCr output but not for CMYK.
    e.cinfo.density_unit = 1;
    e.cinfo.X_density = s.density_x;
    e.cinfo.Y_density = s.density_y;
  }
  jpeg_start_compress(&e.cinfo, TRUE);
  for (std::size_t i = 0; i < segment_count; ++i) {
    // Markers are accepted only between jpeg_start_compress and the first scanline. A payload
    // above 65533 bytes does not fit the 16-bit length field, and the library reports it as an
    // error.
    jpeg_write_marker(&e.cinfo, segments[i].marker, segments[i].payload.data(),
                      static_cast<unsigned>(segments[i].payload.size()));
  }
  const std::size_t row = std::size_t{s.width} * static_cast<std::size_t>(components);
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    // The cast is needed because libjpeg's row type is not const; the compressor only reads the
    // pixels. Rows are expected without padding between them.
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(pixels + std::size_t{e.cinfo.next_scanline} * row)};
    jpeg_write_scanlines(&e.cinfo, rows, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

}  // namespace

bool encode(const EncodeSettings& settings, const std::uint8_t* pixels, std::span<const Segment> segments,
            std::vector<std::uint8_t>& out, std::string& error) {
  auto e = std::make_unique<Encoder>();
  init_errors(e->errors);
  e->cinfo.err = &e->errors.base;
  const bool ok = run_encoder(*e, settings, pixels, segments.data(), segments.size());
  if (ok) {
    // buffer and size are final only once jpeg_finish_compress has run, so they are read on
    // success alone. On failure out keeps its old content and error gets the message.
    out.assign(e->buffer, e->buffer + e->size);
  } else {
    error = e->errors.message;
  }
  if (e->created) jpeg_destroy_compress(&e->cinfo);
  std::free(e->buffer);
  return ok;
}

}  // namespace varnosta::image::jpeg_codec
