// A writer process committing in a loop is killed at seeded moments; every
// reopen shows the last or the in-flight commit and a sound file. Each
// commit also runs a step of the collection, which frees the scratch record
// every round drops: nothing reachable is ever lost to it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/db_check.h"
#include "storage/db_record.h"
#include "tests/temp_folder.h"

namespace {

using namespace storage;

// Returns 0 for a database without a root, the state before any round has committed, and
// UINT32_MAX when the root record cannot be read. That value matches no counter the parent
// expects, so damage shows up as a failed comparison.
uint32_t read_counter(dbStorage* db) {
  uint32_t root = db_root(db);
  if (!root) return 0;
  auto h = db_load(db, root);
  if (!h || !db_next_field(h.get()) || !db_next_value(h.get())) return UINT32_MAX;
  return h->current.u32;  // [counter, index]
}

// The first value step lands on the counter and the second on the index identifier stored after
// it. Zero means the root record did not load.
uint32_t read_index(dbStorage* db) {
  auto h = db_load(db, db_root(db));
  if (!h) return 0;
  db_next_field(h.get());
  db_next_value(h.get());
  db_next_value(h.get());
  return h->current.u32;
}

// The child: commits counter n with n records in an index, forever, telling
// the parent each commit it starts and ends.
[[noreturn]] void writer(const std::string& path, int out) {
  // The exit codes tell the failing steps apart: 3 for opening, 4 for the pipe, 5 for the commit
  // and 6 for the collection. The parent prints the code when the child was not ended by a signal.
  dbStorage* db = db_open(path.c_str(), true, 32, [](int, const char*) {});
  if (!db) _exit(3);
  uint32_t root = db_root(db);
  uint32_t index = 0, counter = 0;
  if (!root) {
    root = db_allocate_identifier(db);
    index = db_create_index(db, type_integer, true);
  } else {
    counter = read_counter(db);
    index = read_index(db);
  }
  for (;;) {
    uint32_t n = counter + 1;
    for (int i = 0; i < 3; ++i) {
      uint32_t id = db_allocate_identifier(db);
      auto h = db_begin_store(db, id, "Item");
      db_store_field_header(h.get(), type_array_value, 1);
      std::string text(20 + n % 50, 'i');
      db_store_value(h.get(), type_string, text.data(), static_cast<uint32_t>(text.size()));
      db_end_store(std::move(h));
      // Keys differ from round to round: n = 1 gives 3, 4, 5 and n = 2 gives 6, 7, 8. The parent
      // relies on this to expect exactly three index entries per committed round.
      int32_t key = static_cast<int32_t>(n * 3 + static_cast<uint32_t>(i));
      db_insert(db, index, type_integer, &key, 4, id, false);
    }
    // A new scratch record each round; the last one becomes garbage.
    uint32_t scratch = db_allocate_identifier(db);
    std::vector<int32_t> filler(10 + n % 90, static_cast<int32_t>(n));
    auto s = db_begin_store(db, scratch, "Scratch");
    db_store_field_header(s.get(), type_array_value, static_cast<uint32_t>(filler.size()));
    for (int32_t v : filler) db_store_value(s.get(), type_integer, &v, 4);
    db_end_store(std::move(s));
    auto h = db_begin_store(db, root, "Counter");
    db_store_field_header(h.get(), type_array_value, 3);
    db_store_value(h.get(), type_integer, &n, 4);
    db_store_value(h.get(), type_index, &index, 4);
    // This reference is what makes the scratch record reachable. Storing it before the collection
    // runs keeps the new record alive and cuts off the one from the previous round.
    db_store_value(h.get(), type_object, &scratch, 4);
    db_end_store(std::move(h));
    db_set_root(db, root);
    if (!db_collect_paced(db, nullptr)) _exit(6);
    char line[32];
    int length = std::snprintf(line, sizeof line, "b%u\n", n);
    // This goes out before the commit starts, so the parent knows of any commit that reaches the
    // file. A direct write leaves nothing in a process buffer for SIGKILL to destroy.
    if (write(out, line, static_cast<size_t>(length)) != length) _exit(4);
    if (!db_commit(db)) _exit(5);
    length = std::snprintf(line, sizeof line, "e%u\n", n);
    if (write(out, line, static_cast<size_t>(length)) != length) _exit(4);
    counter = n;
  }
}

TEST(db_kill, killed_writer_leaves_last_or_in_flight_commit) {
  const std::string folder = test_support::make_temp_folder("vorlix-kill");
  ASSERT_FALSE(folder.empty());
  std::string path = std::string(folder) + "/counter.db";
  std::mt19937 random(7);
  uint32_t committed = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_ends[0]);
      writer(path, pipe_ends[1]);
    }
    // The child must hold the only write end, or the draining loop below would wait forever
    // instead of seeing the end of the pipe once the child is dead.
    close(pipe_ends[1]);
    // The moment counts from the writer's first commit, however slow its
    // start on a loaded machine.
    std::string progress;
    char first;
    if (read(pipe_ends[0], &first, 1) == 1) progress += first;
    usleep(random() % 40000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited with " << WEXITSTATUS(status);
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) progress.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    uint32_t begun = committed;
    for (size_t at = 0; at < progress.size();) {
      size_t end = progress.find('\n', at);
      if (end == std::string::npos) break;
      uint32_t value = static_cast<uint32_t>(std::stoul(progress.substr(at + 1, end - at - 1)));
      if (progress[at] == 'b') begun = value;
      else committed = value;
      at = end + 1;
    }
    std::string message;
    dbStorage* db = db_open(path.c_str(), true, 64, [&](int, const char* m) { message = m; });
    ASSERT_TRUE(db) << message;
    uint32_t counter = read_counter(db);
    // With b7, e7, b8 in the pipe, committed is 7 and begun is 8, and either is right: the kill
    // may have come before or after commit 8 took effect.
    EXPECT_TRUE(counter == committed || counter == begun) << counter << " vs " << committed << "/" << begun;
    // The next writer continues from what the file holds, so an in-flight commit that survived
    // becomes the new baseline.
    committed = counter;
    auto problems = check_database(*db);
    EXPECT_TRUE(problems.empty()) << problems.front();
    if (counter > 0) {
      auto ids = db_search(db, read_index(db), type_integer, nullptr, 0, nullptr, 0);
      EXPECT_EQ(ids.size(), size_t{counter} * 3);
      for (uint32_t id : ids) {
        auto item = db_load(db, id);
        ASSERT_TRUE(item && db_next_field(item.get())) << "item " << id << " lost";
      }
    }
    db_close(db);
    if (HasFailure()) break;
  }
  EXPECT_GT(committed, 0u);
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace
