/*
 * Changes the refresh flag and emits its signal only when the value differs.
 */
#include "Model/Loadable.h"

namespace quendar::app {

void LoadableBase::setIsRefreshing(bool refreshing) {
    if (refreshing == isRefreshing_) return;
    isRefreshing_ = refreshing;
    emit isRefreshingChanged();
}

}  // namespace quendar::app
