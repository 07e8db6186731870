/*
 * Finds the model's write queue by object name among its direct children, or creates it there on
 * first use.
 */
#include "Settings/ProviderWrites.h"

#include "Model/AppModel.h"

namespace quendar::app {

ProviderWrites::ProviderWrites(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("qm.settings.writes"));
    // A single thread keeps two pieces of work from overlapping.
    pool_.setMaxThreadCount(1);
}

ProviderWrites::~ProviderWrites() {
    pool_.waitForDone();
    endWaitsOf(this);
}

ProviderWrites& ProviderWrites::of(AppModel& model) {
    if (auto* queue = model.findChild<ProviderWrites*>(QStringLiteral("qm.settings.writes"), Qt::FindDirectChildrenOnly))
        return *queue;
    return *new ProviderWrites(&model);
}

}  // namespace quendar::app
