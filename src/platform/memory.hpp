#pragma once
// How the process's memory allocator pools memory. A back end handles blocks of many
// megabytes (a world's text, its parsed form, its written form) on short-lived connection
// threads; left to itself, the allocator keeps what each thread freed in a pool of that
// thread's own, and the process grows by a world's size per pool.

namespace vantorel::platform {

// Makes the threads share a few pools instead of one each. Call once at start, before threads
// are made; where the allocator has no such pools, nothing changes.
void share_allocator_pools();

}  // namespace vantorel::platform
