#pragma once

namespace vorlix_dev {

// Exercises the core types once and prints a line per group; returns the
// number of failed checks.
int run_self_check();

}  // namespace vorlix_dev
