// The object database against SQLite (WAL, synchronous FULL, a transaction
// per batch) and LMDB (copy-on-write B+tree): 100,000 records with an integer
// and a string index committed every 1,000, point lookups, range scans and a
// cold open; for ours also the collection that unreachable records need, whole
// and as the step one commit of a script adds.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "storage/db_record.h"

namespace {

// Keep this a multiple of batch: the SQLite and LMDB builders commit only when i % batch is batch
// - 1, so a remainder would stay in an open transaction. As set, there are 100 commits of 1,000
// records.
constexpr int record_count = 100000;
constexpr int batch = 1000;
// Files are opened without the system's cache, so ours is the only one: 16 MiB
// holds the 100,000 records with both indexes (SQLite and LMDB read through
// the system's page cache).
constexpr size_t cache_frames = 4096;

// A fresh folder per run, removed at exit (each run leaves some 32 MB). The
// name lives in a plain array: it must outlast the exit handler.
char folder_name[] = "/var/tmp/vorlix-bench-storage-XXXXXX";

// The first call lets mkdtemp replace the X characters of folder_name in place and registers the
// removal. Later calls skip the static's initializer and return the same name.
std::string folder() {
  static const bool made = [] {
    if (!mkdtemp(folder_name)) return false;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder_name, ignored);
    });
    return true;
  }();
  (void)made;
  return folder_name;
}

// Gives each record a distinct name in scattered order: 7919 shares no factor with 100000, so the
// products modulo 100000 visit each number once. Record 1 gets name-00007919 and record 13 gets
// name-00002947. The unique indexes depend on this. The largest product, 99999 * 7919 = 791892081,
// still fits an int, and the zero padding makes byte order equal to numeric order.
std::string text_key(int i) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "name-%08d", (i * 7919) % record_count);
  return buffer;
}

// --- Ours --------------------------------------------------------------------------

struct vorlix_db {
  storage::dbStorage* db = nullptr;
  // Identifiers of the two indexes. build_vorlix also stores them in the root record.
  uint32_t numbers = 0, names = 0;
};

// Deletes any file left at the path, fills a new database and returns it still open; closing it is
// up to the caller.
vorlix_db build_vorlix(const std::string& path) {
  std::remove(path.c_str());
  vorlix_db v;
  v.db = storage::db_open(path.c_str(), true, cache_frames);
  v.numbers = storage::db_create_index(v.db, storage::type_integer, true);
  v.names = storage::db_create_index(v.db, storage::type_string, true);
  // The root record holds an array of the two indexes, and the items are entered in those indexes.
  // That is how a collection starting from the root reaches them.
  uint32_t root = storage::db_allocate_identifier(v.db);
  {
    auto h = storage::db_begin_store(v.db, root, "Root");
    // The count of 2 in the header matches the two values stored after it; the item records below
    // follow the same pattern.
    storage::db_store_field_header(h.get(), storage::type_array_value, 2);
    storage::db_store_value(h.get(), storage::type_index, &v.numbers, 4);
    storage::db_store_value(h.get(), storage::type_index, &v.names, 4);
    // The handle is moved into db_end_store, so h must not be used after this call.
    storage::db_end_store(std::move(h));
  }
  storage::db_set_root(v.db, root);
  for (int i = 0; i < record_count; ++i) {
    uint32_t id = storage::db_allocate_identifier(v.db);
    std::string name = text_key(i);
    auto h = storage::db_begin_store(v.db, id, "Item");
    storage::db_store_field_header(h.get(), storage::type_array_value, 2);
    // The number goes first and the name second. BM_vorlix_lookup relies on this order when it
    // reads the first value.
    storage::db_store_value(h.get(), storage::type_integer, &i, 4);
    storage::db_store_value(h.get(), storage::type_string, name.data(), static_cast<uint32_t>(name.size()));
    storage::db_end_store(std::move(h));
    // The record's identifier is what both indexes store, so a search yields identifiers that
    // still have to be loaded.
    storage::db_insert(v.db, v.numbers, storage::type_integer, &i, 4, id, false);
    storage::db_insert(v.db, v.names, storage::type_string, name.data(), static_cast<uint32_t>(name.size()), id, false);
    // True at i = 999, 1999 and so on up to 99999.
    if (i % batch == batch - 1) storage::db_commit(v.db);
  }
  // With the present counts the loop has already committed the last batch; this call takes in a
  // remainder if record_count stops being a multiple of batch.
  storage::db_commit(v.db);
  return v;
}

// An iteration covers the whole life of the file: creation, 100,000 inserts with their commits,
// and the close.
void BM_vorlix_insert(benchmark::State& state) {
  for (auto _ : state) {
    vorlix_db v = build_vorlix(folder() + "/insert.db");
    storage::db_close(v.db);
  }
  state.SetItemsProcessed(state.iterations() * record_count);
}

// Built on first use and shared by the lookup, range and reopen benchmarks. It is returned by
// reference because vorlix_reopen replaces the db pointer inside it, and a copy would keep the
// closed one.
vorlix_db& vorlix_lookup_db() {
  static vorlix_db v = build_vorlix(folder() + "/lookup.db");
  return v;
}

void BM_vorlix_lookup(benchmark::State& state) {
  vorlix_db& v = vorlix_lookup_db();
  // The SQLite and LMDB lookups use the same seed and the same modulus, so all three ask for the
  // same sequence of keys.
  std::mt19937 random(1);
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t key = static_cast<int32_t>(random() % record_count);
    // The same key as lower and upper bound makes the range search a point lookup. Keys 0 to 99999
    // all exist, so the first result is expected to be there.
    auto ids = storage::db_search(v.db, v.numbers, storage::type_integer, &key, 4, &key, 4);
    auto h = storage::db_load(v.db, ids.at(0));
    // The loaded record is read step by step: onto its array field, then onto the first value in
    // it, which is the number that build_vorlix stored.
    storage::db_next_field(h.get());
    storage::db_next_value(h.get());
    sum += h->current.u32;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_vorlix_range_1000(benchmark::State& state) {
  vorlix_db& v = vorlix_lookup_db();
  std::mt19937 random(2);
  for (auto _ : state) {
    // low is at most 98999, so high is at most 99998 and the range never runs past the last key.
    int32_t low = static_cast<int32_t>(random() % (record_count - batch)), high = low + batch - 1;
    auto it = storage::db_create_iterator(v.db, v.numbers, storage::type_integer, &low, 4, true, &high, 4, true, true);
    int count = 0;
    while (storage::db_iterator_next(it.get())) ++count;
    // Both ends belong to the range, so low to low + 999 must give exactly 1,000 entries.
    if (count != batch) state.SkipWithError("range count");
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// Opens the lookup file afresh each iteration (the kept database closed
// meanwhile) and times what `timed` says: 1 the open, 2 the whole collection
// after an untimed open, 4 one commit's share of the collection (the paced
// step a script's first commit runs). The close is timed with the open.
void vorlix_reopen(benchmark::State& state, int timed) {
  // Makes sure the file is built before the loop, so the build is not timed.
  vorlix_lookup_db();
  std::string path = folder() + "/lookup.db";
  // The shared database is closed first, so that the file is not open twice while the loop opens
  // it again.
  storage::db_close(vorlix_lookup_db().db);
  vorlix_lookup_db().db = nullptr;
  for (auto _ : state) {
    // timed is a set of bits. With bit 1 the clock is never paused; with 2 or 4 it is stopped
    // around the open and the close and runs only for the collection call between them.
    if (!(timed & 1)) state.PauseTiming();
    storage::dbStorage* db = storage::db_open(path.c_str(), true, cache_frames);
    benchmark::DoNotOptimize(storage::db_root(db));
    if (!(timed & 1)) state.ResumeTiming();
    if (timed & 2) storage::db_collect(db);
    if (timed & 4) storage::db_collect_paced(db, nullptr);
    if (!(timed & 1)) state.PauseTiming();
    storage::db_close(db);
    if (!(timed & 1)) state.ResumeTiming();
  }
  // The static in vorlix_lookup_db is not initialized a second time, so the pointer must be put
  // back here. Later lookups need it, and so does the next call of this function, which begins by
  // closing it.
  vorlix_lookup_db().db = storage::db_open(path.c_str(), true, cache_frames);
}

// Open alone, as the script module's open is: the header read and checked,
// the page cache set up and the root read; nothing is walked.
void BM_vorlix_cold_open(benchmark::State& state) { vorlix_reopen(state, 1); }
// The whole collection at once: every record reached from the root is read.
void BM_vorlix_collect(benchmark::State& state) { vorlix_reopen(state, 2); }
// What a script's commit adds for the collection, spread over commits: the
// first step after opening, from a cold cache.
void BM_vorlix_collect_step(benchmark::State& state) { vorlix_reopen(state, 4); }

// --- SQLite ------------------------------------------------------------------------

sqlite3* build_sqlite(const std::string& path) {
  std::remove(path.c_str());
  // The write-ahead log and its shared-memory file sit beside the database. They go with it, so
  // that nothing of an older database is left next to the new one.
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // Set before the first BEGIN, since SQLite does not change the journal mode inside a
  // transaction. With FULL the log is synced at each commit.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE item(id INTEGER PRIMARY KEY, n INTEGER, s TEXT);"
               "CREATE UNIQUE INDEX item_n ON item(n); CREATE UNIQUE INDEX item_s ON item(s);",
               nullptr, nullptr, nullptr);
  // One prepared statement serves all the rows, so the SQL is parsed once. The id column is left
  // out of it and SQLite assigns the row ids.
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO item(n, s) VALUES(?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < record_count; ++i) {
    if (i % batch == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string name = text_key(i);
    sqlite3_bind_int(insert, 1, i);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not point into name, which
    // is destroyed at the end of the pass.
    sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
    // Ends the transaction begun at the start of this batch: BEGIN at i = 0 pairs with COMMIT at i
    // = 999.
    if (i % batch == batch - 1) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  return db;
}

// The close is timed too. By default, closing the last connection to a WAL database also copies
// the log back into the main file.
void BM_sqlite_insert(benchmark::State& state) {
  for (auto _ : state) sqlite3_close(build_sqlite(folder() + "/insert.sqlite"));
  state.SetItemsProcessed(state.iterations() * record_count);
}

// Returned by value, unlike vorlix_lookup_db, because this connection is never replaced; it stays
// open for the rest of the program.
sqlite3* sqlite_lookup_db() {
  static sqlite3* db = build_sqlite(folder() + "/lookup.sqlite");
  return db;
}

void BM_sqlite_lookup(benchmark::State& state) {
  sqlite3* db = sqlite_lookup_db();
  sqlite3_stmt* select = nullptr;
  // The query also asks for s, which the index on n does not hold, so SQLite goes from the index
  // to the row, much as the other two databases fetch a record by its identifier.
  sqlite3_prepare_v2(db, "SELECT n, s FROM item WHERE n = ?", -1, &select, nullptr);
  std::mt19937 random(1);
  int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, static_cast<int>(random() % record_count));
    if (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_sqlite_range_1000(benchmark::State& state) {
  sqlite3* db = sqlite_lookup_db();
  sqlite3_stmt* select = nullptr;
  // BETWEEN includes both ends. id is the row id, which the index on n carries anyway, so the
  // range can be answered in order from the index alone.
  sqlite3_prepare_v2(db, "SELECT id FROM item WHERE n BETWEEN ? AND ? ORDER BY n", -1, &select, nullptr);
  std::mt19937 random(2);
  for (auto _ : state) {
    int low = static_cast<int>(random() % (record_count - batch));
    sqlite3_bind_int(select, 1, low);
    sqlite3_bind_int(select, 2, low + batch - 1);
    int count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++count;
    sqlite3_reset(select);
    if (count != batch) state.SkipWithError("range count");
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_sqlite_cold_open(benchmark::State& state) {
  // Builds the file if needed. That connection stays open during the loop, so the closes below are
  // not the last one and do not trigger the checkpoint.
  sqlite_lookup_db();
  std::string path = folder() + "/lookup.sqlite";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // sqlite3_open puts off reading the file, so a query is needed to make the open real. Counting
    // walks a whole B-tree, which makes this more than a bare open.
    sqlite3_exec(db, "SELECT count(*) FROM item", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

// --- LMDB --------------------------------------------------------------------------

struct lmdb_db {
  MDB_env* env = nullptr;
  // Handles opened once in build_lmdb; after that transaction commits they are valid for later
  // transactions of the same environment.
  MDB_dbi items = 0, numbers = 0, names = 0;
};

lmdb_db build_lmdb(const std::string& path) {
  // An LMDB environment is a folder here, and mdb_env_open does not create it, so an empty one is
  // made first.
  std::system(("rm -rf '" + path + "' && mkdir -p '" + path + "'").c_str());
  lmdb_db l;
  mdb_env_create(&l.env);
  // The number of named databases must be set before the environment is opened. Three are used,
  // and the map size of 1 GiB is the upper limit for the data.
  mdb_env_set_maxdbs(l.env, 4);
  mdb_env_set_mapsize(l.env, size_t{1} << 30);
  mdb_env_open(l.env, path.c_str(), 0, 0644);
  MDB_txn* txn = nullptr;
  mdb_txn_begin(l.env, nullptr, 0, &txn);
  // MDB_INTEGERKEY compares keys as native unsigned integers, so all keys must have the same size,
  // here 4 bytes. names has no such flag and is ordered by bytes.
  mdb_dbi_open(txn, "items", MDB_CREATE | MDB_INTEGERKEY, &l.items);
  mdb_dbi_open(txn, "numbers", MDB_CREATE | MDB_INTEGERKEY, &l.numbers);
  mdb_dbi_open(txn, "names", MDB_CREATE, &l.names);
  mdb_txn_commit(txn);
  for (int i = 0; i < record_count; ++i) {
    if (i % batch == 0) mdb_txn_begin(l.env, nullptr, 0, &txn);
    // LMDB assigns no identifiers, so they are made here: record 0 gets 1, record 99999 gets
    // 100000.
    uint32_t id = static_cast<uint32_t>(i + 1);
    std::string name = text_key(i);
    // A record is the 4 raw bytes of i followed by the 13 characters of the name, 17 bytes in all.
    // BM_lmdb_lookup reads the number back from the front.
    std::string record(reinterpret_cast<const char*>(&i), 4);
    record += name;
    MDB_val key{4, &id}, value{record.size(), record.data()};
    // mdb_put copies key and value into the database, so they may point at locals of this pass.
    mdb_put(txn, l.items, &key, &value, 0);
    uint32_t number = static_cast<uint32_t>(i);
    MDB_val number_key{4, &number}, id_value{4, &id};
    mdb_put(txn, l.numbers, &number_key, &id_value, 0);
    MDB_val name_key{name.size(), name.data()};
    mdb_put(txn, l.names, &name_key, &id_value, 0);
    if (i % batch == batch - 1) mdb_txn_commit(txn);
  }
  return l;
}

void BM_lmdb_insert(benchmark::State& state) {
  for (auto _ : state) mdb_env_close(build_lmdb(folder() + "/insert.lmdb").env);
  state.SetItemsProcessed(state.iterations() * record_count);
}

lmdb_db& lmdb_lookup_db() {
  static lmdb_db l = build_lmdb(folder() + "/lookup.lmdb");
  return l;
}

void BM_lmdb_lookup(benchmark::State& state) {
  lmdb_db& l = lmdb_lookup_db();
  MDB_txn* txn = nullptr;
  // A single read transaction spans all the lookups, so the cost of starting one is not part of
  // each iteration.
  mdb_txn_begin(l.env, nullptr, MDB_RDONLY, &txn);
  std::mt19937 random(1);
  int64_t sum = 0;
  for (auto _ : state) {
    uint32_t number = static_cast<uint32_t>(random() % record_count);
    MDB_val key{4, &number}, id, record;
    // Two steps: the number gives the id, and that result is passed on directly as the key into
    // items. Both results point into the memory map and stay valid while the read transaction is
    // open.
    if (mdb_get(txn, l.numbers, &key, &id) == 0 && mdb_get(txn, l.items, &id, &record) == 0)
      sum += *static_cast<const int32_t*>(record.mv_data);
  }
  mdb_txn_abort(txn);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_lmdb_range_1000(benchmark::State& state) {
  lmdb_db& l = lmdb_lookup_db();
  MDB_txn* txn = nullptr;
  mdb_txn_begin(l.env, nullptr, MDB_RDONLY, &txn);
  MDB_cursor* cursor = nullptr;
  mdb_cursor_open(txn, l.numbers, &cursor);
  std::mt19937 random(2);
  for (auto _ : state) {
    uint32_t low = static_cast<uint32_t>(random() % (record_count - batch));
    MDB_val key{4, &low}, value;
    int count = 0;
    // MDB_SET_RANGE lands on the first key not below low, and MDB_NEXT moves on until a key
    // reaches low + 1000. For the highest low, 98999, the loop stops at key 99999, which still
    // exists.
    for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE);
         rc == 0 && *static_cast<const uint32_t*>(key.mv_data) < low + batch;
         rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
      ++count;
    if (count != batch) state.SkipWithError("range count");
  }
  // Ending a read-only transaction does not free its cursors, so this one is closed explicitly.
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_lmdb_cold_open(benchmark::State& state) {
  lmdb_lookup_db();
  std::string path = folder() + "/lookup.lmdb";
  for (auto _ : state) {
    MDB_env* env = nullptr;
    mdb_env_create(&env);
    mdb_env_set_maxdbs(env, 4);
    mdb_env_set_mapsize(env, size_t{1} << 30);
    // The environment from lmdb_lookup_db is still open on the same files in this process.
    // MDB_NOLOCK keeps this second one out of LMDB's locking, and it is only used for reading.
    mdb_env_open(env, path.c_str(), MDB_NOLOCK, 0644);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    MDB_dbi items;
    mdb_dbi_open(txn, "items", MDB_INTEGERKEY, &items);
    MDB_stat stat;
    // The entry count is kept with the database, so this reads it without walking the tree, unlike
    // the count in BM_sqlite_cold_open.
    mdb_stat(txn, items, &stat);
    benchmark::DoNotOptimize(stat.ms_entries);
    mdb_txn_abort(txn);
    mdb_env_close(env);
  }
}

}  // namespace

// The count is fixed at two because a single iteration already builds a complete database of
// 100,000 records.
BENCHMARK(BM_vorlix_insert)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_sqlite_insert)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_lmdb_insert)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_vorlix_lookup);
BENCHMARK(BM_sqlite_lookup);
BENCHMARK(BM_lmdb_lookup);
BENCHMARK(BM_vorlix_range_1000);
BENCHMARK(BM_sqlite_range_1000);
BENCHMARK(BM_lmdb_range_1000);
BENCHMARK(BM_vorlix_cold_open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vorlix_collect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vorlix_collect_step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite_cold_open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lmdb_cold_open)->Unit(benchmark::kMillisecond);
