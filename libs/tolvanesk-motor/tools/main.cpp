// The engine worker: one request on standard input, or `run` on the command
// line. See tolvanesk-motor/worker.hpp for the framing.
#include "tolvanesk-motor/worker.hpp"

#include "base/command_line.hpp"

#include <malloc.h>

#ifdef TOLVANESK_MOTOR_CRASH_SWITCH
#include "package-writers/zip_archive_writer.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#endif

int main(int argc, char** argv) {
  // An option in place of the command ("--help", or one it does not know) is
  // answered as every program answers it; the options after `run` or
  // `exportar` are the command's own, and a wrong one ends with the worker's
  // usage status.
  if (argc > 1 && argv[1][0] == '-') {
    if (auto answer = base::answer_usage(argc, argv, tolvanesk::motor::worker_usage())) return *answer;
  }
  // A page's walk takes and frees buffers of a few hundred kilobytes. With
  // the C library's pad of 128 KiB the top of the heap goes back to the
  // system after every page and is faulted in again for the next one (a
  // third of the time of a survey of 400 text pages); 4 MiB kept serve them.
  // Setting the pad stops the library from raising its thresholds as it
  // sees large blocks freed, so they are set to the highest it would raise
  // them to: blocks under 32 MiB (page rasters, decoded images) come from
  // the heap and are used again rather than mapped afresh each time. The
  // worker answers one request and ends, so what the heap keeps is not held
  // for long.
  mallopt(M_TOP_PAD, 4 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  tolvanesk::motor::WorkerHooks hooks;
#ifdef TOLVANESK_MOTOR_CRASH_SWITCH
  // Test builds only, right before the operation: TOLVANESK_MOTOR_QUEBRAR=1
  // makes the worker die of a memory fault, as a crash in the engine would;
  // TOLVANESK_MOTOR_DEMORAR=N makes it wait N seconds, as a long operation
  // would.
  hooks.before_operation = [] {
    const char* v = std::getenv("TOLVANESK_MOTOR_QUEBRAR");
    if (v != nullptr && std::string_view(v) == "1") {
      std::signal(SIGSEGV, SIG_DFL);
      std::raise(SIGSEGV);
    }
    if (const char* d = std::getenv("TOLVANESK_MOTOR_DEMORAR")) std::this_thread::sleep_for(std::chrono::seconds(std::atoi(d)));
  };
  // TOLVANESK_MOTOR_FALHAR_ENTRADA=NAME makes the ZIP layer refuse the entry
  // NAME of an exported package (word/document.xml, xl/styles.xml …), as a
  // full memory or a broken compressor would, so that the refusal can be
  // followed from the writer to the saved file that must not appear.
  hooks.write_zip_entry = [](varnosta::packages::ZipArchiveWriter& archive, std::string_view name,
                             std::span<const std::uint8_t> data, bool compress) -> varnosta::packages::ZipResult<void> {
    const char* failing = std::getenv("TOLVANESK_MOTOR_FALHAR_ENTRADA");
    if (failing != nullptr && name == failing) {
      return std::unexpected(varnosta::packages::ZipLayerError{std::string(name) + ": refused on purpose by the test program"});
    }
    return varnosta::packages::zip_writer_add_entry(archive, name, data, compress);
  };
#endif
  return tolvanesk::motor::worker_main(argc, argv, hooks);
}
