/*
 * Turns plain values into labels, a bit count, refusals and sync messages, and maps the two
 * password records from and to JSON. The functions keep no state and do not depend on each other,
 * so they can be called in any order. Both refusal functions return the text of the first check
 * that fails, which makes the order of their checks the order in which a user meets them.
 */
#include "screens/password/password_rules.hpp"

#include "logic/format.hpp"

#include <array>
#include <cmath>

namespace tarnwick::ui {

void decode_value(const Json& j, Strength& out, std::string_view path, DecodeError& err)
{
    // Scores and the logarithm arrive as numbers; the logarithm may carry a fraction.
    Fields f(j, path, err);
    f.req("score", out.score);
    // A missing or non-numeric value adds no error here; the field then keeps what it had, 0 in a
    // new Strength.
    if (const Json* g = f.raw("guesses_log10"); g && g->is_number())
        out.guesses_log10 = g->as_number();
    f.opt("warning", out.warning);
    f.or_default("suggestions", out.suggestions);
}

std::string_view strength_label(std::uint64_t score)
{
    static constexpr std::array<std::string_view, 5> labels = {"Very weak", "Weak", "Fair", "Strong", "Very strong"};
    // The clamp keeps the index inside the five labels: a score of 7 reads "Very strong".
    return labels[score > 4 ? 4 : score];
}

Json to_json(const PassphraseRecipe& recipe)
{
    return Json::object(
        {{"words", recipe.words}, {"separator", recipe.separator}, {"capitalise", recipe.capitalise}, {"digit", recipe.digit}});
}

std::int64_t bits(const PassphraseRecipe& recipe)
{
    double words = static_cast<double>(recipe.words);
    double total = words * 12.92;
    // With no words the logarithm would be minus infinity, which cannot be cast to an integer. Six
    // words give 77.52, so 78; with a digit log2(60), about 5.91, is added, and 83.43 becomes 83.
    if (recipe.digit && recipe.words > 0)
        total += std::log2(words * 10);
    return static_cast<std::int64_t>(std::round(total));  // std::round takes halves away from zero
}

std::optional<std::string> create_refusal(std::string_view name, std::string_view password, std::string_view again,
                                          bool understood)
{
    // The name is trimmed for this check, so one made of spaces is refused; the passwords are
    // compared exactly as typed.
    if (trim(name).empty())
        return "give the database a name";
    if (password.empty())
        return "a password is required";
    if (password != again)
        return "the two passwords are not the same";
    if (!understood)
        return "confirm that you understand there is no way to recover a lost password";
    return std::nullopt;
}

std::optional<std::string> refusal(std::string_view current, std::string_view fresh, std::string_view again)
{
    if (current.empty())
        return "type the current password";
    if (fresh.empty())
        return "type a new password";
    if (fresh != again)
        return "the two new passwords are not the same";
    // Comes last, so it compares a new password that is present and was typed the same way twice.
    if (fresh == current)
        return "the new password is the same as the current one";
    return std::nullopt;
}

std::string sync_line(const SyncStatus& status)
{
    if (status.state == "idle")
        return "Synced. Other devices will ask for the new password.";
    if (status.state == "error") {
        std::string_view message = status.message;
        // Keeps the first line of the message. Without a line break find() returns npos, and
        // substr() then takes the whole text.
        return fill("Sync did not finish ({}). It will try again.", {message.substr(0, message.find('\n'))});
    }
    if (status.state == "conflict")
        return "Sync found a conflict. Settle it from the Sync button before using another device.";
    // Catches every state not named above, including ones added later.
    return "Sync has not finished. The Sync button shows when it has.";
}

}  // namespace tarnwick::ui
