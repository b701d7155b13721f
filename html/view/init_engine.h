#pragma once
// The engine's start-up. A program that links the view library calls
// `html::init_engine` once before it makes its first document or view: no
// library of the engine installs anything at load time (an object file of a
// static library that nothing references is not linked, and what it would
// have installed would silently go missing).

namespace html {

// Installs every library's hooks, lowest library first. Idempotent and
// thread-safe: concurrent and later calls return once the first is done.
void init_engine();

}  // namespace html
