#pragma once
// The one check, at start-up, that the stored token is still accepted.
#include <string>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "compte/session.hpp"

namespace compte {

// Asks the account service about the token; blocks, so it runs on its own thread.
TokenCheckResult check_stored_token(const std::string& service_base, const std::string& token);

// Runs check_stored_token on a detached thread, sends its one result and asks for a repaint.
void start_token_check_task(std::string service_base, std::string token, commun::Sender<TokenCheckResult> sender,
                            commun::RepaintHandle repaint);

}  // namespace compte
