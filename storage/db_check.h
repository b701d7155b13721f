#pragma once

#include <string>
#include <vector>

#include "storage/db_storage.h"

// The integrity checker and the dump of an open database (working state,
// which equals the committed one right after opening; the checker looks at
// both).
namespace storage {

// Problems found, one line each; empty when the file is sound: live space
// marked exactly once and nowhere else, ordered balanced trees, records that
// parse, an intact class chain and free list, and a committed index that
// matches the working one and names only objects inside the file. For a
// database outside a transaction (as opened).
std::vector<std::string> check_database(dbStorage& db);

// A readable listing of the header, the classes and every live object.
std::string dump_database(dbStorage& db);

}  // namespace storage
