#pragma once
// The page addresses of every entry outside the recycle bin with their registrable domains, read
// once for a state of the database: the open vault keeps it beside its search index and forgets
// both on every change and reload, so that a page's logins are matched without reading 10,000
// entries' fields and URLs again for each request.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "browser/page_address.hpp"
#include "db/types/database.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::browser {

struct EntryAddress {
    PageAddress address;
    std::optional<std::string> domain;  // its registrable domain
};

// The entry's addresses in the order of its URL list ("URL", then the extra URLs), each once;
// `accept` decides from a URL's text which are read at all.
template <class Accept>
void read_entry_addresses(const vault::FieldScan& scan, Accept&& accept, std::vector<PageAddress>& addresses)
{
    addresses.clear();
    const auto add = [&](std::string_view text) {
        if (!accept(text))
            return;
        std::optional<PageAddress> address = page_address(text);
        if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
            addresses.push_back(std::move(*address));
    };
    if (scan.url != nullptr)
        add(scan.url->text());
    for (const std::string_view extra : scan.extra_urls)
        add(extra);
}

class AddressIndex {
public:
    struct Row {
        kdbxmill::EntryId id;
        std::uint32_t first = 0;  // into the addresses
        std::uint32_t count = 0;
    };

    explicit AddressIndex(const kdbxmill::Database& db);

    // The entries with at least one address, in the entry map's order.
    std::span<const Row> rows() const { return rows_; }
    std::span<const EntryAddress> addresses(const Row& row) const
    {
        return std::span(addresses_).subspan(row.first, row.count);
    }

private:
    std::vector<Row> rows_;
    std::vector<EntryAddress> addresses_;
};

}  // namespace tarnwick::browser
