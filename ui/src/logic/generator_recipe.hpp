#pragma once
// The password generator's request, shared by the generator window and the entry editor: its
// record and its wire form.
#include "logic/json.hpp"

#include <cstdint>

namespace tarnwick::ui {

struct GeneratorRecipe {
    std::uint64_t length = 20;
    bool lower = true, upper = true, digits = true, symbols = false, exclude_ambiguous = false;
    bool operator==(const GeneratorRecipe&) const = default;
};
Json to_json(const GeneratorRecipe& recipe);
inline constexpr std::uint64_t max_password_length = 256;

}  // namespace tarnwick::ui
