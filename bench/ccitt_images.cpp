// Decoding the CCITT fax images of the shared corpus, beside `pdfimages`.
// Each fax image is first copied into a PDF of its own, so that both sides do
// the same work: `varnosta-cos image FILE N` and `pdfimages FILE PREFIX` each
// open one such file in a process of its own (run without a shell), decode
// its one image and write it as a PBM file. What starting each program costs
// is measured and taken out in a second ratio.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta::pdf;

constexpr int rounds = 5;
constexpr int start_runs = 50;
constexpr unsigned time_limit = 120;
// 4 GiB, the limit both for reading a corpus file and for copying the raw data of one image.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 32;

// The last filter decides, since its output is the pixels: [/FlateDecode /CCITTFaxDecode] counts,
// a chain that ends in another filter does not. Neither does an empty chain or one that cannot be
// read.
bool is_fax_image(const CosStream& stream) {
  if (dict_get_name(stream.dict, "Subtype") != "Image") return false;
  auto chain = stream_filter_names(stream);
  return chain && !chain->empty() && chain->back().kind.tag == FilterKind::CCITTFaxDecode;
}

// Searches arrays and dictionaries at any depth but does not follow the references it meets, so
// objects that point at each other cannot make it loop. A reference copied as it stands would name
// a number of the source file, which means something else in the new one.
bool holds_reference(const CosObject& value) {
  if (value.as_reference() != nullptr) return true;
  if (const CosArray* a = value.as_array()) {
    return std::any_of(a->begin(), a->end(), holds_reference);
  }
  if (const CosDictionary* d = value.as_dictionary()) {
    for (const auto& e : d->entries()) {
      if (holds_reference(e.value)) return true;
    }
  }
  return false;
}

// A one-page PDF that draws only this image, with its raw data and the
// entries that decoding reads (decode parameters resolved); none when an
// entry it needs cannot be copied whole.
std::optional<ByteBuffer> one_image_file(const CosDocument& source, const CosStream& image) {
  const CosStream resolved = stream_with_resolved_parameters(source, image);
  CosDictionary dict;
  for (const char* key : {"Type", "Subtype", "Width", "Height", "BitsPerComponent", "ImageMask",
                          "ColorSpace", "Decode", "Filter", "DecodeParms"}) {
    const CosObject* value = resolved.dict.get(key);
    if (value == nullptr) continue;
    // A value given as a reference is replaced by what it points to. If a reference is still left
    // inside, as in [/ICCBased 5 0 R], the image is given up rather than copied in part.
    const SharedObject direct = resolve_object(source, *value);
    if (holds_reference(*direct)) return std::nullopt;
    dict_set(dict, key, *direct);
  }
  const auto width = dict_get_integer(dict, "Width").value_or(0);
  const auto height = dict_get_integer(dict, "Height").value_or(0);
  const auto raw = copy_raw_stream_data(resolved, max_file_bytes);
  // A missing /Width or /Height became 0 above and ends here, together with raw data that could
  // not be copied within the limit.
  if (!raw || width <= 0 || height <= 0) return std::nullopt;

  CosDocument document = new_document();  // the page tree is object 1
  const std::uint32_t image_number = next_object_number(document);
  set_object(document, image_number, 0, CosObject::stream(new_stream(std::move(dict), *raw)));
  // PDF draws an image into the unit square, so this matrix stretches it to one point a pixel, the
  // size of the MediaBox below. An image of 1728 by 2200 gives "q 1728 0 0 2200 0 0 cm /Im Do Q".
  const std::string drawing = fmt::format("q {} 0 0 {} 0 0 cm /Im Do Q", width, height);
  // Asked for only after the image is stored, so that the content stream gets a number of its own.
  const std::uint32_t content_number = next_object_number(document);
  set_object(document, content_number, 0,
             CosObject::stream(new_stream({}, ByteBuffer(drawing.begin(), drawing.end()))));
  CosDictionary xobjects;
  dict_set(xobjects, "Im", CosObject::reference(image_number, 0));
  CosDictionary resources;
  dict_set(resources, "XObject", CosObject::dictionary(std::move(xobjects)));
  CosDictionary page;
  dict_set(page, "Type", CosObject::name("Page"));
  dict_set(page, "Parent", CosObject::reference(1, 0));
  dict_set(page, "MediaBox", CosObject::array({CosObject::integer(0), CosObject::integer(0),
                                               CosObject::integer(width), CosObject::integer(height)}));
  dict_set(page, "Resources", CosObject::dictionary(std::move(resources)));
  dict_set(page, "Contents", CosObject::reference(content_number, 0));
  const std::uint32_t page_number = add_dictionary(document, std::move(page));
  CosDictionary tree;
  dict_set(tree, "Type", CosObject::name("Pages"));
  dict_set(tree, "Kids", CosObject::array({CosObject::reference(page_number, 0)}));
  dict_set(tree, "Count", CosObject::integer(1));
  // The page tree comes last because its Kids need the page's number. It has to go in as object 1,
  // which the page already names as its Parent.
  if (!replace_object(document, 1, 0, CosObject::dictionary(std::move(tree)))) return std::nullopt;
  SaveOptions options;
  // Without object streams neither program has to unpack one to find the page and the image.
  options.object_streams = false;
  auto saved = save_document(document, options);
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

// One copy in the temporary directory. object is the number in that copy, not in the corpus file,
// and pixels serves only the total in the report.
struct FaxFile {
  std::string path;
  std::uint32_t object = 0;  // the image's number in the file
  std::uint64_t pixels = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  const auto built = bench::built_program("varnosta-cos");
  if (!built) return 1;
  const std::string& ours = *built;
  // The process id keeps two runs at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-ccitt-{}", ::getpid());
  fs::create_directories(dir);

  // The fax images, found by opening every file that names the filter (or
  // may hide it in an object stream), each copied into a file of its own.
  std::vector<FaxFile> faxes;
  std::size_t not_copied = 0;
  for (const bench::SizedFile& f : bench::pdf_files_by_size(corpus)) {
    auto bytes = base::read_file_bytes(f.path, max_file_bytes);
    if (!bytes) continue;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // A plain byte search spares the cost of opening files that show none of the three names. /CCF
    // is the short form of the filter's name.
    if (text.find("CCITTFax") == std::string_view::npos && text.find("/CCF") == std::string_view::npos &&
        text.find("/ObjStm") == std::string_view::npos) {
      continue;
    }
    auto document =
        open_document(std::make_shared<const ByteBuffer>(std::move(*bytes)), SecurityCredentials::none());
    // A file that does not open is passed over without a count; not_copied is for images that were
    // found but got no usable copy.
    if (!document) continue;
    for (std::uint32_t n : list_object_numbers(*document)) {
      const SharedObject object = get_object(*document, n, object_generation(*document, n));
      const CosStream* stream = object->as_stream();
      if (stream == nullptr || !is_fax_image(*stream)) continue;
      auto file = one_image_file(*document, *stream);
      if (!file) {
        ++not_copied;
        continue;
      }
      // The number goes up only when a copy is kept, so after a copy whose image is not found
      // again the next one overwrites the same file. The bytes must be written before file is
      // moved from below, and the temporary stream closes at the end of its statement, so the copy
      // is complete before a program opens it.
      const fs::path path = dir / fmt::format("fax-{}.pdf", faxes.size());
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
      // The writer numbers the objects afresh: the image's number in the copy.
      auto copy = open_document(std::make_shared<const ByteBuffer>(std::move(*file)),
                                SecurityCredentials::none());
      std::optional<std::uint32_t> number;
      // A copy that does not open gives an empty list, so number stays empty and the image is
      // counted as not copied.
      for (std::uint32_t m : copy ? list_object_numbers(*copy) : std::vector<std::uint32_t>{}) {
        const SharedObject o = get_object(*copy, m, object_generation(*copy, m));
        if (o->as_stream() != nullptr && is_fax_image(*o->as_stream())) number = m;
      }
      if (!number) {
        ++not_copied;
        continue;
      }
      const auto width = dict_get_integer(stream->dict, "Width").value_or(0);
      const auto height = dict_get_integer(stream->dict, "Height").value_or(0);
      // The clamp to 0 comes before the cast, because -1 as an unsigned 64-bit number would be
      // 18446744073709551615.
      faxes.push_back({path.string(), *number,
                       static_cast<std::uint64_t>(std::max<std::int64_t>(0, width)) *
                           static_cast<std::uint64_t>(std::max<std::int64_t>(0, height))});
    }
  }
  if (faxes.empty()) {
    fmt::print(stderr, "no fax images in {}\n", corpus);
    // The directory was made before the search, so this early return has to remove it too.
    fs::remove_all(dir);
    return 1;
  }

  const std::string ours_out = (dir / "ours.pbm").string();
  const std::string prefix = (dir / "p").string();
  double ours_seconds = 0;
  double theirs_seconds = 0;
  std::size_t ours_ok = 0;
  std::size_t theirs_ok = 0;
  for (int r = 0; r < rounds; ++r) {
    // The two programs take turns on each file, so a slow spell of the machine falls on both
    // rather than on one.
    for (const FaxFile& fax : faxes) {
      auto start = bench::Clock::now();
      // Our program's standard output is the image, sent into ours.pbm and truncated at each run.
      // pdfimages names its own files from prefix, so its standard output goes to /dev/null.
      const auto a = bench::run_program({ours, "image", fax.path, std::to_string(fax.object)}, time_limit,
                                        ours_out);
      ours_seconds += bench::seconds_since(start);
      start = bench::Clock::now();
      const auto b = bench::run_program({"pdfimages", fax.path, prefix}, time_limit);
      theirs_seconds += bench::seconds_since(start);
      // Successes are counted in the first round alone, which makes them comparable with the
      // number of images; the times add up over all rounds, failed runs included.
      if (r == 0) {
        ours_ok += a.exit_status == 0 ? 1 : 0;
        theirs_ok += b.exit_status == 0 ? 1 : 0;
      }
    }
  }
  // Neither call is given an image, so what they take stands for the start alone.
  const double ours_start = bench::start_cost({ours}, start_runs);
  const double theirs_start = bench::start_cost({"pdfimages", "-v"}, start_runs);
  fs::remove_all(dir);

  std::uint64_t pixels = 0;
  for (const FaxFile& fax : faxes) pixels += fax.pixels;
  const double runs = static_cast<double>(faxes.size()) * rounds;
  fmt::print("CCITT fax images of the corpus: {} images ({:.1f} Mpixels), each in a file of its own{}, "
             "{} rounds\n",
             faxes.size(), static_cast<double>(pixels) / 1e6,
             not_copied > 0 ? fmt::format(" ({} not copied)", not_copied) : std::string(), rounds);
  fmt::print("  varnosta-cos image (a process an image): {:.3f} s, {} written; starting it takes {:.2f} ms\n",
             ours_seconds, ours_ok, 1000 * ours_start);
  fmt::print("  pdfimages (a process an image):          {:.3f} s, {} written; starting it takes {:.2f} ms\n",
             theirs_seconds, theirs_ok, 1000 * theirs_start);
  if (ours_seconds > 0) {
    // With 10 images and 5 rounds there are 50 runs; 1.0 s in total and a start of 4 ms leave 1.0
    // - 50 * 0.004 = 0.8 s.
    const double ours_work = std::max(0.0, ours_seconds - runs * ours_start);
    const double theirs_work = std::max(0.0, theirs_seconds - runs * theirs_start);
    // Above 1 means that ours took less time. When the starts use up all of our time, the second
    // ratio prints as 0.00.
    fmt::print("  ratio pdfimages/varnosta: {:.2f}; less the starts of both: {:.2f}\n",
               theirs_seconds / ours_seconds, ours_work > 0 ? theirs_work / ours_work : 0.0);
  }
  return 0;
}
