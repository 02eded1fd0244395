/*
 * Implements the leaf readers that the templates in the header bottom out in, plus the error texts
 * they share. Each reader checks the JSON kind first and, on a mismatch, records a failure in the
 * DecodeError and leaves its output untouched. The first failure recorded wins, so callers test
 * the error once after decoding and discard the value if it is set.
 */
#include "logic/decode.hpp"

#include <cmath>

namespace tarnwick::ui {

std::string join_path(std::string_view base, std::string_view key)
{
    // At the top level there is no base, so the key stands alone without a leading dot.
    if (base.empty())
        return std::string(key);
    std::string out(base);
    out += '.';
    out += key;
    return out;
}

void expect_failure(DecodeError& err, std::string_view path, std::string_view want, const Json& got)
{
    std::string where = path.empty() ? std::string() : " at `" + std::string(path) + "`";
    err.fail("invalid type" + where + ": expected " + std::string(want) + ", found " +
             std::string(json_kind_name(got)));
}

void unknown_variant(DecodeError& err, std::string_view path, std::string_view tag, std::string_view value)
{
    err.fail("unknown variant `" + std::string(value) + "` of `" + join_path(path, tag) + "`");
}

void decode_value(const Json& j, std::string& out, std::string_view path, DecodeError& err)
{
    if (!j.is_string())
        return expect_failure(err, path, "a string", j);
    out = j.as_string();
}

void decode_value(const Json& j, bool& out, std::string_view path, DecodeError& err)
{
    if (!j.is_bool())
        return expect_failure(err, path, "a boolean", j);
    out = j.as_bool();
}

void decode_value(const Json& j, std::uint64_t& out, std::string_view path, DecodeError& err)
{
    // Comparing with the floor rejects fractions: 2.5 differs from 2, while 3.0 passes as 3.
    if (!j.is_number() || j.as_number() < 0 || j.as_number() != std::floor(j.as_number()))
        return expect_failure(err, path, "an unsigned whole number", j);
    out = static_cast<std::uint64_t>(j.as_number());
}

void decode_value(const Json& j, std::int64_t& out, std::string_view path, DecodeError& err)
{
    if (!j.is_number() || j.as_number() != std::floor(j.as_number()))
        return expect_failure(err, path, "a whole number", j);
    out = static_cast<std::int64_t>(j.as_number());
}

void decode_value(const Json& j, Json& out, std::string_view, DecodeError&)
{
    out = j;
}

// When the value is not an object, object_ stays null and the later reads do nothing, so one error
// is reported rather than one for every key.
Fields::Fields(const Json& j, std::string_view path, DecodeError& err) : path_(path), err_(err)
{
    if (j.is_object())
        object_ = &j;
    else
        expect_failure(err, path, "an object", j);
}

std::string read_tag(const Json& j, std::string_view tag, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    std::string value;
    f.req(tag, value);
    return value;
}

} // namespace tarnwick::ui
