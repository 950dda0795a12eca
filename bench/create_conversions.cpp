// Document creation beside the peer tools: 50 images into one PDF beside
// img2pdf (JPEG files, kept as they are, and PNG files, decoded), the export
// of every image of that PDF beside `pdfimages -png`, and one office file
// converted by LibreOffice inside our sandbox beside LibreOffice run
// directly. Start-up cost is taken out of the peers' times; every figure is
// the best of a few rounds (one for LibreOffice, which takes seconds).
#include "peer_timing.hpp"

#include "create/find_soffice.hpp"
#include "create/image_export.hpp"
#include "create/images_to_pdf.hpp"
#include "create/office_conversion.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;
using peer_timing::q;

// Held to at most 52 by the colour arithmetic in make_images: red is i * 5, which is 245 at i = 49
// and would pass 255 at i = 52.
constexpr int image_count = 50;

// Runs ImageMagick once per picture and gives the paths in index order. One failed run drops the
// whole set, so callers need only test for an empty list. At i = 10 the gradient goes from
// rgb(50,40,90) to rgb(20,210,200) with a swirl of 70 degrees.
std::vector<fs::path> make_images(const fs::path& folder, const char* extension) {
  std::vector<fs::path> out;
  for (int i = 0; i < image_count; ++i) {
    const fs::path path = folder / fmt::format("image-{:02}.{}", i, extension);
    // A photo-sized picture, a little different each time.
    if (!peer_timing::shell(fmt::format("convert -size 1600x1200 gradient:'rgb({},40,90)'-'rgb(20,{},200)' "
                                        "-swirl {} -depth 8 -quality 90 {}",
                                        i * 5, 250 - i * 4, i * 7, q(path)))) {
      return {};
    }
    out.push_back(path);
  }
  return out;
}

// Every file into one document, saved: the work a user waits for.
pdf::ByteBuffer our_images_pdf(const std::vector<std::vector<std::uint8_t>>& files) {
  // The names given here are what the error line below prints, so a failure on the fourth file
  // names image-3.
  std::vector<create::ImageFileInput> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) inputs.push_back({fmt::format("image-{}", i), files[i]});
  auto prepared = create::image_files_to_prepared(inputs);
  if (!prepared) {
    fmt::print(stderr, "{}: {}\n", prepared.error().file_name, prepared.error().message);
    return {};
  }
  // The result is a list of images for each file; flattening it in order keeps the pages in the
  // order of the inputs, even if one file gives several images.
  std::vector<create::PreparedImage> images;
  for (auto& file : *prepared) {
    for (auto& image : file) images.push_back(std::move(image));
  }
  auto document = create::images_document(std::move(images), "bench");
  if (!document) return {};
  auto saved = pdf::save_document(*document, {});
  // A failure at any step comes back as an empty buffer, which the caller reports as a size of 0.0
  // MB.
  return saved ? std::move(*saved) : pdf::ByteBuffer{};
}

// Measures one image format from files to finished PDF. It also leaves ours-<extension>.pdf in the
// folder, and export_bench depends on the PNG one.
void images_to_pdf_bench(const fs::path& folder, const char* extension) {
  const auto paths = make_images(folder, extension);
  if (paths.empty()) {
    fmt::print("images to PDF ({}): could not make the images\n", extension);
    return;
  }
  // The files are read before the timer starts, so our time covers decoding, building and saving
  // but no disk reads.
  std::vector<std::vector<std::uint8_t>> files;
  std::uint64_t input_bytes = 0;
  for (const auto& p : paths) {
    files.push_back(peer_timing::read_file(p));
    input_bytes += files.back().size();
  }
  pdf::ByteBuffer ours;
  // Each round replaces the buffer, so the PDF written below is that of the last round, not
  // necessarily of the fastest.
  const double our_time = peer_timing::best_of([&] { ours = our_images_pdf(files); });
  const fs::path our_pdf = folder / fmt::format("ours-{}.pdf", extension);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // anything opens it.
  std::ofstream(our_pdf, std::ios::binary).write(reinterpret_cast<const char*>(ours.data()),
                                                 static_cast<std::streamsize>(ours.size()));
  std::vector<std::string> argv = {"img2pdf", "-o", (folder / "peer.pdf").string()};
  for (const auto& p : paths) argv.push_back(p.string());
  const double peer = peer_timing::peer_time(argv, {"img2pdf", "--version"});
  // Megabytes here are 1e6 bytes. The ratio is our time over the peer's, so below 1 means we are
  // faster; it prints 0 when nothing is left of the peer's time after start-up is taken off. The
  // size of peer.pdf must be read now, because the next format writes to the same name.
  fmt::print("{} {} images ({:.1f} MB) to PDF: ours {:.3f} s ({:.1f} MB), img2pdf {:.3f} s ({:.1f} MB), ratio {:.2f}\n",
             image_count, extension, input_bytes / 1e6, our_time, ours.size() / 1e6, peer,
             fs::file_size(folder / "peer.pdf") / 1e6, peer > 0 ? our_time / peer : 0);
}

// Needs the PDF that images_to_pdf_bench saved for "png"; without it there is nothing to measure
// and the function returns quietly.
void export_bench(const fs::path& folder) {
  const fs::path source = folder / "ours-png.pdf";
  if (!fs::exists(source)) return;
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(peer_timing::read_file(source));
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) {
    fmt::print("image export: could not open {}\n", source.string());
    return;
  }
  // The image objects are found before timing, so the walk over the object table is not part of
  // our figure.
  std::vector<pdf::CosObjectId> images;
  // Objects are looked up at generation 0 only, and the same 0 goes into the stored id.
  for (std::uint32_t n : pdf::list_object_numbers(*document)) {
    const auto object = pdf::get_object(*document, n, 0);
    // This pointer reaches into `object`, which lives for one turn of the loop; only the id is
    // kept beyond it.
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream != nullptr && pdf::dict_get_name(stream->dict, "Subtype") == "Image") images.push_back({n, 0});
  }
  std::size_t exported = 0;
  const double our_time = peer_timing::best_of([&] {
    // The timed body runs several times, so the count starts again each round; otherwise three
    // rounds over 50 images would report 150.
    exported = 0;
    for (const pdf::CosObjectId id : images) {
      // A new budget for each image keeps what one decode uses from counting against the next.
      auto budget = pdf::default_decode_budget();
      auto image = create::extract_image_by_id(*document, id, budget);
      if (image) {
        // Writing the file is part of the timed work, as pdfimages also writes its output to disk.
        std::ofstream(folder / fmt::format("ours-{}.{}", id.number, image->format), std::ios::binary)
            .write(reinterpret_cast<const char*>(image->bytes.data()),
                   static_cast<std::streamsize>(image->bytes.size()));
        ++exported;
      }
    }
  });
  const double peer = peer_timing::peer_time({"pdfimages", "-png", source.string(), (folder / "peer").string()},
                                             {"pdfimages", "-v"});
  // The first two numbers differ when some images could not be extracted, since only successes are
  // counted as written.
  fmt::print("export of {} images ({} written) as PNG: ours {:.3f} s, pdfimages -png {:.3f} s, ratio {:.2f}\n",
             images.size(), exported, our_time, peer, peer > 0 ? our_time / peer : 0);
}

// Times two single conversions of the same ODT, ours first. soffice is looked up here and not in
// main, so the image benches still run where LibreOffice is missing.
void office_bench(const fs::path& folder) {
  const auto soffice = create::find_soffice();
  if (!soffice) {
    fmt::print("office conversion: soffice is missing\n");
    return;
  }
  // A few pages of text as an ODT made by LibreOffice itself.
  std::string text;
  for (int i = 0; i < 400; ++i) text += fmt::format("Paragraph {} of the benchmark letter.\n", i);
  std::ofstream(folder / "letter.txt") << text;
  // The cd matters: soffice writes its result into the current folder, which puts letter.odt where
  // the read below expects it. This run has its own profile, so direct-profile is still unused
  // when the direct run starts.
  if (!peer_timing::shell(fmt::format("cd {} && {} -env:UserInstallation=file://{} --headless --convert-to odt "
                                      "letter.txt > /dev/null 2>&1",
                                      q(folder), q(*soffice), (folder / "make-profile").string()))) {
    fmt::print("office conversion: could not make the ODT\n");
    return;
  }
  const auto odt = peer_timing::read_file(folder / "letter.odt");
  bool ok = false;
  const auto start = bench::Clock::now();
  auto converted = create::convert_office_file("letter.odt", odt, create::office_run_limits());
  const double sandboxed = bench::seconds_since(start);
  ok = converted.has_value();
  // A failure does not stop the bench: the direct run still follows, and the result line marks the
  // failed side.
  if (!ok) fmt::print(stderr, "{}\n", converted.error());
  // The same command line without the sandbox, with a fresh profile as ours has.
  const fs::path direct_out = folder / "direct";
  const auto t = bench::Clock::now();
  const std::vector<std::string> argv = {
      *soffice, "-env:UserInstallation=" + create::profile_file_url((folder / "direct-profile").string()),
       "--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck", "--convert-to", "pdf",
       "--outdir", direct_out.string(), (folder / "letter.odt").string()};
  const bench::ProgramRun run = bench::run_program(argv, 600);
  const double direct = bench::seconds_since(t);
  fmt::print("office conversion (ODT, {} bytes): in the sandbox {:.2f} s{}, LibreOffice directly {:.2f} s{}, "
             "ratio {:.2f}\n",
             odt.size(), sandboxed, ok ? "" : " (failed)", direct, run.exit_status == 0 ? "" : " (failed)",
             direct > 0 ? sandboxed / direct : 0);
}

}  // namespace

int main() {
  // A missing tool ends the bench with status 0, as a skip; only a failure to make the folder
  // gives 1.
  if (!peer_timing::have_programs("bench-create", {"convert", "img2pdf", "pdfimages"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-create");
  if (!folder) return 1;
  images_to_pdf_bench(*folder, "jpg");
  images_to_pdf_bench(*folder, "png");
  // Must come after the "png" call above, whose saved PDF it opens.
  export_bench(*folder);
  office_bench(*folder);
  fs::remove_all(*folder);
  return 0;
}
