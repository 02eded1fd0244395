/*
 * Builds XML text for the record and document tests, and implements the stream cipher that stands
 * behind their protected values. Values passed to protect share the cipher's running offset, so
 * they must be protected in the order in which a reader will decrypt them.
 */
#include "support/xml_support.hpp"

#include "support/test_constants.hpp"
#include "util/base64.hpp"

namespace kdbxmill::testing {

// The body is inserted as it is, without escaping, so that it can hold child elements.
std::string element(std::string_view name, std::string_view body, bool declare_xsi)
{
    std::string xml = "<" + std::string(name);
    if (declare_xsi)
        xml += " " + std::string(xsi_declaration);
    return xml + ">" + std::string(body) + "</" + std::string(name) + ">";
}

Result<SecretBytes, CryptographyError> RecordingCipher::encrypt(std::span<const std::uint8_t> data)
{
    // A refused call is neither recorded nor moves the offset. The count of calls therefore stays
    // at fail_at_, and later calls are refused as well until another number is set.
    if (calls_.size() == fail_at_)
        return fail(CryptographyError::InvalidLength);
    calls_.push_back({position_, data.size()});
    SecretBytes out(data);
    // Exclusive or undoes itself, which is why decrypt can call this method, provided it runs at
    // the same offset. The keystream begins 13, 180, 96 for offsets 0, 1 and 2.
    for (std::uint8_t& byte : out.span())
        byte ^= static_cast<std::uint8_t>((position_++ * 167 + 13) % 251);
    return out;
}

// Moves the stream forward by the length of the plaintext. The result is used unchecked, so the
// stream must not be set to refuse this call.
std::string protect(RecordingCipher& stream, std::string_view plaintext)
{
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size());
    return base64_encode(stream.encrypt(bytes)->span());
}

// `root_extra` lands inside Root but after the root group, where siblings of that group belong.
std::string document(std::string_view root_group_body, std::string_view meta_body, std::string_view root_extra)
{
    return "<KeePassFile><Meta>" + std::string(meta_body) + "</Meta><Root><Group>" + std::string(root_group_body) +
           "</Group>" + std::string(root_extra) + "</Root></KeePassFile>";
}

}  // namespace kdbxmill::testing
