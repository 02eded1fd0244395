#pragma once
// Entry fields with a meaning of their own: the names shown in their own places rather than as
// custom fields, and the additional URLs kept in "KP2A_URL" fields.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/types/entry.hpp"

namespace tarnwick::vault {

inline constexpr std::string_view otp_field = "otp";
inline constexpr std::string_view passkey_field_prefix = "KPEX_PASSKEY";
inline constexpr std::string_view extra_url_field_prefix = "KP2A_URL";
inline constexpr std::string_view passkey_username_field = "KPXC_PASSKEY_USERNAME";

// Exactly one of the standard names, "otp" or "KPXC_PASSKEY_USERNAME", or a name beginning with
// "KP2A_URL" or "KPEX_PASSKEY"; names compare as bytes.
bool is_reserved_field(std::string_view name);
// A field of a stored passkey: a name beginning with "KPEX_PASSKEY", or "KPXC_PASSKEY_USERNAME".
bool is_passkey_field(std::string_view name);

// What the lists and the search read of an entry's fields, found in one pass over its field map:
// on a large database one pass costs less than a lookup per name. The pass can also be made one
// field at a time (take, then finish), so that a walk can interleave several entries.
struct FieldScan {
    const kdbxmill::Value* title = nullptr;
    const kdbxmill::Value* username = nullptr;
    const kdbxmill::Value* password = nullptr;
    const kdbxmill::Value* url = nullptr;
    const kdbxmill::Value* notes = nullptr;
    bool has_otp = false;
    bool has_passkey = false;  // some name begins with "KPEX_PASSKEY"
    std::vector<std::string_view> extra_urls;  // as extra_url_views gives them, after finish

    void take(std::string_view name, const kdbxmill::Value& value);
    void finish();
    // Back to the state before the first take, keeping the memory.
    void reset();

private:
    struct ExtraUrl {
        std::uint32_t number;
        std::string_view name;
        std::string_view text;
    };
    std::vector<ExtraUrl> found_;
};
FieldScan scan_fields(const kdbxmill::Entry& entry);

// The entry's additional URLs: "KP2A_URL" (number 0) and "KP2A_URL_<n>" with n an unsigned
// 32-bit number, ordered by number, then field name, then text. Protected values count alike.
std::vector<std::string> extra_urls(const kdbxmill::Entry& entry);
// The same texts as views into the entry's values, for readers that must not copy them.
std::vector<std::string_view> extra_url_views(const kdbxmill::Entry& entry);

}  // namespace tarnwick::vault
