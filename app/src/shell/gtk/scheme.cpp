// The "tarnwick" scheme: every request of the application's origin is answered from the asset
// table, HTML pages with their content-security policy.

#include <libsoup/soup.h>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace tarnwick::app::gtk {

namespace {

// Destroy notify for the heap vector that serve attaches to its stream; the data pointer must be
// that vector, as the cast is unchecked.
void free_asset_bytes(gpointer data)
{
    delete static_cast<std::vector<std::uint8_t>*>(data);
}

void answer_missing(WebKitURISchemeRequest* request)
{
    // Static, because the stream does not copy the text and may be read after this function
    // returns. The length leaves out the terminating zero: 9 bytes for "not found".
    static constexpr char text[] = "not found";
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(text, sizeof text - 1, nullptr);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, sizeof text - 1);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve(WebKitURISchemeRequest* request, gpointer data)
{
    auto* shell = static_cast<GtkShell::Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null or empty path is looked up as "/", so the bare origin still names an asset.
    std::optional<Asset> asset = shell->assets->lookup(path && *path ? path : "/");
    if (!asset) {
        answer_missing(request);
        return;
    }
    // The stream only borrows its memory and WebKit reads it after serve returns, so the bytes
    // move to the heap. The length is taken from the new vector, since the asset's own has been
    // moved from.
    auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
    const auto length = static_cast<gint64>(bytes->size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(bytes->data(), length, nullptr);
    // Ties the vector to the stream: it is freed when the last reference to the stream goes, not
    // when serve drops its own.
    g_object_set_data_full(G_OBJECT(stream), "tarnwick-asset", bytes, free_asset_bytes);

    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (asset->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// The context must exist by now. The shell is handed over as a plain pointer with no destroy
// notify, so it must outlive every request the context can still make.
void register_scheme(GtkShell::Impl& shell)
{
    webkit_web_context_register_uri_scheme(shell.context, "tarnwick", serve, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tarnwick");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tarnwick");
}

}  // namespace tarnwick::app::gtk
