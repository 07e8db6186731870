#pragma once
// One symbol image (Style/Symbols) at a fixed size in a palette tone, optionally turned about its
// centre (the disclosure chevron of collapsible cards).

#include "Style/Palette.h"

#include <QWidget>

namespace quendar::app {

class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& name, int side, Ink tone = Ink(Palette::secondaryText), QWidget* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    void setTone(Ink tone);
    void setRotation(double degrees);
    double rotation() const { return rotation_; }

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int side_;
    Ink tone_;
    double rotation_ = 0;
};

}  // namespace quendar::app
