#pragma once
// Runs a body inside BrowserHost::with_vault and takes its result out: the body runs once, with
// the open vault; nothing comes back while the vault is locked. A host that did not run the
// callback broke its contract, which stops the program.

#include <optional>
#include <type_traits>
#include <utility>

#include "browser/browser_host.hpp"
#include "util/panic.hpp"

namespace tarnwick::browser {

inline constexpr std::string_view host_contract_text = "the host runs the callback once";

// body(OpenVault&) → R; the result, or none when no vault is open.
template <class Body>
auto in_vault(BrowserHost& host, Body&& body) -> std::optional<std::invoke_result_t<Body&, vault::OpenVault&>>
{
    using R = std::invoke_result_t<Body&, vault::OpenVault&>;
    std::optional<std::optional<R>> slot;
    host.with_vault([&](vault::OpenVault* open) {
        if (slot)
            return;  // a second run finds its work done
        if (open)
            slot.emplace(std::in_place, body(*open));
        else
            slot.emplace(std::nullopt);
    });
    if (!slot)
        kdbxmill::panic(host_contract_text);
    return std::move(*slot);
}

}  // namespace tarnwick::browser
