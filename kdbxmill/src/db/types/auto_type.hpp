/*
 * Plain values for a switch, an optional default sequence and window-specific sequences, compared
 * member by member.
 */
#pragma once
// An entry's auto-type settings.

#include <optional>
#include <string>
#include <vector>

namespace kdbxmill {

struct AutoTypeAssociation {
    std::string window;
    std::string sequence;

    friend bool operator==(const AutoTypeAssociation&, const AutoTypeAssociation&) = default;
};

struct AutoType {
    bool enabled = false;
    bool data_transfer_obfuscation = false;
    std::optional<std::string> default_sequence;
    // Order counts in comparisons: the same associations rearranged compare unequal.
    std::vector<AutoTypeAssociation> associations;  // in document order

    friend bool operator==(const AutoType&, const AutoType&) = default;
};

}  // namespace kdbxmill
