/*
 * Checks how a password and a key file become the composite key of a KDBX database, and how the
 * secrets behind it are copied, wiped and read in. Small helpers build keys and turn results into
 * hex, so that each test compares against fixed digests or against a second route to the same
 * bytes. Key file contents go through one element function, whose result is then hashed into the
 * composite. The wipe test shares a file-level list with a release observer, which has to be
 * installed before the key exists and removed after it is gone. A scripted reader stands in for a
 * file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

#include "format/keys/database_key.hpp"
#include "format/crypto/digest.hpp"
#include "format/keys/key_clone.hpp"
#include "format/keys/key_file.hpp"
#include "support/bytes.hpp"

namespace kdbxmill {
namespace {

using testing::bytes_of;
using testing::hex;
using testing::to_hex;

const char* const raw_key_hex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";

// An absent argument leaves the field unset, which differs from an empty one: key_with("",
// std::nullopt) has a password component and yields a composite, whereas a default key yields an
// error.
DatabaseKey key_with(std::optional<std::string_view> password, std::optional<std::vector<std::uint8_t>> keyfile)
{
    DatabaseKey key;
    if (password)
        key.password = SecretText(*password);
    if (keyfile)
        key.keyfile = SecretBytes(*keyfile);
    return key;
}

std::string composite_hex(const DatabaseKey& key)
{
    auto composite = key.composite_key();
    // The streamed error text is evaluated only if the expectation fails, so error() is not called
    // on a successful result. After a failure the helper returns an empty string, which lets the
    // caller's test carry on.
    EXPECT_TRUE(composite.has_value()) << composite.error().message();
    return composite ? to_hex(composite->span()) : "";
}

std::vector<std::uint8_t> sha256_of(std::string_view text)
{
    const auto digest = sha256_slices({bytes_of(text)});
    return {digest.span().begin(), digest.span().end()};
}

std::string element_hex(std::string_view contents)
{
    return to_hex(key_file_element(bytes_of(contents)).span());
}

// Each component is first reduced to an element, and the elements are then hashed together in
// order. A lone element is hashed as well, so the composite for the raw key file differs from its
// 32 bytes, and the empty password gives the SHA-256 of the SHA-256 of no input.
TEST(CompositeKey, PasswordKeyFileAndBoth)
{
    const auto raw = hex(raw_key_hex);
    EXPECT_EQ(composite_hex(key_with("password", std::nullopt)),
              "73641c99f7719f57d8f4beb11a303afcd190243a51ced8782ca6d3dbe014d146");
    EXPECT_EQ(composite_hex(key_with(std::nullopt, raw)),
              "00e988677eecf94c0bb9233371c7c0d6f4db8ebdcdecb7c5ebaa666f17249227");
    // The password element comes first; the other order would give 0387ff85….
    EXPECT_EQ(composite_hex(key_with("password", raw)),
              "c19891d0993e324dc4df46fe856790549a8ce39967c2988fe090e2ccfa0c5c0f");
    EXPECT_EQ(composite_hex(key_with("", std::nullopt)),
              "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
}

// A key file holding 64 hex digits in either case, or a 2.0 XML file with the digits in spaced
// groups over two lines, must decode to the same 32 bytes as the raw key and so give the same
// composite.
TEST(CompositeKey, OneKeyInThreeFileForms)
{
    const std::string lower = raw_key_hex;
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeyFile>\n <Meta>\n  <Version>2.0</Version>\n"
                            " </Meta>\n <Key>\n  <Data Hash=\"00000000\">\n   A0A1A2A3 A4A5A6A7 A8A9AAAB ACADAEAF\n"
                            "   B0B1B2B3 B4B5B6B7 B8B9BABB BCBDBEBF\n  </Data>\n </Key>\n</KeyFile>\n";
    const std::string expected = composite_hex(key_with(std::nullopt, hex(raw_key_hex)));
    for (const auto& form : {lower, upper, xml})
        EXPECT_EQ(composite_hex(key_with(std::nullopt, bytes_of(form))), expected) << form;
}

TEST(CompositeKey, StoredCompositeStandsAlone)
{
    const auto stored = hex(raw_key_hex);
    DatabaseKey key;
    // first<32>() makes a span of fixed size and needs at least 32 bytes behind it; the 64 hex
    // digits decode to exactly that many.
    key.composite = SecretKey32(std::span(stored).first<32>());
    // A stored composite comes back unchanged, with no further hashing. key_elements() takes no
    // account of it, so the same key still counts as having no components there.
    EXPECT_EQ(composite_hex(key), raw_key_hex);
    EXPECT_EQ(key.key_elements().error().message(), "The key contains no components");

    // Even an empty password is a component, so it is enough to conflict with the stored
    // composite. key_elements() still succeeds and returns one element, the SHA-256 of empty
    // input.
    key.password = SecretText("");
    EXPECT_EQ(key.composite_key().error().message(),
              "A composite key stands in for a password and keyfile; it cannot be combined with them");
    const auto elements = key.key_elements().value();
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(to_hex(elements[0].span()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A fresh key is used because the earlier one now has a password; here the key file alone must
    // cause the conflict.
    DatabaseKey with_file;
    with_file.composite = key.composite;
    with_file.keyfile = SecretBytes(std::string_view("x"));
    EXPECT_EQ(with_file.composite_key().error().kind, DatabaseKeyError::Kind::CompositeCombined);
}

TEST(CompositeKey, NoComponents)
{
    EXPECT_EQ(DatabaseKey().composite_key().error().message(), "The key contains no components");
}

TEST(DatabaseKeyError, Texts)
{
    using Kind = DatabaseKeyError::Kind;
    EXPECT_EQ(DatabaseKeyError::of(Kind::IncorrectKey).message(), "Incorrect key");
    EXPECT_EQ(DatabaseKeyError::io(IoError::from_errno(ENOENT)).message(),
              "I/O error reading keyfile: No such file or directory (os error 2)");
    EXPECT_EQ(DatabaseKeyError::xml("bad").message(), "XML error reading keyfile: bad");
    EXPECT_EQ(DatabaseKeyError::of(Kind::InvalidKeyFile).message(), "Invalid keyfile format");
    EXPECT_EQ(DatabaseKeyError::of(Kind::ChallengeResponse).message(),
              "A challenge-response key has no fixed composite key");
}

// Length and content pick the form: 64 characters that are all hex digits are decoded, 32 bytes
// are used directly, and other plain contents are replaced by their SHA-256. Changing one digit to
// 'g' keeps the length at 64 but moves the file from the first rule to the last.
TEST(KeyFile, RawForms)
{
    const std::string hex64 = raw_key_hex;
    std::string not_hex = hex64;
    not_hex[17] = 'g';
    const std::string raw32(32, '\x07');
    struct Case {
        const char* what;
        std::string contents;
        std::string element;
    };
    const Case cases[] = {
        {"64 hex digits", hex64, raw_key_hex},
        {"64 with a non-hex character is hashed", not_hex, to_hex(sha256_of(not_hex))},
        {"32 bytes as they are", raw32, to_hex(bytes_of(raw32))},
        {"empty file hashed", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"anything else hashed", "some text", to_hex(sha256_of("some text"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(element_hex(c.contents), c.element) << c.what;
}

// Either part may be empty or hold several elements, so a case can leave out Meta or repeat Data
// while the outer KeyFile and Key stay the same.
std::string xml_key(std::string_view version_part, std::string_view data_part)
{
    return "<KeyFile>" + std::string(version_part) + "<Key>" + std::string(data_part) + "</Key></KeyFile>";
}

// A version of exactly "2.0" selects hex, and another or missing version selects base64. If the
// Data text does not decode, its own bytes become the element; if the XML is malformed or gives no
// Data text, the whole file is hashed instead.
TEST(KeyFile, XmlForms)
{
    const std::string v2 = "<Meta><Version>2.0</Version></Meta>";
    const std::string v1 = "<Meta><Version>1.0</Version></Meta>";
    const std::string base64 = "oKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr8=";  // the raw key
    struct Case {
        const char* what;
        std::string contents;
        std::string element;
    };
    // The text "abcd" is valid in both encodings, so the result shows which was chosen: hex gives
    // the two bytes ab cd, base64 the three bytes 69 b7 1d. Comments and references split text
    // into runs, and a later run replaces an earlier one, hence "2222". White space is dropped
    // before hex decoding, but a line break inside base64 makes decoding fail and the text is
    // kept, with CRLF already reduced to LF.
    const Case cases[] = {
        {"2.0 hex", xml_key(v2, "<Data>A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF</Data>"), raw_key_hex},
        {"2.0 hex of another length", xml_key(v2, "<Data> 0a0B\r\n\t0c </Data>"), "0a0b0c"},
        {"2.0 odd digit count keeps the text", xml_key(v2, "<Data> abc</Data>"), to_hex(bytes_of(" abc"))},
        {"2.0 trims Unicode white space", xml_key(v2, "<Data>\u00a0abcd\u3000</Data>"), "abcd"},
        {"1.0 base64", xml_key(v1, "<Data>" + base64 + "</Data>"), raw_key_hex},
        {"no Meta base64", xml_key("", "<Data>" + base64 + "</Data>"), raw_key_hex},
        {"wrapped base64 keeps the text", xml_key(v1, "<Data>oKGio6Sl\nYWFh</Data>"), to_hex(bytes_of("oKGio6Sl\nYWFh"))},
        {"version with a space is base64", xml_key("<Meta><Version> 2.0</Version></Meta>", "<Data>abcd</Data>"), "69b71d"},
        {"version 2.00 is base64", xml_key("<Meta><Version>2.00</Version></Meta>", "<Data>abcd</Data>"), "69b71d"},
        {"last text run counts", xml_key(v2, "<Data>1111<!-- c -->2222</Data>"), "2222"},
        {"references are skipped", xml_key(v2, "<Data>1111&#x41;2222</Data>"), "2222"},
        {"declared entities are skipped, not expanded",
         "<!DOCTYPE KeyFile [<!ENTITY e \"9999\">]>" + xml_key(v2, "<Data>1111&e;2222</Data>"), "2222"},
        {"last Data element counts", xml_key(v2, "<Data>1111</Data><Data>3333</Data>"), "3333"},
        {"namespace prefix is part of the name", "<k:KeyFile><Key><Data>abcd</Data></Key></k:KeyFile>",
         to_hex(sha256_of("<k:KeyFile><Key><Data>abcd</Data></Key></k:KeyFile>"))},
        {"CDATA is not seen", xml_key(v2, "<Data><![CDATA[abcd]]></Data>"), to_hex(sha256_of(xml_key(v2, "<Data><![CDATA[abcd]]></Data>")))},
        {"well-formed without data", "<KeyFile><Key/></KeyFile>", to_hex(sha256_of("<KeyFile><Key/></KeyFile>"))},
        {"malformed after the data", xml_key(v2, "<Data>abcd</Data>") + "<", to_hex(sha256_of(xml_key(v2, "<Data>abcd</Data>") + "<"))},
        {"CRLF normalised before decoding", xml_key(v1, "<Data>YW\r\nFh</Data>"), to_hex(bytes_of("YW\nFh"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(element_hex(c.contents), c.element) << c.what;
}

// Kept at namespace scope because the observer lambda captures nothing and needs somewhere to
// record addresses.
std::vector<const std::uint8_t*> released;

TEST(DatabaseKey, CloneCopiesEverySecretIntoNewBuffers)
{
    DatabaseKey key;
    key.password = SecretText("pw");
    key.keyfile = SecretBytes(std::string_view("file"));
    const DatabaseKey copy = clone_key(key);
    EXPECT_EQ(copy.password->view(), "pw");
    // Equal contents at different addresses show that the clone owns its own buffer, so wiping one
    // key leaves the other intact.
    EXPECT_NE(copy.password->view().data(), key.password->view().data());
    EXPECT_EQ(copy.keyfile->view(), "file");
    EXPECT_NE(copy.keyfile->view().data(), key.keyfile->view().data());
    EXPECT_FALSE(copy.composite);
    EXPECT_EQ(copy.composite_key().value(), key.composite_key().value());

    DatabaseKey stored;
    stored.composite = key.composite_key().value();
    const DatabaseKey stored_copy = clone_key(stored);
    EXPECT_FALSE(stored_copy.password);
    EXPECT_FALSE(stored_copy.keyfile);
    EXPECT_EQ(stored_copy.composite_key().value(), key.composite_key().value());
}

TEST(DatabaseKey, DropWipesPasswordThenKeyFile)
{
    released.clear();
    // The observer is installed before the key is built, so a buffer released by a temporary along
    // the way would also be recorded. The check covers the full capacity, not just the bytes in
    // use.
    secret_testing::set_release_observer([](const std::uint8_t* block, std::size_t capacity) {
        EXPECT_TRUE(std::all_of(block, block + capacity, [](std::uint8_t b) { return b == 0; }));
        released.push_back(block);
    });
    const std::uint8_t* password_block;
    const std::uint8_t* keyfile_block;
    {
        auto key = key_with("secret", bytes_of("key file"));
        key.composite = SecretKey32();
        // The addresses must be taken while the key is alive; after the scope ends they serve only
        // for comparison with the recorded ones.
        password_block = key.password->bytes().data();
        keyfile_block = key.keyfile->data();
    }
    // Removed before the ASSERT below, which leaves the test on failure and would otherwise keep
    // the observer active for later tests.
    secret_testing::set_release_observer(nullptr);
    // Two releases are expected although three fields were set: the composite does not reach the
    // observer, and moving the secrets into the key releases nothing extra.
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0], password_block);
    EXPECT_EQ(released[1], keyfile_block);
}

// Delivers its chunks one read at a time; an error chunk fails that read.
class ScriptedFileReader final : public ByteReader {
public:
    // When error is set, the bytes of the step are ignored.
    struct Step {
        std::vector<std::uint8_t> bytes;
        std::optional<IoError> error;
    };
    explicit ScriptedFileReader(std::deque<Step> steps) : steps_(std::move(steps)) {}

    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override
    {
        // Zero bytes means end of input, and every read after the script runs out returns it
        // again.
        if (steps_.empty())
            return 0;
        // The step is moved out first, since pop_front() destroys the element at the front.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        if (step.error)
            return fail(*step.error);
        EXPECT_LE(step.bytes.size(), out.size());
        std::copy(step.bytes.begin(), step.bytes.end(), out.begin());
        return step.bytes.size();
    }

private:
    std::deque<Step> steps_;
};

TEST(ReadToSecretBytes, KeyFileFromReader)
{
    // The interrupted read between the two chunks must be retried without losing data: 8192 + 100
    // = 8292 bytes. Offsets 8190 and 8191 hold the last two 'a' bytes, so four characters from
    // there read "aabb" across the join.
    ScriptedFileReader reader({{std::vector<std::uint8_t>(8192, 'a'), {}},
                               {{}, IoError{EINTR, true, "Interrupted system call (os error 4)"}},
                               {std::vector<std::uint8_t>(100, 'b'), {}}});
    auto key = read_to_secret_bytes(key_with("pw", std::nullopt), reader).value();
    ASSERT_TRUE(key.keyfile.has_value());
    EXPECT_EQ(key.keyfile->size(), 8292u);
    EXPECT_EQ(key.keyfile->view().substr(8190, 4), "aabb");
    EXPECT_EQ(key.password->view(), "pw");

    ScriptedFileReader empty({});
    EXPECT_TRUE(read_to_secret_bytes(DatabaseKey(), empty).value().keyfile->empty());

    // An error that is not an interruption fails the whole call, even though three bytes had
    // already arrived.
    ScriptedFileReader broken({{bytes_of("abc"), {}}, {{}, IoError::from_errno(EIO)}});
    auto failed = read_to_secret_bytes(DatabaseKey(), broken);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "Input/output error (os error 5)");
}

}  // namespace
}  // namespace kdbxmill
