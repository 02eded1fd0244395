/*
 * Pins the exact bytes XmlWriter produces and the faults it reports. The first tests write a small
 * document into memory and compare the result as a string, a fault being turned into a string as
 * well. The later ones check that the way the output leaves the writer changes nothing: behind a
 * prefix, in pieces to a sink that copies them, or in buffers that a sink lends and takes back.
 * The last counts released memory blocks that still hold data. Finishing consumes the writer, so
 * anything asked of it, such as its size, is asked first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/xml_db/xml_pull_reader.hpp"
#include "format/xml_db/xml_writer.hpp"
#include "util/base64.hpp"
#include "util/secret.hpp"

namespace kdbxmill::xml_db {
namespace {

// A failure becomes "fault: " plus its message, so one string comparison covers documents that
// succeed and documents that must fail.
std::string finished(XmlWriter&& out)
{
    auto bytes = std::move(out).finish();
    return bytes ? std::string(bytes->view()) : "fault: " + bytes.error().message();
}

std::string text_written(std::string_view text)
{
    XmlWriter out;
    out.text_element("T", text);
    return finished(std::move(out));
}

// The element gets no content, so a good value comes back inside a self-closed tag, `<T
// a="..."/>`.
std::string attribute_written(std::string_view value)
{
    XmlWriter out;
    out.begin("T");
    out.attribute("a", value);
    out.end();
    return finished(std::move(out));
}

// Views rather than C strings, so that an input may hold a NUL byte when its length is given, as
// the seven-byte case below does.
struct WriterCase {
    std::string_view input;
    std::string_view output;
};

TEST(XmlWriter, TextEscaping)
{
    // Quotes, tab and line feed stay raw in text, but a carriage return must become &#13;, because
    // an XML parser turns a raw CR LF into a single LF. Text left with no characters gives the
    // self-closed form, just as empty text does. The literal holding U+FFFE and U+FFFF is split
    // because a following b or c would be read as another hex digit of the escape.
    const WriterCase cases[] = {
        {"a<b&c>d", "<T>a&lt;b&amp;c&gt;d</T>"},
        {"\"quoted\" 'single'", "<T>\"quoted\" 'single'</T>"},
        {"line\r\nend", "<T>line&#13;\nend</T>"},
        {"tab\there", "<T>tab\there</T>"},
        {"caf\u00e9 \u6f22 \U0001F600", "<T>caf\u00e9 \u6f22 \U0001F600</T>"},
        {"", "<T/>"},
        // Characters XML 1.0 forbids are left out.
        {"Ti\x01tle", "<T>Title</T>"},
        {std::string_view("\0a\x08\x0b\x0c\x0e\x1f", 7), "<T>a</T>"},
        {"a\xEF\xBF\xBE"
         "b\xEF\xBF\xBF"
         "c",
         "<T>abc</T>"},
        {"\x01", "<T/>"},
        {"\xEF\xBF\xBD", "<T>\xEF\xBF\xBD</T>"},  // U+FFFD is allowed
    };
    for (const WriterCase& c : cases)
        EXPECT_EQ(text_written(c.input), c.output) << c.input;
}

TEST(XmlWriter, AttributeEscaping)
{
    // Here the double quote, tab and line feed are escaped too: the quote would end the value, and
    // a parser normalizes raw tabs and line breaks in attributes to spaces. The apostrophe stays,
    // since values are delimited by double quotes. An empty value keeps its attribute.
    const WriterCase cases[] = {
        {"say \"hi\"", "<T a=\"say &quot;hi&quot;\"/>"},
        {"a\tb\nc\rd", "<T a=\"a&#9;b&#10;c&#13;d\"/>"},
        {"<&>'", "<T a=\"&lt;&amp;&gt;'\"/>"},
        {"x\x02y", "<T a=\"xy\"/>"},
        {"", "<T a=\"\"/>"},
    };
    for (const WriterCase& c : cases)
        EXPECT_EQ(attribute_written(c.input), c.output) << c.input;
}

TEST(XmlWriter, MalformedUtf8FailsTheDocument)
{
    // Unlike forbidden characters, which are dropped, malformed bytes fail the whole document, and
    // the fault comes out at finish rather than at the call that wrote them. The index counts from
    // the start of the text passed in, not of the document: "ok\xff" reports 2 although "<T>"
    // stands before it. A sequence cut off by the end of the text has its own wording.
    const WriterCase cases[] = {
        {"ok\xff", "fault: malformed UTF-8: invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xc3", "fault: malformed UTF-8: incomplete utf-8 byte sequence from index 0"},
        {"a\xed\xa0\x80", "fault: malformed UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},  // surrogate
        {"\xc0\xaf", "fault: malformed UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},       // overlong
        {"\xf4\x90\x80\x80", "fault: malformed UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const WriterCase& c : cases)
        EXPECT_EQ(text_written(c.input), c.output) << c.input;
    EXPECT_EQ(attribute_written("\x80"),
              "fault: malformed UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(XmlWriter, ElementForms)
{
    // Attributes go between begin and the first content. An element ended without content closes
    // itself, whether or not it has attributes, and text_element with empty text takes the same
    // form.
    XmlWriter out;
    out.begin("Root");
    out.begin("Empty");
    out.end();
    out.begin("WithAttribute");
    out.attribute("Protected", "True");
    out.end();
    out.begin("Parent");
    out.attribute("n", "1");
    out.text_element("Child", "x");
    out.end();
    out.text_element("EmptyText", "");
    out.end();
    EXPECT_EQ(finished(std::move(out)),
              "<Root><Empty/><WithAttribute Protected=\"True\"/><Parent n=\"1\"><Child>x</Child></Parent>"
              "<EmptyText/></Root>");
}

TEST(XmlWriter, OutputReadsBackUnchanged)
{
    // Each character that needs care in text or attributes is here, along with CR LF, which a
    // parser would fold to LF if it were written raw, and a no-break space, which must survive as
    // it is.
    const std::string text = "<&> \"' \r\n\t\u00A0 end";
    XmlWriter out;
    out.begin("T");
    out.attribute("a", text);
    out.text(text);
    out.end();
    auto bytes = std::move(out).finish();
    ASSERT_TRUE(bytes);
    // The reader works on a view, so bytes has to stay alive until the last check.
    XmlPullReader reader(bytes->view());
    const auto start = reader.next();
    ASSERT_TRUE(start);
    ASSERT_EQ(start->attributes.size(), 1u);
    EXPECT_EQ(start->attributes[0].value, text);
    const auto content = reader.next();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, text);
}

// A prefix stands before the document, and a document of many pieces comes out whole.
TEST(XmlWriter, PrefixAndManyPiecesComeOutInOrder)
{
    // The prefix is output as it stands, without escaping, and counts in size().
    XmlWriter out(SecretBytes(std::string_view("HEADER")));
    out.begin("Root");
    std::string expected = "HEADER<Root>";
    for (int i = 0; i < 60000; ++i) {
        const std::string value = "value number " + std::to_string(i);
        out.text_element("LongElementNameForTheTest", value);
        expected += "<LongElementNameForTheTest>" + value + "</LongElementNameForTheTest>";
    }
    out.end();
    expected += "</Root>";
    EXPECT_EQ(out.size(), expected.size());
    // Makes sure the loop really produced more than 2 MiB; the last element alone takes 27 + 18 +
    // 28 = 73 bytes.
    ASSERT_GT(expected.size(), std::size_t{2} << 20);
    EXPECT_EQ(finished(std::move(out)), expected);
}

// Gathers what a sink is given, piece by piece.
class CollectingSink final : public XmlSink {
public:
    // Copies the bytes, so nothing here depends on the piece after the call returns.
    void take(std::span<const std::uint8_t> piece) override
    {
        pieces.push_back(piece.size());
        text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    std::vector<std::size_t> pieces;
    std::string text;
};

TEST(XmlWriter, SinkTakesTheDocumentInPiecesAsItIsWritten)
{
    CollectingSink sink;
    XmlWriter out(sink);
    out.begin("Root");
    std::string expected = "<Root>";
    for (int i = 0; i < 20000; ++i) {
        const std::string value = "value & number " + std::to_string(i);
        out.text_element("Item", value);
        expected += "<Item>value &amp; number " + std::to_string(i) + "</Item>";
    }
    // Pieces went out while the document was still open, so it never lay in memory whole.
    EXPECT_GT(sink.pieces.size(), 3u);
    out.end();
    expected += "</Root>";
    ASSERT_TRUE(std::move(out).finish_to_sink());
    EXPECT_EQ(sink.text, expected);

    // With a sink the fault also waits for the finishing call. The message has no "fault: " in
    // front, as that is added only by finished().
    CollectingSink broken;
    XmlWriter faulty(broken);
    faulty.text_element("T", "ok\xff");
    const auto result = std::move(faulty).finish_to_sink();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "malformed UTF-8: invalid utf-8 sequence of 1 bytes from index 2");
}

// Lends buffers of one small capacity, the first already holding a header; checks that each
// comes back within its capacity with the bytes lent in front, and gathers what is written.
class LendingSink final : public XmlSink {
public:
    LendingSink(std::size_t capacity, std::string_view header) : capacity_(capacity), header_(header) {}
    // held_ describes the buffer lent last, so the checks in give_back hold only if each buffer is
    // returned before the next is lent.
    SecretBytes lend() override
    {
        SecretBytes buffer = SecretBytes::with_capacity(capacity_);
        if (lent_ == 0)
            buffer.extend(header_);
        ++lent_;
        held_ = buffer.size();
        return buffer;
    }
    void give_back(SecretBytes&& piece) override
    {
        // An equal capacity shows that the writer filled the buffer without letting it grow.
        EXPECT_EQ(piece.capacity(), capacity_);
        EXPECT_GE(piece.size(), held_);
        if (returned_ == 0) {
            EXPECT_EQ(piece.view().substr(0, header_.size()), header_);
        }
        ++returned_;
        // returned_ has already been raised, so 1 means the first buffer, the only one whose
        // header has to be cut off.
        text.append(piece.view().substr(returned_ == 1 ? header_.size() : 0));
    }
    void take(std::span<const std::uint8_t>) override { ADD_FAILURE() << "a lending sink was given a copy"; }

    std::string text;
    int lent_ = 0;
    int returned_ = 0;

private:
    std::size_t capacity_;
    std::string header_;
    std::size_t held_ = 0;
};

// Texts whose escapes, multi-byte characters and base64 fall across the ends of the buffers, and
// texts longer than one buffer: what the sink is given is what the writer writes in one piece.
TEST(XmlWriter, LentBuffersOfAnySizeTakeTheDocumentUnchanged)
{
    std::vector<std::uint8_t> bytes(1000);
    // The factor 37 is odd, so any 256 neighbouring bytes take all 256 values: 11, 48, 85 and so
    // on, wrapping to 14 at i = 7.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::string long_text = std::string(5000, 'x') + "&<>\r\xC3\xA9" + std::string(3000, '"');
    const auto write = [&](XmlWriter& out, bool base64_in_place) {
        // The writer's own base64, or the encoder's text written as any text is.
        const auto bytes_element = [&](std::string_view name, std::span<const std::uint8_t> value) {
            out.begin(name);
            if (base64_in_place)
                out.base64_text(value);
            else
                out.text(base64_encode(value));
            out.end();
        };
        out.begin("Root");
        out.attribute("a", "q\"&\t\n<");
        for (int i = 0; i < 40; ++i) {
            out.text_element("E", "a&b<c>d\re\xE2\x82\xAC" + std::to_string(i));
            // Lengths run from 0 to 6, which covers empty input and each remainder that base64's
            // groups of three bytes can leave.
            bytes_element("B", std::span<const std::uint8_t>(bytes).first(static_cast<std::size_t>(i) % 7));
        }
        out.text_element("Long", long_text);
        bytes_element("Bytes", bytes);
        out.end();
    };
    // The reference uses no sink and takes its base64 from the encoder, so the runs below check
    // both the splitting and the in-place encoding against it.
    XmlWriter whole;
    write(whole, false);
    const std::string expected = finished(std::move(whole));
    ASSERT_GT(expected.size(), 10000u);

    // At capacity 1 each escape and multi-byte character is split, while 64 KiB holds the whole
    // document in a single buffer.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                       std::size_t{4096}, std::size_t{1} << 16}) {
        for (const std::string_view header : {std::string_view{}, std::string_view{"H"}, std::string_view{"HEAD"}}) {
            // The header must leave at least one byte free: capacity 3 runs with "" and "H" but
            // skips "HEAD".
            if (header.size() >= capacity)
                continue;
            LendingSink sink(capacity, header);
            XmlWriter out(sink);
            write(out, true);
            // A header the sink put into its buffer is not counted, unlike a prefix given to the
            // writer.
            EXPECT_EQ(out.size(), expected.size()) << capacity << " " << header;
            ASSERT_TRUE(std::move(out).finish_to_sink());
            EXPECT_EQ(sink.text, expected) << capacity << " " << header;
            EXPECT_EQ(sink.returned_, sink.lent_) << capacity << " " << header;
        }
    }
}

// The observer is a plain function with no state of its own, so its counts live at namespace scope
// and the test resets them.
std::size_t wiped_blocks = 0;
std::size_t unwiped_blocks = 0;

// Looks at the full capacity, not just the used part; one nonzero byte marks the block as unwiped.
void count_wipes(const std::uint8_t* block, std::size_t capacity)
{
    for (std::size_t i = 0; i < capacity; ++i) {
        if (block[i] != 0) {
            ++unwiped_blocks;
            return;
        }
    }
    ++wiped_blocks;
}

TEST(XmlWriter, OutputGrowsInWipedSecretBuffers)
{
    wiped_blocks = unwiped_blocks = 0;
    // The inner scope destroys the writer and its result while the observer is still set, so their
    // blocks are counted too.
    secret_testing::set_release_observer(count_wipes);
    {
        XmlWriter out;
        out.begin("Root");
        for (int i = 0; i < 1000; ++i)
            out.text_element("Value", "some text that makes the buffer grow");
        out.end();
        auto bytes = std::move(out).finish();
        ASSERT_TRUE(bytes);
    }
    secret_testing::set_release_observer(nullptr);
    // About 51,000 bytes are written, so the buffer has to grow several times. Without this check,
    // zero unwiped blocks would also pass if the observer had never been called.
    EXPECT_GT(wiped_blocks, 5u);
    EXPECT_EQ(unwiped_blocks, 0u);
}

}  // namespace
}  // namespace kdbxmill::xml_db
