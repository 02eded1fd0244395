#pragma once
// The pure side of master passwords: the strength estimate's record and labels, the passphrase
// recipe and its strength in bits, the checks of the new-database and password-change forms, and
// the line that tells what a sync after a change means for other devices.
#include "logic/decode.hpp"
#include "logic/json.hpp"
#include "logic/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

struct Strength {
    std::uint64_t score = 0;
    double guesses_log10 = 0;
    std::optional<std::string> warning;
    std::vector<std::string> suggestions;
};
void decode_value(const Json& j, Strength& out, std::string_view path, DecodeError& err);

// "Very weak" … "Very strong"; a score above 4 counts as 4.
std::string_view strength_label(std::uint64_t score);
inline bool is_weak(std::uint64_t score)
{
    return score < 3;
}

struct PassphraseRecipe {
    std::uint64_t words = 6;
    std::string separator = "-";
    bool capitalise = false, digit = false;
};
Json to_json(const PassphraseRecipe& recipe);
inline constexpr std::uint64_t min_words = 1, max_words = 20;
// words × 12.92, plus log2(words × 10) with a digit, rounded half away from zero.
std::int64_t bits(const PassphraseRecipe& recipe);

// The new-database form's checks, in order; none when it may go ahead.
std::optional<std::string> create_refusal(std::string_view name, std::string_view password, std::string_view again,
                                          bool understood);
// The password change's checks, in order; none when it may go ahead.
std::optional<std::string> refusal(std::string_view current, std::string_view fresh, std::string_view again);
// What a sync after a change means for the other devices.
std::string sync_line(const SyncStatus& status);

}  // namespace tarnwick::ui
