/*
 * Gathers a password and a key file into one key object. Two small readers give a file on disk and
 * bytes in memory the same interface, so both go through the same reading function. The key is
 * moved into that read and comes back as its result, so a failed read yields an error and no
 * half-built key.
 */
#include "vault/open/key_source.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::vault {

namespace {

using kdbxmill::DatabaseKey;
using kdbxmill::IoError;
using kdbxmill::Result;

class FileReader final : public kdbxmill::ByteReader {
public:
    // Keeps references only: the file operations and the open file must outlive the reader.
    FileReader(const system::FileOps& ops, const system::File& file) : ops_(ops), file_(file) {}
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override { return ops_.read(file_, out); }

private:
    const system::FileOps& ops_;
    const system::File& file_;
};

class SpanReader final : public kdbxmill::ByteReader {
public:
    explicit SpanReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override
    {
        // Once the bytes have run out n is 0 on every further call, which is how the end shows.
        const std::size_t n = std::min(out.size(), rest_.size());
        std::memcpy(out.data(), rest_.data(), n);
        rest_ = rest_.subspan(n);
        return n;
    }

private:
    std::span<const std::uint8_t> rest_;
};

VaultError key_file_error(IoError error)
{
    return VaultError{VaultError::KeyFile{std::move(error)}};
}

}  // namespace

Result<DatabaseKey, VaultError> make_database_key(std::optional<std::string_view> password,
                                                  const KeyFileSource& key_file, const system::FileOps& ops)
{
    const bool has_password = password && !password->empty();
    // Tested before any file is opened. An empty password beside a key file passes, and the key is
    // then made without a password.
    if (!has_password && std::holds_alternative<KeyFileSource::None>(key_file.value()))
        return kdbxmill::fail(VaultError{VaultError::KeyRequired{}});
    DatabaseKey key;
    if (has_password)
        key.password = kdbxmill::SecretText(*password);
    if (const auto* source = std::get_if<KeyFileSource::Path>(&key_file.value())) {
        // Must be declared before the reader, which refers to it until the read is over.
        const system::File file = TRY_WITH(ops.open(source->path, O_RDONLY), key_file_error);
        FileReader reader(ops, file);
        return TRY_WITH(kdbxmill::read_to_secret_bytes(std::move(key), reader), key_file_error);
    }
    if (const auto* source = std::get_if<KeyFileSource::Bytes>(&key_file.value())) {
        SpanReader reader(source->bytes);
        return TRY_WITH(kdbxmill::read_to_secret_bytes(std::move(key), reader), key_file_error);
    }
    return key;
}

// Only the composite is filled in, so a vault given this key holds neither the password nor the
// key file's bytes.
DatabaseKey composite_only_key(const kdbxmill::SecretKey32& composite)
{
    DatabaseKey key;
    key.composite = composite;
    return key;
}

}  // namespace tarnwick::vault
