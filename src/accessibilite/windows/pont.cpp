// Windows: no UI Automation provider yet; the window offers no tree there.
#include "accessibilite/pont.hpp"

namespace accessibilite {

std::unique_ptr<Bridge> open_bridge(BridgeEdges) { return nullptr; }

}  // namespace accessibilite
