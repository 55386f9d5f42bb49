#pragma once

namespace Poco {
class ThreadPool;
}

// The pool on which every client timer runs. Poco's default pool caps at 16
// threads, and each running Poco::Timer keeps one for its whole life, so a
// process with a few clients would run out; this pool grows as needed.
Poco::ThreadPool& TimerPool();
