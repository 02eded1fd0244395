#pragma once
// The typed dictionary of the KDBX 4 outer header (KDF parameters, public custom data).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kdbxmill {

// Alternatives in the order of their names; the type byte of each is in kType below.
struct VariantValue {
    enum class Type : std::uint8_t {
        UInt32 = 0x04,
        UInt64 = 0x05,
        Bool = 0x08,
        Int32 = 0x0C,
        Int64 = 0x0D,
        String = 0x18,
        ByteArray = 0x42,
    };
    using Storage = std::variant<std::uint32_t, std::uint64_t, bool, std::int32_t, std::int64_t,
                                 std::string, std::vector<std::uint8_t>>;

    Type type;
    Storage value;

    static VariantValue uint32(std::uint32_t v) { return {Type::UInt32, v}; }
    static VariantValue uint64(std::uint64_t v) { return {Type::UInt64, v}; }
    static VariantValue boolean(bool v) { return {Type::Bool, v}; }
    static VariantValue int32(std::int32_t v) { return {Type::Int32, v}; }
    static VariantValue int64(std::int64_t v) { return {Type::Int64, v}; }
    static VariantValue string(std::string v) { return {Type::String, std::move(v)}; }
    static VariantValue bytes(std::vector<std::uint8_t> v) { return {Type::ByteArray, std::move(v)}; }

    friend bool operator==(const VariantValue&, const VariantValue&) = default;
};

// Keys are unique; no order is kept.
using VariantDictionary = std::unordered_map<std::string, VariantValue>;

}  // namespace kdbxmill
