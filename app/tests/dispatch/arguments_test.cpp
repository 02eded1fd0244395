/*
 * Checks how decode_arguments() turns a request body into typed values by a list of rules, and the
 * exact text it fails with. json_body() wraps JSON text as a body, and open_args serves the tests
 * that need several kinds of argument at once. Decoded values are then read by key, while failures
 * are compared as whole strings, so a change of wording fails here.
 */
#include "dispatch/arguments.hpp"

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

// The arguments of a command that opens a database: a path and two optional arguments.
const ArgumentRule open_args[] = {path_arg("path"), optional_secret_arg("password"), optional_path_arg("key_file"),
                             count_arg("limit")};

RequestBody json_body(std::string_view text)
{
    return RequestBody{RequestBody::Kind::Json, kdbxmill::SecretBytes(text)};
}

TEST(Arguments, OptionalArgumentsLeftOutOrNullAreNone)
{
    // A key left out and a key given as null must come to the same: no value and no error. The
    // required `path` and `limit` stand in both bodies.
    for (const std::string_view body : {R"({"path": "/d/a.kdbx", "limit": 3})",
                                        R"({"path": "/d/a.kdbx", "password": null, "key_file": null, "limit": 3})"}) {
        auto args = MUST(decode_arguments("vault_open", open_args, json_body(body)));
        EXPECT_EQ(args.path("path"), "/d/a.kdbx");
        EXPECT_FALSE(args.present("password"));
        EXPECT_EQ(args.take_optional_secret("password"), std::nullopt);
        EXPECT_EQ(args.optional_path("key_file"), std::nullopt);
        EXPECT_EQ(args.count("limit"), 3u);
    }
}

TEST(Arguments, OptionalArgumentsGivenAreDecoded)
{
    // The keys come in another order than in open_args, so values have to be found by key and not
    // by position. A limit of 0 must not be taken for a missing one.
    auto args = MUST(decode_arguments(
        "vault_open", open_args, json_body(R"({"key_file": "/k.key", "password": "pw", "path": "/d/a.kdbx", "limit": 0})")));
    EXPECT_EQ(args.take_optional_secret("password")->view(), "pw");
    EXPECT_EQ(args.optional_path("key_file"), std::filesystem::path("/k.key"));
}

TEST(Arguments, TheFirstFailingArgumentInDeclarationOrderDecides)
{
    struct Case {
        std::string_view body;
        std::string_view text;
    };
    // Several bodies have more than one fault, which shows the order: `{}` lacks both path and
    // limit and is refused for path, and with password 1 and limit -1 the password is named, as it
    // stands before limit in open_args. The -1 is of the right type but out of range, hence
    // "invalid value" and not "invalid type".
    const Case cases[] = {
        {"{}", "invalid args `path` for command `vault_open`: command vault_open missing required key path"},
        {R"({"path": 5})", "invalid args `path` for command `vault_open`: invalid type: integer `5`, expected path string"},
        {R"({"path": "/a", "password": 1, "limit": -1})",
         "invalid args `password` for command `vault_open`: invalid type: integer `1`, expected a string"},
        {R"({"path": "/a", "key_file": false, "limit": -1})",
         "invalid args `key_file` for command `vault_open`: invalid type: boolean `false`, expected path string"},
        {R"({"path": "/a", "key_file": "/k\u0000", "limit": 1})",
         "invalid args `key_file` for command `vault_open`: a path or name cannot contain a NUL byte"},
        {R"({"path": "/a", "limit": -1})",
         "invalid args `limit` for command `vault_open`: invalid value: integer `-1`, expected u64"},
        {R"({"path": "/a"})", "invalid args `limit` for command `vault_open`: command vault_open missing required key limit"},
    };
    for (const Case& c : cases) {
        const auto args = decode_arguments("vault_open", open_args, json_body(c.body));
        ASSERT_FALSE(args.has_value()) << c.body;
        EXPECT_EQ(args.error(), c.text);
    }
}

TEST(Arguments, ABytesBodyIsRefusedEvenWhereEveryArgumentIsOptional)
{
    // With a single optional rule no key can be missing, so the refusal can only come from the
    // kind of the body. The error still names a key, the one of this rule.
    const ArgumentRule optional_only[] = {optional_text_arg("name")};
    const auto args = decode_arguments("browser_pairing_answer", optional_only,
                                       RequestBody{RequestBody::Kind::Bytes, kdbxmill::SecretBytes(std::string_view("x"))});
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error(), "invalid args `name` for command `browser_pairing_answer`: command browser_pairing_answer "
                            "expected a value for key name but the IPC call used a bytes payload");
    // Arguments that are not an object leave optional ones none.
    auto none = MUST(decode_arguments("browser_pairing_answer", optional_only, json_body("[1]")));
    EXPECT_EQ(none.optional_text("name"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::app
