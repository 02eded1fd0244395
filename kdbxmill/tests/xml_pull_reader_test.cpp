/*
 * Drives XmlPullReader over small and very large documents and compares what it yields with an
 * expected string. Most tests pass the reader to events_from, which turns the events into a flat
 * transcript: tags as written, text in brackets, then eof or a fault message with its line and
 * column. A document enters either whole, as a string, or through a PieceSource that hands it over
 * in pieces of a chosen size. Where events_of or events_with results serve as the expectation, the
 * reader is checked against itself on another input path or tokenizer. The tests share no state,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "format/xml_db/xml_pull_reader.hpp"
#include "support/test_constants.hpp"
#include "support/xml_event_transcript.hpp"

namespace kdbxmill::xml_db {
namespace {

using testing::events_from;
using testing::PieceSource;

// Reads the whole document to its end or first fault with a fresh reader, so one call never
// affects the next. The view need only stay valid during the call, which is why callers may pass a
// temporary string; the transcript returned owns its characters.
std::string events_of(std::string_view document)
{
    XmlPullReader reader(document);
    return events_from(reader);
}

TEST(XmlPullReader, TextIsMergedAndNormalised)
{
    // A carriage return written as &#13; survives, while the literal \r\n becomes one \n. The
    // CDATA section's <c> is plain text and joins its neighbours in a single text event.
    EXPECT_EQ(events_of("<a>x &amp; y&#13;z\r\nw<![CDATA[<c>]]>v</a>"), "<a>[x & y\rz\nw<c>v]</a>eof");
    // Comments and processing instructions yield no event and do not end the text around them, so
    // the three runs arrive as one.
    EXPECT_EQ(events_of("<a>one<!-- c -->two<?pi x?>three</a>"), "<a>[onetwothree]</a>eof");
    EXPECT_EQ(events_of("<a>&lt;&gt;&apos;&quot;&#x41;&#66;</a>"), "<a>[<>'\"AB]</a>eof");
}

TEST(XmlPullReader, WhiteSpaceOnlyTextIsDropped)
{
    // Blank text is judged after references are resolved: &#32;&#13; becomes a space and a
    // carriage return, so <c> has no text event either.
    EXPECT_EQ(events_of("<a>\n  <b> \t </b>\r\n  <c>&#32;&#13;</c></a>"), "<a><b></b><c></c></a>eof");
    // Other white space is text.
    EXPECT_EQ(events_of("<a>\u00A0</a>"), "<a>[\u00A0]</a>eof");
    // Dropping is all or nothing. Once a run holds one other character, its leading and trailing
    // spaces are kept.
    EXPECT_EQ(events_of("<a> x </a>"), "<a>[ x ]</a>eof");
}

TEST(XmlPullReader, EmptyElementTagReadsAsStartAndEnd)
{
    // <b/> gives the same two events as <b></b>, so a consumer needs no special case for it. The
    // XML declaration gives no event.
    EXPECT_EQ(events_of("<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b/></a>"), "<a><b></b></a>eof");
}

TEST(XmlPullReader, TextSplitAcrossInputChunks)
{
    // The reference sits between two runs of 200000 characters, so the expected single event of
    // 400001 characters needs joining both across input chunks and around the &.
    const std::string long_text(200000, 'x');
    const std::string document = "<a><b>" + long_text + "&amp;" + long_text + "</b></a>";
    EXPECT_EQ(events_of(document), "<a><b>[" + long_text + "&" + long_text + "]</b></a>eof");
}

// Text far longer than one piece of the pending text comes out whole and in order.
TEST(XmlPullReader, VeryLongTextIsJoinedWhole)
{
    // 40 MiB on each side of the reference, so the joined text is 83886081 bytes. Distinct letters
    // on the two sides let the searches below prove order as well as length: the first non-x must
    // be at 41943040, and nothing but y may follow the &.
    const std::size_t half = std::size_t{40} << 20;
    std::string document = "<a><b>" + std::string(half, 'x') + "&amp;" + std::string(half, 'y') + "</b><c>z</c></a>";
    XmlPullReader reader(document);
    ASSERT_EQ(reader.next()->name, "a");
    ASSERT_EQ(reader.next()->name, "b");
    const auto text = reader.next();
    ASSERT_TRUE(text);
    ASSERT_EQ(text->text.size(), 2 * half + 1);
    EXPECT_EQ(text->text.find_first_not_of('x'), half);
    EXPECT_EQ(text->text[half], '&');
    EXPECT_EQ(text->text.find_first_not_of('y', half + 1), std::string::npos);
    // The reader must carry on normally after the huge text, with the end of b and then the start
    // of c.
    EXPECT_EQ(reader.next()->kind, XmlEvent::Kind::End);
    EXPECT_EQ(reader.next()->name, "c");
}

// One piece of markup has a bound, whatever kind it is; character data, which arrives in pieces,
// has none.
TEST(XmlPullReader, MarkupLongerThanTheBoundIsRefused)
{
    // One byte over the bound in the content alone, so each construct built around it is too long
    // whatever its delimiters add.
    const std::string over(max_markup_length + 1, 'x');
    const std::string bound_fault = "fault: a tag, comment or processing instruction is longer than the 16777216 bytes "
                                    "allowed, at line 1, column ";
    // The column is where the refused markup starts, not where the bound was crossed. In the first
    // case <a> and <b/> take columns 1 to 7, so the comment is reported at 8.
    const std::pair<std::string, std::string> cases[] = {
        {"<a><b/><!--" + over + "--></a>", bound_fault + "8"},
        {"<a><b x=\"" + over + "\"/></a>", bound_fault + "4"},
        {"<a><b" + over + "/></a>", bound_fault + "4"},
        {"<a><?pi " + over + "?></a>", bound_fault + "4"},
        {"<!--" + over + "--><a/>", bound_fault + "1"},
    };
    // Only the end of the transcript is compared here, as events may precede the fault. The
    // failure message is cut to 200 characters because a transcript could run to megabytes.
    for (const auto& [document, expected] : cases) {
        // Pieces of 64 KiB make each oversized construct span many reads, so the bound has to hold
        // over the total and not per piece. The source is declared before the reader and so
        // outlives it.
        PieceSource source(document, std::size_t{1} << 16);
        XmlPullReader reader(source);
        const std::string events = events_from(reader);
        EXPECT_TRUE(events.ends_with(expected)) << events.substr(0, 200);
    }
    // The same refusal with the document given whole, and with the events before it checked as
    // well: a and b are still delivered first.
    EXPECT_EQ(events_of(cases[0].first), "<a><b></b>" + cases[0].second);
    // The 1024 bytes left free hold the delimiters and names, keeping the comment and the tag each
    // within the bound. Together they exceed it, which shows the bound applies to each piece of
    // markup separately.
    const std::string under(max_markup_length - 1024, 'x');
    EXPECT_EQ(events_of("<a><!--" + under + "--><b x=\"" + under + "\"/></a>"), "<a><b x=" + under + "></b></a>eof");
}

TEST(XmlPullReader, ManyEventsKeepTheirOrder)
{
    std::string document = "<a>";
    std::string expected = "<a>";
    // Each round adds a start, a text and an end, so 15000 events lie between the outer tags. The
    // number in each text would expose a lost, repeated or swapped event.
    for (int i = 0; i < 5000; ++i) {
        document += "<b>" + std::to_string(i) + "</b>";
        expected += "<b>[" + std::to_string(i) + "]</b>";
    }
    EXPECT_EQ(events_of(document + "</a>"), expected + "</a>eof");
}

TEST(XmlPullReader, NilFollowsTheSchemaInstanceBinding)
{
    const std::string xsi(kdbxmill::testing::xsi_declaration);
    struct Case {
        std::string document;
        bool nil;
    };
    // Nil needs an attribute whose prefix is bound to the schema instance namespace and whose
    // value is exactly true or 1; TRUE and a leading space do not count. The prefix's spelling is
    // irrelevant, and the binding may come after the attribute in the same tag. A default
    // namespace does not help, since it never applies to unprefixed attributes.
    const Case cases[] = {
        {"<a " + xsi + " xsi:nil=\"true\"/>", true},
        {"<a " + xsi + " xsi:nil=\"1\"/>", true},
        {"<a xsi:nil=\"true\" " + xsi + "/>", true},
        {"<a " + xsi + " xsi:nil=\"false\"/>", false},
        {"<a " + xsi + " xsi:nil=\"TRUE\"/>", false},
        {"<a " + xsi + " xsi:nil=\" true\"/>", false},
        {"<a xsi:nil=\"true\"/>", false},                       // prefix bound nowhere
        {"<a nil=\"true\"/>", false},                           // no namespace at all
        {"<a xmlns=\"http://www.w3.org/2001/XMLSchema-instance\" nil=\"true\"/>", false},
        {"<a xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"true\"/>", true},
        {"<a xmlns:xsi=\"urn:other\" xsi:nil=\"true\"/>", false},
    };
    for (const Case& c : cases) {
        XmlPullReader reader(c.document);
        const auto event = reader.next();
        ASSERT_TRUE(event) << c.document;
        EXPECT_EQ(event->nil, c.nil) << c.document;
    }
}

TEST(XmlPullReader, NilBindingsAreScoped)
{
    // The prefix x is rebound inside b, so c is not nil although its attribute reads the same.
    // When b ends the outer binding must return, which d checks. The trailing comment adds nothing
    // before eof.
    const std::string document =
        "<r xmlns:x=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<a x:nil=\"true\"/>"
        "<b xmlns:x=\"urn:other\"><c x:nil=\"true\"/></b>"
        "<d x:nil=\"true\"/>"
        "</r>"
        "<!-- after -->";
    EXPECT_EQ(events_of(document),
              "<r xmlns:x=http://www.w3.org/2001/XMLSchema-instance>"
              "<a x:nil=true nil></a>"
              "<b xmlns:x=urn:other><c x:nil=true></c></b>"
              "<d x:nil=true nil></d>"
              "</r>eof");
}

TEST(XmlPullReader, DocumentTypeDefaultsAreNotAttributes)
{
    // Expat reports attributes defaulted by the document type along with the written ones. The
    // first b must still come out bare, and the second shows only the value in its tag.
    const std::string document =
        "<!DOCTYPE a [<!ATTLIST b Protected CDATA \"True\">]><a><b/><b Protected=\"False\"/></a>";
    EXPECT_EQ(events_of(document), "<a><b></b><b Protected=False></b></a>eof");
}

TEST(XmlPullReader, EntityDeclarationsAreRefused)
{
    // The fault comes while the document type is read, so not even the start of a is delivered.
    // Its column is the opening quote of the entity's value: the declaration starts at column 14
    // and the quote is at 25.
    EXPECT_EQ(events_of("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"),
              "fault: entity declarations are not allowed, found one at line 1, column 25");
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
        " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n]>\n"
        "<lolz>&lol1;</lolz>";
    EXPECT_EQ(events_of(laughs),
              "fault: entity declarations are not allowed, found one at line 3, column 15");
    // Parameter entities are refused as well; the extra % and space move the quote to column 27.
    EXPECT_EQ(events_of("<!DOCTYPE a [<!ENTITY % p \"x\">]><a/>"),
              "fault: entity declarations are not allowed, found one at line 1, column 27");
}

TEST(XmlPullReader, UndeclaredEntitiesAreErrors)
{
    EXPECT_EQ(events_of("<a>&e;</a>"), "<a>fault: undefined entity at line 1, column 4");
    // With an external document type expat would skip the reference; it is refused all the same.
    EXPECT_EQ(events_of("<!DOCTYPE a SYSTEM \"a.dtd\"><a>x&e;</a>"),
              "<a>[x]fault: undefined entity at line 1, column 32");
}

TEST(XmlPullReader, FaultComesAfterTheEventsBeforeIt)
{
    // The text pending when the parser fails is still delivered: [2] comes before the fault.
    // Column 18 is the name in </d>, whose tag starts at 16.
    EXPECT_EQ(events_of("<a><b>1</b><c>2</d></a>"),
              "<a><b>[1]</b><c>[2]fault: mismatched tag at line 1, column 18");
    // Input that stops with elements open is a fault placed one past the last character.
    EXPECT_EQ(events_of("<a><b>"), "<a><b>fault: no element found at line 1, column 7");
    EXPECT_EQ(events_of("<a/>junk"), "<a></a>fault: junk after document element at line 1, column 5");
    EXPECT_EQ(events_of("<a>\xff</a>"), "<a>fault: not well-formed (invalid token) at line 1, column 4");
}

TEST(XmlPullReader, FaultRepeatsOnceReached)
{
    XmlPullReader reader("<a></b>");
    // Takes the start of a, leaving the mismatched end tag as the next result. Peeking meets the
    // fault without using it up, and next must then report the same message.
    ASSERT_TRUE(reader.next());
    const auto first = reader.peek();
    ASSERT_FALSE(first);
    const auto again = reader.next();
    ASSERT_FALSE(again);
    EXPECT_EQ(first.error().message(), again.error().message());
}

TEST(XmlPullReader, DocumentsWithoutElementsEnd)
{
    // With no element and no other text the reader reports a plain end, although XML itself
    // requires a document element. Compare the unclosed <a><b> above, which is a fault.
    EXPECT_EQ(events_of(""), "eof");
    EXPECT_EQ(events_of("  \n"), "eof");
    EXPECT_EQ(events_of("<?xml version=\"1.0\"?><!-- nothing -->"), "eof");
}

TEST(XmlPullReader, TextBeforeTheDocumentElementIsText)
{
    // Text where no element has begun is delivered first, then expat's own fault. The place is
    // expat's: column 1 for hello alone, but column 6, the <, once a tag follows.
    EXPECT_EQ(events_of("hello"), "[hello]fault: syntax error at line 1, column 1");
    EXPECT_EQ(events_of("hello<a/>"), "[hello]fault: not well-formed (invalid token) at line 1, column 6");
    EXPECT_EQ(events_of("<?xml version=\"1.0\"?>hi<a/>"),
              "[hi]fault: not well-formed (invalid token) at line 1, column 24");
    EXPECT_EQ(events_of("\u00A0<a/>"), "[\u00A0]fault: not well-formed (invalid token) at line 1, column 1");
    // A malformed declaration is no text.
    EXPECT_EQ(events_of("<?xml version=\"1.0\" bogus?><a/>"),
              "fault: XML declaration not well-formed at line 1, column 26");
}

// Read from a source in pieces of any size, a document gives the same events and faults, at
// the same places, as read whole: across suspensions of the parser, text split over pieces, and
// text before the document element that spans pieces.
TEST(XmlPullReader, ASourceReadInPiecesGivesTheSameEvents)
{
    std::string many = "<a>";
    for (int i = 0; i < 2000; ++i)
        many += "<b n=\"" + std::to_string(i) + "\">" + std::to_string(i) + "&amp;</b>";
    many += "</a>";
    // The second document drops the last 9 characters: both end tags and the semicolon of the
    // final &amp;, so the input stops inside a reference.
    const std::string documents[] = {
        many,
        many.substr(0, many.size() - 9),
        "<a>" + std::string(100000, 'x') + "</a>",
        "<a><b>1</b><c>2</d></a>",
        "<a/>junk",
        "<a>\xff</a>",
        "",
        "<?xml version=\"1.0\"?><!-- nothing -->",
        "hello",
        "<?xml version=\"1.0\"?>" + std::string(70000, ' ') + "hi<a/>",
        "\u00A0<a/>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
    };
    for (const std::string& document : documents) {
        const std::string whole = events_of(document);
        // Single bytes split every token and multi-byte character, 7 puts the splits at shifting
        // offsets, and 1 MiB is larger than any of these documents, so each arrives in one piece.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            PieceSource source(document, piece);
            XmlPullReader reader(source);
            EXPECT_EQ(events_from(reader), whole) << "pieces of " << piece << " of " << document.substr(0, 40);
        }
    }
}

// Like events_of, but with the tokenizer chosen by the caller, so one document can be read both
// ways and the transcripts compared.
std::string events_with(std::string_view document, XmlTokenizer tokenizer)
{
    XmlPullReader reader(document, tokenizer);
    return events_from(reader);
}

// The content scanner reads what it takes as expat would, and hands every other byte to expat
// with the elements open there: the events and the faults, at their lines and columns, are
// expat's own, whole or in pieces, wherever the hand-over falls.
TEST(XmlPullReader, TheScannerReadsAsExpatDoes)
{
    const std::string xsi(kdbxmill::testing::xsi_declaration);
    const std::string long_text(300000, 'x');
    std::string many_attributes;
    // A hundred distinct names in one tag. The second tag using them repeats a7, so the duplicate
    // has to be found among many attributes.
    for (int i = 0; i < 100; ++i)
        many_attributes += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    // Several entries sit right at a limit: &#x10FFFF; is the highest character allowed and
    // &#x110000; is just past it, while "]] ] >" is ordinary text and "]]>" is not. Others end the
    // input inside a tag, a reference or a multi-byte character.
    const std::string documents[] = {
        // what the scanner reads through
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile>\n\t<Meta>\n"
        "\t\t<Generator>x &amp; &lt;&gt;&apos;&quot;&#x41;&#66;&#x10FFFF;</Generator>\n\t\t<!-- a - comment -->\n"
        "\t</Meta>\n\t<Root " + xsi + "><Value Protected=\"True\" a = 'x\"&amp;&#10;y' xsi:nil=\"true\"/>"
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ]] ] > </Root>\n</KeePassFile>\n<!-- after -->\n",
        "<a><b>" + long_text + "]]" + long_text + "</b><c>" + long_text + "&amp;</c></a>",
        "<a>\n<b/>\n<b />\n<b x=\"\"/></a >",
        "<a>\n<b" + many_attributes + "/><c" + many_attributes + " a7='x'/></a>",
        // handed over: markup the scanner leaves to expat
        "<a>one<![CDATA[<c>]]>two<?pi x?>three</a>",
        "<a>x\ry\r\n<b>\r</b></a>",
        "<a><b x=\"1\ty\n\"/></a>",
        "<a><\xC3\xA9/></a>",
        "<a><!DOCTYPE b></a>",
        "<a\r\n b=\"1\">x</a>",
        "<a b=\"1\"\n c=\"2\">\n<d>x</d>\n</a>\n\n",
        // faults found by expat after the hand-over, at their places
        "<a><b>1</b><c>2</d></a>",
        "<a>\n  <b>\xC3\xA9\xE2\x82\xAC\xFF</b></a>",
        "<a>\n<b x='1' x='2'/></a>",
        "<a>\n<b x='1'y='2'/></a>",
        "<a>\n\t<b x=\"<\"/></a>",
        "<a>&e;</a>",
        "<a>x&#0;</a>",
        "<a>&#xD800;</a>",
        "<a>&#X41;</a>",
        "<a>&#x110000;</a>",
        "<a>&#65</a>",
        "<a>\n]]></a>",
        "<a>]]]></a>",
        "<a>\x01</a>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>\xC3</a>",
        "<a>\xED\xA0\x80</a>",
        "<a><!-- x -- y --></a>",
        "<a><!-- x ---></a>",
        "<a>\xC3\xA9<!-- \xFF --></a>",
        "<a/>junk",
        "<a></a>junk",
        "<a>\n</a>\n<!-- c -->\n  <b/>",
        "<a></a>\xC3\xA9",
        "<a><b>",
        "<a><b x=\"1",
        "<a><b",
        "<a></",
        "<a>&amp",
        "<a>\n\n" + long_text + "\xFF</a>",
        "<a>\n<b>" + std::string(70000, ' ') + "<c x=\"" + std::string(2 << 20, 'y') + "\"/></b></a>",
        // a document type keeps expat on throughout
        "<!DOCTYPE a [<!ATTLIST b c NMTOKEN #IMPLIED>]><a><b c=\" x  y \"/></a>",
        "<!DOCTYPE a SYSTEM \"a.dtd\"><a>x&e;</a>",
    };
    for (const std::string& document : documents) {
        // Expat alone sets the expectation, so no transcript is written out by hand and faults
        // must match down to the column.
        const std::string expected = events_with(document, XmlTokenizer::ExpatOnly);
        EXPECT_EQ(events_with(document, XmlTokenizer::Scanner), expected) << document.substr(0, 80);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
            PieceSource source(document, piece);
            XmlPullReader reader(source);
            EXPECT_EQ(events_from(reader), expected) << "pieces of " << piece << " of " << document.substr(0, 80);
        }
    }
    // What expat says, where the scanner took the lines before it.
    EXPECT_EQ(events_of("<a>\n  <b>\xC3\xA9\xE2\x82\xAC\xFF</b></a>"),
              "<a><b>[\xC3\xA9\xE2\x82\xAC]fault: not well-formed (invalid token) at line 2, column 8");
    // Line breaks the scanner consumed must still count in the fault's place. Columns count
    // characters, not bytes: in the check before this one, two spaces, <b> and two multi-byte
    // characters fill columns 1 to 7, so the bad byte is at 8, though it is the 11th byte of its
    // line.
    EXPECT_EQ(events_of("<a>\n</a>\n<!-- c -->\n  <b/>"), "<a></a>fault: junk after document element at line 4, column 3");
}

TEST(XmlPullReader, LocalNames)
{
    // The cut is at the first colon only, so a:b:c keeps b:c. A name without a colon is returned
    // whole, and an empty prefix is dropped like any other.
    EXPECT_EQ(local_part("String"), "String");
    EXPECT_EQ(local_part("k:String"), "String");
    EXPECT_EQ(local_part("a:b:c"), "b:c");
    EXPECT_EQ(local_part(":x"), "x");
}

}  // namespace
}  // namespace kdbxmill::xml_db
