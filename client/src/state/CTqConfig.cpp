#include "state/CTqConfig.h"

#include <memory>
#include <mutex>

CTqConfig* CTqConfig::GetInstance() {
  static std::mutex mutex;
  static std::unique_ptr<CTqConfig> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) {
    instance.reset(new CTqConfig());
  }
  return instance.get();
}
