// Our Argon2 against the published test vectors and, over a table of random parameter sets,
// against libargon2 as the oracle: every block function and thread count must give its tags
// byte for byte.

#include <gtest/gtest.h>

#include <argon2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "format/crypto/argon2/argon2.hpp"
#include "format/crypto/argon2/block_memory.hpp"
#include "support/bytes.hpp"

namespace kdbxmill::argon2 {
namespace {

using kdbxmill::testing::to_hex;

// One full set of inputs, given unchanged to `ours` and to `libargon2` so that the two tags can be
// compared.
struct Argon2Case {
    Parameters parameters;
    std::vector<std::uint8_t> password;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> secret;
    std::vector<std::uint8_t> associated_data;
    std::size_t tag_length = 32;
};

// Gives the sizes of the inputs but not their bytes; the generators have fixed seeds, so a failing
// case comes back on the next run.
std::string describe(const Argon2Case& c)
{
    const auto& p = c.parameters;
    return fmt::format("type {} version {:#x} memory {} KiB iterations {} lanes {}; password {} salt {} secret {} "
                       "data {} tag {} bytes",
                       static_cast<int>(p.type), p.version, p.memory_kib, p.iterations, p.lanes, c.password.size(),
                       c.salt.size(), c.secret.size(), c.associated_data.size(), c.tag_length);
}

// Returns the tag in hex. A failure gives "failed", which equals neither a hex tag nor the error
// text of `libargon2`, so a case refused by both sides still fails its test.
std::string ours(const Argon2Case& c, const Engine& engine = {})
{
    std::vector<std::uint8_t> tag(c.tag_length);
    const Inputs inputs{c.password, c.salt, c.secret, c.associated_data};
    if (!hash(c.parameters, inputs, tag, engine).has_value())
        return "failed";
    return to_hex(tag);
}

std::string libargon2(const Argon2Case& c)
{
    std::vector<std::uint8_t> tag(c.tag_length);
    // The context takes pointers to non-const bytes, so it gets copies and the case stays const.
    auto password = c.password;
    auto salt = c.salt;
    auto secret = c.secret;
    auto data = c.associated_data;
    argon2_context context{};
    context.out = tag.data();
    context.outlen = static_cast<std::uint32_t>(tag.size());
    context.pwd = password.data();
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = salt.data();
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = secret.data();
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = data.data();
    context.adlen = static_cast<std::uint32_t>(data.size());
    context.t_cost = c.parameters.iterations;
    context.m_cost = c.parameters.memory_kib;
    context.lanes = c.parameters.lanes;
    // Its threads start afresh for every slice: worth it only where the slices are long.
    context.threads = c.parameters.memory_kib >= 4096 ? c.parameters.lanes : 1;
    context.version = c.parameters.version;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int status = argon2_ctx(&context, static_cast<argon2_type>(c.parameters.type));
    if (status != ARGON2_OK)
        return std::string("libargon2: ") + argon2_error_message(status);
    return to_hex(tag);
}

// Every block function this processor runs, each on one thread and on as many as it may use.
std::vector<std::pair<std::string, Engine>> engines()
{
    // block_function gives null for a path that cannot be used here, and such a path is left out.
    // The list therefore depends on the machine: three entries for each path found.
    std::vector<std::pair<std::string, Engine>> all;
    const std::pair<const char*, BlockPath> paths[] = {
        {"portable", BlockPath::Portable}, {"sse2", BlockPath::Sse2}, {"avx2", BlockPath::Avx2}};
    for (const auto& [name, path] : paths) {
        if (const BlockFunction g = block_function(path)) {
            all.push_back({std::string(name) + ", one thread", Engine{g, 1}});
            all.push_back({std::string(name) + ", three threads", Engine{g, 3}});
            all.push_back({std::string(name) + ", threads by lanes", Engine{g, 0}});
        }
    }
    return all;
}

// The memory is the least that four lanes allow, 8 KiB each. Only the type changes between the
// vectors, and each tag must come out of every engine.
TEST(Argon2, PublishedVectors)
{
    Argon2Case c{.parameters = {.version = 0x13, .memory_kib = 32, .iterations = 3, .lanes = 4},
                 .password = std::vector<std::uint8_t>(32, 0x01),
                 .salt = std::vector<std::uint8_t>(16, 0x02),
                 .secret = std::vector<std::uint8_t>(8, 0x03),
                 .associated_data = std::vector<std::uint8_t>(12, 0x04)};
    const std::pair<Type, const char*> vectors[] = {
        {Type::D, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {Type::I, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
        {Type::ID, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
    };
    for (const auto& [type, tag] : vectors) {
        c.parameters.type = type;
        for (const auto& [name, engine] : engines())
            EXPECT_EQ(ours(c, engine), tag) << static_cast<int>(type) << ", " << name;
    }
}

// Takes the portable function as the reference for the others. Where neither SSE2 nor AVX2 is
// available, `others` is empty and nothing is compared.
TEST(Argon2, BlockFunctionsAgree)
{
    // A fixed seed makes the words the same in each run, so the round number in a failure message
    // is enough to find them again.
    std::mt19937_64 random(25);
    const BlockFunction portable = block_function(BlockPath::Portable);
    std::vector<BlockFunction> others;
    for (const BlockPath path : {BlockPath::Sse2, BlockPath::Avx2}) {
        if (const BlockFunction g = block_function(path))
            others.push_back(g);
    }
    Block previous, reference, old, expected, got, scratch;
    // Every other round the functions are also handed the next block's rule: a prefetch only.
    std::vector<Block> lane(8);
    const ReferenceRule rule{.blocks = lane.data(), .lane_length = 8, .own_area = 5, .other_area = 4, .oldest = 3,
                             .lanes = 1, .own_lane = 0, .own_lane_only = false};
    for (int round = 0; round < 200; ++round) {
        // The portable call below always gets null, so the odd rounds also show that the extra
        // rule leaves the result alone.
        const ReferenceRule* upcoming = round % 2 == 0 ? nullptr : &rule;
        // Besides random words, blocks of all ones, where every addition and product carries.
        for (std::size_t i = 0; i < block_words; ++i) {
            // Argon2 mixes the XOR of its two input blocks. In round 0 the zero reference keeps
            // that XOR at all ones; two blocks of ones would cancel to zero.
            previous.words[i] = round == 0 ? ~std::uint64_t{0} : random();
            reference.words[i] = round == 0 ? 0 : random();
            old.words[i] = random();
        }
        for (const bool xor_into : {false, true}) {
            // Both outputs start as the same `old` block, since with `xor_into` the earlier
            // contents are part of the result.
            expected = old;
            portable(previous, reference, expected, xor_into, scratch, nullptr);
            for (const BlockFunction g : others) {
                got = old;
                g(previous, reference, got, xor_into, scratch, upcoming);
                ASSERT_TRUE(std::equal(std::begin(got.words), std::end(got.words), std::begin(expected.words)))
                    << "round " << round << (xor_into ? ", XOR-ed into the old block" : "");
            }
        }
    }
}

// Spends one draw of the generator on each byte and keeps its low 8 bits.
std::vector<std::uint8_t> random_bytes(std::mt19937_64& random, std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Memory spread evenly over the powers of two from 8 KiB to 64 MiB, then at least 8 KiB a lane
// and often not a multiple of four blocks a lane; inputs of every length, tags around the 64-byte
// boundary of the long hash.
Argon2Case random_case(std::mt19937_64& random)
{
    // Both ends are included, so `between(0, 2)` can pick any of the three types.
    auto between = [&](std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
    };
    const Type types[] = {Type::D, Type::I, Type::ID};
    // The length 32 stands three times among ten entries and so is drawn in about three cases of
    // ten.
    const std::size_t tags[] = {4, 16, 32, 32, 32, 63, 64, 65, 100, 1024};
    Argon2Case c;
    c.parameters.type = types[between(0, 2)];
    c.parameters.version = between(0, 1) == 0 ? 0x10 : 0x13;
    c.parameters.lanes = static_cast<std::uint32_t>(between(1, 8));
    // The exponent is drawn evenly, not the size, so small memories come up as often as large
    // ones: 3 gives 8 KiB and 4.5 gives 22 KiB.
    const double power = std::uniform_real_distribution<double>(3, 16)(random);
    const auto kib = static_cast<std::uint32_t>(std::exp2(power));
    // Argon2 needs at least 8 KiB a lane, so 22 KiB with five lanes is raised to 40.
    c.parameters.memory_kib = std::max(kib, 8 * c.parameters.lanes);
    c.parameters.iterations = static_cast<std::uint32_t>(between(1, 10));
    c.password = random_bytes(random, between(0, 64));
    c.salt = random_bytes(random, between(8, 64));
    // Empty in about half of the cases, and otherwise 1 to 32 bytes. The associated data is drawn
    // the same way.
    c.secret = random_bytes(random, between(0, 1) == 0 ? 0 : between(1, 32));
    c.associated_data = random_bytes(random, between(0, 1) == 0 ? 0 : between(1, 32));
    c.tag_length = tags[between(0, std::size(tags) - 1)];
    return c;
}

std::vector<Argon2Case> differential_table()
{
    const auto with = [](Type type, std::uint32_t version, std::uint32_t kib, std::uint32_t iterations,
                         std::uint32_t lanes) {
        // The secret and associated data stay empty and the tag keeps its default of 32 bytes, so
        // the corners differ only in the parameters.
        Argon2Case c;
        c.parameters = {type, version, kib, iterations, lanes};
        c.password = std::vector<std::uint8_t>(32, 0x5a);
        c.salt = std::vector<std::uint8_t>(32, 0xa5);
        return c;
    };
    // The corners: the least memory for one and for eight lanes, memory rounded down to whole
    // slices, the largest memory with the most passes and lanes, and both types at each.
    std::vector<Argon2Case> table;
    for (const Type type : {Type::D, Type::ID}) {
        for (const std::uint32_t version : {0x10u, 0x13u}) {
            table.push_back(with(type, version, 8, 1, 1));
            table.push_back(with(type, version, 64, 3, 8));
            // Memory is used in multiples of four blocks a lane: 37 KiB on one lane becomes 36,
            // and 29 KiB on three lanes becomes 24.
            table.push_back(with(type, version, 37, 4, 1));
            table.push_back(with(type, version, 29, 2, 3));
        }
    }
    table.push_back(with(Type::D, 0x13, 65536, 10, 8));
    table.push_back(with(Type::ID, 0x10, 65536, 1, 1));
    std::mt19937_64 random(9106);
    for (int i = 0; i < 40; ++i)
        table.push_back(random_case(random));
    return table;
}

// Runs `ours` with the default Engine; the choice of block function and thread count is left to
// the next test.
TEST(Argon2, MatchesLibargon2OverRandomParameters)
{
    for (const Argon2Case& c : differential_table())
        EXPECT_EQ(ours(c), libargon2(c)) << describe(c);
}

TEST(Argon2, EveryEngineMatchesLibargon2)
{
    std::mt19937_64 random(2015);
    for (int i = 0; i < 4; ++i) {
        Argon2Case c = random_case(random);
        // Each case is hashed once for every engine, so the cap bounds the total work. It also
        // stays below the 4096 KiB from which `libargon2` uses more than one thread.
        c.parameters.memory_kib = std::min<std::uint32_t>(c.parameters.memory_kib, 2048);
        c.parameters.memory_kib = std::max(c.parameters.memory_kib, 8 * c.parameters.lanes);
        const std::string expected = libargon2(c);
        for (const auto& [name, engine] : engines())
            EXPECT_EQ(ours(c, engine), expected) << describe(c) << ", " << name;
    }
}

// The observer below is a lambda without captures, so it leaves its findings in these variables
// for the test to read afterwards.
const Block* released_blocks = nullptr;
std::size_t released_count = 0;
bool released_wiped = false;

// Hashes once with a release observer installed and checks what the matrix held at the moment it
// was given up.
TEST(Argon2, MatrixIsWipedBeforeRelease)
{
    memory_testing::set_release_observer([](const Block* blocks, std::size_t count) {
        released_blocks = blocks;
        released_count = count;
        // The words are read inside the callback, because the memory may be gone once it returns;
        // later only the pointer is compared with null.
        released_wiped = std::all_of(blocks, blocks + count, [](const Block& block) {
            return std::all_of(std::begin(block.words), std::end(block.words), [](std::uint64_t w) { return w == 0; });
        });
    });
    Argon2Case c;
    c.parameters = {Type::D, 0x13, 100, 2, 3};
    c.password = {1, 2, 3};
    c.salt = std::vector<std::uint8_t>(8);
    const std::string tag = ours(c);
    // Removed as soon as the hash is done, so that later hashes do not overwrite the findings.
    memory_testing::set_release_observer(nullptr);
    EXPECT_EQ(tag, libargon2(c));
    ASSERT_NE(released_blocks, nullptr);
    // A slice of three lanes needs multiples of 4 * 3 = 12 blocks, and 100 / 12 gives 8 of them,
    // so 96 blocks of 1 KiB.
    EXPECT_EQ(released_count, 96u);  // 100 KiB rounded down to whole slices of three lanes
    EXPECT_TRUE(released_wiped);
}

}  // namespace
}  // namespace kdbxmill::argon2
