#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/locking.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/tov_os.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing::HasSubstr;
using tovtest::Entry;
using tovtest::TovReader;

namespace {

void real_sleep(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class Locking : public tovtest::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ZSET("MLEV", "", 1);
    }
    int open(Ifltab& t, const std::string& name) {
        int status = 99;
        testing::internal::CaptureStderr();
        ZOPEN(t, path(name), status);
        testing::internal::GetCapturedStderr();
        return status;
    }
    void close(Ifltab& t) {
        testing::internal::CaptureStderr();
        ZCLOSE(t);
        testing::internal::GetCapturedStderr();
    }
    static int write(Ifltab& t, const std::string& p, std::int32_t value) {
        std::string q = p;
        int istat = 0;
        bool found = false;
        ZWRITX(t, q, static_cast<int>(q.size()), nullptr, 0, nullptr, 0, nullptr, 0, &value, 1, 200,
               0, istat, found);
        return istat;
    }
    // Another open of the file holds its waiting word.
    static bool someone_waiting(Ifltab& t) {
        int status = 0;
        LOCK_BYTES(t(6), TOVOS::LOCK_PROBE, std::int64_t{t(27)} + 4, 4, status);
        return status != 0;
    }
};

// Runs f in a child process with its standard error in `log`; returns the child's pid.
template <class F> pid_t spawn(const std::string& log, F f) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::_exit(f());
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::string slurp(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST_F(Locking, ExclusiveHolderInAnotherProcess) {
    Ifltab t;
    ASSERT_EQ(open(t, "excl"), 0);
    close(t);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = spawn(path("child.log"), [&] {
        Ifltab c;
        ZSET("EXCL", "", 0);
        int status = 0;
        ZOPEN(c, path("excl"), status);
        char byte = status == 0 ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) return 3;
        if (::read(go[0], &byte, 1) != 1) return 4;
        ZCLOSE(c);
        return status == 0 ? 0 : 2;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    int status = 0;
    testing::internal::CaptureStderr();
    ZOPEN(t, path("excl"), status);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, -5);
    EXPECT_THAT(messages, HasSubstr("TOV file is currently exclusively locked"));
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    EXPECT_EQ(wait_for(child), 0);
    EXPECT_EQ(open(t, "excl"), 0) << "free again once the holder closed it";
    close(t);
}

TEST_F(Locking, AWaitingWriterAndTheLazyLockOfAFileAlone) {
    Ifltab a;
    ASSERT_EQ(open(a, "shared"), 0);
    EXPECT_EQ(a(24), 3);
    ASSERT_EQ(write(a, "/A/0/C/D/E/F/", 100), 0);
    EXPECT_EQ(a(25), 2) << "alone in the lazy mode, the process keeps the lock";
    EXPECT_EQ(a(24), 3);

    // B asks for the lock while A keeps it.
    const pid_t child = spawn(path("b.log"), [&] {
        plat::set_sleeper([](long) { real_sleep(5); });
        ZSET("MLEV", "", 2);
        Ifltab b;
        int status = 0;
        ZOPEN(b, path("shared"), status);
        if (status != 0) return 2;
        for (int i = 0; i < 20; ++i)
            if (write(b, "/B/" + std::to_string(i) + "/C/D/E/F/", 200 + i) != 0) return 3;
        const int mode = b(24);
        ZCLOSE(b);
        return mode == 2 ? 0 : 4;
    });
    plat::set_sleeper([](long) { real_sleep(5); });
    bool waiting = false;
    for (int i = 0; i < 2000 && !(waiting = someone_waiting(a)); ++i) real_sleep(5);
    ASSERT_TRUE(waiting) << "B never took the waiting word";
    // Long enough for B to fail a first waiting attempt and say so.
    real_sleep(200);
    ASSERT_EQ(write(a, "/A/1/C/D/E/F/", 101), 0);
    EXPECT_EQ(a(24), 2) << "company seen: the lock now goes back after every update";
    EXPECT_EQ(a(25), 1);
    for (int i = 2; i < 20; ++i)
        ASSERT_EQ(write(a, "/A/" + std::to_string(i) + "/C/D/E/F/", 100 + i), 0);
    EXPECT_EQ(wait_for(child), 0);
    close(a);
    EXPECT_THAT(slurp(path("b.log")), HasSubstr(" -----TOV--- Waiting for file access..."));

    TovReader r(path("shared.tov"));
    EXPECT_EQ(r.perm(2), 40);
    for (int i = 0; i < 20; ++i) {
        Entry e;
        ASSERT_TRUE(r.find("/A/" + std::to_string(i) + "/C/D/E/F/", e)) << i;
        EXPECT_EQ(r.word(r.info(e.info).data_address), 100 + i);
        ASSERT_TRUE(r.find("/B/" + std::to_string(i) + "/C/D/E/F/", e)) << i;
        EXPECT_EQ(r.word(r.info(e.info).data_address), 200 + i);
    }
    EXPECT_EQ(r.all_entries().size(), 40u);
}

TEST_F(Locking, TwoWritersStoringAtOnce) {
    Ifltab a;
    ASSERT_EQ(open(a, "both"), 0);
    close(a);
    auto writer = [&](const std::string& tag) {
        plat::set_sleeper([](long) { real_sleep(5); });
        ZSET("MULT", "", 0);
        Ifltab t;
        int status = 0;
        ZOPEN(t, path("both"), status);
        if (status != 0) return 2;
        for (int i = 0; i < 150; ++i)
            if (write(t, "/" + tag + "/" + std::to_string(i) + "/C/D/E/F/", i) != 0) return 3;
        ZCLOSE(t);
        return 0;
    };
    const pid_t one = spawn(path("one.log"), [&] { return writer("ONE"); });
    const pid_t two = spawn(path("two.log"), [&] { return writer("TWO"); });
    EXPECT_EQ(wait_for(one), 0);
    EXPECT_EQ(wait_for(two), 0);
    TovReader r(path("both.tov"));
    EXPECT_EQ(r.perm(2), 300);
    EXPECT_EQ(r.all_entries().size(), 300u);
    for (const char* tag : {"ONE", "TWO"})
        for (int i = 0; i < 150; ++i) {
            Entry e;
            ASSERT_TRUE(r.find(std::string("/") + tag + "/" + std::to_string(i) + "/C/D/E/F/", e));
            ASSERT_EQ(r.word(r.info(e.info).data_address), i);
        }
}

// Several writers storing at once with short waits (each pause a tenth of its nominal length):
// the waiters take their turns, so every writer stores every record it was given. The pauses
// keep their growth, so a writer descheduled on a loaded machine while it holds the lock does
// not exhaust the others' waits (at 1 ms each, a whole wait lasted some 15 ms).
TEST_F(Locking, ManyWritersWithShortWaitsEachGetTheirTurn) {
    Ifltab a;
    ASSERT_EQ(open(a, "many"), 0);
    close(a);
    constexpr int WRITERS = 4;
    constexpr int RECORDS = 120;
    auto writer = [&](int w) {
        plat::set_sleeper([](long ms) { real_sleep(std::max(1L, ms / 10)); });
        ZSET("MLEV", "", 2);
        Ifltab t;
        int status = 0;
        ZOPEN(t, path("many"), status);
        if (status != 0) return 2;
        for (int i = 0; i < RECORDS; ++i)
            if (write(t, "/W" + std::to_string(w) + "/" + std::to_string(i) + "/C/D/E/F/", i) != 0)
                return 3;
        ZCLOSE(t);
        return 0;
    };
    std::vector<pid_t> children;
    for (int w = 0; w < WRITERS; ++w)
        children.push_back(
            spawn(path("w" + std::to_string(w) + ".log"), [&, w] { return writer(w); }));
    for (int w = 0; w < WRITERS; ++w)
        EXPECT_EQ(wait_for(children[std::size_t(w)]), 0)
            << slurp(path("w" + std::to_string(w) + ".log"));
    TovReader r(path("many.tov"));
    EXPECT_EQ(r.all_entries().size(), std::size_t(WRITERS * RECORDS));
    for (int w = 0; w < WRITERS; ++w)
        for (int i = 0; i < RECORDS; ++i) {
            Entry e;
            ASSERT_TRUE(
                r.find("/W" + std::to_string(w) + "/" + std::to_string(i) + "/C/D/E/F/", e));
            ASSERT_EQ(r.word(r.info(e.info).data_address), i);
        }
}

TEST_F(Locking, OpensOfOneFileConflictWithinAProcess) {
    Ifltab a, b;
    ASSERT_EQ(open(a, "inproc"), 0);
    ASSERT_EQ(write(a, "/A/B/C/D/E/F/", 1), 0);
    ASSERT_EQ(a(25), 2);
    ASSERT_EQ(open(b, "inproc"), 0);
    ZSET("ABOR", "OFF", 0);
    ZSET("MLEV", "", 2);
    testing::internal::CaptureStderr();
    const int istat = write(b, "/X/B/C/D/E/F/", 2);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(istat, 210);
    EXPECT_EQ(b(24), 2);
    EXPECT_EQ(b(31), 1);
    int count = 0;
    for (std::size_t at = 0;
         (at = messages.find("Waiting for file access", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 10) << "after attempts 1, 4, 7, ... 28";
    EXPECT_THAT(messages, HasSubstr(" UNABLE TO LOCK FILE FOR MULTIPLE USER ACCESS; UNIT:   72"));
    EXPECT_THAT(messages, HasSubstr(" Error Code  210,  occuring in subroutine ZMULTU"));
    EXPECT_THAT(messages,
                HasSubstr(" -----TOV---ZWRITE:  ERROR;  Unable to store data,  status:  210"));
    // The record that was not stored is named, also as the last pathname of the report.
    EXPECT_THAT(messages, HasSubstr(" The record was not stored: /X/B/C/D/E/F/"));
    EXPECT_THAT(messages, HasSubstr(" Last Pathname Accessed: /X/B/C/D/E/F/"));
    b(31) = 0;
    close(b);
    close(a);
}

TEST_F(Locking, ModesOfTheLockRequest) {
    Ifltab t;
    ASSERT_EQ(open(t, "modes"), 0);
    // Two lock requests in a row: the second returns at once.
    ZMULTU(t, true, true);
    EXPECT_EQ(t(25), 2);
    ZMULTU(t, true, true);
    EXPECT_EQ(t(25), 2);
    // Alone in the lazy mode the lock stays after an unlock.
    ZMULTU(t, false, true);
    EXPECT_EQ(t(25), 2);
    close(t);

    // Read only: no operating-system lock; the permanent section is read again.
    ZSET("READ", "ON", 0);
    ASSERT_EQ(open(t, "modes"), 0);
    ZSET("READ", "OFF", 0);
    ASSERT_EQ(t(24), 1);
    perm(t, 2) = 77;
    ZMULTU(t, true, true);
    EXPECT_EQ(t(25), 2);
    EXPECT_EQ(perm(t, 2), 0);
    Ifltab other;
    ASSERT_EQ(open(other, "modes"), 0);
    ZMULTU(other, true, true);
    EXPECT_EQ(other(25), 2) << "a read-only open holds no lock";
    ZMULTU(t, false, true);
    EXPECT_EQ(t(25), 1);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(TOVLIB::S.buffers(i).record, -1);

    // Exclusive: refused while another open holds a lock word.
    ZSET("EXCL", "", 0);
    ZSET("ABOR", "OFF", 0);
    Ifltab excl;
    ZSET("MLEV", "", 1);
    testing::internal::CaptureStderr();
    int status = 0;
    ZOPEN(excl, path("modes"), status);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << "the probe finds the exclusive word free";
    EXPECT_THAT(messages, HasSubstr(" Unable to lock file for Exclusive access.   Unit:   74"));
    EXPECT_EQ(excl(32), 210);
    excl(31) = 0;
    close(excl);
    close(other);
    close(t);
}

TEST_F(Locking, AFlushThatCannotBeCommittedIsReported) {
    ZSET("MULT", "", 0);
    Ifltab t;
    ASSERT_EQ(open(t, "commit"), 0);
    ASSERT_EQ(t(24), 2);
    ZMULTU(t, true, true);
    const int fd = t(6);
    long slept = 0;
    plat::set_sleeper([&](long ms) { slept += ms; });
    // A handle that names a pipe takes the writes but cannot be committed. (A closed handle
    // does not do: the next file opened, the capture's own, takes its number.)
    const int saved = ::dup(fd);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::dup2(pipe_ends[1], fd);
    testing::internal::CaptureStderr();
    ZMULTU(t, false, false);
    ZMULTU(t, true, false);
    TOVLIB::S.buffers(1).record = -1;
    ZMULTU(t, false, true);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr(" ---TOV - Error:  Unable to flush TOV file to disk."));
    EXPECT_GE(slept, 5000);
    EXPECT_EQ(t(25), 1);
    ::dup2(saved, fd);
    ::close(saved);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    close(t);
}

TEST_F(Locking, ALookupGivesTheLazyLockUpToAWaitingProcess) {
    Ifltab a, b;
    ASSERT_EQ(open(a, "yield"), 0);
    ASSERT_EQ(write(a, "/A/B/C/D/E/F/", 1), 0);
    ASSERT_EQ(a(25), 2);
    ASSERT_EQ(open(b, "yield"), 0);
    // B shows that it waits, as its lock request does.
    int status = 0;
    LOCK_BYTES(b(6), TOVOS::LOCK_TRY, std::int64_t{b(27)} + 4, 4, status);
    ASSERT_EQ(status, 0);
    int nuhead = 0, ndata = 0;
    bool found = false;
    std::string p = "/A/B/C/D/E/F/";
    ZCHECK(a, p, 13, nuhead, ndata, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(a(24), 2);
    EXPECT_EQ(a(25), 1) << "the lookup released the update word";
    LOCK_BYTES(b(6), TOVOS::LOCK_TRY, b(27), 4, status);
    EXPECT_EQ(status, 0) << "B can now take it";
    LOCK_BYTES(b(6), TOVOS::UNLOCK, b(27), 8, status);
    close(b);
    close(a);
}

TEST_F(Locking, AnotherProcessLooksUpThenStoresIntoAGrownChain) {
    ZSET("SIZE", "TINY", 0);
    Ifltab a;
    ASSERT_EQ(open(a, "stale"), 0);
    close(a);
    std::vector<std::string> same;
    int code = 0;
    for (int k = 0; same.size() < 3; ++k) {
        const std::string p = "/S/" + std::to_string(k) + "/C/D/E/F/";
        const int h = TovReader::hash(p, 8);
        if (same.empty()) code = h;
        if (h == code) same.push_back(p);
    }
    ZSET("MULT", "", 0);
    ASSERT_EQ(open(a, "stale"), 0);
    ASSERT_EQ(write(a, same[0], 1), 0);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // B looks a pathname of the same code up, so that the bin is in its pool, and stores it
    // only after A has added another entry to that bin.
    const pid_t child = spawn(path("b.log"), [&] {
        plat::set_sleeper([](long) { real_sleep(5); });
        ZSET("MULT", "", 0);
        Ifltab b;
        int status = 0;
        ZOPEN(b, path("stale"), status);
        if (status != 0) return 2;
        int nuhead = 0, ndata = 0;
        bool found = true;
        std::string q = same[2];
        ZCHECK(b, q, static_cast<int>(q.size()), nuhead, ndata, found);
        char byte = found ? 'n' : 'y';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) return 4;
        if (write(b, same[2], 3) != 0) return 3;
        ZCLOSE(b);
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    ASSERT_EQ(write(a, same[1], 2), 0);
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    EXPECT_EQ(wait_for(child), 0);
    close(a);
    TovReader r(path("stale.tov"));
    EXPECT_EQ(r.perm(2), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        Entry e;
        ASSERT_TRUE(r.find(same[i], e)) << same[i];
        EXPECT_EQ(r.word(r.info(e.info).data_address), static_cast<int>(i) + 1);
    }
}

// The update lock of a whole file: one holder at a time; a waiter whose waits run out is told
// so; the holder removes the lock file as it lets go; a lock file left behind by a process that
// was killed holds no lock.
TEST_F(Locking, TheUpdateLockOfAWholeFile) {
    const std::string lock = path("whole.tov.lock");
    const int held = TAKE_UPDATE_LOCK(lock, 3);
    ASSERT_GE(held, 0);
    EXPECT_TRUE(std::filesystem::exists(lock));
    EXPECT_EQ(TAKE_UPDATE_LOCK(lock, 3), -1); // another open waits in vain (no-op sleeps)
    DROP_UPDATE_LOCK(lock, held);
    EXPECT_FALSE(std::filesystem::exists(lock));

    const pid_t killed = spawn(path("killed.log"), [&] {
        if (TAKE_UPDATE_LOCK(lock, 1) < 0) return 1;
        ::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(wait_for(killed), 100);
    ASSERT_TRUE(std::filesystem::exists(lock));
    const int after = TAKE_UPDATE_LOCK(lock, 1);
    EXPECT_GE(after, 0);
    DROP_UPDATE_LOCK(lock, after);

    EXPECT_EQ(TAKE_UPDATE_LOCK(path("no_such_dir/x.lock"), 3), -2);
}
