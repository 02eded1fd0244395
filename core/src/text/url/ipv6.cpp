// IPv6 addresses between a host's brackets: the parser (with "::" compression and a dotted
// IPv4 tail) and the writer.

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "text/url/host.hpp"
#include "text/url/host_parser.hpp"
#include "text/url/percent_encode.hpp"

namespace tarnwick::url {

namespace {

// Lies outside 0..255, the values peek gives for real bytes, so no byte is mistaken for the end.
constexpr int eof = -1;

std::optional<std::uint8_t> hex_digit(int c)
{
    return c == eof ? std::nullopt : hex_digit_value(static_cast<char>(c));
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads one address from left to right, filling pieces from the front as if "::" stood for
// nothing; finish then moves the pieces after it to the end. An instance serves a single read, as
// its position and pieces are not reset.
class Ipv6Reader {
public:
    explicit Ipv6Reader(std::string_view input) : input_(input) {}

    std::optional<Ipv6Address> read()
    {
        if (c() == ':') {
            if (peek(1) != ':')
                return std::nullopt;
            pointer_ += 2;
            // A leading "::" uses up piece 0, which stays zero, so the next piece read goes to
            // index 1.
            compress_ = ++piece_index_;
        }
        while (c() != eof) {
            // Eight pieces are filled and text is still left.
            if (piece_index_ == 8)
                return std::nullopt;
            // read_piece takes the ":" after its digits, so a colon seen here is the second one of
            // a "::", which may occur once.
            if (c() == ':') {
                if (compress_)
                    return std::nullopt;
                ++pointer_;
                compress_ = ++piece_index_;
                continue;
            }
            if (!read_piece())
                return std::nullopt;
            if (ipv4_done_)
                break;
        }
        return finish();
    }

private:
    int c() const { return peek(0); }
    int peek(std::size_t ahead) const
    {
        const std::size_t at = pointer_ + ahead;
        // The cast keeps bytes from 0x80 up from turning negative, where 0xFF would equal eof.
        return at < input_.size() ? static_cast<unsigned char>(input_[at]) : eof;
    }

    // Up to four hex digits and the ":" after them, or the dotted IPv4 tail.
    bool read_piece()
    {
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && hex_digit(c())) {
            value = value * 16 + *hex_digit(c());
            ++pointer_;
            ++length;
        }
        if (c() == '.') {
            if (length == 0)
                return false;
            // The digits just read as hex were the first decimal number of the tail, so they are
            // read again from their start.
            pointer_ -= length;
            return read_ipv4_tail();
        }
        if (c() == ':') {
            ++pointer_;
            // A single ":" may not end the address, as in "1:". In "1::" the second colon is still
            // there, and read handles it.
            if (c() == eof)
                return false;
        } else if (c() != eof) {
            return false;
        }
        address_.pieces[piece_index_++] = static_cast<std::uint16_t>(value);
        return true;
    }

    // Four decimal numbers 0..255 without leading zeros, filling the last two pieces.
    bool read_ipv4_tail()
    {
        // The tail fills two pieces, so it can start at index 6 at the latest.
        if (piece_index_ > 6)
            return false;
        int numbers_seen = 0;
        while (c() != eof) {
            if (numbers_seen > 0) {
                if (c() != '.' || numbers_seen >= 4)
                    return false;
                ++pointer_;
            }
            if (!is_digit(c()))
                return false;
            std::optional<unsigned> part;
            while (is_digit(c())) {
                const auto digit = static_cast<unsigned>(c() - '0');
                // A digit after a zero means a leading zero: "0" passes, "01" does not.
                if (part && *part == 0)
                    return false;
                part = part ? *part * 10 + digit : digit;
                if (*part > 255)
                    return false;
                ++pointer_;
            }
            std::uint16_t& piece = address_.pieces[piece_index_];
            // Two numbers share a piece: 192.168 gives 192 * 256 + 168 = 0xc0a8. The index
            // therefore moves on after the second and the fourth number.
            piece = static_cast<std::uint16_t>(piece * 0x100 + *part);
            ++numbers_seen;
            if (numbers_seen == 2 || numbers_seen == 4)
                ++piece_index_;
        }
        ipv4_done_ = true;
        // The loop ran to the end of the text, so nothing can follow the tail; fewer than four
        // numbers fail here.
        return numbers_seen == 4;
    }

    // The pieces after "::" move to the end of the address.
    std::optional<Ipv6Address> finish()
    {
        // Without "::" all eight pieces must have been written out.
        if (!compress_)
            return piece_index_ == 8 ? std::optional(address_) : std::nullopt;
        // Counts the pieces read after "::". For "1::2:3" the pieces are 1, 0, 2, 3 with compress_
        // = 2, so two swaps put 3 at index 7 and 2 at index 6. Going from the back keeps a piece
        // from being overwritten before it has moved, and leaves zeros in the gap.
        std::size_t swaps = piece_index_ - *compress_;
        for (std::size_t index = 7; index != 0 && swaps > 0; --index, --swaps)
            std::swap(address_.pieces[index], address_.pieces[*compress_ + swaps - 1]);
        return address_;
    }

    std::string_view input_;
    std::size_t pointer_ = 0;
    std::size_t piece_index_ = 0;
    // Index of the first piece after "::", and empty as long as none was seen.
    std::optional<std::size_t> compress_;
    bool ipv4_done_ = false;
    Ipv6Address address_;
};

// The start of the first longest run of zero pieces, when that run is two pieces or more.
std::optional<std::size_t> compressed_run(const Ipv6Address& address)
{
    std::optional<std::size_t> best;
    // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps
    // the first of two equal runs.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && address.pieces[end] == 0)
            ++end;
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        i = end == i ? i + 1 : end;
    }
    return best;
}

}  // namespace

std::string serialize_ipv6(const Ipv6Address& address)
{
    const std::optional<std::size_t> compress = compressed_run(address);
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address.pieces[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // Any earlier piece has already written its own ":", so one more completes the "::";
            // only at the start are both needed. 2001:db8::1 is built from "2001:", "db8:", ":"
            // and "1".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        fmt::format_to(std::back_inserter(out), "{:x}", address.pieces[i]);
        if (i != 7)
            out += ':';
    }
    return out;
}

namespace detail {

kdbxmill::Result<Ipv6Address, ParseError> parse_ipv6(std::string_view input)
{
    const std::optional<Ipv6Address> address = Ipv6Reader(input).read();
    if (!address)
        return kdbxmill::fail(ParseError{ParseError::Kind::InvalidIpv6Address});
    return *address;
}

}  // namespace detail

}  // namespace tarnwick::url
