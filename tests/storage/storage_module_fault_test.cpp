// Power cuts at the operations of a script workload through "@storage": the
// reopened file holds the last commit, or the one in flight once its
// switched header reached the file, and passes the checker.
#include <gtest/gtest.h>

#include <string>

#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/runtime.h"
#include "storage/db_check.h"
#include "storage/storage_module.h"
#include "tests/storage/storage_fixture.h"

namespace {

using namespace storage;
using storage_test::memory_disk;
using storage_test::memory_file;

// Three rounds add 120 items each under keys 0 to 119, 120 to 239 and 240 to 359, with texts of 0
// to 39 characters so that record sizes vary. The fourth commit cuts the list to ten items and
// deletes keys 0 to 199, which leaves items 10 to 199 in neither. The second session changes n
// without calling commit(), so saving it falls to close().
const char* workload = R"(
  import { open } from '@storage';
  const s = open('memory');
  const index = s.createIndex('integer');
  s.root = { index, list: [], n: 0 };
  for (let round = 0; round < 3; ++round) {
    for (let i = 0; i < 120; ++i) {
      const item = { i, text: 'x'.repeat(i % 40) };
      index.set(round * 120 + i, item);
      s.root.list.push(item);
    }
    s.root.n = round;
    s.commit();
  }
  s.root.list = s.root.list.slice(0, 10);
  for (let k = 0; k < 200; ++k) index.delete(k);
  s.commit();
  s.close();
  const again = open('memory');  // collects what the list dropped
  again.root.n = 99;
  again.close();
)";

// The name and mode are ignored: each open gets a new memory_file over the same disk, which is how
// the second open in the workload finds the data of the first. The disk must outlive the run.
std::unique_ptr<dbFile> open_memory(const char*, int, void* data) {
  return std::make_unique<memory_file>(*static_cast<memory_disk*>(data));
}

// Script exceptions are taken and dropped here, because a run with crash_at set meets EIO on each
// operation after the cut. Callers judge the run by the disk it leaves.
void run_workload(memory_disk& disk) {
  set_file_opener(open_memory, &disk);
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = vjs::create_context(rt);
  ASSERT_EQ(declare_storage_module(ctx), 0);
  vjs::script_value r = vjs::eval_code(ctx, workload, strlen(workload), "workload.js", 1, 1);
  if (vjs::value_is_exception(r)) vjs::release_value(ctx, vjs::take_exception(ctx));
  else vjs::release_value(ctx, r);
  for (;;) {
    vjs::JSContext* job_ctx = nullptr;
    int status = vjs::run_pending_job(rt, &job_ctx);
    if (status == 0) break;
    if (status < 0) vjs::release_value(ctx, vjs::take_exception(ctx));
  }
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  set_file_opener(nullptr, nullptr);
}

// The digest of an image after a writable reopen; "!" and the message when
// it cannot be opened.
std::string image_state(const std::vector<uint8_t>& image, std::vector<uint8_t>* after = nullptr) {
  storage_test::memory_db m;
  m.disk.current = m.disk.durable = image;
  if (!m.open(true, 16)) return "!" + m.last_message();
  std::string state = storage_test::digest(*m.db);
  auto problems = check_database(*m.db);
  // The problem becomes part of the text, so a damaged image cannot equal a state that passed the
  // checker.
  if (!problems.empty()) state += "problem: " + problems.front();
  m.close();
  // Taken after close(), so it includes whatever opening and closing flushed.
  if (after) *after = m.disk.durable;
  return state;
}

uint32_t root_of(const std::vector<uint8_t>& image) {
  // An image too short for a root gives 0, the value the test below also uses before the first
  // commit.
  return image.size() >= 4 ? reinterpret_cast<const file_header*>(image.data())->current_root : 0;
}

// A run without faults records the operation number and image of each commit. Every later run
// repeats the same script, so its operations match those numbers up to the cut at k.
TEST(storage_module_faults, power_cut_at_every_operation) {
  memory_disk reference;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> commits;
  reference.commits = &commits;
  run_workload(reference);
  ASSERT_GE(commits.size(), 5u);
  std::vector<std::string> states;
  for (auto& [operation, image] : commits) states.push_back(image_state(image));
  std::string empty = image_state({});
  uint64_t total = reference.operations;
  for (uint64_t k = 1; k <= total && !HasFailure(); ++k) {
    bool near_commit = false;
    // Covers the six operations that end with a commit: for a commit at operation 40, k from 35 to
    // 40. Elsewhere every third operation is tried.
    for (auto& [operation, image] : commits) near_commit |= k + 6 > operation && k <= operation;
    if (k % 3 != 0 && !near_commit) continue;
    SCOPED_TRACE("operation " + std::to_string(k));
    memory_disk disk;
    disk.crash_at = k;
    run_workload(disk);
    // Seeding with k makes a failing case lose and tear the same writes when it is run again.
    std::vector<uint8_t> image = disk.crash_image(static_cast<uint32_t>(k));
    // The last commit completed before k, and whether the next one switched.
    int last = -1;
    // The comparison is strict because a cut at the commit's own flush stops that flush from
    // completing.
    for (size_t j = 0; j < commits.size(); ++j)
      if (commits[j].first < k) last = static_cast<int>(j);
    uint32_t last_root = last < 0 ? 0 : root_of(commits[static_cast<size_t>(last)].second);
    std::string want = last < 0 ? empty : states[static_cast<size_t>(last)];
    // A root other than the last one means the header write of the commit in flight survived, so
    // that commit's whole state is wanted.
    if (root_of(image) != last_root && static_cast<size_t>(last + 1) < commits.size())
      want = states[static_cast<size_t>(last + 1)];
    std::vector<uint8_t> reopened;
    std::string got = image_state(image, &reopened);
    EXPECT_TRUE(got == want) << got.substr(0, 300) << "\nwanted\n" << want.substr(0, 300);
    // Opening the recovered file once more must not change its content.
    EXPECT_TRUE(image_state(reopened) == want);
  }
}

}  // namespace
