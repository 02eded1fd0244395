/*
 * Flattens the addresses of the walked entries into one array and gives each entry that has some a
 * row marking its slice.
 */
#include "browser/address_index.hpp"

#include "browser/entry_walk.hpp"
#include "browser/registrable_domain.hpp"

namespace tarnwick::browser {

AddressIndex::AddressIndex(const kdbxmill::Database& db)
{
    std::vector<PageAddress> found;
    EntryWalk(db).each([&](const kdbxmill::Entry& entry, const vault::FieldScan& scan) {
        read_entry_addresses(scan, [](std::string_view) { return true; }, found);
        if (found.empty())
            return;
        // Taken before the addresses are appended: entries with 2 and 1 addresses get the rows (0,
        // 2) and (2, 1).
        rows_.push_back(Row{entry.id, static_cast<std::uint32_t>(addresses_.size()),
                            static_cast<std::uint32_t>(found.size())});
        for (PageAddress& address : found) {
            // Must come before the address is moved from below.
            std::optional<std::string> domain = registrable_domain(address.host);
            addresses_.push_back(EntryAddress{std::move(address), std::move(domain)});
        }
    });
}

}  // namespace tarnwick::browser
