// The heap of a qonc process that compiles once and exits.
#pragma once

// Takes the heap from the system in one piece backed by huge pages where the system
// offers them, and keeps what is freed for reuse. A compile allocates a few megabytes
// in tens of thousands of small pieces; on plain pages every fresh 4 KB page of them
// costs a page fault, which in a virtual machine costs more than the compiling done in
// that page. Does nothing where the allocator cannot be tuned (sanitizer builds).
void PrepareCompileHeap();
