/*
 * Chooses names for imported fields and attachments that do not clash within an entry. Both
 * functions count up from 2 until a name is free, but only the one for fields records its choice,
 * so a caller naming attachments must add the result to the set itself.
 */
#include "import/convert/import_names.hpp"

#include <array>

#include <fmt/format.h>

#include "util/utf8.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::imports {
namespace {

constexpr std::array<std::string_view, 3> claimed_prefixes = {"KPEX_", "KPXC_", "KP2A_"};

bool claimed(std::string_view name)
{
    if (vault::is_reserved_field(name) || name == "KeeAgent.settings")
        return true;
    // Each prefix has five characters, so a shorter name cannot match.
    if (name.size() < 5)
        return false;
    for (const std::string_view prefix : claimed_prefixes) {
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

}  // namespace

std::string import_field_name(NameSet& taken, std::string_view name)
{
    const std::string_view trimmed = kdbxmill::trim_white_space(name);
    std::string base = trimmed.empty() ? std::string("Field")
                       : claimed(trimmed) ? fmt::format("Field: {}", trimmed)
                                          : std::string(trimmed);
    // Numbers are added to the base, not to the last try: with "PIN" and "PIN 2" taken, the next
    // is "PIN 3".
    std::string chosen = base;
    for (std::size_t number = 2; taken.contains(chosen); ++number)
        chosen = fmt::format("{} {}", base, number);
    taken.insert(chosen);
    return chosen;
}

std::string unique_attachment_name(const NameSet& taken, std::string_view name)
{
    if (!taken.contains(name))
        return std::string(name);
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" becomes "a.tar (2).gz", while ".env" has no extension and becomes ".env (2)".
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;
    const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
    for (std::size_t number = 2;; ++number) {
        std::string candidate = fmt::format("{} ({}){}", stem, number, extension);
        if (!taken.contains(candidate))
            return candidate;
    }
}

}  // namespace tarnwick::imports
