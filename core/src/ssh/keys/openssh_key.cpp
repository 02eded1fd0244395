/*
 * Reads, decrypts and writes the OpenSSH private-key container. Reading takes off the PEM layer
 * and walks the fields in order; an unenciphered section is parsed at once, while an enciphered
 * one is kept as bytes with its cipher name and derivation options. decrypt_private_key later
 * derives the key from those, opens the section and parses it with the same section reader.
 * Writing produces only the unenciphered form.
 */
#include "ssh/keys/openssh_key.hpp"

#include <botan/hash.h>

#include <algorithm>

#include "ssh/keys/openssh_cipher.hpp"
#include "ssh/keys/openssh_section.hpp"
#include "ssh/keys/pem.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;
using kdbxmill::SecretBytes;

namespace {

// The length is given because the closing zero byte belongs to the magic: 14 characters and the
// zero make 15. Without it the view would end before the zero.
constexpr std::string_view magic{"openssh-key-v1\0", 15};

// The salt is a view into the options it was read from, so those bytes must outlive this struct.
struct BcryptOptions {
    ByteView salt;
    std::uint32_t rounds = 0;
};

Result<BcryptOptions, KeyError> read_bcrypt_options(ByteView options)
{
    SshReader reader(options);
    BcryptOptions out;
    out.salt = TRY(reader.string());
    out.rounds = TRY(reader.u32());
    TRY(reader.finish());
    return out;
}

Result<void, KeyError> check_header(std::string_view cipher_name, std::string_view kdf, ByteView kdf_options)
{
    const OpensshCipher* cipher = find_openssh_cipher(cipher_name);
    if (!cipher)
        return fail(KeyError::of(KeyError::Kind::AlgorithmUnknown));
    // Without a cipher there must be no key derivation and no options either; a mixture is refused
    // as malformed.
    if (cipher->mode == OpensshCipher::Mode::None) {
        if (kdf != "none" || !kdf_options.empty())
            return fail(KeyError::of(KeyError::Kind::FormatEncoding));
        return {};
    }
    if (kdf != "bcrypt")
        return fail(KeyError::of(KeyError::Kind::AlgorithmUnknown));
    // The values are dropped here. Reading them makes malformed options fail when the key is
    // loaded, not first when it is decrypted.
    TRY(read_bcrypt_options(kdf_options));
    return {};
}

Result<SshPrivateKey, KeyError> read_key_structure(ByteView bytes)
{
    SshReader reader(bytes);
    const ByteView head = TRY(reader.take(magic.size()));
    if (!std::ranges::equal(head, text_bytes(magic)))
        return fail(KeyError::of(KeyError::Kind::FormatEncoding));
    const std::string_view cipher_name = TRY(reader.text());
    const std::string_view kdf = TRY(reader.text());
    const ByteView kdf_options = TRY(reader.string());
    TRY(check_header(cipher_name, kdf, kdf_options));
    // Exactly one key per file is accepted; any other count is a Length error.
    if (TRY(reader.u32()) != 1)
        return fail(KeyError::of(KeyError::Kind::Length));
    PublicKey outer = TRY(decode_public_blob(TRY(reader.string())));
    const ByteView section = TRY(reader.string());
    // The lookup cannot give null here, since check_header has already refused unknown names.
    const OpensshCipher& cipher = *find_openssh_cipher(cipher_name);
    if (cipher.mode == OpensshCipher::Mode::None) {
        TRY(reader.finish());
        return read_private_section(section, outer, cipher.block_size);
    }
    // The tag stands after the section's string and is not counted in its length. For CBC and CTR
    // it is zero bytes long.
    const ByteView tag = TRY(reader.take(cipher.tag_length));
    TRY(reader.finish());
    if (section.size() % cipher.block_size != 0)
        return fail(KeyError::of(KeyError::Kind::Length));
    // The fields are copied because the views point into the decoded PEM bytes, which
    // read_openssh_private_key frees when it returns.
    EncryptedPart part{std::string(cipher_name), std::string(kdf), Bytes(kdf_options.begin(), kdf_options.end()),
                       Bytes(section.begin(), section.end())};
    // Section and tag are joined into one run, the form open_private_section expects.
    part.sealed.insert(part.sealed.end(), tag.begin(), tag.end());
    return SshPrivateKey{std::move(outer), {}, std::move(part)};
}

// The first four digest bytes as a big-endian number: 01 02 03 04 gives 0x01020304. It depends on
// the public blob alone, so the same key gets the same number each time.
std::uint32_t check_number(const Bytes& blob)
{
    const auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(blob.data(), blob.size());
    const auto digest = hash->final();
    return std::uint32_t(digest[0]) << 24 | std::uint32_t(digest[1]) << 16 | std::uint32_t(digest[2]) << 8 |
           std::uint32_t(digest[3]);
}

}  // namespace

Result<SshPrivateKey, KeyError> read_openssh_private_key(std::string_view text)
{
    const SecretBytes bytes = TRY(pem_decode(text, openssh_pem_label));
    return read_key_structure(bytes.span());
}

Result<SshPrivateKey, KeyError> decrypt_private_key(const SshPrivateKey& key, ByteView passphrase)
{
    const auto* part = std::get_if<EncryptedPart>(&key.pair);
    if (!part)
        return fail(KeyError::of(KeyError::Kind::Decrypted));
    // This relies on the part naming a known cipher, which holds for keys that came through
    // read_key_structure.
    const OpensshCipher& cipher = *find_openssh_cipher(part->cipher);
    const BcryptOptions options = TRY(read_bcrypt_options(part->kdf_options));
    const SecretBytes key_and_iv = TRY(derive_cipher_key(cipher, passphrase, options.salt, options.rounds));
    const SecretBytes section = TRY(open_private_section(cipher, key_and_iv.span(), part->sealed));
    return read_private_section(section.span(), key.public_key, cipher.block_size);
}

Result<kdbxmill::SecretText, KeyError> write_openssh_private_key(const SshPrivateKey& key)
{
    const Bytes blob = public_blob(key.public_key);
    const SecretBytes section = TRY(write_private_section(key, check_number(blob)));
    // Besides section and blob there are 47 bytes: the magic 15, two "none" strings 16, and four
    // 32-bit numbers 16. The 64 cover them, so the buffer need not grow while it holds the private
    // key.
    SecretBytes out = SecretBytes::with_capacity(section.size() + blob.size() + 64);
    put_bytes(out, text_bytes(magic));
    put_text(out, "none");
    put_text(out, "none");
    // The zero is the length of the empty derivation options, and the one after it is the count of
    // keys.
    put_u32(out, 0);
    put_u32(out, 1);
    put_string(out, blob);
    put_string(out, section.span());
    return pem_encode(out.span(), openssh_pem_label, 70);
}

}  // namespace tarnwick::ssh
