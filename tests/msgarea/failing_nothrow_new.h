#pragma once
// The fault seam for allocation: this suite replaces the global nothrow
// operator new, so a test can make one allocation report "no memory" the
// way a full heap would, with no hook in the library.

#include <cstddef>

namespace msgarea_test {

/// The next nothrow allocation of at least `minSize` bytes returns null;
/// the ones before and after it are served as usual.
void FailNextNothrowNew(std::size_t minSize);

/// True while that failure is still waiting for its allocation.
bool NothrowNewFailurePending();

}  // namespace msgarea_test
