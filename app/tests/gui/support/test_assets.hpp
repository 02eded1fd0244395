#pragma once
// Asset tables and a loopback HTTP server for the shell's tests.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/asset_source.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace tarnwick::app::testing {

struct TestFile {
    std::string content_type;
    std::string body;
    bool with_policy = false;  // HTML pages: the application's policy header, no digests
};

std::unique_ptr<gtk::AssetSource> test_assets(std::map<std::string, TestFile> files);

// Answers GET requests on 127.0.0.1 with the bodies set for their paths (any other path: 404),
// and records every request line.
class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    void set(const std::string& path, std::string html);
    int port() const { return port_; }
    std::vector<std::string> requests();

private:
    void serve();
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The web view inside a shell window.
WebKitWebView* web_view_of(GtkWidget* window);

}  // namespace tarnwick::app::testing
