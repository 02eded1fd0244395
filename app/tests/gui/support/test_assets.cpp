/*
 * Feeds canned content to the GUI tests in two ways: an in-memory asset source over a path table,
 * and an HTTP server on a loopback port. The server answers one connection at a time on its own
 * thread, while the test sets pages and reads the request log from another, so one mutex guards
 * both tables. A helper also walks a GTK widget tree to find the web view in a window.
 */
#include "support/test_assets.hpp"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <stdexcept>

namespace tarnwick::app::testing {

namespace {

class TestAssets final : public gtk::AssetSource {
public:
    explicit TestAssets(std::map<std::string, TestFile> files) : files_(std::move(files)) {}
    std::optional<gtk::Asset> lookup(std::string_view path) const override
    {
        auto found = files_.find(std::string(path));
        if (found == files_.end())
            return std::nullopt;
        const TestFile& file = found->second;
        gtk::Asset asset{file.content_type, {file.body.begin(), file.body.end()}, std::nullopt};
        if (file.with_policy)
            asset.content_security_policy = gtk::page_content_security_policy({});
        return asset;
    }

private:
    std::map<std::string, TestFile> files_;
};

void find_view(GtkWidget* widget, gpointer out)
{
    // Tested before the container case, so the walk does not descend into a web view. With several
    // views the last one visited wins; with none, `out` keeps the caller's null.
    if (WEBKIT_IS_WEB_VIEW(widget))
        *static_cast<WebKitWebView**>(out) = WEBKIT_WEB_VIEW(widget);
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_foreach(GTK_CONTAINER(widget), find_view, out);
}

}  // namespace

std::unique_ptr<gtk::AssetSource> test_assets(std::map<std::string, TestFile> files)
{
    return std::make_unique<TestAssets>(std::move(files));
}

WebKitWebView* web_view_of(GtkWidget* window)
{
    WebKitWebView* view = nullptr;
    if (window)
        find_view(window, &view);
    return view;
}

HttpServer::HttpServer()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0)
        throw std::runtime_error("could not listen on loopback");
    // The address was bound with port 0, so the kernel picked a free port; getsockname reads it
    // back.
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer()
{
    // Set before the shutdown: that wakes the blocked accept4 with an error, and the loop then has
    // to find the flag already true to end.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
}

void HttpServer::set(const std::string& path, std::string html)
{
    const std::lock_guard lock(mutex_);
    pages_[path] = std::move(html);
}

std::vector<std::string> HttpServer::requests()
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

void HttpServer::serve()
{
    while (!stopping_) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string line = request.substr(0, request.find("\r\n"));
        std::string body;
        bool found = false;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(line);
            // For "GET /a.html?x=1 HTTP/1.1", start is 4 and the next space is at 15, giving
            // "/a.html?x=1", then "/a.html" without its query. In a line without spaces npos + 1
            // wraps to 0, so the whole line counts as the path.
            const auto start = line.find(' ') + 1;
            std::string path = line.substr(start, line.find(' ', start) - start);
            path = path.substr(0, path.find('?'));
            if (auto page = pages_.find(path); page != pages_.end()) {
                body = page->second;
                found = true;
            }
        }
        const std::string response = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                     "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL turns a client that has hung up into a failed send instead of a SIGPIPE,
        // which would end the test process.
        send(client, response.data(), response.size(), MSG_NOSIGNAL);
        close(client);
    }
}

}  // namespace tarnwick::app::testing
