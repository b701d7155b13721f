// vorlix-dev db check|dump FILE: the database integrity checker and a
// listing of a database's header, classes and objects.
#include <cstdio>
#include <cstring>
#include <string>

#include "storage/db_check.h"
#include "storage/db_record.h"
#include "tools/vorlix-dev/command.h"

VORLIX_DEV_COMMAND(db, "check|dump FILE [--recover]: check a database file's integrity, or list its content") {
  if (argc < 2 || argc > 3 || (std::strcmp(argv[0], "check") != 0 && std::strcmp(argv[0], "dump") != 0) ||
      (argc == 3 && std::strcmp(argv[2], "--recover") != 0)) {
    std::fprintf(stderr, "usage: vorlix-dev db check|dump FILE [--recover]\n");
    return 2;
  }
  // Read-only unless asked to recover a file left dirty by a crash, which
  // needs a writable open.
  bool recover = argc == 3;
  std::string message;
  storage::dbStorage* db = storage::db_open(argv[1], recover, 256, [&](int code, const char* text) {
    message = "error " + std::to_string(code) + ": " + text;
  });
  if (!db) {
    std::fprintf(stderr, "%s: %s\n", argv[1], message.c_str());
    return 1;
  }
  int result = 0;
  if (std::strcmp(argv[0], "dump") == 0) {
    std::string text = storage::dump_database(*db);
    vorlix_dev::write_bytes(stdout, text.data(), text.size());
  } else {
    auto problems = storage::check_database(*db);
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    if (problems.empty()) std::printf("%s: sound\n", argv[1]);
    result = problems.empty() ? 0 : 1;
  }
  storage::db_close(db);
  return result;
}
