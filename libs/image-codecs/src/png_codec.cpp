// The only file that calls libpng. libpng reports failure by longjmp out of
// its error callback; each function below sets its jump point before its
// libpng calls and holds no C++ object across them.
#include "png_codec.hpp"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace varnosta::image::png_codec {

// The state shared with libpng's callbacks, which get it back as error, memory and I/O pointer. It
// borrows the file bytes, so they must outlive it, and it must stay at one address while png
// exists. pos stays at or below size.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  std::uint64_t max_alloc = 0;
  bool memory_limit = false;
  char message[256] = {};
};

namespace {

// The message goes into a fixed array, cut to 255 characters, because the jump skips destructors.
// Control resumes at the setjmp of the function that called libpng.
void on_error(png_structp png, png_const_charp text) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", text != nullptr ? text : "PNG error");
  png_longjmp(png, 1);
}

// An empty handler replaces libpng's default one, which prints to stderr.
void on_warning(png_structp, png_const_charp) {}

png_voidp on_malloc(png_structp png, png_alloc_size_t size) {
  auto* r = static_cast<Reader*>(png_get_mem_ptr(png));
  // Beyond the decoder's own state (the inflate window, row buffers), no
  // allocation may pass the caller's bound.
  if (size > r->max_alloc && size - r->max_alloc > (png_alloc_size_t{1} << 20)) {
    r->memory_limit = true;
    return nullptr;
  }
  return std::malloc(size);
}

void on_free(png_structp, png_voidp p) { std::free(p); }

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Moving pos to the end makes position() report the whole file as read after a truncated read.
  // png_error does not return, so the copy below is not reached.
  if (r->size - r->pos < length) {
    r->pos = r->size;
    png_error(png, "unexpected end of the file");
  }
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

// libpng's texts for refusals of its memory limits.
bool is_memory_message(const char* text) {
  static const char* const texts[] = {"chunk data is too large",
                                      "insufficient memory to read chunk",
                                      "exceeds application limits",
                                      "unknown chunk exceeds memory limits",
                                      "Out of memory",
                                      "Out of Memory",
                                      "insufficient memory",
                                      "Row has too many bytes to allocate in memory"};
  for (const char* t : texts) {
    if (std::strcmp(text, t) == 0) return true;
  }
  return false;
}

}  // namespace

void ReaderDeleter::operator()(Reader* r) const {
  // The libpng structures go first, since they hold pointers to the Reader. Either pointer may
  // still be null if open_reader stopped early.
  if (r->png != nullptr) png_destroy_read_struct(&r->png, r->info != nullptr ? &r->info : nullptr, nullptr);
  delete r;
}

ReaderPtr open_reader(std::span<const std::uint8_t> file, std::uint64_t max_alloc) {
  // A Reader comes back even when set-up fails, so that the caller can still ask for its message;
  // read_header then answers false.
  ReaderPtr r(new Reader);
  r->data = file.data();
  r->size = file.size();
  r->max_alloc = max_alloc;
  r->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, r.get(), on_error, on_warning, r.get(), on_malloc,
                                    on_free);
  if (r->png == nullptr) {
    std::snprintf(r->message, sizeof r->message, "%s", "cannot create the PNG decoder");
    return r;
  }
  r->info = png_create_info_struct(r->png);
  // This text is in the list of is_memory_message, so the failure counts as a memory limit.
  if (r->info == nullptr) std::snprintf(r->message, sizeof r->message, "%s", "Out of memory");
  return r;
}

bool read_header(Reader& r, Header& header) {
  if (r.png == nullptr || r.info == nullptr) return false;
  // The jump point has to be set anew in each function: one set by a function that has returned
  // must not be jumped to.
  if (setjmp(png_jmpbuf(r.png))) return false;
  // libpng expects five bytes per name, the terminating zero included; the literal's own zero
  // closes the third.
  static const png_byte text_chunks[] = "tEXt\0zTXt\0iTXt";
  // Raises libpng's default limits on width and height to the largest a PNG can state; the caller
  // applies its own limits once the header is read.
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(r.png,
                           static_cast<png_alloc_size_t>(std::min<std::uint64_t>(
                               r.max_alloc, std::numeric_limits<png_alloc_size_t>::max())));
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, text_chunks, 3);
  png_set_read_fn(r.png, &r, on_read);
  png_read_info(r.png, r.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(r.png, r.info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
  header.width = width;
  header.height = height;
  header.bit_depth = depth;
  header.color_type = color;
  header.interlaced = interlace != PNG_INTERLACE_NONE;
  header.has_transparency = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  return true;
}

bool start_output(Reader& r, Output& output) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // Transformations must be requested before png_read_update_info, and the getters describe the
  // expanded rows only after it.
  png_set_expand(r.png);
  if (png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE) png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  output.color_type = png_get_color_type(r.png, r.info);
  output.bit_depth = png_get_bit_depth(r.png, r.info);
  output.row_bytes = png_get_rowbytes(r.png, r.info);
  return true;
}

bool read_row(Reader& r, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_row(r.png, row, nullptr);
  return true;
}

bool read_image(Reader& r, std::uint8_t** rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // Runs all the passes of an interlaced image, so it needs pointers to every row at once, where
  // read_row delivers one row per call.
  png_read_image(r.png, rows);
  return true;
}

bool read_end(Reader& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // Passing info stores chunks found after the image data too, so an eXIf placed there is visible
  // to exif() once this has run.
  png_read_end(r.png, r.info);
  return true;
}

std::string error_message(const Reader& r) { return r.message; }

bool memory_limit_hit(const Reader& r) { return r.memory_limit || is_memory_message(r.message); }

std::size_t position(const Reader& r) { return r.pos; }

// The view points into memory that libpng owns and ends with the reader; the same goes for exif().
std::span<const std::uint8_t> icc_profile(const Reader& r) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &length) == 0 || profile == nullptr) return {};
  return {profile, length};
}

std::span<const std::uint8_t> exif(const Reader& r) {
  png_uint_32 length = 0;
  png_bytep data = nullptr;
  if (png_get_eXIf_1(r.png, r.info, &length, &data) == 0 || data == nullptr) return {};
  return {data, length};
}

Physical physical(const Reader& r) {
  Physical p;
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(r.png, r.info, &x, &y, &unit) != 0) {
    p.present = true;
    p.x = x;
    p.y = y;
    p.unit = unit;
  }
  return p;
}

}  // namespace varnosta::image::png_codec
