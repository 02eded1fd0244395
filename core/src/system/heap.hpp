#pragma once
// The heap's free pages given back. Opening a vault decrypts, inflates and parses the whole file in
// buffers that are freed once its model is built, building its search index sorts and copies every
// entry's texts, and locking frees the model: malloc keeps what was freed in its arenas for the
// next allocation, so a program that had opened a vault of 10,000 entries and listed it went on
// holding about 6 MiB it no longer used.

namespace tarnwick::system {

// Hands every arena's free pages back to the system. It takes about a millisecond with a vault of
// 10,000 entries open, so it belongs after work of that size, not on every request.
void return_free_heap();

}  // namespace tarnwick::system
