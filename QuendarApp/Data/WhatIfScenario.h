#pragma once
// The what-if card's question: what if `share` (0 to 1) of one model's usage had been priced as
// another model?

#include <functional>
#include <string>

#include "Support/ValueHash.h"

namespace quendar::app {

struct WhatIfScenario {
    std::string fromModel;
    std::string toModel;
    double share = 0.5;  // the card's slider starts half way

    friend bool operator==(const WhatIfScenario&, const WhatIfScenario&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::WhatIfScenario> {
    size_t operator()(const quendar::app::WhatIfScenario& s) const noexcept {
        return quendar::app::ValueHash().add(s.fromModel).add(s.toModel).add(s.share).value();
    }
};
