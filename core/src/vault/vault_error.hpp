#pragma once
// The one error of the vault operations. Its display text is the user's message; the variants
// are told apart by type, never by text.

#include <filesystem>
#include <string>
#include <variant>

#include "format/database_file.hpp"
#include "util/io_error.hpp"

namespace tarnwick::vault {

struct PasskeyError {
    struct UnreadableKey {};
    struct NoAlgorithm {};
    struct Other { std::string text; };
    std::variant<UnreadableKey, NoAlgorithm, Other> value;

    std::string message() const;
};

struct VaultError {
    struct KeyRequired {};
    struct WrongKey {};
    struct KeyFile { kdbxmill::IoError error; };
    // The composite key could not be computed: the key error's display text.
    struct KeyNotKept { std::string text; };
    struct Open { kdbxmill::DatabaseOpenError error; };
    struct NotFound {};
    struct NoField { std::string name; };
    // A ready sentence.
    struct Message { std::string text; };
    struct Otp { std::string text; };
    struct Save { kdbxmill::DatabaseSaveError error; };
    struct Merge { std::string text; };
    struct Passkey { PasskeyError error; };
    struct PasskeyExists {};
    struct PasswordRequired {};
    struct BadName { std::string reason; };
    struct ReadBackFailed {};
    // The opened path is a symbolic link; its target as stored in the link.
    struct Link { std::filesystem::path target; };
    struct Io { kdbxmill::IoError error; };

    std::variant<KeyRequired, WrongKey, KeyFile, KeyNotKept, Open, NotFound, NoField, Message, Otp, Save, Merge,
                 Passkey, PasskeyExists, PasswordRequired, BadName, ReadBackFailed, Link, Io>
        value;

    static VaultError io(kdbxmill::IoError error) { return VaultError{Io{std::move(error)}}; }
    // WrongKey for a key that does not fit, Open for every other failure to read the file.
    static VaultError from_open(kdbxmill::DatabaseOpenError error);
    static VaultError save(kdbxmill::DatabaseSaveError error) { return VaultError{Save{std::move(error)}}; }
    static VaultError key_not_kept(const kdbxmill::DatabaseKeyError& error) { return {KeyNotKept{error.message()}}; }

    template <class Variant>
    bool is() const { return std::holds_alternative<Variant>(value); }
    std::string message() const;
};

}  // namespace tarnwick::vault
