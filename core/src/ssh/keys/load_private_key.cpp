/*
 * Picks the reader for a private key by searching the whole text for a marker, after checking that
 * the bytes are UTF-8, and turns the OpenSSH reader's errors into display texts.
 */
#include "ssh/keys/load_private_key.hpp"

#include "ssh/keys/openssh_key.hpp"
#include "ssh/keys/pkcs1_key.hpp"
#include "util/utf8.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

Result<SshPrivateKey, std::string> load_private_key(ByteView bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!kdbxmill::is_valid_utf8(text))
        return fail(std::string(load_key_text::not_text));
    // A text holding an OpenSSH key goes to that reader alone, whatever else it holds.
    if (text.find("BEGIN OPENSSH PRIVATE KEY") != std::string_view::npos) {
        auto key = read_openssh_private_key(text);
        if (!key)
            return fail(key.error().message());
        return std::move(*key);
    }
    if (text.find("BEGIN RSA PRIVATE KEY") != std::string_view::npos) {
        // Checked before the PKCS#1 reader runs, so that an enciphered key gets the advice on
        // converting it. The old format marks such keys with a "Proc-Type: 4,ENCRYPTED" header.
        if (text.find("ENCRYPTED") != std::string_view::npos)
            return fail(std::string(load_key_text::old_encrypted_pem));
        return read_pkcs1_private_key(text);
    }
    return fail(std::string(load_key_text::unknown_format));
}

}  // namespace tarnwick::ssh
