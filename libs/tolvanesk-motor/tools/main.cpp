// The engine worker: one request on standard input, or `run` on the command
// line. See tolvanesk-motor/worker.hpp for the framing.
#include "tolvanesk-motor/worker.hpp"

#include "base/command_line.hpp"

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
  tolvanesk::motor::use_worker_heap_settings();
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
