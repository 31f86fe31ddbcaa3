#pragma once

// Memory freed by work that held a record per file (an upload of 100,000 files) stays with the process
// in the C library's free lists, where the system counts it as the program's own. This hands what lies
// free back to the system, on a worker thread, so the caller never waits for the walk of the heap.
namespace RcloneKit::MemoryReturn {

void soon();

} // namespace RcloneKit::MemoryReturn
