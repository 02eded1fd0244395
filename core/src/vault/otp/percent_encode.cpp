#include "vault/otp/percent_encode.hpp"

#include "text/url/percent_encode.hpp"

namespace tarnwick::vault {

namespace {

// Every byte but the unreserved ones: the controls and bytes from 0x7F up are in every set, the
// printable ASCII characters other than letters, digits and "-._~" are added.
constexpr url::EncodeSet all_but_unreserved = url::EncodeSet::c0_control().with(" !\"#$%&'()*+,/:;<=>?@[\\]^`{|}");

}  // namespace

std::string percent_encode(std::string_view text)
{
    return url::percent_encode(text, all_but_unreserved);
}

}  // namespace tarnwick::vault
