/*
 * Checks watch_login1, which turns a locked screen or coming sleep reported by logind into lock
 * jobs, against a logind mock on a private bus. LoginWatch serves the mock, runs the watch on its
 * own thread and counts the jobs; tests change the lock hint or emit the sleep signal and then ask
 * jobs_after for the count. Other tests look at how the watch ends, in its result and the finished
 * flag. The last two join it to the real lock of a vault and to the program's shutdown.
 */
#include "screenlock/screenlock.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "startup/program_end.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/open/key_source.hpp"

namespace tarnwick::app {
namespace {

using testing::PrivateBus;

constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* manager = "/org/freedesktop/login1";
constexpr const char* mock_interface = "org.freedesktop.DBus.Mock";

// logind's mock on a private bus, with a session "c1" of ours, and the watcher on a thread of its
// own that counts its lock jobs.
struct LoginWatch {
    // The two ways in which the watch can find our session: by asking logind for the session of
    // the process, or through the Display property of the user.
    enum class Found { ByPid, ByDisplay };

    // The hint is set before start, so the watch meets a session that is locked already and sees
    // no change.
    explicit LoginWatch(Found found = Found::ByPid, bool locked_at_start = false)
    {
        serve(found);
        if (locked_at_start)
            set_locked_hint(true);
    }

    // logind's mock with our session, as at start or after a restart.
    void serve(Found found = Found::ByPid)
    {
        bus.start_template(login1, "logind");
        const std::string session = "/org/freedesktop/login1/session/c1";
        unref(bus.call(login1, manager, mock_interface, "AddSession",
                       g_variant_new("(ssusb)", "c1", "seat0", static_cast<guint32>(getuid()), "me", TRUE)));
        if (found == Found::ByPid) {
            // Gives the mock a GetSessionByPID that answers with our session whatever process it
            // is asked about.
            unref(bus.call(login1, manager, mock_interface, "AddMethod",
                           g_variant_new("(sssss)", "org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                                         ("ret = '" + session + "'").c_str())));
        } else {
            const std::string user = "/org/freedesktop/login1/user/" + std::to_string(getuid());
            // The template's own GetUser joins a text and a number, which Python refuses.
            unref(bus.call(login1, manager, mock_interface, "AddMethod",
                           g_variant_new("(sssss)", "org.freedesktop.login1.Manager", "GetUser", "u", "o",
                                         "ret = '/org/freedesktop/login1/user/%d' % args[0]")));
            // Display is a pair of the session's id and its object path, and it leads the watch
            // from the user to c1.
            unref(bus.call(login1, user, "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.freedesktop.login1.User", "Display",
                                         g_variant_new("(so)", "c1", session.c_str()))));
        }
    }

    // The stop must come before the join, or the join would wait for a watch that has no reason to
    // return. A LoginWatch that was never started has no thread to join.
    ~LoginWatch()
    {
        stop.stop();
        if (thread.joinable())
            thread.join();
    }

    void start(std::function<void()> on_lock = {})
    {
        thread = std::thread([this, on_lock = std::move(on_lock)] {
            // The result is a plain member that the watcher's thread writes before it sets the
            // atomic finished flag, so read ended only once finished is true.
            ended = watch_login1(
                [this, on_lock] {
                    ++jobs;
                    if (on_lock)
                        on_lock();
                },
                stop);
            finished = true;
        });
        // Returning before the watch listens would let a test send its signal too early. The wait
        // also stops when the watch has already ended, and after ten seconds in case it does
        // neither.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop.watching() && !finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void set_locked_hint(bool locked)
    {
        unref(bus.call(login1, "/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session", "SetLockedHint",
                       g_variant_new("(b)", locked)));
    }

    // The arguments travel as an array of variants, with their types in the signature beside them.
    // That lets a test send a body of the wrong type. The @ in the format takes the array as
    // already built.
    void emit_prepare_for_sleep(GVariant* body_args, const char* signature)
    {
        unref(bus.call(login1, manager, mock_interface, "EmitSignal",
                       g_variant_new("(sss@av)", "org.freedesktop.login1.Manager", "PrepareForSleep", signature,
                                     body_args)));
    }
    void prepare_for_sleep(bool sleeping)
    {
        // The boolean is wrapped in a variant and becomes the single element of the array, with
        // the signature b.
        GVariant* value = g_variant_new_variant(g_variant_new_boolean(sleeping));
        emit_prepare_for_sleep(g_variant_new_array(G_VARIANT_TYPE_VARIANT, &value, 1), "b");
    }

    // Waits up to two seconds for the count to reach `wanted`, then a little more for any extra.
    int jobs_after(int wanted)
    {
        // With wanted 0 the loop ends at once and only the short extra wait remains. With wanted 1
        // a second, unwanted job that comes within the extra wait makes the result 2, and the test
        // fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (jobs < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return jobs;
    }

    // Returns false when the watch is still running after five seconds, so a test fails instead of
    // hanging.
    bool wait_finished()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return finished;
    }

    // Takes the reply of a bus call, which the tests have no use for, and gives up its reference.
    static void unref(GVariant* value) { g_variant_unref(value); }

    // The thread uses the bus, the stop and the counters, so the destructor joins it before any of
    // these members goes away.
    tarnwick::testing::TempDir dir;
    PrivateBus bus{dir.path()};
    LoginWatchStop stop;
    std::thread thread;
    std::atomic<int> jobs{0};
    std::atomic<bool> finished{false};
    kdbxmill::Result<void, std::string> ended;
};

TEST(ScreenLockWatch, ALockedScreenAndSleepEachStartALockJobButUnlockAndResumeDoNot)
{
    for (const LoginWatch::Found found : {LoginWatch::Found::ByPid, LoginWatch::Found::ByDisplay}) {
        SCOPED_TRACE(found == LoginWatch::Found::ByPid ? "by pid" : "by display");
        LoginWatch watch(found);
        watch.start();
        // A session that is not locked at the start must not cause a job.
        EXPECT_EQ(watch.jobs_after(0), 0);
        watch.set_locked_hint(true);
        EXPECT_EQ(watch.jobs_after(1), 1);
        watch.set_locked_hint(false);
        // The count stays at 1: clearing the hint is a change too, but not one that locks. The
        // same holds below for the resume, which keeps it at 2.
        EXPECT_EQ(watch.jobs_after(1), 1);
        watch.prepare_for_sleep(true);
        EXPECT_EQ(watch.jobs_after(2), 2);
        watch.prepare_for_sleep(false);
        EXPECT_EQ(watch.jobs_after(2), 2);
        EXPECT_FALSE(watch.finished) << (watch.ended ? "" : watch.ended.error());
    }
}

TEST(ScreenLockWatch, ASessionLockedAlreadyLocksAtOnce)
{
    LoginWatch watch(LoginWatch::Found::ByPid, true);
    watch.start();
    // No signal is sent after the start, so this one job comes from the first reading of the hint.
    EXPECT_EQ(watch.jobs_after(1), 1);
}

TEST(ScreenLockWatch, APrepareForSleepThatIsNotOneBooleanEndsTheWatchWithAnError)
{
    LoginWatch watch;
    watch.start();
    // A string takes the place of the boolean. The error names the type of the whole body, which
    // is why it reads (s) with parentheses.
    GVariant* value = g_variant_new_variant(g_variant_new_string("yes"));
    watch.emit_prepare_for_sleep(g_variant_new_array(G_VARIANT_TYPE_VARIANT, &value, 1), "s");
    ASSERT_TRUE(watch.wait_finished());
    ASSERT_FALSE(watch.ended.has_value());
    EXPECT_EQ(watch.ended.error(), "PrepareForSleep carried (s) instead of one boolean");
    // A malformed signal must not count as sleep, so the watch ends without having started a job.
    EXPECT_EQ(watch.jobs, 0);
}

TEST(ScreenLockWatch, WithoutLogindOrWithoutABusTheWatchEndsWithTheClientsError)
{
    tarnwick::testing::TempDir dir;
    {
        // This bus runs, but nothing on it has been started under logind's name, so the error has
        // to name that service.
        PrivateBus bus(dir.path());
        LoginWatchStop stop;
        const auto ended = watch_login1([] {}, stop);
        ASSERT_FALSE(ended.has_value());
        EXPECT_NE(ended.error().find("org.freedesktop.login1"), std::string::npos) << ended.error();
    }
    // The address points to a socket that does not exist, so the connection itself fails. The
    // variable is removed right after the call, so that later tests in the process do not inherit
    // it.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir.path() / "none").string()).c_str(), 1);
    LoginWatchStop stop;
    const auto ended = watch_login1([] {}, stop);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_FALSE(ended.has_value());
    EXPECT_FALSE(ended.error().empty());
}

TEST(ScreenLockWatch, TheBusGoingAwayEndsTheWatchWithoutAnError)
{
    LoginWatch watch;
    watch.start();
    // Losing the bus is an orderly end and gives a result without an error, unlike never reaching
    // it in the test above.
    watch.bus.stop();
    ASSERT_TRUE(watch.wait_finished());
    EXPECT_TRUE(watch.ended.has_value()) << watch.ended.error();
}

// logind restarting drops its values from the watch's cache; that is no reading and no failure,
// and the new logind's locked screen locks the vault.
TEST(ScreenLockWatch, LogindRestartingIsWatchedOn)
{
    LoginWatch watch;
    watch.start();
    // The bus stays up while logind leaves it. The serve that follows adds the session again,
    // since the new mock knows nothing of the old one.
    watch.bus.stop_services(login1);
    watch.serve();
    watch.set_locked_hint(true);
    EXPECT_EQ(watch.jobs_after(1), 1);
    EXPECT_FALSE(watch.finished) << (watch.ended ? "" : watch.ended.error());
}

TEST(ScreenLockWatch, ScreenLockAndSleepTogetherAnnounceOneLock)
{
    testing::AppFixture app;
    const std::filesystem::path path = app.dir / "Vault.kdbx";
    tarnwick::testing::write_database(path, tarnwick::testing::small_database("First"));
    (void)install_vault(app.state(), MUST(vault::OpenVault::open(path, tarnwick::testing::password_key())), path,
                        std::nullopt);
    // The subscription comes after the vault was installed, so the first event it can see here is
    // that of the lock.
    auto events = app.state().lock_events.subscribe();
    LoginWatch watch;
    std::vector<std::thread> jobs;
    // The watcher's thread adds to the list while the test's thread joins it, so both take the
    // mutex.
    std::mutex jobs_mutex;
    // Each job on a thread of its own, as the blocking pool would run them side by side.
    watch.start([&] {
        const std::lock_guard lock(jobs_mutex);
        jobs.emplace_back([&app] { lock_vault(app.app, app.state()); });
    });
    watch.set_locked_hint(true);
    watch.prepare_for_sleep(true);
    EXPECT_EQ(watch.jobs_after(2), 2);
    {
        // Both jobs have to be finished before the emits are counted, or a second announcement
        // could still come after the check.
        const std::lock_guard lock(jobs_mutex);
        for (std::thread& job : jobs)
            job.join();
    }
    // Two lock jobs ran, but the one that finds the vault gone announces nothing: one emit and one
    // Locked event.
    EXPECT_EQ(app.shell.calls_named("emit").size(), 1u);
    EXPECT_EQ(MUST(events.try_recv()), VaultEvent::Locked);
    EXPECT_FALSE(events.try_recv().has_value());
}

// The program's end takes the runtime down while the watcher still runs on its own thread: a
// screen lock noticed after that must not hand a lock job to the runtime that is gone.
TEST(ScreenLockWatch, TheProgramsEndStopsTheWatcherBeforeTheRuntime)
{
    testing::AppFixture app;
    // The watch is not started here. The object supplies the bus and the mock, and the watcher is
    // the one that screenlock_spawn sets up.
    LoginWatch watch;
    // The runtime sits in an optional so that end_background_work can destroy it and leave the
    // optional empty.
    auto runtime = std::make_optional<runtime::Runtime>(1);
    screenlock_spawn(app.app, *runtime);
    // The watcher finds the session and waits for its notices.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    end_background_work(app.app, runtime);
    EXPECT_FALSE(runtime.has_value());
    watch.set_locked_hint(true);
    watch.prepare_for_sleep(true);
    // A watcher that was still running would get half a second to act on the two signals. Nothing
    // is compared afterwards; the test passes when the process survives.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace tarnwick::app
