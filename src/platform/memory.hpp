#pragma once
// Memory that is about to be filled whole, and memory freed in bulk.
#include <cstddef>

namespace veltrana::platform {

// Makes the pages of a fresh allocation present in one system call instead of
// one page fault each on first touch: in a virtual machine a fault can cost
// microseconds, tens of milliseconds for the font atlas's 35 MB. A hint only;
// does nothing where the system lacks it (Linux before 5.14, Windows).
void prefault_for_writing(void* data, std::size_t size);

// Gives the system back the free pages the allocator keeps, after a burst of
// short-lived allocations (the font atlas's start): the C library keeps freed
// blocks of another thread's arena resident until then. Does nothing where the
// allocator has no such call.
void return_free_memory();

}  // namespace veltrana::platform
