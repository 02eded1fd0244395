#pragma once
// The KeePassXC-Browser protocol's numbered errors. Their texts are the protocol's own, sent to
// the extension as they stand; they never mix with the program's display texts.

#include <cstdint>
#include <string_view>

namespace tarnwick::browser {

enum class BrowserError : std::uint8_t {
    DatabaseNotOpened = 1,
    DatabaseHashNotAvailable = 2,
    ClientPublicKeyNotReceived = 3,
    CannotDecryptMessage = 4,
    TimeoutOrNotConnected = 5,
    ActionCancelledOrDenied = 6,
    MessageEncryptionFailed = 7,
    AssociationFailed = 8,
    KeyChangeFailed = 9,
    EncryptionKeyUnrecognized = 10,
    NoSavedDatabasesFound = 11,
    IncorrectAction = 12,
    EmptyMessageReceived = 13,
    NoUrlProvided = 14,
    NoLoginsFound = 15,
    NoGroupsFound = 16,
    CannotCreateNewGroup = 17,
    NoValidUuidProvided = 18,
    InvalidCredentials = 19,
    EmptyCredentials = 20,
    CredentialExcluded = 21,
    PasskeysRequestCanceled = 22,
    InvalidUserVerification = 23,
    EmptyPublicKey = 24,
    InvalidUrlProvided = 25,
    OriginNotAllowed = 26,
    InvalidEffectiveDomain = 27,
    OriginAndRpIdMismatch = 28,
    NoSupportedAlgorithms = 29,
    WaitForTimer = 30,
    UnknownPasskeysError = 31,
    ChallengeTooShort = 32,
    UserIdLengthMismatch = 33,
    ReferencesRefused = 34,
};

inline constexpr std::uint8_t browser_error_count = 34;

// The code's text; the empty text for the codes that have none.
std::string_view browser_error_text(BrowserError error);
inline std::uint8_t browser_error_code(BrowserError error) { return static_cast<std::uint8_t>(error); }

}  // namespace tarnwick::browser
