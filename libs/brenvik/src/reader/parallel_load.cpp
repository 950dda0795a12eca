/*
 * Reads the in-use entries of a cross-reference table on the loader's pool, then sorts the results
 * on the calling thread into objects, object streams and deferred streams. Workers share only a
 * stop flag and the first error, which are set in strict mode alone; otherwise an object that
 * fails to read is left out.
 */
#include "brenvik/model_reader.hpp"

#include <base/data_pool.hpp>

#include <atomic>
#include <mutex>

namespace brenvik {

ParallelLoadResult model_load_objects_parallel(
    const ModelLoader& loader, std::span<const std::pair<std::uint32_t, ModelXrefEntry>> entries,
    const ObjectFilter* filter) {
  std::atomic<bool> stop{false};
  std::mutex failure_lock;
  std::optional<ModelError> first_failure;

  auto read = base::parallel_map(
      model_pool(loader), entries,
      [&](const std::pair<std::uint32_t, ModelXrefEntry>& entry) -> std::optional<IndirectObject> {
        // Relaxed order is enough: the flag only saves work, and the error itself is guarded by
        // the mutex.
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        const auto* in_use = std::get_if<ModelXrefInUse>(&entry.second);
        if (!in_use) return std::nullopt;
        ObjectIdSet loading;
        auto object = model_object_read_bound(loader, in_use->offset, std::nullopt, loading);
        if (!object) {
          if (loader.strict) {
            const std::lock_guard lock(failure_lock);
            if (!first_failure) first_failure = std::move(object.error());
            stop.store(true, std::memory_order_relaxed);
          }
          return std::nullopt;
        }
        // Runs inside the mapped call, so a filter must bear concurrent use.
        if (filter && !(*filter)(object->first, object->second)) return std::nullopt;
        return std::move(*object);
      });

  ParallelLoadResult result;
  result.first_failure = std::move(first_failure);
  result.objects.reserve(read.size());
  for (auto& item : read) {
    if (!item) continue;
    // Sorted before the move below, which would empty the value `stream` points into.
    if (const ModelStream* stream = item->second.as_stream()) {
      if (model_dict_has_type(stream->dictionary, "ObjStm")) {
        result.object_streams.push_back(item->first);
      } else if (stream->content.empty()) {
        result.deferred.push_back(item->first);
      }
    }
    result.objects.push_back(std::move(*item));
  }
  return result;
}

}  // namespace brenvik
