/*
 * Checks the text that each kind of vault error shows, and how a failed open is turned into such
 * an error. A table pairs ready-made errors with their exact messages: some are a fixed sentence,
 * some put a prefix such as "save: " before an inner text, and some show the inner text alone.
 * Open errors come in through `from_open`, which keeps them with their own text, except that an
 * incorrect key becomes the same `WrongKey` that the table covers.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "vault/vault_error.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::IoError;

TEST(VaultError, ShowsEachVariantsText)
{
    using V = VaultError;
    // The system errors rely on Linux's numbers and wording, 2 for ENOENT and 13 for EACCES. The
    // last link holds the byte FF, which cannot occur in UTF-8; the message shows U+FFFD in its
    // place, the bytes EF BF BD, so the text stays valid UTF-8.
    const std::pair<VaultError, std::string> cases[] = {
        {{V::KeyRequired{}}, "a password or a key file is required"},
        {{V::WrongKey{}}, "wrong password or key file"},
        {{V::KeyFile{IoError::from_errno(ENOENT)}}, "key file: No such file or directory (os error 2)"},
        {{V::KeyNotKept{"A challenge-response key has no fixed composite key"}},
         "this database's key cannot be kept: A challenge-response key has no fixed composite key"},
        {{V::NotFound{}}, "not found"},
        {{V::NoField{"Password"}}, "entry has no field Password"},
        {{V::Message{"the new password is the same as the old one"}}, "the new password is the same as the old one"},
        {{V::Otp{"bad secret"}}, "one-time code: bad secret"},
        {{V::Save{kdbxmill::DatabaseSaveError::of(kdbxmill::DatabaseSaveError::Kind::UnsupportedVersion)}},
         "save: Unsupported database version"},
        {{V::Merge{"the copy is a different database (its root group differs)"}},
         "merge: the copy is a different database (its root group differs)"},
        {{V::Passkey{{PasskeyError::UnreadableKey{}}}},
         "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
        {{V::Passkey{{PasskeyError::NoAlgorithm{}}}}, "the site accepts none of ES256, EdDSA or RS256"},
        {{V::Passkey{{PasskeyError::Other{"no user"}}}}, "passkey: no user"},
        {{V::PasskeyExists{}}, "the site already has a passkey from this database"},
        {{V::PasswordRequired{}}, "a password is required"},
        {{V::BadName{"it is empty"}}, "that name cannot be a database's: it is empty"},
        {{V::ReadBackFailed{}}, "the new database could not be read back, so it was removed"},
        {{V::Link{"../real/P.kdbx"}}, "this path is a link to ../real/P.kdbx; open that file instead"},
        {{V::Link{"/d/P\xff.kdbx"}}, "this path is a link to /d/P\xEF\xBF\xBD.kdbx; open that file instead"},
        {V::io(IoError::from_errno(EACCES)), "Permission denied (os error 13)"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.message(), text);
}

TEST(VaultError, AnOpenErrorShowsItsOwnTextAndAWrongKeyBecomesWrongKey)
{
    // This failure has nothing to do with the key, so it stays an `Open` error and adds no prefix.
    const VaultError open = VaultError::from_open(
        kdbxmill::DatabaseOpenError::version({kdbxmill::VersionError::Kind::InvalidIdentifier}));
    EXPECT_TRUE(open.is<VaultError::Open>());
    EXPECT_EQ(open.message(), "Invalid KDBX identifier");

    // The wrong key lies two layers deep, a key error inside an open error, and is still
    // recognised.
    const VaultError wrong = VaultError::from_open(kdbxmill::DatabaseOpenError::key(
        kdbxmill::DatabaseKeyError::of(kdbxmill::DatabaseKeyError::Kind::IncorrectKey)));
    EXPECT_TRUE(wrong.is<VaultError::WrongKey>());
}

}  // namespace
}  // namespace tarnwick::vault
