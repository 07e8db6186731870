#include "Data/MenuBarRecords.h"

#include <algorithm>
#include <cmath>

#include "Foundation/Saturating.h"

namespace quendar::app {

size_t BurnWindow::hashValue() const { return RecordHasher().add(start, end, cost, tokens).value(); }

bool MenuBarData::isFresh(const MenuBarData& held) const {
    MenuBarData sameMoment = *this;
    sameMoment.now = held.now;
    return sameMoment == held && core::saturatingSubtract(now, held.now) < 60'000;
}

size_t MenuBarData::hashValue() const {
    return RecordHasher()
        .add(now, todayCost, typicalDayCost, typicalByNow, todayTurns, window, lastFourteenDays, budget)
        .value();
}

double TypicalDay::median(std::vector<double> values) {
    if (values.empty()) return 0;
    // NaN would break the sort's ordering; it goes last, where it reaches the result only when it
    // is the middle value.
    std::sort(values.begin(), values.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    const size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

}  // namespace quendar::app
