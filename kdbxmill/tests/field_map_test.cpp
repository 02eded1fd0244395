/*
 * Checks FieldMap against a std::map that receives the same changes. The long test draws random
 * operations, applies each to both containers and compares them after it, so a failure stops the
 * run at the first step where the two part. Two shorter tests use chosen data: batches whose names
 * fall before, between or on the map's own, and maps filled in different orders that must compare
 * equal. The texts given to values say which step or batch position wrote them, which is how a
 * stale value is told from a fresh one.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/types/field_map.hpp"

namespace kdbxmill {
namespace {

// What a field map should hold: name -> (protected, text), in name order.
using Expected = std::map<std::string, std::pair<bool, std::string>>;

Value value_of(bool is_protected, const std::string& text)
{
    return is_protected ? Value::make_protected(SecretText(text)) : Value::make_unprotected(text);
}

// Looks at the map in two ways: the walk shows order and content, and the lookups by name show
// that searching agrees with the walk. An ASSERT here leaves only this function, so a caller that
// must stop has to ask HasFailure itself.
void expect_holds(const FieldMap& map, const Expected& expected, const std::string& step)
{
    SCOPED_TRACE(step);
    // Has to come before the walk and end it on failure: want advances once per field with no
    // check for the end, so a map with a field too many would read past expected.
    ASSERT_EQ(map.size(), expected.size());
    auto want = expected.begin();
    for (const auto& [name, value] : map) {
        EXPECT_EQ(name, want->first);
        EXPECT_EQ(value.is_protected(), want->second.first) << name;
        EXPECT_EQ(value.text(), want->second.second) << name;
        ++want;
    }
    for (const auto& [name, field] : expected) {
        ASSERT_TRUE(map.contains(name)) << name;
        EXPECT_EQ(map.find(name)->first, name);
        EXPECT_EQ(map.at(name).text(), field.second);
    }
}

// Names from a small set, so that the operations meet present and absent names alike, and ones
// that are prefixes of each other or differ only in case.
std::string some_name(std::mt19937& random)
{
    // With thirteen names the map stays at thirteen fields or fewer, however many steps run.
    static const std::vector<std::string> names = {"Title", "title", "UserName", "User", "Password", "URL",
                                                   "Notes", "",      "otp",      "a",    "ab",       "abc",
                                                   "a long custom field name that does not fit in place"};
    return names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(random)];
}

TEST(FieldMap, EveryChangeLeavesTheFieldsOfAnOrderedMapInNameOrder)
{
    // The fixed seed makes a failing step come back on the next run. Another standard library may
    // draw other names, as the results of uniform_int_distribution are not the same everywhere.
    std::mt19937 random(49);
    FieldMap map;
    Expected expected;
    for (int step = 0; step < 3000; ++step) {
        const std::string name = some_name(random);
        const bool is_protected = random() % 2 == 0;
        const std::string text = "text " + std::to_string(step);
        switch (random() % 8) {
        case 0: {
            // A present field must keep its old value: a name written at step 2 and emplaced again
            // at step 5 still reads "text 2". try_emplace treats the model the same way.
            const auto [at, added] = map.emplace(name, value_of(is_protected, text));
            // The model is asked before it changes, because added tells whether the name was
            // absent beforehand.
            EXPECT_EQ(added, !expected.contains(name));
            EXPECT_EQ(at->first, name);
            expected.try_emplace(name, is_protected, text);
            break;
        }
        case 1: {
            const auto [at, added] = map.insert_or_assign(name, value_of(is_protected, text));
            EXPECT_EQ(added, !expected.contains(name));
            EXPECT_EQ(at->second.text(), text);
            expected.insert_or_assign(name, std::pair(is_protected, text));
            break;
        }
        case 2:
            EXPECT_EQ(map.erase(name), expected.erase(name));
            break;
        case 3:
            if (const auto it = map.find(name); it != map.end()) {
                const auto after = map.erase(it);
                // The iterator returned by erase must stand on the next name in order. With "a",
                // "ab" and "abc" held, erasing "ab" gives "abc"; erasing the last name gives the
                // end on both sides.
                const auto want = expected.upper_bound(name);
                EXPECT_EQ(after == map.end(), want == expected.end());
                if (after != map.end())
                    EXPECT_EQ(after->first, want->first);
                expected.erase(name);
            }
            break;
        case 4:
            // The subscript creates an absent field before the assignment, so present and absent
            // names both end up as insert_or_assign leaves them.
            map[name] = value_of(is_protected, text);
            expected.insert_or_assign(name, std::pair(is_protected, text));
            break;
        case 5:
            if (const auto it = map.find(name); it != map.end()) {
                // Replaces the value in place through the iterator; an absent name leaves both
                // maps untouched.
                it->second = value_of(is_protected, text);
                expected.insert_or_assign(name, std::pair(is_protected, text));
            }
            break;
        case 6: {
            // The fields whose names begin as this one does.
            const auto prefix = name.substr(0, 1);
            // From "abc" the prefix is "a", which removes "a", "ab" and the long name too. A name
            // without characters gives an empty prefix, which every name begins with, so both maps
            // are emptied.
            const auto gone = std::erase_if(expected, [&](const auto& field) { return field.first.starts_with(prefix); });
            EXPECT_EQ(erase_if(map, [&](const auto& field) { return field.first.starts_with(prefix); }), gone);
            break;
        }
        default: {
            // A batch in any order, names repeated within it: the later of a name wins.
            std::vector<std::pair<std::string, Value>> batch;
            const int count = static_cast<int>(random() % 6);
            for (int i = 0; i < count; ++i) {
                const std::string batch_name = some_name(random);
                // The position in the batch keeps repeats apart: at step 7 a name drawn first and
                // third must end as "text 7.2".
                const std::string batch_text = text + "." + std::to_string(i);
                batch.emplace_back(batch_name, value_of(i % 2 == 0, batch_text));
                expected.insert_or_assign(batch_name, std::pair(i % 2 == 0, batch_text));
            }
            map.insert_or_assign_all(std::move(batch));
            break;
        }
        }
        if (::testing::Test::HasFailure())
            return;
        expect_holds(map, expected, "step " + std::to_string(step));
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(FieldMap, ABatchAfterTheMapsOwnNamesOrAmongThemGivesTheSameMap)
{
    struct Case {
        const char* what;
        std::vector<std::string> own;
        std::vector<std::string> batch;
    };
    const std::vector<Case> cases = {
        {"into an empty map, sorted", {}, {"Notes", "Password", "Title"}},
        {"into an empty map, reversed, repeated", {}, {"Title", "Password", "Title", "Notes", "Notes"}},
        {"after the map's names", {"A", "B"}, {"C", "D", "C"}},
        {"among the map's names", {"B", "D"}, {"E", "A", "C"}},
        {"over the map's names", {"B", "D"}, {"D", "B", "B"}},
        {"an empty batch", {"B"}, {}},
    };
    for (const Case& c : cases) {
        FieldMap map;
        Expected expected;
        for (const std::string& name : c.own) {
            map.emplace(name, value_of(false, "own " + name));
            expected.insert_or_assign(name, std::pair(false, "own " + name));
        }
        std::vector<std::pair<std::string, Value>> batch;
        for (std::size_t i = 0; i < c.batch.size(); ++i) {
            const std::string text = "batch " + std::to_string(i);
            batch.emplace_back(c.batch[i], value_of(true, text));
            // Applied in batch order, so the last repeat stays: for "D", "B", "B" over own names
            // "B" and "D", D ends as "batch 0" and B as "batch 2".
            expected.insert_or_assign(c.batch[i], std::pair(true, text));
        }
        map.insert_or_assign_all(std::move(batch));
        expect_holds(map, expected, c.what);
    }
}

TEST(FieldMap, EqualityIsOfNamesAndValuesWhateverOrderTheyCameIn)
{
    FieldMap a, b;
    a.emplace("Title", value_of(false, "t"));
    a.emplace("Password", value_of(true, "p"));
    b.emplace("Password", value_of(true, "p"));
    b.emplace("Title", value_of(false, "t"));
    EXPECT_EQ(a, b);
    // Name and text stay the same here, so the protection flag alone must make the maps unequal.
    b.insert_or_assign("Password", value_of(false, "p"));
    EXPECT_NE(a, b);
    // Undoes the change above, which leaves the extra URL field as the one difference.
    b.insert_or_assign("Password", value_of(true, "p"));
    b.emplace("URL", value_of(false, ""));
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kdbxmill
