#pragma once
// The one check, at start-up, that the stored token is still accepted.
#include <string>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "compte/session.hpp"

namespace compte {

// Asks the account service about the token; blocks, so it runs on its own thread.
TokenCheckResult check_stored_token(const std::string& service_base, const std::string& token);

// The token check task's body: runs check_stored_token, sends its one result
// and asks for a repaint.
void run_token_check_task(const std::string& service_base, const std::string& token,
                          commun::Sender<TokenCheckResult> sender, commun::RepaintHandle repaint);

}  // namespace compte
