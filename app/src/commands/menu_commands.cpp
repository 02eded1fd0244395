/*
 * Decodes the menu state the page sends and uses it to update the menu bar and to open context
 * menus. The decoders build on each other: the menu state nests an optional group state and entry
 * state, and each point coordinate goes through the number decoder. The commands read the already
 * decoded records from their arguments. Opening a context menu also applies the state to the bar,
 * so the two agree.
 */
#include "commands/menu_commands.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "dispatch/reply.hpp"
#include "menu/menu_bar.hpp"

namespace tarnwick::app {
namespace {

// The position of a name becomes the ContextKind value, "entry" being 0 and "new-entry" 3, so this
// order must match the enumerators.
constexpr std::string_view context_kinds[] = {"entry", "bin-entry", "group", "new-entry"};

RecordField flag_field(std::string_view name, bool& target)
{
    return {name,
            [&target](const JsonValue& v) -> Decoded<void> {
                // TRY leaves the lambda on a wrong type, before the target is assigned.
                target = TRY(decode_bool(v));
                return {};
            },
            true};
}

template <class T, Decoded<T> (*decode)(const JsonValue&)>
RecordField optional_field(std::string_view name, std::optional<T>& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                // An explicit null clears the target, so "group": null means no group is selected
                // rather than a decoding error.
                if (v.is_null())
                    target.reset();
                else
                    target = TRY(decode(v));
                return {};
            }};
}

Decoded<GroupState> decode_group_state(const JsonValue& value)
{
    GroupState group;
    const RecordField fields[] = {flag_field("is_root", group.is_root), flag_field("is_bin", group.is_bin),
                                  flag_field("in_bin", group.in_bin)};
    TRY(decode_record(value, RecordShape{"struct GroupState"}, fields));
    return group;
}

Decoded<EntryState> decode_entry_state(const JsonValue& value)
{
    EntryState entry;
    const RecordField fields[] = {flag_field("has_username", entry.has_username),
                                  flag_field("has_password", entry.has_password),
                                  flag_field("has_totp", entry.has_totp), flag_field("has_url", entry.has_url),
                                  flag_field("in_bin", entry.in_bin)};
    TRY(decode_record(value, RecordShape{"struct EntryState"}, fields));
    return entry;
}

Decoded<double> decode_number(const JsonValue& value)
{
    // JSON numbers arrive in three kinds, and a coordinate may be any of them: 12, -3 and 4.5 are
    // all accepted.
    switch (value.kind) {
    case JsonValue::Kind::Unsigned:
        // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 becomes
        // 9007199254740992; screen coordinates are far below that.
        return static_cast<double>(value.unsigned_value);
    case JsonValue::Kind::Negative:
        return static_cast<double>(value.negative);
    case JsonValue::Kind::Float: {
        // from_chars, not strtod: the desktop's locale may write its decimal point otherwise.
        double number = 0;
        const char* end = value.number_text.data() + value.number_text.size();
        const auto [stop, error] = std::from_chars(value.number_text.data(), end, number);
        if (error == std::errc::result_out_of_range)
            return std::copysign(HUGE_VAL, value.number_text.starts_with('-') ? -1.0 : 1.0);
        // Parsing must use up the whole text, since from_chars stops quietly at the first
        // character it cannot use.
        if (error != std::errc() || stop != end)
            return kdbxmill::fail(invalid_type(value, "f64"));
        return number;
    }
    default:
        return kdbxmill::fail(invalid_type(value, "f64"));
    }
}

}  // namespace

Decoded<MenuState> decode_menu_state(const JsonValue& value)
{
    MenuState state;
    // The targets are members of the local state, which outlives this array; the two optional
    // fields name their own decoder as a template argument.
    const RecordField fields[] = {
        flag_field("unlocked", state.unlocked),
        flag_field("dialog_open", state.dialog_open),
        flag_field("searching", state.searching),
        flag_field("can_sync_now", state.can_sync_now),
        optional_field<GroupState, decode_group_state>("group", state.group),
        optional_field<EntryState, decode_entry_state>("entry", state.entry),
    };
    TRY(decode_record(value, RecordShape{"struct MenuState"}, fields));
    return state;
}

Decoded<ContextKind> decode_context_kind(const JsonValue& value)
{
    // The cast checks nothing itself; an unknown name has already left through TRY.
    return static_cast<ContextKind>(TRY(decode_variant(value, context_kinds)));
}

Decoded<MenuPoint> decode_menu_point(const JsonValue& value)
{
    constexpr std::string_view expected = "a tuple of size 2";
    // The kind is checked before the length, and both before items are indexed below, so neither
    // index can run past the end.
    if (value.kind != JsonValue::Kind::Array)
        return kdbxmill::fail(invalid_type(value, expected));
    // Three items, for example, give "invalid length 3, expected a tuple of size 2".
    if (value.items.size() != 2)
        return kdbxmill::fail(fmt::format("invalid length {}, expected {}", value.items.size(), expected));
    // Braced initialisers are evaluated left to right, so when both coordinates are bad the error
    // for the first is returned.
    return MenuPoint{TRY(decode_number(value.items[0])), TRY(decode_number(value.items[1]))};
}

CommandResult menu_state(CommandContext& context)
{
    apply_menu_state(context.app, context.args.record<MenuState>("state"));
    return reply_null();
}

CommandResult show_context_menu(CommandContext& context)
{
    const ContextKind kind = context.args.record<ContextKind>("kind");
    const MenuState& state = context.args.record<MenuState>("state");
    std::optional<MenuPoint> at;
    // The pointer is null when no point was given. A point with an infinite coordinate is treated
    // the same way: the position stays empty and no error is answered.
    if (const MenuPoint* point = context.args.optional_record<MenuPoint>("at");
        point && std::isfinite(point->x) && std::isfinite(point->y))
        at = *point;
    // Found before the bar is changed, so a failure here leaves the bar as it was.
    const std::string label = TRY(context.calling_window());
    // The bar shows the same state as the menu.
    apply_menu_state(context.app, state);
    // The kind and the state together decide the lines. If the popup fails, the command refuses,
    // but the bar keeps the state applied above.
    TRY(context.app.shell().popup_menu(label, context_menu_lines(kind, state), at));
    return reply_null();
}

}  // namespace tarnwick::app
