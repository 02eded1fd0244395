#include "screens/editor/ssh_key_form.hpp"

#include "logic/format.hpp"

namespace tarnwick::ui {

void decode_value(const Json& j, SshKeyFile& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("path", out.path);
    f.req("name", out.name);
    f.req("algorithm", out.algorithm);
    f.req("fingerprint", out.fingerprint);
    f.req("comment", out.comment);
    f.req("encrypted", out.encrypted);
}

bool is_ssh_kind(std::string_view value)
{
    for (const auto& k : ssh_kinds)
        if (k.value == value)
            return true;
    return false;
}

SshRequest::~SshRequest()
{
    entry.wipe_texts();
    source.wipe_texts();
}

Outcome<SshRequest> to_request(const SshForm& form, std::string_view private_key, std::string_view passphrase)
{
    std::string_view title = trim(form.title);
    if (title.empty())
        return Failure{"give the entry a title"};
    Json source;
    std::string_view phrase;
    switch (form.source) {
    case SshSource::Generate:
        source = Json::object({{"kind", "generate"}, {"algorithm", form.kind}, {"comment", trim(form.comment)}});
        break;
    case SshSource::Paste:
        if (trim(private_key).empty())
            return Failure{"paste the private key"};
        source = Json::object({{"kind", "pasted"}, {"private", private_key}, {"public", trim(form.public_key)}});
        phrase = passphrase;
        break;
    case SshSource::File:
        if (!form.file)
            return Failure{"choose the key's file"};
        source = Json::object({{"kind", "file"}, {"path", form.file->path}});
        if (form.file->encrypted)
            phrase = passphrase;
        break;
    }
    return SshRequest(Json::object({{"title", title}, {"notes", form.notes}, {"passphrase", phrase}}),
                      std::move(source));
}

}  // namespace tarnwick::ui
