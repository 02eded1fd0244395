// The reconciler's rule for the live properties of form controls: typing is kept while the
// element shows the same field, and an element reused for another field starts from the new node.
#include "dom/properties.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui::dom {
namespace {

// One row is one drawing step. before and after are the attributes of the old and new node, typed
// and ticked are what the live element holds, and value and checked are the writes expected.
struct Case {
    const char* what;
    std::string tag;
    Attrs before, after;
    bool fresh;
    std::string typed;  // the element's value now
    bool ticked;        // the element's checked state now
    std::optional<std::string> value;
    std::optional<bool> checked;
};

// An empty optional means the property is left alone. That differs from "", which is a write that
// empties the control, so the two must not be swapped in the table.
const std::optional<std::string> keep;
const std::optional<bool> keep_box;

// The rows pin down what counts as another field: a changed id or name does, a changed type does
// not. Another input gets both properties written, even with no value or state in the new node,
// while a textarea has no checked write.
TEST(ReconcilerProperties, WritesWhatTheDrawingMeans)
{
    // clang-format off
    const Case cases[] = {
        {"a new input with a value", "input", {}, {{"id", "a"}, {"value", "x"}}, true, "", false, "x", keep_box},
        {"a new input with an empty value", "input", {}, {{"value", ""}}, true, "", false, keep, keep_box},
        {"the same field as typed", "input", {{"id", "a"}, {"value", "x"}}, {{"id", "a"}, {"value", "xy"}}, false,
         "xy", false, keep, keep_box},
        {"the same field told another value", "input", {{"id", "a"}, {"value", "x"}}, {{"id", "a"}, {"value", "z"}},
         false, "xy", false, "z", keep_box},
        {"the same field without a value keeps the typing", "input", {{"id", "a"}}, {{"id", "a"}}, false, "typed",
         false, keep, keep_box},
        {"another field takes the new value", "input", {{"id", "new-name"}, {"value", "Family"}},
         {{"id", "sync-url"}, {"value", ""}}, false, "Family", false, "", false},
        {"another field without a value is emptied", "input", {{"id", "new-name"}, {"value", "Family"}},
         {{"id", "sync-url"}}, false, "Family", false, "", false},
        {"another field by name", "input", {{"name", "a"}}, {{"name", "b"}}, false, "typed", true, "", false},
        {"an unnamed input that gains an id", "input", {}, {{"id", "b"}}, false, "typed", false, "", false},
        {"the same box ticked by the user, the view says ticked", "input", {{"checked", "false"}},
         {{"checked", "true"}}, false, "", true, keep, keep_box},
        {"the same box the view unticks", "input", {{"checked", "true"}}, {{"checked", "false"}}, false, "", true,
         keep, false},
        {"another box takes its own state", "input", {{"id", "a"}, {"checked", "true"}},
         {{"id", "b"}, {"checked", "true"}}, false, "", true, "", true},
        {"another box without a state is unticked", "input", {{"id", "a"}, {"checked", "true"}}, {{"id", "b"}}, false,
         "", true, "", false},
        {"another textarea", "textarea", {{"id", "n1"}}, {{"id", "n2"}}, false, "notes", false, "", keep_box},
        {"a type change keeps the field", "input", {{"id", "p"}, {"type", "password"}},
         {{"id", "p"}, {"type", "text"}}, false, "secret", false, keep, keep_box},
        {"no control: nothing", "div", {{"id", "a"}}, {{"id", "b"}}, false, "", false, keep, keep_box},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The live state goes in through callables and matters beside the attributes: with before
        // "x", after "xy" and "xy" already typed, the attributes differ but nothing is written.
        const PropertyWrites w =
            property_writes(c.tag, c.before, c.after, c.fresh, [&] { return c.typed; }, [&] { return c.ticked; });
        // Comparing optionals keeps "no write" apart from "write an empty string", since an empty
        // optional is not equal to one holding "".
        EXPECT_EQ(w.value, c.value) << c.what;
        EXPECT_EQ(w.checked, c.checked) << c.what;
    }
}

}  // namespace
}  // namespace tarnwick::ui::dom
