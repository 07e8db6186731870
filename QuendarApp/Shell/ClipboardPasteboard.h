#pragma once
// The model's pasteboard on the desktop's clipboard.

#include "Model/Pasteboard.h"

namespace quendar::app {

class ClipboardPasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override;
};

}  // namespace quendar::app
