// entry_totp on a database in memory: the entry found by its id in each text form, the field
// read protected or plain, the clock read through the seam, and the vault's errors.

#include <gtest/gtest.h>

#include "db/types/database.hpp"
#include "support/manual_clock.hpp"
#include "support/sample_database.hpp"
#include "vault/otp/entry_totp.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Value;

// Names the digits but no period, so the 30 seconds the tests expect are the default.
constexpr std::string_view address = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";

// Three entries in the root group that differ only in how they hold the address: in a plain otp
// field, in a protected one, and under the name OTP. The last must count as having no otp field,
// because names match by case.
struct Fixture {
    kdbxmill::Database db{kdbxmill::testing::config_with(), kdbxmill::GroupId::new_v4(), kdbxmill::system_clock()};
    kdbxmill::EntryId with_otp;
    kdbxmill::EntryId protected_otp;
    kdbxmill::EntryId without_otp;

    Fixture()
    {
        with_otp = db.root_group_mut().add_entry().id();
        db.entry_mut(with_otp).value()->fields.emplace("otp", Value::make_unprotected(std::string(address)));
        protected_otp = db.root_group_mut().add_entry().id();
        db.entry_mut(protected_otp).value()->fields.emplace(
            "otp", Value::make_protected(kdbxmill::SecretText(address)));
        without_otp = db.root_group_mut().add_entry().id();
        db.entry_mut(without_otp).value()->fields.emplace("OTP", Value::make_unprotected(std::string(address)));
    }
};

// 1111111111 is one second into its 30-second step (37037037 * 30 = 1111111110), which leaves 29.
// Advancing by 29 lands exactly on the next step, where a full 30 seconds remain and not 0.
TEST(EntryTotp, CodeAtTheClocksTime)
{
    Fixture f;
    testing::ManualClock clock(1111111111);
    EXPECT_EQ(entry_totp(f.db, f.with_otp.to_string(), clock), (OtpView{"14050471", 29, 30}));
    EXPECT_EQ(entry_totp(f.db, f.protected_otp.to_string(), clock), (OtpView{"14050471", 29, 30}));
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(entry_totp(f.db, f.with_otp.to_string(), clock)->seconds_left, 30u);
}

// Hyphenated, upper case, without hyphens, in braces and as a URN, the id must lead to the same
// entry and so to the same code.
TEST(EntryTotp, IdIsReadInEveryForm)
{
    Fixture f;
    testing::ManualClock clock(59);
    const std::string id = f.with_otp.to_string();
    std::string upper = id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string plain = id;
    std::erase(plain, '-');
    for (const std::string& form : {id, upper, plain, "{" + id + "}", "urn:uuid:" + id})
        EXPECT_EQ(entry_totp(f.db, form, clock)->code, "94287082") << form;
}

TEST(EntryTotp, ABareBase32SecretGivesTheCodeOfTheDefaultAddress)
{
    Fixture f;
    testing::ManualClock clock(59);
    const std::string id = f.with_otp.to_string();
    f.db.entry_mut(f.with_otp).value()->fields.at("otp") =
        Value::make_unprotected("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=SHA1&digits=6&period=30");
    const OtpView expected = MUST(entry_totp(f.db, id, clock));
    // The second form is the same secret in lower case with spaces, a hyphen and padding, all of
    // which must be ignored. Both are stored protected, while the full address they are compared
    // with was plain.
    for (const std::string_view bare : {"JBFHX9CSUMMI2IFV", " jbsw y3dp-ehpk 3pxp== "}) {
        f.db.entry_mut(f.with_otp).value()->fields.at("otp") = Value::make_protected(kdbxmill::SecretText(bare));
        EXPECT_EQ(MUST(entry_totp(f.db, id, clock)), expected) << bare;
    }
    EXPECT_EQ(expected.period, 30u);
    EXPECT_EQ(expected.code.size(), 6u);
}

TEST(EntryTotp, RefusalsInTheVaultsWords)
{
    Fixture f;
    testing::ManualClock clock(59);
    const std::string id = f.with_otp.to_string();
    std::string short_plain = id;
    std::erase(short_plain, '-');
    short_plain.pop_back();
    // In order: one digit short, the first digit missing, the wrong brackets, a URN of the right
    // length with its hyphens shifted, an unknown prefix, an x in place of the first hyphen, a
    // well-formed id that no entry has, and empty text. A malformed id is thus answered just like
    // an unknown one.
    const std::string bad_forms[] = {
        short_plain, id.substr(1), "[" + id + "]", "urn:uuid:" + id.substr(1) + "x", "uuid:" + id,
        id.substr(0, 8) + "x" + id.substr(9), kdbxmill::EntryId::new_v4().to_string(), "",
    };
    for (const std::string& form : bad_forms) {
        const auto result = entry_totp(f.db, form, clock);
        ASSERT_FALSE(result.has_value()) << form;
        EXPECT_TRUE(result.error().is<VaultError::NotFound>()) << form;
        EXPECT_EQ(result.error().message(), "not found") << form;
    }
    const auto no_field = entry_totp(f.db, f.without_otp.to_string(), clock);
    ASSERT_TRUE(no_field.error().is<VaultError::NoField>());
    EXPECT_EQ(no_field.error().message(), "entry has no field otp");

    // Text that is not taken as a bare secret is parsed as an address, and without a scheme it
    // fails there; hence a message about URLs.
    f.db.entry_mut(f.with_otp).value()->fields.at("otp") = Value::make_unprotected("not a secret at all");
    const auto otp = entry_totp(f.db, id, clock);
    ASSERT_TRUE(otp.error().is<VaultError::Otp>());
    EXPECT_EQ(otp.error().message(), "one-time code: relative URL without a base");
    // Base32 letters alone do not make a bare secret: this text of ten is still read as an
    // address.
    f.db.entry_mut(f.with_otp).value()->fields.at("otp") = Value::make_unprotected("JBSWY3DPEH");
    EXPECT_EQ(entry_totp(f.db, id, clock).error().message(), "one-time code: relative URL without a base");
    // Twenty is the first count past the limit.
    f.db.entry_mut(f.with_otp).value()->fields.at("otp") = Value::make_unprotected("otpauth:?secret=A&digits=20");
    EXPECT_EQ(entry_totp(f.db, id, clock).error().message(), "one-time code: at most 19 digits");
    f.db.entry_mut(f.with_otp).value()->fields.at("otp") = Value::make_unprotected("otpauth:?secret=A&period=0");
    EXPECT_EQ(entry_totp(f.db, id, clock).error().message(), "one-time code: the period must be at least 1 second");

    // A time before 1970 is refused with an error. The protected entry is used because the plain
    // one now holds the address with the period of 0, which would fail for its own reason.
    testing::ManualClock before_1970(-30);
    EXPECT_EQ(entry_totp(f.db, f.protected_otp.to_string(), before_1970).error().message(),
              "one-time code: second time provided was later than self");
}

}  // namespace
}  // namespace tarnwick::vault
