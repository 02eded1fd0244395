#include "ssh/keys/pem.hpp"

#include <string>

#include "util/base64.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;
using kdbxmill::SecretBytes;

namespace {

std::string marker(std::string_view kind, std::string_view label)
{
    std::string text = "-----";
    text += kind;
    text += ' ';
    text += label;
    text += "-----";
    return text;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

Result<SecretBytes, KeyError> pem_decode(std::string_view text, std::string_view label)
{
    const std::string begin = marker("BEGIN", label);
    const std::string end = marker("END", label);
    const std::size_t start = text.find(begin);
    if (start == std::string_view::npos)
        return fail(KeyError::of(KeyError::Kind::Pem));
    const std::size_t body_at = start + begin.size();
    const std::size_t stop = text.find(end, body_at);
    if (stop == std::string_view::npos)
        return fail(KeyError::of(KeyError::Kind::Pem));
    const std::string_view body = text.substr(body_at, stop - body_at);
    SecretBytes compact = SecretBytes::with_capacity(body.size());
    for (const char c : body)
        if (!is_space(c))
            compact.push_back(static_cast<std::uint8_t>(c));
    auto decoded = kdbxmill::base64_decode_secret(compact.view());
    if (!decoded)
        return fail(KeyError::of(KeyError::Kind::Base64));
    return std::move(*decoded);
}

kdbxmill::SecretText pem_encode(ByteView body, std::string_view label, std::size_t width)
{
    const std::size_t encoded = kdbxmill::base64_encoded_size(body.size());
    SecretBytes base64 = SecretBytes::with_capacity(encoded);
    kdbxmill::base64_encode_into(body, reinterpret_cast<char*>(base64.spare().data()));
    base64.commit(encoded);

    SecretBytes out = SecretBytes::with_capacity(encoded + encoded / width + 2 * label.size() + 40);
    out.extend(marker("BEGIN", label));
    out.push_back('\n');
    for (std::size_t at = 0; at < encoded; at += width) {
        out.extend(base64.view().substr(at, width));
        out.push_back('\n');
    }
    out.extend(marker("END", label));
    out.push_back('\n');
    return kdbxmill::SecretText(std::move(out));
}

}  // namespace tarnwick::ssh
