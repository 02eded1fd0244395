/*
 * Tests the texts that sync errors show and the tags that code can branch on. A SyncError holds
 * one of several variants, and message() composes its text from the variant's fields; for a
 * server's answer that includes the status number with its phrase. read_if_present is tested here
 * as well, as it reports file errors through the same type.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.hpp"
#include "sync/sync_error.hpp"

namespace tarnwick::sync {
namespace {

struct DisplayCase {
    SyncError error;
    SyncError::Tag tag;
    std::string text;
};

TEST(SyncError, EachVariantKeepsItsTagAndShowsItsText)
{
    // The inner braces pick the variant and the outer ones wrap it in a SyncError; Io goes through
    // the io function instead. Its text is the system's own, without a prefix such as Config or
    // Http have.
    const DisplayCase cases[] = {
        {{SyncError::Config{"the address names a folder"}}, SyncError::Tag::Config,
         "sync config: the address names a folder"},
        {{SyncError::TooLarge{"Passwords.kdbx", 268435457}}, SyncError::Tag::TooLarge,
         "Passwords.kdbx is 268435457 bytes, more than this app downloads"},
        {SyncError::io(kdbxmill::IoError::from_errno(ENOENT)), SyncError::Tag::Io,
         "No such file or directory (os error 2)"},
        {{SyncError::Http{"timed out"}}, SyncError::Tag::Http, "http: timed out"},
        {{SyncError::Webdav{404, "https://dav.example/P.kdbx"}}, SyncError::Tag::Webdav,
         "webdav: 404 Not Found for https://dav.example/P.kdbx"},
        {{SyncError::Webdav{412, "x"}}, SyncError::Tag::Webdav, "webdav: 412 Precondition Failed for x"},
        {{SyncError::Webdav{599, "x"}}, SyncError::Tag::Webdav, "webdav: 599 <unknown status code> for x"},
        {{SyncError::Listing{"bad XML"}}, SyncError::Tag::Listing, "folder listing: bad XML"},
        {{SyncError::NoVersion{"https://dav.example/P.kdbx"}}, SyncError::Tag::NoVersion,
         "webdav response has neither etag nor last-modified for https://dav.example/P.kdbx"},
        {{SyncError::State{"there is no changed-password copy waiting"}}, SyncError::Tag::State,
         "sync state: there is no changed-password copy waiting"},
        {{SyncError::Merge{"cycle"}}, SyncError::Tag::Merge, "merge: cycle"},
        {{SyncError::Unavailable{"it is locked"}}, SyncError::Tag::Unavailable,
         "the database is not available: it is locked"},
        {{SyncError::Watcher{"inotify failed"}}, SyncError::Tag::Watcher, "file watcher: inotify failed"},
        {{SyncError::NotDatabase{"the server's copy https://dav.example/P.kdbx"}}, SyncError::Tag::NotDatabase,
         "the server's copy https://dav.example/P.kdbx does not begin with a KDBX signature: it does not replace the "
         "database"},
    };
    for (const DisplayCase& c : cases) {
        EXPECT_EQ(c.error.tag(), c.tag) << c.text;
        EXPECT_EQ(c.error.message(), c.text);
    }
}

// A number without a registered phrase is still shown, so it is not lost from the message; 299
// falls back just like 0, although it lies in the success range.
TEST(SyncError, StatusCodesShowTheirRegisteredPhrase)
{
    EXPECT_EQ(status_text(207), "207 Multi-Status");
    EXPECT_EQ(status_text(423), "423 Locked");
    EXPECT_EQ(status_text(507), "507 Insufficient Storage");
    EXPECT_EQ(status_text(0), "0 <unknown status code>");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(KeyringError, ShowsTheKeyringsText)
{
    EXPECT_EQ(KeyringError{"the collection is locked"}.message(), "keyring: the collection is locked");
}

// Absence is a successful answer that holds nothing, so callers can tell a missing file from an
// unreadable one.
TEST(ReadIfPresent, AnswersBytesNothingOrTheError)
{
    const testing::TempDir dir;
    testing::write_file(dir / "db.kdbx", "abc");
    EXPECT_EQ(read_if_present(dir / "db.kdbx").value(), testing::bytes_of("abc"));
    EXPECT_EQ(read_if_present(dir / "missing.kdbx").value(), std::nullopt);

    // A directory exists but cannot be read as a file, so it must give an error and not pass for a
    // missing file.
    const auto of_directory = read_if_present(dir.path());
    ASSERT_FALSE(of_directory);
    EXPECT_EQ(of_directory.error().tag(), SyncError::Tag::Io);
    EXPECT_EQ(of_directory.error().message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tarnwick::sync
