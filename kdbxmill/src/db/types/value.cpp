/*
 * Copies, reads and compares a field value according to which alternative its variant holds.
 */
#include "db/types/value.hpp"

namespace kdbxmill {

Value Value::clone() const
{
    if (const auto* secret = std::get_if<SecretText>(&value_))
        return Value(secret->clone());
    return Value(std::get<std::string>(value_));
}

std::string_view Value::text() const
{
    if (const auto* secret = std::get_if<SecretText>(&value_))
        return secret->view();
    // The view points into this object's own string, so it must not outlive it.
    return std::get<std::string>(value_);
}

bool operator==(const Value& a, const Value& b)
{
    return a.kind() == b.kind() && a.text() == b.text();
}

}  // namespace kdbxmill
