// The data-control client against compositors: the stand-in one for ext-data-control, missing
// seats and protocols and a broken connection; sway (wlr-data-control) with wl-clipboard as the
// other side; weston, which has no data control.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "clipboard/wayland/data_control.hpp"
#include "support/display_servers.hpp"
#include "support/stub_compositor.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app::wayland {
namespace {

using testing::eventually;

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::StubCompositor;
using testing::StubOptions;

// Each test sets WAYLAND_DISPLAY to some compositor, or to a path with none behind it, and then
// drives DataControlClipboard through offer, read_text and clear. The outcome is checked from the
// other side where there is one, by asking the stub or by running wl-paste, as well as through the
// client's own reading. The display variable has to be set before the first clipboard call.
// Serving goes on after offer returns, so effects that arrive later are polled with eventually.
// The list below is compared in order against the stub, while the sway test looks up each type by
// itself.
const std::vector<std::string> offered_types = {"text/plain;charset=utf-8", "text/plain", "STRING", "UTF8_STRING",
                                                "TEXT", "x-kde-passwordManagerHint"};

std::vector<OfferSource> secret_offer(std::string_view text)
{
    std::vector<OfferSource> sources;
    // A source without a type stands for the text itself: the tests expect it under the first five
    // entries of offered_types, and the hint as the sixth.
    sources.push_back({std::nullopt, kdbxmill::SecretBytes(text)});
    sources.push_back({"x-kde-passwordManagerHint", kdbxmill::SecretBytes(std::string_view("secret"))});
    return sources;
}

// Flattens a read to one string so that a test can compare text and failure alike. The angle
// brackets keep an error apart from clipboard text, as in "<The clipboard holds no text>".
std::string text_of(const kdbxmill::Result<kdbxmill::SecretText, DataControlError>& read)
{
    return read ? std::string(read->view()) : "<" + data_control_error_text(read.error()) + ">";
}

class StubClipboard : public ::testing::Test {
protected:
    // Call this before using clipboard_. The stub comes first because the variable needs its
    // socket path.
    void start(StubOptions options)
    {
        stub_ = std::make_unique<StubCompositor>(dir_.path(), options);
        display_ = std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", stub_->socket_path().c_str());
    }
    void TearDown() override
    {
        // The client goes while its compositor is still there; the stub must not be taken from
        // under a connection that is still serving.
        clipboard_.reset();
        stub_.reset();
    }

    testing::TempDir dir_;
    std::unique_ptr<StubCompositor> stub_;
    std::unique_ptr<ScopedEnv> display_;
    // Made before start() sets WAYLAND_DISPLAY, so the tests rely on the client looking for its
    // compositor when it is used, not when it is constructed.
    std::unique_ptr<DataControlClipboard> clipboard_ = std::make_unique<DataControlClipboard>();
};

TEST_F(StubClipboard, OffersTheTextAndTheHintThroughExt)
{
    start({});
    ASSERT_TRUE(clipboard_->offer(secret_offer("hunter2\n")));
    EXPECT_EQ(stub_->selection_types(), offered_types);
    EXPECT_EQ(stub_->selection_protocol(), "ext");
    // Any number of pastes, the trailing newline kept.
    for (int paste = 0; paste < 3; ++paste)
        EXPECT_EQ(stub_->selection_text(), "hunter2\n");
    EXPECT_EQ(text_of(clipboard_->read_text()), "hunter2\n");
}

TEST_F(StubClipboard, PrefersExtWhenBothAreAnnounced)
{
    start({.ext = true, .wlr = true});
    ASSERT_TRUE(clipboard_->offer(secret_offer("both")));
    EXPECT_EQ(stub_->selection_protocol(), "ext");
}

TEST_F(StubClipboard, UsesWlrWithoutExt)
{
    start({.ext = false, .wlr = true});
    ASSERT_TRUE(clipboard_->offer(secret_offer("wlr only")));
    EXPECT_EQ(stub_->selection_protocol(), "wlr");
    EXPECT_EQ(stub_->selection_text(), "wlr only");
    EXPECT_EQ(text_of(clipboard_->read_text()), "wlr only");
    ASSERT_TRUE(clipboard_->clear());
    // No value means that the seat has no selection at all, which differs from an offer with an
    // empty list of types.
    EXPECT_EQ(stub_->selection_types(), std::nullopt);
}

TEST_F(StubClipboard, OffersOnEverySeat)
{
    start({.seats = 3});
    ASSERT_TRUE(clipboard_->offer(secret_offer("three seats")));
    for (int seat = 0; seat < 3; ++seat)
        EXPECT_EQ(stub_->selection_text(seat), "three seats") << seat;
    ASSERT_TRUE(clipboard_->clear());
    for (int seat = 0; seat < 3; ++seat)
        EXPECT_EQ(stub_->selection_types(seat), std::nullopt) << seat;
}

// clear() does not ask whose selection it removes. Sparing another program's copy is up to the
// code above it, as the copy_to_clipboard tests expect.
TEST_F(StubClipboard, ClearEmptiesAnotherProgramsSelectionToo)
{
    start({});
    stub_->set_foreign_text("someone else's");
    EXPECT_EQ(text_of(clipboard_->read_text()), "someone else's");
    ASSERT_TRUE(clipboard_->clear());
    EXPECT_EQ(stub_->selection_types(), std::nullopt);
    EXPECT_EQ(text_of(clipboard_->read_text()), "<The clipboard of the seat is empty>");
}

TEST_F(StubClipboard, AnotherCopyEndsTheServingConnection)
{
    start({});
    ASSERT_TRUE(clipboard_->offer(secret_offer("ours")));
    // The one client is the connection that offer left open to answer pastes.
    EXPECT_EQ(stub_->clients(), 1);
    stub_->set_foreign_text("theirs");
    // The client notices the loss of its selection in its own time, so the count is polled. The
    // read after it works with no client left, so it needs a connection of its own.
    EXPECT_TRUE(eventually([&] { return stub_->clients() == 0; }));
    EXPECT_EQ(text_of(clipboard_->read_text()), "theirs");
}

TEST_F(StubClipboard, ANewOfferReplacesTheOldOne)
{
    start({});
    ASSERT_TRUE(clipboard_->offer(secret_offer("first")));
    ASSERT_TRUE(clipboard_->offer(secret_offer("second")));
    EXPECT_EQ(stub_->selection_text(), "second");
    // The new text is there once offer returns, but the first offer's connection may linger a
    // moment, giving a count of 2 before it settles at 1.
    EXPECT_TRUE(eventually([&] { return stub_->clients() == 1; }));
}

TEST_F(StubClipboard, ReadingFindsNoTextInOtherTypes)
{
    start({});
    std::vector<OfferSource> image;
    // The hex escape stops at P, which is no hex digit, so the bytes are 0x89 followed by PNG.
    image.push_back({"image/png", kdbxmill::SecretBytes(std::string_view("\x89PNG"))});
    ASSERT_TRUE(clipboard_->offer(std::move(image)));
    EXPECT_EQ(text_of(clipboard_->read_text()), "<The clipboard holds no text>");
}

TEST_F(StubClipboard, WithdrawingWipesTheOfferedBytes)
{
    start({});
    // The observer captures nothing, so it can reach the counters only because they are static.
    // They are atomic as blocks may be released on another thread, and reset below because statics
    // keep their values when the test is repeated in one process.
    static std::atomic<int> released{0};
    static std::atomic<int> unwiped{0};
    released = 0;
    unwiped = 0;
    kdbxmill::secret_testing::set_release_observer([](const std::uint8_t* block, std::size_t capacity) {
        ++released;
        for (std::size_t i = 0; i < capacity; ++i)
            if (block[i] != 0) {
                // Counts blocks, not bytes: the first nonzero byte marks the block and ends its
                // scan.
                ++unwiped;
                break;
            }
    });
    ASSERT_TRUE(clipboard_->offer(secret_offer("wipe me")));
    // Taken after the offer, so blocks released while offering do not count towards the two
    // expected from clear(). They do still count as unwiped if they held anything.
    int before = released;
    ASSERT_TRUE(clipboard_->clear());
    // Removed before the checks, so both blocks must have been released by the time clear()
    // returns.
    kdbxmill::secret_testing::set_release_observer(nullptr);
    EXPECT_GE(released - before, 2);  // the text and the hint
    EXPECT_EQ(unwiped, 0);
}

struct ErrorCase {
    const char* name;
    StubOptions options;
    const char* text;
};

// StubClipboard already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StubErrors : public StubClipboard, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StubErrors, CopyAnswersTheClientsText)
{
    start(GetParam().options);
    auto copied = clipboard_->offer(secret_offer("x"));
    ASSERT_FALSE(copied);
    EXPECT_EQ(data_control_error_text(copied.error()), GetParam().text);
}

const char missing_protocol[] =
    "A required Wayland protocol (ext-data-control, or wlr-data-control version 1) is not supported by the compositor";

// The name of a case becomes the end of its test's name, as in
// Cases/StubErrors.CopyAnswersTheClientsText/NoSeats, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StubErrors,
    ::testing::Values(ErrorCase{"NoDataControl", {.ext = false, .wlr = false}, missing_protocol},
                      // The missing protocol is what a compositor with neither is told about.
                      ErrorCase{"NoDataControlNoSeats", {.ext = false, .wlr = false, .seats = 0}, missing_protocol},
                      ErrorCase{"NoSeats", {.seats = 0}, "There are no seats"},
                      ErrorCase{"WlrNoSeats", {.ext = false, .wlr = true, .seats = 0}, "There are no seats"},
                      ErrorCase{"BrokenConnection", {.refuse_selection = true},
                                "Wayland compositor communication error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataControlConnect, NoCompositorAnswersCouldNotConnect)
{
    testing::TempDir dir;
    // An absolute path is used as the socket itself, without XDG_RUNTIME_DIR, and nothing listens
    // in the fresh folder.
    std::string missing = (dir / "wayland-none").string();
    ScopedEnv display("WAYLAND_DISPLAY", missing.c_str());
    DataControlClipboard clipboard;
    auto copied = clipboard.offer(secret_offer("x"));
    ASSERT_FALSE(copied);
    EXPECT_EQ(data_control_error_text(copied.error()), "Couldn't connect to the Wayland compositor");
    auto read = clipboard.read_text();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), DataControlError::ConnectFailed);
}

TEST(DataControlWeston, WestonHasNoDataControl)
{
    testing::TempDir dir;
    testing::WestonServer weston(dir.path());
    ScopedEnv display("WAYLAND_DISPLAY", weston.socket().c_str());
    DataControlClipboard clipboard;
    auto copied = clipboard.offer(secret_offer("x"));
    ASSERT_FALSE(copied);
    EXPECT_EQ(data_control_error_text(copied.error()), missing_protocol);
}

// The order of the members matters: each needs the one before it, and destruction in reverse ends
// the clipboard before sway and the folder last.
class SwayClipboard : public ::testing::Test {
protected:
    testing::TempDir dir_;
    testing::SwayServer sway_{dir_.path()};
    ScopedEnv display_{"WAYLAND_DISPLAY", sway_.socket().c_str()};
    DataControlClipboard clipboard_;
};

TEST_F(SwayClipboard, WlPasteSeesTheTextAndTheHint)
{
    ASSERT_TRUE(clipboard_.offer(secret_offer("s3cr3t pass\n")));
    auto types = testing::peer_output({"wl-paste", "--list-types"});
    ASSERT_TRUE(types);
    for (const std::string& type : offered_types)
        EXPECT_NE(types->find(type + "\n"), std::string::npos) << type;
    // Without --no-newline wl-paste may add a newline of its own, which would hide whether the
    // offered one was kept.
    EXPECT_EQ(testing::peer_output({"wl-paste", "--no-newline"}), "s3cr3t pass\n");
    EXPECT_EQ(testing::peer_output({"wl-paste", "--no-newline", "--type", "UTF8_STRING"}), "s3cr3t pass\n");
    EXPECT_EQ(testing::peer_output({"wl-paste", "--no-newline", "--type", "x-kde-passwordManagerHint"}), "secret");
}

TEST_F(SwayClipboard, ReadsAndClearsWhatWlCopyCopied)
{
    ASSERT_TRUE(clipboard_.offer(secret_offer("ours")));
    // In the foreground wl-copy stays the process that ChildProcess started, instead of forking
    // away to serve the text.
    testing::ChildProcess copier({"wl-copy", "--foreground", "the user's"}, dir_ / "wl-copy.log");
    // Until wl-copy has taken the selection, this still reads "ours".
    ASSERT_TRUE(eventually([&] { return text_of(clipboard_.read_text()) == "the user's"; }));
    ASSERT_TRUE(clipboard_.clear());
    EXPECT_EQ(testing::peer_output({"wl-paste", "--no-newline"}), std::nullopt);
}

TEST_F(SwayClipboard, ClearWithdrawsOurOffer)
{
    ASSERT_TRUE(clipboard_.offer(secret_offer("gone soon")));
    EXPECT_EQ(testing::peer_output({"wl-paste", "--no-newline"}), "gone soon");
    ASSERT_TRUE(clipboard_.clear());
    EXPECT_EQ(testing::peer_output({"wl-paste", "--no-newline"}), std::nullopt);
    EXPECT_EQ(clipboard_.read_text().error(), DataControlError::EmptySelection);
}

}  // namespace
}  // namespace tarnwick::app::wayland
