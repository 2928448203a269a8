#pragma once
// How the stand-in game is asked to close: SIGTERM or SIGINT on Linux; on
// Windows a named event of its own (set by `Velmora.exe --fermer`, which a
// test can run beside it) or Ctrl+C in its console.
namespace jeu_demo {

// Called first in main, before any thread exists.
void prepare_close_requests();
// Blocks until a close request arrives.
void wait_for_close_request();
// Asks the running stand-in game to close; false when none is listening
// (or on Linux, where a signal does it).
bool send_close_request();

}  // namespace jeu_demo
