#include "ssh/keys/public_line.hpp"

#include <botan/hash.h>

#include "util/base64.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next run of non-blank characters, `at` moved past it.
std::string_view word(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && !is_blank(text[at]))
        ++at;
    return text.substr(start, at - start);
}

void skip_blanks(std::string_view text, std::size_t& at)
{
    while (at < text.size() && is_blank(text[at]))
        ++at;
}

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return is_blank(c) || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string public_key_line(const PublicKey& key, std::string_view comment)
{
    std::string line(algorithm_name(key));
    line += ' ';
    line += kdbxmill::base64_encode(public_blob(key));
    if (!comment.empty()) {
        line += ' ';
        line += comment;
    }
    return line;
}

std::string fingerprint_sha256(ByteView blob)
{
    const auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(blob.data(), blob.size());
    const auto digest = hash->final();
    std::string text = kdbxmill::base64_encode(digest);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return "SHA256:" + text;
}

Result<PublicLine, KeyError> parse_public_key_line(std::string_view line)
{
    const std::string_view text = trimmed(line);
    std::size_t at = 0;
    const std::string_view algorithm = word(text, at);
    skip_blanks(text, at);
    const std::string_view encoded = word(text, at);
    skip_blanks(text, at);
    const auto blob = kdbxmill::base64_decode(encoded);
    if (!blob || encoded.empty())
        return fail(KeyError::of(KeyError::Kind::Base64));
    PublicKey key = TRY(decode_public_blob(*blob));
    if (algorithm_name(key) != algorithm)
        return fail(KeyError::of(KeyError::Kind::AlgorithmUnknown));
    return PublicLine{std::move(key), *blob, std::string(text.substr(at))};
}

}  // namespace tarnwick::ssh
