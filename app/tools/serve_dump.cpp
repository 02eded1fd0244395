// Writes every embedded page file, as the context serves it, into a folder and prints the policy
// header of index.html; the browser tests' static server answers from both.
#include "context/context.hpp"
#include "ui_assets.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_serve_dump OUT_DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    auto context = tarnwick::app::generate_context();
    for (const auto& a : tarnwick::ui_assets::all()) {
        auto served = context.serve(a.path);
        if (!served) {
            std::fprintf(stderr, "could not decompress %.*s\n", int(a.path.size()), a.path.data());
            return 1;
        }
        fs::path out = fs::path(argv[1]) / std::string(a.path.substr(1));
        fs::create_directories(out.parent_path());
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(served->bytes.data()),
                                                   static_cast<std::streamsize>(served->bytes.size()));
        std::printf("%.*s\t%.*s\n", int(a.path.size()), a.path.data(), int(served->content_type.size()),
                    served->content_type.data());
    }
    std::printf("policy\t%s\n", context.policy_for("/index.html").c_str());
    return 0;
}
