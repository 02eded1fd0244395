#pragma once
// The error of the SSH key library: reading and writing key blobs, key lines, private-key files
// and signatures. Its text is what a key row's problem or a command's error shows.

#include <cstddef>
#include <string>

namespace tarnwick::ssh {

struct KeyError {
    enum class Kind {
        AlgorithmUnknown,   // an algorithm, curve, cipher or key derivation this library does not know
        FormatEncoding,     // bytes that do not have the shape their format prescribes
        Length,             // a length field beyond the bytes, or a count that is not allowed
        TrailingData,       // bytes left over after the last field
        CharacterEncoding,  // a text field that is not UTF-8
        Base64,
        Pem,
        Crypto,             // a key that does not decrypt or whose parts do not fit together
        PublicKey,          // the public key beside a private key is not that key's
        Encrypted,          // the operation needs the decrypted key
        Decrypted,          // the key is not encrypted
    };
    Kind kind;
    std::size_t remaining = 0;  // TrailingData: how many bytes were left

    static KeyError of(Kind kind) { return KeyError{kind, 0}; }
    static KeyError trailing(std::size_t remaining) { return KeyError{Kind::TrailingData, remaining}; }

    std::string message() const;
    friend bool operator==(const KeyError&, const KeyError&) = default;
};

}  // namespace tarnwick::ssh
