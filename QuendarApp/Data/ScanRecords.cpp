/*
 * Works out how far a scan has come and hashes the scan records from their fields, so a field
 * added to a record must be added to its hash by hand.
 */
#include "Data/ScanRecords.h"

#include "Support/ValueHash.h"

namespace quendar::app {

double ScanProgress::fraction() const {
    // Requiring a total of at least 1 rules out a division by zero. With 50 of 200 bytes and 3 of
    // 4 files done the result is 0.25, since bytes take precedence.
    if (bytesTotal >= 1) return static_cast<double>(bytesDone) / static_cast<double>(bytesTotal);
    if (filesTotal >= 1) return static_cast<double>(filesDone) / static_cast<double>(filesTotal);
    return 0;
}

}  // namespace quendar::app

using quendar::app::ValueHash;

size_t std::hash<quendar::app::ScanProgress>::operator()(const quendar::app::ScanProgress& p) const noexcept {
    return ValueHash().add(p.filesDone).add(p.filesTotal).add(p.bytesDone).add(p.bytesTotal).value();
}

size_t std::hash<quendar::app::ScanSummary>::operator()(const quendar::app::ScanSummary& s) const noexcept {
    return ValueHash()
        .add(s.newFiles).add(s.updatedFiles).add(s.unchangedFiles)
        .add(s.turnsAdded).add(s.turnsUpdated).add(s.sessionsTouched)
        .add(s.duration).add(s.finishedAt)
        .value();
}

size_t std::hash<quendar::app::DataLocations>::operator()(const quendar::app::DataLocations& d) const noexcept {
    ValueHash hash;
    // The length goes in first, so the hash input marks where the folders end and the database
    // path begins.
    hash.add(static_cast<uint64_t>(d.logFolders.size()));
    for (const auto& folder : d.logFolders) hash.add(folder.native());
    hash.add(d.databaseURL.native()).add(d.databaseBytes).add(d.lastScan);
    return hash.value();
}
