#include "logic/entry_rows.hpp"

#include "logic/decode.hpp"
#include "logic/json_cursor.hpp"

#include <cmath>

namespace tarnwick::ui {

// As deep as Json::parse goes.
constexpr int max_depth = 128;

// One pass over the text: each row's members are read by key as they come, their texts appended
// to the one buffer. A record that does not decode is noted and the rest of the text is still
// read through, so that text that is no JSON fails as such whatever came before it.
class EntryRowsReader {
public:
    explicit EntryRowsReader(std::string_view json) : in_(json)
    {
        // Texts read from the reply are never longer than their JSON: the buffer never grows.
        out_.text_.reserve(json.size());
    }

    Outcome<EntryRows> run()
    {
        const bool read = in_.peek() == '{' ? window() : list();
        if (!read || !(in_.at_end() || in_.fail("trailing characters")))
            return Failure{in_.error()};
        if (err_.failed())
            return Failure{err_.message()};
        if (windowed_) {
            const std::size_t given = out_.rows_.size();
            if (!total_ || !first_ || !rows_seen_)
                return Failure{std::string("missing field `") + (!total_ ? "total" : !first_ ? "first" : "rows") + "`"};
            if (*first_ > *total_ || given > *total_ - *first_)
                return Failure{"the window's rows run past the list's end: " + std::to_string(given) + " from " +
                               std::to_string(*first_) + " of " + std::to_string(*total_)};
            // The rows before and after the window are known by their places until they come.
            out_.rows_.insert(out_.rows_.begin(), static_cast<std::size_t>(*first_), Row{});
            out_.rows_.resize(static_cast<std::size_t>(*total_));
        }
        return std::move(out_);
    }

private:
    using Row = EntryRows::Row;

    // What the value before the cursor is, for a decoder's message.
    Json kind_here()
    {
        switch (in_.peek()) {
        case 'n': return Json();
        case 't':
        case 'f': return Json(false);
        case '"': return Json("");
        case '[': return Json::array();
        case '{': return Json::object();
        default: return Json(0);
        }
    }

    // The value before the cursor is not what the field holds: the error, and the value passed over.
    bool mismatch(std::string_view field, std::string_view want)
    {
        expect_failure(err_, field, want, kind_here());
        return in_.skip(max_depth);
    }

    // The row's place in the list, for a message only.
    std::string row_path() const { return "[" + std::to_string(out_.rows_.size()) + "]"; }

    std::string_view field_path(std::string_view key)
    {
        field_ = row_path();
        field_ += '.';
        field_ += key;
        return field_;
    }

    bool text(EntryRows::Span& span)
    {
        span.offset = static_cast<std::uint32_t>(out_.text_.size());
        if (!in_.string(out_.text_))
            return false;
        span.length = static_cast<std::uint32_t>(out_.text_.size() - span.offset);
        return true;
    }

    // The members of the object at the cursor in any order: each key in key_, its value read by
    // `member`.
    template <class Member>
    bool members(Member&& member)
    {
        in_.take('{');
        if (in_.take('}'))
            return true;
        for (;;) {
            if (in_.peek() != '"')
                return in_.fail("expected a key");
            if (!in_.string_view(key_, key_text_))
                return false;
            if (!in_.take(':'))
                return in_.fail("expected :");
            if (!member())
                return false;
            if (in_.take(','))
                continue;
            if (in_.take('}'))
                return true;
            return in_.fail("expected , or }");
        }
    }

    // A window of the list: its size, its first row's place and its rows.
    bool window()
    {
        windowed_ = true;
        return members([this] {
            if (key_ == "rows" && !rows_seen_) {
                rows_seen_ = true;
                return list();
            }
            if ((key_ == "total" && !total_) || (key_ == "first" && !first_))
                return place(key_ == "total" ? total_ : first_);
            return in_.skip(max_depth);
        });
    }

    // A count of rows: a whole number, not below zero, as the list's rows are counted in 32 bits.
    bool place(std::optional<std::uint32_t>& into)
    {
        const std::string field(key_);
        const char next = in_.peek();
        if (next != '-' && (next < '0' || next > '9'))
            return mismatch(field, "a whole number");
        double n = 0;
        if (!in_.number(n))
            return false;
        if (n != std::floor(n) || n < 0 || n > 1e9) {
            expect_failure(err_, field, "a count of rows", Json(n));
            return true;
        }
        into = static_cast<std::uint32_t>(n);
        return true;
    }

    bool list()
    {
        if (in_.peek() != '[') {
            if (in_.peek() == '\0')
                return in_.fail("unexpected end of input");
            expect_failure(err_, "", "a list", kind_here());
            return in_.skip(max_depth);
        }
        in_.take('[');
        if (in_.take(']'))
            return true;
        for (;;) {
            if (!row())
                return false;
            if (in_.take(','))
                continue;
            if (in_.take(']'))
                return true;
            return in_.fail("expected , or ]");
        }
    }

    bool row()
    {
        if (in_.peek() != '{')
            return err_.failed() ? in_.skip(max_depth) : mismatch(row_path(), "an object");
        Row r;
        unsigned seen = 0;
        if (!members([&] { return member(r, seen); }))
            return false;
        for (auto [bit, key] : {std::pair{1u << EntryRows::Id, "id"}, std::pair{1u << EntryRows::GroupId, "group_id"},
                                std::pair{1u << EntryRows::Title, "title"}})
            if (!(seen & bit) && !err_.failed())
                err_.fail("missing field `" + std::string(field_path(key)) + "`");
        r.flags |= EntryRows::Loaded;
        out_.rows_.push_back(r);
        return true;
    }

    // A member of a row; a key met a second time is passed over, as the record decoders read
    // the first.
    bool member(Row& r, unsigned& seen)
    {
        struct Known {
            std::string_view key;
            enum Kind { Required, Optional, OrEmpty, Flag, Icon, Tags } kind;
            int place; // the text's place, or the flag
        };
        static constexpr Known known[] = {
            {"id", Known::Required, EntryRows::Id},
            {"group_id", Known::Required, EntryRows::GroupId},
            {"title", Known::Required, EntryRows::Title},
            {"username", Known::Optional, EntryRows::Username},
            {"url", Known::Optional, EntryRows::Url},
            {"created", Known::OrEmpty, EntryRows::Created},
            {"modified", Known::OrEmpty, EntryRows::Modified},
            {"icon", Known::Icon, 0},
            {"tags", Known::Tags, 0},
            {"expired", Known::Flag, EntryRows::Expired},
            {"has_totp", Known::Flag, EntryRows::HasTotp},
            {"has_password", Known::Flag, EntryRows::HasPassword},
            {"has_passkey", Known::Flag, EntryRows::HasPasskey},
        };
        std::size_t k = 0;
        // The length and the first letter tell most keys apart without comparing their texts.
        while (k < std::size(known) && (known[k].key.size() != key_.size() || known[k].key[0] != key_[0] ||
                                        known[k].key != key_))
            ++k;
        if (k == std::size(known) || (seen & (1u << (8 + k))) || err_.failed())
            return in_.skip(max_depth);
        seen |= 1u << (8 + k);
        const Known& m = known[k];
        const char next = in_.peek();
        if (m.kind != Known::Required && next == 'n')
            return in_.literal("null");
        switch (m.kind) {
        case Known::Required:
        case Known::Optional:
        case Known::OrEmpty:
            if (next != '"')
                return mismatch(field_path(key_), "a string");
            seen |= 1u << m.place;
            if (m.place == EntryRows::Username)
                r.flags |= EntryRows::HasUsername;
            if (m.place == EntryRows::Url)
                r.flags |= EntryRows::HasUrl;
            return text(r.texts[m.place]);
        case Known::Flag:
            if (next != 't' && next != 'f')
                return mismatch(field_path(key_), "a boolean");
            if (next == 't')
                r.flags |= static_cast<std::uint8_t>(m.place);
            return in_.literal(next == 't' ? "true" : "false");
        case Known::Icon: return icon(r);
        case Known::Tags: return tags(r);
        }
        return false;
    }

    bool icon(Row& r)
    {
        const char next = in_.peek();
        if (next != '-' && (next < '0' || next > '9'))
            return mismatch(field_path(key_), "a whole number");
        double n = 0;
        if (!in_.number(n))
            return false;
        if (n != std::floor(n)) {
            expect_failure(err_, field_path(key_), "a whole number", Json(n));
            return true;
        }
        r.icon = static_cast<std::int64_t>(n);
        r.flags |= EntryRows::HasIcon;
        return true;
    }

    bool tags(Row& r)
    {
        if (in_.peek() != '[')
            return mismatch(field_path(key_), "a list");
        in_.take('[');
        r.first_tag = static_cast<std::uint32_t>(out_.tags_.size());
        if (in_.take(']'))
            return true;
        for (std::size_t i = 0;; ++i) {
            if (in_.peek() != '"') {
                std::string at = std::string(field_path("tags")) + "[" + std::to_string(i) + "]";
                if (!mismatch(at, "a string"))
                    return false;
            } else {
                EntryRows::Span tag;
                if (!text(tag))
                    return false;
                out_.tags_.push_back(tag);
                ++r.tags;
            }
            if (in_.take(','))
                continue;
            if (in_.take(']'))
                return true;
            return in_.fail("expected , or ]");
        }
    }

    JsonCursor in_;
    EntryRows out_;
    DecodeError err_;
    std::string field_;
    // The member's key: in the reply's text, or in key_text_ when it had an escape.
    std::string_view key_;
    std::string key_text_;
    bool windowed_ = false, rows_seen_ = false;
    std::optional<std::uint32_t> total_, first_;
};

Outcome<EntryRows> EntryRows::read(std::string_view json)
{
    return EntryRowsReader(json).run();
}

bool EntryRows::loaded(std::size_t first, std::size_t last) const
{
    for (std::size_t i = first; i < last && i < rows_.size(); ++i)
        if (!(rows_[i].flags & Loaded))
            return false;
    return true;
}

bool EntryRows::add(const EntryRows& window)
{
    if (window.rows_.size() != rows_.size())
        return false;
    const auto text_base = static_cast<std::uint32_t>(text_.size());
    const auto tag_base = static_cast<std::uint32_t>(tags_.size());
    text_ += window.text_;
    for (Span tag : window.tags_) {
        tag.offset += text_base;
        tags_.push_back(tag);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& from = window.rows_[i];
        if (!(from.flags & Loaded) || (rows_[i].flags & Loaded))
            continue;
        Row r = from;
        for (Span& t : r.texts)
            t.offset += text_base;
        r.first_tag += tag_base;
        rows_[i] = r;
    }
    return true;
}

std::optional<std::string_view> EntryRows::maybe(std::size_t row, TextField field) const
{
    const Flag present = field == Username ? HasUsername : HasUrl;
    if (!(rows_[row].flags & present))
        return std::nullopt;
    return text(rows_[row].texts[field]);
}

std::optional<std::int64_t> EntryRows::icon(std::size_t row) const
{
    if (!(rows_[row].flags & HasIcon))
        return std::nullopt;
    return rows_[row].icon;
}

std::optional<std::size_t> EntryRows::find(std::string_view id) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if ((rows_[i].flags & Loaded) && text(rows_[i].texts[Id]) == id)
            return i;
    return std::nullopt;
}

EntrySummary EntryRows::summary(std::size_t row) const
{
    const Row& r = rows_[row];
    EntrySummary s;
    s.id = id(row);
    s.group_id = group_id(row);
    s.title = title(row);
    if (auto u = username(row))
        s.username = std::string(*u);
    if (auto u = url(row))
        s.url = std::string(*u);
    s.icon = icon(row);
    for (std::uint32_t i = 0; i < r.tags; ++i)
        s.tags.emplace_back(text(tags_[r.first_tag + i]));
    s.expired = r.flags & Expired;
    s.has_totp = r.flags & HasTotp;
    s.has_password = r.flags & HasPassword;
    s.has_passkey = r.flags & HasPasskey;
    s.created = text(r.texts[Created]);
    s.modified = text(r.texts[Modified]);
    return s;
}

} // namespace tarnwick::ui
