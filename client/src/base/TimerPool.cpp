#include "base/TimerPool.h"

#include <Poco/ThreadPool.h>

Poco::ThreadPool& TimerPool() {
  static Poco::ThreadPool pool(2, 4096, 60);
  return pool;
}
