#include "vault/entry_totp.hpp"

#include <fmt/format.h>

#include "vault/uuid_text.hpp"

namespace tarnwick::vault {

namespace {

constexpr std::string_view otp_field = "otp";

EntryTotpError otp_error(OtpError error) { return EntryTotpError{EntryTotpError::Otp{std::move(error.text)}}; }

}  // namespace

std::string EntryTotpError::message() const
{
    struct Text {
        std::string operator()(const NotFound&) const { return "not found"; }
        std::string operator()(const NoField& e) const { return fmt::format("entry has no field {}", e.name); }
        std::string operator()(const Otp& e) const { return OtpError{e.text}.message(); }
    };
    return std::visit(Text{}, value);
}

kdbxmill::Result<OtpView, EntryTotpError> entry_totp(const kdbxmill::Database& db, std::string_view entry_id,
                                                     const system::Clock& clock)
{
    const auto uuid = parse_uuid_text(entry_id);
    const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
    if (!entry)
        return kdbxmill::fail(EntryTotpError{EntryTotpError::NotFound{}});
    const auto address = (*entry)->get(otp_field);
    if (!address)
        return kdbxmill::fail(EntryTotpError{EntryTotpError::NoField{std::string(otp_field)}});
    const OtpParameters parameters = TRY_WITH(read_otp_address(*address), otp_error);
    return TRY_WITH(totp_at(parameters, clock.now()), otp_error);
}

}  // namespace tarnwick::vault
