#pragma once
// Taking our secret off the clipboard again, by the double-digest rule: only while the clipboard
// still shows the text the record holds, so that whatever the user copied since stays.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "app/app_handle.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

// The digest texts are compared by: SHA-256, kept in wiping storage.
kdbxmill::SecretKey32 clipboard_digest(std::string_view text);

// Starts a detached timer that, after `delay_secs`, empties the clipboard when the record is still
// that of copy number `copy` and both it and the clipboard hold the text of `digest`; the digest
// is wiped when the timer ends. A later copy, of the same text too, leaves the timer nothing to
// do: the clearing time counts from the last copy.
void clipboard_clear_task(AppHandle& app, kdbxmill::SecretKey32 digest, std::uint64_t copy, std::uint64_t delay_secs);

// The timer's step once its delay is over.
void clear_if_unchanged(AppHandle& app, const kdbxmill::SecretKey32& digest, std::uint64_t copy);

// The lock routine's clipboard step: the record always goes; the clipboard is emptied when it
// still shows the record's text. The caller holds no mutex of AppState.
void clear_clipboard_on_lock(AppHandle& app);

}  // namespace tarnwick::app
