#include "import/export/export_stream.hpp"

#include <new>

#include <fmt/format.h>

namespace tarnwick::imports {
namespace {

using ItemList = std::vector<ExportItem>;

// The open containers outside an item: the layers followed, and the ones passed over.
enum class Frame : std::uint8_t { Root, Accounts, Account, Vaults, Vault, Items, Skip, Item };

// A key's value replaces what its earlier occurrence gave (wiped): a list when it is an array.
void replace(std::optional<ItemList>& slot, bool array)
{
    if (slot)
        drop_export_items(*slot);
    slot.reset();
    if (array)
        slot.emplace();
}

void append(ItemList& to, ItemList& from)
{
    for (ExportItem& item : from)
        to.push_back(std::move(item));
    drop_export_items(from);
}

class ExportStream {
public:
    using number_integer_t = ExportJson::number_integer_t;
    using number_unsigned_t = ExportJson::number_unsigned_t;
    using number_float_t = ExportJson::number_float_t;
    using string_t = ExportJson::string_t;
    using binary_t = ExportJson::binary_t;

    ExportStream(std::size_t text_size, const ItemReader& read_item) : text_size_(text_size), read_item_(read_item) {}
    ExportStream(const ExportStream&) = delete;
    ExportStream& operator=(const ExportStream&) = delete;
    ~ExportStream()
    {
        for (std::optional<ItemList>* list : {&accounts, &account_, &vault_}) {
            if (*list)
                drop_export_items(**list);
        }
    }

    bool null() { return scalar(ExportJson(nullptr)); }
    bool boolean(bool value) { return scalar(ExportJson(value)); }
    bool number_integer(number_integer_t value) { return scalar(ExportJson(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(ExportJson(value)); }
    template <class Text>
    bool number_float(number_float_t value, const Text&)
    {
        return scalar(ExportJson(value));
    }
    bool string(string_t& value) { return scalar(ExportJson(std::move(value))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(string_t& name)
    {
        if (item_.depth() > 0)
            item_.key(name);
        else
            key_.assign(name.data(), name.size());
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception&)
    {
        return fail(describe_json_fault(position, last_token, text_size_));
    }

    std::optional<ItemList> accounts;  // the items of the last "accounts", when it is an array
    std::string error;

private:
    bool fail(std::string text)
    {
        if (error.empty())
            error = std::move(text);
        return false;
    }

    bool scalar(ExportJson value)
    {
        if (item_.depth() > 0)
            item_.scalar(std::move(value));
        else
            place(false, false);  // it may still replace a layer's earlier value
        return true;
    }

    bool open(bool object)
    {
        if (frames_.size() + item_.depth() == max_export_depth)
            return fail(fmt::format("JSON nested deeper than {} levels", max_export_depth));
        ExportJson container = object ? ExportJson::object() : ExportJson::array();
        if (item_.depth() > 0) {
            item_.start(std::move(container));
            return true;
        }
        const Frame frame = place(true, object);
        if (frame == Frame::Item)
            item_.start(std::move(container));
        else
            frames_.push_back(frame);
        return true;
    }

    bool close()
    {
        if (item_.depth() > 0) {
            item_.end();
            if (item_.depth() == 0)
                finish_item();
            return true;
        }
        const Frame frame = frames_.back();
        frames_.pop_back();
        if (frame == Frame::Account && account_)
            append(*accounts, *account_);
        else if (frame == Frame::Vault && vault_)
            append(*account_, *vault_);
        return true;
    }

    // What the value now beginning is to the layers: the frame a container opens.
    Frame place(bool container, bool object)
    {
        const bool array = container && !object;
        if (frames_.empty())
            return object ? Frame::Root : Frame::Skip;
        switch (frames_.back()) {
        case Frame::Root:
            return layer("accounts", accounts, array, Frame::Accounts);
        case Frame::Accounts:
            return element(object, account_, Frame::Account);
        case Frame::Account:
            return layer("vaults", account_, array, Frame::Vaults);
        case Frame::Vaults:
            return element(object, vault_, Frame::Vault);
        case Frame::Vault:
            return layer("items", vault_, array, Frame::Items);
        case Frame::Items:
            return object ? Frame::Item : Frame::Skip;
        default:
            return Frame::Skip;
        }
    }

    // A member of a layer's object: the key it follows, or any other.
    Frame layer(std::string_view name, std::optional<ItemList>& list, bool array, Frame next)
    {
        if (key_ != name)
            return Frame::Skip;
        replace(list, array);
        return array ? next : Frame::Skip;
    }

    // An element of a layer's array: an object starts its own list afresh.
    static Frame element(bool object, std::optional<ItemList>& list, Frame next)
    {
        if (!object)
            return Frame::Skip;
        replace(list, false);
        return next;
    }

    void finish_item()
    {
        const ExportJson item = item_.take();
        if (std::optional<ExportItem> kept = read_item_(item))
            vault_->push_back(std::move(*kept));
    }

    std::size_t text_size_;
    const ItemReader& read_item_;
    std::vector<Frame> frames_;
    std::string key_;  // the last key of the innermost object outside an item
    std::optional<ItemList> account_;  // the items of the open account's last "vaults"
    std::optional<ItemList> vault_;    // those of the open vault's last "items"
    ExportJsonBuilder item_;
};

}  // namespace

kdbxmill::Result<std::optional<std::vector<ExportItem>>, std::string> stream_export_items(
    std::span<const std::uint8_t> data, const ItemReader& read_item)
{
    ExportStream stream(data.size(), read_item);
    bool read = false;
    try {
        read = ExportJson::sax_parse(data.begin(), data.end(), &stream, ExportJson::input_format_t::json, true, false);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory ends the program as everywhere else
    } catch (...) {
        stream.error = "invalid JSON";
    }
    scrub_reader_stack();
    if (!read || !stream.error.empty())
        return kdbxmill::fail(stream.error.empty() ? std::string("invalid JSON") : std::move(stream.error));
    return std::move(stream.accounts);
}

}  // namespace tarnwick::imports
