// Keyboard patterns: runs of keys each next to the one before, on the four built-in layouts,
// counting the changes of direction (turns) and the shifted characters.

#include <algorithm>
#include <string_view>

#include "strength/matching.hpp"

namespace tarnwick::strength {
namespace {

// A graph's keys by character, for the ASCII characters every graph is made of.
struct GraphIndex {
    Keyboard keyboard;
    std::array<const GraphKey*, 128> keys{};
};

const std::array<GraphIndex, 4>& graph_indexes()
{
    static const std::array<GraphIndex, 4> indexes = [] {
        std::array<GraphIndex, 4> built{};
        for (std::size_t g = 0; g < keyboard_graphs.size(); ++g) {
            built[g].keyboard = keyboard_graphs[g].keyboard;
            for (const GraphKey& key : keyboard_graphs[g].keys)
                built[g].keys[static_cast<unsigned char>(key.key) & 0x7F] = &key;
        }
        return built;
    }();
    return indexes;
}

bool is_shifted(char32_t c)
{
    constexpr std::u32string_view shifted = U"~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?";
    return shifted.find(c) != std::u32string_view::npos;
}

// Where c stands among a neighbour slot's characters, if it does.
std::optional<std::size_t> place_in(const char* slot, char32_t c)
{
    for (std::size_t k = 0; slot[k] != '\0'; ++k)
        if (static_cast<unsigned char>(slot[k]) == c)
            return k;
    return std::nullopt;
}

void patterns_on(TextView password, const GraphIndex& graph, std::vector<Match>& matches)
{
    const std::size_t n = password.size();
    const bool has_shift = graph.keyboard == Keyboard::Qwerty || graph.keyboard == Keyboard::Dvorak;
    std::size_t i = 0;
    while (i + 1 < n) {
        std::size_t j = i + 1;
        int last_direction = -1;
        int turns = 0;
        int shifted_count = has_shift && is_shifted(password[i]) ? 1 : 0;
        for (;;) {
            const char32_t previous = password[j - 1];
            const GraphKey* key = previous < 128 ? graph.keys[previous] : nullptr;
            bool found = false;
            if (j < n && key != nullptr) {
                for (int direction = 0; direction < key->slot_count; ++direction) {
                    const auto place = place_in(key->neighbours[direction], password[j]);
                    if (!place)
                        continue;
                    found = true;
                    // The second character of a slot is the key's shifted one.
                    if (*place == 1)
                        ++shifted_count;
                    // Every pattern starts with a turn.
                    if (last_direction != direction) {
                        ++turns;
                        last_direction = direction;
                    }
                    break;
                }
            }
            if (found) {
                ++j;
                continue;
            }
            if (j - i > 2) {
                Match match;
                match.pattern = Pattern::Spatial;
                match.i = i;
                match.j = j - 1;
                match.keyboard = graph.keyboard;
                match.turns = turns;
                match.shifted_count = shifted_count;
                matches.push_back(std::move(match));
            }
            i = j;
            break;
        }
    }
}

}  // namespace

std::vector<Match> spatial_match(TextView password)
{
    std::vector<Match> matches;
    for (const GraphIndex& graph : graph_indexes())
        patterns_on(password, graph, matches);
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
    return matches;
}

}  // namespace tarnwick::strength
