/*
 * Signs and verifies through Botan, with library_key turning the three key kinds into one set of
 * signer arguments. Signing and verifying both go through it, so padding and format cannot drift
 * apart. Library exceptions end here: as error text when signing, as false when verifying.
 */
#include "passkey/sign.hpp"

#include <exception>

#include <botan/pubkey.h>

#include "passkey/botan_keys.hpp"

namespace tarnwick::passkey {

namespace {

// The library's private key object and the padding name its signer takes for each kind.
struct LibraryKey {
    // Filled for the two kinds whose library object is built on demand, and null for RSA, where
    // `key` borrows the object inside the PasskeyKey. That key must therefore outlive this struct.
    std::unique_ptr<Botan::Private_Key> owned;
    const Botan::Private_Key* key = nullptr;
    const char* padding = nullptr;
    Botan::Signature_Format format = Botan::IEEE_1363;
};

LibraryKey library_key(const PasskeyKey& key)
{
    if (const auto* es256 = std::get_if<Es256Key>(&key)) {
        LibraryKey out{ecdsa_key(*es256), nullptr, "EMSA1(SHA-256)", Botan::DER_SEQUENCE};
        // Moving the unique_ptr out with the struct leaves the pointee in place, so this pointer
        // stays valid after the return.
        out.key = out.owned.get();
        return out;
    }
    if (const auto* eddsa = std::get_if<EdDsaKey>(&key)) {
        LibraryKey out{ed25519_key(*eddsa), nullptr, "Pure"};
        out.key = out.owned.get();
        return out;
    }
    return LibraryKey{nullptr, std::get<Rs256Key>(key).key.get(), "EMSA3(SHA-256)"};
}

}  // namespace

kdbxmill::Result<std::vector<std::uint8_t>, std::string> passkey_sign(const PasskeyKey& key,
                                                                     std::span<const std::uint8_t> message)
{
    try {
        // Inside the try because building the key object can throw as well as signing.
        const LibraryKey library = library_key(key);
        Botan::PK_Signer signer(*library.key, blinding_random(), library.padding, library.format);
        return signer.sign_message(message.data(), message.size(), blinding_random());
    } catch (const std::exception& error) {
        return kdbxmill::fail(std::string(error.what()));
    }
}

bool passkey_signature_verifies(const PasskeyKey& key, std::span<const std::uint8_t> message,
                                std::span<const std::uint8_t> signature)
{
    // Ed25519 signatures are exactly 64 bytes, so another length is refused before a library key
    // is built.
    if (std::holds_alternative<EdDsaKey>(key) && signature.size() != 64)
        return false;
    try {
        const LibraryKey library = library_key(key);
        Botan::PK_Verifier verifier(*library.key, library.padding, library.format);
        return verifier.verify_message(message.data(), message.size(), signature.data(), signature.size());
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tarnwick::passkey
