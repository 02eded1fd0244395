#pragma once
// The serialised form of a VariantDictionary, and the typed lookups the KDF settings need.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "format/kdbx4/errors.hpp"
#include "format/variant_dictionary.hpp"
#include "util/result.hpp"

namespace kdbxmill {

Result<VariantDictionary, VariantDictionaryError> variant_dictionary_parse(std::span<const std::uint8_t> bytes);
// Entries in the dictionary's iteration order; readers look entries up by key.
void variant_dictionary_write(const VariantDictionary& dictionary, std::vector<std::uint8_t>& out);

// MissingKey when the key is absent, MistypedValue when it holds another type.
Result<std::uint32_t, VariantDictionaryError> variant_uint32(const VariantDictionary& dictionary, std::string_view key);
Result<std::uint64_t, VariantDictionaryError> variant_uint64(const VariantDictionary& dictionary, std::string_view key);
Result<std::span<const std::uint8_t>, VariantDictionaryError> variant_bytes(const VariantDictionary& dictionary,
                                                                            std::string_view key);

}  // namespace kdbxmill
