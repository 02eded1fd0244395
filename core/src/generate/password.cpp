#include "generate/password.hpp"

#include <array>
#include <string>
#include <string_view>

namespace tarnwick::generate {

namespace {

using kdbxmill::fail;
using kdbxmill::Result;

struct CharacterClass {
    bool GeneratorRecipe::*enabled;
    std::string_view alphabet;
};

// Always in this order; the union is their characters in this order too.
constexpr std::array<CharacterClass, 4> character_classes{{
    {&GeneratorRecipe::lower, "abcdefghijklmnopqrstuvwxyz"},
    {&GeneratorRecipe::upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {&GeneratorRecipe::digits, "0123456789"},
    // The ASCII punctuation, printable and neither letter, digit nor space, in ASCII order.
    {&GeneratorRecipe::symbols, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
}};

constexpr std::string_view ambiguous = "0O1lI|";

// The enabled classes' characters one after another, and where each class ends in it.
struct Alphabet {
    std::string characters;
    std::array<std::size_t, character_classes.size()> class_ends{};
    std::size_t class_count = 0;

    // The enabled class a union index falls into, counted among the enabled classes.
    std::size_t class_of(std::size_t index) const
    {
        std::size_t chosen = 0;
        while (index >= class_ends[chosen])
            ++chosen;
        return chosen;
    }
};

Alphabet alphabet_for(const GeneratorRecipe& request)
{
    Alphabet alphabet;
    for (const CharacterClass& character_class : character_classes) {
        if (!(request.*character_class.enabled))
            continue;
        for (const char c : character_class.alphabet) {
            if (!request.exclude_ambiguous || ambiguous.find(c) == std::string_view::npos)
                alphabet.characters.push_back(c);
        }
        alphabet.class_ends[alphabet.class_count++] = alphabet.characters.size();
    }
    return alphabet;
}

Result<void, GenerateError> check_request(const GeneratorRecipe& request, const Alphabet& alphabet)
{
    if (alphabet.class_count == 0)
        return fail(GenerateError::no_class());
    if (request.length < alphabet.class_count)
        return fail(GenerateError::classes_exceed_length(request.length));
    if (request.length > max_password_length)
        return fail(GenerateError::length_too_long());
    return {};
}

// One attempt: length characters drawn independently and uniformly from the whole union into the
// emptied buffer. Gives whether every enabled class occurred.
Result<bool, GenerateError> draw_password(const Alphabet& alphabet, std::uint64_t length,
                                          Randomness& randomness, kdbxmill::SecretBytes& password)
{
    password.resize(0);
    const auto size = static_cast<std::uint32_t>(alphabet.characters.size());
    unsigned seen = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        const std::uint32_t index = TRY(randomness.below(size));
        password.push_back(static_cast<std::uint8_t>(alphabet.characters[index]));
        seen |= 1u << alphabet.class_of(index);
    }
    return seen == (1u << alphabet.class_count) - 1;
}

}  // namespace

Result<kdbxmill::SecretText, GenerateError> generate_password(const GeneratorRecipe& request,
                                                              Randomness& randomness)
{
    const Alphabet alphabet = alphabet_for(request);
    TRY(check_request(request, alphabet));
    // Every character is one ASCII byte, so the buffer never grows (and never leaves a copy).
    auto password = kdbxmill::SecretBytes::with_capacity(request.length);
    // Redrawing the whole password, rather than patching in a missing class, keeps every
    // accepted password equally likely.
    while (!TRY(draw_password(alphabet, request.length, randomness, password))) {
    }
    return kdbxmill::SecretText(std::move(password));
}

Result<kdbxmill::SecretText, GenerateError> generate_password(const GeneratorRecipe& request)
{
    return generate_password(request, system_randomness());
}

}  // namespace tarnwick::generate
