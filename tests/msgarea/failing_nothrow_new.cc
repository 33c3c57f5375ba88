#include "failing_nothrow_new.h"

#include <atomic>
#include <new>

namespace msgarea_test {
namespace {

// 0: nothing armed.
std::atomic<std::size_t> failAtLeast{0};

}  // namespace

void FailNextNothrowNew(std::size_t minSize) { failAtLeast.store(minSize); }

bool NothrowNewFailurePending() { return failAtLeast.load() != 0; }

}  // namespace msgarea_test

// Served by the throwing operator new as the default one is, so every block
// is still freed by the ordinary operator delete (and the sanitizers' own
// new and delete still pair them up).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  std::size_t armed = msgarea_test::failAtLeast.load();
  if (armed != 0 && size >= armed && msgarea_test::failAtLeast.compare_exchange_strong(armed, 0))
    return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
