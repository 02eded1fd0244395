/*
 * Builds a generator error through a factory and turns it into the sentence to show. Each factory
 * wraps one alternative in the cause variant; message() later visits cause and picks the text by
 * the alternative held. The numbers quoted come either from the error itself or from the bounds in
 * the header, so a changed bound changes its text as well.
 */
#include "generate/generate_error.hpp"

#include <fmt/format.h>

namespace tarnwick::generate {

namespace {

// One overload per alternative and no catch-all: an alternative added to cause without an overload
// here stops std::visit from compiling.
struct MessageOf {
    std::string operator()(const GenerateError::NoClass&) const
    {
        return "choose at least one character class";
    }
    std::string operator()(const GenerateError::ClassesExceedLength& error) const
    {
        return fmt::format("length {} is shorter than the number of classes chosen", error.length);
    }
    std::string operator()(const GenerateError::Random& error) const
    {
        return fmt::format("random source: {}", error.text);
    }
    // A request for 25 words gives "a passphrase takes 1 to 20 words, not 25".
    std::string operator()(const GenerateError::WordCount& error) const
    {
        return fmt::format("a passphrase takes {} to {} words, not {}", min_passphrase_words,
                           max_passphrase_words, error.words);
    }
    std::string operator()(const GenerateError::SeparatorTooLong&) const
    {
        return fmt::format("a separator is at most {} characters", max_separator_characters);
    }
    std::string operator()(const GenerateError::LengthTooLong&) const
    {
        return fmt::format("a password is at most {} characters", max_password_length);
    }
};

}  // namespace

GenerateError GenerateError::no_class()
{
    return {NoClass{}};
}

GenerateError GenerateError::classes_exceed_length(std::uint64_t length)
{
    return {ClassesExceedLength{length}};
}

GenerateError GenerateError::random(std::string text)
{
    return {Random{std::move(text)}};
}

GenerateError GenerateError::word_count(std::uint64_t words)
{
    return {WordCount{words}};
}

GenerateError GenerateError::separator_too_long()
{
    return {SeparatorTooLong{}};
}

GenerateError GenerateError::length_too_long()
{
    return {LengthTooLong{}};
}

std::string GenerateError::message() const
{
    return std::visit(MessageOf{}, cause);
}

}  // namespace tarnwick::generate
