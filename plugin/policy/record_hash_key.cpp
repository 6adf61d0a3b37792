/*
 * Supplies the key for the record hash: RecordHashKey keeps one key, drawn by DrawRecordHashKey
 * from system random bytes or, failing that, from KeyFromWeakSources.
 */
#include "plugin/policy/record_hash_key.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/platform_services.h"
#include "plugin/base/plugin_log.h"

namespace {

SipKey KeyFromWeakSources() {
  // Atomic, so that draws racing on several threads still take different counts.
  static std::atomic<uint64_t> draws{0};
  const int on_stack = 0;
  const auto on_heap = std::make_unique<int>(0);
  const uint64_t sources[] = {
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
      reinterpret_cast<uintptr_t>(&on_stack),
      reinterpret_cast<uintptr_t>(on_heap.get()),
      reinterpret_cast<uintptr_t>(&KeyFromWeakSources),
      std::hash<std::thread::id>()(std::this_thread::get_id()),
      draws.fetch_add(1),
  };
  // The same sources are hashed under two fixed keys, so that k1 does not merely repeat k0.
  return SipKey{SipHashBytes<SipHasher24>(SipKey{0, 1}, sources, sizeof sources),
                SipHashBytes<SipHasher24>(SipKey{0, 2}, sources, sizeof sources)};
}

}  // namespace

SipKey DrawRecordHashKey() {
  unsigned char bytes[16];
  if (edr_platform::SystemRandom(bytes, sizeof bytes)) {
    SipKey key{0, 0};
    // Going down from 7 leaves bytes[0] lowest in k0 and bytes[8] lowest in k1, whatever the
    // machine's byte order.
    for (int i = 7; i >= 0; --i) {
      key.k0 = (key.k0 << 8) | bytes[i];
      key.k1 = (key.k1 << 8) | bytes[8 + i];
    }
    return key;
  }
  PluginLog(WIDE("The system gave no random key for change detection's hash; ")
                WIDE("a key from the clocks and the process's addresses stands in!"),
            kLogFailure);
  return KeyFromWeakSources();
}

const SipKey& RecordHashKey() {
  // Equal records must keep hashing alike, so the key may not change; racing first callers wait
  // for the one initialisation.
  static const SipKey key = DrawRecordHashKey();
  return key;
}
