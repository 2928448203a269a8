// The log's scrubber, over any text that may reach a log line.
#include "journal/journal.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) { (void)journal::redact_addresses(text); }
