/*
 * Combines the current figure and the optional previous one into a single hash.
 */
#include "Data/ComparedValue.h"

#include "Support/ValueHash.h"

size_t std::hash<quendar::app::ComparedValue>::operator()(const quendar::app::ComparedValue& value) const noexcept {
    return quendar::app::ValueHash().add(value.current).add(value.previous).value();
}
