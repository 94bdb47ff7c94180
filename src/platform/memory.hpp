#pragma once
// How the process's memory allocator gives memory back. A back end handles blocks of many
// megabytes (a world's text, its parsed form, its written form) on short-lived connection
// threads; left to itself, the allocator keeps what each thread freed in that thread's own
// pool, and the process grows by a world's size per pool.

namespace vantorel::platform {

// Blocks of a megabyte or more come from the system and go back to it when freed, and the
// threads share a few pools instead of one each. Call once at start, before threads are made;
// where the allocator has no such settings, nothing changes.
void hand_back_large_blocks();

}  // namespace vantorel::platform
