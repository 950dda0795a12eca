// The render-side syntax layer beside the tools a user would reach for:
// opening and listing the pages of the corpus beside `qpdf --show-npages`
// and `mutool info`; rebuilding a generated 200 MB file whose startxref is
// broken beside `qpdf --check`; content parsing beside pikepdf (qpdf's
// tokenizer); and the lenient inflater beside zlib. Peer times have their
// start-up cost (the same command on the smallest file) taken off; every
// line prints both times and the ratio.
#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/lzw_flate.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tovrin::syntax;
using Clock = std::chrono::steady_clock;

// Clock is the steady clock, so a change of the system time during a run can't distort a result.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Single-quotes a path for the shell. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Wall time of a shell command, output thrown away.
double run_seconds(const std::string& command) {
  const auto start = Clock::now();
  // The exit status plays no part in the result: a peer that complains about a file is timed like
  // any other. One that hangs is ended by timeout and counts for about 120 seconds.
  const int rc = std::system(("timeout 120 " + command + " >/dev/null 2>&1").c_str());
  (void)rc;
  return since(start);
}

bool have(const std::string& program) {
  // `command -v` is built into the shell and succeeds only when the name can be resolved, so
  // nothing of the program itself is run.
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The bytes are held by a shared pointer to const data, so copies of the handle share one buffer.
// A file that can't be opened gives an empty buffer, not a null pointer.
SyntaxData read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const std::vector<std::uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                           std::istreambuf_iterator<char>());
}

// The clean, unencrypted files of the manifest, and the smallest of them.
std::vector<std::string> clean_files(const std::string& corpus, std::string& smallest) {
  std::vector<std::string> files;
  std::ifstream in(corpus + "/MANIFEST.tsv");
  std::string line;
  // Reads the heading row and drops it.
  std::getline(in, line);
  std::uint64_t least = UINT64_MAX;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) f.push_back(field);
    // Rows are tab-separated: the path is in column 0 and the size in bytes in column 5, so six
    // fields are needed. Columns 1 and 3 must both be exactly "0" for the file to be used.
    if (f.size() < 6 || f[1] != "0" || f[3] != "0") continue;
    files.push_back(corpus + "/" + f[0]);
    const std::uint64_t size = std::stoull(f[5]);
    // The first of several equally small files is kept. `smallest` stays untouched when no row
    // passes, which is why main stops on an empty list before using it.
    if (size < least) {
      least = size;
      smallest = files.back();
    }
  }
  return files;
}

// A peer time of zero or less prints a ratio of 0.00, as there is nothing to divide by.
void report(const std::string& what, double ours, double theirs, const std::string& peer) {
  fmt::print("{:<36} ours {:8.3f} s   {:<20} {:8.3f} s   ratio {:6.2f}\n", what, ours, peer, theirs,
             theirs > 0 ? ours / theirs : 0.0);
}

// The peer over every file, and the same less each call's start-up cost
// (the command on the smallest file).
struct PeerTime {
  double total = 0;
  double net = 0;
};

PeerTime peer_seconds(const std::string& command, const std::vector<std::string>& files, const std::string& smallest) {
  PeerTime t;
  for (const std::string& f : files) t.total += run_seconds(command + " " + quote(f));
  // Start-up is averaged over ten runs on the smallest file, then taken off once per file. With
  // 100 files, 3 s in total and 0.02 s of start-up, the net time is 1 s; it never goes below zero.
  double startup = 0;
  constexpr int startup_runs = 10;
  for (int i = 0; i < startup_runs; ++i) startup += run_seconds(command + " " + quote(smallest));
  startup /= startup_runs;
  t.net = std::max(0.0, t.total - startup * static_cast<double>(files.size()));
  fmt::print("{}: {:.3f} s for {} files, {:.1f} ms of it start-up a file\n", command, t.total, files.size(),
             startup * 1000);
  return t;
}

void open_and_list(const std::vector<std::string>& files, const std::string& smallest) {
  std::vector<SyntaxData> data;
  // All files are read before the clock starts, so our time covers opening and listing but not the
  // disk, while the peers read their files themselves.
  for (const std::string& f : files) data.push_back(read_file(f));
  const auto start = Clock::now();
  std::size_t pages = 0;
  for (const SyntaxData& d : data) {
    // A file that doesn't open adds no pages, but the time spent on it still counts.
    if (auto doc = syntax_pdf_open(d, {})) pages += doc->pages.size();
  }
  const double ours = since(start);
  fmt::print("opened {} files, {} pages\n", files.size(), pages);
  for (const std::string peer : {"qpdf --show-npages", "mutool info"}) {
    // The program is the part before the first space, so "mutool info" looks for mutool. A peer
    // that isn't installed is left out.
    if (!have(peer.substr(0, peer.find(' ')))) continue;
    const PeerTime t = peer_seconds(peer, files, smallest);
    report("open and page list, net", ours, t.net, peer);
    report("open and page list, with start-up", ours, t.total, peer);
  }
}

// A file of about 200 MB: pages with Flate content and images of noise,
// whose startxref points nowhere.
std::string make_large_broken(const fs::path& dir) {
  const fs::path path = dir / "large-broken.pdf";
  std::ofstream out(path, std::ios::binary);
  std::uint64_t at = 0;
  auto put = [&](const std::string& s) {
    out << s;
    at += s.size();
  };
  put("%PDF-1.7\n");
  constexpr int pages = 2000;
  // A fixed seed gives the same file on every run, so times from different runs can be compared.
  std::mt19937 random(7);
  std::string kids;
  // Each page owns three objects in a row: the page at 10 + 3p, its content next and its image
  // after that. Page 0 has 10, 11 and 12; page 1999 has 6007, 6008 and 6009, which fits the
  // trailer's /Size of 6010.
  for (int p = 0; p < pages; ++p) kids += std::to_string(10 + 3 * p) + " 0 R ";
  put("1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n");
  put("2 0 obj << /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >> endobj\n");
  // The size must match the image dictionary: 250 by 400 pixels at one byte each is 100,000 bytes.
  // Over 2,000 pages that makes the 200 MB.
  std::string noise(100000, '\0');
  for (int p = 0; p < pages; ++p) {
    const int n = 10 + 3 * p;
    put(std::to_string(n) + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
        std::to_string(n + 1) + " 0 R /Resources << /XObject << /Im0 " + std::to_string(n + 2) + " 0 R >> >> >> endobj\n");
    const std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p) + ") Tj ET";
    put(std::to_string(n + 1) + " 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content +
        "\nendstream endobj\n");
    for (auto& c : noise) c = static_cast<char>(random());
    put(std::to_string(n + 2) + " 0 obj << /Type /XObject /Subtype /Image /Width 250 /Height 400 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length " + std::to_string(noise.size()) + " >> stream\n");
    out.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    at += noise.size();
    put("\nendstream endobj\n");
  }
  // No cross-reference table is written at all, and offset 123 falls inside the /Kids list of
  // object 2, so a reader can't look objects up and has to rebuild the table from the file's body.
  put("trailer << /Root 1 0 R /Size " + std::to_string(10 + 3 * pages) + " >>\nstartxref\n123\n%%EOF\n");
  return path.string();
}

void rebuild_large(const fs::path& dir, const std::string& smallest) {
  const std::string path = make_large_broken(dir);
  const SyntaxData data = read_file(path);
  const auto start = Clock::now();
  auto doc = syntax_pdf_open(data, {});
  const double ours = since(start);
  // A failed open prints 0 pages and "no". The "yes" shows that the time really measured a
  // rebuild.
  fmt::print("rebuilt {:.0f} MB: {} pages, rebuilt {}\n", static_cast<double>(data->size()) / 1e6,
             doc ? doc->pages.size() : 0, doc && doc->xref->rebuilt() ? "yes" : "no");
  if (have("qpdf")) {
    // One run on the smallest file stands for start-up here, since only one large file is checked.
    const double theirs = run_seconds("qpdf --check " + quote(path)) - run_seconds("qpdf --check " + quote(smallest));
    report("rebuild of a 200 MB file", ours, theirs, "qpdf --check");
  }
}

void parse_content(const std::vector<std::string>& files, const fs::path& dir) {
  std::vector<std::vector<std::uint8_t>> contents;
  std::vector<std::string> used;
  std::uint64_t bytes = 0;
  for (const std::string& f : files) {
    auto doc = syntax_pdf_open(read_file(f), {});
    if (!doc) continue;
    for (const SyntaxPage& page : doc->pages) {
      PageContentSource source = page_contents_bytes(page);
      std::vector<std::uint8_t> out;
      // Each call appends to `out`, and the loop ends when a call returns 0. All content is
      // inflated here, before the clock starts, so that only the parsing is timed.
      while (inflate_stream_items(source, out, 1 << 20) > 0) {
      }
      bytes += out.size();
      contents.push_back(std::move(out));
    }
    // Only files that opened here are listed for pikepdf, so both sides start from the same set.
    used.push_back(f);
  }
  const auto start = Clock::now();
  std::uint64_t operations = 0;
  // Three rounds smooth the timing; the time and the operation count are both divided by 3
  // afterwards, and `bytes` is the size of a single round. End itself is not counted as an
  // operation.
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : contents) {
      SyntaxContentParser parser(c);
      while (parser.parse_content_ops().kind != SyntaxOpKind::End) ++operations;
    }
  }
  const double ours = since(start) / 3;
  // The floor of 1e-9 s keeps the speed finite when there was next to nothing to parse.
  fmt::print("parsed {:.1f} MB of content, {} operations: {:.1f} MB/s\n", static_cast<double>(bytes) / 1e6,
             operations / 3, static_cast<double>(bytes) / 1e6 / std::max(ours, 1e-9));
  // Tries the import with the same interpreter that will run the script; without pikepdf the
  // comparison is skipped and our own figures stand alone.
  if (std::system("/usr/bin/python3 -c 'import pikepdf' >/dev/null 2>&1") != 0) return;
  const fs::path list = dir / "files.txt";
  {
    // The inner block closes the stream, so the list is complete on disk before Python reads it.
    // The script below is written the same way.
    std::ofstream out(list);
    for (const std::string& f : used) out << f << "\n";
  }
  const fs::path script = dir / "parse.py";
  {
    std::ofstream out(script);
    // The script opens every file and collects the pages before it starts its clock, and prints
    // only the seconds spent in the parsing loop. Interpreter start-up is therefore outside the
    // figure and nothing is subtracted from it.
    out << "import sys, time, pikepdf\n"
           "pdfs = []\n"
           "for name in open(sys.argv[1]).read().split('\\n'):\n"
           "    if name:\n"
           "        try: pdfs.append(pikepdf.open(name))\n"
           "        except Exception: pass\n"
           "pages = [page for pdf in pdfs for page in pdf.pages]\n"
           "start = time.monotonic()\n"
           "for page in pages:\n"
           "    try: pikepdf.parse_content_stream(page)\n"
           "    except Exception: pass\n"
           "print(time.monotonic() - start)\n";
  }
  FILE* p = ::popen(("/usr/bin/python3 " + quote(script.string()) + " " + quote(list.string())).c_str(), "r");
  char line[128] = {};
  // The answer is the first line of output. If the pipe can't be opened or the script prints
  // nothing, `got` is false and no comparison is printed.
  const bool got = p != nullptr && std::fgets(line, sizeof line, p) != nullptr;
  if (p != nullptr) ::pclose(p);
  if (got) report("content parsing", ours, std::atof(line), "pikepdf parse");
}

void inflate(void) {
  std::mt19937 random(11);
  std::string text;
  const char* words[] = {"0 0 m ", "10 20 l ", "BT ", "/F1 12 Tf ", "(Hello, world) Tj ", "ET\n", "q ", "Q "};
  while (text.size() < (64u << 20)) text += words[random() % 8];
  // compressBound gives the most that compress2 can need for this length. `size` goes in as the
  // room available and comes back as the bytes written, to which the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<std::uint8_t> z(size);
  compress2(z.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6);
  z.resize(size);
  auto start = Clock::now();
  std::vector<std::uint8_t> ours;
  SyntaxInflateState state(2);
  lzw_flate_decode(state, z, ours, SIZE_MAX);
  const double lenient = since(start);
  start = Clock::now();
  // This buffer is made after the clock restarts, so zlib's time includes its allocation, just as
  // ours includes the growth of `ours`. uncompress needs the full output size in advance, which is
  // known here from the text.
  std::vector<std::uint8_t> theirs(text.size());
  uLongf out_size = static_cast<uLongf>(theirs.size());
  uncompress(theirs.data(), &out_size, z.data(), static_cast<uLong>(z.size()));
  const double zlib = since(start);
  // The lengths are compared first, so std::equal never reads past the end of `theirs`.
  fmt::print("inflated {:.0f} MB: the same bytes: {}\n", static_cast<double>(text.size()) / 1e6,
             ours.size() == out_size && std::equal(ours.begin(), ours.end(), theirs.begin()) ? "yes" : "no");
  report("lenient inflater (64 MB)", lenient, zlib, "zlib uncompress");
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument, if given, replaces the shared corpus folder. It must hold MANIFEST.tsv,
  // with the paths in it relative to that folder.
  const std::string corpus = argc > 1 ? argv[1] : std::string(TOLVANESK_SHARED_DIR) + "/corpus";
  std::string smallest;
  const std::vector<std::string> files = clean_files(corpus, smallest);
  if (files.empty()) {
    fmt::print("bench-syntax-layer: no corpus at {}\n", corpus);
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-syntax-{}", ::getpid());
  fs::create_directories(dir);
  open_and_list(files, smallest);
  parse_content(files, dir);
  inflate();
  // Needs the scratch folder, as parse_content does, so the folder is removed only after this. An
  // error while removing it is ignored and doesn't change the exit status.
  rebuild_large(dir, smallest);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
