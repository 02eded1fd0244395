#include "generate/passphrase.hpp"

#include <array>
#include <string_view>

#include "generate/word_list.hpp"
#include "util/utf8.hpp"

namespace tarnwick::generate {

namespace {

using kdbxmill::fail;
using kdbxmill::Result;

// The drawn word indexes tell the passphrase as well as its text does; they stay in one fixed
// array that is wiped however the call ends.
class WordIndexes {
public:
    WordIndexes() = default;
    WordIndexes(const WordIndexes&) = delete;
    WordIndexes& operator=(const WordIndexes&) = delete;
    ~WordIndexes() { kdbxmill::secure_wipe(slots_.data(), sizeof slots_); }

    std::uint64_t& operator[](std::size_t i) { return slots_[i]; }

private:
    std::array<std::uint64_t, max_passphrase_words> slots_{};
};

// Unicode scalar values; a broken sequence counts once, as its replacement character would.
std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += kdbxmill::utf8_step(text, at).length)
        ++count;
    return count;
}

Result<void, GenerateError> check_request(const PassphraseRecipe& request)
{
    if (request.words < min_passphrase_words || request.words > max_passphrase_words)
        return fail(GenerateError::word_count(request.words));
    if (character_count(request.separator) > max_separator_characters)
        return fail(GenerateError::separator_too_long());
    return {};
}

std::size_t passphrase_size(const PassphraseRecipe& request, WordIndexes& indexes)
{
    std::size_t size = request.separator.size() * (request.words - 1) + (request.digit ? 1 : 0);
    for (std::size_t i = 0; i < request.words; ++i)
        size += word_list()[indexes[i]].size();
    return size;
}

void append_word(kdbxmill::SecretBytes& passphrase, std::string_view word, bool capitalise)
{
    const std::size_t start = passphrase.size();
    passphrase.extend(word);
    std::uint8_t& first = passphrase.data()[start];
    if (capitalise && first >= 'a' && first <= 'z')
        first = static_cast<std::uint8_t>(first - 'a' + 'A');
}

}  // namespace

Result<kdbxmill::SecretText, GenerateError> generate_passphrase(const PassphraseRecipe& request,
                                                                Randomness& randomness)
{
    TRY(check_request(request));
    WordIndexes indexes;
    for (std::size_t i = 0; i < request.words; ++i)
        indexes[i] = TRY(randomness.below(static_cast<std::uint32_t>(word_list_size)));
    // Reserved exactly, so the buffer never moves and leaves no copy behind.
    auto passphrase = kdbxmill::SecretBytes::with_capacity(passphrase_size(request, indexes));
    // The digit's word is drawn after all the words, its value when its word is written.
    const std::uint64_t digit_after =
        request.digit ? TRY(randomness.below(static_cast<std::uint32_t>(request.words))) : request.words;
    for (std::size_t i = 0; i < request.words; ++i) {
        if (i > 0)
            passphrase.extend(request.separator);
        append_word(passphrase, word_list()[indexes[i]], request.capitalise);
        if (i == digit_after)
            passphrase.push_back(static_cast<std::uint8_t>('0' + TRY(randomness.below(10))));
    }
    return kdbxmill::SecretText(std::move(passphrase));
}

Result<kdbxmill::SecretText, GenerateError> generate_passphrase(const PassphraseRecipe& request)
{
    return generate_passphrase(request, system_randomness());
}

}  // namespace tarnwick::generate
