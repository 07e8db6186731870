#pragma once
// The system's copy-and-paste store as the model sees it: the shell implements it with the
// clipboard, tests with a fake.

#include <QString>

namespace quendar::app {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces whatever the pasteboard held with the plain text.
    virtual void setText(const QString& text) = 0;
};

}  // namespace quendar::app
