#pragma once
// Test hook: make NewStoredMsgArea's record allocation fail, to show that
// construction then yields a null object.

namespace msgarea {

/// The next `count` record allocations fail (0 restores normal allocation).
void FailRecordAllocations(int count);

}  // namespace msgarea
