#pragma once
// The rows of an entry list (a group's entries, a search's results) as one buffer of texts with
// each row's places in it, read in one pass over the reply's JSON text: ten thousand entries are
// then a few allocations, not a tree of values and a record of strings for every entry. The list
// builds elements from it for the rows in view only; a whole record is made for one row at a time
// (the selected one, the one a menu is for).
//
// A long list comes in windows: the first reply names how many rows the list has and brings the
// ones around the view, and the others are added as the list scrolls to them. Until then a row
// is known by its place only (loaded() is false, and its texts are empty).
#include "logic/outcome.hpp"
#include "logic/records.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

class EntryRows {
public:
    // A reply's text: a list of entry summaries, the whole list; or a window of it,
    // {"total": rows in the list, "first": the place of the first row given, "rows": [...]}. Its failures read as the record decoders' do
    // ("missing field `[3].title`", "invalid type at `[0].icon`: expected a whole number, found a
    // string"), or name the place where the text is no JSON.
    static Outcome<EntryRows> read(std::string_view json);

    // Every row of the list, whether its texts came yet or not.
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    bool loaded(std::size_t row) const { return row < rows_.size() && (rows_[row].flags & Loaded); }
    // Whether every row in [first, last) came.
    bool loaded(std::size_t first, std::size_t last) const;
    // Adds the rows of a later window of the same list. A window of a list of another size (the
    // list changed in between) is refused and nothing is added.
    bool add(const EntryRows& window);

    std::string_view id(std::size_t row) const { return text(rows_[row].texts[Id]); }
    std::string_view group_id(std::size_t row) const { return text(rows_[row].texts[GroupId]); }
    std::string_view title(std::size_t row) const { return text(rows_[row].texts[Title]); }
    std::optional<std::string_view> username(std::size_t row) const { return maybe(row, Username); }
    std::optional<std::string_view> url(std::size_t row) const { return maybe(row, Url); }
    std::optional<std::int64_t> icon(std::size_t row) const;
    bool expired(std::size_t row) const { return rows_[row].flags & Expired; }
    bool has_totp(std::size_t row) const { return rows_[row].flags & HasTotp; }

    // The row of the entry with that id, among the rows that came.
    std::optional<std::size_t> find(std::string_view id) const;
    EntrySummary summary(std::size_t row) const;

private:
    friend class EntryRowsReader;

    // A row's texts, by these places.
    enum TextField { Id, GroupId, Title, Username, Url, Created, Modified, TextFields };
    enum Flag : std::uint8_t {
        Expired = 1,
        HasTotp = 2,
        HasPassword = 4,
        HasPasskey = 8,
        HasUsername = 16,
        HasUrl = 32,
        HasIcon = 64,
        Loaded = 128,
    };
    struct Span {
        std::uint32_t offset = 0, length = 0;
    };
    struct Row {
        Span texts[TextFields];
        std::uint32_t first_tag = 0, tags = 0; // into tags_
        std::int64_t icon = 0;
        std::uint8_t flags = 0;
    };

    std::string_view text(Span s) const { return std::string_view(text_).substr(s.offset, s.length); }
    std::optional<std::string_view> maybe(std::size_t row, TextField field) const;

    std::string text_; // every row's texts, one after the other
    std::vector<Span> tags_;
    std::vector<Row> rows_;
};

} // namespace tarnwick::ui
