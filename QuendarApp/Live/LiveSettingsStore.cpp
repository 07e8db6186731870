/*
 * Keeps the two alert switches as booleans under fixed keys in the user defaults it points to,
 * reading them on each call and throwing when a write fails.
 */
#include "Live/LiveSettingsStore.h"

#include "Data/ProviderError.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

LiveSettingsStore LiveSettingsStore::standard() { return LiveSettingsStore(UserDefaults::standard()); }

bool LiveSettingsStore::alertAt80() const { return defaults_->flag(QString::fromUtf8(alertAt80Key)); }

bool LiveSettingsStore::alertAt100() const { return defaults_->flag(QString::fromUtf8(alertAt100Key)); }

void LiveSettingsStore::setAlerts(bool alertAt80, bool alertAt100) const {
    // A single & runs both writes even when one fails; && could skip the second.
    const bool written = defaults_->setBool(QString::fromUtf8(alertAt80Key), alertAt80) &
                         defaults_->setBool(QString::fromUtf8(alertAt100Key), alertAt100);
    if (!written)
        throw ProviderError::settings("The alert switches could not be written to " + defaults_->file().string() + ".");
}

}  // namespace quendar::app
