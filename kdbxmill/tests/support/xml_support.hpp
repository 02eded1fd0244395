#pragma once
// Helpers for the suites of the XML document: reading a record from a small document, writing
// one, and a document builder whose protected values are encrypted in the order they are added.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/crypto/cipher.hpp"
#include "format/xml_db/record.hpp"

namespace kdbxmill::testing {

// The reading's fault, or "ok".
template <class R>
std::string fault_of(const xml_db::Record<R>& record, std::string_view xml)
{
    const auto result = record.read_document(xml);
    return result ? "ok" : result.error().message();
}

// The record read from the document; a fault fails the calling test.
template <class R>
R read_ok(const xml_db::Record<R>& record, std::string_view xml)
{
    auto result = record.read_document(xml);
    EXPECT_TRUE(result) << (result ? "" : result.error().message()) << "\nin: " << xml;
    return result ? std::move(*result) : R{};
}

template <class R>
std::string written(const xml_db::Record<R>& record, std::string_view name, const R& value)
{
    xml_db::XmlWriter out;
    record.write(out, name, value);
    auto bytes = std::move(out).finish();
    return bytes ? std::string(bytes->view()) : "fault: " + bytes.error().message();
}

// "<name>body</name>", the start tag declaring the namespace of `xsi:nil` when asked: the element
// every record suite wraps its bodies in.
std::string element(std::string_view name, std::string_view body, bool declare_xsi = false);

// An inner stream whose keystream byte at offset p is a fixed function of p, so that a value
// decrypted at any other offset than the one it was encrypted at comes out garbled. It records
// the offset and length of every call, and can be told to refuse its n-th call.
class RecordingCipher final : public Cipher {
public:
    struct Call {
        std::size_t offset;
        std::size_t length;
        friend bool operator==(const Call&, const Call&) = default;
    };

    Result<SecretBytes, CryptographyError> encrypt(std::span<const std::uint8_t> data) override;
    Result<SecretBytes, CryptographyError> decrypt(std::span<const std::uint8_t> data) override { return encrypt(data); }

    const std::vector<Call>& calls() const { return calls_; }
    std::size_t position() const { return position_; }
    // The call with this 0-based number fails with "Invalid Length".
    void fail_call(std::size_t number) { fail_at_ = number; }

private:
    std::size_t position_ = 0;
    std::vector<Call> calls_;
    std::size_t fail_at_ = static_cast<std::size_t>(-1);
};

// The base64 text of a protected value as a writer with this stream would store it next.
std::string protect(RecordingCipher& stream, std::string_view plaintext);

// A `KeePassFile` around a root group body and optional Meta body.
std::string document(std::string_view root_group_body, std::string_view meta_body = {},
                     std::string_view root_extra = {});

}  // namespace kdbxmill::testing
