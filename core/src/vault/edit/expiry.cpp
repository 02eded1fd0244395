/*
 * Turns a fixed-form UTC text into a timestamp and writes an expiry to an entry. Parsing goes from
 * length to separators to digits, and each step relies on the one before. The text is parsed in
 * full before the entry is touched, so a refused time changes nothing.
 */
#include "vault/edit/expiry.hpp"

#include <array>

#include "text/quoted_text.hpp"

namespace tarnwick::vault {

namespace {

// The number in `digits` characters from `at`, or -1 when one of them is no digit.
int digits_at(std::string_view text, std::size_t at, std::size_t digits)
{
    // Does no bounds check: the caller must ensure that at + digits lies within the text.
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        // "07" goes from 0 to 0 and then to 7.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<kdbxmill::Timestamp> parse_utc_time(std::string_view text)
{
    constexpr std::string_view form = "YYYY-MM-DDTHH:MM:SSZ";
    // The exact length of 20 keeps each index used below in range.
    if (text.size() != form.size())
        return std::nullopt;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool literal = form[i] == '-' || form[i] == 'T' || form[i] == ':' || form[i] == 'Z';
        if (literal && text[i] != form[i])
            return std::nullopt;
    }
    struct Field {
        std::size_t at, digits;
    };
    // Start and length of each number within the form; the month, for instance, is the two
    // characters from 5.
    constexpr std::array<Field, 6> fields = {{{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}}};
    std::array<int, 6> value{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        value[i] = digits_at(text, fields[i].at, fields[i].digits);
        if (value[i] < 0)
            return std::nullopt;
    }
    return kdbxmill::Timestamp::from_civil(kdbxmill::CivilTime{
        .year = value[0], .month = value[1], .day = value[2], .hour = value[3], .minute = value[4], .second = value[5]});
}

kdbxmill::Result<void, VaultError> apply_expiry(const kdbxmill::EntryMut& entry, const Expiry& expiry)
{
    const auto* at = std::get_if<Expiry::At>(&expiry.value);
    if (at == nullptr) {
        // The expiry instant is left in place; just the flag is cleared.
        entry->times.expires = false;
        return {};
    }
    const std::optional<kdbxmill::Timestamp> instant = parse_utc_time(at->at);
    if (!instant)
        return kdbxmill::fail(VaultError{VaultError::Message{text::quoted_text(at->at) + " is not a YYYY-MM-DDTHH:MM:SSZ time"}});
    entry->times.expiry = *instant;
    entry->times.expires = true;
    return {};
}

}  // namespace tarnwick::vault
