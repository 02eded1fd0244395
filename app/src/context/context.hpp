#pragma once
// The fixed description of the application that the shell is built with: identity, the declared
// main window, the pages' content-security policy, the page windows' permissions and the embedded
// page files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

struct PackageIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view description;
};

struct WindowDeclaration {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width, height;
    bool visible_when_created;
    bool shell_handles_file_drops;
    bool resizable, maximisable, minimisable, closable, decorated, shadow, focused;
};

// One shell operation the page windows may call, with its limit ("" for none).
struct Permission {
    std::string_view operation;
    std::string_view limit;
};

// A page file as the shell serves it: the bytes, their content type and, for HTML pages, the
// policy header with the script digests that apply to the page.
struct ServedAsset {
    std::string_view content_type;
    std::vector<unsigned char> bytes;
    std::optional<std::string> policy;
};

struct AppContext {
    PackageIdentity identity;
    WindowDeclaration main_window;
    // The windows that get the permissions below; prompt windows get none.
    std::vector<std::string_view> capability_windows;
    std::vector<Permission> permissions;

    // The configured policy, before the build's digests are added.
    std::string base_policy() const;
    // The policy header of an HTML page: script-src extended by the loader's digest and those of
    // the page's inline scripts.
    std::string policy_for(std::string_view path) const;
    // The file at that path, decompressed; none when there is no such file.
    std::optional<ServedAsset> serve(std::string_view path) const;
    // The same with the file's bytes decompressed beforehand (serve's own, ahead of the request).
    std::optional<ServedAsset> serve(std::string_view path, std::vector<unsigned char> bytes) const;
    // Whether the link opener may open this address for a page ("https://*" or "http://*").
    bool link_allowed(std::string_view url) const;
};

AppContext generate_context();

} // namespace tarnwick::app
